/*
 * Builds the small controls that screens share, along with helpers for font size, visibility, tab
 * order and field height. The constructors lay out child widgets, and a later sync() writes texts,
 * icons and states into them, hiding optional parts whose text is empty. The chip, the segmented
 * button and the switch row raise `_syncing` while sync() writes a value: the toggle handlers
 * wired in their constructors run at once, see the flag and keep the outward signal back, so an
 * owner does not hear its own value echoed. The expandable tile works without a flag, since it
 * emits from its header's click handler and not from sync().
 */
#include "app/ui/common/widgets.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QtMath>
#include <QToolButton>
#include <QVBoxLayout>

using namespace core;

namespace ui {

// Works on a copy of the widget's present font, so family and letter spacing survive. For example,
// 15 px becomes 11.25 pt.
void setTextSize(QWidget* w, qreal px, QFont::Weight weight)
{
    QFont f = w->font();
    f.setPointSizeF(px * 0.75); // 96 logical dots per inch
    f.setWeight(weight);
    w->setFont(f);
}

namespace {

// Refits its field on every change of the text's line count, style or font.
class LineFitter final : public QObject {
public:
    // The connection is made to the layout the document has at this moment, so a field that is to
    // get another document must have it before the fitter is made.
    LineFitter(QPlainTextEdit* field, int minLines, int maxLines)
        : QObject(field), _field(field), _min(minLines), _max(maxLines)
    {
        connect(field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &LineFitter::fit);
        field->installEventFilter(this);
        fit();
    }

    void fit()
    {
        // The layout of a plain-text field reports its height in lines, not pixels, so the value
        // can be bounded directly: with limits 2 and 6, an empty field counts as 2 lines and a
        // text of 9 lines as 6.
        const int lines = qBound(_min, int(_field->document()->documentLayout()->documentSize().height()), _max);
        // A plain-text block is laid out on whole pixels per line; the contents margins
        // hold the style sheet's padding (or the bare frame without one).
        const int line = qCeil(QFontMetricsF(_field->document()->defaultFont()).lineSpacing());
        const QMargins m = _field->contentsMargins();
        // Everything in the height that is not text. With no contents margins and a document
        // margin of 4 this is 0 + 0 + 8 + 2 = 10, so three lines of 17 px give a field of 61 px.
        const int chrome = m.top() + m.bottom() + 2 * int(_field->document()->documentMargin()) + 2;
        _field->setFixedHeight(lines * line + chrome);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The style sheet's padding arrives when the field handles its polish (before it is
        // first laid out) or a style change: let it handle the event, then fit.
        const QEvent::Type t = event->type();
        if (watched != _field || (t != QEvent::Polish && t != QEvent::StyleChange && t != QEvent::FontChange))
            return false;
        // Calling event() directly does not pass through the event filters, so this does not come
        // back here. The cast is needed because QPlainTextEdit declares event() protected while
        // QObject has it public. Returning true afterwards keeps the field from handling the same
        // event twice.
        static_cast<QObject*>(_field)->event(event);
        fit();
        return true;
    }

private:
    QPlainTextEdit* _field;
    int _min;
    int _max;
};

} // namespace

void setStyleSheetOnce(QWidget* w, const QString& sheet)
{
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

void setShown(QWidget* w, bool shown)
{
    // The two values being equal means they disagree in sense: hidden though it should show, or
    // not hidden though it should be.
    if (w->isHidden() == shown)
        w->setVisible(shown);
}

// Collects the focusable widgets of `made`, finds the anchor at `after`, then links them one
// behind the other. Both arguments must be non-null and belong to the same window, since they are
// placed in one focus chain.
void keepTabPlace(QWidget* made, QWidget* after, bool inside)
{
    // Qt orders only the widgets that take the focus: the new ones go after the last such
    // widget at `after`'s place.
    QList<QWidget*> focusable;
    QWidget* w = made;
    // The chain is a ring, so the walk stops at the first widget outside `made` or on coming back
    // to it. It expects the descendants of `made` to follow it without a gap; one standing
    // elsewhere in the chain is not collected.
    do {
        if (w->focusPolicy() != Qt::NoFocus)
            focusable << w;
        w = w->nextInFocusChain();
    } while (w != made && made->isAncestorOf(w));
    QWidget* end = after;
    // Moves the anchor to the last descendant of `after` in its unbroken run. `made` may itself be
    // such a descendant, and stopping there keeps the new widgets from becoming their own anchor.
    if (inside)
        for (w = after->nextInFocusChain(); w != after && after->isAncestorOf(w) && w != made; w = w->nextInFocusChain())
            end = w;
    QWidget* last = end;
    // Steps back until a widget takes the focus; the second condition ends the walk after one full
    // round when none does.
    while (last->focusPolicy() == Qt::NoFocus && last->previousInFocusChain() != end)
        last = last->previousInFocusChain();
    // Each placed widget becomes the anchor of the next, which keeps their order: last, A, B
    // rather than last, B, A.
    for (QWidget* m : std::as_const(focusable)) {
        QWidget::setTabOrder(last, m);
        last = m;
    }
}

void fitToLines(QPlainTextEdit* field, int minLines, int maxLines)
{
    // The field is the fitter's QObject parent and deletes it, so the pointer need not be kept.
    // Call this once per field: two fitters with different limits would both set its height.
    new LineFitter(field, minLines, maxLines);
}

EmptyState::EmptyState(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto* column = new QWidget(this);
    // 420 px less the two side margins of 24 leaves 372 for the column.
    column->setMaximumWidth(420 - 48);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    _icon = iconLabel(QString(), 40, column);
    _icon->setProperty("role", "faint");
    _title = new ui::PlainLabel(column);
    _title->setObjectName(QStringLiteral("emptyTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    setTextSize(_title, 15, QFont::DemiBold);
    _text = new ui::PlainLabel(column);
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    _text->setProperty("role", "muted");
    setTextSize(_text, 12.5);
    _action = new QPushButton(column);
    _action->setObjectName(QStringLiteral("emptyAction"));
    _action->setProperty("role", "filled");
    layout->addWidget(_icon, 0, Qt::AlignHCenter);
    layout->addWidget(_title);
    layout->addWidget(_text);
    layout->addSpacing(4);
    layout->addWidget(_action, 0, Qt::AlignHCenter);
    // Centred by stretches rather than alignment, so that the column takes its full width
    // (up to the maximum) and the wrapped texts get the height they need at that width.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // With 952 px inside the margins the column stops at its maximum of 372, and the two stretches
    // share the remaining 580, 290 on each side.
    row->addWidget(column, 10);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

// An empty icon is hidden like an empty text or action; the title stays shown even when empty. The
// button's click is not handled here: the owner reaches it through actionButton().
void EmptyState::sync(const QString& icon, const QString& title, const QString& text, const QString& action)
{
    _icon->setText(icon);
    setShown(_icon, !icon.isEmpty());
    _title->setText(title);
    _text->setText(text);
    setShown(_text, !text.isEmpty());
    _action->setText(action);
    setShown(_action, !action.isEmpty());
}

QString EmptyState::title() const
{
    return _title->text();
}

QString EmptyState::text() const { return _text->text(); }

SectionTitle::SectionTitle(const QString& text, QWidget* trailing, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 14, 0, 8);
    _label = new ui::PlainLabel(this);
    _label->setProperty("role", "muted");
    setTextSize(_label, 11, QFont::DemiBold);
    // Read back after setTextSize, so that the spacing is added to the new size and weight instead
    // of replacing them.
    QFont f = _label->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    _label->setFont(f);
    row->addWidget(_label, 1);
    // Adding the widget to the row makes this title its parent, so it is deleted with the title.
    if (trailing)
        row->addWidget(trailing);
    setText(text);
}

void SectionTitle::setText(const QString& text)
{
    _label->setText(text.toUpper());
}

// Gives the caption as shown, not as passed in: after setText("Files") this returns "FILES".
// Compare it with upper-case text only.
QString SectionTitle::text() const
{
    return _label->text();
}

CopyBlock::CopyBlock(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("copyBlock"));
    auto* outer = new QVBoxLayout(this);
    // The gap of 10 px below the panel belongs to the block itself, so it disappears together with
    // a blank block.
    outer->setContentsMargins(0, 0, 0, 10);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("copyPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(panel);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 8, 4, 8);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    _label = new ui::PlainLabel(panel);
    _label->setProperty("role", "muted");
    setTextSize(_label, 10.5);
    _text = new ui::PlainLabel(panel);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextSize(_text, 13);
    column->addWidget(_label);
    column->addWidget(_text);
    row->addLayout(column, 1);
    _copy = new QToolButton(panel);
    _copy->setObjectName(QStringLiteral("copyButton"));
    _copy->setAutoRaise(true);
    _copy->setCursor(Qt::PointingHandCursor);
    row->addWidget(_copy, 0, Qt::AlignTop);
    // Reads `_full` at the time of the click, so one connection serves all later texts.
    connect(_copy, &QToolButton::clicked, this, [this] { copyText(this, _full); });
    setVisible(false);
}

// The one test behind both the visibility and the zero size hints, which therefore agree for a
// text of spaces or line breaks too.
bool CopyBlock::blank() const
{
    return _full.trimmed().isEmpty();
}

void CopyBlock::sync(const QString& label, const QString& text, int maxLines, const QString& copyName)
{
    _full = text;
    _label->setText(label);
    _text->setText(text);
    const int line = _text->fontMetrics().lineSpacing();
    _text->setMinimumHeight(line);
    // A longer text is cut at this height, while the button still copies the whole of it. With a
    // line of 17 px and `maxLines` 6 the label may take 17 to 102 px; a `maxLines` of 0 or less
    // counts as 1.
    _text->setMaximumHeight(line * qMax(1, maxLines));
    _copy->setIcon(materialIcon(QStringLiteral("content_copy"), 16, IconTone::muted));
    _copy->setToolTip(copyName.isEmpty() ? l10n::tr(QStringLiteral("Скопировать: "), QStringLiteral("Copy: ")) + label
                                         : copyName);
    setVisible(!blank());
    // The hints jump between zero and the real size as the text becomes blank or not, so the
    // parent layout must ask for them again.
    updateGeometry();
}

QSize CopyBlock::sizeHint() const
{
    return blank() ? QSize(0, 0) : QFrame::sizeHint();
}

QSize CopyBlock::minimumSizeHint() const
{
    return blank() ? QSize(0, 0) : QFrame::minimumSizeHint();
}

FilterChip::FilterChip(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setCheckable(true);
    setProperty("role", "chip");
    setCursor(Qt::PointingHandCursor);
    // The mark follows the state even during sync(); only `switched` is held back. The inherited
    // `toggled` still fires then, so owners should listen to `switched`.
    connect(this, &QPushButton::toggled, this, [this](bool on) {
        setIcon(on ? materialIcon(QStringLiteral("check"), 16, ThemeX::current().cs.primary) : QIcon());
        fitIconRoom(this); // measured at once by screens that keep room for the mark
        if (!_syncing)
            Q_EMIT switched(on);
    });
}

void FilterChip::sync(const QString& text, bool selected)
{
    setText(text);
    if (isChecked() != selected) {
        // The rollback restores the flag on leaving the block, after setChecked() has already run
        // the handler above.
        const QScopedValueRollback guard(_syncing, true);
        setChecked(selected);
    }
}

SegmentedButton::SegmentedButton(QWidget* parent) : QWidget(parent)
{
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    _group = new QButtonGroup(this);
    _group->setExclusive(true);
    // Moving from segment 0 to 2 reports both a button going on and one going off; testing `on`
    // leaves a single selected(2).
    connect(_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && !_syncing)
            Q_EMIT selected(id);
    });
    connect(_group, &QButtonGroup::buttonToggled, this, &SegmentedButton::keepTabStop);
}

// New segments join the end of the window's Tab chain; they move to where the control
// stands (the toolkit orders only widgets that take the focus, so this one does for it).
void SegmentedButton::placeInTabChain()
{
    // The group lists its buttons in the order they were added, so the chain runs from this
    // control through the segments from left to right. The temporary policy is put back once the
    // links are made.
    const Qt::FocusPolicy own = focusPolicy();
    setFocusPolicy(Qt::TabFocus);
    QWidget* previous = this;
    for (QAbstractButton* b : _group->buttons()) {
        setTabOrder(previous, b);
        previous = b;
    }
    setFocusPolicy(own);
}

// The toolkit leaves the Tab stop of an exclusive group on the button that last had the
// focus; it goes back to the selected one when the choice or the focus changes.
void SegmentedButton::keepTabStop()
{
    // Leaves one segment reachable by Tab and the others by click only: with A, B, C and B
    // selected, B gets StrongFocus, A and C ClickFocus. An empty group has nothing to loop over,
    // so the null `first` is not used.
    QAbstractButton* checked = _group->checkedButton();
    QAbstractButton* first = _group->button(0);
    for (QAbstractButton* b : _group->buttons())
        b->setFocusPolicy(b == (checked ? checked : first) ? Qt::StrongFocus : Qt::ClickFocus);
}

bool SegmentedButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
        keepTabStop();
    return QWidget::eventFilter(watched, event);
}

// Three cases: the same number of labels with new texts renames the segments, another number
// remakes them, and equal labels leave them alone. The selection is applied afterwards in each
// case, with `_syncing` held throughout.
void SegmentedButton::sync(const QStringList& labels, int current)
{
    const QScopedValueRollback guard(_syncing, true);
    if (labels != _labels && labels.size() == _labels.size()) {
        // New texts only (a language switch): the segments stay, so none is deleted while a
        // style change walks the widgets.
        _labels = labels;
        for (int i = 0; i < labels.size(); ++i)
            _group->button(i)->setText(labels[i]);
    } else if (labels != _labels) {
        // buttons() returns a list of its own, so taking buttons out of the group does not disturb
        // the loop.
        for (QAbstractButton* b : _group->buttons()) {
            _group->removeButton(b);
            delete b;
        }
        _labels = labels;
        for (int i = 0; i < labels.size(); ++i) {
            auto* b = new QPushButton(labels[i], this);
            b->setCheckable(true);
            b->setProperty("role", "segment");
            // Three labels give first, middle, last and two give first, last; a single one is
            // "first", because that test comes first.
            b->setProperty("edge", i == 0 ? "first" : i == labels.size() - 1 ? "last" : "middle");
            b->setCursor(Qt::PointingHandCursor);
            // The id is the label's index, which is what selected(), current() and segment() pass
            // to the outside.
            _group->addButton(b, i);
            b->installEventFilter(this);
            _row->addWidget(b);
            // At once, not on the layout's queued show: a size asked right after counts it.
            b->show();
        }
        placeInTabChain();
    }
    if (QAbstractButton* b = _group->button(current)) {
        b->setChecked(true);
    } else if (QAbstractButton* checked = _group->checkedButton()) {
        // No segment holds the value: none is selected.
        _group->setExclusive(false);
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // this one call.
        checked->setChecked(false);
        _group->setExclusive(true);
    }
    // Needed even when no button toggled: segments just made still have their default focus
    // policy, and checking one already checked emits nothing.
    keepTabStop();
}

// Returns -1 while no segment is selected.
int SegmentedButton::current() const
{
    return _group->checkedId();
}

QAbstractButton* SegmentedButton::segment(int index) const
{
    return _group->button(index);
}

Switch::Switch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void Switch::paintEvent(QPaintEvent*)
{
    const ThemeX t = ThemeX::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 36 x 20 the track is 34 x 18 from (1, 1), with a corner radius of 9. The knob is 14 wide
    // and starts at x = 3 when off and at 35 - 2 - 14 = 19 when on, which leaves 2 px around it at
    // its end.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = isChecked() ? t.cs.primary : withOpacity(t.cs.onSurface, 0.18);
    // Only the track fades when disabled; the knob's colour depends on the checked state alone.
    if (!isEnabled())
        fill = withOpacity(fill, 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(isChecked() ? t.cs.onPrimary : t.cs.surface);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

SwitchRow::SwitchRow(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    _title = new ui::PlainLabel(this);
    _subtitle = new ui::PlainLabel(this);
    _subtitle->setProperty("role", "muted");
    _subtitle->setWordWrap(true);
    setTextSize(_subtitle, 11);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    row->addLayout(column, 1);
    _switch = new Switch(this);
    row->addWidget(_switch, 0, Qt::AlignVCenter);
    connect(_switch, &Switch::toggled, this, [this](bool on) {
        if (!_syncing)
            Q_EMIT toggled(on);
    });
}

void SwitchRow::sync(const QString& title, const QString& subtitle, bool on, bool enabled)
{
    _title->setText(title);
    _subtitle->setText(subtitle);
    setShown(_subtitle, !subtitle.isEmpty());
    // The switch draws no text of its own, so assistive tools get its name and description from
    // here.
    _switch->setAccessibleName(title);
    _switch->setAccessibleDescription(subtitle);
    if (_switch->isChecked() != on) {
        const QScopedValueRollback guard(_syncing, true);
        _switch->setChecked(on);
    }
    _switch->setEnabled(enabled);
}

// Takes over `body`, which must not be null: it becomes a child of the tile and is deleted with
// it.
ExpandableTile::ExpandableTile(QWidget* body, QWidget* parent) : QFrame(parent), _body(body)
{
    setObjectName(QStringLiteral("expandableTile"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = new QPushButton(this);
    _header->setProperty("role", "text");
    _header->setCursor(Qt::PointingHandCursor);
    auto* headerRow = new QHBoxLayout(_header);
    headerRow->setContentsMargins(8, 0, 8, 0);
    // This layout lies inside the button: the stretch pushes the chevron to the right edge, while
    // the button draws its own title at the left.
    headerRow->addStretch(1);
    _chevron = iconLabel(QStringLiteral("expand_more"), 20, _header);
    headerRow->addWidget(_chevron);
    _header->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    column->addWidget(_header);
    _subtitle = new ui::PlainLabel(this);
    _subtitle->setObjectName(QStringLiteral("tileSubtitle"));
    _subtitle->setProperty("role", "muted");
    _subtitle->setWordWrap(true);
    _subtitle->setContentsMargins(16, 0, 16, 8);
    setTextSize(_subtitle, 12);
    _subtitle->hide();
    column->addWidget(_subtitle);
    body->setParent(this);
    column->addWidget(body);
    connect(_header, &QPushButton::clicked, this, [this] {
        // Hands the present title back so that only the state flips. The signal comes after, so
        // expanded() already gives the new value to its receivers; a sync() by the owner emits
        // nothing.
        sync(_header->text(), !_expanded);
        Q_EMIT expandedChanged(_expanded);
    });
    // Hides the body explicitly, or it would appear together with the tile when the parent is
    // first shown.
    sync(QString(), false);
}

void ExpandableTile::sync(const QString& title, bool expanded)
{
    _header->setText(title);
    _expanded = expanded;
    _chevron->setText(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    setShown(_body, expanded);
}

void ExpandableTile::setSubtitle(const QString& text)
{
    _subtitle->setText(text);
    setShown(_subtitle, !text.isEmpty());
}

QAbstractButton* ExpandableTile::header() const
{
    return _header;
}

} // namespace ui
