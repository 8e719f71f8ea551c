/*
 * Shows a set's videos as painted rows: the model answers for an entry's texts and flags, and the
 * delegate measures and paints it. The view creates both and gives the delegate its poster source,
 * whose arrivals repaint the viewport. A measured height is kept in the entry itself, stamped with
 * the text width and a count of font rebuilds, so a new width or font makes it stale without a
 * reset pass. An entry not yet measured can borrow the height of a measured one of the same shape.
 * A chosen row leaves the view as its vid.
 */
#include "app/ui/project/video_list.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/ui/common/accessible_actions.h"
#include "app/ui/common/list_posters.h"
#include "app/ui/common/poster.h"

#include <QEvent>
#include <QPainter>
#include <limits>

using namespace core;
using namespace models;

namespace ui {

namespace {

// The entry's measures, as its widgets had them.
constexpr int entryPadding = 6;
constexpr int entryPosterGap = 8;
constexpr int entryLineGap = 1;
constexpr int entryRadius = 8;
constexpr int shortPosterWidth = 40;
constexpr int mainPosterWidth = 72;
// The title is cut to what two lines of the narrower column (beside a main video's
// poster) hold, then wrapped at the column's width.
constexpr int titleRoom = 2 * (210 - 12 - 8 - 72 - 12);

QString vidOf(const VideoEntry& entry)
{
    return entry.video.vid;
}

// The cast is unchecked, so the index must be a valid one of VideoListModel itself, not of a proxy
// over it. rowSize stores its measure through this reference, in the mutable fields of the model's
// own entry.
const VideoEntry& entryOf(const QModelIndex& index)
{
    return static_cast<const VideoListModel*>(index.model())->row(index.row());
}

bool isLastEntry(const QModelIndex& index)
{
    return index.row() + 1 >= index.model()->rowCount(index.parent());
}

// The factor 0.75 is points per pixel at 96 dpi: 12.5 px becomes 9.375 pt.
QFont entryFont(const QFont& base, qreal px)
{
    QFont f = base;
    f.setPointSizeF(px * 0.75); // as setTextSize (widgets.h) sizes a widget's text
    return f;
}

// The height follows from the width at 9:16 or 16:9: a short is 40 x 71, and a main video 72 x 41,
// as 40.5 rounds up.
QSize entryPosterSize(const VideoEntry& entry)
{
    const bool isShort = entry.video.kind == VideoKind::short_;
    const int width = isShort ? shortPosterWidth : mainPosterWidth;
    return {width, isShort ? qRound(width * 16.0 / 9.0) : qRound(width * 9.0 / 16.0)};
}

// The column of texts beside the poster in an entry box `width` wide.
int entryTextWidth(const VideoEntry& entry, int width)
{
    // In a box 210 wide a main video leaves 210 - 12 - 72 - 8 = 118 for texts and a short 150. The
    // floor of 1 keeps the wrapping rectangle from becoming empty or negative in a very narrow
    // view.
    return std::max(1, width - 2 * entryPadding - entryPosterSize(entry).width() - entryPosterGap);
}

// The cut depends on the font alone, not on the view's width, so measuring and painting wrap the
// same string. titleRoom is 212, while two lines of the 118 px column hold 236: word wrap has 24
// px to lose at the break.
QString cutTitle(const VideoEntry& entry, const QFont& font)
{
    return QFontMetrics(font).elidedText(entry.title(), Qt::ElideRight, titleRoom);
}

} // namespace

QString VideoEntry::kind() const
{
    return video.kind == VideoKind::short_ ? l10n::tr(QStringLiteral("Шортс "), QStringLiteral("Short ")) + QString::number(video.ord)
                                           : l10n::tr(QStringLiteral("Большой ролик"), QStringLiteral("Main video"));
}

QString VideoEntry::title() const
{
    return video.title.isEmpty() ? video.vid : video.title;
}

VideoListModel::VideoListModel(QObject* parent) : RowModel<VideoEntry>(&vidOf, parent) {}

QVariant VideoListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const VideoEntry& e = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return e.title();
    case Qt::AccessibleTextRole:
        return e.kind() + QStringLiteral(", ") + e.title();
    case vidRole:
        return e.video.vid;
    case accessibleSelectedRole:
        return e.shown;
    default:
        return {};
    }
}

Qt::ItemFlags VideoListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void VideoListModel::retranslate()
{
    // An empty model has no first and last index to name. The kind texts are composed on every
    // call of kind(), so no stored text needs renewing here.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::AccessibleTextRole});
}

VideoListView::VideoListView(QWidget* parent)
    : ColumnListView(parent), _model(new VideoListModel(this)), _posters(new ListPosters(this))
{
    setObjectName(QStringLiteral("videoList"));
    // The delegate keeps the poster source, so that is created first, in the initializer list.
    // Neither setItemDelegate nor setModel takes ownership; delegate and model are freed through
    // their parent, this view.
    setItemDelegate(new VideoEntryDelegate(_posters, this));
    setModel(_model);
    connect(_posters, &ListPosters::arrived, viewport(), qOverload<>(&QWidget::update));
    connect(this, &ColumnListView::chosen, this, [this](const QModelIndex& index) {
        Q_EMIT picked(index.data(VideoListModel::vidRole).toString());
    });
    setName(QStringLiteral("Ролики"), QStringLiteral("Videos"));
}

QRect VideoListView::hitRect(const QModelIndex& index) const
{
    // Leaves the gap below an entry out of the hit area, so it matches the box that paint tints.
    return VideoEntryDelegate::entryRect(visualRect(index), index);
}

void VideoListView::setCurrentVideo(const QString& vid)
{
    const int row = _model->rowOf(vid);
    // NoUpdate moves the current index without touching the selection. An unknown vid leaves the
    // current entry where it was.
    if (row >= 0)
        selectionModel()->setCurrentIndex(_model->index(row), QItemSelectionModel::NoUpdate);
}

int VideoListView::leastHeight(const QList<VideoEntry>& entries)
{
    // Summed in 64 bits and clamped, so a huge list cannot overflow int. Each entry counts a gap,
    // the last included: a main video takes 12 + 41 + 2 = 55 and a short 12 + 71 + 2 = 85.
    qint64 height = 0;
    for (const VideoEntry& e : entries)
        height += 2 * entryPadding + entryPosterSize(e).height() + gap;
    return int(std::min<qint64>(height, std::numeric_limits<int>::max()));
}

void VideoListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        _model->retranslate();
    ColumnListView::changeEvent(event);
}

VideoEntryDelegate::VideoEntryDelegate(ListPosters* posters, QObject* parent) : RowDelegate(parent), _posters(posters) {}

const VideoEntryDelegate::Fonts& VideoEntryDelegate::fonts(const QFont& base) const
{
    // The count is tested too because a default-made _fonts.base could equal the first base font
    // while the other three are still unset.
    if (_fontsMade > 0 && _fonts.base == base)
        return _fonts;
    _fonts = {base, entryFont(base, 11), entryFont(base, 12.5), entryFont(base, 11)};
    // Raising the count makes every height stamped with an earlier one stale, in the entries and
    // in _samples alike.
    ++_fontsMade;
    return _fonts;
}

QRect VideoEntryDelegate::entryRect(const QRect& row, const QModelIndex& index)
{
    return isLastEntry(index) ? row : row.adjusted(0, 0, 0, -VideoListView::gap);
}

// Measures are keyed by this width, so it comes from the viewport when the option names an item
// view; the option's rectangle is only the fallback.
int VideoEntryDelegate::textWidth(const VideoEntry& entry, const QStyleOptionViewItem& option) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    return entryTextWidth(entry, view ? view->viewport()->width() : option.rect.width());
}

VideoEntryDelegate::Sample& VideoEntryDelegate::sampleOf(const VideoEntry& entry) const
{
    // The slots are 0 and 1 for a main video without and with a duration, 2 and 3 for a short: the
    // duration line and the poster's shape are what set heights apart, besides the title's
    // wrapping.
    return _samples[(entry.video.kind == VideoKind::short_ ? 2 : 0) + (entry.video.duration > 0 ? 1 : 0)];
}

QSize VideoEntryDelegate::rowSize(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const VideoEntry& e = entryOf(index);
    // Must come before _fontsMade is compared below, since this call may raise it.
    const Fonts& f = fonts(option.font);
    const int width = textWidth(e, option);
    if (e.measuredWidth != width || e.measuredFonts != _fontsMade) {
        // The same fonts, spacing and cut title as in paint; a change to the lines there has to be
        // made here too, or the texts no longer fit their row.
        int texts = QFontMetrics(f.kind).height() + entryLineGap +
                    QFontMetrics(f.title).boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, cutTitle(e, f.title)).height();
        if (e.video.duration > 0)
            texts += entryLineGap + QFontMetrics(f.duration).height();
        e.measuredHeight = 2 * entryPadding + std::max(entryPosterSize(e).height(), texts);
        e.measuredWidth = width;
        e.measuredFonts = _fontsMade;
        // Only the first entry measured at this width and font count sets the sample; later ones
        // leave it, so rough heights stay steady.
        Sample& sample = sampleOf(e);
        if (sample.width != width || sample.fonts != _fontsMade)
            sample = {width, _fontsMade, e.measuredHeight};
    }
    // The gap stays out of the kept height: when a row is added below, the former last entry gains
    // its 2 px without being measured again.
    return {0, e.measuredHeight + (isLastEntry(index) ? 0 : VideoListView::gap)};
}

QSize VideoEntryDelegate::roughSize(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const VideoEntry& e = entryOf(index);
    // Called for its effect on _fontsMade; the fonts themselves are not needed here.
    fonts(option.font);
    const int width = textWidth(e, option);
    const int gap = isLastEntry(index) ? 0 : VideoListView::gap;
    if (e.measuredWidth == width && e.measuredFonts == _fontsMade)
        return {0, e.measuredHeight + gap};
    const Sample& sample = sampleOf(e);
    // Nothing of this shape has been measured at this width and font yet, so an invalid size is
    // returned instead of a guess.
    if (sample.width != width || sample.fonts != _fontsMade)
        return {};
    return {0, sample.height + gap};
}

void VideoEntryDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const VideoEntry& e = entryOf(index);
    const Fonts& f = fonts(option.font);
    const ThemeX theme = ThemeX::current();
    const QRect box = entryRect(option.rect, index);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (e.shown) {
        p->setPen(Qt::NoPen);
        p->setBrush(withOpacity(theme.cs.primary, 0.12));
        p->drawRoundedRect(QRectF(box), entryRadius, entryRadius);
    }
    const QRect inner = box.adjusted(entryPadding, entryPadding, -entryPadding, -entryPadding);
    const QSize poster = entryPosterSize(e);
    paintPoster(*p, QRect(inner.topLeft(), poster), _posters->image(e.poster));
    const int left = inner.left() + poster.width() + entryPosterGap;
    const int width = entryTextWidth(e, box.width());
    int y = inner.top();
    // Draws one text at y and moves y below it, so the order of the calls is the order on screen.
    // The height is taken at the full column width with the same flags as the drawing, which lets
    // a wrapped title push the duration down.
    const auto line = [&](const QFont& font, const QColor& color, const QString& text, int flags) {
        const int height = QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), flags, text).height();
        p->setFont(font);
        p->setPen(color);
        p->drawText(QRect(left, y, width, height), Qt::AlignLeft | Qt::AlignVCenter | flags, text);
        y += height + entryLineGap;
    };
    line(f.kind, theme.muted, e.kind(), 0);
    line(f.title, option.palette.color(QPalette::WindowText), cutTitle(e, f.title), Qt::TextWordWrap);
    if (e.video.duration > 0)
        line(f.duration, theme.faint, formatDuration(e.video.duration), 0);
    p->restore();
    paintRowFocus(*p, option, QRectF(box), entryRadius);
}

} // namespace ui
