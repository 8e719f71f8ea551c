/*
 * Runs openInSystem and revealInSystem against a scripted xdg-open and checks which arguments
 * reach it. SetUp puts the script's folder first on PATH, the script appends to a file beside
 * itself, and recorded() reads that file back. Each test awaits the call first, so the file is
 * complete when it is read.
 */
#include "app/core/utils.h"

#include "testing/base/test_support.h"
#include "support/write_atomic.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;

namespace {

// A stand-in xdg-open first on PATH that records its arguments, one a line.
class SystemOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no file manager: the fallback is used
        _oldPath = qgetenv("PATH");
        testing_support::writeFile(
            _tmp.filePath("xdg-open"),
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/args\"; done\n",
            true);
        // The old PATH stays behind the test folder because the script itself still needs dirname.
        qputenv("PATH", QFile::encodeName(_tmp.path()) + ":" + _oldPath);
    }
    void TearDown() override { qputenv("PATH", _oldPath); }

    QStringList recorded()
    {
        // Skipping empty parts drops the piece after the last newline.
        return QString::fromUtf8(testing_support::readFile(_tmp.filePath("args")))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir _tmp;
    QByteArray _oldPath;
};

TEST_F(SystemOpen, PathGoesWholeWithoutShell)
{
    const QString odd = _tmp.filePath("a b; touch pwned $(id).mp4");
    testing_support::await(openInSystem(odd));
    EXPECT_EQ(recorded(), QStringList{odd});
    EXPECT_FALSE(QFile::exists(_tmp.filePath("pwned")));
}

TEST_F(SystemOpen, RevealFallsBackToTheFolder)
{
    ASSERT_TRUE(support::writeAtomic(_tmp.filePath("sub dir/file.mp4"), QByteArray("x")));
    testing_support::await(revealInSystem(_tmp.filePath("sub dir/file.mp4")));
    EXPECT_EQ(recorded(), QStringList{_tmp.filePath("sub dir")});
}

TEST_F(SystemOpen, MissingProgramIsIgnored)
{
    // The check here is that both awaits return; TearDown restores PATH.
    qputenv("PATH", "/nonexistent");
    testing_support::await(openInSystem(_tmp.filePath("x")));
    testing_support::await(revealInSystem(_tmp.filePath("x")));
    SUCCEED();
}

} // namespace
