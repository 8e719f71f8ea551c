/*
 * Checks that registering a collector runs nothing, that each read runs it afresh, and that
 * entries keep the order of registration.
 */
#include "support/license_registry.h"

#include <gtest/gtest.h>
#include <memory>

using namespace support;

TEST(LicenseRegistry, CollectorsRunOnlyWhenTheRegistryIsRead)
{
    // Counted apart from the collectors an earlier round of a repeated run left registered.
    const auto runs = std::make_shared<int>(0);
    const int before = licenseCollectorCount();
    // The counter is shared by value because the collector stays registered after the test ends,
    // when a reference to a local would dangle.
    addLicenseCollector([runs] {
        ++*runs;
        return QList<LicenseEntry>{{{QStringLiteral("first")}, QStringLiteral("one")}, {{QStringLiteral("first")}, QStringLiteral("two")}};
    });
    addLicenseCollector([] { return QList<LicenseEntry>{{{QStringLiteral("second")}, QStringLiteral("three")}}; });
    EXPECT_EQ(*runs, 0);
    EXPECT_EQ(licenseCollectorCount(), before + 2);
    const QList<LicenseEntry> entries = collectLicenses();
    EXPECT_EQ(*runs, 1);
    ASSERT_GE(entries.size(), 3);
    QStringList texts;
    // Entries of collectors registered earlier come first, so only the last three are this test's.
    for (qsizetype k = entries.size() - 3; k < entries.size(); ++k)
        texts << entries[k].text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    collectLicenses();
    EXPECT_EQ(*runs, 2);
}
