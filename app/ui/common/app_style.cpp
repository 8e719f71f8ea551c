#include "app/ui/common/app_style.h"

#include <QApplication>
#include <QProxyStyle>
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

private:
    int _delay;
};

} // namespace

void applyTheme(const Theme& theme)
{
    setCurrentTheme(theme);
    if (!qApp)
        return;
    if (!dynamic_cast<ClipforgeStyle*>(QApplication::style()))
        QApplication::setStyle(new ClipforgeStyle(theme.tooltipDelayMs));
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
}
