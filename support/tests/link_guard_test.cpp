// Whole writes and recursive deletes with links planted at every name they touch.
#include "support/link_guard.h"
#include "support/write_atomic.h"
#include "testing/planted_links.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
