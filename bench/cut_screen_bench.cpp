// The cut screen on a recipe of 100 texts and 20 cuts over a 10-second lavfi clip:
//  - a keystroke in a text card (undo mark, change, sync of the whole screen) against one
//    Recipe::encode plus one timeline layout and paint of the same recipe (target: at most 3);
//  - playback frames per second against a RecipePreview answering back-to-back seeks on
//    the same clip (target: at least 0.9).
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/services/promo/render/recipe_preview.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/desktop/cut_screen.h"
#include "app/ui/desktop/cut_timeline.h"
#include "app/ui/desktop/cut_timeline_layout.h"
#include "app/ui/desktop/cut_timeline_painter.h"
#include "testing/settings_in.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

constexpr int kRuns = 15;
constexpr int kPlayMs = 12000;

std::vector<double> keyMs, anchorMs;
double playFps = 0, seekFps = 0;

struct Project {
    QTemporaryDir dir;
    QString project;
    VideoSet set;
    SetVideo video;
    bool clip = false;

    Project()
    {
        AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        project = dir.filePath("product");
        QDir().mkpath(project);
        set.id = "s1";
        set.created = QDateTime::currentDateTime();
        set.dir = QDir(ProjectStore::of(project).setsDir()).filePath(set.id);
        ProjectStore::of(project).saveSet(set);
        QDir().mkpath(set.dir + "/work/main");
        QProcess make;
        make.start("ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc=size=320x180:rate=10:duration=10", "-pix_fmt", "yuv420p",
                              set.dir + "/work/main/source.mp4"});
        clip = make.waitForFinished(60000) && make.exitCode() == 0;
        video.setId = "s1";
        video.vid = "main";
        video.recipe = set.dir + "/work/main/recipe.json";
        ProjectStore::of(project).saveVideo(video);
        RecipeJson json = {{"source", "work/main/source.mp4"}, {"duration", 10}, {"size", "320x180"}, {"fps", 10},
                           {"output", "video/main.mp4"}};
        RecipeJson texts = RecipeJson::array();
        for (int i = 0; i < 100; ++i)
            texts.push_back({{"id", "text-" + std::to_string(i)}, {"start", i * 0.09}, {"end", i * 0.09 + 0.5},
                             {"text", "Caption number " + std::to_string(i)}, {"max", 40}});
        json["texts"] = texts;
        RecipeJson cuts = RecipeJson::array();
        for (int i = 0; i < 20; ++i)
            cuts.push_back({{"from", i * 0.5 + 0.3}, {"to", i * 0.5 + 0.4}});
        json["cuts"] = cuts;
        Recipe(json).save(video.recipe);
    }
};

std::unique_ptr<Project> theProject;

Project& project()
{
    if (!theProject)
        theProject = std::make_unique<Project>();
    return *theProject;
}

struct Screen {
    ui::PageStack stack{new QWidget};
    CutScreen* screen;
    Screen()
    {
        screen = new CutScreen(project().project, project().video);
        stack.push(screen);
        stack.resize(1360, 860);
        stack.show();
        QApplication::processEvents();
    }
};

std::unique_ptr<Screen> theScreen;

Screen& screen()
{
    if (!theScreen)
        theScreen = std::make_unique<Screen>();
    return *theScreen;
}

void BM_Keystroke(benchmark::State& state)
{
    QPlainTextEdit* editor = screen().screen->textEditor("text-50");
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        editor->insertPlainText("x"); // mark, change, sync
        recordIteration(state, clock, keyMs);
    }
}

void BM_EncodeLayoutPaint(benchmark::State& state)
{
    const Recipe& recipe = screen().screen->history()->recipe();
    const double width = screen().screen->timeline()->canvas()->width();
    QImage image(QSize(int(width), 200), QImage::Format_ARGB32_Premultiplied);
    const detail::TimelineColors colors = detail::TimelineColors::of(ThemeX::of());
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(recipe.encode());
        image.fill(Qt::transparent);
        QPainter p(&image);
        const detail::Lay lay(recipe, width);
        detail::TimelinePainter(lay, 1, std::nullopt, colors, {}).paint(p, QSizeF(width, lay.height()));
        p.end();
        recordIteration(state, clock, anchorMs);
    }
}

BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);
BENCHMARK(BM_EncodeLayoutPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);

bool spin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Frames shown per second of playback, and frames per second of back-to-back seeks.
void measurePlayback()
{
    CutScreen* s = screen().screen;
    RecipePreview* preview = s->preview();
    if (!project().clip || !spin([&] { return preview->ready() && preview->frame(); }, 30000))
        return;
    int frames = 0;
    double last = -1;
    const auto conn = QObject::connect(preview, &RecipePreview::changed, [&] {
        if (preview->frameTime() != last) {
            last = preview->frameTime();
            ++frames;
        }
    });
    s->seek(0);
    spin([&] { return !preview->busy() && !preview->hasPending(); }, 10000);
    frames = 0;
    QElapsedTimer t;
    t.start();
    s->togglePlay();
    spin([&] { return t.elapsed() >= kPlayMs || !s->playing(); }, kPlayMs + 1000);
    playFps = frames * 1000.0 / t.elapsed();
    s->stop();
    QObject::disconnect(conn);

    RecipePreview peer(project().project, project().video.recipe, project().set.dir);
    QCoro::Task<void> started = peer.start();
    if (!spin([&] { return peer.ready(); }, 30000))
        return;
    int answered = 0;
    double at = 0;
    peer.seek(at);
    QObject::connect(&peer, &RecipePreview::changed, [&] {
        if (!peer.busy() && !peer.hasPending() && peer.frame()) {
            ++answered;
            at = at + 0.1 > 9 ? 0 : at + 0.1;
            peer.seek(at);
        }
    });
    answered = 0;
    t.restart();
    spin([&] { return t.elapsed() >= kPlayMs; }, kPlayMs + 1000);
    seekFps = answered * 1000.0 / t.elapsed();
    peer.dispose();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    screen(); // the project, the clip and the screen are made before the timing
    runBenchmarks(argc, argv);
    if (!keyMs.empty() && !anchorMs.empty()) {
        const double own = median(keyMs);
        const double peer = median(anchorMs);
        std::printf("median keystroke (mark, change, sync) with 100 texts and 20 cuts: %.3f ms; "
                    "one encode + timeline layout and paint: %.3f ms; ratio %.3f (target: at most 3)\n",
                    own, peer, own / peer);
        std::fflush(stdout);
    }
    measurePlayback();
    if (seekFps > 0)
        std::printf("playback: %.2f frames/s; back-to-back preview seeks: %.2f frames/s; ratio %.3f (target: at least 0.9)\n",
                    playFps, seekFps, playFps / seekFps);
    else
        std::printf("playback not measured (no ffmpeg, node or preview)\n");
    std::fflush(stdout);
    theScreen.reset();
    QApplication::processEvents();
    ProjectStore::closeAll();
    theProject.reset();
    return 0;
}
