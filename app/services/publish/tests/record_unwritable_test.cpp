// This machine's record of sent posts cannot be written (a folder or a link where its files
// stand, a file where its folder would be), before a post starts or once its upload went and
// its point of no return comes: nothing of the post is sent, the row and the window say that
// posting waits for the record, and the post goes by itself, once, when the record takes a
// write again. The store then put back to before the post and the program started again:
// the record holds it, and it is not posted a second time.
#include "answer_lost_fixture.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

using namespace answer_lost;

namespace {

class RecordUnwritableTest : public AnswerLostTest {
protected:
    enum class Break { journalFolder, folderFile, wholeLink };

    QString folder() const { return tmp.filePath(QStringLiteral("publish")); }

    // The record made unwritable in one of its ways; `mend` undoes it.
    void breakRecord(Break how)
    {
        const QString journal = folder() + QStringLiteral("/sent_posts.journal");
        const QString whole = folder() + QStringLiteral("/sent_posts.json");
        switch (how) {
        case Break::journalFolder:
            QFile::remove(journal);
            ASSERT_TRUE(QDir().mkpath(journal));
            break;
        case Break::folderFile:
            ASSERT_TRUE(QDir(folder()).removeRecursively() || !QFileInfo::exists(folder()));
            testing_support::writeFile(folder(), "a file where the record's folder would be");
            break;
        case Break::wholeLink:
            QFile::remove(whole + QStringLiteral(".kept"));
            ASSERT_TRUE(QFile::rename(whole, whole + QStringLiteral(".kept")));
            ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("elsewhere.json")), whole));
            break;
        }
    }

    void mend(Break how)
    {
        const QString whole = folder() + QStringLiteral("/sent_posts.json");
        switch (how) {
        case Break::journalFolder:
            ASSERT_TRUE(QDir(folder() + QStringLiteral("/sent_posts.journal")).removeRecursively());
            break;
        case Break::folderFile:
            ASSERT_TRUE(QFile::remove(folder()));
            break;
        case Break::wholeLink:
            ASSERT_TRUE(QFile::remove(whole));
            ASSERT_TRUE(QFile::rename(whole + QStringLiteral(".kept"), whole));
            break;
        }
    }

    // The row's words for the post while it waits, as the queue's overview lists it.
    QString rowWords(const QString& id)
    {
        for (const PublishJob& job : queue->overview().attention)
            if (job.placement.id == id)
                return post_words::errorText(job.placement.error);
        return {};
    }
};

TEST_F(RecordUnwritableTest, APostWaitsForItsRecordAndGoesOnceWhenItCan)
{
    const QList<std::pair<Break, const char*>> breaks = {
        {Break::journalFolder, "a folder at the journal"},
        {Break::folderFile, "a file at the folder"},
        {Break::wholeLink, "a link at the record"},
    };
    const QString head = QStringLiteral("Clipforge cannot write its record of sent posts in %1: ")
                             .arg(QDir::toNativeSeparators(folder()));
    const QString tail = QStringLiteral(". Posting waits until it can.");
    int n = 0;
    for (const bool atTheGate : {false, true})
        for (const auto& [how, name] : breaks)
            for (const Platform& platform : platforms) {
                if (platform.textAfter || (atTheGate && platform.beforePath.isEmpty()))
                    continue;
                const std::string what =
                    platform.key.toStdString() + " / " + name + (atTheGate ? " / at the point of no return" : " / before");
                const int before = wholeTo(platform.postPath);
                const QString id = QStringLiteral("w%1").arg(++n);
                addPlacement(id, platform.key, clock.addSecs(-60));
                bool broken = false;
                if (atTheGate) // the upload goes, and the record breaks before the post's request
                    onRequest = [&, how = how](const QByteArray& path) {
                        if (!broken && path == platform.beforePath) {
                            broken = true;
                            breakRecord(how);
                        }
                    };
                else
                    breakRecord(how);
                ASSERT_TRUE(queue->publishNow(project, id)) << what;
                ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
                onRequest = nullptr;

                EXPECT_EQ(wholeTo(platform.postPath) - before, 0) << what;
                const Placement waiting = placement(id);
                EXPECT_EQ(waiting.status, PlacementStatus::planned) << what;
                EXPECT_TRUE(waiting.sent.isEmpty()) << what;
                EXPECT_TRUE(waiting.error.isEmpty()) << what; // no attempt spent, nothing to retry by hand
                const QString window = queue->recordProblem().value_or(QString());
                EXPECT_TRUE(window.startsWith(head) && window.endsWith(tail)) << what << ": " << window.toStdString();
                EXPECT_EQ(rowWords(id), window) << what;
                l10n::setUiRu(true);
                EXPECT_TRUE(queue->recordProblem().value_or(QString()).startsWith(
                    "Clipforge не может записать свой список отправленных постов в"))
                    << what;
                l10n::setUiRu(false);

                // Still unwritable at the next check: nothing goes.
                clock = clock.addSecs(3600); // late by now, which does not keep it back
                queue->tick();
                ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
                EXPECT_EQ(wholeTo(platform.postPath) - before, 0) << what;

                // Writable again: the next check posts it, once, by itself.
                mend(how);
                queue->tick();
                ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
                EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
                const Placement out = placement(id);
                EXPECT_NE(out.status, PlacementStatus::planned) << what << ": " << post_words::errorText(out.error).toStdString();
                EXPECT_FALSE(queue->recordProblem()) << what;
                EXPECT_TRUE(rowWords(id).isEmpty()) << what;

                // The store put back to before the post, and a start of the program.
                queue->stopForQuit();
                data::ProjectStore::of(project).savePlacement(fresh(id, platform.key, clock.addSecs(-60)));
                makeRealQueue();
                queue->tick();
                ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
                EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
                const Placement again = placement(id);
                EXPECT_EQ(again.status, PlacementStatus::planned) << what;
                EXPECT_TRUE(post_words::errorText(again.error).startsWith(sentWords)) << what;
            }
}

// The record's sentence says the usual reasons in its own words in either language, also
// for a reason kept from before a switch; another reason keeps the system's words.
TEST(RecordUnwritableWords, TheUsualReasonsAreSaidInTheSentencesLanguage)
{
    const QString journal = QStringLiteral("/data/publish/sent_posts.journal: ");
    const struct {
        QString reason;
        const char* en;
        const char* ru;
    } cases[] = {
        {journal + QString::fromLocal8Bit(std::strerror(EACCES)), "no permission", "нет прав"},
        {journal + QString::fromLocal8Bit(std::strerror(EROFS)), "the disk is read-only", "диск только для чтения"},
        {journal + QString::fromLocal8Bit(std::strerror(EIO)), "(an input/output error)", "(ошибка ввода-вывода)"},
        {support::diskFullError(), "the disk is full", "на диске нет места"},
        {journal + QString::fromLocal8Bit(std::strerror(EDQUOT)), "the disk quota is used up", "квота диска исчерпана"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        const QString stored = post_words::recordUnwritable(QStringLiteral("/data/publish"), c.reason);
        EXPECT_TRUE(post_words::errorText(stored).endsWith(QString::fromUtf8(c.en) + ". Posting waits until it can."))
            << post_words::errorText(stored).toStdString();
        l10n::setUiRu(true);
        const QString ru = post_words::errorText(stored);
        l10n::setUiRu(false);
        EXPECT_TRUE(ru.contains(QString::fromUtf8(c.ru) + ". Публикация ждёт")) << ru.toStdString();
        EXPECT_FALSE(ru.contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << ru.toStdString();
    }
    const QString other = journal + QString::fromLocal8Bit(std::strerror(ENOENT));
    EXPECT_TRUE(post_words::errorText(post_words::recordUnwritable(QStringLiteral("/data/publish"), other)).contains(other));
}

} // namespace
