/*
 * Shows the state of the cut screen's preview and turns its button clicks into signals.
 * CutPreview::sync() stores the state it is given, passes it to FrameArea, which decodes and
 * paints the picture, and then refreshes the toolbar from the same state. A change of language or
 * palette replays the stored state through sync(), so texts and icon colours are set in one place.
 * FrameArea keeps the last decoded picture and compares each state with what it shows, which keeps
 * repaints rare. Two free functions format the clock and fit the status text.
 */
#include "app/ui/editing/cut_preview.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace core;

namespace editing_detail {

QString clockText(double seconds)
{
    // Rounding to whole tenths comes before the split, so a carry reaches the minutes: 59.96 gives
    // n = 600 and reads "1:00.0", while 75.4 gives 754 and reads "1:15.4".
    const long long n = std::llround(seconds * 10);
    return QStringLiteral("%1:%2.%3").arg(n / 600).arg((n / 10) % 60, 2, 10, QLatin1Char('0')).arg(n % 10);
}

QString linesWithEllipsis(const QString& text, const QFont& font, double width, int lines)
{
    // QTextLayout breaks lines at the line separator, not at "\n". The swap is one character for
    // one, so positions in the layout are also positions in `flat`.
    const QString flat = QString(text).replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (out.size() == lines - 1) { // the last line shown takes the rest, cut to fit
            // The rest runs to the end of the whole text, and simplified() turns its line breaks
            // into spaces. Later lines thus flow into this one, and elidedText() adds the ellipsis
            // only if they do not fit.
            const QString rest = flat.mid(line.textStart()).simplified();
            out << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // A wrapped line's length includes the space or separator it broke at; trimming keeps that
        // from shifting centred text.
        out << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out.join(u'\n');
}

// The black area with the frame box, the status text and the busy spinner.
class CutPreview::FrameArea : public QWidget {
public:
    // The timer is only prepared here and sync() starts it. At 30 degrees every 80 ms the spinner
    // needs 12 ticks, just under a second, for a turn.
    explicit FrameArea(QWidget* parent) : QWidget(parent)
    {
        setMinimumSize(200, 120);
        _spin.setInterval(80);
        connect(&_spin, &QTimer::timeout, this, [this] {
            _angle = (_angle + 30) % 360;
            update();
        });
    }
    // Paints again only when what it shows changed: a sync runs at every keystroke.
    void sync(const CutPreviewState& s)
    {
        bool changed = false;
        if (s.frame != _jpeg) {
            // The bytes are remembered even when they do not decode, so the same bad frame is not
            // decoded again at the next sync.
            _jpeg = s.frame;
            QImage next;
            if (_jpeg && next.loadFromData(*_jpeg)) {
                _image = next; // a frame that does not decode keeps the previous picture
                changed = true;
            }
        }
        // An empty or invalid size falls back to 1920x1080, since paintEvent() scales the frame
        // box from it and needs a usable aspect ratio.
        const QSize size = s.size.isValid() && s.size.width() > 0 && s.size.height() > 0 ? s.size : QSize(1920, 1080);
        QString status;
        if (!s.error.isEmpty())
            status = s.frame ? s.error
                             : l10n::tr(QStringLiteral("Предпросмотр не запустился: "), QStringLiteral("The preview did not start: ")) +
                                   s.error;
        // Preparing needs the absence of a frame and working needs one, so the big and the small
        // spinner never show together.
        const bool preparing = !s.frame && s.error.isEmpty();
        const bool working = s.frame && s.working;
        changed = changed || size != _size || status != _status || preparing != _preparing || working != _working;
        _size = size;
        _status = status;
        _preparing = preparing;
        _working = working;
        // The timer runs only while a spinner is visible; otherwise it would repaint an idle pane
        // every 80 ms.
        if (_preparing || _working)
            _spin.start();
        else
            _spin.stop();
        if (changed)
            update();
    }
    QString status() const { return _preparing ? preparingText() : _status; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::black);
        // The largest box of the recipe's shape, centred: 1080x1920 in an 800x600 area becomes
        // 337.5x600 with its left edge at 231.25.
        QSizeF box = QSizeF(_size).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF frame(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
        if (!_image.isNull())
            p.drawImage(frame, _image);
        if (_preparing) {
            spinner(p, QPointF(width() / 2.0, height() / 2.0 - 14), 12, 3);
            p.setPen(QColor(0xcc, 0xcc, 0xcc));
            QFont f = font();
            f.setPixelSize(13);
            p.setFont(f);
            p.drawText(QRectF(0, height() / 2.0 + 6, width(), 24), Qt::AlignHCenter | Qt::AlignTop, preparingText());
        }
        if (!_status.isEmpty()) {
            QFont f = font();
            f.setPixelSize(12);
            p.setFont(f);
            const QFontMetricsF m(f);
            // The 24 pixels are 12 of padding on each side of the text. The outer limit keeps the
            // box 12 pixels from both sides of the area.
            const double w = std::min(width() - 24.0, m.horizontalAdvance(_status) + 24);
            const QString shown = linesWithEllipsis(_status, f, w - 24, 3);
            const double used = m.lineSpacing() * (shown.count(u'\n') + 1);
            // The box is 8 pixels taller than the text above and below, and its bottom stays 12
            // above the area's: with `used` = 45 it starts at height - 73 and is 61 tall.
            const QRectF back((width() - w) / 2, height() - used - 28, w, used + 16);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 200));
            p.drawRoundedRect(back, 6, 6);
            p.setPen(QColor(0xfb, 0x92, 0x3c));
            p.drawText(back.adjusted(12, 8, -12, -8), Qt::AlignHCenter | Qt::AlignTop, shown);
        }
        if (_working)
            spinner(p, QPointF(frame.right() - 13, frame.top() + 13), 7, 1.5);
    }

private:
    static QString preparingText()
    {
        return l10n::tr(QStringLiteral("Готовлю предпросмотр…"), QStringLiteral("Preparing the preview…"));
    }
    void spinner(QPainter& p, QPointF centre, double r, double stroke) const
    {
        p.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), stroke, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree, anticlockwise, so the minus sign makes the
        // spinner turn clockwise. The 270 degrees leave a quarter open, without which no turning
        // would be seen.
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -_angle * 16, 270 * 16);
    }

    std::optional<QByteArray> _jpeg;
    // The last picture that decoded; it stays on screen when a later state has no frame.
    QImage _image;
    QSize _size{1920, 1080};
    QString _status;
    bool _preparing = true;
    bool _working = false;
    QTimer _spin;
    int _angle = 0;
};

namespace {

QToolButton* toolButton(QWidget* parent, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setIconSize(QSize(22, 22));
    return b;
}

} // namespace

CutPreview::CutPreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cutPreview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _area = new FrameArea(this);
    column->addWidget(_area, 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 4);
    _play = toolButton(this, "play");
    _back = toolButton(this, "frameBack");
    _forward = toolButton(this, "frameForward");
    _clock = new ui::PlainLabel(this);
    _clock->setObjectName(QStringLiteral("clock"));
    ui::setTextSize(_clock, 13);
    _cut = new QPushButton(this);
    _cut->setObjectName(QStringLiteral("cutPiece"));
    _cut->setFlat(true);
    _zoomOut = toolButton(this, "zoomOut");
    _zoomIn = toolButton(this, "zoomIn");
    bar->addWidget(_play);
    bar->addWidget(_back);
    bar->addWidget(_forward);
    bar->addSpacing(6);
    bar->addWidget(_clock);
    bar->addStretch(1);
    bar->addWidget(_cut);
    bar->addWidget(_zoomOut);
    bar->addWidget(_zoomIn);
    column->addLayout(bar);
    connect(_play, &QToolButton::clicked, this, &CutPreview::playPressed);
    connect(_back, &QToolButton::clicked, this, [this] { Q_EMIT stepPressed(-1); });
    connect(_forward, &QToolButton::clicked, this, [this] { Q_EMIT stepPressed(1); });
    connect(_cut, &QPushButton::clicked, this, &CutPreview::cutPressed);
    connect(_zoomIn, &QToolButton::clicked, this, &CutPreview::zoomInPressed);
    connect(_zoomOut, &QToolButton::clicked, this, &CutPreview::zoomOutPressed);
    for (QWidget* w : std::initializer_list<QWidget*>{_play, _back, _forward, _cut, _zoomOut, _zoomIn})
        w->setFocusPolicy(Qt::TabFocus); // a click leaves the keyboard to the screen
    // Runs the first sync with the default state, so it must come after all the widgets it touches
    // exist.
    retranslate();
}

void CutPreview::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
}

void CutPreview::retranslate()
{
    // Here sync() receives its own member, so it must keep working when `state` and `_state` are
    // the same object.
    sync(_state);
}

void CutPreview::sync(const CutPreviewState& state)
{
    _state = state;
    const ThemeX x = ThemeX::current();
    const QColor ink = x.cs.onSurface;
    _area->sync(state);
    ui::setMaterialIcon(_play, state.playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"), 22, ink);
    _play->setToolTip(state.playing ? l10n::tr(QStringLiteral("Пауза"), QStringLiteral("Pause"))
                                    : l10n::tr(QStringLiteral("Смотреть"), QStringLiteral("Play")));
    _play->setEnabled(state.ready);
    ui::setMaterialIcon(_back, QStringLiteral("chevron_left"), 22, ink);
    _back->setToolTip(l10n::tr(QStringLiteral("Кадр назад"), QStringLiteral("One frame back")));
    ui::setMaterialIcon(_forward, QStringLiteral("chevron_right"), 22, ink);
    _forward->setToolTip(l10n::tr(QStringLiteral("Кадр вперёд"), QStringLiteral("One frame forward")));
    _clock->setText(state.clock);
    _cut->setText(l10n::tr(QStringLiteral("Вырезать кусок"), QStringLiteral("Cut a piece")));
    ui::setMaterialIcon(_cut, QStringLiteral("content_cut"), 18, x.cs.primary);
    _cut->setToolTip(l10n::tr(QStringLiteral("Вырезать секунду от бегунка; края выреза тянутся на шкале"),
                              QStringLiteral("Cut one second from the playhead; drag the edges on the timeline")));
    _cut->setEnabled(state.canCut);
    ui::setMaterialIcon(_zoomOut, QStringLiteral("zoom_out"), 22, ink);
    ui::setMaterialIcon(_zoomIn, QStringLiteral("zoom_in"), 22, ink);
    _zoomOut->setToolTip(l10n::tr(QStringLiteral("Уменьшить шкалу"), QStringLiteral("Zoom the timeline out")));
    _zoomIn->setToolTip(l10n::tr(QStringLiteral("Увеличить шкалу"), QStringLiteral("Zoom the timeline in")));
    // The limits 1 and 12 match the clamps in CutScreen::zoomOut() and zoomIn(), so a button is
    // off exactly when a press would change nothing.
    _zoomOut->setEnabled(state.zoom > 1);
    _zoomIn->setEnabled(state.zoom < 12);
}

QString CutPreview::clock() const
{
    return _clock->text();
}

QString CutPreview::statusText() const
{
    return _area->status();
}

} // namespace editing_detail
