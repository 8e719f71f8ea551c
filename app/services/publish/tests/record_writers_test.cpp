// Two running copies of the program write each record of the data folder at the same
// moment: the record of sent posts, the allowances (allowed and spent), the channels'
// connections and the record of project ids. Each copy is this test program run again as a writer (RecordWriter.Child),
// both start on one signal and write a hundred entries each; every entry either wrote
// survives. One writer killed mid-write (kill -9) loses none of what it had written, leaves
// no lock behind, and the other's entries all stand.
#include "app/data/project_identity.h"
#include "app/models/placement.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/sent_posts.h"
#include "testing/base/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace models;
using namespace publish;

namespace {

const char* const childVariable = "CF_RECORD_WRITER"; // kind|folder|prefix|count

SentPosts::Entry entryOf(const QString& projectDir, const QString& id)
{
    SentPosts::Entry e;
    e.projectDir = projectDir;
    e.placementId = id;
    e.setId = QStringLiteral("s1");
    e.vid = QStringLiteral("v1");
    e.channelId = QStringLiteral("tg");
    e.step = QStringLiteral("video-message");
    e.sentAt = QDateTime::currentDateTime();
    return e;
}

Placement placementOf(const QString& id)
{
    Placement p;
    p.id = id;
    p.setId = QStringLiteral("s1");
    p.vid = QStringLiteral("v1");
    p.channelId = QStringLiteral("tg");
    p.at = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
    p.status = PlacementStatus::planned;
    return p;
}

HeldPosts::Options heldOptions(const QString& folder)
{
    HeldPosts::Options options;
    options.folder = folder;
    options.begun = [] { return true; };
    return options;
}

// One project folder per record: no store stands there, as a record of another machine's
// project would be read.
QString projectIn(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("project"));
}

// A recorded folder of its own for each entry: the writers' identities never meet.
data::RecordedFolder folderOf(const QString& id)
{
    const quint64 file = (id.startsWith(u'a') ? 1'000'000 : 2'000'000) + id.mid(1).toULongLong();
    return {id, QStringLiteral("/projects/") + id, platform::FileIdentity{1, file}};
}

void acknowledge(const QString& key)
{
    std::printf("ack %s\n", qPrintable(key));
    std::fflush(stdout);
}

// The writer's side: waits for the signal to start, then writes its entries one by one and
// acknowledges each once its write returned.
TEST(RecordWriter, Child)
{
    const QStringList args = qEnvironmentVariable(childVariable).split(u'|');
    if (args.size() != 4)
        GTEST_SKIP() << "run by RecordWriters.* as a second copy of the program";
    const QString kind = args[0];
    const QString folder = args[1];
    const QString prefix = args[2];
    const int count = args[3].toInt();
    while (!QFile::exists(QDir(folder).filePath(QStringLiteral("go"))))
        QThread::msleep(1);
    const QString project = projectIn(folder);
    if (kind == u"sent") {
        SentPosts sent(SentPosts::Options{folder});
        for (int i = 0; i < count; ++i) {
            const QString id = prefix + QString::number(i);
            ASSERT_FALSE(testing_support::await(sent.crossed(entryOf(project, id))));
            acknowledge(id);
            sent.answered(project, id, QStringLiteral("r-") + id, QStringLiteral("https://t.me/c/") + id);
        }
        sent.waitForWrites();
        ASSERT_FALSE(sent.failure());
    } else if (kind == u"allowed") {
        HeldPosts held(heldOptions(folder));
        for (int i = 0; i < count; ++i) {
            const QString id = prefix + QString::number(i);
            held.allow(project, {placementOf(id)});
            if (i % 2 == 0) // every other one went out: spent
                ASSERT_FALSE(held.spend(project, id, QStringLiteral("video-message")));
            acknowledge(id);
        }
    } else if (kind == u"ids") {
        for (int i = 0; i < count; ++i) {
            const QString id = prefix + QString::number(i);
            data::ProjectIdentity::updateRecord(folder, [&](data::IdRecord& r) { r.folders << folderOf(id); });
            acknowledge(id);
        }
    } else if (kind == u"channels") {
        PublishConnections connections(PublishConnections::Options{folder, nullptr});
        for (int i = 0; i < count; ++i) {
            const QString key = QStringLiteral("telegram:") + prefix + QString::number(i);
            ConnectionFields fields;
            fields.insert(QStringLiteral("chat_id"), QString::number(i));
            ASSERT_TRUE(connections.saveConn(key, fields).ok);
            acknowledge(key);
        }
    }
}

class RecordWriters : public ::testing::Test {
protected:
    struct Writer {
        std::unique_ptr<QProcess> process;
        QSet<QString> acknowledged;
        QByteArray pending;

        void take()
        {
            pending += process->readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.startsWith("ack "))
                    acknowledged.insert(QString::fromUtf8(line.mid(4)));
            }
        }
    };

    std::unique_ptr<Writer> start(const QString& kind, const QString& prefix, int count)
    {
        auto writer = std::make_unique<Writer>();
        writer->process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childVariable), QStringList{kind, dir.path(), prefix, QString::number(count)}.join(u'|'));
        writer->process->setProcessEnvironment(env);
        writer->process->setProcessChannelMode(QProcess::SeparateChannels);
        writer->process->start(QCoreApplication::applicationFilePath(),
                               {QStringLiteral("--gtest_filter=RecordWriter.Child")});
        EXPECT_TRUE(writer->process->waitForStarted());
        return writer;
    }

    void go() { testing_support::writeFile(dir.filePath(QStringLiteral("go")), "1"); }

    static void finish(Writer& w)
    {
        ASSERT_TRUE(w.process->state() == QProcess::NotRunning || w.process->waitForFinished(120000))
            << w.process->readAllStandardError().right(3000).toStdString();
        w.take();
        EXPECT_EQ(w.process->exitCode(), 0) << w.process->readAllStandardError().right(2000).toStdString();
    }

    // Runs two writers of `kind` at once, the first killed once it wrote `killAfter`
    // entries (0: not killed); the entries both acknowledged.
    QSet<QString> race(const QString& kind, int killAfter)
    {
        std::unique_ptr<Writer> a = start(kind, QStringLiteral("a"), killAfter > 0 ? 100000 : 100);
        std::unique_ptr<Writer> b = start(kind, QStringLiteral("b"), 100);
        go();
        if (killAfter > 0) {
            EXPECT_TRUE(testing_support::spinUntil(
                [&] {
                    a->process->waitForReadyRead(10);
                    a->take();
                    return a->acknowledged.size() >= killAfter;
                },
                60000));
            a->process->kill(); // mid-write: it writes without a pause
            a->process->waitForFinished();
            a->take();
        }
        finish(*b);
        if (killAfter == 0)
            finish(*a);
        EXPECT_EQ(b->acknowledged.size(), 100);
        if (killAfter == 0) {
            EXPECT_EQ(a->acknowledged.size(), 100);
        }
        return a->acknowledged + b->acknowledged;
    }

    QTemporaryDir dir;
};

TEST_F(RecordWriters, TwoCopiesWritingEachRecordAtOnceLoseNoEntry)
{
    for (const int killAfter : {0, 20}) {
        for (const QString& kind : {QStringLiteral("sent"), QStringLiteral("allowed"), QStringLiteral("channels"),
                                    QStringLiteral("ids")}) {
            SCOPED_TRACE(kind.toStdString() + (killAfter ? " / one killed" : ""));
            for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot))
                QFile::remove(dir.filePath(name));
            const QSet<QString> written = race(kind, killAfter);
            ASSERT_GE(written.size(), 100 + killAfter);
            const QString project = projectIn(dir.path());
            if (kind == u"sent") {
                SentPosts sent(SentPosts::Options{dir.path()}); // taken whole, and written whole again
                ASSERT_FALSE(sent.failure());
                for (const QString& id : written) {
                    const auto e = sent.match(project, {}, placementOf(id));
                    ASSERT_TRUE(e) << id.toStdString();
                    if (id.startsWith(u'b')) { // its answers all went before it ended
                        EXPECT_EQ(e->url, QStringLiteral("https://t.me/c/") + id) << id.toStdString();
                    }
                }
                // A third writer after the killed one: its lock went with it.
                EXPECT_FALSE(testing_support::await(sent.crossed(entryOf(project, QStringLiteral("c0")))));
            } else if (kind == u"allowed") {
                HeldPosts held(heldOptions(dir.path()));
                for (const QString& id : written) {
                    const Placement p = placementOf(id);
                    const bool spent = id.mid(1).toInt() % 2 == 0;
                    EXPECT_EQ(held.spentOf(project, p).has_value(), spent) << id.toStdString();
                    EXPECT_EQ(held.holdsFor(project, p, {}), spent) << id.toStdString();
                }
                EXPECT_FALSE(held.spend(project, QStringLiteral("c0"), QStringLiteral("post")));
            } else if (kind == u"ids") {
                const data::IdRecord record = data::ProjectIdentity::recorded(dir.path());
                for (const QString& id : written)
                    EXPECT_EQ(record.of(folderOf(id).identity), folderOf(id)) << id.toStdString();
            } else {
                PublishConnections connections(PublishConnections::Options{dir.path(), nullptr});
                for (const QString& key : written)
                    EXPECT_FALSE(connections.conn(key).isEmpty()) << key.toStdString();
                EXPECT_TRUE(connections.saveConn(QStringLiteral("telegram:c0"), {{QStringLiteral("chat_id"), "1"}}).ok);
            }
        }
    }
}

} // namespace
