/*
 * Builds the failures shown to the user, keeping the interface-language message beside the stored
 * form where there is one, and checks a post's video file before it is used.
 */
#include "app/services/publish/publish_errors.h"

#include "app/l10n/tr.h"
#include "app/services/publish/post_words.h"
#include "app/services/publish/publish_types.h"

#include <QFileInfo>

namespace publish {

// `_what` is built from the member, since `message` has already been moved from by then.
PublishError::PublishError(QString message, bool retryable, std::optional<std::chrono::seconds> after)
    : _message(std::move(message)), _retryable(retryable), _after(after),
      _what(_message.toStdString())
{
}

PublishError PublishError::worded(const QString& form, bool retryable)
{
    PublishError error(post_words::errorText(form), retryable);
    error._stored = form;
    return error;
}

PublishError PublishError::afterPost(const QString& form)
{
    PublishError error = worded(form);
    error._afterPost = true;
    return error;
}

PublishError publishError(const QString& ru, const QString& en, bool retryable)
{
    return PublishError(l10n::tr(ru, en), retryable);
}

void requireVideoFile(const PublishItem& item)
{
    // Checked first: `file` is empty in this case, and the test below would report a missing file
    // without the reason.
    if (!item.fileError.isEmpty())
        throw PublishError(l10n::tr(QStringLiteral("Ролик не отправлен: "), QStringLiteral("The video is not sent: "))
                           + item.fileError);
    if (!QFileInfo(item.file).isFile())
        throw PublishError(l10n::tr(QStringLiteral("Файла ролика нет"), QStringLiteral("The video file is missing")) +
                           QStringLiteral(": ") + item.file);
}

} // namespace publish
