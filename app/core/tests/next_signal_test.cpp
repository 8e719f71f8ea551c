#include "app/core/next_signal.h"
#include "testing/base/test_support.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace core;

namespace {

QCoro::Task<void> waitOnce(QTimer* sender, int* resumed)
{
    co_await nextSignal(sender, &QTimer::objectNameChanged);
    ++*resumed;
}

} // namespace

// A burst of emissions resumes the waiter once; the later queued calls find it spent.
// (Awaiting the signal through qCoro here touched the finished awaiter: ASan saw it.)
TEST(NextSignal, BurstResumesOnceAndSpentCallsAreHarmless)
{
    QTimer sender;
    int resumed = 0;
    waitOnce(&sender, &resumed);
    sender.setObjectName(QStringLiteral("a"));
    sender.setObjectName(QStringLiteral("b"));
    sender.setObjectName(QStringLiteral("c"));
    EXPECT_EQ(resumed, 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(sender.children().isEmpty());
}

TEST(NextSignal, SenderGoneLeavesNothingBehind)
{
    auto* sender = new QTimer;
    int resumed = 0;
    waitOnce(sender, &resumed);
    EXPECT_EQ(sender->children().size(), 1);
    delete sender;
    QCoreApplication::processEvents();
    EXPECT_EQ(resumed, 0);
}
