/*
 * Shows one empty-state widget that fills the tab and switches between two contents. Each change
 * reported by ProjectsController runs sync(), which looks at the list of known projects and picks
 * the caption or the welcome text with its button. A click on that button goes out through the
 * callback given to the constructor.
 */
#include "app/ui/desktop/calendar_screen.h"

#include "app/l10n/tr.h"
#include "app/services/projects_controller.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/widgets.h"

#include <QPushButton>
#include <QVBoxLayout>

CalendarScreen::CalendarScreen(ShowProject showProject, OpenFolder openFolder, QWidget* parent)
    : QWidget(parent), _showProject(std::move(showProject)), _openFolder(std::move(openFolder))
{
    setObjectName(QStringLiteral("calendarScreen"));
    auto* layout = new QVBoxLayout(this);
    _empty = new ui::EmptyState(this);
    layout->addWidget(_empty);
    // An empty std::function throws when called, so a screen built without this callback ignores
    // the click.
    connect(_empty->actionButton(), &QPushButton::clicked, this, [this] {
        if (_openFolder)
            _openFolder();
    });
    connect(&ProjectsController::instance(), &ProjectsController::changed, this, &CalendarScreen::sync);
    // The first fill; later ones come from the signal connected above.
    sync();
}

void CalendarScreen::sync()
{
    // One known project is enough for the plain caption, and the return skips the button's icon as
    // well.
    if (!ProjectsController::instance().known().isEmpty()) {
        _empty->sync(QStringLiteral("calendar_month"), ::tr(QStringLiteral("Календарь"), QStringLiteral("Calendar")));
        return;
    }
    _empty->sync(
        QStringLiteral("video_call"), ::tr(QStringLiteral("Добро пожаловать в Clipforge"), QStringLiteral("Welcome to Clipforge")),
        ::tr(QStringLiteral("Откройте папку для контента — пустую или ту, где лежит продукт; папку проекта с материалами "
                            "можно указать отдельно. Опишите, что нужно, — агент сделает ролик, шортсы и описания, а "
                            "здесь появится общий календарь размещений по всем проектам."),
             QStringLiteral("Open a content folder — an empty one or the one with your product; the project folder with "
                            "materials can be set separately. Describe what you need — the agent will make a video, "
                            "shorts and descriptions, and a shared publishing calendar across all projects will appear "
                            "here.")),
        ::tr(QStringLiteral("Открыть папку проекта"), QStringLiteral("Open project folder")));
    _empty->actionButton()->setIcon(ui::materialIcon(QStringLiteral("folder_open"), 18, Qt::white));
}
