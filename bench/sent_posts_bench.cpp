// A post's writes to this machine's record of sent posts (its entry before the point of no
// return, then the platform's answer, both on the disk) with the record holding 1, 2,000
// and 20,000 entries: the longest the interface thread goes unserved meanwhile, measured
// by a 1 ms heartbeat on it. The anchor does the same work on the same disk in the same
// rounds, interleaved: two lines of the same size appended and flushed to a file by a
// worker while the interface thread waits in its event loop. Goal: the record's longest
// gap at 20,000 entries no longer than at one entry, and within a few times the anchor's.
// Prints the median and largest gaps and the ratio at each size. Beside it: the same post's
// spending of its allowance (a line beside allowed_posts.json) with as many allowances.
#include "app/core/app_settings.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/sent_posts.h"
#include "bench/bench_median.h"
#include "testing/settings_in.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int rounds = 30;
const int sizes[] = {1, 2000, 20000};

QByteArray entryJson(int i, qint64 sentAt)
{
    return QStringLiteral(R"({"project":"/home/user/projects/promo-%1","project_id":"pid%1","placement":"pl%2",)"
                          R"("set":"set-%1","vid":"v%2","channel":"tg","connection":"telegram:news","at":%3,)"
                          R"("step":"video-message","sent_at":%3,"remote_id":"%2","url":"https://t.me/news/%2",)"
                          R"("answered_at":%3,"gone":false})")
        .arg(i % 50)
        .arg(i)
        .arg(sentAt)
        .toUtf8();
}

// A record of `count` entries, compacted, in its own folder.
QString recordOf(const QString& root, int count)
{
    const QString folder = QDir(root).filePath(QStringLiteral("publish-%1").arg(count));
    QDir().mkpath(folder);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QByteArray whole = "{\"posts\":[\n";
    for (int i = 0; i < count; ++i)
        whole += (i ? ",\n" : "") + entryJson(i, now - qint64(count - i) * 60000);
    whole += "\n]}";
    QFile file(QDir(folder).filePath(QStringLiteral("sent_posts.json")));
    file.open(QIODevice::WriteOnly);
    file.write(whole);
    return folder;
}

// The longest pause between two beats of a 1 ms timer on this thread while `work` runs.
template <typename Work>
double longestGapMs(Work work)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    beat.start();
    work();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

publish::SentPosts::Entry postOf(int round)
{
    publish::SentPosts::Entry e;
    e.projectDir = QStringLiteral("/home/user/projects/bench");
    e.projectId = QStringLiteral("bench");
    e.placementId = QStringLiteral("new%1").arg(round);
    e.setId = QStringLiteral("s1");
    e.vid = QStringLiteral("v1");
    e.channelId = QStringLiteral("tg");
    e.connection = QStringLiteral("telegram:news");
    e.at = QDateTime::currentDateTime();
    e.step = QStringLiteral("video-message");
    e.sentAt = QDateTime::currentDateTime();
    return e;
}

// The anchor: the two lines appended and flushed by a worker, the interface thread waiting.
void anchorWrite(const QString& path, const QByteArray& line)
{
    for (int i = 0; i < 2; ++i) {
        const std::function<void()> append = [path, line] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd < 0)
                return;
            const QByteArray data = line + '\n';
            if (::write(fd, data.constData(), size_t(data.size())) == data.size())
                ::fsync(fd);
            ::close(fd);
        };
        QFuture<void> done = QtConcurrent::run(append);
        while (!done.isFinished()) // the interface thread waits in its event loop
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    core::AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    struct Size {
        int count;
        std::unique_ptr<publish::SentPosts> record;
        QString anchor;
        std::vector<double> recordGaps, anchorGaps, spendGaps;
        std::unique_ptr<publish::HeldPosts> held;
    };
    std::vector<Size> all;
    for (const int count : sizes) {
        Size s;
        s.count = count;
        publish::SentPosts::Options options;
        options.folder = recordOf(tmp.path(), count);
        options.settled = [](const publish::SentPosts::Entry&) { return false; };
        s.record = std::make_unique<publish::SentPosts>(options); // read and compacted at its start
        s.anchor = QDir(options.folder).filePath(QStringLiteral("anchor.journal"));
        publish::HeldPosts::Options heldOptions;
        heldOptions.folder = options.folder;
        heldOptions.begun = [] { return true; };
        s.held = std::make_unique<publish::HeldPosts>(heldOptions);
        QList<models::Placement> allowed;
        for (int i = 0; i < count; ++i) {
            models::Placement p;
            p.id = QStringLiteral("pl%1").arg(i);
            p.setId = QStringLiteral("s1");
            p.vid = QStringLiteral("v%1").arg(i);
            p.channelId = QStringLiteral("tg");
            p.at = QDateTime::currentDateTime();
            allowed << p;
        }
        s.held->allow(QStringLiteral("/home/user/projects/bench"), allowed);
        all.push_back(std::move(s));
    }
    const QByteArray line = "{\"put\":" + entryJson(0, QDateTime::currentMSecsSinceEpoch()) + "}";
    for (int round = 0; round < rounds; ++round) {
        for (Size& s : all) {
            s.anchorGaps.push_back(longestGapMs([&] { anchorWrite(s.anchor, line); }));
            s.recordGaps.push_back(longestGapMs([&] {
                publish::SentPosts& record = *s.record;
                const publish::SentPosts::Entry e = postOf(round);
                if (QCoro::waitFor(record.crossed(e)))
                    std::fprintf(stderr, "the record refused the entry\n");
                record.answered(e.projectDir, e.placementId, QStringLiteral("r"), QStringLiteral("https://t.me/news/r"));
                while (record.writing()) // the answer on the disk, the interface thread's events served
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }));
            s.spendGaps.push_back(longestGapMs([&] {
                s.held->spend(QStringLiteral("/home/user/projects/bench"), QStringLiteral("pl0"), QStringLiteral("video-message"));
            }));
        }
    }
    std::printf("a post's record writes (entry before the point of no return, then the answer), longest gap of the "
                "interface thread, %d rounds:\n",
                rounds);
    const double atOne = median(all.front().recordGaps);
    for (Size& s : all) {
        const double rec = median(s.recordGaps);
        const double anc = median(s.anchorGaps);
        std::printf("  %6d entries: record %.2f ms (largest %.2f), anchor %.2f ms (largest %.2f), ratio %.2f; "
                    "against 1 entry %.2f\n",
                    s.count, rec, *std::max_element(s.recordGaps.begin(), s.recordGaps.end()), anc,
                    *std::max_element(s.anchorGaps.begin(), s.anchorGaps.end()), anc > 0 ? rec / anc : 0.0,
                    atOne > 0 ? rec / atOne : 0.0);
    }
    for (Size& s : all)
        std::printf("  %6d allowances: spending one, longest gap %.2f ms (largest %.2f)\n", s.count, median(s.spendGaps),
                    *std::max_element(s.spendGaps.begin(), s.spendGaps.end()));
    return 0;
}
