#include "app/ui/common/icons.h"

#include "app/ui/common/ui_log.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace ui {

namespace {

QString iconFamily()
{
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

} // namespace

QFont iconFont(int pixelSize)
{
    QFont font(iconFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QIcon materialIcon(const QString& name, int size, QColor color)
{
    if (!color.isValid())
        color = QApplication::palette().color(QPalette::ButtonText);
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(iconFont(size));
    p.setPen(color);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
    p.end();
    return QIcon(pixmap);
}

QLabel* iconLabel(const QString& name, int size, QWidget* parent)
{
    auto* label = new QLabel(name, parent);
    label->setFont(iconFont(size));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size + 2, size + 2);
    label->setProperty("icon", name);
    return label;
}

} // namespace ui
