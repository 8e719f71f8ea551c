#include "app/ui/common/open_video.h"

#include "app/core/platform/system_open.h"
#include "app/services/promo/recipe/manifest.h"
#include "app/ui/common/action.h"

#include <QDir>
#include <QFileInfo>

using namespace promo;

namespace ui {

bool opensAsVideo(const QString& setDir, const QString& path)
{
    if (setDir.isEmpty() || path.isEmpty())
        return false;
    const QString inside = setPathInside(setDir, path);
    return !inside.isEmpty() && isVideoFile(inside) && QFileInfo(inside).isFile();
}

void openVideoFile(QWidget* context, const QString& setDir, const QString& path)
{
    if (opensAsVideo(setDir, path)) {
        runAction(context, platform::openInSystem(setPathInside(setDir, path)), QStringLiteral("open the video"));
        return;
    }
    const QString shown =
        QDir::cleanPath(QDir::isAbsolutePath(path) || setDir.isEmpty() ? path : QDir(setDir).filePath(path));
    runAction(context, platform::revealInSystem(shown), QStringLiteral("show the file"));
}

} // namespace ui
