// Times the cut screen over a 10-second lavfi clip, a keystroke against reading and parsing
// its recipe and playback against a preview answering back-to-back seeks:
//  - on a recipe of 100 texts and 20 cuts, a keystroke in a text card through to the
//    painted frame (undo mark, change, sync of the whole screen, and the window's paint of
//    what changed) against reading the same recipe's file and parsing it with QJsonDocument, in
//    interleaved rounds of thread CPU time (target: at most 2); each round types five
//    characters into the caption as the recipe has it; beside it, for reference,
//    the same keystroke against one Recipe::encode plus one timeline layout and paint;
//  - on a light recipe of 3 texts and 1 cut, playback frames per second against a
//    RecipePreview answering back-to-back seeks on the same clip, in four interleaved
//    blocks each, every side counted until 40 frames are shown or 60 s have passed
//    (target: at least 0.9).
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/services/promo/render/recipe_preview.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/editing/cut_screen.h"
#include "app/ui/editing/cut_timeline.h"
#include "app/ui/editing/cut_timeline_layout.h"
#include "app/ui/editing/cut_timeline_painter.h"
#include "support/json.h"
#include "testing/settings_in.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

namespace {

constexpr int kRuns = 15;
constexpr int kKeysPerRound = 5;
constexpr int kPlayFrames = 40;
constexpr int kPlayMs = 60000;
constexpr int kPlayBlocks = 4;

double playFps = 0, seekFps = 0;
int playFrames = 0, seekFrames = 0;

struct Project {
    QTemporaryDir dir;
    QString project;
    VideoSet set;
    SetVideo video;
    SetVideo light; // the playback's recipe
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
        light = video;
        light.vid = "light";
        light.recipe = set.dir + "/work/main/light.json";
        ProjectStore::of(project).saveVideo(light);
        RecipeJson lightJson = {{"source", "work/main/source.mp4"}, {"duration", 10}, {"size", "320x180"}, {"fps", 10},
                                {"output", "video/light.mp4"}};
        lightJson["texts"] = RecipeJson::array();
        for (int i = 0; i < 3; ++i)
            lightJson["texts"].push_back({{"id", "text-" + std::to_string(i)}, {"start", i * 3.0}, {"end", i * 3.0 + 2},
                                          {"text", "Caption number " + std::to_string(i)}});
        lightJson["cuts"] = RecipeJson::array({{{"from", 4.5}, {"to", 5.0}}});
        Recipe(lightJson).save(light.recipe);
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
    ui::CutScreen* screen;
    explicit Screen(const SetVideo& video)
    {
        screen = new ui::CutScreen(project().project, video);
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
        theScreen = std::make_unique<Screen>(project().video);
    return *theScreen;
}

// A keystroke through to the painted frame: the change and its sync, then the window's
// paint of what changed (the posted update requests and any zero timers).
void keystroke(QPlainTextEdit* editor)
{
    editor->insertPlainText("x"); // mark, change, sync
    QApplication::processEvents();
    QApplication::sendPostedEvents();
}

// The typed text back to its caption, untimed between rounds, so that every round types
// into a caption of the recipe's length and not into one that earlier rounds (and however
// many iterations the benchmark library chose) made ever longer.
void retype(QPlainTextEdit* editor)
{
    editor->setPlainText(QStringLiteral("Caption number 50"));
    editor->moveCursor(QTextCursor::End);
    QApplication::processEvents();
    QApplication::sendPostedEvents();
}

void encodeLayoutPaint(const Recipe& recipe, double width, QImage& image, const editing_detail::TimelineColors& colors)
{
    benchmark::DoNotOptimize(recipe.encode());
    image.fill(Qt::transparent);
    QPainter p(&image);
    const editing_detail::Lay lay(recipe, width);
    editing_detail::TimelinePainter(lay, 1, std::nullopt, colors, {}).paint(p, QSizeF(width, lay.height()));
}

void BM_Keystroke(benchmark::State& state)
{
    QPlainTextEdit* editor = screen().screen->textEditor("text-50");
    int typed = 0;
    for (auto _ : state) {
        if (++typed % kKeysPerRound == 0) {
            state.PauseTiming();
            retype(editor);
            state.ResumeTiming();
        }
        keystroke(editor);
    }
    retype(editor);
}

void BM_EncodeLayoutPaint(benchmark::State& state)
{
    const Recipe& recipe = screen().screen->history()->recipe();
    const double width = screen().screen->timeline()->canvas()->width();
    QImage image(QSize(int(width), 200), QImage::Format_ARGB32_Premultiplied);
    const editing_detail::TimelineColors colors = editing_detail::TimelineColors::of(ThemeX::current());
    for (auto _ : state)
        encodeLayoutPaint(recipe, width, image, colors);
}

BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLayoutPaint)->Unit(benchmark::kMillisecond);

void compareKeystroke()
{
    ui::CutScreen* s = screen().screen;
    QPlainTextEdit* editor = s->textEditor("text-50");
    const double width = s->timeline()->canvas()->width();
    QImage image(QSize(int(width), 200), QImage::Format_ARGB32_Premultiplied);
    const editing_detail::TimelineColors colors = editing_detail::TimelineColors::of(ThemeX::current());
    const auto keys = [&] {
        for (int i = 0; i < kKeysPerRound; ++i)
            keystroke(editor);
    };
    const auto rounds = [&](const auto& anchor) {
        Rounds r;
        for (int i = 0; i < kRuns; ++i) {
            retype(editor);
            addRound(r, i, keys, anchor);
        }
        return r;
    };
    const Rounds read = rounds([&] {
        for (int i = 0; i < kKeysPerRound; ++i) {
            QFile file(project().video.recipe);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            benchmark::DoNotOptimize(QJsonDocument::fromJson(file.readAll()).isObject());
        }
    });
    printRounds("keystroke / read and parse", "a keystroke in a text card with 100 texts and 20 cuts through to the "
                "painted frame against reading the same recipe's file and parsing it with QJsonDocument",
                read, 2);
    printSpread("keystroke with its repaint / reading and parsing the recipe", read.ratios(), 2);
    const Rounds paint = rounds([&] {
        for (int i = 0; i < kKeysPerRound; ++i)
            encodeLayoutPaint(s->history()->recipe(), width, image, colors);
    });
    printSpread("keystroke with its repaint / Recipe::encode plus a timeline layout and paint", paint.ratios(), 0);
}

bool spin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Frames shown per second of playback, and frames per second of back-to-back seeks, on
// the light recipe, in kPlayBlocks blocks each (the side that goes first alternating); each
// block counts until kPlayFrames / kPlayBlocks frames or kPlayMs / kPlayBlocks, and starts
// once both previews are idle.
void measurePlayback()
{
    Screen light(project().light);
    ui::CutScreen* s = light.screen;
    RecipePreview* preview = s->preview();
    if (!project().clip || !spin([&] { return preview->ready() && preview->frame(); }, 30000))
        return;
    RecipePreview peer(project().project, project().light.recipe, project().set.dir);
    QCoro::Task<void> started = peer.start();
    if (!spin([&] { return peer.ready(); }, 30000))
        return;
    const auto idle = [](RecipePreview& p) { return spin([&] { return !p.busy() && !p.hasPending(); }, 10000); };
    const int blockFrames = kPlayFrames / kPlayBlocks;
    const int blockMs = kPlayMs / kPlayBlocks;

    int frames = 0;
    double last = -1;
    const auto shown = QObject::connect(preview, &RecipePreview::changed, [&] {
        if (preview->frameTime() != last) {
            last = preview->frameTime();
            ++frames;
        }
    });
    double playMs = 0;
    const auto play = [&] {
        idle(*preview);
        frames = 0;
        QElapsedTimer t;
        t.start();
        s->togglePlay();
        spin([&] {
            if (!s->playing() && frames < blockFrames) { // the clip ended: play it again
                s->seek(0);
                s->togglePlay();
            }
            return t.elapsed() >= blockMs || frames >= blockFrames;
        }, blockMs + 1000);
        playMs += double(t.elapsed());
        playFrames += frames;
        s->stop();
    };

    int answered = 0;
    bool asking = false;
    double at = 0;
    QObject::connect(&peer, &RecipePreview::changed, [&] {
        if (asking && !peer.busy() && !peer.hasPending() && peer.frame()) {
            ++answered;
            at = at + 0.1 > 9 ? 0 : at + 0.1;
            peer.seek(at);
        }
    });
    double seekMs = 0;
    const auto seekBlock = [&] {
        idle(peer);
        answered = 0;
        asking = true;
        QElapsedTimer t;
        t.start();
        at = at + 0.1 > 9 ? 0 : at + 0.1;
        peer.seek(at);
        spin([&] { return t.elapsed() >= blockMs || answered >= blockFrames; }, blockMs + 1000);
        seekMs += double(t.elapsed());
        seekFrames += answered;
        asking = false;
    };

    for (int block = 0; block < kPlayBlocks; ++block) {
        if (block % 2) {
            seekBlock();
            play();
        } else {
            play();
            seekBlock();
        }
    }
    QObject::disconnect(shown);
    playFps = playMs > 0 ? playFrames * 1000.0 / playMs : 0;
    seekFps = seekMs > 0 ? seekFrames * 1000.0 / seekMs : 0;
    idle(peer);
    peer.dispose();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    screen(); // the project, the clip and the screen are made before the timing
    runBenchmarks(argc, argv);
    compareKeystroke();
    std::fflush(stdout);
    measurePlayback();
    if (seekFps > 0)
        std::printf("playback on a light recipe: %d frames, %.2f frames/s; back-to-back preview seeks: %d frames, "
                    "%.2f frames/s; ratio %.3f (target: at least 0.9), %d interleaved blocks each\n",
                    playFrames, playFps, seekFrames, seekFps, playFps / seekFps, kPlayBlocks);
    else
        std::printf("playback not measured (no ffmpeg, node or preview)\n");
    std::fflush(stdout);
    theScreen.reset();
    QApplication::processEvents();
    ProjectStore::closeAll();
    theProject.reset();
    return 0;
}
