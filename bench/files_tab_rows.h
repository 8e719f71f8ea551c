#pragma once
// The Files tab itself (the real `FilesTab` over a project store, 900×800) on a set whose
// plan.md is the generated plan of 1, 5 and 16 MB, beside the same on the 30 KB plan: the
// longest gap of a 5 ms heartbeat (plan_view_rows.h) while the tab opens (made, its plan
// read, shown and laid out), the language switches there and back, the window goes
// 900 → 600 → 900 px, and the theme goes dark and back as Settings applies it (target under
// 100 ms). Each operation runs until the plan is read and the view's pending layout is done.
#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/ui/common/app_style.h"
#include "app/ui/project/files_tab.h"
#include "bench/large_plans.h"
#include "bench/plan_view_rows.h"
#include "bench/screen_host.h"
#include "rill_markdown/rill_markdown.h"
#include "testing/settings_in.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

namespace files_tab_rows {

struct Gaps {
    double open = 0, language = 0, resize = 0, theme = 0;
};

// A project at `folder` with one set whose plan is `plan`.
inline models::VideoSet setWithPlan(const QString& folder, const QString& plan)
{
    QDir().mkpath(folder);
    data::ProjectStore& store = data::ProjectStore::of(folder);
    models::VideoSet set;
    set.id = QStringLiteral("s1");
    set.created = QDateTime(QDate(2026, 3, 2), QTime(12, 0));
    set.lang = QStringLiteral("en");
    set.status = models::SetStatus::done;
    set.dir = store.setDir(set.id);
    store.saveSet(set);
    const QString texts = QDir(store.textsDir()).filePath(set.id);
    QDir().mkpath(texts);
    QFile file(QDir(texts).filePath(QStringLiteral("plan.md")));
    if (file.open(QIODevice::WriteOnly))
        file.write(plan.toUtf8());
    return set;
}

inline Gaps gaps(const QString& folder, const QString& plan)
{
    const models::VideoSet set = setWithPlan(folder, plan);
    data::ProjectStore& store = data::ProjectStore::of(folder);
    Host host(QSize(plan_rows::kWidth, plan_rows::kHeight));
    project_detail::FilesTab* tab = nullptr;
    const auto busy = [&] {
        if (!tab)
            return true;
        const rill::RillMarkdown* view = tab->planMarkdown();
        return !tab->planButton()->isEnabled() || (view && view->root() && view->root()->hasPendingLayout());
    };
    Gaps g;
    g.open = plan_rows::longestGap([&] {
        tab = new project_detail::FilesTab(store, set, &host.window);
        host.layout->addWidget(tab);
    }, busy);
    for (const char* lang : {"ru", "en"}) {
        g.language = std::max(g.language, plan_rows::longestGap([&] {
            core::AppSettings::instance().setLang(QString::fromLatin1(lang));
            ui::announceLanguageChange();
        }, busy));
    }
    for (const int width : {600, plan_rows::kWidth})
        g.resize = std::max(g.resize, plan_rows::longestGap([&] { host.window.resize(width, plan_rows::kHeight); }, busy));
    for (const core::Brightness brightness : {core::Brightness::dark, core::Brightness::light})
        g.theme = std::max(g.theme, plan_rows::longestGap([&] { ui::applyTheme(core::buildTheme(brightness)); }, busy));
    delete tab;
    return g;
}

inline void run(const QString& small)
{
    QTemporaryDir tmp;
    core::AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    const Gaps base = gaps(QDir(tmp.path()).filePath(QStringLiteral("small")), small);
    for (const int megabytes : {1, 5, 16}) {
        const Gaps ours = gaps(QDir(tmp.path()).filePath(QStringLiteral("plan%1").arg(megabytes)),
                               large_plans::generatedPlan(qsizetype(megabytes) << 20));
        std::printf("files tab, generated plan of %d MB against the 30 KB plan: longest heartbeat gap (ms, target: under "
                    "100 ms): open %.1f / %.1f, language %.1f / %.1f, resize %.1f / %.1f, theme %.1f / %.1f\n",
                    megabytes, ours.open * 1e3, base.open * 1e3, ours.language * 1e3, base.language * 1e3,
                    ours.resize * 1e3, base.resize * 1e3, ours.theme * 1e3, base.theme * 1e3);
    }
    data::ProjectStore::closeAll();
}

} // namespace files_tab_rows
