#include "app/core/shell_env.h"
#include "testing/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::writeFile;

namespace {

const QString sep = ShellEnv::separator();

void makeProgram(const QString& path)
{
    writeFile(path, "#!/bin/sh\n", true);
}

} // namespace

TEST(ShellEnvTest, MergeKeepsExistingFoldersOnceTrimmedInFirstSeenOrder)
{
    QTemporaryDir tmp;
    const QString a = tmp.filePath("a"), b = tmp.filePath("b"), gone = tmp.filePath("gone");
    QDir().mkpath(a);
    QDir().mkpath(b);
    const QString inherited = QStringList{b, "  " + a + " ", gone, b, "", a}.join(sep);
    EXPECT_EQ(ShellEnv::merge(inherited, {a, gone}), QStringList({b, a}).join(sep));
    EXPECT_EQ(ShellEnv::merge({}, {gone, a}), a);
}

TEST(ShellEnvTest, WhichTakesTheEarlierFolderAndFullPathsOnlyWhenPresent)
{
    QTemporaryDir tmp;
    const QString first = tmp.filePath("first"), second = tmp.filePath("second");
    QDir().mkpath(first);
    QDir().mkpath(second);
    makeProgram(second + "/tool");
    const QString searchPath = first + sep + second;
    EXPECT_EQ(ShellEnv::whichIn("tool", searchPath), QDir::toNativeSeparators(second + "/tool"));
    makeProgram(first + "/tool");
    EXPECT_EQ(ShellEnv::whichIn("tool", searchPath), QDir::toNativeSeparators(first + "/tool"));
    EXPECT_EQ(ShellEnv::whichIn("missing", searchPath), std::nullopt);
    EXPECT_EQ(ShellEnv::whichIn(first + "/tool", {}), first + "/tool");
    EXPECT_EQ(ShellEnv::whichIn(first + "/nothing", searchPath), std::nullopt);
#ifndef Q_OS_WIN
    writeFile(first + "/data", {});
    EXPECT_EQ(ShellEnv::whichIn("data", searchPath), std::nullopt) << "not executable";
#endif
}

TEST(ShellEnvTest, EnvPutsQueueThenToolsFirstOnlyOnceInstalled)
{
    const QString key = ShellEnv::pathKey(QProcessEnvironment::systemEnvironment());
    const QString base = ShellEnv::pathNow();
    ShellEnv::setToolsDirs({}, {});
    EXPECT_EQ(ShellEnv::envNow({}, true, true).value(key), base);

    ShellEnv::setToolsDirs("/tools", "/tools/queue");
    const EnvMap both = ShellEnv::envNow({{"CF_TAG", "t"}, {key, "override"}}, true, true);
    EXPECT_EQ(both.value("CF_TAG"), "t");
    EXPECT_EQ(both.value(key), "override") << "extra entries replace the path";
    EXPECT_EQ(ShellEnv::envNow({}, true, true).value(key), "/tools/queue" + sep + "/tools" + sep + base);
    EXPECT_EQ(ShellEnv::envNow({}, false, true).value(key), "/tools" + sep + base);
    EXPECT_EQ(ShellEnv::envNow().value(key), base);
    EXPECT_EQ(ShellEnv::processEnvironment({{"CF_X", "1"}}).value("CF_X"), "1");
    ShellEnv::setToolsDirs({}, {});
}

TEST(ShellEnvTest, PathKeyFollowsTheEnvironmentsOwnSpelling)
{
    EXPECT_EQ(ShellEnv::pathKey(QStringList{"HOME", "Path", "PATH"}), "Path");
    EXPECT_EQ(ShellEnv::pathKey(QStringList{"HOME", "PATH"}), "PATH");
    EXPECT_EQ(ShellEnv::pathKey(QStringList{"HOME"}), "Path");
}

TEST(ShellEnvTest, PathIsKeptUntilReset)
{
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("PATH");
    ShellEnv::resetPath();
    qputenv("PATH", tmp.path().toUtf8());
    const QString composed = testing_support::await(ShellEnv::path());
    EXPECT_TRUE(composed.startsWith(tmp.path()));
    qputenv("PATH", saved);
    EXPECT_EQ(testing_support::await(ShellEnv::path()), composed);
    ShellEnv::resetPath();
    EXPECT_FALSE(ShellEnv::pathNow().startsWith(tmp.path()));
}

TEST(ShellEnvTest, SplitCommand)
{
    const struct {
        QString text;
        QStringList words;
    } cases[] = {
        {R"(claude --model "opus 4")", {"claude", "--model", "opus 4"}},
        {R"(a"b c"d)", {"ab cd"}},
        {"   \t ", {}},
        {R"(run "open rest  of 'it)", {"run", "open rest  of 'it"}},
        {R"(x "" y '' z)", {"x", "y", "z"}},
        {R"(C:\tools\node.exe 'a "b"')", {R"(C:\tools\node.exe)", R"(a "b")"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellEnv::splitCommand(c.text), c.words) << c.text.toStdString();
}
