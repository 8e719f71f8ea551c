#include "app/ui/common/app_style.h"

#include "app/ui/common/icons.h"
#include "app/ui/common/ui_log.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QProxyStyle>
#include <QTemporaryDir>
#include <QStyleFactory>

namespace {

// Fusion with the program's tooltip delay.
class ClipforgeStyle final : public QProxyStyle {
public:
    explicit ClipforgeStyle(int tooltipDelay)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), _delay(tooltipDelay)
    {
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return _delay;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
    // The date picker's month arrows: the kit's chevrons on the accent bar, not the
    // platform's coloured arrows.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (qobject_cast<const QCalendarWidget*>(widget) && (icon == SP_ArrowLeft || icon == SP_ArrowRight))
            return ui::materialIcon(icon == SP_ArrowLeft ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"),
                                    22, currentTheme().cs.onPrimary);
        return QProxyStyle::standardIcon(icon, option, widget);
    }

private:
    int _delay;
};

// The arrow `name` ("arrow_drop_up" or "arrow_drop_down", the icon font's triangles: 10 by
// 5 logical pixels) in `color` as a PNG file (and its @2x twin for dense screens) in a
// private folder of this run, for the style sheet's `image:`; empty when it cannot be
// written. Drawn as a polygon: the same shape without loading the icon font at start.
QString glyphFile(const QString& name, const QColor& color)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/clipforge-ui-XXXXXX"));
    if (!dir.isValid()) {
        qCWarning(lcUi) << "no folder for the fields' arrows:" << dir.errorString();
        return {};
    }
    const QString base = dir.filePath(QStringLiteral("%1-%2").arg(name).arg(color.rgba(), 8, 16, QLatin1Char('0')));
    const QString file = base + QStringLiteral(".png");
    if (QFileInfo::exists(file))
        return file;
    const bool up = name == u"arrow_drop_up";
    const auto draw = [&](int scale) {
        QImage image(10 * scale, 5 * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const qreal w = image.width(), h = image.height();
        const QPolygonF triangle = up ? QPolygonF{{0, h}, {w, h}, {w / 2, 0}} : QPolygonF{{0, 0}, {w, 0}, {w / 2, h}};
        p.drawPolygon(triangle);
        return image;
    };
    if (!draw(2).save(base + QStringLiteral("@2x.png")) || !draw(1).save(file)) {
        qCWarning(lcUi) << "the arrow" << file << "could not be written";
        return {};
    }
    return file;
}

// The arrows of combo boxes, spin boxes and the date and time fields, in the secondary
// text colour (faint while there is no step to take).
QString arrowRules(const Theme& theme)
{
    const QColor on = withOpacity(theme.cs.onSurface, 0.7);
    const QColor off = withOpacity(theme.cs.onSurface, 0.3);
    const auto image = [](const QString& name, const QColor& color) {
        const QString file = glyphFile(name, color);
        return file.isEmpty() ? QString() : QStringLiteral("image: url(\"%1\");").arg(file);
    };
    QString s;
    s += QStringLiteral("QComboBox::down-arrow { %1 }\n").arg(image(QStringLiteral("arrow_drop_down"), on));
    s += QStringLiteral("QComboBox::down-arrow:disabled { %1 }\n").arg(image(QStringLiteral("arrow_drop_down"), off));
    s += QStringLiteral("QAbstractSpinBox::up-arrow { %1 }\n").arg(image(QStringLiteral("arrow_drop_up"), on));
    s += QStringLiteral("QAbstractSpinBox::down-arrow { %1 }\n").arg(image(QStringLiteral("arrow_drop_down"), on));
    s += QStringLiteral("QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { %1 }\n")
             .arg(image(QStringLiteral("arrow_drop_up"), off));
    s += QStringLiteral("QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { %1 }\n")
             .arg(image(QStringLiteral("arrow_drop_down"), off));
    return s;
}

} // namespace

void applyTheme(const Theme& theme)
{
    setCurrentTheme(theme);
    if (!qApp)
        return;
    if (!dynamic_cast<ClipforgeStyle*>(QApplication::style()))
        QApplication::setStyle(new ClipforgeStyle(theme.tooltipDelayMs));
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet + arrowRules(theme));
}

void ui::announceLanguageChange()
{
    if (!qApp)
        return;
    // QApplication hands the event on to every window, which hands it to its children.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(qApp, &change);
}
