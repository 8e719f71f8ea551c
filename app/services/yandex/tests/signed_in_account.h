#pragma once
// An account signed in against the Disk fake, its app folder "disk:/Apps/C", the Disk's
// waits between tries spent at once. The settings are to be loaded first.
#include "app/core/app_settings.h"
#include "app/services/yandex/tests/yandex_fake.h"
#include "app/services/yandex/yandex_account.h"

#include <memory>

namespace yandex_testing {

inline std::unique_ptr<yandex::YandexAccount> signedInAccount(const YandexFake& fake)
{
    core::AppSettings::instance().setYandexToken(R"({"access_token":"good-token"})");
    yandex::YandexAccount::Options o;
    o.urls = yandex::YandexUrls{fake.base(), fake.base(), fake.base(), fake.base()};
    o.disk.baseUrl = fake.diskUrl();
    o.disk.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    auto account = std::make_unique<yandex::YandexAccount>(o);
    core::AppSettings::instance().setYandexAppPath("disk:/Apps/C");
    account->load();
    return account;
}

} // namespace yandex_testing
