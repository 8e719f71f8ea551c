// The system credential store for real. Keyring* tests run only under
// testing/with-keyring.sh (a private gnome-keyring); NoSecretService runs anywhere, with
// the session bus taken away.
#include "app/core/app_settings.h"
#include "app/core/platform/secret_vault.h"
#include "app/services/publish/publish_connections.h"
#include "testing/base/test_support.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;

using platform::SecretVault;
using testing_support::anyFileHolds;
using testing_support::await;
using testing_support::NoSessionBus;
using testing_support::ScopedEnv;

namespace {

// The Keyring tests write and clear entries in whatever store the session offers, so they go ahead
// just when the variable is exactly "1"; unset or another value skips them.
bool underKeyring()
{
    return qEnvironmentVariable("CF_KEYRING_TESTS") == u"1";
}

// Looks at the store through a separate program, so the checks do not rest on the vault's own
// reading. Both output streams are joined, so a line is found whichever stream it was printed on.
QString secretTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), args);
    EXPECT_TRUE(p.waitForFinished(10000));
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

TEST(Keyring, ALongTextLastsInTheKeyringOnly)
{
    if (!underKeyring())
        GTEST_SKIP() << "needs testing/with-keyring.sh";
    QTemporaryDir data;
    // 5003 characters, enough to be split over several entries; the differing tail makes a lost
    // last part show.
    const QString text = QString(5000, u'k') + QStringLiteral("end");
    const auto publishVault = SecretVault::forPlatform(QStringLiteral("cf-test"));
    publishVault->clear(); // a text an earlier round left would make this write the next generation
    publishVault->write(text);
    const QString listed = secretTool({"search", "--all", "vault", "cf-test/publish"});
    // The suffix after # is generation and part: 1.0 is the first part of generation 1, and 1.2
    // the third, so the text took at least three entries.
    EXPECT_TRUE(listed.contains("attribute.target = cf-test/publish#1.0"));
    EXPECT_TRUE(listed.contains("attribute.target = cf-test/publish#1.2"));
    EXPECT_EQ(SecretVault::forPlatform(QStringLiteral("cf-test"))->read().value_or(""), text);

    const QString token = QStringLiteral("tok-") + QString(5000, u'x');
    auto vault = SecretVault::forPlatform(QStringLiteral("cf-test"), QStringLiteral("channels"));
    {
        // The inner scope destroys this object before `again` opens the same folder, so the token
        // has to come back from outside it.
        publish::PublishConnections c({data.path(), vault});
        EXPECT_EQ(c.storage(), "System keyring, Secret Service");
        await(c.saveSecret("youtube:a", {{"refresh_token", token}}));
        c.saveConn("youtube:a", {{"title", "A"}});
    }
    publish::PublishConnections again({data.path(), SecretVault::forPlatform(QStringLiteral("cf-test"), QStringLiteral("channels"))});
    EXPECT_EQ(again.secret("youtube:a").value("refresh_token"), token);
    EXPECT_FALSE(anyFileHolds(data.path(), token));
    EXPECT_FALSE(anyFileHolds(QDir::home().filePath(".config"), token));

    // Clearing has to remove all the parts of the long token: one left behind would still list an
    // attribute.
    vault->clear();
    EXPECT_FALSE(secretTool({"search", "--all", "vault", "cf-test/channels"}).contains("attribute"));
    publishVault->clear();
}

TEST(Keyring, SettingsMoveAPlainTokenIntoTheKeyring)
{
    if (!underKeyring())
        GTEST_SKIP() << "needs testing/with-keyring.sh";
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("settings.ini");
    // The temporary QSettings is destroyed at the end of the statement, which writes the file
    // before load() opens it.
    QSettings(ini, QSettings::IniFormat).setValue("yandex_token", "plain-token-123");
    ScopedEnv file("CF_SETTINGS_FILE", ini.toUtf8());
    ScopedEnv dir("CF_DATA_DIR", tmp.filePath("Clipforge").toUtf8());

    // The settings are one object for the whole process, so a test sets the environment first,
    // then loads, and at the end empties the token to leave no entry behind.
    AppSettings& s = AppSettings::instance();
    s.load();
    EXPECT_TRUE(s.secretsSaved()) << s.secretsWarning().toStdString();
    EXPECT_FALSE(QSettings(ini, QSettings::IniFormat).contains("yandex_token"));
    const QString name = SecretVault::appNameOf(tmp.filePath("Clipforge")) + "/yandex_token";
    const QString listed = secretTool({"search", "--all", "vault", name});
    // The vault holds the token as base64, so a search for the plain text would miss it.
    EXPECT_TRUE(listed.contains(QByteArray("plain-token-123").toBase64())) << listed.toStdString();
    // The ini no longer has the key, so this second load can get the token from the keyring alone.
    s.load();
    EXPECT_EQ(s.yandexToken(), "plain-token-123");
    // An empty token deletes the entry instead of storing an empty value.
    s.setYandexToken("");
    EXPECT_FALSE(secretTool({"search", "--all", "vault", name}).contains("attribute"));
}

TEST(Keyring, DataFoldersOfOneNameKeepTheirOwnTokens)
{
    if (!underKeyring())
        GTEST_SKIP() << "needs testing/with-keyring.sh";
    QTemporaryDir tmp;
    AppSettings& s = AppSettings::instance();
    // The overrides are local to this call. A token set after it must still go to the entry of the
    // folder loaded last, which the switches between "one" and "two" below check.
    const auto start = [&](const QString& parent) {
        ScopedEnv file("CF_SETTINGS_FILE", tmp.filePath(parent + ".ini").toUtf8());
        ScopedEnv dir("CF_DATA_DIR", tmp.filePath(parent + "/data").toUtf8());
        s.load();
    };
    // An entry an earlier version named after "data" alone: the first start takes it.
    SecretVault(platform::systemSecretStore(), "data/yandex_token").write(QString::fromLatin1(QByteArray("tok-old").toBase64()));
    start("one");
    EXPECT_EQ(s.yandexToken(), "tok-old");
    // The old entry is moved, not copied; if it stayed, "two" would pick up tok-old as well.
    EXPECT_FALSE(secretTool({"search", "--all", "vault", "data/yandex_token"}).contains("attribute"));
    s.setYandexToken("tok-one");
    start("two");
    EXPECT_EQ(s.yandexToken(), "");
    s.setYandexToken("tok-two");
    // Saving tok-two must not have touched the entry of "one", though both data folders end in
    // "data".
    start("one");
    EXPECT_EQ(s.yandexToken(), "tok-one");
    s.setYandexToken("");
    start("two");
    EXPECT_EQ(s.yandexToken(), "tok-two");
    s.setYandexToken("");
}

// The start's read-ahead names the vaults as the settings do: the settings read their
// token through it, and an entry of the earlier name still moves.
TEST(Keyring, SettingsReadTheirSecretsThroughTheReadAhead)
{
    if (!underKeyring())
        GTEST_SKIP() << "needs testing/with-keyring.sh";
    QTemporaryDir tmp;
    ScopedEnv file("CF_SETTINGS_FILE", tmp.filePath("settings.ini").toUtf8());
    ScopedEnv dir("CF_DATA_DIR", tmp.filePath("ahead").toUtf8());
    AppSettings& s = AppSettings::instance();
    SecretVault(platform::systemSecretStore(), "ahead/yandex_token").write(QString::fromLatin1(QByteArray("tok-older").toBase64()));
    // Comes after the overrides, which decide the vault names, and before load(), which uses what
    // was read.
    AppSettings::readSecretsAhead();
    s.load();
    EXPECT_EQ(s.yandexToken(), "tok-older");
    EXPECT_TRUE(s.secretsSaved()) << s.secretsWarning().toStdString();
    EXPECT_FALSE(secretTool({"search", "--all", "vault", "ahead/yandex_token"}).contains("attribute"));
    s.setYandexToken("tok-new");
    // A second round after a change: load() must give tok-new, not the answer of the first
    // read-ahead.
    AppSettings::readSecretsAhead();
    s.load();
    EXPECT_EQ(s.yandexToken(), "tok-new");
    s.setYandexToken("");
}

TEST(NoSecretService, SecretsStayWhereTheyWereAndInMemory)
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("settings.ini");
    QSettings(ini, QSettings::IniFormat).setValue("yandex_token", "plain");
    const NoSessionBus noBus(tmp.path());
    ScopedEnv file("CF_SETTINGS_FILE", ini.toUtf8());
    ScopedEnv dir("CF_DATA_DIR", tmp.filePath("Clipforge").toUtf8());

    AppSettings& s = AppSettings::instance();
    s.load();
    EXPECT_EQ(s.yandexToken(), "plain");
    EXPECT_FALSE(s.secretsSaved());
    EXPECT_TRUE(s.secretsWarning().contains("Secret Service")) << s.secretsWarning().toStdString();
    // Without a store the new token is held in memory: the getter returns t2 while the ini keeps
    // "plain" and never receives t2.
    s.setYandexToken("t2");
    EXPECT_EQ(s.yandexToken(), "t2");
    QFile raw(ini);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    EXPECT_TRUE(text.contains("plain"));
    EXPECT_FALSE(text.contains("t2"));

    publish::PublishConnections c({tmp.filePath("publish"), SecretVault::forPlatform("Clipforge")});
    EXPECT_EQ(c.secretsState(), publish::PublishConnections::SecretsState::notSaved);
}

} // namespace
