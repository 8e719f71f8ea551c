#include "app/services/publish/publish_errors.h"

#include "app/l10n/tr.h"
#include "app/services/publish/publish_types.h"

#include <QFileInfo>

namespace publish {

PublishError::PublishError(QString message, bool retryable, std::optional<std::chrono::seconds> after)
    : _message(std::move(message)), _retryable(retryable), _after(after),
      _what(_message.toStdString())
{
}

PublishError PublishError::afterPost(QString message)
{
    PublishError error(std::move(message));
    error._afterPost = true;
    return error;
}

PublishError publishError(const QString& ru, const QString& en, bool retryable)
{
    return PublishError(l10n::tr(ru, en), retryable);
}

void requireVideoFile(const PublishItem& item)
{
    if (!item.fileError.isEmpty())
        throw PublishError(l10n::tr(QStringLiteral("Ролик не отправлен: "), QStringLiteral("The video is not sent: "))
                           + item.fileError);
    if (!QFileInfo(item.file).isFile())
        throw PublishError(l10n::tr(QStringLiteral("Файла ролика нет"), QStringLiteral("The video file is missing")) +
                           QStringLiteral(": ") + item.file);
}

} // namespace publish
