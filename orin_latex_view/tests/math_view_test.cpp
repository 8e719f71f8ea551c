/*
 * Builds formula elements into boxes, lays them out in chosen contexts, and compares pointers,
 * counters and render properties to see what was reused and what was redone. The usual path is
 * `element`, then `shown`, which builds and lays out the box; `counted` wraps such work to read
 * how many parses and preparations it cost. The cache and its counters are reached through static
 * calls, so tests in one process share them and costs are read as differences. The later tests
 * follow the child a box shows: the formula's render box, or the error builder's box when parsing
 * failed.
 */
#include "orin_latex_view/src/math_view.h"

#include "boxes/paragraph_box.h"
#include "boxes/spans.h"
#include "boxes/tests/recording_registrar.h"
#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex_view/src/licenses.h"
#include "orin_latex_view/src/math_cache.h"
#include "orin_latex_view/src/render_math.h"
#include "support/license_registry.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <gtest/gtest.h>
#include <thread>

using namespace orin;

namespace {

// What the error builder shows: a fixed-size box.
class SourceStandInBox final : public boxes::Box {
public:
    void paint(QPainter& painter, QPointF offset) const override { painter.fillRect(QRectF(offset, size()), Qt::black); }

protected:
    // The constraints are ignored, so a failed formula takes exactly 30 by 12 and a test can tell
    // from the size alone that this box was shown.
    QSizeF performLayout(const boxes::BoxConstraints&, const boxes::LayoutContext&) override { return {30, 12}; }
};

// The error builder ignores the parse result and makes a new box per call, so a formula that fails
// still yields something to lay out.
Math element(const QString& tex)
{
    return Math{.tex = tex, .errorBuilder = [](const ParseResult&) { return std::make_shared<SourceStandInBox>(); }};
}

// The element built and laid out in `context`.
std::shared_ptr<MathBox> shown(const Math& math, const boxes::LayoutContext& context = {},
                               const boxes::BoxPtr& previous = nullptr)
{
    // When `previous` is given, `build` may hand that same box back with updated settings, so
    // callers compare the returned pointer with the one they passed in. The cast gives null if the
    // built box is not a `MathBox`.
    auto box = std::dynamic_pointer_cast<MathBox>(math.build(previous));
    if (box)
        box->layout({}, context);
    return box;
}

// Parses and preparations the caches ran while `run` ran.
template <typename Run>
std::pair<qint64, qint64> counted(Run run)
{
    // The counters are running totals, so they are read before and after and subtracted. A parse
    // started by another thread meanwhile would be counted too.
    const qint64 parses = MathCache::parseCount(), prepared = MathCache::prepareCount();
    run();
    return {MathCache::parseCount() - parses, MathCache::prepareCount() - prepared};
}

} // namespace

TEST(MathCaches, OneSourceIsParsedAndPreparedOnceAndSizeOrColourRedoNothing)
{
    std::shared_ptr<MathBox> first, second;
    const auto [parses, prepared] = counted([&] {
        first = shown(element(QStringLiteral("\\frac{p}{q}+\\sqrt{2}")));
        second = shown(element(QStringLiteral("\\frac{p}{q}+\\sqrt{2}")));
    });
    // At most one, not exactly one: the formula may already be cached by an earlier run in the
    // same process, and then the count is zero.
    EXPECT_LE(parses, 1);
    EXPECT_LE(prepared, 1);
    // The two boxes must be different objects, or the equal pointers checked below would prove
    // nothing about sharing between boxes.
    ASSERT_TRUE(first && second && first != second);
    EXPECT_EQ(first->result(), second->result());
    ASSERT_TRUE(first->cachedLayout());
    EXPECT_EQ(first->cachedLayout(), second->cachedLayout());
    ASSERT_TRUE(first->renderMath());
    EXPECT_EQ(first->renderMath()->mathLayout(), first->cachedLayout());

    // A new size or colour reaches the render box alone.
    Math bigger = element(QStringLiteral("\\frac{p}{q}+\\sqrt{2}"));
    bigger.textStyle.fontSize = 30;
    bigger.textStyle.color = Qt::red;
    const auto layout = first->cachedLayout();
    // Passing `first` as the previous box and getting `first` back shows an update in place. The
    // layout inside `shown` is part of the counted work, so the zeros also cover laying out at the
    // new size.
    const auto again = counted([&] { EXPECT_EQ(shown(bigger, {}, first), first); });
    EXPECT_EQ(again, (std::pair<qint64, qint64>(0, 0)));
    EXPECT_EQ(first->cachedLayout(), layout);
    EXPECT_EQ(first->renderMath()->mathLayout(), layout);
    EXPECT_EQ(first->renderMath()->fontSize(), 30);
    EXPECT_EQ(first->renderMath()->color(), QColor(Qt::red));

    // New text fonts make a new box.
    Math otherFonts = bigger;
    // Unlike size and colour, the fonts decide the glyphs and their measures, so the box offered
    // as `previous` is not taken over.
    otherFonts.textFonts.fallback = QStringList{QStringLiteral("DejaVu Sans")};
    EXPECT_NE(shown(otherFonts, {}, first), first);
}

TEST(MathCaches, EqualFormulasShareOneSourceAndTheElementsTextScaleRules)
{
    const auto a = shown(element(QStringLiteral("y^{shared}")));
    const auto b = shown(element(QStringLiteral("y^{shared}")));
    ASSERT_TRUE(a && b);
    // Equal text typed into separate elements must lead to the same source pointer; the next check
    // rules out one source being handed to every formula.
    EXPECT_EQ(a->source(), b->source());
    EXPECT_NE(a->source(), shown(element(QStringLiteral("y^{other}")))->source());

    // The element's text scale replaces the ambient one, for the formula and for its error box.
    boxes::LayoutContext ambient;
    ambient.textScale = 1.5;
    Math scaled = element(QStringLiteral("y^{shared}"));
    scaled.textScale = 2;
    // 14 px per em times the element's own 2 is 28. Using the ambient scale would give 21, and
    // multiplying both would give 42.
    EXPECT_DOUBLE_EQ(shown(scaled, ambient)->renderMath()->fontSize(), 28);
    double errorScale = 0;
    class ScaleProbe final : public boxes::Box {
    public:
        // The probe writes through a reference to the test's local `errorScale`, so that variable
        // has to outlive every layout of the box.
        explicit ScaleProbe(double& seen) : _seen(seen) {}
        void paint(QPainter&, QPointF) const override {}

    protected:
        QSizeF performLayout(const boxes::BoxConstraints&, const boxes::LayoutContext& context) override
        {
            _seen = context.textScale;
            return {};
        }

    private:
        double& _seen;
    };
    // Two superscripts on one base are a parse error, which sends the element to its error
    // builder. The probe then records the scale in the context passed down to it.
    Math failing{.tex = QStringLiteral("x^1^2"),
                 .textScale = 2,
                 .errorBuilder = [&errorScale](const ParseResult&) { return std::make_shared<ScaleProbe>(errorScale); }};
    shown(failing, ambient);
    EXPECT_DOUBLE_EQ(errorScale, 2);
}

TEST(MathCaches, FormulasBuiltOnSeveralThreadsAtOnceShareTheSourcesOfOneParse)
{
    // Markdown views build their long segments on workers while the interface thread builds.
    QStringList sources;
    // Each step adds a good formula and then a failing one, giving 48 sources with the failures at
    // odd positions. The check on `k % 2` below depends on this order.
    for (int k = 0; k < 24; ++k)
        sources << QStringLiteral("\\frac{a_{%1}}{b}").arg(k) << QStringLiteral("x^{%1}^{2}").arg(k); // the second fails
    // The four vectors exist before any thread starts and the outer vector does not grow
    // afterwards, so each thread can append to its own through a reference without a lock.
    std::vector<std::vector<boxes::BoxPtr>> built(4);
    std::vector<std::thread> threads;
    for (auto& boxes : built)
        threads.emplace_back([&sources, &boxes] {
            // Twenty rounds over 48 sources give 960 boxes per thread. The threads ask for the
            // same formulas in the same order, which makes simultaneous first requests likely.
            for (int round = 0; round < 20; ++round)
                for (const QString& tex : sources)
                    boxes.push_back(element(tex).build());
        });
    // All threads must have ended before the vectors are read below.
    for (std::thread& t : threads)
        t.join();
    for (const auto& boxes : built) {
        for (qsizetype k = 0; k < qsizetype(boxes.size()); ++k) {
            const auto* box = dynamic_cast<const MathBox*>(boxes[k].get());
            ASSERT_TRUE(box);
            // Boxes were appended round by round, so the remainder recovers the source: box 50
            // comes from source 2, in the second round.
            const QString& tex = sources[k % sources.size()];
            EXPECT_EQ(box->tex(), tex);
            // The box at the same position on the first thread has the same formula, so its source
            // pointer must match even if both threads asked at once.
            EXPECT_EQ(box->source(), dynamic_cast<const MathBox&>(*built[0][k]).source()) << qPrintable(tex);
            EXPECT_EQ(box->result()->hasErrors(), k % 2 == 1) << qPrintable(tex);
        }
    }
}

TEST(MathCaches, TheLeastRecentlyUsedParseIsDroppedAfter256Others)
{
    const ParseOptions options;
    // `a` goes in first and `b` second, so without further use they would be the first two to be
    // dropped.
    const auto a = MathCache::parse(QStringLiteral("a_{lru}"), options);
    const auto b = MathCache::parse(QStringLiteral("b_{lru}"), options);
    for (int k = 0; k < MathCache::kCapacity; ++k) {
        MathCache::parse(QStringLiteral("x_{%1}").arg(k), options);
        // Asking for `b` halfway moves it to the recent end. With the capacity of 256 named by the
        // test, this happens at k = 128 and 127 newer formulas follow, too few to push `b` out,
        // while `a` has been followed by `b` and 256 more.
        if (k == MathCache::kCapacity / 2) {
            EXPECT_EQ(MathCache::parse(QStringLiteral("b_{lru}"), options), b);  // refreshed
        }
    }
    const auto [bParses, bPrepared] = counted([&] { EXPECT_EQ(MathCache::parse(QStringLiteral("b_{lru}"), options), b); });
    EXPECT_EQ(bParses, 0);
    std::shared_ptr<const ParseResult> aAgain;
    const auto [aParses, aPrepared] = counted([&] { aAgain = MathCache::parse(QStringLiteral("a_{lru}"), options); });
    EXPECT_EQ(aParses, 1);
    // `a` still holds the old result, so the new one cannot reuse its address and the pointers
    // differ only because it was parsed again.
    EXPECT_NE(aAgain, a);
    // Options are part of the key.
    ParseOptions strict;
    strict.strict = Strict::error;
    EXPECT_NE(MathCache::parse(QStringLiteral("b_{lru}"), strict), b);
}

TEST(MathCaches, SurroundingsGiveDirectionSizeColourAndSelectionColour)
{
    boxes::LayoutContext rtl;
    rtl.textDirection = Qt::RightToLeft;
    const auto box = shown(element(QStringLiteral("x+\\text{ab}")), rtl);
    EXPECT_EQ(box->layoutOptions().textDirection, TextRunDirection::rtl);
    // The element did not ask for a mode, so this is the default.
    EXPECT_TRUE(box->layoutOptions().displayMode);
    const auto layout = box->cachedLayout();
    // A new direction drops the layout; a new text scale only resizes.
    boxes::LayoutContext ltr;
    ltr.textDirection = Qt::LeftToRight;
    // The same box is laid out again with another context, with no rebuild in between; the
    // surroundings are picked up during layout.
    box->layout({}, ltr);
    EXPECT_EQ(box->layoutOptions().textDirection, TextRunDirection::ltr);
    EXPECT_NE(box->cachedLayout(), layout);

    // No size anywhere: 14 px per em times the text scale; no colour: black.
    boxes::LayoutContext scaled;
    scaled.textScale = 1.5;
    box->layout({}, scaled);
    // This context names no direction, so the earlier left-to-right must not linger: the option
    // goes back to automatic.
    EXPECT_EQ(box->layoutOptions().textDirection, TextRunDirection::auto_);
    // 14 times 1.5 is 21.
    EXPECT_DOUBLE_EQ(box->renderMath()->fontSize(), 21);
    EXPECT_EQ(box->renderMath()->color(), QColor::fromRgba(0xFF000000));
    EXPECT_EQ(box->renderMath()->selectionColor(), QColor::fromRgba(0x6633B5E5));

    // The ambient style's size and colour; high contrast makes the colour opaque; bold text
    // and the ambient selection colour reach the render box.
    boxes::LayoutContext styled;
    styled.defaultTextStyle.fontSize = 10;
    styled.defaultTextStyle.color = QColor(10, 20, 30, 100);
    styled.boldText = true;
    styled.selectionColor = QColor(Qt::yellow);
    box->layout({}, styled);
    EXPECT_DOUBLE_EQ(box->renderMath()->fontSize(), 10);
    EXPECT_EQ(box->renderMath()->color(), QColor(10, 20, 30, 100));
    EXPECT_TRUE(box->renderMath()->bold());
    EXPECT_EQ(box->renderMath()->selectionColor(), QColor(Qt::yellow));
    // `color()` keeps the given alpha of 100, while `ink()` is what contrast changes: alpha rises
    // to 255 and red, green and blue stay as they were.
    styled.highContrast = true;
    box->layout({}, styled);
    EXPECT_EQ(box->renderMath()->ink(), QColor(10, 20, 30, 255));
}

TEST(MathCaches, TheLicenceNoticesAreRegisteredOnce)
{
    // Twenty different formulas over three different fallback lists give registration many chances
    // to repeat, both per formula and per font set.
    for (int k = 0; k < 20; ++k) {
        Math math = element(QStringLiteral("y^{%1}").arg(k));
        math.textFonts.fallback = QStringList{QStringLiteral("licence %1").arg(k % 3)};
        shown(math);
    }
    qsizetype viewEntries = 0;
    // An entry counts when its package list is exactly this one name; each match adds one to the
    // sum. Notices registered twice would make the total exceed the list's size.
    for (const support::LicenseEntry& e : support::collectLicenses())
        viewEntries += e.packages == QStringList{QStringLiteral("orin_latex_view")};
    EXPECT_EQ(viewEntries, orinLatexViewNotices().size());
}

TEST(MathElement, WarningsAreTypesetAndErrorsShowTheErrorBuilder)
{
    const auto warned = shown(element(QStringLiteral("\\alpha+1")));
    EXPECT_FALSE(warned->result()->hasErrors());
    EXPECT_NE(dynamic_cast<RenderMath*>(warned->shown()), nullptr);
    EXPECT_GT(warned->size().width(), 0);

    // The builder stores the address of the result it receives, so the test can check both how
    // often it ran and that it saw the very object the box keeps.
    QList<const ParseResult*> built;
    Math bad{.tex = QStringLiteral("x^1^2"), .errorBuilder = [&built](const ParseResult& r) {
                 built.append(&r);
                 return std::make_shared<SourceStandInBox>();
             }};
    const auto failed = shown(bad);
    EXPECT_TRUE(failed->result()->hasErrors());
    EXPECT_NE(dynamic_cast<SourceStandInBox*>(failed->shown()), nullptr);
    // A failed formula has no render box, so callers must test `renderMath()` for null before
    // using it.
    EXPECT_EQ(failed->renderMath(), nullptr);
    EXPECT_EQ(failed->cachedLayout(), nullptr);  // never laid out
    EXPECT_EQ(failed->size(), QSizeF(30, 12));
    ASSERT_EQ(built.size(), 1);
    EXPECT_EQ(built.front(), failed->result().get());

    // A parse limit is an error too.
    Math limited = element(QStringLiteral("\\def\\a{\\a}\\a"));
    const auto looped = shown(limited);
    EXPECT_TRUE(looped->result()->hasErrors());
    EXPECT_NE(dynamic_cast<SourceStandInBox*>(looped->shown()), nullptr);
}

// A formula past the node budget shows its text, which lays out as it shows when the box is
// laid out on demand: a word too long for any line, wrapped anywhere, settles in slices.
TEST(MathElement, AFormulaOverTheNodeBudgetShowsItsSourceLaidOutOnDemandUntilItSettles)
{
    // Repeating two characters 3n/2 times gives about 3n characters, where n is the piece size.
    // With n = 1000 that is 1500 repeats and 3000 characters, so the text spans several pieces.
    const QString tex = QStringLiteral("x+").repeated(3 * boxes::ParagraphBox::kPieceCharacters / 2);
    const auto source = [&tex](const ParseResult&) { return std::make_shared<boxes::ParagraphBox>(boxes::textSpan(tex)); };
    // Built directly and not through `shown`, which would lay it out at once; on-demand layout has
    // to be switched on before the first layout.
    auto box = std::dynamic_pointer_cast<MathBox>(Math{.tex = tex, .errorBuilder = source}.build());
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->result()->hasErrors());
    auto* text = dynamic_cast<boxes::ParagraphBox*>(box->shown());
    ASSERT_NE(text, nullptr);

    box->layOutOnDemand();
    const auto width = boxes::BoxConstraints::maxWidthOnly(400);
    box->layout(width, {});
    EXPECT_TRUE(box->hasPendingLayout());
    int slices = 0;
    // Each slice gets 20 ms, and the box is laid out again after it to take in the progress. The
    // cap of 1000 slices turns a layout that never settles into a failed check, not a hang.
    while (box->layoutPending(QDeadlineTimer(20)) && slices < 1000) {
        box->layout(width, {});
        ++slices;
    }
    // The loop ends without a layout after its last `layoutPending`, so one more is needed before
    // sizes are compared.
    box->layout(width, {});
    EXPECT_FALSE(box->hasPendingLayout()) << slices;

    // The reference is the same text laid out in one go at the same width; slicing must not change
    // the size or the line breaks.
    boxes::ParagraphBox whole(boxes::textSpan(tex));
    whole.layout(width, {});
    EXPECT_EQ(box->size(), whole.size());
    EXPECT_EQ(text->lineCount(), whole.lineCount());
    EXPECT_EQ(text->plain(), tex);
}

TEST(MathElement, UntrustedCommandsAreTypesetWithoutLinkClassOrImage)
{
    const auto box = shown(element(QStringLiteral("\\href{https://e.com}{x}\\class{c}{y}\\includegraphics{/etc/hostname}")));
    ASSERT_FALSE(box->result()->hasErrors());
    int untrusted = 0;
    for (const Diagnostic& d : box->result()->diagnostics())
        untrusted += d.code == DiagnosticCode::untrusted && d.severity == Severity::warning;
    // One warning for each of the three commands. Being warnings, they leave `hasErrors()` false
    // and the formula is still typeset.
    EXPECT_EQ(untrusted, 3);
    ASSERT_TRUE(box->renderMath());
    for (const DisplayItem& item : *box->cachedLayout()->items()) {
        EXPECT_FALSE(item.as<ImageItem>());
        EXPECT_TRUE(item.info.classes.isEmpty());
    }
}

TEST(MathElement, RegistersWhileAttachedAndLeavesWhenDisposed)
{
    // Declared before the box, so that it is destroyed after it: a box going away still has a
    // registrar to leave.
    boxes::testing::RecordingRegistrar registrar;
    boxes::LayoutContext context;
    context.selectionRegistrar = &registrar;
    auto box = shown(element(QStringLiteral("a+b")), context);
    RenderMath* render = box->renderMath();
    ASSERT_TRUE(render);
    EXPECT_EQ(registrar.selectables, QList<boxes::Selectable*>{render});
    // Without a registrar it is not selectable.
    box->layout({}, {});
    EXPECT_TRUE(registrar.selectables.isEmpty());
    box->layout({}, context);
    EXPECT_EQ(registrar.selectables.size(), 1);
    // This was the last owner, so the box is destroyed here, and its render box must leave the
    // registrar.
    box.reset();
    EXPECT_TRUE(registrar.selectables.isEmpty());
    // Join, leave on losing the registrar, join again, leave on destruction: four calls, with none
    // repeated.
    EXPECT_EQ(registrar.calls.size(), 4);
}
