// A resumable upload's stored state counts only when this program's data folder sealed it:
// a project's database from elsewhere cannot choose where a video is sent.
#include "app/models/json_forms.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/queue/upload_seal.h"
#include "publish_queue_fixture.h"

#include <QFile>

using publish_testing::FakeStep;
using publish_testing::QueueTest;
using namespace models;
using namespace publish;
using testing_support::spinUntil;

namespace {

// Serves both tests as what an upload reported, so a state opened from its seal can be compared
// with it whole.
const TextMap kState{{"upload_url", "https://upload.test/1"}, {"owner_id", "-5"}, {"video_id", "77"}, {"stamp", "9:1"}};

} // namespace

// What is sealed for p1 opens only for p1, under the key kept in that folder, and with its values
// unchanged. A second UploadSeal on the same folder finds the stored key and opens the text too.
TEST(UploadSealTest, OnlyTheSameKeyAndPlacementOpenWhatWasSealed)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("publish");
    const UploadSeal seal(folder);
    const QString stored = seal.sealed("p1", kState);
    EXPECT_EQ(seal.opened("p1", stored), kState);
    EXPECT_EQ(UploadSeal(folder).opened("p1", stored), kState); // the next run keeps the key
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(folder + "/upload_seal.key") & others); // the owner's alone

    // The stored text is still a JSON text map, so it can be parsed and given another address. The
    // seal inside stays as it was and no longer matches the values.
    TextMap moved = textMapFromJson(stored);
    moved.set("upload_url", "https://elsewhere.test/up");
    struct Case {
        const char* name;
        QString placement;
        QString text;
    };
    const QList<Case> refused = {
        {"another placement", "p2", stored},
        {"a changed value", "p1", textMapToJson(moved)},
        {"no seal", "p1", textMapToJson(kState)},
        {"another data folder's key", "p1", UploadSeal(tmp.filePath("other")).sealed("p1", kState)},
        {"a key for the run only", "p1", UploadSeal(QString()).sealed("p1", kState)},
        {"not JSON", "p1", "{"},
    };
    // A refusal is an empty map, not an exception, the same as a placement with no state hands to
    // its first attempt.
    for (const Case& c : refused)
        EXPECT_TRUE(seal.opened(c.placement, c.text).isEmpty()) << c.name;
}

class UploadSealQueueTest : public QueueTest {};

// What a post reported is kept sealed and taken by its next attempt; a state the
// database came with, or one moved to another placement, is none.
TEST_F(UploadSealQueueTest, APostResumesOnlyWhatThisProgramKept)
{
    addChannel("vv", "vkvideo", "News");
    FakeStep reported;
    reported.uploadState = kState;
    reported.error = std::make_exception_ptr(PublishError("Busy", true, std::chrono::seconds(5)));
    // The first attempt reports its state and then fails in a way that may be retried; the second
    // has no error set. Calling publishNow again below spares the 5 second wait.
    vk->publishSteps = {reported, FakeStep{}};
    addPlacement("own", "vv", clock.addSecs(-60));
    ASSERT_TRUE(queue->publishNow(project, "own"));
    ASSERT_TRUE(spinUntil([this] { return idle(); }));
    const QString kept = placement("own").upload;
    EXPECT_TRUE(kept.contains("seal")) << kept.toStdString();
    ASSERT_TRUE(queue->publishNow(project, "own"));
    ASSERT_TRUE(spinUntil([this] { return idle(); }));

    addPlacement("forged", "vv", clock.addSecs(-60), [](Placement& p) { p.upload = textMapToJson(kState); });
    // The forged row above is bare JSON without a seal; this one has a genuine seal, but made for
    // the placement own.
    addPlacement("copied", "vv", clock.addSecs(-60), [&](Placement& p) { p.upload = kept; });
    for (const char* id : {"forged", "copied"}) {
        ASSERT_TRUE(queue->publishNow(project, id));
        ASSERT_TRUE(spinUntil([this] { return idle(); }));
    }

    QHash<QString, QList<TextMap>> seen;
    for (const publish_testing::FakeCall& call : vk->calls)
        if (call.op == "publish")
            seen[call.item.placementId] << call.item.upload;
    // The first attempt of own had nothing to go on, and the second got the opened state, not the
    // sealed text.
    EXPECT_EQ(seen.value("own"), (QList<TextMap>{TextMap(), kState}));
    EXPECT_EQ(seen.value("forged"), QList<TextMap>{TextMap()});
    EXPECT_EQ(seen.value("copied"), QList<TextMap>{TextMap()});
}
