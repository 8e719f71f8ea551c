/*
 * Covers how the search path for started programs is composed and how program names are looked up
 * on it. Folder lists are merged, kept and handed to child environments, while look-ups walk them
 * in order and pass over registered product folders. The kept path, the tools folders and the
 * registrations belong to the whole process, so tests that change them undo that before they end,
 * and a change of PATH is seen only after resetPath.
 */
#include "app/core/platform/path_list.h"
#include "app/core/platform/program_lookup.h"
#include "app/core/shell_env.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;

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
    // Six entries shrink to two: b, then a with its blanks trimmed; gone does not exist, and the
    // second b, the empty entry and the last a add nothing. The extra a is a duplicate as well.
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
    // Both look-ups below use this same path, so the program added to the first folder in between
    // must be noticed on disk.
    const QString searchPath = first + sep + second;
    EXPECT_EQ(ShellEnv::whichIn("tool", searchPath), QDir::toNativeSeparators(second + "/tool"));
    makeProgram(first + "/tool");
    EXPECT_EQ(ShellEnv::whichIn("tool", searchPath), QDir::toNativeSeparators(first + "/tool"));
    EXPECT_EQ(ShellEnv::whichIn("missing", searchPath), std::nullopt);
    // A full path needs no search path and comes back as given; a missing one is not searched for
    // by its file name.
    EXPECT_EQ(ShellEnv::whichIn(first + "/tool", {}), first + "/tool");
    EXPECT_EQ(ShellEnv::whichIn(first + "/nothing", searchPath), std::nullopt);
#ifndef Q_OS_WIN
    writeFile(first + "/data", {});
    EXPECT_EQ(ShellEnv::whichIn("data", searchPath), std::nullopt) << "not executable";
#endif
}

// The program's own look-ups (ffmpeg and ffprobe for the renders, node for a set round, the
// terminal, what the doctor checks) never take a program of an open product folder, however
// the search path names it, and find the one outside; "." and empty entries name nothing.
TEST(ShellEnvTest, OwnLookUpsNeverTakeAProgramOfTheProductFolder)
{
    QTemporaryDir tmp;
    const QString product = tmp.filePath("product");
    const QString system = tmp.filePath("system/bin");
    const QStringList tools{"ffmpeg", "ffprobe", "node", "npm", "x-terminal-emulator", "claude"};
    for (const QString& folder : {product, product + "/node_modules/.bin", product + "/.venv/bin", product + "/bin",
                                  system})
        for (const QString& tool : tools)
            makeProgram(folder + "/" + tool);
    ASSERT_TRUE(QFile::link(product + "/node_modules/.bin", tmp.filePath("linked-bin")));
    ASSERT_TRUE(QFile::link(product, tmp.filePath("linked-product")));
    ASSERT_TRUE(QFile::link(tmp.path(), tmp.filePath("parent")));
    // Until it is forgotten at the end, this bars the folder for every look-up in the process.
    platform::addProductFolder(product);
    struct Shape {
        const char* name;
        QStringList entries;
    };
    const QList<Shape> shapes = {
        {"the product folder", {product}},
        {"its node_modules/.bin", {product + "/node_modules/.bin"}},
        {"its .venv/bin", {product + "/.venv/bin"}},
        {"a direnv bin with a trailing separator", {product + "/bin/"}},
        {"a second spelling", {product + "/x/../bin", tmp.filePath("parent") + "/product//bin"}},
        {"a link into it", {tmp.filePath("linked-bin")}},
        {"a link to it", {tmp.filePath("linked-product") + "/bin"}},
        {"the working folder and empty entries", {".", "", "node_modules/.bin", " "}},
    };
    const QByteArray oldPath = qgetenv("PATH");
    const QString expected = QDir::toNativeSeparators(system);
    for (const Shape& shape : shapes) {
        // The product entries stand before the system folder, so a plain first-match search would
        // pick the planted copies.
        const QString searchPath = (shape.entries + QStringList{system}).join(sep);
        // whichNow and findProgram are given no search path, so PATH itself has to change and the
        // kept copy be dropped.
        qputenv("PATH", searchPath.toLocal8Bit());
        ShellEnv::resetPath();
        for (const QString& tool : tools) {
            SCOPED_TRACE(std::string(shape.name) + ": " + tool.toStdString());
            EXPECT_EQ(ShellEnv::whichIn(tool, searchPath), expected + QDir::separator() + tool);
            EXPECT_EQ(ShellEnv::whichNow(tool), expected + QDir::separator() + tool);
            EXPECT_EQ(platform::findProgram(tool), expected + QDir::separator() + tool);
        }
        // With nothing outside, nothing is found.
        EXPECT_EQ(ShellEnv::whichIn("node", shape.entries.join(sep)), std::nullopt) << shape.name;
    }
    qputenv("PATH", oldPath);
    ShellEnv::resetPath();
    platform::forgetProductFolder(product);
    // Once forgotten, the same folder yields its node, which shows that the registration caused
    // the refusals above and not a missing file.
    EXPECT_EQ(ShellEnv::whichIn("node", product + "/bin"), QDir::toNativeSeparators(product + "/bin/node"));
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
    // The second argument governs the queue folder and the third the tools folder, so here only
    // the tools folder is put in front.
    EXPECT_EQ(ShellEnv::envNow({}, false, true).value(key), "/tools" + sep + base);
    EXPECT_EQ(ShellEnv::envNow().value(key), base);
    EXPECT_EQ(ShellEnv::processEnvironment({{"CF_X", "1"}}).value("CF_X"), "1");
    ShellEnv::setToolsDirs({}, {});
}

TEST(ShellEnvTest, PathKeyFollowsTheEnvironmentsOwnSpelling)
{
    EXPECT_EQ(ShellEnv::pathKey(QStringList{"HOME", "Path", "PATH"}), "Path");
    EXPECT_EQ(ShellEnv::pathKey(QStringList{"HOME", "PATH"}), "PATH");
    // With no such variable at all there is still a key to insert under.
    EXPECT_EQ(ShellEnv::pathKey(QStringList{"HOME"}), "Path");
}

TEST(ShellEnvTest, PathIsKeptUntilReset)
{
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("PATH");
    // Drops a path kept by an earlier test, which would otherwise hide the temporary folder set
    // next.
    ShellEnv::resetPath();
    qputenv("PATH", tmp.path().toUtf8());
    const QString composed = testing_support::await(ShellEnv::path());
    EXPECT_TRUE(composed.startsWith(tmp.path()));
    qputenv("PATH", saved);
    EXPECT_EQ(testing_support::await(ShellEnv::path()), composed);
    ShellEnv::resetPath();
    // The reset makes the path compose again from the restored PATH, and leaves no temporary
    // folder behind for later tests.
    EXPECT_FALSE(ShellEnv::pathNow().startsWith(tmp.path()));
}

TEST(ShellEnvTest, SplitCommand)
{
    // Quotes group text without ending a word, so a"b c"d gives ab cd. An unclosed quote runs to
    // the end of the text, an empty pair gives no word, and a backslash is an ordinary character,
    // which keeps Windows paths whole.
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

#ifndef Q_OS_WIN
TEST(ShellEnvTest, UsualDirsHoldNvmVoltaAndSnapFolders)
{
    QTemporaryDir home;
    // Version 20 must win by number: compared as text, v9.11.2 would come last and look newest.
    for (const char* version : {"v9.11.2", "v20.3.1", "v18.19.0", "not-a-version"})
        QDir().mkpath(home.filePath(QStringLiteral(".nvm/versions/node/") + version + "/bin"));
    const QProcessEnvironment none;
    const QStringList dirs = platform::usualInstallDirs(home.path(), none);
    // The Volta folder was never created here, so the list names usual places whether they exist
    // or not.
    EXPECT_EQ(dirs.mid(0, 2), QStringList({home.filePath(".nvm/versions/node/v20.3.1/bin"), home.filePath(".volta/bin")}));
    EXPECT_TRUE(dirs.contains("/snap/bin"));
    EXPECT_TRUE(dirs.contains(home.filePath(".local/bin")));

    QProcessEnvironment set;
    set.insert("NVM_BIN", "/opt/nvm/current/bin");
    set.insert("NVM_DIR", home.filePath("elsewhere"));
    set.insert("VOLTA_HOME", "/opt/volta");
    // The variables take the first two places although the home folder still holds installed node
    // versions.
    EXPECT_EQ(platform::usualInstallDirs(home.path(), set).mid(0, 2), QStringList({"/opt/nvm/current/bin", "/opt/volta/bin"}));
}
#endif
