#pragma once
// The language and theme of interface tests: a fixture that starts each test in English
// and the light theme with the settings in a temporary folder, and pictures of a page in
// every language and theme.
#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/app_style.h"
#include "testing/settings_in.h"
#include "testing/shots.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace ui_testing {

class EnglishLightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        l10n::setUiRu(false);
        ui::applyTheme(core::buildTheme(core::Brightness::light));
        core::AppSettings::instance().load(testing_support::settingsIn(_tmp.path()));
    }

    QTemporaryDir _tmp;
};

// For each language and theme, switched to: `shoot` puts what it pictures on `page` (styled,
// of `size`) and shows it; the page is then saved as <name>-<light|dark>-<en|ru>. Stops at
// a fatal failure; English and the light theme come back after.
inline void shootEachLook(const QString& name, QSize size, const std::function<void(QWidget& page, core::Brightness b)>& shoot)
{
    for (const bool ru : {false, true})
        for (const core::Brightness b : {core::Brightness::light, core::Brightness::dark}) {
            l10n::setUiRu(ru);
            ui::applyTheme(core::buildTheme(b));
            QWidget page;
            page.setAttribute(Qt::WA_StyledBackground);
            page.resize(size);
            shoot(page, b);
            if (::testing::Test::HasFatalFailure())
                return;
            testing_support::saveShot(&page, QStringLiteral("%1-%2-%3").arg(name, b == core::Brightness::dark ? "dark" : "light",
                                                                            ru ? "ru" : "en"));
        }
    l10n::setUiRu(false);
    ui::applyTheme(core::buildTheme(core::Brightness::light));
}

// The open `widget` in each language and theme, switched while it stays shown (it gets a
// LanguageChange), saved as <name>-<light|dark>-<en|ru>; `each` runs after each switch,
// before the picture. English and the light theme come back after.
inline void shootLive(QWidget* widget, const QString& name, const std::function<void()>& each = {})
{
    for (const bool ru : {false, true})
        for (const core::Brightness b : {core::Brightness::light, core::Brightness::dark}) {
            l10n::setUiRu(ru);
            ui::applyTheme(core::buildTheme(b));
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(widget, &change);
            if (each)
                each();
            testing_support::saveShot(widget, QStringLiteral("%1-%2-%3").arg(name, b == core::Brightness::dark ? "dark" : "light",
                                                                             ru ? "ru" : "en"));
        }
    l10n::setUiRu(false);
    ui::applyTheme(core::buildTheme(core::Brightness::light));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(widget, &change);
}

} // namespace ui_testing
