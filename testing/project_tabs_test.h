#pragma once
// Tests of the program's project tabs: settings in a temporary folder on an English system
// and the tabs loaded from them; every tab closed and every store let go after.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/services/projects_controller.h"
#include "testing/settings_in.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testing_support {

class ProjectTabsTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    services::ProjectsController& tabs = services::ProjectsController::instance();

    void SetUp() override
    {
        core::AppSettings::instance().load(englishSettingsIn(tmp.path()));
        tabs.load();
    }
    void TearDown() override
    {
        for (const QString& path : tabs.open())
            tabs.close(path);
        data::ProjectStore::closeAll();
    }
};

} // namespace testing_support
