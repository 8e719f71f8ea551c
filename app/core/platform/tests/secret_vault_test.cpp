/*
 * Checks how the vault spreads a text over named store entries, using an in-memory store that can
 * be told to fail or be unavailable. Several tests change entries directly in the store and then
 * read through the vault. Together they require that a failed write leaves the old text readable,
 * that clearing leaves no entry behind, and that damaged entries raise an error instead of giving
 * partial text.
 */
#include "app/core/platform/secret_vault.h"

#include <gtest/gtest.h>

using namespace core;

using platform::SecretVault;
using platform::VaultError;

namespace {

const QString kPrefix = QStringLiteral("Clipforge/publish");

class Vault : public ::testing::Test {
protected:
    // The generation parts (not the head) currently stored.
    QStringList parts() const
    {
        // The order is that of the store's names; tests rely on it when they take the last entry
        // as the final part.
        QStringList out;
        for (const QString& name : store->names())
            if (name != kPrefix + "#head")
                out << name;
        return out;
    }

    // Declared before the vault, which is built from it. Both hold the same store, so a test can
    // alter entries behind the vault's back.
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    SecretVault vault{store, kPrefix};
};

TEST_F(Vault, SplitsTheTextInPartsOf2400Characters)
{
    const struct {
        int length;
        int parts;
    } cases[] = {{1, 1}, {2400, 1}, {2401, 2}, {7200, 3}, {7201, 4}};
    // One vault is written again and again, so the counts also prove that earlier parts are
    // removed: after 2401 characters in 2 parts, 7200 must leave 3 and not 5.
    for (const auto& c : cases) {
        const QString text(c.length, u'a');
        vault.write(text);
        EXPECT_EQ(parts().size(), c.parts) << c.length;
        // A second vault reads the text, so it has to come from the store and not from anything
        // the first one remembers.
        EXPECT_EQ(SecretVault(store, kPrefix).read().value_or(""), text) << c.length;
    }
    vault.write(QString(2401, u'b'));
    // 2401 characters split into 2400 and 1, so the last part holds a single character.
    EXPECT_EQ(store->read(parts().constLast())->size(), 1);
}

TEST_F(Vault, AShortTextAfterALongOneLeavesOnePart)
{
    vault.write(QString(4 * 2400, u'x'));
    vault.write(QStringLiteral("short"));
    ASSERT_EQ(parts().size(), 1);
    EXPECT_EQ(vault.read().value_or(""), "short");
}

TEST_F(Vault, ReadsAndReplacesTheOlderLayout)
{
    // The older layout has numbered pieces and no head. Reading goes up from #0 and stops at the
    // first missing number; an empty piece is no gap.
    store->write(kPrefix + "#0", "AAA");
    store->write(kPrefix + "#1", "");
    store->write(kPrefix + "#2", "BBB");
    EXPECT_EQ(vault.read().value_or(""), "AAABBB"); // the empty piece is skipped
    store->remove(kPrefix + "#1");
    EXPECT_EQ(vault.read().value_or(""), "AAA");

    vault.write(QStringLiteral("new"));
    EXPECT_FALSE(store->read(kPrefix + "#0"));
    EXPECT_TRUE(store->read(kPrefix + "#2")); // past the first gap, as before
    EXPECT_EQ(vault.read().value_or(""), "new");
}

TEST_F(Vault, NothingStoredReadsAsNone)
{
    EXPECT_FALSE(vault.read());
    // Clearing an empty vault must neither throw nor create an entry.
    vault.clear();
    EXPECT_TRUE(store->names().isEmpty());
}

TEST_F(Vault, ClearDeletesEveryPart)
{
    store->write(kPrefix + "#0", "old");
    vault.write(QString(5000, u'z'));
    // The head is present now, so reads would pass over this older piece. Clearing has to remove
    // both layouts.
    store->write(kPrefix + "#0", "stale"); // left over from an interrupted cleanup
    vault.clear();
    EXPECT_TRUE(store->names().isEmpty());
    EXPECT_FALSE(vault.read());
    // Writing an empty text leaves no entry at all, not even a head.
    vault.write(QString());
    EXPECT_TRUE(store->names().isEmpty());
}

TEST_F(Vault, AFailedWriteKeepsTheOldText)
{
    const QString old(5000, u'o');
    vault.write(old);
    const QStringList before = store->names();
    // Parts count from 0, so ".1" is the second of 2400, 2400 and 2200 characters. The first is
    // already stored when the failure comes and must be taken back.
    store->failWrites([](const QString& name) { return name.endsWith(".1"); }); // part 2 of 3
    try {
        vault.write(QString(7000, u'n'));
        FAIL() << "no error";
    } catch (const VaultError& e) {
        EXPECT_EQ(e.kind(), VaultError::Kind::write);
        EXPECT_EQ(e.message(), QString::fromUtf8("CredWrite: не удалось записать"));
    }
    EXPECT_EQ(vault.read().value_or(""), old);
    EXPECT_EQ(store->names(), before); // the half-written generation is gone
    store->failWrites({});
    vault.write(QStringLiteral("after"));
    EXPECT_EQ(vault.read().value_or(""), "after");
}

TEST_F(Vault, AFailedHeadWriteKeepsTheOldText)
{
    vault.write(QStringLiteral("old"));
    // Here the new part can be stored and only the head fails, so the old head must still lead to
    // the old part.
    store->failWrites([](const QString& name) { return name.endsWith("#head"); });
    EXPECT_THROW(vault.write(QStringLiteral("new")), VaultError);
    EXPECT_EQ(vault.read().value_or(""), "old");
}

TEST_F(Vault, BrokenStoresAreUnreadable)
{
    const auto kindOfRead = [this] {
        try {
            vault.read();
        } catch (const VaultError& e) {
            return e.kind();
        }
        return VaultError::Kind::write; // stands for "no error"
    };
    vault.write(QString(3000, u'a'));
    const QString second = parts().constLast();

    // The cases build on each other: a character outside ASCII in a part, then that part missing,
    // then a head that is not two numbers, then reads that fail.
    store->write(second, QString::fromUtf8("ü"));
    EXPECT_EQ(kindOfRead(), VaultError::Kind::unreadable);
    store->remove(second);
    EXPECT_EQ(kindOfRead(), VaultError::Kind::unreadable); // the head names a missing part
    store->write(kPrefix + "#head", "x:y");
    EXPECT_EQ(kindOfRead(), VaultError::Kind::unreadable);
    store->failReads([](const QString&) { return true; });
    EXPECT_EQ(kindOfRead(), VaultError::Kind::unreadable);
    store->failReads({});
    // Reads work again by now, so the different error kind comes from availability alone.
    store->setAvailable(false);
    EXPECT_EQ(kindOfRead(), VaultError::Kind::unreachable);
    EXPECT_THROW(vault.write("a"), VaultError);
}

// An entry of an earlier name moves into the vault once; a store that cannot be reached
// holds nothing to move, which is no failure (a new machine without a keyring).
TEST_F(Vault, AdoptsAnEarlierEntryAndAnUnreachableStoreHasNone)
{
    // Both vaults share one store and differ only in prefix, so adopting moves the text between
    // names.
    SecretVault older{store, QStringLiteral("clipforge")};
    older.write("token");
    EXPECT_TRUE(vault.adopt(older));
    EXPECT_EQ(vault.read(), QString("token"));
    EXPECT_EQ(older.read(), std::nullopt);
    EXPECT_FALSE(vault.adopt(older));
    store->setAvailable(false);
    // Starts as true so that the false below must come from adopt.
    bool adopted = true;
    EXPECT_NO_THROW(adopted = vault.adopt(older));
    EXPECT_FALSE(adopted);
}

TEST_F(Vault, NonAsciiTextIsRefusedAndNothingChanges)
{
    vault.write(QStringLiteral("old"));
    EXPECT_THROW(vault.write(QString::fromUtf8("пароль")), VaultError);
    EXPECT_EQ(vault.read().value_or(""), "old");
}

TEST(VaultNames, AppNameFromTheDataFolder)
{
    // The current name keeps the whole path without a closing slash, while the older one keeps
    // only the last folder. "/" has no last folder, so it gets the same fallback as an empty path.
    EXPECT_EQ(SecretVault::appNameOf("/home/u/.local/share/Clipforge"), "/home/u/.local/share/Clipforge");
    EXPECT_EQ(SecretVault::appNameOf("/home/u/Clipforge/"), "/home/u/Clipforge");
    EXPECT_EQ(SecretVault::appNameOf(""), "org.xnorvik.clipforge");
    EXPECT_EQ(SecretVault::legacyAppNameOf("/home/u/.local/share/Clipforge"), "Clipforge");
    EXPECT_EQ(SecretVault::legacyAppNameOf("/home/u/Clipforge/"), "Clipforge");
    EXPECT_EQ(SecretVault::legacyAppNameOf(""), "org.xnorvik.clipforge");
    EXPECT_EQ(SecretVault::legacyAppNameOf("/"), "org.xnorvik.clipforge");
}

} // namespace
