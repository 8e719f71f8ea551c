/*
 * Checks that an exception escaping a detached coroutine becomes one log line naming the job, with
 * the reason added only when it is a std::exception.
 */
#include "app/core/detached.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace core;

namespace {

QStringList tasksLog;

void keepTasksMessage(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (QByteArray(context.category) == "clipforge.tasks")
        tasksLog << text;
}

QCoro::Task<int> failing(bool standard)
{
    if (standard)
        throw std::runtime_error("disk full");
    throw 7;
    // Never reached, but it makes the function a coroutine, so either throw is kept in the task
    // instead of reaching the caller.
    co_return 0;
}

TEST(Detached, WhatATaskThrowsIsLoggedUnderTheTasksCategory)
{
    tasksLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepTasksMessage);
    startDetached(failing(true), QStringLiteral("saving the plan"));
    startDetached(failing(false), QStringLiteral("reading the log"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(tasksLog, QStringList({"saving the plan failed: disk full", "reading the log failed"}));
}

} // namespace
