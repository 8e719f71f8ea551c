/*
 * Checks how PublishConnections keeps per-channel fields in channels.json and secrets in a vault,
 * using a real temporary folder and an in-memory secret store. The fixture owns the folder, store
 * and vault; tests change state through one connections object and often open another over the
 * same pair to see what was really persisted. Fields are saved synchronously with a result, while
 * secrets are saved by a task that is awaited and reports failure as a VaultError. Broken files,
 * links and vault texts are put in place before the object that has to cope with them reads them.
 */
#include "app/services/publish/publish_connections.h"

#include "app/core/platform/secret_vault.h"
#include "app/models/channel.h"
#include "testing/locked_folder.h"
#include "testing/log_capture.h"
#include "testing/base/planted_links.h"
#include "testing/base/test_support.h"
#include "support/json.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <gtest/gtest.h>

using namespace core;
using namespace models;

using platform::SecretVault;
using platform::VaultError;
using testing_support::await;

namespace {

// Shared by the fixture's vault, the second vault in inVault() and the entries written by hand
// further down; with different prefixes they would not meet in the store.
const QString kPrefix = QStringLiteral("Clipforge/publish");

// The message of the VaultError the task ended with.
QString vaultErrorOf(QCoro::Task<void> task)
{
    // A task that ends without a VaultError gives a null string, so a test for a non-empty message
    // also proves that the error was raised.
    const auto error = testing_support::errorOf<VaultError>(std::move(task));
    return error ? error->message() : QString();
}

// GoogleTest builds a new fixture for each test, so folder and store start empty. Objects opened
// in a test body are destroyed before these members.
class Connections : public ::testing::Test {
protected:
    // A fresh store over the same folder and vault, as after a restart.
    std::unique_ptr<publish::PublishConnections> open()
    {
        return std::make_unique<publish::PublishConnections>(publish::PublishConnections::Options{_tmp.path(), vault});
    }
    QString path(const QString& name) const { return _tmp.filePath(name); }
    QByteArray file(const QString& name) const
    {
        QFile f(path(name));
        // The marker keeps a file that cannot be opened apart from an empty one in a failed
        // comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void putFile(const QString& name, const QByteArray& data) const
    {
        QFile f(path(name));
        // ASSERT_TRUE works here because the helper returns void; a failure leaves the helper
        // only, and the calling test runs on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    void putVault(const publish::PublishConnections::ChannelMaps& secrets)
    {
        vault->write(publish::PublishConnections::encode(secrets));
    }
    publish::PublishConnections::ChannelMaps inVault()
    {
        // Reads through a new SecretVault, so the answer comes from the entries in the store and
        // not from anything the shared vault object may remember.
        const auto text = SecretVault(store, kPrefix).read();
        return text ? publish::PublishConnections::decode(*text) : publish::PublishConnections::ChannelMaps();
    }

    QTemporaryDir _tmp;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    // Must stay below store: members are initialised in order of declaration, and this one takes
    // the store pointer.
    std::shared_ptr<SecretVault> vault = std::make_shared<SecretVault>(store, kPrefix);
};

// The two values differ so that a test can tell which map it got back.
const publish::ConnectionFields kA{{"token", "a"}};
const publish::ConnectionFields kB{{"token", "b"}};

TEST_F(Connections, ChannelsJsonIsWrittenWholeWithOneSpaceIndent)
{
    auto c = open();
    int changed = 0;
    QObject::connect(c.get(), &publish::PublishConnections::changed, [&] { ++changed; });
    ASSERT_TRUE(c->saveConn("youtube:a", {{"auto", "0"}}).ok);
    // The bytes are compared whole, which pins the indent and also that no newline follows the
    // last brace.
    EXPECT_EQ(file("channels.json"), "{\n \"youtube:a\": {\n  \"auto\": \"0\"\n }\n}");
    EXPECT_EQ(changed, 1);

    c->saveConn("telegram:b", {{"chat_id", "1"}});
    c->saveConn("youtube:a", {{"auto", "1"}}); // keeps its place
    EXPECT_EQ(open()->conn("youtube:a"), (publish::ConnectionFields{{"auto", "1"}}));
    EXPECT_TRUE(file("channels.json").indexOf("youtube:a") < file("channels.json").indexOf("telegram:b"));

    // conn() hands out a copy: changing it must not reach the stored fields, which still say "1"
    // afterwards.
    auto copy = c->conn("telegram:b");
    copy.insert("chat_id", "changed");
    EXPECT_EQ(c->conn("telegram:b").value("chat_id"), "1");

    // Saving an empty map removes the channel's entry. With both gone the file stays, as an empty
    // object.
    c->saveConn("youtube:a", {});
    c->saveConn("telegram:b", {});
    EXPECT_EQ(file("channels.json"), "{}");
}

TEST_F(Connections, ChannelsJsonIsNeverWrittenThroughALink)
{
    QTemporaryDir outsideDir;
    const testing_support::Outside outside(outsideDir.path());
    auto c = open();
    for (const auto kind : testing_support::allLinkKinds()) {
        // A link waiting under the temporary name must neither stop the save nor lead it outside:
        // the save succeeds and the link's target keeps its content.
        outside.plant(path("channels.json.tmp"), kind);
        ASSERT_TRUE(c->saveConn("youtube:a", {{"auto", "0"}}).ok) << testing_support::linkKindName(kind);
        EXPECT_TRUE(file("channels.json").contains("youtube:a"));
        EXPECT_TRUE(outside.untouched()) << testing_support::linkKindName(kind);
    }
    // The loop left a real channels.json; it makes way for a link of the same name. Unlike a link
    // at the temporary name, this one makes the save fail with an error.
    QFile::remove(path("channels.json"));
    outside.plant(path("channels.json"), testing_support::LinkKind::file);
    const auto refused = c->saveConn("youtube:b", {{"auto", "1"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains("is a link")) << refused.error.toStdString();
    EXPECT_TRUE(outside.untouched());
}

TEST_F(Connections, ChannelsJsonIsReadLeniently)
{
    // A root that is no object, a broken text and a channel that is no object all read as empty
    // fields. Inside a channel, plain values become strings: 13 gives "13", true gives "true" and
    // null gives "null".
    const struct {
        QByteArray text;
        publish::ConnectionFields a;
    } cases[] = {
        {"[1, 2]", {}},
        {"not json", {}},
        {R"({"x:a": "text"})", {}},
        {R"({"x:a": {"n": 13, "t": true, "z": null, "s": "v"}})", {{"n", "13"}, {"t", "true"}, {"z", "null"}, {"s", "v"}}},
    };
    for (const auto& c : cases) {
        putFile("channels.json", c.text);
        EXPECT_EQ(open()->conn("x:a"), c.a) << c.text.constData();
    }
}

// A channels.json that cannot be read is kept aside: the next save of the connections does
// not destroy it. An old secrets.json that cannot be read (a broken text, one too large, a
// FIFO) reads as empty; its text reaches no log line and no file kept aside, and the file
// goes once the vault holds what could be read.
TEST_F(Connections, FilesThatCannotBeReadAreKeptAsideButSecretsAreNot)
{
    // Both texts break off before their last closing brace. The token is distinctive so that it
    // can be searched for in the log, and the vault gets a good map that has to survive.
    putFile("channels.json", R"({"youtube:a": {"auto": "0"},)");
    putFile("secrets.json", R"({"x:a": {"token": "tok-4412-old"})");
    putVault({{"x:b", kB}});
    // Held in an optional so that the capture can be ended by reset() before more stores are
    // opened; the lines are copied out first.
    std::optional<testing_support::LogCapture> log(std::in_place);
    auto c = open();
    ASSERT_TRUE(c->saveConn("telegram:b", {{"chat_id", "1"}}).ok);
    const QStringList logged = log->logged();
    log.reset();
    EXPECT_EQ(file("channels.json.unreadable"), R"({"youtube:a": {"auto": "0"},)");
    EXPECT_EQ(open()->conn("telegram:b").value("chat_id"), "1");
    EXPECT_FALSE(QFile::exists(path("secrets.json")));
    EXPECT_FALSE(QFile::exists(path("secrets.json.unreadable")));
    EXPECT_TRUE(c->secret("x:a").isEmpty());
    EXPECT_EQ(c->secret("x:b"), kB);
    // Without this check the loop below would pass on an empty log and prove nothing.
    EXPECT_FALSE(logged.isEmpty()); // said, without the text
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains("tok-4412")) << line.toStdString();

    // Opening a FIFO for reading normally blocks until a writer comes, and none comes here, so a
    // plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(path("secrets.json").toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(open()->secret("x:b"), kB); // read without waiting on the pipe
    EXPECT_FALSE(QFileInfo::exists(path("secrets.json")));
}

// A change of channels.json whose write failed is kept over the file and written by the
// next save, also of another channel.
TEST_F(Connections, AChangeThatWasNotWrittenIsWrittenNextTime)
{
    auto c = open();
    ASSERT_TRUE(c->saveConn("youtube:a", {{"auto", "1"}}).ok);
    {
        // The lock lasts for this block only; the save after it has to succeed again.
        const testing_support::LockedFolder locked(_tmp.path());
        if (!locked.locked())
            GTEST_SKIP() << "the folder cannot be locked here";
        EXPECT_FALSE(c->saveConn("telegram:b", {{"chat_id", "1"}}).ok);
        // The removal has to be remembered as well as the addition. youtube:a is already in the
        // file, so a change kept only as added fields would let it come back with the next save.
        EXPECT_FALSE(c->saveConn("youtube:a", {}).ok);
    }
    EXPECT_EQ(c->conn("telegram:b").value("chat_id"), "1");
    ASSERT_TRUE(c->saveConn("vkvideo:c", {{"group_id", "7"}}).ok);
    const auto after = open();
    EXPECT_EQ(after->conn("telegram:b").value("chat_id"), "1");
    EXPECT_TRUE(after->conn("youtube:a").isEmpty());
    EXPECT_EQ(after->conn("vkvideo:c").value("group_id"), "7");
}

// Two copies of the program on one data folder and vault: what one saves or removes
// stands when the other saves its own, in channels.json and in the vault, and the other
// sees it after a reload (each post takes one).
TEST_F(Connections, TwoCopiesKeepEachOthersChanges)
{
    auto one = open();
    auto two = open();
    // Both load before either writes, so each starts from an empty state. Otherwise a late first
    // read could pick up the other's change and hide a lost update.
    one->load();
    two->load();
    one->saveConn("telegram:a", {{"chat", "1"}});
    await(one->saveSecret("telegram:a", {{"token", "A"}}));
    two->saveConn("telegram:b", {{"chat", "2"}});
    await(two->saveSecret("telegram:b", {{"token", "B"}}));
    // No reload was needed: two saved after one, and its save took in what the file and the vault
    // held by then. Object one saved earlier, so it sees telegram:b only after reload().
    EXPECT_EQ(two->conn("telegram:a").value("chat"), "1");
    EXPECT_EQ(two->secret("telegram:a").value("token"), "A");
    one->reload();
    EXPECT_EQ(one->secret("telegram:b").value("token"), "B");

    // Object two still remembers telegram:a when it saves next; its save must not write the
    // removed channel back.
    one->saveConn("telegram:a", {});
    await(one->saveSecret("telegram:a", {}));
    two->saveConn("telegram:b", {{"chat", "3"}});
    await(two->saveSecret("telegram:b", {{"token", "C"}}));
    const auto after = open();
    EXPECT_TRUE(after->conn("telegram:a").isEmpty());
    EXPECT_TRUE(after->secret("telegram:a").isEmpty());
    EXPECT_EQ(after->conn("telegram:b").value("chat"), "3");
    EXPECT_EQ(after->secret("telegram:b").value("token"), "C");
}

TEST_F(Connections, KeysAndAutomaticPosting)
{
    Channel channel;
    channel.platform = "youtube";
    channel.name = "  My Product \t";
    // The ends are trimmed and the name is lowercased, while the blank inside stays: "  My Product
    // \t" becomes "my product" after the platform and a colon.
    EXPECT_EQ(publish::PublishConnections::keyOf(channel), "youtube:my product");

    auto c = open();
    c->saveConn("x:on", {{"auto", "1"}});
    c->saveConn("x:other", {{"auto", "no"}});
    c->saveConn("x:off", {{"auto", "0"}});
    // Automatic posting is on by default: a channel with no fields and one with "no" both count as
    // on, and "0" turns it off.
    EXPECT_TRUE(c->autoPost("x:none"));
    EXPECT_TRUE(c->autoPost("x:on"));
    EXPECT_TRUE(c->autoPost("x:other"));
    EXPECT_FALSE(c->autoPost("x:off"));
}

TEST_F(Connections, SecretsLastInTheVaultOnly)
{
    auto c = open();
    EXPECT_EQ(c->storage(), store->name());
    await(c->saveSecret("youtube:a", kA));
    await(c->saveSecret("telegram:b", kB));
    EXPECT_FALSE(QFile::exists(path("secrets.json")));
    EXPECT_EQ(open()->secret("telegram:b"), kB);

    await(c->saveSecret("youtube:a", {}));
    EXPECT_EQ(open()->secret("youtube:a"), publish::ConnectionFields());
    await(c->saveSecret("telegram:b", {}));
    // Removing the last secret clears the store's entries too, instead of leaving an encoded empty
    // map.
    EXPECT_TRUE(store->names().isEmpty());
}

TEST_F(Connections, RenameMovesBothMapsUnlessTheNewKeyIsTaken)
{
    auto c = open();
    c->saveConn("youtube:a", {{"title", "A"}});
    await(c->saveSecret("youtube:a", kA));
    c->saveConn("youtube:taken", {{"title", "T"}});
    await(c->saveSecret("youtube:secret-only", kB));

    // A key counts as taken when either map holds it: youtube:taken has only fields and
    // youtube:secret-only has only a secret. Both renames leave the old channel as it was.
    c->rename("youtube:a", "youtube:taken");
    c->rename("youtube:a", "youtube:secret-only");
    EXPECT_EQ(c->conn("youtube:a").value("title"), "A");
    EXPECT_EQ(c->secret("youtube:a"), kA);
    EXPECT_EQ(c->conn("youtube:taken").value("title"), "T");

    // A channel with only a secret moves without gaining an entry of fields.
    c->rename("youtube:secret-only", "youtube:moved");
    EXPECT_EQ(c->secret("youtube:moved"), kB);
    EXPECT_TRUE(c->conn("youtube:moved").isEmpty());

    c->rename("youtube:a", "youtube:b");
    // A new object proves that the renames reached both the file and the vault, not just memory.
    auto again = open();
    EXPECT_EQ(again->conn("youtube:b").value("title"), "A");
    EXPECT_EQ(again->secret("youtube:b"), kA);
    EXPECT_TRUE(again->secret("youtube:a").isEmpty());
    EXPECT_EQ(again->secret("youtube:moved"), kB);
}

TEST_F(Connections, AnOldSecretsFileMovesIntoTheVault)
{
    putFile("secrets.json", R"({"x:a": {"token": "old"}})");
    // x:a is in both places with different tokens, "old" in the file and "a" in the vault, so the
    // result shows which side wins.
    putVault({{"x:a", kA}, {"x:b", kB}});
    auto c = open();
    EXPECT_EQ(c->secret("x:a"), kA); // the stored map wins
    EXPECT_EQ(c->secret("x:b"), kB);
    EXPECT_FALSE(QFile::exists(path("secrets.json")));
    EXPECT_EQ(inVault().size(), 2u);

    // A file with nothing to move is removed on load as well.
    putFile("secrets.json", "{}");
    open()->load();
    EXPECT_FALSE(QFile::exists(path("secrets.json")));
}

TEST_F(Connections, AnUnreachableVaultKeepsSecretsInMemoryOnly)
{
    putFile("secrets.json", R"({"x:a": {"token": "old"}})");
    // Set before the object is opened, so that its first use of the vault already fails. The old
    // file is then the only lasting copy and must stay exactly as it is.
    store->setAvailable(false);
    auto c = open();
    EXPECT_EQ(c->secret("x:a").value("token"), "old");
    EXPECT_EQ(c->secretsState(), publish::PublishConnections::SecretsState::notSaved);
    EXPECT_TRUE(c->storage().contains("not being saved"));
    EXPECT_FALSE(vaultErrorOf(c->saveSecret("x:b", kB)).isEmpty());
    EXPECT_EQ(c->secret("x:b"), kB); // held for the run
    EXPECT_EQ(file("secrets.json"), R"({"x:a": {"token": "old"}})");
}

TEST_F(Connections, AVaultThatCannotBeReadIsLeftUntouched)
{
    const struct {
        const char* name;
        QString text;
    } cases[] = {{"not base64", "***"}, {"not a map", QString::fromLatin1(QByteArray("[1]").toBase64())}};
    // The two texts fail at different steps: "***" is not base64 at all, while the other decodes
    // well but to the list [1] instead of a map. In both cases the refused save must leave the
    // text in place.
    for (const auto& v : cases) {
        vault->write(v.text);
        auto c = open();
        EXPECT_EQ(c->secretsState(), publish::PublishConnections::SecretsState::unreadable) << v.name;
        EXPECT_FALSE(vaultErrorOf(c->saveSecret("x:a", kA)).isEmpty()) << v.name;
        EXPECT_EQ(vault->read().value_or(""), v.text) << v.name;
    }
    // Written straight to the store, past the vault's own write, so that the vault finds non-ASCII
    // text under its own prefix.
    store->write(kPrefix + "#head", "1:1");
    store->write(kPrefix + "#1.0", QString::fromUtf8("ключ"));
    auto c = open();
    EXPECT_EQ(c->secretsState(), publish::PublishConnections::SecretsState::unreadable);
    EXPECT_EQ(store->read(kPrefix + "#1.0").value_or(""), QString::fromUtf8("ключ"));
}

TEST_F(Connections, AFailedWriteStopsUsingTheVault)
{
    auto c = open();
    await(c->saveSecret("x:a", kA));
    // The predicate refuses every write; the empty function set below lifts that again.
    store->failWrites([](const QString&) { return true; });
    EXPECT_EQ(vaultErrorOf(c->saveSecret("x:b", kB)), QString::fromUtf8("CredWrite: не удалось записать"));
    store->failWrites({});
    EXPECT_FALSE(vaultErrorOf(c->saveSecret("x:c", kB)).isEmpty()); // not in use for the run
    EXPECT_EQ(c->secret("x:b"), kB);
    EXPECT_EQ(c->secretsState(), publish::PublishConnections::SecretsState::notSaved);
    // Only x:a was stored before the failure; x:b and x:c did not get into the vault.
    EXPECT_EQ(inVault().size(), 1u); // still the last text it accepted
}

} // namespace
