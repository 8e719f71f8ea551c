/*
 * Decides whether a path of a set is opened as a video, revealed in the file manager or ignored.
 * opensAsVideo() is the one test for opening; openVideoFile() applies it first, then falls back to
 * revealing a path that resolves inside the set and whose folder passes the project check.
 */
#include "app/ui/common/open_video.h"

#include "app/core/platform/system_open.h"
#include "app/data/project_store.h"
#include "app/services/promo/recipe/manifest.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/ui/common/action.h"
#include "support/link_guard.h"

#include <QFileInfo>

using namespace data;
using namespace promo;

namespace ui {

bool opensAsVideo(const QString& setDir, const QString& path)
{
    return isVideoFile(path) && !setFileOf(setDir, path, SetFileKind::video).isEmpty();
}

void openVideoFile(QWidget* context, const QString& setDir, const QString& path)
{
    if (opensAsVideo(setDir, path)) {
        runAction(context, platform::openInSystem(setPathInside(setDir, path)), QStringLiteral("open the video"));
        return;
    }
    // Only a place of the set is shown, never one a stored path or a link leads to elsewhere.
    const QString inside = setDir.isEmpty() || path.isEmpty() ? QString() : setPathInside(setDir, path);
    // The check takes the file's folder, not the file itself, which may be missing.
    if (inside.isEmpty() || !support::confineFolder(ProjectStore::projectOfSet(setDir), QFileInfo(inside).path(), false))
        return;
    runAction(context, platform::revealInSystem(inside), QStringLiteral("show the file"));
}

} // namespace ui
