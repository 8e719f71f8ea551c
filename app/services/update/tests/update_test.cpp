/*
 * Checks the self-update's folder clean-up on real files and the update checker's start on its
 * process-wide instance. The first test points TMPDIR at a temporary folder before it asks for the
 * work folder, so the deletion happens there.
 */
#include "app/services/update/self_update.h"
#include "app/services/update/update_checker.h"

#include "support/write_atomic.h"
#include "testing/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SelfUpdate, CleanLeftoversDeletesOnlyTheUpdateFolder)
{
    QTemporaryDir tmp;
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    ASSERT_TRUE(support::writeAtomic(tmp.filePath("clipforge-update/data/app.so"), QByteArray("x")));
    ASSERT_TRUE(support::writeAtomic(tmp.filePath("other/keep.txt"), QByteArray("x")));
    EXPECT_EQ(SelfUpdate::workFolder(), tmp.filePath("clipforge-update"));
    testing_support::await(SelfUpdate::cleanLeftovers());
    EXPECT_FALSE(QDir(tmp.filePath("clipforge-update")).exists());
    EXPECT_TRUE(QFile::exists(tmp.filePath("other/keep.txt")));
    testing_support::await(SelfUpdate::cleanLeftovers()); // nothing there: no failure
    qputenv("TMPDIR", old);
}

TEST(UpdateChecker, StartChecksAtOnceAndEveryTwelveHours)
{
    UpdateChecker& c = UpdateChecker::instance();
    // The instance is shared by the whole process, so the counts are compared with this one rather
    // than with zero.
    const int before = c.checksStarted();
    c.start();
    // The count has already risen when start() returns, because check() increments it before its
    // first co_await.
    EXPECT_EQ(c.checksStarted(), before + 1);
    EXPECT_TRUE(c.isRunning());
    c.start();
    EXPECT_EQ(c.checksStarted(), before + 2);
    EXPECT_EQ(UpdateChecker::periodSeconds, 12 * 3600);
}

} // namespace
