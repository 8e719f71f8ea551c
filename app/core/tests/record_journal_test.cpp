// The records' lock and the journal beside a record's whole: the lock keeps a second writer
// out until its deadline and is taken again by its own thread; a link at its name is never
// opened. A reader takes only whole lines, a torn tail is cut by the next append, and a
// reader that stood in a journal a compaction removed reads the new whole.
#include "app/core/lock_file.h"
#include "app/core/record_journal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>

using namespace core;
using namespace std::chrono_literals;

namespace {

TEST(RecordLock, OneWriterAtATimeItsOwnThreadAgainAndNoLink)
{
    QTemporaryDir tmp;
    {
        const RecordLock held(tmp.path());
        ASSERT_TRUE(held.held()) << held.error().toStdString();
        const RecordLock again(tmp.path()); // a nested write of the same thread
        EXPECT_TRUE(again.held());
        std::atomic<bool> other{true};
        QThread* t = QThread::create([&] { other = RecordLock(tmp.path(), 50ms).held(); });
        t->start();
        t->wait();
        delete t;
        EXPECT_FALSE(other); // kept out past its deadline
    }
    std::atomic<bool> after{false};
    QThread* t = QThread::create([&] { after = RecordLock(tmp.path(), 50ms).held(); });
    t->start();
    t->wait();
    delete t;
    EXPECT_TRUE(after);

    QTemporaryDir linked;
    ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("elsewhere")), linked.filePath(QString::fromLatin1(RecordLock::fileName))));
    const RecordLock refused(linked.path(), 50ms);
    EXPECT_FALSE(refused.held());
    EXPECT_FALSE(refused.error().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("elsewhere"))));
}

TEST(RecordJournal, WholeLinesOnlyATornTailIsCutAndACompactionIsSeen)
{
    QTemporaryDir tmp;
    const RecordJournal journal(tmp.filePath(QStringLiteral("record.json")));
    QString error;
    ASSERT_TRUE(journal.append("{\"n\":1}", &error)) << error.toStdString();
    ASSERT_TRUE(journal.append("{\"n\":2}", &error));
    std::optional<RecordJournal::Read> read = journal.readSince({}, &error);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->fresh);
    EXPECT_EQ(read->lines, (QList<QByteArray>{"{\"n\":1}", "{\"n\":2}"}));

    // A writer killed mid-line: readers skip the torn tail, the next append cuts it.
    {
        QFile file(journal.journalPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("{\"n\":3, torn");
    }
    const RecordJournal::Mark mark = read->mark;
    read = journal.readSince(mark, &error);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->fresh);
    EXPECT_TRUE(read->lines.isEmpty());
    ASSERT_TRUE(journal.append("{\"n\":4}", &error));
    read = journal.readSince(mark, &error);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->lines, QList<QByteArray>{"{\"n\":4}"});

    // A compaction by another writer: the old mark reads the new whole and the new journal.
    const auto compacted = journal.compact([](const RecordJournal::Read& all) {
        return QByteArray::number(all.lines.size());
    });
    ASSERT_TRUE(compacted);
    ASSERT_TRUE(journal.append("{\"n\":5}", &error));
    read = journal.readSince(mark, &error);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->fresh);
    EXPECT_EQ(read->whole, QByteArray("3"));
    EXPECT_EQ(read->lines, QList<QByteArray>{"{\"n\":5}"});

    // A folder at the journal, a link at the whole: refused with why, nothing followed.
    ASSERT_TRUE(QFile::remove(journal.journalPath()));
    ASSERT_TRUE(QDir().mkpath(journal.journalPath()));
    EXPECT_FALSE(journal.append("{}", &error));
    EXPECT_FALSE(journal.probe(&error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(QDir(journal.journalPath()).removeRecursively());
    ASSERT_TRUE(QFile::remove(journal.wholePath()));
    ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("other.json")), journal.wholePath()));
    EXPECT_FALSE(journal.append("{}", &error));
    EXPECT_FALSE(journal.readSince({}, &error));
}

} // namespace
