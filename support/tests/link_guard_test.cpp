// Whole writes and recursive deletes with links planted at every name they touch.
#include "support/file_stamp.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"
#include "testing/base/planted_links.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace support;
using testing_support::allLinkKinds;
using testing_support::linkKindName;
using testing_support::Outside;
using testing_support::readFile;

namespace {

struct Places {
    QTemporaryDir tmp;
    Outside outside{tmp.filePath(QStringLiteral("outside"))};
    QString root = tmp.filePath(QStringLiteral("project"));
    QString at(const QString& relative) const { return QDir(root).filePath(relative); }
};

} // namespace

TEST(LinkGuard, WriteAtomicReplacesALinkAtItsTemporaryName)
{
    for (const auto kind : allLinkKinds()) {
        Places p;
        const QString file = p.at(QStringLiteral("texts/s/main.md"));
        p.outside.plant(file + QStringLiteral(".tmp"), kind);
        QString error;
        EXPECT_TRUE(writeAtomic(file, QByteArray("new"), &error, p.root)) << linkKindName(kind) << error.toStdString();
        EXPECT_EQ(readFile(file), "new") << linkKindName(kind);
        EXPECT_FALSE(isLink(file));
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".tmp")) || isLink(file + QStringLiteral(".tmp")));
        EXPECT_TRUE(p.outside.untouched()) << linkKindName(kind);
    }
}

TEST(LinkGuard, WriteAtomicRefusesALinkAtItsNameOrOnTheWayOut)
{
    for (const auto kind : allLinkKinds()) {
        Places p;
        const QString file = p.at(QStringLiteral("queue.json"));
        p.outside.plant(file, kind);
        QString error;
        EXPECT_FALSE(writeAtomic(file, QByteArray("new"), &error)) << linkKindName(kind);
        EXPECT_TRUE(error.contains(QStringLiteral("is a link"))) << error.toStdString();
        EXPECT_TRUE(isLink(file));

        // texts/s a link: nothing is made or written below it.
        p.outside.plant(p.at(QStringLiteral("texts/s")), kind);
        error.clear();
        EXPECT_FALSE(writeAtomic(p.at(QStringLiteral("texts/s/new/main.md")), QByteArray("x"), &error, p.root))
            << linkKindName(kind);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(p.outside.untouched()) << linkKindName(kind);
    }
    Places p;
    QString error;
    EXPECT_FALSE(writeAtomic(p.tmp.filePath(QStringLiteral("elsewhere/a.txt")), QByteArray("x"), &error, p.root));
    EXPECT_TRUE(error.contains(QStringLiteral("outside"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(p.tmp.filePath(QStringLiteral("elsewhere"))));
}

TEST(LinkGuard, WriteAtomicFollowsLinksThatStayInside)
{
    Places p;
    QDir().mkpath(p.at(QStringLiteral("real/sets")));
    // The root itself reached through a link, and a folder inside linking to another inside.
    const QString viaLink = p.tmp.filePath(QStringLiteral("product-link"));
    ASSERT_TRUE(QFile::link(p.root, viaLink));
    ASSERT_TRUE(QFile::link(p.at(QStringLiteral("real/sets")), p.at(QStringLiteral("sets"))));
    QString error;
    EXPECT_TRUE(writeAtomic(viaLink + QStringLiteral("/sets/s1/manifest.json"), QByteArray("{}"), &error, viaLink))
        << error.toStdString();
    EXPECT_EQ(readFile(p.at(QStringLiteral("real/sets/s1/manifest.json"))), "{}");
}

// A folder that was moved or deleted is never made again at its old path by a late write:
// folders are made only below a root that exists.
TEST(LinkGuard, WritesNeverMakeTheirRoot)
{
    Places p;
    const QString file = p.at(QStringLiteral("sets/s1/work/main/recipe.json"));
    QString error;
    EXPECT_FALSE(writeAtomic(file, QByteArray("{}"), &error, p.root));
    EXPECT_EQ(error, missingFolderError(p.root));
    EXPECT_TRUE(keepVersion(file, QByteArray("{}"), p.root, &error).isEmpty());
    EXPECT_FALSE(confineFolder(p.root, p.at(QStringLiteral("sets/s1")), true, &error));
    EXPECT_FALSE(QFileInfo::exists(p.root));
    // Below a root that is there, the missing folders are made.
    ASSERT_TRUE(QDir().mkpath(p.root));
    EXPECT_TRUE(writeAtomic(file, QByteArray("{}"), &error, p.root)) << error.toStdString();
    EXPECT_EQ(readFile(file), "{}");
}

TEST(LinkGuard, RemoveTreeRemovesLinksInsideAsLinks)
{
    Places p;
    const QString tree = p.at(QStringLiteral("texts/s"));
    int n = 0;
    for (const auto kind : allLinkKinds()) {
        p.outside.plant(QDir(tree).filePath(QStringLiteral("deep/l%1").arg(n)), kind);
        p.outside.plant(QDir(tree).filePath(QStringLiteral("l%1").arg(n++)), kind);
    }
    testing_support::writeFile(QDir(tree).filePath(QStringLiteral("main.md")), "x");
    QString error;
    EXPECT_TRUE(removeTree(tree, p.at(QStringLiteral("texts")), &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(p.outside.untouched());
    EXPECT_TRUE(removeTree(tree, p.root)); // nothing there
}

TEST(LinkGuard, RemoveTreeRefusesALinkAtItsNameOrOnTheWayOut)
{
    for (const auto kind : allLinkKinds()) {
        Places p;
        const QString tree = p.at(QStringLiteral("texts/s"));
        p.outside.plant(tree, kind);
        QString error;
        EXPECT_FALSE(removableTree(tree, p.root, &error)) << linkKindName(kind);
        EXPECT_FALSE(removeTree(tree, p.root, &error)) << linkKindName(kind);
        EXPECT_TRUE(error.contains(QStringLiteral("is a link"))) << error.toStdString();
        EXPECT_TRUE(isLink(tree));
        EXPECT_TRUE(p.outside.untouched()) << linkKindName(kind);
    }
    Places p;
    p.outside.plant(p.at(QStringLiteral("texts")), testing_support::LinkKind::folder);
    QDir().mkpath(p.outside.folder() + QStringLiteral("/s"));
    EXPECT_FALSE(removeTree(p.at(QStringLiteral("texts/s")), p.root));
    EXPECT_TRUE(QFileInfo(p.outside.folder() + QStringLiteral("/s")).isDir());
    EXPECT_FALSE(removeTree(p.root, p.root));
}

namespace {

// Every kind of thing that must not be read at a file's name: the links of the table, a
// FIFO (which would block a plain open), and a file over the cap.
struct PlantedCase {
    std::string name;
    std::function<void(Places&, const QString&)> plant;
    bool regular = false; // a regular file, which a folder scan lists
};

std::vector<PlantedCase> plantedCases()
{
    std::vector<PlantedCase> cases;
    for (const auto kind : allLinkKinds())
        cases.push_back({linkKindName(kind), [kind](Places& p, const QString& at) { p.outside.plant(at, kind); }});
    cases.push_back({"a FIFO", [](Places&, const QString& at) {
                         QDir().mkpath(QFileInfo(at).absolutePath());
                         ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
                     }});
    cases.push_back({"a file over the cap", [](Places&, const QString& at) {
                         testing_support::writeFile(at, QByteArray(2048, 'x'));
                     },
                     true});
    return cases;
}

} // namespace

TEST(LinkGuard, ReadsRefuseWhatIsPlantedAtTheNameOrOnTheWay)
{
    for (const PlantedCase& c : plantedCases()) {
        for (const char* where : {"texts/s/main.md", "texts/s"}) {
            Places p;
            const QString planted = p.at(QString::fromLatin1(where));
            c.plant(p, planted);
            const QString file = p.at(QStringLiteral("texts/s/main.md"));
            QString error;
            EXPECT_FALSE(readInside(p.root, file, 1024, &error)) << c.name << " at " << where;
            EXPECT_FALSE(error.isEmpty()) << c.name;
            // A file over the cap is refused only by a whole read.
            const bool listed = c.regular && QFileInfo(planted).fileName() == u"main.md";
            EXPECT_EQ(regularInside(p.root, file), listed) << c.name << " at " << where;
            EXPECT_EQ(openInside(p.root, file) != nullptr, listed) << c.name << " at " << where;
            EXPECT_EQ(filesInside(p.root, p.at(QStringLiteral("texts/s"))).size(), listed ? 1 : 0) << c.name << " at " << where;
            EXPECT_TRUE(p.outside.untouched()) << c.name;
        }
    }
    Places p;
    testing_support::writeFile(p.at(QStringLiteral("texts/s/main.md")), "mine");
    testing_support::writeFile(p.at(QStringLiteral("texts/s/b.md")), "b");
    QDir().mkpath(p.at(QStringLiteral("texts/s/sub")));
    p.outside.plant(p.at(QStringLiteral("texts/s/c.md")), testing_support::LinkKind::file);
    EXPECT_EQ(readInside(p.root, p.at(QStringLiteral("texts/s/main.md")), 4), QByteArray("mine"));
    QString error;
    EXPECT_FALSE(readInside(p.root, p.at(QStringLiteral("texts/s/main.md")), 3, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("larger than 3 bytes"))) << error.toStdString();
    EXPECT_FALSE(readInside(p.root, p.at(QStringLiteral("texts/s/none.md")), 4, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << error.toStdString();
    EXPECT_FALSE(readInside(p.root, p.outside.file(), 100, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("outside"))) << error.toStdString();
    EXPECT_EQ(filesInside(p.root, p.at(QStringLiteral("texts/s"))),
              (QStringList{p.at(QStringLiteral("texts/s/b.md")), p.at(QStringLiteral("texts/s/main.md"))}));
    const auto opened = openInside(p.root, p.at(QStringLiteral("texts/s/b.md")));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->readAll(), QByteArray("b"));
}

namespace {

// Until stopped, swaps `path` again and again for a link to `target`, moving the real one
// to `aside` and back, on a thread of its own.
class LinkSwapper {
public:
    LinkSwapper(const QString& path, const QString& aside, const QString& target)
        : _real(QFile::encodeName(path)), _moved(QFile::encodeName(aside)), _target(QFile::encodeName(target)),
          _thread([this] {
              while (!_done) {
                  ::rename(_real.constData(), _moved.constData());
                  ::symlink(_target.constData(), _real.constData());
                  ::unlink(_real.constData());
                  ::rename(_moved.constData(), _real.constData());
              }
          })
    {
    }
    ~LinkSwapper() { stop(); }
    void stop()
    {
        _done = true;
        if (_thread.joinable())
            _thread.join();
    }

private:
    const QByteArray _real, _moved, _target;
    std::atomic<bool> _done{false};
    std::thread _thread;
};

} // namespace

// The folder written into is swapped for a link to the outside, again and again, while a
// thousand files are written: every write lands inside or is refused, none outside.
TEST(LinkGuard, WritesLandInsideWhileAFolderIsSwappedForALink)
{
    Places p;
    const QString texts = p.at(QStringLiteral("texts/s"));
    const QString aside = p.at(QStringLiteral("texts/aside"));
    QDir().mkpath(texts);
    LinkSwapper swapper(texts, aside, p.outside.folder());
    int written = 0;
    for (int i = 0; i < 1000; ++i)
        written += writeAtomic(QDir(texts).filePath(QStringLiteral("v%1.md").arg(i)), QByteArray("text"), nullptr, p.root);
    swapper.stop();
    EXPECT_GT(written, 0);
    EXPECT_TRUE(p.outside.untouched());
}

// The file an editor stamps is swapped for a link to the outside, again and again: a
// stamped read gives the file's own bytes or nothing, never the outside's.
TEST(LinkGuard, StampedReadsNeverTakeALinkSwappedIn)
{
    Places p;
    const QString file = p.at(QStringLiteral("texts/s/main.md"));
    const QString aside = p.at(QStringLiteral("texts/s/aside.md"));
    testing_support::writeFile(file, "mine");
    LinkSwapper swapper(file, aside, p.outside.file());
    int read = 0;
    for (int i = 0; i < 5000; ++i) {
        QByteArray bytes;
        FileStamp stamp;
        if (readStamped(file, 1024, &bytes, &stamp)) {
            ++read;
            EXPECT_EQ(bytes, QByteArray("mine"));
            EXPECT_EQ(stamp, FileStamp::ofBytes(QByteArray("mine")));
        }
    }
    swapper.stop();
    EXPECT_GT(read, 0);
    EXPECT_TRUE(p.outside.untouched());
}

// A folder's entries as they stand: a link is listed as a link, never followed, and a folder
// reached through a link leading out of the root lists nothing.
TEST(LinkGuard, EntriesInsideNameWhatStandsWithoutFollowingIt)
{
    Places p;
    testing_support::writeFile(p.at(QStringLiteral("set/a.mp4")), "video");
    QDir().mkpath(p.at(QStringLiteral("set/sub")));
    p.outside.plant(p.at(QStringLiteral("set/link.mp4")), testing_support::LinkKind::file);
    p.outside.plant(p.at(QStringLiteral("linked")), testing_support::LinkKind::folder);
    const QList<FolderEntry> entries = entriesInside(p.root, p.at(QStringLiteral("set")));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].path, QDir::toNativeSeparators(p.at(QStringLiteral("set/a.mp4"))));
    EXPECT_EQ(entries[0].kind, FolderEntry::Kind::file);
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_EQ(entries[1].kind, FolderEntry::Kind::link);
    EXPECT_EQ(entries[2].kind, FolderEntry::Kind::folder);
    EXPECT_EQ(filesInside(p.root, p.at(QStringLiteral("set"))),
              QStringList{QDir::toNativeSeparators(p.at(QStringLiteral("set/a.mp4")))});
    EXPECT_TRUE(entriesInside(p.root, p.at(QStringLiteral("linked"))).isEmpty());
    EXPECT_TRUE(entriesInside(p.root, p.at(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(p.outside.untouched());
}

// An empty root reaches nothing: no read, no listing, no folder made, no write.
TEST(LinkGuard, AnEmptyRootIsRefused)
{
    Places p;
    testing_support::writeFile(p.at(QStringLiteral("a.txt")), "text");
    QString error;
    EXPECT_FALSE(readInside(QString(), p.at(QStringLiteral("a.txt")), 100, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(regularInside(QString(), p.at(QStringLiteral("a.txt"))));
    EXPECT_TRUE(entriesInside(QString(), p.root).isEmpty());
    EXPECT_FALSE(confineFolder(QString(), p.at(QStringLiteral("made")), true));
    EXPECT_FALSE(QFileInfo::exists(p.at(QStringLiteral("made"))));
}

TEST(LinkGuard, OneNameIsOneComponentOfAPath)
{
    for (const QString& name : {QStringLiteral("2026-12-14-launch-en"), QStringLiteral("a.b"), QStringLiteral("..."),
                                QString(255, u'x'), QString(127, QChar(0x0416)) /* 254 bytes */})
        EXPECT_TRUE(isOneName(name)) << name.left(20).toStdString();
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                                QStringLiteral("a\\b"), QStringLiteral("../x"), QString::fromUtf8("a\0b", 3),
                                QString(256, u'x'), QString(128, QChar(0x0416)) /* 256 bytes */})
        EXPECT_FALSE(isOneName(name)) << name.left(20).toStdString();
}
