// Times the cut screen on a recipe of 10,000 texts (about 450 lanes on the timeline) and 20
// cuts, its opening and a keystroke against reading and parsing the same recipe.json with
// QJsonDocument in interleaved rounds, and the longest its opening leaves the interface
// thread unserved (the figures printed last, with the lowest, median and highest ratio):
//  - opening: the screen made, pushed on a shown page stack of 1360×860 and its events
//    run once (layout and first paint), in the GUI thread's CPU time; target: at most 20
//    times the parse;
//  - a keystroke into a text card in the middle of the list (undo mark, change, sync of
//    the screen) and the repaint that follows it, in the process's CPU time (painting
//    that the toolkit hands to other threads counts too); target: at most 2 times the
//    parse;
//  - the longest stretch the interface thread goes unserved while the screen opens and
//    settles (the opening's own part, then each pass of the event loop), on the wall
//    clock; target: at most 100 ms.
// The preview process starts as on a user's machine (after the screen's first frame, with
// the listing of the versions); the recipe has no source video, so it ends at once.
#include "bench/bench_median.h"
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/editing/cut_inspector.h"
#include "app/ui/editing/cut_screen.h"
#include "support/json.h"
#include "testing/settings_in.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

constexpr int kTexts = 10000;
constexpr int kRuns = 15;

std::vector<double> openMs, openParseMs, keyMs, keyParseMs;
int builtCards = 0;
int recipeBytes = 0;

struct Project {
    QTemporaryDir dir;
    QString project;
    SetVideo video;
    QByteArray recipeText;

    Project()
    {
        AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        project = dir.filePath("product");
        QDir().mkpath(project);
        VideoSet set;
        set.id = "s1";
        set.created = QDateTime::currentDateTime();
        set.dir = QDir(ProjectStore::of(project).setsDir()).filePath(set.id);
        ProjectStore::of(project).saveSet(set);
        QDir().mkpath(set.dir + "/work/main");
        video.setId = "s1";
        video.vid = "main";
        video.title = "Ten thousand texts";
        video.recipe = set.dir + "/work/main/recipe.json";
        ProjectStore::of(project).saveVideo(video);
        RecipeJson json = {{"source", "work/main/source.mp4"}, {"duration", 630}, {"size", "1920x1080"},
                           {"fps", 30}, {"output", "video/main.mp4"}};
        RecipeJson texts = RecipeJson::array();
        for (int i = 0; i < kTexts; ++i)
            texts.push_back({{"id", "text-" + std::to_string(i)}, {"start", i * 0.06}, {"end", i * 0.06 + 27},
                             {"text", "Caption number " + std::to_string(i)}, {"max", 40}});
        json["texts"] = texts;
        RecipeJson cuts = RecipeJson::array();
        for (int i = 0; i < 20; ++i)
            cuts.push_back({{"from", i * 30 + 3}, {"to", i * 30 + 4}});
        json["cuts"] = cuts;
        Recipe(json).save(video.recipe);
        QFile f(video.recipe);
        f.open(QIODevice::ReadOnly);
        recipeText = f.readAll();
        recipeBytes = int(recipeText.size());
    }
};

std::unique_ptr<Project> theProject;

Project& project()
{
    if (!theProject)
        theProject = std::make_unique<Project>();
    return *theProject;
}

// The anchor: the recipe file read and parsed by Qt's JSON reader, every text visited.
void parseAnchor(std::vector<double>& ms)
{
    QElapsedTimer clock;
    clock.start();
    QFile f(project().video.recipe);
    f.open(QIODevice::ReadOnly);
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    benchmark::DoNotOptimize(doc.object().value("texts").toArray().size());
    ms.push_back(double(clock.nsecsElapsed()) / 1e6);
}

struct Window {
    ui::PageStack stack{new QWidget};
    Window()
    {
        stack.resize(1360, 860);
        stack.show();
        QApplication::processEvents();
    }
};

std::unique_ptr<Window> theWindow;

Window& window()
{
    if (!theWindow)
        theWindow = std::make_unique<Window>();
    return *theWindow;
}

void BM_OpenAgainstParse(benchmark::State& state)
{
    for (auto _ : state) {
        parseAnchor(openParseMs);
        QElapsedTimer clock;
        clock.start();
        auto* screen = new ui::CutScreen(project().project, project().video);
        window().stack.push(screen);
        QApplication::processEvents();
        recordIteration(state, clock, openMs);
        builtCards = screen->inspector()->builtCards();
        window().stack.pop();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // gone before the next opening
    }
}

ui::CutScreen* keyScreen = nullptr;

// The screen typed into, open at the card of text 5,000 after its first keystroke (which
// records the undo step).
QPlainTextEdit* keyEditor()
{
    if (!keyScreen) {
        keyScreen = new ui::CutScreen(project().project, project().video);
        window().stack.push(keyScreen);
        QApplication::processEvents();
        keyScreen->select(ui::CutSelection{"text-5000", "text"}); // scrolls its card into view
        QApplication::processEvents();
        QPlainTextEdit* editor = keyScreen->textEditor("text-5000");
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText("x");
        QApplication::processEvents();
    }
    return keyScreen->textEditor("text-5000");
}

void BM_KeystrokeAgainstParse(benchmark::State& state)
{
    QPlainTextEdit* editor = keyEditor();
    for (auto _ : state) {
        parseAnchor(keyParseMs);
        QElapsedTimer clock;
        clock.start();
        editor->insertPlainText("x"); // mark, change, sync
        QApplication::processEvents(); // the repaint
        recordIteration(state, clock, keyMs);
    }
}

BENCHMARK(BM_OpenAgainstParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);
BENCHMARK(BM_KeystrokeAgainstParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);

// Rounds of opening (the screen is closed again outside the timing) and of keystrokes with
// their repaint, each beside the anchor, the side that goes first alternating.
Rounds openRounds()
{
    Rounds r;
    for (int i = 0; i < kRuns; ++i) {
        ui::CutScreen* screen = nullptr;
        addRound(
            r, i,
            [&] {
                screen = new ui::CutScreen(project().project, project().video);
                window().stack.push(screen);
                QApplication::processEvents();
            },
            [] { parseAnchor(openParseMs); });
        builtCards = screen->inspector()->builtCards();
        window().stack.pop();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return r;
}

// The longest the interface thread goes unserved while the screen opens, on the wall clock:
// the opening itself (made, pushed on the stack, its first pass of the event loop), then
// each later pass, until 300 ms pass with no pass over 2 ms (what the screen does after its
// first frame has run) or 5 s have passed. Milliseconds, one a round.
std::vector<double> openGaps()
{
    std::vector<double> gaps;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        auto* screen = new ui::CutScreen(project().project, project().video);
        window().stack.push(screen);
        QApplication::processEvents();
        double longest = double(clock.nsecsElapsed()) / 1e6;
        QElapsedTimer quiet, total;
        quiet.start();
        total.start();
        while (quiet.elapsed() < 300 && total.elapsed() < 5000) {
            clock.restart();
            QApplication::processEvents();
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            longest = std::max(longest, ms);
            if (ms > 2)
                quiet.restart();
        }
        gaps.push_back(longest);
        window().stack.pop();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return gaps;
}

Rounds keyRounds()
{
    QPlainTextEdit* editor = keyEditor();
    Rounds r;
    for (int i = 0; i < kRuns; ++i) {
        addRound(
            r, i,
            [&] {
                editor->insertPlainText("y");
                QApplication::processEvents();
            },
            [] { parseAnchor(keyParseMs); }, RoundClock::process);
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    project();
    window();
    runBenchmarks(argc, argv);
    const Rounds open = openRounds();
    char what[160];
    std::snprintf(what, sizeof what, "opening the cut screen on %d texts (%d bytes, %d cards built) against a "
                  "QJsonDocument read and parse of the recipe", kTexts, recipeBytes, builtCards);
    printRounds("open", what, open, 20);
    printSpread("open", open.ratios(), 20);
    const std::vector<double> gaps = openGaps();
    std::printf("open, unserved: the longest stretch without a pass of the event loop while the screen opens and "
                "settles, wall clock, %zu openings: median %.1f ms, max %.1f ms (target: at most 100 ms)\n",
                gaps.size(), median(gaps), rangeOf(gaps).max);
    const Rounds key = keyRounds();
    printRounds("keystroke", "one keystroke in a text card in the middle of 10,000 (undo mark, change, sync) "
                "and its repaint against the same parse", key, 2);
    printSpread("keystroke", key.ratios(), 2);
    std::fflush(stdout);
    theWindow.reset();
    QApplication::processEvents();
    ProjectStore::closeAll();
    theProject.reset();
    return 0;
}
