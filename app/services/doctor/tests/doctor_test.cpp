#include "app/services/doctor/doctor.h"

#include "app/core/app_settings.h"
#include "app/core/shell_env.h"
#include "testing/doctor/lm_studio_fake.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace core;
using namespace doctor;

using testing_support::await;
using testing_support::readFile;
using testing_support::writeFile;

namespace doctor {
// GoogleTest finds this by the argument's namespace, so it has to stand in doctor. A failed
// comparison then prints, for example, not ok "v20.1.0".
void PrintTo(const ComponentStatus& s, std::ostream* os)
{
    *os << (s.ok ? "ok " : "not ok ") << '"' << s.detail.toStdString() << '"';
}
} // namespace doctor

namespace {

// A temporary PATH (bin/) and HOME (home/) holding stand-in programs only.
class DoctorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Read when the fixture is constructed, before SetUp() replaces both variables, so that
    // TearDown() can put them back.
    QByteArray oldPath = qgetenv("PATH");
    QByteArray oldHome = qgetenv("HOME");

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(bin());
        QDir().mkpath(home());
        qputenv("PATH", bin().toUtf8());
        qputenv("HOME", home().toUtf8());
        // ShellEnv keeps its composed path for the whole process, so one from an earlier test has
        // to go once the variables are changed.
        ShellEnv::resetPath();
        AppSettings::instance().load(testing_support::settingsIn(dir.filePath("cfg")));
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        qputenv("HOME", oldHome);
        ShellEnv::resetPath();
    }
    QString bin() const { return dir.filePath("bin"); }
    QString home() const { return dir.filePath("home"); }
    void program(const QString& name, const QByteArray& body)
    {
        writeFile(bin() + "/" + name, "#!/bin/sh\n" + body, true);
    }
    void linkReal(const QString& name, const QString& real)
    {
        ASSERT_TRUE(QFile::link(real, bin() + "/" + name));
    }
    // The id must be one of components(), as the optional is dereferenced unchecked.
    ComponentStatus check(const QString& id, Limits limits = {})
    {
        return await(Doctor::check(*Doctor::component(id), limits));
    }
};

TEST_F(DoctorTest, ListHasNineComponentsInOrderAndRequiredOkNeedsTheRequiredOnes)
{
    QStringList ids;
    for (const Component& c : Doctor::components())
        ids << c.id;
    EXPECT_EQ(ids, QStringList({"node", "ffmpeg", "git", "browser", "tts", "claude", "codex", "koda", "lmstudio"}));

    // No entries at all: node is the first required component looked for and is not found.
    EXPECT_FALSE(Doctor::requiredOk({}));
    StatusMap map;
    for (const char* id : {"node", "ffmpeg", "browser"})
        map.insert(id, {true, {}});
    EXPECT_TRUE(Doctor::requiredOk(map)); // git, tts and the agents do not count
    map.insert("ffmpeg", {false, {}});
    EXPECT_FALSE(Doctor::requiredOk(map));
    EXPECT_EQ(map.entries().at(1).first, "ffmpeg"); // replaced in place
}

TEST_F(DoctorTest, NodeSkipsDeprecationWarningsAndNeedsNpm)
{
    program("node", "echo '(node:12) DeprecationWarning: old api' >&2\n"
                    "echo 'Use `node --trace-deprecation ...` to show where' >&2\n"
                    "echo v20.1.0\n");
    EXPECT_EQ(check("node"), (ComponentStatus{false, "v20.1.0"}));
    // npm is only looked up and never run, so an empty script will do.
    program("npm", "exit 0\n");
    ShellEnv::resetPath();
    EXPECT_EQ(check("node"), (ComponentStatus{true, "v20.1.0"}));
}

// Being found is what makes git ok. In all three cases the detail is its path, also for the
// failing probe, whose printed line is dropped because of exit code 2.
TEST_F(DoctorTest, ProbesThatSayNothingFailOrHangCountAsPresentWithTheirPath)
{
    // Far below the sleeper's 30 seconds, so only the limit can end that probe early.
    const Limits shortProbe{.probeMs = 400};
    const QString pidFile = dir.filePath("sleeper.pid");
    const QString endFile = dir.filePath("sleeper.ended"); // written only by a probe let run to its end
    struct Case {
        const char* what;
        QByteArray body;
    };
    const Case cases[] = {
        {"silent", "exit 0\n"},
        {"failing", "echo 'git version 2' ; exit 2\n"},
        {"sleeper", "echo $$ > '" + pidFile.toUtf8() + "'\n/bin/sleep 30\necho > '" + endFile.toUtf8() + "'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program("git", c.body);
        ShellEnv::resetPath();
        EXPECT_EQ(check("git", shortProbe), (ComponentStatus{true, bin() + "/git"}));
    }
    EXPECT_FALSE(QFileInfo::exists(endFile)) << "the check waited for the sleeping probe";
    const qint64 pid = readFile(pidFile).trimmed().toLongLong();
    // An empty or unreadable pid file reads as 0, and kill() with 0 addresses the test's own
    // process group, so the check below would not be about the sleeper.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only asks whether the process exists. It is asked repeatedly,
    // since the process may take a moment to disappear.
    EXPECT_TRUE(testing_support::spinUntil([pid] { return ::kill(pid_t(pid), 0) != 0; }))
        << "the sleeping probe outlived its limit";
    EXPECT_EQ(check("koda"), ComponentStatus{}); // absent
}

TEST_F(DoctorTest, FfmpegGivesTheBuildNameAndNeedsFfprobe)
{
    // The real program supplies a genuine version line. Its build differs between machines, so the
    // checks below test the shape of the detail: one word, without the "ffmpeg version" in front.
    linkReal("ffmpeg", "/usr/bin/ffmpeg");
    const ComponentStatus alone = check("ffmpeg");
    EXPECT_FALSE(alone.ok);
    EXPECT_FALSE(alone.detail.isEmpty());
    EXPECT_FALSE(alone.detail.contains(' ')) << alone.detail.toStdString();
    EXPECT_FALSE(alone.detail.startsWith("ffmpeg")) << alone.detail.toStdString();
    linkReal("ffprobe", "/usr/bin/ffprobe");
    ShellEnv::resetPath();
    // Adding ffprobe changes only ok; the build name stays the same.
    EXPECT_EQ(check("ffmpeg"), (ComponentStatus{true, alone.detail}));
    // A version line in another shape is taken whole.
    QFile::remove(bin() + "/ffmpeg");
    program("ffmpeg", "echo 'my encoder 7'\n");
    ShellEnv::resetPath();
    EXPECT_EQ(check("ffmpeg"), (ComponentStatus{true, "my encoder 7"}));
}

TEST_F(DoctorTest, BrowserNeedsNodeAndPlaywright)
{
    const QString package = home() + "/.clipforge/framegrab/node_modules/playwright-core/package.json";
    // Only the file's existence counts, so any content will do. Without node the status is still
    // not ok.
    writeFile(package, "{}");
    EXPECT_EQ(check("browser"), ComponentStatus{});
    program("node", "echo v20\n");
    ShellEnv::resetPath();
    EXPECT_EQ(check("browser"), (ComponentStatus{true, "playwright-core"}));
    // No path reset is needed here: the package file is looked for directly at each check, not
    // through the search path.
    QFile::remove(package);
    EXPECT_EQ(check("browser"), ComponentStatus{});
#ifndef Q_OS_WIN
    // Even with a powershell to be found, checkTts() answers before looking for it on other
    // systems.
    program("powershell", "exit 0\n");
    ShellEnv::resetPath();
    EXPECT_EQ(check("tts"), ComponentStatus{}); // the Windows speech engine only
#endif
}

TEST_F(DoctorTest, LmStudioNeedsAChatModel)
{
    testing_support::LmStudioFake fake;
    AppSettings::instance().setLmUrl(fake.url());
    // An embedding model alone counts like an empty list. With two chat models the first one,
    // qwen2.5-7b, becomes the detail.
    const std::pair<QByteArray, ComponentStatus> cases[] = {
        {R"({"data":[{"id":"text-embedding-nomic"}]})", {}},
        {R"({"data":[]})", {}},
        {R"({"data":[{"id":"qwen2.5-7b"},{"id":"llama"}]})", {true, "qwen2.5-7b"}},
    };
    for (const auto& [models, expected] : cases) {
        fake.models = models;
        EXPECT_EQ(check("lmstudio"), expected) << models.toStdString();
    }
    AppSettings::instance().setLmUrl(testing_support::LmStudioFake::downUrl());
    EXPECT_EQ(check("lmstudio"), ComponentStatus{});
}

TEST_F(DoctorTest, CheckAllStartsEveryCheckAtOnce)
{
    // Each of the six version probes answers only once all six have started; probes run
    // one after another would each give up and leave their path as the detail.
    const QString marks = dir.filePath("marks");
    QDir().mkpath(marks);
    // The script sets its own PATH because touch, ls, wc and sleep are not in bin(). It leaves a
    // mark under its own name and waits for six marks, at most 100 rounds of 0.1 seconds. That is
    // about 10 seconds, within the default probe limit of 15, so a probe left alone ends by
    // itself, prints nothing and fails.
    const QByteArray probe = "PATH=/usr/bin:/bin\ntouch '" + marks.toUtf8() + "/'$(basename \"$0\")\n"
                             "i=0\nwhile [ $(ls '" + marks.toUtf8() + "' | wc -l) -lt 6 ] && [ $i -lt 100 ]; do\n"
                             "  sleep 0.1; i=$((i+1))\ndone\n"
                             "[ $(ls '" + marks.toUtf8() + "' | wc -l) -ge 6 ] && echo v1\n";
    for (const char* name : {"node", "ffmpeg", "git", "claude", "codex", "koda"})
        program(name, probe);
    // These two are only looked up, so they leave no mark and the count stays at six.
    program("npm", "exit 0\n");
    program("ffprobe", "exit 0\n");
    AppSettings::instance().setLmUrl(testing_support::LmStudioFake::downUrl());
    const StatusMap map = await(Doctor::checkAll());
    ASSERT_EQ(map.size(), 9);
    EXPECT_EQ(map.entries().front().first, "node");
    EXPECT_EQ(map.entries().back().first, "lmstudio");
    // "v1" does not have the shape of an ffmpeg version line, so ffmpegBuild() passes it on whole
    // and all six details are alike.
    for (const char* id : {"node", "ffmpeg", "git", "claude", "codex", "koda"})
        EXPECT_EQ(*map.find(id), (ComponentStatus{true, "v1"})) << id;
    EXPECT_FALSE(map.find("lmstudio")->ok);
}

TEST_F(DoctorTest, RunInstallHandsOverBothStreamsAndTheExitCode)
{
    QStringList lines;
    // The last line, "three", has no line break and must still be handed over.
    const int code = await(Doctor::runInstall("echo one; echo two >&2; printf 'three'; exit 3",
                                              [&](const QString& line) { lines << line; }));
    EXPECT_EQ(code, 3);
    // The two streams are read independently, so the order between their lines is not fixed;
    // sorting makes the comparison stable.
    lines.sort();
    EXPECT_EQ(lines, QStringList({"one", "three", "two"}));
}

TEST_F(DoctorTest, AnInstallIsFoundByTheNextCheck)
{
    EXPECT_FALSE(check("codex").ok);
    // With the path composed before the install, the last check relies on runInstall() to forget
    // it; the test itself makes no reset.
    ShellEnv::pathNow(); // the composed path is kept from here on
    // The command brings its own PATH for mkdir and chmod, and writes codex into ~/.local/bin, the
    // folder the agents' npm prefix leads to. The empty callback shows that the output may go
    // unheard.
    const int code = await(Doctor::runInstall(
        "PATH=/usr/bin:/bin; mkdir -p \"$HOME/.local/bin\" && printf '#!/bin/sh\\necho codex 1.2\\n' > \"$HOME/.local/bin/codex\""
        " && chmod +x \"$HOME/.local/bin/codex\"",
        {}));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(check("codex"), (ComponentStatus{true, "codex 1.2"}));
}

} // namespace
