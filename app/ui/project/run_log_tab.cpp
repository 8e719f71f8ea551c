/*
 * Shows a set's run log and passes revision requests on. The constructor and `sync` both set
 * `_live` from the status, then run `syncInput` for the texts and the enabled state, and `load`
 * for the lines. `load` compares the stored tail with `_lines`, and on a difference `render`
 * rebuilds the document and the scroll position is put back or moved to the end. A one-second
 * timer repeats `load` while the set is live. Requests go the other way: the button or the Enter
 * key reaches `send`, which hands the text to `_onSend`.
 */
#include "app/ui/project/run_log_tab.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

namespace project_detail {

namespace {

// The family is looked up once per run, on the first call. If the bundled font cannot be loaded,
// its family list is empty and the system's fixed-width font stands in.
QFont monoFont()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/JetBrainsMono-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family() : families.first();
    }();
    QFont font(family);
    font.setPointSizeF(12 * 0.75); // 12 logical pixels
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

LogView::LogView(QString projectDir, QString setId, SetStatus status, SendCallback onSend, QWidget* parent)
    : QWidget(parent), _projectDir(std::move(projectDir)), _setId(std::move(setId)), _status(status),
      _live(status == SetStatus::queued || status == SetStatus::running),
      _onSend(std::move(onSend))
{
    setObjectName(QStringLiteral("runLog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* area = new QWidget(this);
    _stack = new QStackedLayout(area);
    _empty = new ui::EmptyState(area);
    _stack->addWidget(_empty);
    column->addWidget(area, 1);

    auto* divider = new QFrame(this);
    divider->setProperty("role", "divider");
    divider->setFixedHeight(1);
    column->addWidget(divider);

    auto* input = new QHBoxLayout;
    input->setContentsMargins(12, 8, 12, 8);
    input->setSpacing(8);
    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("runLogField"));
    _field->setTabChangesFocus(true);
    // The filter sees key presses before the field does, so `eventFilter` can take Enter before it
    // becomes a new line.
    _field->installEventFilter(this);
    ui::fitToLines(_field, 1, 4);
    _send = new QPushButton(this);
    _send->setObjectName(QStringLiteral("runLogSend"));
    _send->setProperty("role", "filled");
    _send->setCursor(Qt::PointingHandCursor);
    _send->setFixedSize(36, 36);
    connect(_send, &QPushButton::clicked, this, &LogView::send);
    input->addWidget(_field, 1);
    input->addWidget(_send, 0, Qt::AlignBottom);
    column->addLayout(input);

    _timer = new QTimer(this);
    _timer->setInterval(1000);
    // The timer runs for the view's whole life and checks `_live` at each tick, so `sync` can turn
    // a set live or finished without starting or stopping it.
    connect(_timer, &QTimer::timeout, this, [this] {
        if (_live)
            load();
    });
    _timer->start();
    syncInput();
    load();
}

// The closing `load` matters when a run ends: the timer stops reading once `_live` is false, so
// lines written since the last tick are picked up here.
void LogView::sync(SetStatus status)
{
    _status = status;
    _live = status == SetStatus::queued || status == SetStatus::running;
    syncInput();
    load();
}

void LogView::changeEvent(QEvent* event)
{
    if (_look.changed(event)) {
        syncInput();
        if (_list) {
            QScrollBar* bar = _list->verticalScrollBar();
            // `render` clears the document, which loses the scroll position, so it is taken before
            // and set again after.
            const int at = bar->value();
            render();
            bar->setValue(at);
        }
    }
    QWidget::changeEvent(event);
}

// Whether another copy of the program runs the set (its stored run lives there).
bool LogView::runsElsewhere() const
{
    // A set that is no longer in the store counts as not running elsewhere.
    try {
        const std::optional<VideoSet> set = ProjectStore::of(_projectDir).setById(_setId);
        return set && SetQueue::instance().runsElsewhere(_projectDir, *set);
    } catch (const std::exception&) {
        return false; // a store that cannot be read now: the ordinary hint
    }
}

// Why the field waits, by the set's place in the queue; the revise prompt when it does not.
QString LogView::waitHint() const
{
    // The tests for another window come first, since the plain running and queued cases below
    // would match too. With this queue paused and the set queued in another window, the hint names
    // that window and not the pause. The status is tested before `runsElsewhere`, so a finished
    // set costs no read of the store.
    if (_status == SetStatus::running && runsElsewhere())
        return l10n::tr(QStringLiteral("Агент работает в другом окне Clipforge — дождитесь окончания или остановите его там"),
                        QStringLiteral("The agent is working in another Clipforge window — wait for it or stop it there"));
    if (_status == SetStatus::queued && runsElsewhere())
        return l10n::tr(QStringLiteral("Набор ждёт в очереди другого окна Clipforge — дождитесь его или остановите там"),
                        QStringLiteral("The set waits in the queue of another Clipforge window — wait for it or stop it there"));
    if (_status == SetStatus::running)
        return l10n::tr(QStringLiteral("Агент работает — дождитесь окончания или остановите его"),
                        QStringLiteral("The agent is working — wait for it to finish or stop it"));
    if (_status == SetStatus::queued && SetQueue::instance().paused())
        return l10n::tr(QStringLiteral("Очередь на паузе — продолжите её или остановите набор"),
                        QStringLiteral("The queue is paused — resume it or stop the set"));
    if (_status == SetStatus::queued)
        return l10n::tr(QStringLiteral("Набор ждёт в очереди — дождитесь его окончания или остановите его"),
                        QStringLiteral("The set is waiting in the queue — wait for it to finish or stop it"));
    return l10n::tr(QStringLiteral("Попросите агента доработать набор…"), QStringLiteral("Ask the agent to revise the set…"));
}

void LogView::syncInput()
{
    _empty->sync(QStringLiteral("terminal"),
                 l10n::tr(QStringLiteral("Журнал пуст — агент ещё не начинал"),
                          QStringLiteral("The log is empty — the agent has not started yet")));
    if (const QString hint = waitHint(); hint != _field->placeholderText()) {
        _field->setPlaceholderText(hint);
        _field->viewport()->update(); // Qt repaints a placeholder only when it shows or hides
    }
    if (_list)
        _list->setAccessibleName(l10n::tr(QStringLiteral("Журнал"), QStringLiteral("Log")));
    _field->setAccessibleName(l10n::tr(QStringLiteral("Просьба агенту"), QStringLiteral("Request to the agent")));
    _send->setToolTip(l10n::tr(QStringLiteral("Отправить"), QStringLiteral("Send")));
    _field->setEnabled(!_live);
    _send->setEnabled(!_live);
    // The icon is made in a colour of the current theme, so it has to be made again after a theme
    // switch.
    _send->setIcon(ui::materialIcon(QStringLiteral("send"), 18, currentTheme().cs.onPrimary));
}

QPlainTextEdit* LogView::list()
{
    return ensureList();
}

// Adding the list to the stack does not bring it to the front; `render` picks the page.
// `syncInput` skips the accessible name while there is no list, so it is set here as well.
QPlainTextEdit* LogView::ensureList()
{
    if (_list)
        return _list;
    _list = new QPlainTextEdit(_empty->parentWidget());
    _list->setObjectName(QStringLiteral("runLogList"));
    _list->setReadOnly(true);
    // Without wrapping a block takes one line on screen, which is why `linePitch` can measure the
    // first block alone.
    _list->setLineWrapMode(QPlainTextEdit::NoWrap);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _list->setMaximumBlockCount(ProjectStore::logTail);
    _list->setAccessibleName(l10n::tr(QStringLiteral("Журнал"), QStringLiteral("Log")));
    _stack->addWidget(_list);
    ui::keepTabPlace(_list, _empty, true);
    return _list;
}

// The scroll bar of a QPlainTextEdit counts lines, not pixels, so `load` needs this factor. A
// missing list or a block without height falls back to the font's line spacing, and the result is
// at least 1.
int LogView::linePitch() const
{
    if (!_list)
        return qMax(1, fontMetrics().lineSpacing());
    const QTextBlock first = _list->document()->firstBlock();
    const qreal height = _list->document()->documentLayout()->blockBoundingRect(first).height();
    return qMax(1, qRound(height > 0 ? height : _list->fontMetrics().lineSpacing()));
}

// A failed read leaves the shown lines as they are, and a live set tries again at the next tick.
void LogView::load()
{
    QList<LogLine> read;
    try {
        read = ProjectStore::of(_projectDir).logTailAt(_setId);
    } catch (const std::exception& e) {
        qCWarning(ui::lcUi) << "run log: cannot read the log of" << _setId << e.what();
        return;
    }
    // The count alone is not enough: once the tail is full it stays the same while new lines push
    // out old ones, so the newest line is compared too. Two empty lists also end here, which keeps
    // the list unmade for a set without a log.
    if (read.size() == _lines.size() &&
        (read.isEmpty() || (read.last().at == _lines.last().at && read.last().line == _lines.last().line)))
        return;
    QScrollBar* bar = ensureList()->verticalScrollBar();
    // Measured before `render` changes the range. With a maximum of 120, a value of 118 and a
    // pitch of 16 the distance is 32, within the slack of 40, so the view follows; at 117 it is 48
    // and the reader's place is kept. The first load goes to the end in either case.
    const int distance = (bar->maximum() - bar->value()) * linePitch();
    const bool atEnd = !_loaded || distance <= followSlack;
    const int kept = bar->value();
    _lines = std::move(read);
    _loaded = true;
    render();
    if (atEnd) {
        // The scroll range can still change when the list has just become the visible page, so the
        // jump is repeated on the next turn of the event loop. With `this` as context the call is
        // dropped if the view is gone by then.
        QTimer::singleShot(0, this, [this] {
            QScrollBar* b = _list->verticalScrollBar();
            b->setValue(b->maximum());
        });
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(kept);
    }
}

void LogView::render()
{
    ensureList();
    // `list()` may make the list before there are lines, so the font has its own flag and is
    // loaded with the first lines.
    if (!_lines.isEmpty() && !_fontSet) {
        _list->setFont(monoFont());
        _fontSet = true;
    }
    _stack->setCurrentWidget(_lines.isEmpty() ? static_cast<QWidget*>(_empty) : _list);
    const ThemeX t = ThemeX::current();
    QTextCharFormat timeFormat;
    timeFormat.setForeground(t.faint);
    QTextBlockFormat block;
    block.setTopMargin(1.5);
    block.setBottomMargin(1.5);
    // Painting is held back so the emptied list does not flash, and the edit block below joins all
    // insertions into one change of the document.
    _list->setUpdatesEnabled(false);
    _list->clear();
    QTextCursor cursor(_list->document());
    cursor.beginEditBlock();
    for (int i = 0; i < _lines.size(); ++i) {
        // A cleared document still holds one empty block. The first line goes into it; inserting a
        // block there too would leave a blank line at the top. Three lines thus need two
        // insertions.
        if (i > 0)
            cursor.insertBlock(block);
        else
            cursor.setBlockFormat(block);
        cursor.insertText(timeOfDayText(_lines[i].at) + QStringLiteral(": "), timeFormat);
        QTextCharFormat lineFormat;
        lineFormat.setForeground(colorOf(_lines[i].line));
        cursor.insertText(_lines[i].line, lineFormat);
    }
    cursor.endEditBlock();
    _list->setUpdatesEnabled(true);
}

// The symbol must be the very first character: "✓ done" is green, " ✓ done" is muted. The theme is
// read at each call, so rendering again after a switch gives the new colours.
QColor LogView::colorOf(const QString& line)
{
    const ThemeX t = ThemeX::current();
    if (line.startsWith(u"✗") || line.startsWith(u"⚠"))
        return ui::red;
    if (line.startsWith(u"✓"))
        return ui::green;
    if (line.startsWith(QStringLiteral("💬")))
        return t.cs.onSurface;
    if (line.startsWith(QStringLiteral("👤")))
        return t.cs.primary;
    if (line.startsWith(u"▶") || line.startsWith(u"⏸"))
        return ui::amber;
    return t.muted;
}

// The text is copied before the field is cleared. `_live` is tested here too, because `send` can
// be called directly, past the disabled field and button.
void LogView::send()
{
    const QString text = _field->toPlainText().trimmed();
    if (text.isEmpty() || _live)
        return;
    _field->clear();
    if (_onSend)
        _onSend(text);
}

bool LogView::eventFilter(QObject* watched, QEvent* event)
{
    // Enter submits the field; Shift+Enter starts a new line.
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            // The key is consumed even when `send` finds only blanks, so Enter without Shift adds
            // no empty line.
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace project_detail
