#include "boxes/column_box.h"
#include "boxes/tests/probe_box.h"

#include <gtest/gtest.h>
#include <functional>

using namespace boxes;
using namespace boxes::testing;

namespace {

struct AmbientTheme {
    int accent = 1;
};

} // namespace

TEST(LayoutContext, AmbientValuesCompareAndLayTheBoxOutAgain)
{
    const auto theme = std::make_shared<const AmbientTheme>();
    LayoutContext base;
    base.inherited.set(theme);
    ASSERT_EQ(base.inherited.find<AmbientTheme>(), theme);
    EXPECT_EQ(base.inherited.find<int>(), nullptr);

    LayoutContext same = base;
    same.inherited.set(std::make_shared<const AmbientTheme>(*theme));
    same.inherited.set(theme); // the same entry object again
    EXPECT_TRUE(same == base);

    // What boxes paint in (colours, the selection colour) takes no new layout: the box
    // takes the new context as it is.
    struct Case {
        const char* name;
        std::function<void(LayoutContext&)> change;
        bool laysOut;
    };
    const Case cases[] = {
        {"direction", [](LayoutContext& c) { c.textDirection = Qt::RightToLeft; }, true},
        {"selection colour", [](LayoutContext& c) { c.selectionColor = QColor(0x33, 0xB5, 0xE5, 0x66); }, false},
        {"colours", [](LayoutContext& c) { c.colors = ColorScheme::baseline(Brightness::dark); }, false},
        {"an equal entry in a new object", [&](LayoutContext& c) { c.inherited.set(std::make_shared<const AmbientTheme>(*theme)); }, true},
        {"an entry removed", [](LayoutContext& c) { c.inherited.set<AmbientTheme>(nullptr); }, true},
        {"high contrast", [](LayoutContext& c) { c.highContrast = true; }, true},
        {"reduced motion", [](LayoutContext& c) { c.reduceMotion = true; }, true},
        {"the text's colour", [](LayoutContext& c) { c.defaultTextStyle.color = QColor(Qt::red); }, true},
        {"text scale", [](LayoutContext& c) { c.textScale = 1.5; }, true},
        {"bold text", [](LayoutContext& c) { c.boldText = true; }, true},
        {"text theme", [](LayoutContext& c) { c.textTheme.bodyMedium.fontSize = 20; }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LayoutContext other = base;
        k.change(other);
        EXPECT_FALSE(other == base);
        EXPECT_EQ(other.sameLayout(base), !k.laysOut);
        ProbeBox box;
        const auto constraints = BoxConstraints::maxWidthOnly(100);
        box.layout(constraints, base);
        box.layout(constraints, same);
        EXPECT_EQ(box.layouts, 1);
        box.layout(constraints, other);
        EXPECT_EQ(box.layouts, k.laysOut ? 2 : 1);
        EXPECT_TRUE(box.context() == other);
    }
}

TEST(LayoutContext, BoxesLaidOutInEqualContextsHoldOneCopy)
{
    LayoutContext base;
    base.viewWidth = 640;
    LayoutContext equal = base; // another object of the same value
    LayoutContext wider = base;
    wider.viewWidth = 900;
    ProbeBox a, b, c;
    const auto constraints = BoxConstraints::maxWidthOnly(100);
    a.layout(constraints, base);
    b.layout(constraints, equal);
    c.layout(constraints, wider);
    EXPECT_EQ(&a.context(), &b.context());
    EXPECT_NE(&a.context(), &c.context());
    EXPECT_EQ(c.context().viewWidth, 900);
    // A new context for one box leaves the copy the others hold as it was.
    a.layout(constraints, wider);
    EXPECT_EQ(a.context().viewWidth, 900);
    EXPECT_EQ(b.context().viewWidth, 640);
    EXPECT_EQ(b.layouts, 1);
}

TEST(LayoutContext, ChildrenOfOneParentTakeItsNewContextAsEachAloneWould)
{
    // The children compare their context with the parent's new one once for all of them; a
    // context made anew, maybe where a freed one lay, is compared again. (New colours alone
    // reach no child: it paints in those of the paint.)
    QList<std::shared_ptr<ProbeBox>> probes;
    QList<BoxPtr> children;
    for (int k = 0; k < 3; ++k) {
        probes << std::make_shared<ProbeBox>();
        children << probes.back();
    }
    ColumnBox column(children);
    const auto constraints = BoxConstraints::maxWidthOnly(100);
    const auto expectChildren = [&](int layouts, const LayoutContext& context) {
        for (const auto& probe : probes) {
            EXPECT_EQ(probe->layouts, layouts);
            EXPECT_TRUE(probe->context().sameLayout(context));
        }
    };
    int layouts = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        LayoutContext wide;
        wide.viewWidth = 800 + round;
        column.layout(constraints, wide);
        expectChildren(++layouts, wide);
        LayoutContext dark = wide;
        dark.colors = ColorScheme::baseline(Brightness::dark);
        column.layout(constraints, dark);
        expectChildren(layouts, dark);
        LayoutContext narrow = dark;
        narrow.viewWidth = 600 + round;
        column.layout(constraints, narrow);
        expectChildren(++layouts, narrow);
        column.layout(constraints, LayoutContext(narrow));
        expectChildren(layouts, narrow);
    }
}
