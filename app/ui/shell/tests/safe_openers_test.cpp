// The openers of outside addresses and of a set's video files: only a web address reaches
// the browser, only a video inside the set folder its program; everything else is shown.
#include "app/core/platform/system_open.h"
#include "app/ui/common/open_video.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

using testing_support::readFile;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace {

// An xdg-open first on PATH that appends its argument to a file.
class RecordingOpener {
public:
    // The script prints its first argument through '%s', so a percent sign in an address is kept
    // as it is, and it appends, so several openings leave one line each.
    RecordingOpener()
    {
        _oldPath = qgetenv("PATH");
        writeFile(_dir.filePath("xdg-open"),
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log().toUtf8() + "'\n", true);
        // The folder goes in front, so a lookup finds this xdg-open before the system's, while the
        // rest of PATH keeps working. The environment belongs to the whole process, which is why
        // the destructor puts the old value back.
        qputenv("PATH", _dir.path().toLocal8Bit() + ":" + _oldPath);
    }
    ~RecordingOpener() { qputenv("PATH", _oldPath); }

    QString log() const { return _dir.filePath("opened.txt"); }
    // Skipping empty parts drops the piece after the last newline, so one opening gives a list of
    // one.
    QStringList opened() const { return QString::fromUtf8(readFile(log())).split(u'\n', Qt::SkipEmptyParts); }

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
};

TEST(SafeOpeners, OnlyHttpAndHttpsAddressesWithAHostAreWebAddresses)
{
    const struct {
        const char* text;
        bool web;
    } cases[] = {
        {"https://x.test/v", true}, {"http://x", true},          {" https://x.test ", true},
        {"javascript:x", false},     {"file:///etc/passwd", false}, {"mailto:a@b", false},
        {"x.test", false},           {"", false},                   {"https://", false},
        {"ftp://x.test/f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::isWebAddress(QString::fromUtf8(c.text)), c.web) << c.text;
}

TEST(SafeOpeners, AnAddressThatIsNoWebAddressOpensNothing)
{
    RecordingOpener opener;
    EXPECT_FALSE(platform::openWebAddress("javascript:alert(1)"));
    EXPECT_FALSE(platform::openWebAddress("file:///etc/passwd"));
    EXPECT_TRUE(platform::openWebAddress("https://x.test/v?a=1"));
    // The opener is a separate process and writes its line some time after the call has returned.
    ASSERT_TRUE(spinUntil([&] { return !opener.opened().isEmpty(); }));
    EXPECT_EQ(opener.opened(), QStringList{"https://x.test/v?a=1"});
}

TEST(SafeOpeners, OnlyAVideoInsideTheSetFolderOpensTheRestIsRevealed)
{
    QTemporaryDir root;
    const QString set = testing_support::setFolderIn(root.path());
    // The length is given because the bytes include zeros, at the first of which a plain C string
    // would end: 4 + 8 + 4 makes 16. The literal is split after \x18 because the f that follows is
    // a hex digit and would be read as part of the escape.
    const QByteArray mp4("\0\0\0\x18" "ftypmp42\0\0\0\0", 16);
    writeFile(set + "/video/main.mp4", mp4);
    writeFile(set + "/video/text.mp4", "#!/bin/sh\n");
    writeFile(set + "/video/run.sh", "#!/bin/sh\n", true);
    writeFile(root.filePath("elsewhere/other.mp4"), mp4);
    ASSERT_TRUE(QFile::link(root.filePath("elsewhere/other.mp4"), set + "/video/linked.mp4"));
    ASSERT_TRUE(QFile::link(root.filePath("elsewhere"), set + "/linked"));
    QWidget context;
    RecordingOpener opener;
    // Empties the log first, so the result belongs to this call alone, and gives an empty string
    // if nothing was opened in time. Cases that expect nothing pass a short wait, as they use up
    // all of it.
    const auto openedAfter = [&](const QString& path, int wait = 10000) {
        QFile::remove(opener.log());
        ui::openVideoFile(&context, set, path);
        spinUntil([&] { return !opener.opened().isEmpty(); }, wait);
        return opener.opened().value(0);
    };
    EXPECT_EQ(openedAfter("video/main.mp4"), QDir::toNativeSeparators(set + "/video/main.mp4"));
    // A full path into the set folder counts the same as one relative to it.
    EXPECT_EQ(openedAfter(set + "/video/main.mp4"), QDir::toNativeSeparators(set + "/video/main.mp4"));
    EXPECT_EQ(openedAfter("video/run.sh"), set + "/video");
    EXPECT_EQ(openedAfter("video/text.mp4"), set + "/video"); // named as a video, not one
    // A place elsewhere, stored or through a link, is neither opened nor shown.
    EXPECT_EQ(openedAfter("video/linked.mp4", 500), "");
    EXPECT_EQ(openedAfter("../../elsewhere/other.mp4", 500), "");
    EXPECT_EQ(openedAfter(root.filePath("elsewhere/other.mp4"), 500), "");
    // By its text this path stays inside the set folder; only following the linked directory shows
    // that it leads out.
    EXPECT_EQ(openedAfter("linked/other.mp4", 500), "");
}

} // namespace
