/*
 * Draws icons as text in an icon font. The materialIcon() overloads wrap a glyph engine that keeps
 * only name, size and colour or tone, and picks the actual colour at each paint or pixmap request.
 * When a request is wider than tall, the engine puts the glyph in the left square and leaves the
 * rest empty; fitIconRoom() relies on this to widen the gap before a button's text. Everything
 * that needs the font goes through iconFamily(), which registers it once.
 */
#include "app/ui/common/icons.h"

#include "app/ui/common/icon_label.h"
#include "app/ui/common/ui_log.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>

namespace ui {

namespace {

QString iconFamily()
{
    // The initialiser of a local static runs once even when threads race here: a second caller
    // waits for the first. A failed load is kept too, so the warning appears once and later calls
    // get the plain family name.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qCWarning(lcUi) << "the Material Icons font could not be loaded";
            return QStringLiteral("Material Icons");
        }
        return families.first();
    }();
    return family;
}

// One glyph of the icon font, drawn at each request in the colour of that moment. The
// pixmaps are shared through the pixmap cache by glyph, size and colour.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(QString name, int size, QColor color, IconTone tone)
        : _name(std::move(name)), _size(size), _color(color), _tone(tone)
    {
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(*this); }
    QString key() const override { return QStringLiteral("clipforge-glyph"); }
    QString iconName() override { return _name; }
    bool isNull() override { return _name.isEmpty(); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // For an 18 px icon, a request of 22x18 gives side 18 and gap 4, so 22x18; a request of
        // 40x40 gives 18x18.
        const int side = qMin(qMin(size.width(), size.height()), _size);
        return QSize(side + gapOf(size), side);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(_size, _size)}; }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const int side = qMin(qMin(rect.width(), rect.height()), _size);
        QRect box(0, 0, side, side);
        // The gap is cut from the right before centring, so the glyph sits in the middle of what
        // remains, not of the whole rect.
        box.moveCenter(rect.adjusted(0, 0, -gapOf(rect.size()), 0).center());
        draw(*painter, box, colorFor(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int side = qMin(qMin(size.width(), size.height()), _size);
        if (side <= 0)
            return {};
        const QColor color = colorFor(mode);
        const int physical = qRound(side * scale);
        const int gap = qRound(gapOf(size) * scale);
        // The key has to name everything that changes the pixels. With the colour in it, a new
        // palette misses the old entries and draws afresh; the gap tells a wide pixmap from a
        // square one of the same glyph.
        const QString cacheKey = QStringLiteral("cf-glyph:%1:%2:%3:%4")
                                     .arg(_name)
                                     .arg(physical)
                                     .arg(color.rgba(), 0, 16)
                                     .arg(gap);
        QPixmap pm;
        if (QPixmapCache::find(cacheKey, &pm))
            return pm;
        pm = QPixmap(physical + gap, physical);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        draw(p, QRect(0, 0, physical, physical), color);
        p.end();
        QPixmapCache::insert(cacheKey, pm);
        return pm;
    }

private:
    // The empty width at the right of a request wider than tall.
    static int gapOf(const QSize& size) { return qMax(0, size.width() - size.height()); }

    QColor colorFor(QIcon::Mode mode) const
    {
        const bool disabled = mode == QIcon::Disabled;
        // iconColor() already applies the disabled look of the palette, so only an explicit colour
        // is dimmed below.
        if (!_color.isValid())
            return iconColor(_tone, disabled);
        if (!disabled)
            return _color;
        QColor c = _color;
        c.setAlphaF(float(c.alphaF() * 0.38));
        return c;
    }

    void draw(QPainter& p, const QRect& box, const QColor& color) const
    {
        p.save();
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(iconFont(box.height()));
        p.setPen(color);
        // The text is the whole icon name, which the font's ligature turns into a single glyph.
        p.drawText(box, Qt::AlignCenter, _name);
        p.restore();
    }

    QString _name;
    int _size;
    QColor _color; // invalid: `_tone` of the palette
    IconTone _tone;
};

} // namespace

void loadIconFont()
{
    iconFamily();
}

QFont iconFont(int pixelSize)
{
    QFont font(iconFamily());
    font.setPixelSize(pixelSize);
    // Keeps Qt from filling in characters this font lacks from other fonts.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QColor iconColor(IconTone tone, bool disabled)
{
    const QPalette palette = QGuiApplication::palette();
    QColor c = palette.color(disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
    // The shade scales the alpha the palette colour already has, so a half-transparent text colour
    // in the muted tone ends at 0.5 * 0.6 = 0.3.
    const qreal shade = tone == IconTone::muted ? 0.6 : tone == IconTone::faint ? 0.4 : 1.0;
    c.setAlphaF(float(c.alphaF() * shade));
    return c;
}

void fitIconRoom(QPushButton* button)
{
    constexpr int qtGap = 4; // what Qt's push buttons put between the icon and the text
    constexpr int extra = iconTextGap - qtGap;
    const QSize room = button->iconSize();
    const int side = room.height();
    // Only the two widths this function itself sets are touched. At height 18 these are 18 and 18
    // + 4 = 22; a width of 24 was chosen by the screen and stays.
    if (room.width() != side && room.width() != side + extra)
        return;
    const bool both = !button->icon().isNull() && !button->text().isEmpty();
    const QSize fitted(both ? side + extra : side, side);
    // Setting the size lays the button out again, so an unchanged one is left alone; this may run
    // before every painting.
    if (room != fitted)
        button->setIconSize(fitted);
}

QIcon materialIcon(const QString& name, int size, QColor color)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(name, size, color, IconTone::text));
}

QIcon materialIcon(const QString& name, int size, IconTone tone)
{
    return QIcon(new GlyphIconEngine(name, size, {}, tone));
}

void setMaterialIcon(QAbstractButton* button, const QString& name, int size, QColor color)
{
    // Gives for example "send:18:palette", or the colour's hex ARGB value in the last place. It is
    // remembered on the button, so an icon set there by other means goes unnoticed and an equal
    // request is then skipped.
    QString key = name;
    key += u':' + QString::number(size) + u':';
    key += color.isValid() ? QString::number(color.rgba(), 16) : QStringLiteral("palette");
    static const char* const property = "cfMaterialIcon";
    if (button->property(property).toString() == key)
        return;
    button->setProperty(property, key);
    button->setIcon(materialIcon(name, size, color));
}

QLabel* iconLabel(const QString& name, int size, QWidget* parent)
{
    auto* label = new IconLabel(name, parent);
    label->setFont(iconFont(size));
    label->setAlignment(Qt::AlignCenter);
    // Leaves one pixel free on each side of the glyph.
    label->setFixedSize(size + 2, size + 2);
    label->setProperty("icon", name);
    return label;
}

} // namespace ui
