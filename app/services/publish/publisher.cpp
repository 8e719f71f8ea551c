/*
 * Default steps for publishers without a sign-in, look-up or rescheduling of their own: each
 * completes without calling its callback or changing the secrets.
 */
#include "app/services/publish/publisher.h"

using namespace models;

namespace publish {

QCoro::Task<TextMap> Publisher::login(PublishTarget, TextMap secrets)
{
    co_return secrets;
}

QCoro::Task<std::optional<PublishResult>> Publisher::verify(PublishItem, TextMap, QString,
                                                            SecretsCallback)
{
    co_return std::nullopt;
}

QCoro::Task<void> Publisher::reschedule(QString, QDateTime, TextMap, SecretsCallback)
{
    co_return;
}

} // namespace publish
