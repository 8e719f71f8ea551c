/*
 * Input fields for numbers, text and colours that show a value handed in from outside and report
 * the user's edits as signals. Values come in through sync(), which leaves the text alone while
 * the user has the focus, and edits go out through changed or changedText. The fields don't adopt
 * an edit themselves: the stored value moves only when sync() is called again, and finishing an
 * edit falls back to that stored value. A number is reported when editing finishes, text on each
 * keystroke, and a colour as soon as it is complete.
 */
#include "app/ui/editing/cut_inspector_fields.h"

#include "app/core/theme.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace core;

namespace editing_detail {

QString cutNum(double x)
{
    QString text = QString::number(x, 'f', 2);
    // The point is optional in the pattern so that it goes along with the zeros: "1.50" becomes
    // "1.5" and "10.00" becomes "10".
    static const QRegularExpression tail(QStringLiteral("\\.?0+$"));
    const QRegularExpressionMatch m = tail.match(text);
    // Only zeros after the point go ("10" keeps its zero).
    if (m.hasMatch() && text.contains(u'.'))
        text.chop(m.capturedLength());
    // A tiny negative such as -0.001 is formatted "-0.00" and trimmed to "-0".
    if (text == u"-0")
        text = QStringLiteral("0");
    return text;
}

NumField::NumField(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    _label = new ui::PlainLabel(this);
    ui::setTextSize(_label, 12);
    _label->setProperty("role", "muted");
    _edit = new QLineEdit(this);
    ui::setTextSize(_edit, 13);
    _edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _label->setBuddy(_edit); // the field's accessible name
    column->addWidget(_label);
    column->addWidget(_edit);
    connect(_edit, &QLineEdit::editingFinished, this, &NumField::apply);
}

void NumField::sync(const QString& label, double value)
{
    _label->setText(label);
    // The null check makes the first call format its value even if that equals the initial _value.
    if (value != _value || _valueText.isNull())
        _valueText = cutNum(value);
    _value = value;
    if (!_edit->hasFocus() && _edit->text() != _valueText)
        _edit->setText(_valueText);
}

// Runs on Return and on focus loss. The listener of changed() has to call sync() before the emit
// returns; otherwise _value is still the old number and an unfocused field goes back to it.
void NumField::apply()
{
    bool ok = false;
    const double x = _edit->text().replace(u',', u'.').trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(x)) {
        _edit->setText(cutNum(_value));
        return;
    }
    if (std::abs(x - _value) > 1e-6)
        Q_EMIT changed(x);
    // Without the focus the field shows the value as applied (perhaps clamped).
    if (!_edit->hasFocus() && _edit->text() != cutNum(_value))
        _edit->setText(cutNum(_value));
}

PlainField::PlainField(QWidget* parent) : QLineEdit(parent)
{
    ui::setTextSize(this, 13);
    // textEdited fires for user input only, so the setText() calls in sync() are not reported back
    // as edits.
    connect(this, &QLineEdit::textEdited, this, &PlainField::changedText);
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (const QVariant v = property("cfValue"); v.isValid() && text() != v.toString())
            setText(v.toString());
    });
}

void PlainField::sync(const QString& value)
{
    // Stored even while the user is typing, so that finishing the edit restores the newest value.
    setProperty("cfValue", value);
    if (!hasFocus() && text() != value)
        setText(value);
}

// Accepts exactly "#" and six hex digits, with blanks around them allowed: "#ff8000" gives 255,
// 128, 0.
std::optional<QColor> ColorField::parse(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{6})$"));
    const QString t = text.trimmed();
    if (!hex.match(t).hasMatch())
        return std::nullopt;
    const uint rgb = t.mid(1).toUInt(nullptr, 16);
    return QColor::fromRgb(qRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff));
}

namespace {

class ColorSwatch : public QWidget {
public:
    using QWidget::QWidget;
    std::optional<QColor> color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ThemeX::current().cs.outline, 1));
        p.setBrush(color ? QBrush(*color) : QBrush(Qt::transparent));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

// The pixmap is 20 by 20 logical pixels at double density. Insetting the circle by half the pen
// width keeps the ring from being clipped.
QIcon presetDot(const QColor& fill, const QColor& ring, double width)
{
    QPixmap pix(40, 40);
    pix.setDevicePixelRatio(2);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ring, width));
    p.setBrush(fill);
    p.drawEllipse(QRectF(width / 2, width / 2, 20 - width, 20 - width));
    return QIcon(pix);
}

} // namespace

ColorField::ColorField(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    _swatch = new ColorSwatch(this);
    _swatch->setFixedSize(28, 28);
    _field = new PlainField(this);
    _field->setFixedWidth(110);
    row->addWidget(_swatch);
    row->addWidget(_field);
    row->addStretch(1);
    column->addLayout(row);
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    for (int i = 0; i < 10; ++i) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setFixedSize(22, 22);
        b->setIconSize(QSize(20, 20));
        b->setToolTip(QString::fromLatin1(presets[i]));
        connect(b, &QToolButton::clicked, this, [this, i] { Q_EMIT changed(QString::fromLatin1(presets[i])); });
        _presets[i] = b;
        grid->addWidget(b, i / 10, i % 10);
    }
    // The empty eleventh column takes the spare width and keeps the dots together on the left.
    grid->setColumnStretch(10, 1);
    column->addLayout(grid);
    connect(_field, &PlainField::changedText, this, &ColorField::typed);
}

// Typing "FF8000" shows and emits "#ff8000". Rewriting the text here doesn't call this method
// again, because setText() doesn't emit textEdited.
void ColorField::typed(const QString& text)
{
    QString t = text.trimmed();
    if (!t.startsWith(u'#'))
        t.prepend(u'#');
    if (!parse(t))
        return; // an unfinished colour stays in the field
    t = t.toLower();
    // The field shows the colour as it is stored at once.
    if (_field->text() != t)
        _field->setText(t);
    Q_EMIT changed(t);
}

void ColorField::sync(const QString& value)
{
    _value = value;
    // The cast holds because the constructor always creates _swatch as a ColorSwatch.
    static_cast<ColorSwatch*>(_swatch)->color = parse(value);
    _swatch->update();
    _field->sync(value);
    paintPresets();
}

void ColorField::paintPresets()
{
    const ThemeX x = ThemeX::current();
    for (int i = 0; i < 10; ++i) {
        const QString preset = QString::fromLatin1(presets[i]);
        // Only the value is lowercased, so the presets must be written in lower case to get their
        // ring.
        const bool ringed = preset == _value.trimmed().toLower();
        _presets[i]->setProperty("ringed", ringed);
        _presets[i]->setIcon(presetDot(QColor(preset), ringed ? x.cs.primary : x.cs.outline, ringed ? 2 : 1));
    }
}

} // namespace editing_detail
