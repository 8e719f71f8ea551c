// Start-up time: from starting the process to the first frame of its main window, over a
// fresh profile for every run. Two cases of build/clipforge: the first start (the setup
// wizard) and a start with three open projects (each with two sets of three videos with
// posters, one set queued in the restored queue). The anchor is the floor of any Qt
// program: a plain window of the same size in a program that loads only Qt
// (plain_qt_window beside this executable: no program library, no QCoro, SQLite, libsecret
// or PCRE2), started and timed the same way.
// The program reports its first frame on standard output when CF_START_PROBE is set, once
// the frame's back buffer is flushed (after every child has painted).
//
// Runs on the platform the environment gives (QT_QPA_PLATFORM, else offscreen); under
// `xvfb-run -a build/start_bench` the first frame is that of a mapped window.
// Targets: first start at most 2 times the plain window, three projects at most 2.5 times.
//
// The floor: no Qt program shows a window sooner than the plain one, which maps Qt Core,
// Gui and Widgets with their 48 libraries, loads the platform plugin and paints once. On
// top of it the program pays before its first frame for: mapping the 68 MB libapp.so and
// the 26 libraries more that it needs directly or through them (SQLite, libsecret with
// GLib and D-Bus, libarchive, libcrypto, PCRE2, QtNetwork, QCoro, http_parser), of which
// the first screen uses only SQLite, PCRE2 and the Qt ones (the secrets, the update
// archive and the network are needed after it); reading the settings and the known
// projects' databases; the theme and style sheet; and building the first screen (the
// wizard, or the open projects' tabs, whose posters decode only after the first frame).
#include "app/data/project_store.h"
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <unistd.h>

using namespace data;
using namespace models;

namespace {

constexpr int kRuns = 11;

std::vector<double> emptyMs, wizardMs, projectsMs;

// A profile folder: settings.ini, data/ and home/ as the program reads them; a temporary
// folder unless `root` names one.
struct Profile {
    explicit Profile(const QString& root = {}) : _root(root.isEmpty() ? _temp.path() : root) {}

    QString path(const QString& name) const { return QDir(_root).filePath(name); }

    // An empty profile: the first start.
    void fresh() const
    {
        QDir().mkpath(path(QStringLiteral("data")));
        QDir().mkpath(path(QStringLiteral("home")));
    }

    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        QDir().mkpath(QFileInfo(f).absolutePath());
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
    }

    // Three projects in home/, the first active, its first set queued.
    void threeProjects() const
    {
        QStringList folders;
        QImage poster(1280, 720, QImage::Format_RGB32);
        poster.fill(QColor(40, 90, 160));
        const char* names[] = {"Launch video", "Docs tour", "Release notes"};
        for (int p = 0; p < 3; ++p) {
            const QString folder = path(QStringLiteral("home/project-%1").arg(p));
            QDir().mkpath(folder);
            folders << folder;
            ProjectStore& store = ProjectStore::of(folder);
            ProjectMeta meta = store.meta();
            meta.name = QString::fromLatin1(names[p]);
            meta.color = 3 * p + 1;
            store.saveMeta(meta);
            for (int s = 0; s < 2; ++s) {
                VideoSet set;
                set.id = QStringLiteral("set-%1").arg(s);
                set.created = QDateTime::currentDateTime().addDays(-s);
                set.lang = QStringLiteral("en");
                set.templateId = QStringLiteral("launch");
                set.status = p == 0 && s == 0 ? SetStatus::queued : SetStatus::done;
                set.title = QStringLiteral("Set %1").arg(s + 1);
                set.dir = store.setDir(set.id);
                QDir().mkpath(set.dir);
                store.saveSet(set);
                for (int v = 0; v < 3; ++v) {
                    SetVideo video;
                    video.setId = set.id;
                    video.vid = QStringLiteral("v%1").arg(v);
                    video.kind = v == 0 ? VideoKind::main : VideoKind::short_;
                    video.poster = set.dir + QStringLiteral("/poster-%1.png").arg(v);
                    poster.save(video.poster);
                    store.saveVideo(video);
                }
            }
        }
        ProjectStore::closeAll();
        const QString list = folders.join(QStringLiteral(", "));
        writeFile(QStringLiteral("settings.ini"),
                  QStringLiteral("[General]\nwizard_done=true\nlang=en\nopen_projects=%1\nknown_projects=%1\n"
                                 "active_tab=0\nlast_seen_version=1.8.0\n")
                      .arg(list)
                      .toUtf8());
        writeFile(QStringLiteral("data/queue.json"),
                  QStringLiteral(R"([{"project": "%1", "set": "set-0", "mode": "full", "extra": "", "shorts": 0,
  "agent": "claude", "model": "", "after": "", "queued_at": "2026-01-01T10:00:00.000"}])")
                      .arg(folders.first())
                      .toUtf8());
    }

private:
    QTemporaryDir _temp;
    QString _root;
};

// Milliseconds from starting `program` to its "first frame" line; negative on failure.
double timeToFirstFrame(const QString& program, const QStringList& args, const Profile* profile)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CF_START_PROBE"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (profile) {
        env.insert(QStringLiteral("CF_SETTINGS_FILE"), profile->path(QStringLiteral("settings.ini")));
        env.insert(QStringLiteral("CF_DATA_DIR"), profile->path(QStringLiteral("data")));
        env.insert(QStringLiteral("HOME"), profile->path(QStringLiteral("home")));
        env.insert(QStringLiteral("CF_UPDATE_SITE"), QStringLiteral("http://127.0.0.1:9")); // nothing leaves the machine
    }
    process.setProcessEnvironment(env);
    // Its own process group, so that what it starts (the node tools) ends with it.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    double ms = -1;
    while (clock.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        if (process.readAllStandardOutput().contains("first frame")) {
            ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (process.processId() > 0)
        ::kill(-pid_t(process.processId()), SIGKILL);
    process.waitForFinished(5000);
    return ms;
}

QString plainWindow()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plain_qt_window");
}

QString clipforge()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/clipforge");
}

// One round times the three in turn, so that a change of the machine's load falls on all
// of them alike; the round's time is that of the three projects.
void BM_StartRounds(benchmark::State& state)
{
    for (auto _ : state) {
        const double empty = timeToFirstFrame(plainWindow(), {}, nullptr);
        Profile fresh;
        fresh.fresh();
        const double wizard = timeToFirstFrame(clipforge(), {}, &fresh);
        Profile projects;
        projects.threeProjects();
        const double three = timeToFirstFrame(clipforge(), {}, &projects);
        if (empty < 0 || wizard < 0 || three < 0) {
            state.SkipWithError("no first frame within 30 s");
            return;
        }
        emptyMs.push_back(empty);
        wizardMs.push_back(wizard);
        projectsMs.push_back(three);
        state.SetIterationTime(three / 1e3);
    }
}

BENCHMARK(BM_StartRounds)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // `--write-profiles DIR`: the two profiles as DIR/fresh and DIR/three, kept, for running
    // the program by hand (under a profiler) as a round of the benchmark runs it.
    if (argc > 2 && std::strcmp(argv[1], "--write-profiles") == 0) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        Profile(dir + QStringLiteral("/fresh")).fresh();
        Profile(dir + QStringLiteral("/three")).threeProjects();
        return 0;
    }
    runBenchmarks(argc, argv);
    const double empty = median(emptyMs);
    if (empty > 0) {
        std::printf("anchor: a plain Qt window of the main window's size in a program that loads only Qt; "
                    "both sides: process start to the first frame, %zu interleaved rounds\n",
                    emptyMs.size());
        std::printf("median time to the first frame: plain Qt window %.1f ms; first start (wizard) %.1f ms, "
                    "ratio %.2f (target: at most 2); three open projects %.1f ms, ratio %.2f (target: at most 2.5)\n",
                    empty, median(wizardMs), median(wizardMs) / empty, median(projectsMs), median(projectsMs) / empty);
        printSpread("first start (wizard) / plain Qt window", roundRatios(wizardMs, emptyMs), 2);
        printSpread("three open projects / plain Qt window", roundRatios(projectsMs, emptyMs), 2.5);
    }
    return 0;
}
