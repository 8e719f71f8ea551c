/*
 * Collects what a set's card shows and paints it as one list row. `setCardData` takes a snapshot
 * of the set, its videos and its job, so painting asks the queue nothing. `SetCardDelegate` then
 * works in two steps that must agree: `rowSize` computes the height through `cardHeight`, and
 * `paint` walks down the same lines with the same measures. Both take their fonts from the cache
 * in `fonts` and the title's line count from `titleLines`, which keeps its measurements in the row
 * itself.
 */
#include "app/ui/project/set_card.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/models/video_lang.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/common/column_list_view.h"
#include "app/ui/common/elided_label.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/list_posters.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/project/set_list.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QPainter>
#include <limits>

using namespace core;
using namespace models;
using namespace promo;

namespace ui {

namespace {

// The card's measures, as its widgets had them.
constexpr int padding = 8;
constexpr int posterWidth = 84;
constexpr int posterHeight = 47; // 16:9
constexpr int posterGap = 10;
constexpr int lineGap = 3;
constexpr int markSize = 16; // an icon of 14 and its room
constexpr int markGap = 4;
constexpr int ringSize = 11;
constexpr int dotSize = 8;
constexpr int chipGap = 6;
constexpr int radius = 10;
constexpr int titleMaxLines = 2;

// An empty result means there is nothing more exact to say: no job, a status other than queued or
// running, or a running job without a start time. `paint` then shows the general label of the
// status.
QString statusLabelOf(const SetQueue& queue, const SetJob* job, SetStatus status)
{
    if (!job)
        return {};
    if (status == SetStatus::queued) {
        if (queue.paused())
            return l10n::tr(QStringLiteral("В очереди · стоит"), QStringLiteral("Queued · paused"));
        const QString n = QString::number(queue.positionOf(*job));
        return l10n::tr(QStringLiteral("В очереди · ") + n + QStringLiteral("-й"), QStringLiteral("Queued · #") + n);
    }
    if (status == SetStatus::running && job->started)
        return l10n::tr(QStringLiteral("Делается с "), QStringLiteral("Running since ")) + timeOfDayText(job->started->toLocalTime());
    return {};
}

// The first main video's poster; without a main video the first video's.
QString posterOf(const QList<SetVideo>& videos)
{
    for (const SetVideo& v : videos)
        if (v.kind == VideoKind::main)
            return v.poster;
    return videos.isEmpty() ? QString() : videos.first().poster;
}

QFont sized(const QFont& base, qreal px, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPointSizeF(px * 0.75); // as setTextSize (widgets.h) sizes a widget's text
    f.setWeight(weight);
    return f;
}

// Whether a line of `text` may break at one of its spaces: one between two characters,
// before a letter or a digit of a script that breaks only at spaces and hyphens, and not
// after an opening bracket or quote (which keeps the next word).
bool breaksAtSpace(const QString& text)
{
    // The bounds leave out the first and last character, so both neighbours exist. In "Foo — bar"
    // the space before the dash does not count, but the one before "bar" does. A false answer is
    // harmless: `titleLines` then does the full layout instead of taking the shortcut.
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != u' ')
            continue;
        const QChar before = text[i - 1];
        const QChar after = text[i + 1];
        const QChar::Script script = after.script();
        const bool word = after.isLetterOrNumber() && (script == QChar::Script_Latin || script == QChar::Script_Cyrillic ||
                                                       script == QChar::Script_Greek || script == QChar::Script_Common);
        const QChar::Category c = before.category();
        if (word && !before.isSpace() && c != QChar::Punctuation_Open && c != QChar::Punctuation_InitialQuote &&
            c != QChar::Punctuation_FinalQuote && before != u'"' && before != u'\'')
            return true;
    }
    return false;
}

// The cast is unchecked: the index must come straight from a `SetListModel`, not from a proxy over
// it.
const SetCardRow& rowOf(const QModelIndex& index)
{
    return static_cast<const SetListModel*>(index.model())->row(index.row());
}

bool lastRow(const QModelIndex& index)
{
    return index.row() + 1 >= index.model()->rowCount(index.parent());
}

// The line of an ElidedLabel of one line (elided_label.h).
QString oneLine(const QString& text, const QFont& font, int width)
{
    // Line breaks and runs of spaces become single spaces first, so a text of several lines still
    // fits the one line it has.
    return QFontMetrics(font).elidedText(text.simplified(), Qt::ElideRight, width);
}

// The width of the card's column of texts in a row `width` wide.
int columnWidth(int width)
{
    // A row 300 wide leaves 300 - 16 - 84 - 10 = 190 for the texts. The floor of 1 keeps the width
    // positive in a very narrow view.
    return std::max(1, width - 2 * padding - posterWidth - posterGap);
}

void paintRing(QPainter& p, const QRectF& box, const QColor& color)
{
    constexpr qreal stroke = 1.6;
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Half the stroke plus half a pixel, 1.3 in all, keeps the round pen inside the box; in a box
    // of 11 the arc's own rectangle is 8.4 wide.
    const qreal inset = stroke / 2 + 0.5;
    // QPainter counts angles in sixteenths of a degree, counter-clockwise. The minus sign makes
    // the growing angle turn clockwise, and a span of 270 degrees leaves a quarter open.
    p.drawArc(box.adjusted(inset, inset, -inset, -inset), -SetCardDelegate::ringAngle() * 16, 270 * 16);
}

} // namespace

SetCardData setCardData(const QString& project, const VideoSet& set, const QList<SetVideo>& videos,
                        const SetQueue& queue, const QString& templateName, bool selected)
{
    const auto job = queue.jobFor(project, set.id);
    SetCardData d;
    d.setId = set.id;
    d.title = set.title.isEmpty() ? templateName : set.title;
    d.info = langOf(set.lang).nativeName + QStringLiteral(" · ") + dayMonthText(set.created.toLocalTime()) + QStringLiteral(" · ")
             + templateName;
    d.made = timeOfDayText(set.created.toLocalTime());
    d.status = queue.statusOf(project, set);
    // Another window's run takes precedence over this queue's label, because the job there is not
    // one this queue can describe.
    d.label = queue.runsElsewhere(project, set) ? SetQueue::elsewhereText(set.status) : statusLabelOf(queue, job.get(), d.status);
    for (const SetVideo& v : videos) {
        d.hasMain = d.hasMain || v.kind == VideoKind::main;
        d.shorts += v.kind == VideoKind::short_ ? 1 : 0;
    }
    // The newest log line is kept for a running set; without it the card has no progress line and
    // is shorter.
    if (d.status == SetStatus::running && job && !job->log.isEmpty())
        d.progress = job->log.last();
    d.poster = ui::posterOfSet(posterOf(videos), set.dir);
    d.selected = selected;
    return d;
}

SetCardDelegate::SetCardDelegate(ListPosters* posters, std::function<void()> spinning, QObject* parent)
    : RowDelegate(parent), _posters(posters), _spinning(std::move(spinning))
{
}

// One clock serves all cards, so their rings turn in step and no card stores an angle. Half the
// elapsed milliseconds are degrees: 100 ms give 50, and a full turn takes 720 ms.
int SetCardDelegate::ringAngle()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return int(clock.elapsed() / 2 % 360); // 8 degrees in 16 ms, as the kit's spinner turns
}

// `titleLine` is 0 until the first fill, which marks the cache as empty. Another base font refills
// the same member, so a returned reference then shows the new values.
const SetCardDelegate::Fonts& SetCardDelegate::fonts(const QFont& base) const
{
    if (_fonts.titleLine > 0 && _fonts.base == base)
        return _fonts;
    Fonts f;
    f.base = base;
    f.title = sized(base, 13, QFont::DemiBold);
    f.info = sized(base, 11.5);
    f.chip = sized(base, 12, QFont::Medium);
    f.count = sized(base, 11.5);
    f.progress = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.progress.setPixelSize(11);
    f.titleMetrics = QFontMetricsF(f.title);
    f.titleLine = QFontMetrics(f.title).lineSpacing();
    f.infoLine = QFontMetrics(f.info).lineSpacing();
    f.progressLine = QFontMetrics(f.progress).lineSpacing();
    f.chipHeight = std::max(ringSize, QFontMetrics(f.chip).height());
    f.countHeight = QFontMetrics(f.count).height();
    _fonts = f;
    return _fonts;
}

// Reads `_fonts` directly, so `fonts` must have run for the current font first; `rowSize` and
// `paint` both see to that.
int SetCardDelegate::titleLines(const SetCardRow& row, int width) const
{
    // Measured once for every width: a title that fits takes one line, one that does not
    // and breaks at a space takes two; any other is laid out as the label lays it out.
    const QString& title = row.card.title;
    if (row.titleWidth < 0) {
        const bool plain = !title.isEmpty() && !title.front().isSpace() && !title.back().isSpace();
        // An empty title, or one with a space at either end, gets a width that no column reaches,
        // which sends it to the full layout below.
        row.titleWidth = plain ? _fonts.titleMetrics.horizontalAdvance(title) : std::numeric_limits<qreal>::max();
        row.titleBreaks = plain && breaksAtSpace(title);
    }
    if (row.titleWidth <= width)
        return 1;
    // A title 250 wide takes one line in a column of 300. In a column of 190 it takes two if it
    // breaks at a space, without any layout.
    if (row.titleBreaks)
        return titleMaxLines;
    // The full layout is kept for the last width alone, so it runs again when the column's width
    // changes. The clamp gives a title without laid-out lines one line.
    if (row.linesWidth != width) {
        row.lines = std::clamp(int(elidedLines(title, _fonts.title, width, titleMaxLines).size()), 1, titleMaxLines);
        row.linesWidth = width;
    }
    return row.lines;
}

// Any change here needs the same change in `paint`, or texts run out of the card. With a title
// line of 17, an info line of 15 and a status row of 16 the column is 17 + 3 + 15 + 3 + 16 = 54;
// that exceeds the poster's 47, so the card is 70 high.
int SetCardDelegate::cardHeight(const SetCardRow& row, int width, const Fonts& f) const
{
    const SetCardData& d = row.card;
    int status = f.chipHeight;
    if (d.hasMain || d.shorts > 0)
        status = std::max(status, markSize);
    if (d.shorts > 0)
        status = std::max(status, f.countHeight);
    int column = titleLines(row, columnWidth(width)) * f.titleLine + lineGap + f.infoLine + lineGap + status;
    if (!d.progress.isEmpty())
        column += lineGap + f.progressLine;
    return 2 * padding + std::max(posterHeight, column);
}

// The width comes from the viewport when there is a view, since the title's line count depends on
// the width the row will really have. The gap below is part of the row, except for the last one.
QSize SetCardDelegate::rowSize(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    const int height = cardHeight(rowOf(index), width, fonts(option.font));
    return {0, height + (lastRow(index) ? 0 : gap)};
}

// Takes off exactly the gap that `rowSize` added, so the background and the focus frame end at the
// card.
QRect SetCardDelegate::cardRect(const QRect& row, const QModelIndex& index)
{
    return lastRow(index) ? row : row.adjusted(0, 0, 0, -gap);
}

void SetCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const SetCardRow& row = rowOf(index);
    const SetCardData& d = row.card;
    const Fonts& f = fonts(option.font);
    const ThemeX theme = ThemeX::current();
    const QRect card = cardRect(option.rect, index);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (d.selected) {
        p->setPen(Qt::NoPen);
        p->setBrush(withOpacity(theme.cs.primary, 0.10));
        p->drawRoundedRect(QRectF(card), radius, radius);
    }
    const QRect inner = card.adjusted(padding, padding, -padding, -padding);
    paintPoster(*p, QRect(inner.topLeft(), QSize(posterWidth, posterHeight)), _posters->image(d.poster));

    const int left = inner.left() + posterWidth + posterGap;
    // QRect's `right()` is the last pixel inside, hence the + 1. For a card 300 wide the column
    // runs from 102 up to 292, the same 190 that `columnWidth` gives when the height is computed.
    const int width = std::max(1, inner.right() + 1 - left);
    int y = inner.top();
    p->setFont(f.title);
    p->setPen(option.palette.color(QPalette::WindowText));
    // A title of one line is drawn without laying it out again; longer ones are split and
    // shortened here.
    for (const QString& line : titleLines(row, width) == 1 ? QStringList{d.title.trimmed()} : elidedLines(d.title, f.title, width, titleMaxLines)) {
        p->drawText(QRect(left, y, width, f.titleLine), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += f.titleLine;
    }
    y += lineGap;
    p->setFont(f.info);
    p->setPen(theme.muted);
    p->drawText(QRect(left, y, width, f.infoLine), Qt::AlignLeft | Qt::AlignVCenter,
                oneLine(d.info, f.info, width));
    y += f.infoLine + lineGap;

    // The status row: the chip at the left, the marks at the right, each centred in it.
    int rowHeight = f.chipHeight;
    // The same rule as the status part of `cardHeight`; the two must stay equal.
    if (d.hasMain || d.shorts > 0)
        rowHeight = std::max(rowHeight, markSize);
    if (d.shorts > 0)
        rowHeight = std::max(rowHeight, f.countHeight);
    const auto centred = [&](int x, int w, int h) { return QRect(x, y + (rowHeight - h) / 2, w, h); };
    const QColor color = statusColor(d.status);
    const bool running = d.status == SetStatus::running;
    const int mark = running ? ringSize : dotSize;
    const QRect chip = centred(left, width, f.chipHeight);
    const QRect markBox(chip.left(), chip.top() + (chip.height() - mark) / 2, mark, mark);
    if (running) {
        paintRing(*p, markBox, color);
        // Reports that a ring was painted. No report comes from a pass that paints no running
        // card, so the owner can tell when turning is still needed.
        if (_spinning)
            _spinning();
    } else {
        p->setPen(Qt::NoPen);
        p->setBrush(color);
        p->drawEllipse(QRectF(markBox));
    }
    // `right` is the free edge of the status row and moves left as marks are placed. From 292 a
    // count 7 wide starts at 285, the phone at 265, and the edge becomes 261, which puts the film
    // mark at 241.
    int right = inner.right() + 1;
    const QFontMetrics countMetrics(f.count);
    QRect count, phone;
    if (d.shorts > 0) {
        const QString n = QString::number(d.shorts);
        const int w = countMetrics.horizontalAdvance(n);
        count = centred(right - w, w, f.countHeight);
        phone = centred(count.left() - markGap - markSize, markSize, markSize);
        right = phone.left() - markGap;
        p->setFont(f.count);
        p->setPen(theme.muted);
        p->drawText(count, Qt::AlignLeft | Qt::AlignVCenter, n);
    }
    const QRect video = centred(right - markGap - markSize, markSize, markSize); // the room kept before the phone's
    // The icon font draws a whole name such as "movie" as a single glyph.
    p->setFont(iconFont(markSize - 2));
    p->setPen(theme.muted);
    if (d.hasMain)
        p->drawText(video, Qt::AlignCenter, QStringLiteral("movie"));
    if (d.shorts > 0)
        p->drawText(phone, Qt::AlignCenter, QStringLiteral("stay_current_portrait"));
    const int labelLeft = markBox.right() + 1 + chipGap;
    // The label ends before the film mark if there is one, otherwise at the free edge; on a very
    // narrow card its room is 0 and not negative.
    const int labelRoom = std::max(0, (d.hasMain ? video.left() - markGap : right) - labelLeft);
    p->setFont(f.chip);
    p->setPen(color);
    p->drawText(QRect(labelLeft, chip.top(), labelRoom, chip.height()), Qt::AlignLeft | Qt::AlignVCenter,
                d.label.isEmpty() ? statusLabel(d.status) : d.label);
    y += rowHeight;

    if (!d.progress.isEmpty()) {
        y += lineGap;
        p->setFont(f.progress);
        p->setPen(theme.faint);
        p->drawText(QRect(left, y, width, f.progressLine), Qt::AlignLeft | Qt::AlignVCenter,
                    oneLine(d.progress, f.progress, width));
    }
    // The painter gets its former state back before the focus frame is drawn, so the card's pen,
    // brush and font do not leak into it.
    p->restore();
    paintRowFocus(*p, option, QRectF(card), radius);
}

} // namespace ui
