#include "app/ui/publishing/publish_queue_tile.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/elided_label.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/poster.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QToolButton>

using namespace core;

namespace queue_tile_parts {

// The hidden buttons a tile's controls are drawn with: their own style options, so the
// style sheet draws them as it draws a shown button.
class StampButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    using QPushButton::initStyleOption;
};

class StampIcon final : public QToolButton {
public:
    using QToolButton::QToolButton;
    using QToolButton::initStyleOption;
};

// The tile's margins above and below, the poster's column, the gap after it, the gaps
// between the text lines, the room before the status bar and before the controls.
constexpr int marginY = 6;
constexpr int posterColumn = 64;
constexpr int textLeft = posterColumn + 10;
constexpr int lineGap = 2;
constexpr int barGap = 6;
constexpr int barHeight = 4;
constexpr int controlsGap = 8;

QFont sized(QFont font, qreal px, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(px * 0.75); // 96 logical dots per inch
    font.setWeight(weight);
    return font;
}

// The lines of `text` as ui::elidedLines() breaks them; a text that fits its first line
// (as most of a tile's texts do) without a text layout.
QStringList tileLines(const QString& text, const QFont& font, const QFontMetrics& fm, int width, int maxLines)
{
    if (!text.contains(u'\n') && !text.contains(QChar::LineSeparator) && fm.horizontalAdvance(text) <= std::max(1, width))
        return {maxLines > 1 ? text.trimmed() : fm.elidedText(text.simplified(), Qt::ElideRight, std::max(1, width))};
    return ui::elidedLines(text, font, width, maxLines);
}

QToolButton* tileIcon(const QString& icon, QWidget* parent)
{
    auto* b = new StampIcon(parent);
    b->setAutoRaise(true);
    b->setIcon(ui::materialIcon(icon, 18, ui::IconTone::muted));
    b->setFocusPolicy(Qt::NoFocus);
    b->hide();
    return b;
}

QColor toneColor(ui::QueueTileLook::Tone tone)
{
    switch (tone) {
    case ui::QueueTileLook::Tone::primary:
        return ThemeX::current().cs.primary;
    case ui::QueueTileLook::Tone::red:
        return ui::red;
    case ui::QueueTileLook::Tone::muted:
        break;
    }
    return ThemeX::current().muted;
}

void drawLine(QPainter& p, const QRect& at, const QString& text)
{
    p.drawText(at, Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace queue_tile_parts

using namespace queue_tile_parts;

namespace ui {

QRect TileLayout::rectOf(TilePart part) const
{
    switch (part) {
    case TilePart::body:
        return {0, 0, width, height};
    case TilePart::action:
        return action;
    case TilePart::link:
        return link;
    case TilePart::remove:
        return remove;
    case TilePart::none:
        break;
    }
    return {};
}

QueueTilePainter::QueueTilePainter(QWidget* owner, int statusLines)
    : _statusLines(statusLines), _title(sized(owner->font(), 13, QFont::DemiBold)), _subtitle(sized(owner->font(), 12)),
      _status(sized(owner->font(), 12)), _action(new StampButton(owner)),
      _link(tileIcon(QStringLiteral("open_in_new"), owner)),
      _remove(tileIcon(QStringLiteral("remove_circle_outline"), owner))
{
    _titleSpacing = QFontMetrics(_title).lineSpacing();
    _subtitleSpacing = QFontMetrics(_subtitle).lineSpacing();
    _statusSpacing = QFontMetrics(_status).lineSpacing();
    _action->setObjectName(QStringLiteral("tileAction"));
    _action->setProperty("role", "text");
    _action->setFocusPolicy(Qt::NoFocus);
    _action->hide();
}

QList<TilePart> QueueTilePainter::parts(const QueueTileLook& look)
{
    QList<TilePart> out{TilePart::body};
    if (!look.action.isEmpty())
        out << TilePart::action;
    if (look.link)
        out << TilePart::link;
    if (look.remove)
        out << TilePart::remove;
    return out;
}

QString QueueTilePainter::partName(const QueueTileLook& look, TilePart part)
{
    switch (part) {
    case TilePart::body:
        return look.title + QStringLiteral(", ") + look.subtitle + QStringLiteral(", ") + look.status;
    case TilePart::action:
        return look.action;
    case TilePart::link:
        return l10n::tr(QStringLiteral("Открыть на площадке"), QStringLiteral("Open on the platform"));
    case TilePart::remove:
        return l10n::tr(QStringLiteral("Убрать из очереди насовсем"), QStringLiteral("Remove from the queue for good"));
    case TilePart::none:
        break;
    }
    return {};
}

QSize QueueTilePainter::actionSize(const QString& text) const
{
    const auto it = _actionSizes.constFind(text);
    if (it != _actionSizes.constEnd())
        return *it;
    _action->setText(text);
    const QSize size = _action->sizeHint();
    _actionSizes.insert(text, size);
    return size;
}

TileLayout QueueTilePainter::frame(const QueueTileLook& look, int width, int lines) const
{
    TileLayout t;
    t.width = width;
    // The controls from the right end: remove, link, then the text button.
    int right = width;
    const QSize icon = _remove->sizeHint();
    const auto place = [&right](QRect& at, QSize size) {
        at = QRect(right - size.width(), 0, size.width(), size.height());
        right -= size.width();
    };
    if (look.remove)
        place(t.remove, icon);
    if (look.link)
        place(t.link, icon);
    if (!look.action.isEmpty())
        place(t.action, actionSize(look.action));
    const int textWidth = std::max(0, right - controlsGap - textLeft);

    t.title = QRect(textLeft, marginY, textWidth, _titleSpacing);
    t.subtitle = QRect(textLeft, t.title.bottom() + 1 + lineGap, textWidth, _subtitleSpacing);
    t.status = QRect(textLeft, t.subtitle.bottom() + 1 + lineGap, textWidth, std::max(1, lines) * _statusSpacing);
    int column = t.status.bottom() + 1 + barGap; // the gap stays below the status without a bar
    if (look.bar) {
        t.bar = QRect(textLeft, column + lineGap, textWidth, barHeight);
        column = t.bar.bottom() + 1;
    }

    const int posterWidth = look.vertical ? 27 : 64;
    const int posterHeight = look.vertical ? qRound(posterWidth * 16.0 / 9.0) : qRound(posterWidth * 9.0 / 16.0);
    t.poster = QRect((posterColumn - posterWidth) / 2, marginY, posterWidth, posterHeight);
    int content = std::max(posterHeight, column - marginY);
    for (const QRect* control : {&t.action, &t.link, &t.remove})
        content = std::max(content, control->height());
    t.height = content + 2 * marginY;
    for (QRect* control : {&t.action, &t.link, &t.remove})
        if (!control->isEmpty())
            control->moveTop(marginY + (content - control->height()) / 2);
    return t;
}

int QueueTilePainter::textWidth(const TileLayout& frame)
{
    return frame.title.width();
}

// The status's lines at `width`: a text that surely fits is its one line, unmeasured.
QStringList QueueTilePainter::statusLines(const QString& status, int width) const
{
    if (surelyFits(status, width))
        return {status.trimmed()};
    return tileLines(status, _status, QFontMetrics(_status), width, _statusLines);
}

// True when the advances of the text's characters, summed, leave a tenth of `width` to
// spare (more than kerning and ligatures change); false for a character it does not know,
// whose script may be shaped otherwise.
bool QueueTilePainter::surelyFits(const QString& status, int width) const
{
    constexpr char16_t lastLetter = 0x052F, firstPunctuation = 0x2000, lastPunctuation = 0x206F;
    constexpr size_t punctuationAt = size_t(lastLetter) + 1;
    if (_advances.empty())
        _advances.assign(punctuationAt + (lastPunctuation - firstPunctuation + 1), -1.0f);
    const double room = width * 0.9;
    double sum = 0;
    const QFontMetricsF fm(_status);
    for (const QChar c : status) {
        const char16_t u = c.unicode();
        size_t at;
        if (u >= 0x20 && u <= lastLetter && u != 0x7F)
            at = u;
        else if (u >= firstPunctuation && u <= lastPunctuation && u != 0x2028 && u != 0x2029)
            at = punctuationAt + (u - firstPunctuation);
        else
            return false;
        float& advance = _advances[at];
        if (advance < 0)
            advance = float(fm.horizontalAdvance(c));
        sum += advance;
        if (sum > room)
            return false;
    }
    return true;
}

int QueueTilePainter::height(const QueueTileLook& look, int width) const
{
    const TileLayout one = frame(look, width, 1);
    const QStringList lines = statusLines(look.status, textWidth(one));
    return lines.size() <= 1 ? one.height : frame(look, width, int(lines.size())).height;
}

TileLayout QueueTilePainter::layout(const QueueTileLook& look, int width) const
{
    const int textWidth = QueueTilePainter::textWidth(frame(look, width, 1));
    const QStringList lines = statusLines(look.status, textWidth);
    TileLayout t = frame(look, width, int(lines.size()));
    t.titleLine = tileLines(look.title, _title, QFontMetrics(_title), textWidth, 1).value(0);
    t.subtitleLine = tileLines(look.subtitle, _subtitle, QFontMetrics(_subtitle), textWidth, 1).value(0);
    t.statusLines = lines;
    return t;
}

// The poster box as paintPoster() draws it, drawn once for each picture, size and theme:
// its rounded clip is a path filled span by span, which costs more than the rest of the
// tile each time.
QPixmap QueueTilePainter::posterPixmap(QSize size, const QImage& image, const ThemeX& theme, qreal ratio) const
{
    const QString key = QStringLiteral("%1 %2x%3 %4 %5 %6")
                            .arg(image.cacheKey())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(theme.cs.onSurface.rgba())
                            .arg(theme.faint.rgba())
                            .arg(ratio);
    if (const QPixmap* hit = _posterPixmaps.object(key))
        return *hit;
    QPixmap drawn(size * ratio);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    paintPoster(p, QRect(QPoint(0, 0), size), image);
    p.end();
    _posterPixmaps.insert(key, new QPixmap(drawn));
    return drawn;
}

void QueueTilePainter::paint(QPainter& p, QPoint origin, const QueueTileLook& look, const TileLayout& at,
                             const TileState& state, const QImage& poster) const
{
    p.save();
    p.translate(origin);
    const ThemeX theme = ThemeX::current();
    p.drawPixmap(at.poster.topLeft(), posterPixmap(at.poster.size(), poster, theme, p.device()->devicePixelRatioF()));
    p.setFont(_title);
    p.setPen(theme.cs.onSurface);
    drawLine(p, at.title, at.titleLine);
    p.setFont(_subtitle);
    p.setPen(theme.muted);
    drawLine(p, at.subtitle, at.subtitleLine);
    p.setFont(_status);
    p.setPen(toneColor(look.tone));
    const int line = QFontMetrics(_status).lineSpacing();
    for (qsizetype i = 0; i < at.statusLines.size(); ++i)
        drawLine(p, QRect(at.status.left(), at.status.top() + int(i) * line, at.status.width(), line), at.statusLines[i]);

    if (!at.action.isEmpty()) {
        _action->setText(look.action);
        paintButton(p, _action, TilePart::action, at, state);
    }
    if (!at.link.isEmpty())
        paintButton(p, _link, TilePart::link, at, state);
    if (!at.remove.isEmpty())
        paintButton(p, _remove, TilePart::remove, at, state);

    // The keyboard's ring as the kit draws it around a control: a gap away, round for a
    // button, softly rounded for the tile.
    const QRect ringed = at.rectOf(state.ring);
    if (!ringed.isEmpty()) {
        constexpr qreal inset = focusRingWidth / 2.0;
        const QRectF ring = QRectF(ringed).adjusted(-focusRingMargin + inset, -focusRingMargin + inset,
                                                    focusRingMargin - inset, focusRingMargin - inset);
        const qreal half = ring.height() / 2;
        const qreal radius = state.ring == TilePart::body ? std::min(half, 12.0) : std::min(half, 20.0);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.cs.onSurface, focusRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(ring, radius, radius);
    }
    p.restore();
}

// The hidden button drawn in place as the style draws it shown: under the mouse, held down
// or with the focus as the tile's state says.
void QueueTilePainter::paintButton(QPainter& p, QAbstractButton* button, TilePart part, const TileLayout& at,
                                   const TileState& state) const
{
    const QRect rect = at.rectOf(part);
    button->resize(rect.size());
    button->setAttribute(Qt::WA_UnderMouse, state.hovered == part);
    button->setDown(state.pressed == part);
    const QStyle::State focus = state.ring == part ? QStyle::State_HasFocus : QStyle::State_None;
    p.save();
    p.translate(rect.topLeft());
    p.setFont(button->font());
    p.setPen(button->palette().color(QPalette::ButtonText));
    if (auto* icon = dynamic_cast<StampIcon*>(button)) {
        QStyleOptionToolButton option;
        icon->initStyleOption(&option);
        option.state |= focus;
        button->style()->drawComplexControl(QStyle::CC_ToolButton, &option, &p, button);
    } else {
        QStyleOptionButton option;
        static_cast<StampButton*>(button)->initStyleOption(&option);
        option.state |= focus;
        button->style()->drawControl(QStyle::CE_PushButton, &option, &p, button);
    }
    p.restore();
}

} // namespace ui
