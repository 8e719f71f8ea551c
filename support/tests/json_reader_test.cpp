#include "support/json.h"
#include "support/link_guard.h"
#include "support/sip_hash.h"
#include "support/write_atomic.h"
#include "testing/base/hostile_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace support;

namespace {

QByteArray nested(int depth, char open = '[', char close = ']')
{
    return QByteArray(depth, open) + QByteArray(depth, close);
}

// {"k0":0,"k1":1,...}
QByteArray wideObject(int keys)
{
    QByteArray text = "{";
    for (int i = 0; i < keys; ++i)
        text += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    return text + '}';
}

qint64 keyChecksOf(const QByteArray& text)
{
    const qint64 before = jsonReaderKeyChecks();
    EXPECT_TRUE(parseJson(text));
    return jsonReaderKeyChecks() - before;
}

} // namespace

// The reader builds what nlohmann's own parser builds: order, repeated keys (first place,
// last value) in small and in indexed objects, numbers in their forms, scalars at the top.
TEST(JsonReader, BuildsWhatTheLibraryParserBuilds)
{
    QByteArray repeatedInLarge = wideObject(40);
    repeatedInLarge.insert(repeatedInLarge.size() - 1, R"(,"k3":"again","k39":[1])");
    const QByteArray cases[] = {
        R"({"z":1,"a":1.0,"m":[1,"x",{}],"s":"é\u00e9","n":null,"t":true})",
        R"({"a":1,"b":2,"a":{"c":3}})",
        repeatedInLarge,
        R"([-0,1e300,18446744073709551615,-9223372036854775808,0.1])",
        R"("text")",
        "42",
        R"({"":{"":[[],{}]}})",
        nested(kJsonMaxDepth),
    };
    for (const QByteArray& text : cases) {
        const std::optional<Json> read = parseJson(text);
        ASSERT_TRUE(read) << text.left(80).constData();
        EXPECT_EQ(dumpJson(*read), dumpJson(Json::parse(text.constData()))) << text.left(80).constData();
    }
}

TEST(JsonReader, RefusesWhatIsNotJsonWithTheParserMessage)
{
    for (const QByteArray& text : {QByteArray("{oops"), QByteArray("[1] 2"), QByteArray(""), QByteArray("{\"a\":}")}) {
        QString error;
        EXPECT_FALSE(parseJson(text, &error)) << text.constData();
        EXPECT_TRUE(error.contains(u"parse error")) << error.toStdString();
    }
}

// Deeper than the limit is an error, however deep: nothing recurses on the depth.
TEST(JsonReader, RefusesNestingDeeperThanTheLimit)
{
    const QByteArray deepObjects = QByteArray("{\"a\":").repeated(100'000) + "1" + QByteArray(100'000, '}');
    const QByteArray mixed = QByteArray(R"({"a":[)").repeated(50'000) + QByteArray("]}").repeated(50'000);
    for (const QByteArray& text : {nested(kJsonMaxDepth + 1), nested(100'000), nested(1'000'000, '[', ' '), deepObjects,
                                   mixed}) {
        QString error;
        EXPECT_FALSE(parseJson(text, &error));
        EXPECT_EQ(error, QStringLiteral("JSON is nested deeper than 256 levels"));
    }
}

// The reader's key look-ups grow with the keys, not with their square: twice the keys cost
// about twice the checks (nlohmann's ordered map compares each new key with all before it).
TEST(JsonReader, KeyChecksGrowLinearlyWithTheKeys)
{
    const qint64 small = keyChecksOf(wideObject(50'000));
    const qint64 large = keyChecksOf(wideObject(100'000));
    EXPECT_GT(small, 0);
    EXPECT_NEAR(double(large) / double(small), 2.0, 0.1);

    const std::optional<Json> million = parseJson(wideObject(1'000'000));
    ASSERT_TRUE(million);
    ASSERT_EQ(million->size(), 1'000'000u);
    EXPECT_EQ(million->begin().key(), "k0");
    EXPECT_EQ(million->at("k999999"), 999'999);

    // One key many times: one member holding the last value.
    QByteArray same = "{";
    for (int i = 0; i < 200'000; ++i)
        same += (i ? ",\"k\":" : "\"k\":") + QByteArray::number(i);
    const qint64 before = jsonReaderKeyChecks();
    const std::optional<Json> once = parseJson(same + '}');
    EXPECT_LT(jsonReaderKeyChecks() - before, 220'000);
    ASSERT_TRUE(once);
    EXPECT_EQ(dumpJson(*once), QByteArray(R"({"k":199999})"));
}

// Keys chosen to share the low bits of an unkeyed string hash (as an attacker finds them
// offline) cost the index about the probes of as many ordinary keys.
TEST(JsonReader, KeysChosenToCollideCostWhatOrdinaryKeysCost)
{
    const int keys = 2000;
    const qint64 ordinary = keyChecksOf(testing_support::wideJson(keys));
    const qint64 colliding = keyChecksOf(testing_support::collidingJson(keys));
    EXPECT_GT(ordinary, keys);
    EXPECT_LT(colliding, 2 * ordinary) << "an unkeyed index probes about " << qint64(keys) * keys / 2;
}

TEST(JsonReader, TheKeyHashIsSipHash13)
{
    // Known values under the all-zero key (as Python's hash of bytes gives them unseeded).
    const SipKey zero;
    EXPECT_EQ(sipHash13("a", 1, zero), 0x407448d2b89b1813ULL);
    EXPECT_EQ(sipHash13("abcdefgh", 8, zero), 0x3f7b849c0b8e35eaULL);
    EXPECT_EQ(sipHash13("hello world, this is siphash", 28, zero), 0x4b443bc085955f21ULL);
    // The process's own key is not the zero key, and the key changes the hash.
    EXPECT_NE(sipHash13("a", 1), sipHash13("a", 1, zero));
    EXPECT_NE(sipHash13("a", 1, SipKey{1, 0}), sipHash13("a", 1, zero));
}

TEST(JsonReader, FileOverItsCapIsRefusedUnread)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("doc.json"));
    ASSERT_TRUE(writeAtomic(path, QByteArray(R"({"a":[1,2]})"))); // 11 bytes
    QString error;
    EXPECT_TRUE(readJsonFile(path, 11, &error)) << error.toStdString();
    EXPECT_FALSE(readJsonFile(path, 10, &error));
    EXPECT_TRUE(error.contains(u"larger than 10 bytes")) << error.toStdString();
    EXPECT_FALSE(readJsonFile(QDir(dir.path()).filePath(QStringLiteral("missing.json")), 10, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(JsonReader, FileReadNeverWaitsOnAFifoAndFollowsALink)
{
    QTemporaryDir dir;
    const QString fifo = QDir(dir.path()).filePath(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString error;
    EXPECT_FALSE(readJsonFile(fifo, 100, &error));
    EXPECT_TRUE(error.contains(u"not a regular file")) << error.toStdString();

    const QString real = QDir(dir.path()).filePath(QStringLiteral("real.json"));
    const QString link = QDir(dir.path()).filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(writeAtomic(real, QByteArray(R"({"a":1})")));
    ASSERT_TRUE(QFile::link(real, link));
    const std::optional<Json> linked = readJsonFile(link, 100, &error);
    ASSERT_TRUE(linked) << error.toStdString();
    EXPECT_EQ(dumpJson(*linked), QByteArray(R"({"a":1})"));
}

// A state file that cannot be taken as state is kept aside whole, so the next write of the
// state replaces nothing the user had; a link or a pipe is refused as it stands.
TEST(JsonReader, StateFileThatIsNoStateIsSetAside)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("state.json"));
    const QString aside = path + QStringLiteral(".unreadable");
    QString error;
    EXPECT_FALSE(readStateFile(path, StateShape::object, &error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    const struct {
        QByteArray text;
        StateShape shape;
        bool read;
    } cases[] = {
        {R"({"a":1})", StateShape::object, true},
        {"[1]", StateShape::array, true},
        {"[1]", StateShape::object, false},
        {R"({"a":1})", StateShape::array, false},
        {"{ not json", StateShape::object, false},
        {QByteArray(readCap::stateFile + 1, ' '), StateShape::array, false},
    };
    for (const auto& c : cases) {
        QFile::remove(aside);
        ASSERT_TRUE(writeAtomic(path, c.text));
        error.clear();
        EXPECT_EQ(bool(readStateFile(path, c.shape, &error)), c.read) << c.text.left(20).constData();
        EXPECT_EQ(QFileInfo::exists(path), c.read);
        QFile kept(aside);
        EXPECT_EQ(kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray(), c.read ? QByteArray() : c.text);
        EXPECT_EQ(error.contains(u"kept as"), !c.read) << error.toStdString();
    }

    QFile::remove(aside);
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(QDir(dir.path()).filePath(QStringLiteral("elsewhere.json")), path));
    EXPECT_FALSE(readStateFile(path, StateShape::object, &error));
    EXPECT_TRUE(isLink(path));
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_FALSE(readStateFile(path, StateShape::object, &error));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(aside));
}
