// The publisher contract: postText, the capabilities table, the item copy and the base
// behaviours of Publisher.
#include "app/l10n/tr.h"
#include "app/services/publish/platforms/post_text.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/publish_platform.h"
#include "app/services/publish/publisher.h"
#include "testing/base/test_support.h"

#include <gtest/gtest.h>

using namespace models;
using namespace publish;

namespace {

// Fills only the three texts that postText joins; the other fields keep their defaults.
PublishItem itemOf(const QString& title, const QString& description, const QString& hashtags)
{
    PublishItem item;
    item.title = title;
    item.description = description;
    item.hashtags = hashtags;
    return item;
}

// One call of postText and its result. The limit counts UTF-16 units, as QString::size() does, not
// visible characters.
struct PostCase {
    const char* name;
    QString title, description, hashtags;
    int max;
    bool withTitle;
    QString expected;
};

// Overrides only what a publisher has to supply, so canVerify, hasSignIn, login and verify run as
// Publisher defines them. If Publisher gained another pure virtual method, this class would no
// longer compile.
class MinimalPublisher : public Publisher {
public:
    QString platform() const override { return QStringLiteral("telegram"); }
    QStringList secretKeys() const override { return {QStringLiteral("token")}; }
    QCoro::Task<CheckResult> check(PublishTarget, TextMap, SecretsCallback) override { co_return {}; }
    QCoro::Task<PublishResult> publish(PublishItem, PublishTarget, TextMap, UploadStateCallback,
                                       ProgressCallback, SecretsCallback) override
    {
        co_return {};
    }
};

} // namespace

TEST(PostText, FitsTextsIntoTheLimit)
{
    // 66 units long, so it fits none of the limits below that it is used with.
    const QString words = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu");
    // With room 45 the first 45 units end exactly after "theta", yet the cut goes back to the last
    // blank, at 39, and the ellipsis follows "eta". With room 52 the cut falls inside "kappa" and
    // goes back to 50, after "iota". In the post of 30 units, the title and its blank line take 7
    // and the other 23 end with the blank after "delta", which is kept; the hashtags are lost.
    const QList<PostCase> cases = {
        {"everything fits", " Title ", " Body ", " #a #b ", 100, true, "Title\n\nBody\n\n#a #b"},
        {"empty parts leave no blank lines", "", "Body", "", 100, true, "Body"},
        {"hashtags alone", "", "", "#only", 100, true, "#only"},
        // room = 60 - (5+2) - (5+2) - 1 = 45; cut at the last blank in the second half.
        {"whole words and an ellipsis", "Title", words, "#a #b", 60, true,
         "Title\n\nalpha beta gamma delta epsilon zeta eta…\n\n#a #b"},
        // room = 30 - 7 - 7 - 1 = 15 <= 40: the whole post is cut at max.
        {"small room cuts the whole post", "Title", words, "#a #b", 30, true,
         QStringLiteral("Title\n\n") + words.left(23)},
        {"small room may cut inside the hashtags", "T", "d", "#verylonghashtag", 10, true, "T\n\nd\n\n#ver"},
        // Without the title the room is 60 - 7 - 1 = 52.
        {"no title, also not in the room", "Title", words, "#a #b", 60, false,
         "alpha beta gamma delta epsilon zeta eta theta iota…\n\n#a #b"},
    };
    for (const PostCase& c : cases)
        EXPECT_EQ(postText(itemOf(c.title, c.description, c.hashtags), c.max, c.withTitle), c.expected)
            << c.name;
}

TEST(PostText, NeverSplitsASurrogatePair)
{
    const QString smiles = QString(QStringLiteral("😀")).repeated(60); // 120 units
    // Each emoji is two units, so a cut at an odd count falls inside a pair: 41 units hold 20
    // emoji and half of the next. The text has no blank, so there is no word end to go back to.
    for (int max : {41, 51, 67, 99}) {
        const QString post = postText(itemOf({}, smiles, {}), max);
        EXPECT_LE(post.size(), max);
        for (qsizetype i = 0; i < post.size(); ++i) {
            if (post.at(i).isHighSurrogate()) {
                ASSERT_TRUE(i + 1 < post.size() && post.at(i + 1).isLowSurrogate()) << max;
            }
            // The check above finds a high half without its partner; this one finds a low half
            // left alone, for instance at the start of the post.
            if (post.at(i).isLowSurrogate()) {
                ASSERT_TRUE(i > 0 && post.at(i - 1).isHighSurrogate()) << max;
            }
        }
    }
    // A whole post cut at max (no room for an ellipsis) also keeps pairs whole.
    const QString cut = postText(itemOf(QStringLiteral("T"), smiles, QStringLiteral("#tag")), 12);
    // "T" and the blank line take 3 of 12 units. The 9 left would hold four emoji and half a
    // fifth; the half is dropped and the post ends at 11.
    EXPECT_EQ(cut, QStringLiteral("T\n\n😀😀😀😀"));
}

TEST(PublishPlatformTable, RowsFlagsAndTexts)
{
    const QList<PublishPlatform>& rows = publishPlatforms();
    QStringList keys;
    for (const PublishPlatform& row : rows)
        keys << row.key;
    // The comparison includes the order, so adding or moving a row needs the same change here.
    EXPECT_EQ(keys, QStringList({"youtube", "rutube", "vkvideo", "vkstories", "dzen", "telegram",
                                 "max", "x", "tiktok"}));
    // The lookup is exact: another letter case or an empty key finds no row and gives nullptr.
    EXPECT_EQ(publishPlatform(QStringLiteral("YouTube")), nullptr);
    EXPECT_EQ(publishPlatform(QString()), nullptr);
    // Has to be an ASSERT, since the next line dereferences the result.
    ASSERT_NE(publishPlatform(QStringLiteral("youtube")), nullptr);
    EXPECT_TRUE(publishPlatform(QStringLiteral("youtube"))->selfSchedules);
    for (const PublishPlatform& row : rows) {
        // The two platforms without posting from the program. They alone carry a reason in both
        // languages, so a new row of this kind has to be added here.
        const bool byHand = row.key == u"dzen" || row.key == u"rutube";
        EXPECT_EQ(row.canPost, !byHand) << row.key.toStdString();
        EXPECT_EQ(!row.manualWhyRu.isEmpty() && !row.manualWhyEn.isEmpty(), byHand) << row.key.toStdString();
        EXPECT_EQ(row.selfSchedules, row.key == u"youtube");
        EXPECT_EQ(row.setupEn.isEmpty(), row.key == u"dzen");
        EXPECT_EQ(row.limitsRu.isEmpty(), row.key == u"dzen");
        EXPECT_FALSE(row.setupEn.endsWith(u'\n'));
    }
    const PublishPlatform* x = publishPlatform(QStringLiteral("x"));
    // The language is a global switch read when the text is asked for: the same row answers in
    // Russian and then in English. It is left on English, which the manualWhy() check below relies
    // on.
    l10n::setUiRu(true);
    EXPECT_EQ(x->limits(), QStringLiteral("Пост до 280 знаков."));
    l10n::setUiRu(false);
    EXPECT_EQ(x->limits(), QStringLiteral("A post is up to 280 characters."));
    EXPECT_EQ(publishPlatform(QStringLiteral("rutube"))->manualWhy(),
              QStringLiteral("RuTube has no open upload API — the video is posted by hand in the RuTube studio."));
    EXPECT_TRUE(publishPlatform(QStringLiteral("vkvideo"))->setupEn.contains(
        QStringLiteral("trusted Redirect URL — http://localhost (exactly so")));
}

TEST(PublishContract, WithAtAndBaseBehaviours)
{
    PublishItem item = itemOf(QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("#h"));
    item.placementId = QStringLiteral("p1");
    item.upload = TextMap{{QStringLiteral("url"), QStringLiteral("u")}};
    item.publishAt = QDateTime(QDate(2026, 1, 2), QTime(10, 0));
    const QDateTime later(QDate(2026, 1, 3), QTime(11, 0));
    // Copied before the call and changed in one field only. The whole items are compared, so
    // withAt() losing the placement or the upload state would show.
    PublishItem expected = item;
    expected.publishAt = later;
    EXPECT_EQ(item.withAt(later), expected);

    MinimalPublisher publisher;
    const TextMap secrets{{QStringLiteral("token"), QStringLiteral("s")}};
    EXPECT_FALSE(publisher.canVerify());
    EXPECT_FALSE(publisher.hasSignIn());
    // The base login gives back the secrets it was passed, unchanged, and the base verify ends
    // with nullopt.
    EXPECT_EQ(testing_support::await(publisher.login({}, secrets)), secrets);
    EXPECT_EQ(testing_support::await(publisher.verify(item, secrets, QStringLiteral("r"), {})), std::nullopt);

    EXPECT_STREQ(PublishStopped().what(), "stopped");
    EXPECT_STREQ(net::UploadGone(410).what(), "upload session gone (HTTP 410)");
    const PublishError error(QStringLiteral("Ошибка"), true, std::chrono::seconds(300));
    // what() returns bytes, so the Russian message has to come out in the same encoding as this
    // source literal.
    EXPECT_STREQ(error.what(), "Ошибка");
    EXPECT_EQ(error.after(), std::chrono::seconds(300));
}
