// The program quits while workers build a long segment, highlight a long code block or
// free a tree: the child (this test binary, asked by an environment variable) shows the
// plan in a selection area, waits until a worker took the long block and returns from main
// at once, with the view destroyed first or left alive to the end. It must exit with 0:
// the workers end with the application object, before the statics their tasks use.
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"

#include "boxes/selection_area.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollArea>
#include <functional>
#include <gtest/gtest.h>

namespace {

const char* const kChild = "CF_QUIT_WHILE_BUILDING";

// One table of `rows` rows, each with a formula and an entity: one block over the worker
// threshold (2,600 rows: about 290 KB), long enough to be built still when the child quits.
QString formulaTable(int rows)
{
    QString out = QStringLiteral("# Plan\n\n| day | formula | note |\n|---|---|---|\n");
    for (int i = 0; i < rows; ++i)
        out += QStringLiteral("| %1 | $\\alpha_{%1} + \\frac{%1}{\\beta^2}$ | caf&eacute; &copy; posts for day %1 of the plan, one a day |\n").arg(i);
    return out + QStringLiteral("\nAfter the table.\n");
}

// One paragraph of distinct formulas over the worker threshold.
QString formulaParagraph(qsizetype size)
{
    QString out = QStringLiteral("# Plan\n\n");
    for (int i = 0; out.size() < size; ++i)
        out += QStringLiteral("then $x_{%1}^{2} + \\sqrt{%1}$ and ").arg(i);
    return out + QStringLiteral("the end.\n");
}

// One code block long enough to be highlighted on a worker.
QString longCode(int lines)
{
    QString out = QStringLiteral("# Plan\n\n```python\n");
    for (int i = 0; i < lines; ++i)
        out += QStringLiteral("def step_%1(x):\n    return [y * %1 for y in range(x) if y %% 3]  # day %1\n").arg(i);
    return out + QStringLiteral("```\n");
}

QString planOf(const QString& shape)
{
    if (shape == QLatin1String("table"))
        return formulaTable(12000);
    if (shape == QLatin1String("paragraph"))
        return formulaParagraph(1024 * 1024);
    return longCode(20000);
}

// What the child does: shows the plan, waits for a worker to have it, returns.
void childQuitsMidBuild(const QString& shape, bool keepView)
{
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->resize(900, 800);
    auto* view = new rill::RillMarkdown(planOf(shape));
    area->setWidget(new boxes::SelectionArea(view));
    area->show();
    const auto spin = [](const std::function<bool()>& until) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && !until())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return until();
    };
    // Built on a worker: the layout stays pending until it arrives.
    const auto pending = [view] { return view->root() && view->root()->hasPendingLayout(); };
    ASSERT_TRUE(spin(pending));
    if (shape == QLatin1String("code")) {
        // Parsed on a worker, then laid out here, which hands the highlighting to a worker.
        ASSERT_TRUE(spin([view] { return view->view().workerBuildCount() > 0; }));
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } else {
        ASSERT_EQ(view->view().workerBuildCount(), 0); // not arrived yet
    }
    if (!keepView)
        delete area;
    // With keepView the window is left to the end of the program, as a quit leaves it.
}

TEST(QuitWhileBuilding, Child)
{
    const QString asked = qEnvironmentVariable(kChild);
    if (asked.isEmpty())
        GTEST_SKIP() << "run by QuitWhileBuilding.ExitsCleanly";
    const QStringList parts = asked.split(u':');
    childQuitsMidBuild(parts.value(0), parts.value(1) == QLatin1String("keep"));
}

TEST(QuitWhileBuilding, ExitsCleanly)
{
    for (const char* shape : {"table", "paragraph", "code"}) {
        for (const char* keep : {"keep", "drop"}) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChild), QStringLiteral("%1:%2").arg(shape, keep));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuitWhileBuilding.Child")});
            ASSERT_TRUE(child.waitForFinished(120000)) << shape << " " << keep;
            const QByteArray out = child.readAll();
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << shape << " " << keep << "\n" << out.toStdString();
            EXPECT_EQ(child.exitCode(), 0) << shape << " " << keep << "\n" << out.toStdString();
            EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << shape << " " << keep << "\n" << out.toStdString();
        }
    }
}

} // namespace
