/*
 * Tests how boxes join a selection registrar, report changed geometry and are placed and painted
 * by a host. Two tests put probe boxes under a `BoxHost`, render it and compare what the probes
 * and the recording registrar noted; the listener test drives a lone probe without a host.
 */
#include "boxes/box_host.h"
#include "boxes/column_box.h"
#include "boxes/padding_box.h"

#include "boxes/tests/probe_box.h"
#include "boxes/tests/recording_registrar.h"

#include <gtest/gtest.h>

using namespace boxes;
using namespace boxes::testing;

TEST(Selection, SelectablesFollowTheirRegistrarAndLearnTheirHostOrigin)
{
    // Declared before the boxes and the host, so it is destroyed after them: a probe still calls
    // `setRegistrar(nullptr)` in its destructor.
    RecordingRegistrar registrar;
    LayoutContext context;
    context.selectionRegistrar = &registrar;
    auto first = std::make_shared<ProbeBox>(QSizeF(40, 20));
    auto second = std::make_shared<ProbeBox>(QSizeF(40, 20));
    auto column = std::make_shared<ColumnBox>(QList<BoxPtr>{first, second}, 5);
    BoxHost host(std::make_shared<PaddingBox>(column, EdgeInsets{10, 7, 0, 0}), context);
    host.resize(200, host.heightForWidth(200));
    host.grab();

    EXPECT_EQ(registrar.selectables, (QList<Selectable*>{first.get(), second.get()}));
    EXPECT_EQ(first->hostOrigin(), QPointF(10, 7));
    // The top padding of 7, the first box's height of 20 and the spacing of 5 make 32.
    EXPECT_EQ(second->hostOrigin(), QPointF(10, 32));
    EXPECT_EQ(registrar.dispatch(SelectionEvent::selectWord(QPointF(15, 35))),
              (QList<SelectionResult>{SelectionResult::end, SelectionResult::end}));
    ASSERT_EQ(second->events.size(), 1);
    // The event at (15, 35) less the origin (10, 32) is (5, 3).
    EXPECT_EQ(second->toLocal(second->events[0].position), QPointF(5, 3));

    // A destroyed box leaves the registrar and gets nothing more.
    Selectable* gone = second.get();
    // The box dies only with its last owner, so the column handle, the host's old root and
    // `second` all have to go. `gone` is compared as an address and not dereferenced.
    column.reset();
    host.setRoot(std::make_shared<PaddingBox>(first, EdgeInsets{}));
    second.reset();
    host.grab();
    EXPECT_EQ(registrar.selectables, QList<Selectable*>{first.get()});
    EXPECT_EQ(registrar.calls.back(), std::make_pair(RecordingRegistrar::Call::remove, gone));
    EXPECT_EQ(first->hostOrigin(), QPointF(0, 0));

    // A context without the registrar takes the box out of it.
    host.setLayoutContext(LayoutContext{});
    host.grab();
    EXPECT_TRUE(registrar.selectables.isEmpty());
    registrar.dispatch(SelectionEvent::selectAll());
    // The one event is the earlier `selectWord`; `selectAll` found the registrar empty.
    EXPECT_EQ(first->events.size(), 1);
}

TEST(Selection, ListenersAreToldOfChangesFromACopy)
{
    ProbeBox box;
    int told = 0, otherTold = 0;
    int self = -1;
    // The id is known only once the call returns, so the callback captures `self` by reference.
    // Its removal during the notification must not cost the second listener its turn.
    self = box.addGeometryListener([&] {
        ++told;
        box.removeGeometryListener(self);
    });
    box.addGeometryListener([&] { ++otherTold; });

    SelectionGeometry geometry;
    geometry.status = SelectionStatus::collapsed;
    box.showGeometry(geometry);
    box.showGeometry(geometry); // unchanged: nobody is told
    EXPECT_EQ(told, 1);
    EXPECT_EQ(otherTold, 1);

    geometry.status = SelectionStatus::uncollapsed;
    geometry.selectionRects = {QRectF(0, 0, 4, 4)};
    box.showGeometry(geometry);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(otherTold, 2);
    EXPECT_EQ(box.value(), geometry);
}

TEST(Selection, TheHostPaintsOnlyTheExposedChildrenAndPlacesAllInTreeOrder)
{
    RecordingRegistrar registrar;
    QList<BoxPtr> children;
    QList<ProbeBox*> probes;
    for (int k = 0; k < 8; ++k) {
        auto probe = std::make_shared<ProbeBox>(QSizeF(40, 100));
        probes << probe.get();
        children << probe;
    }
    BoxHost host(std::make_shared<ColumnBox>(children));
    host.setSelectionRegistrar(&registrar);
    host.resize(200, host.heightForWidth(200));
    QImage image(200, 800, QImage::Format_ARGB32);
    // Each probe is 100 high, so the 150 exposed rows cover the first probe and half of the
    // second; probe 5 starts at 500.
    host.render(&image, QPoint(), QRegion(0, 0, 200, 150));
    EXPECT_EQ(probes[0]->paints, 1);
    EXPECT_EQ(probes[1]->paints, 1);
    EXPECT_EQ(probes[5]->paints, 0);
    // Laid out, every one is registered with its origin and place, painted or not.
    EXPECT_EQ(registrar.selectables.size(), 8);
    EXPECT_EQ(probes[6]->hostOrigin(), QPointF(0, 600));
    EXPECT_EQ(probes[6]->hostOrder(), (QList<int>{0, 6}));
}
