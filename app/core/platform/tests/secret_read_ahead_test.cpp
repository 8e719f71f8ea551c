#include "app/core/platform/secret_read_ahead.h"
#include "app/core/platform/secret_vault.h"

#include <gtest/gtest.h>

using namespace core;

using platform::SecretReadAhead;
using platform::SecretVault;

namespace {

const QString kTokenVault = QStringLiteral("/data/Clipforge/yandex_token");

// A memory store that counts the reads of each name.
class CountingStore final : public SecretStore {
public:
    QString name() const override { return memory.name(); }
    bool available() override { return memory.available(); }
    QString unreachableReason() const override { return memory.unreachableReason(); }
    std::optional<QString> read(const QString& name) override
    {
        ++reads[name];
        return memory.read(name);
    }
    bool write(const QString& name, const QString& value) override { return memory.write(name, value); }
    bool remove(const QString& name) override { return memory.remove(name); }

    MemorySecretStore memory;
    QHash<QString, int> reads;
};

class ReadAhead : public ::testing::Test {
protected:
    // The read-ahead over `store`, its worker done.
    std::shared_ptr<SecretReadAhead> started(const QStringList& prefixes = {kTokenVault})
    {
        auto ahead = std::make_shared<SecretReadAhead>(store, prefixes);
        ahead->available();
        return ahead;
    }

    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>();
};

// The worker reads what a vault read reads; each of those reads is answered once, then
// the store is asked again.
TEST_F(ReadAhead, AnswersEachReadOfTheWorkerOnce)
{
    SecretVault(store, kTokenVault).write(QStringLiteral("token"));
    store->reads.clear();
    const auto ahead = started({kTokenVault, QStringLiteral("Clipforge/yandex_token")});
    const QHash<QString, int> worker = store->reads;
    EXPECT_EQ(worker.value(kTokenVault + "#head"), 1);
    EXPECT_EQ(worker.value(kTokenVault + "#1.0"), 1);
    EXPECT_EQ(worker.value("Clipforge/yandex_token#head"), 1);
    EXPECT_EQ(worker.value("Clipforge/yandex_token#0"), 1); // the older layout, missing

    EXPECT_EQ(SecretVault(ahead, kTokenVault).read(), QString("token"));
    EXPECT_EQ(SecretVault(ahead, "Clipforge/yandex_token").read(), std::nullopt);
    EXPECT_EQ(store->reads, worker);
    EXPECT_EQ(SecretVault(ahead, kTokenVault).read(), QString("token"));
    EXPECT_EQ(store->reads.value(kTokenVault + "#head"), 2);
}

// What was read ahead never hides a later change: a write or removal through it forgets
// the name, and a change made elsewhere meanwhile shows from the second read on.
TEST_F(ReadAhead, WritesAndRemovalsForgetWhatWasReadAhead)
{
    for (const char* prefix : {"a", "b", "c"})
        store->memory.write(QString::fromLatin1(prefix) + "#0", "old"); // the older layout
    const auto ahead = started({"a", "b", "c"});
    EXPECT_TRUE(ahead->write("a#0", "new"));
    EXPECT_EQ(ahead->read("a#0"), QString("new"));
    EXPECT_TRUE(ahead->remove("b#0"));
    EXPECT_EQ(ahead->read("b#0"), std::nullopt);
    store->memory.write("c#0", "changed");
    EXPECT_EQ(ahead->read("c#0"), QString("old"));
    EXPECT_EQ(ahead->read("c#0"), QString("changed"));
}

// A read the worker could not make fails once as it failed; an unreachable store is asked
// nothing and says why.
TEST_F(ReadAhead, FailuresAndAnUnreachableStore)
{
    SecretVault(store, kTokenVault).write(QStringLiteral("token"));
    store->memory.failReads([](const QString& name) { return name.endsWith("#head"); });
    const auto ahead = started();
    store->memory.failReads({});
    EXPECT_THROW(ahead->read(kTokenVault + "#head"), SecretStoreError);
    EXPECT_EQ(ahead->read(kTokenVault + "#head"), QString("1:1"));

    auto unreachable = std::make_shared<CountingStore>();
    unreachable->memory.setAvailable(false);
    SecretReadAhead none(unreachable, {kTokenVault});
    EXPECT_FALSE(none.available());
    EXPECT_EQ(none.unreachableReason(), unreachable->unreachableReason());
    EXPECT_TRUE(unreachable->reads.isEmpty());
}

} // namespace
