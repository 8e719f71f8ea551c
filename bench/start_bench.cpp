// Times each start of build/clipforge (the first start; three, and twenty, open projects)
// from starting the process to the first frame of its main window, against a plain Qt
// window of the same size in a program that loads only Qt, every start after a pause.
//
// Each start runs over a fresh profile: the first start shows the setup wizard; the open
// projects (each with two sets of three videos with posters, the first project's first set
// queued in the restored queue) show their tabs. The anchor, plain_qt_window beside this
// executable, links no program library, QCoro, SQLite, libsecret or PCRE2, and is started
// and timed the same way. The program reports its first frame on standard output when
// CF_START_PROBE is set, once the frame's back buffer is flushed (after every child has
// painted).
//
// Every start is ended with SIGKILL, its process group reaped and gone, then a pause, before
// the next begins: a start right after a killed program runs up to twice as slow while the
// system (the display server first) takes down what the killed one held. The sides go in
// an order that turns round by round, so that each goes first and follows each of the
// others equally often. A shorter phase then starts them back to back (each right after a
// kill, in the same turning order) and prints its figures beside, so the cost of no pause
// shows; the targets are read on the paused rounds.
//
// Runs on the platform the environment gives: QT_QPA_PLATFORM, else Qt's own choice where
// there is a display (under `xvfb-run -a build/start_bench` the first frame is that of a
// mapped window), else offscreen. Both sides always run on the same one.
// Targets: first start at most 2 times the plain window, three projects at most 2.5 times,
// twenty projects at most 2 times three.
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

#include <QBuffer>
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

constexpr int kRounds = 12;        // paused rounds: each side first three times
constexpr int kBackToBackRounds = 4;
constexpr int kPauseMs = 500;      // after the killed process group is gone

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

    // `count` projects in home/, all open, the first active, its first set queued.
    void openProjects(int count) const
    {
        QStringList folders;
        static const char* const names[] = {"Launch video", "Docs tour", "Release notes"};
        for (int p = 0; p < count; ++p) {
            const QString folder = path(QStringLiteral("home/project-%1").arg(p));
            QDir().mkpath(folder);
            folders << folder;
            ProjectStore& store = ProjectStore::of(folder);
            ProjectMeta meta = store.meta();
            meta.name = p < 3 ? QString::fromLatin1(names[p]) : QStringLiteral("Project %1").arg(p + 1);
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
                    writeFile(QDir(_root).relativeFilePath(video.poster), posterPng());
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
    // A 1280 x 720 poster of one colour, encoded once.
    static const QByteArray& posterPng()
    {
        static const QByteArray bytes = [] {
            QImage poster(1280, 720, QImage::Format_RGB32);
            poster.fill(QColor(40, 90, 160));
            QByteArray out;
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            poster.save(&buffer, "PNG");
            return out;
        }();
        return bytes;
    }

    QTemporaryDir _temp;
    QString _root;
};

// Waits until no process of the group `group` is left (the killed program's children
// reaped by whoever adopted them), at most 5 s.
void waitGroupGone(pid_t group)
{
    QElapsedTimer clock;
    clock.start();
    while (::kill(-group, 0) == 0 && clock.elapsed() < 5000)
        ::usleep(2000);
}

// Milliseconds from starting `program` to its "first frame" line; negative on failure.
// The process group is killed, reaped and gone when it returns.
double timeToFirstFrame(const QString& program, const Profile* profile)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CF_START_PROBE"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY"))
        && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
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
    process.start(program, {});
    double ms = -1;
    while (clock.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        if (process.readAllStandardOutput().contains("first frame")) {
            ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    const pid_t group = pid_t(process.processId());
    if (group > 0)
        ::kill(-group, SIGKILL);
    process.waitForFinished(5000);
    if (group > 0)
        waitGroupGone(group);
    return ms;
}

QString besideThis(const char* name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

enum Side { plainSide, wizardSide, threeSide, twentySide, sideCount };

const char* const sideNames[sideCount] = {"plain Qt window", "first start (wizard)", "three open projects",
                                          "twenty open projects"};

// Each side's milliseconds, round by round.
struct Starts {
    std::vector<double> ms[sideCount];
};

Starts paused, backToBack;

// A round: every side once, in an order that turns with `round`; with `pause`, each start
// after a pause. The round's profiles are written before its first start. False when a
// start showed no first frame.
bool round(int round, bool pause, Starts& into)
{
    Profile fresh, three, twenty;
    fresh.fresh();
    three.openProjects(3);
    twenty.openProjects(20);
    const Profile* const profiles[sideCount] = {nullptr, &fresh, &three, &twenty};
    double ms[sideCount];
    for (int k = 0; k < sideCount; ++k) {
        const int side = (round + k) % sideCount;
        if (pause)
            ::usleep(kPauseMs * 1000);
        ms[side] = timeToFirstFrame(besideThis(side == plainSide ? "plain_qt_window" : "clipforge"), profiles[side]);
        if (ms[side] < 0)
            return false;
    }
    for (int s = 0; s < sideCount; ++s)
        into.ms[s].push_back(ms[s]);
    return true;
}

void BM_StartsAfterAPause(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        if (!round(i++, true, paused)) {
            state.SkipWithError("no first frame within 30 s");
            return;
        }
        state.SetIterationTime(paused.ms[threeSide].back() / 1e3);
    }
}

void BM_StartsBackToBack(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        if (!round(i++, false, backToBack)) {
            state.SkipWithError("no first frame within 30 s");
            return;
        }
        state.SetIterationTime(backToBack.ms[threeSide].back() / 1e3);
    }
}

BENCHMARK(BM_StartsAfterAPause)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);
BENCHMARK(BM_StartsBackToBack)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kBackToBackRounds);

void print(const char* phase, const Starts& starts, bool withTargets)
{
    const std::vector<double>& plain = starts.ms[plainSide];
    if (plain.empty())
        return;
    std::printf("%s, %zu rounds: median time to the first frame: plain Qt window %.1f ms; first start (wizard) %.1f ms; "
                "three open projects %.1f ms; twenty open projects %.1f ms\n",
                phase, plain.size(), median(plain), median(starts.ms[wizardSide]), median(starts.ms[threeSide]),
                median(starts.ms[twentySide]));
    char name[160];
    const auto spread = [&](Side ours, Side anchor, double target) {
        std::snprintf(name, sizeof name, "%s: %s / %s", phase, sideNames[ours], sideNames[anchor]);
        printSpread(name, roundRatios(starts.ms[ours], starts.ms[anchor]), withTargets ? target : 0);
    };
    spread(wizardSide, plainSide, 2);
    spread(threeSide, plainSide, 2.5);
    spread(twentySide, plainSide, 0);
    spread(twentySide, threeSide, 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // `--write-profiles DIR`: the profiles as DIR/fresh, DIR/three and DIR/twenty, kept, for
    // running the program by hand (under a profiler) as a round of the benchmark runs it.
    if (argc > 2 && std::strcmp(argv[1], "--write-profiles") == 0) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        Profile(dir + QStringLiteral("/fresh")).fresh();
        Profile(dir + QStringLiteral("/three")).openProjects(3);
        Profile(dir + QStringLiteral("/twenty")).openProjects(20);
        return 0;
    }
    runBenchmarks(argc, argv);
    const QString platform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qEnvironmentVariable("QT_QPA_PLATFORM")
                             : qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
                                 ? QStringLiteral("the display's own")
                                 : QStringLiteral("offscreen");
    std::printf("anchor: a plain Qt window of the main window's size in a program that loads only Qt; every side: "
                "process start to the first frame on the %s platform, the sides' order turning round by round\n",
                qPrintable(platform));
    print("after a pause", paused, true);
    print("back to back (each right after a kill; not the figure)", backToBack, false);
    return 0;
}
