// Where the user is on a project's screen (the selected set, its view's tab and video):
// kept while the folder is lost, shown again once the folder is back, and handed over to
// the screen of the folder's new place, which the project's tab makes after a relocation.
#include "app/data/project_store.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/set_view.h"

#include <QHash>

namespace ui {

namespace {

// The places left by the screens of relocated projects, by the new path, until a screen
// of that path takes its own.
QHash<QString, project_detail::SetViewPlace>& handedOver()
{
    static QHash<QString, project_detail::SetViewPlace> places;
    return places;
}

} // namespace

void ProjectScreen::keepPlace()
{
    if (const auto* view = qobject_cast<SetView*>(_setView.data()))
        _state.place = project_detail::SetViewPlace{_setViewId, view->state().tab, view->state().selected};
}

void ProjectScreen::restorePlace(QWidget* setView)
{
    auto* view = qobject_cast<SetView*>(setView);
    if (!view || !_state.place || _state.place->set != _setViewId)
        return;
    const project_detail::SetViewPlace place = *std::exchange(_state.place, std::nullopt);
    if (place.tab)
        view->showTab(*place.tab);
    const auto& videos = view->state().videos;
    if (place.video && std::any_of(videos.begin(), videos.end(), [&](const models::SetVideo& v) { return v.vid == *place.video; }))
        view->select(*place.video);
}

void ProjectScreen::takeHandedOverPlace()
{
    const auto place = handedOver().constFind(data::ProjectStore::normalise(_folder));
    if (place == handedOver().constEnd())
        return;
    _state.place = *place;
    _state.selected = place->set;
    handedOver().erase(place);
}

void ProjectScreen::handOverPlace(const QString& oldPath, const QString& newPath)
{
    if (oldPath == newPath || data::ProjectStore::normalise(_folder) != oldPath)
        return;
    keepPlace();
    if (_state.place)
        handedOver().insert(newPath, *_state.place);
    else if (_state.selected)
        handedOver().insert(newPath, project_detail::SetViewPlace{*_state.selected, std::nullopt, std::nullopt});
}

} // namespace ui
