/*
 * Keeps the callback and fixes the widget at zero size, so it stays invisible in the bar.
 */
#include "app/ui/desktop/publish_top_button.h"

PublishTopButton::PublishTopButton(ShowProject showProject, QWidget* parent)
    : QWidget(parent), _showProject(std::move(showProject))
{
    setObjectName(QStringLiteral("publishTopButton"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(0, 0);
}
