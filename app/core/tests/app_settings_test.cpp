/*
 * Checks the application settings against real storage: a temporary INI file and an in-memory
 * secret store. Each test starts with a reload() of the one AppSettings instance, changes values
 * through its setters or plants them with putRaw(), and compares the getters with what getRaw()
 * and stored() find underneath. A further reload() plays a restart, since it loads again from the
 * same file, data folder and store. The instance outlives each test, so what a test connects to it
 * must be cut off before the test's locals go.
 */
#include "app/core/app_settings.h"
#include "app/core/platform/secret_vault.h"

#include "app/l10n/tr.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace core;

namespace {

// Every test works on its own INI file and data folder.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { reload(); }

    void reload(QString system = QStringLiteral("en"))
    {
        AppSettings::LoadOptions o;
        o.settingsFile = file();
        o.dataDir = _tmp.filePath("data");
        // Captures the text by value, because the callable is moved into the settings and may be
        // asked after this function has returned.
        o.systemLanguage = [system] { return system; };
        o.secrets = _secrets;
        AppSettings::instance().load(std::move(o));
    }
    QString file() const { return _tmp.filePath("settings.ini"); }
    // Goes round the setters, so a test can plant values they would not write: an unknown theme,
    // broken JSON, a secret in plain text.
    void putRaw(const QString& key, const QVariant& v)
    {
        QSettings raw(file(), QSettings::IniFormat);
        raw.setValue(key, v);
        raw.sync();
    }
    QVariant getRaw(const QString& key) const
    {
        return QSettings(file(), QSettings::IniFormat).value(key);
    }
    // The name of a secret's vault: the data folder's canonical path and the key.
    QString vaultName(const QString& key) const
    {
        return platform::SecretVault::appNameOf(_tmp.filePath("data")) + "/" + key;
    }
    // The secret's vault in the memory store, decoded; none when it holds nothing.
    std::optional<QString> stored(const QString& key) const
    {
        const auto text = platform::SecretVault(_secrets, vaultName(key)).read();
        if (!text)
            return std::nullopt;
        return QString::fromUtf8(QByteArray::fromBase64(text->toLatin1()));
    }

    AppSettings& s = AppSettings::instance();
    QTemporaryDir _tmp;
    // Handed to every reload of the test, so secrets outlast a reload; the next test gets a new
    // fixture and with it an empty store.
    std::shared_ptr<MemorySecretStore> _secrets = std::make_shared<MemorySecretStore>();
};

TEST_F(Settings, Defaults)
{
    EXPECT_EQ(s.lang(), "");
    EXPECT_EQ(s.themeMode(), ThemeMode::system);
    EXPECT_FALSE(s.wizardDone());
    EXPECT_EQ(s.agent(), "claude");
    EXPECT_EQ(s.agentCmd("codex"), "");
    EXPECT_EQ(s.lmUrl(), "http://127.0.0.1:1234/v1");
    EXPECT_EQ(s.maxAgents(), 0);
    EXPECT_TRUE(s.resumeOnLimit());
    // No list is stored, so this is the interface language, here the system's "en".
    EXPECT_EQ(s.defaultLangs(), QStringList{"en"});
    EXPECT_TRUE(s.customTemplates().isEmpty());
    EXPECT_TRUE(s.openProjects().isEmpty());
    EXPECT_EQ(s.activeTab(), 0);
    EXPECT_TRUE(s.autoPublish());
    EXPECT_FALSE(s.publishPaused());
    EXPECT_TRUE(s.autoUpload());
    EXPECT_EQ(s.yandexToken(), "");
    EXPECT_EQ(s.dataDir(), QDir::cleanPath(_tmp.filePath("data")));
    EXPECT_TRUE(QDir(s.dataDir()).exists());
}

TEST_F(Settings, ValuesSurviveAReload)
{
    s.setLang("ru");
    s.setWizardDone(true);
    s.setMaxAgents(3);
    s.setOpenProjects({"/a", "/b"});
    s.setKnownProjects({"/only"});
    s.setDefaultLangs({"ru", "en"});
    s.setAgentModel("codex", "  gpt-5 ");
    s.setResumeOnLimit(false);
    reload();
    EXPECT_EQ(s.lang(), "ru");
    EXPECT_TRUE(s.wizardDone());
    EXPECT_EQ(s.maxAgents(), 3);
    EXPECT_EQ(s.openProjects(), (QStringList{"/a", "/b"}));
    EXPECT_EQ(s.knownProjects(), QStringList{"/only"});
    EXPECT_EQ(s.defaultLangs(), (QStringList{"ru", "en"}));
    EXPECT_EQ(s.agentModel("codex"), "gpt-5");
    EXPECT_FALSE(s.resumeOnLimit());
    // The agent's id is part of the key, and the text was trimmed before it was stored.
    EXPECT_EQ(getRaw("agent_model_codex").toString(), "gpt-5");
}

TEST_F(Settings, LocaleFollowsLangThenSystem)
{
    // An empty or unsupported choice falls back to the system language, and an unsupported system
    // language to English: "fr" on a "ru" system gives "ru", while no choice on a "de" system
    // gives "en".
    struct Case {
        const char* lang;
        const char* system;
        const char* locale;
    } cases[] = {
        {"", "ru", "ru"}, {"", "de", "en"}, {"en", "ru", "en"}, {"ru", "en", "ru"}, {"fr", "ru", "ru"},
    };
    for (const auto& c : cases) {
        reload(QString::fromLatin1(c.system));
        // The file keeps the previous case's choice across the reload, so even the empty choice
        // has to be set.
        s.setLang(QString::fromLatin1(c.lang));
        EXPECT_EQ(s.localeCode(), c.locale) << c.lang << "/" << c.system;
        EXPECT_EQ(s.locale().language(), QString(c.locale) == "ru" ? QLocale::Russian : QLocale::English);
        EXPECT_EQ(AppSettings::uiRu(), QString(c.locale) == "ru");
        EXPECT_EQ(l10n::tr("да", "yes"), QString(c.locale) == "ru" ? QString("да") : QString("yes"));
    }
}

TEST_F(Settings, UiRuIsSetBeforeListenersRun)
{
    bool seen = false;
    auto c = QObject::connect(&s, &AppSettings::changed, [&] { seen = AppSettings::uiRu(); });
    s.setLang("ru");
    // The lambda writes to a local of this test; left connected, the next change would write to a
    // variable that is gone.
    QObject::disconnect(c);
    EXPECT_TRUE(seen);
    // With no stored list the default follows the new language at once, without a reload.
    EXPECT_EQ(s.defaultLangs(), QStringList{"ru"});
}

TEST_F(Settings, ThemeMode)
{
    putRaw("theme", "sepia");
    // An unknown word reads as the system theme, and the getter sees the planted value without a
    // reload.
    EXPECT_EQ(s.themeMode(), ThemeMode::system);
    s.setThemeMode(ThemeMode::dark);
    EXPECT_EQ(s.themeMode(), ThemeMode::dark);
    s.setThemeMode(ThemeMode::system);
    // Going back to the system theme stores the word; the key is not removed.
    EXPECT_EQ(getRaw("theme").toString(), "system");
}

TEST_F(Settings, NotifyingAndSilentSetters)
{
    int notified = 0;
    QObject guard;
    // `guard` is the connection's context, so its destruction at the end of the test cuts the
    // connection to the counter.
    QObject::connect(&s, &AppSettings::changed, &guard, [&] { ++notified; });
    s.setLmUrl("  http://127.0.0.1:9999/v1 \n");
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(s.lmUrl(), "http://127.0.0.1:9999/v1");
    s.setOpenProjects({"/x"});
    s.setActiveTab(2);
    s.setReadyProjects({"/x"});
    s.setLastSeenVersion("1.2.3");
    // The four setters above send no signal, so the count is still the 1 from setLmUrl; the two
    // setters below bring it to 3.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(s.activeTab(), 2);
    s.setAutoUpload(false);
    s.setYandexToken("{\"t\":1}");
    EXPECT_EQ(notified, 3);
}

TEST_F(Settings, EmptyDefaultLangsGivesInterfaceLanguage)
{
    // A stored empty list counts as no choice, so the answer is the interface language, "ru"
    // through the system.
    putRaw("default_langs", QStringList{});
    reload(QStringLiteral("ru"));
    EXPECT_EQ(s.defaultLangs(), QStringList{"ru"});
}

TEST_F(Settings, CustomTemplatesAreReadLeniently)
{
    // Only the objects inside a top-level array count: a lone object gives 0, and in the last case
    // the number is skipped and the object kept.
    struct Case {
        const char* stored;
        qsizetype count;
    } cases[] = {
        {"{\"id\":\"a\"}", 0}, {"not json", 0}, {"", 0}, {"[]", 0}, {"[1, {\"id\": 5}]", 1},
    };
    for (const auto& c : cases) {
        putRaw("custom_templates", QString::fromLatin1(c.stored));
        EXPECT_EQ(s.customTemplates().size(), c.count) << c.stored;
    }
    // Every value becomes text: 5 gives "5", true gives "true", an array its JSON text. A null
    // gives an empty text but keeps its key.
    putRaw("custom_templates",
           "[1, {\"id\": 5, \"name\": null, \"changes\": true, \"hint\": 1.5, \"reason\": [1]}]");
    const auto list = s.customTemplates();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].value("id"), "5");
    EXPECT_EQ(list[0].value("name"), "");
    EXPECT_TRUE(list[0].contains("name"));
    EXPECT_EQ(list[0].value("changes"), "true");
    EXPECT_EQ(list[0].value("hint"), "1.5");
    EXPECT_EQ(list[0].value("reason"), "[1]");

    s.setCustomTemplates({{{"id", "t1"}, {"name", "Промо"}}});
    // Written as compact JSON, with the Cyrillic letters as they are and not as escapes.
    EXPECT_EQ(getRaw("custom_templates").toString(), QString::fromUtf8("[{\"id\":\"t1\",\"name\":\"Промо\"}]"));
    EXPECT_EQ(s.customTemplates().value(0).value("name"), QString::fromUtf8("Промо"));
}

TEST_F(Settings, SecretsNeverReachThePreferencesStore)
{
    s.setYandexUser("{}");
    s.setYandexToken("{\"access\":\"tok\"}");
    s.setYandexClientSecret("  sec  ");
    EXPECT_EQ(s.yandexToken(), "{\"access\":\"tok\"}");
    EXPECT_EQ(s.yandexClientSecret(), "sec");
    QFile ini(file());
    // Asserted because a file that failed to open would read as empty and pass both checks below.
    // Those checks cover the keys as well: "tok" and "sec" are also parts of yandex_token and
    // yandex_client_secret.
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray raw = ini.readAll();
    EXPECT_FALSE(raw.contains("tok"));
    EXPECT_FALSE(raw.contains("sec"));
    EXPECT_EQ(stored("yandex_token").value_or(""), "{\"access\":\"tok\"}");
    reload();
    EXPECT_EQ(s.yandexClientSecret(), "sec");
    s.setYandexToken("");
    // An empty token removes the vault's content; an empty text is not stored in its place.
    EXPECT_FALSE(stored("yandex_token"));
}

TEST_F(Settings, OldPlainSecretsMoveToTheSecretStore)
{
    putRaw("yandex_token", "{\"old\":true}");
    putRaw("yandex_client_secret", "cs");
    // The move happens during a load, and the one in SetUp ran before the plain values were
    // planted.
    reload();
    EXPECT_EQ(s.yandexToken(), "{\"old\":true}");
    EXPECT_EQ(s.yandexClientSecret(), "cs");
    EXPECT_FALSE(getRaw("yandex_token").isValid());
    EXPECT_FALSE(getRaw("yandex_client_secret").isValid());
    EXPECT_EQ(stored("yandex_token").value_or(""), "{\"old\":true}");
}

TEST_F(Settings, PlainSecretStaysWhenTheStoreCannotBeUsed)
{
    putRaw("yandex_token", "keep");
    putRaw("yandex_client_secret", "cs");
    _secrets->setAvailable(false);
    reload();
    // With the store out of reach the plain copy is the only lasting one; removing it would lose
    // the secret at the next start.
    EXPECT_EQ(getRaw("yandex_token").toString(), "keep");
    EXPECT_EQ(s.yandexToken(), "keep");
    EXPECT_FALSE(s.secretsSaved());
    s.setYandexToken("t2"); // kept in memory, never written to the file
    EXPECT_EQ(s.yandexToken(), "t2");
    EXPECT_EQ(getRaw("yandex_token").toString(), "keep");
    s.setYandexClientSecret(""); // signing out removes the plain copy too
    EXPECT_FALSE(getRaw("yandex_client_secret").isValid());
}

TEST_F(Settings, AFailedWriteKeepsTheSecretInMemory)
{
    // Refuses every write whatever its name, while setAvailable is left alone: the store is there
    // but takes nothing.
    _secrets->failWrites([](const QString&) { return true; });
    putRaw("yandex_token", "plain");
    reload();
    EXPECT_EQ(getRaw("yandex_token").toString(), "plain"); // the vault did not take it
    s.setYandexToken("t");
    EXPECT_EQ(s.yandexToken(), "t");
    EXPECT_FALSE(s.secretsSaved());
    EXPECT_TRUE(s.secretsWarning().contains("yandex_token"));
    EXPECT_EQ(getRaw("yandex_token").toString(), "plain");
}

TEST_F(Settings, AnUndecodableVaultIsLeftAlone)
{
    QDir().mkpath(_tmp.filePath("data"));
    // Written past the settings, which store base64; "!!!" holds no base64 character and so cannot
    // be decoded.
    platform::SecretVault(_secrets, vaultName("yandex_token")).write("!!!");
    reload();
    EXPECT_FALSE(s.secretsSaved());
    s.setYandexToken("new");
    EXPECT_EQ(s.yandexToken(), "new");
    // The new token lives in memory only, and the unreadable content is not overwritten.
    EXPECT_EQ(platform::SecretVault(_secrets, vaultName("yandex_token")).read().value_or(""), "!!!");
}

TEST_F(Settings, SecretStoreCanBeReplaced)
{
    s.setYandexToken("t");
    auto vault = std::make_shared<MemorySecretStore>();
    s.setSecretStore(vault);
    EXPECT_EQ(s.yandexToken(), "t");
    // Looks into the new store itself, since the getter above could answer from memory.
    EXPECT_TRUE(platform::SecretVault(vault, vaultName("yandex_token")).read());
}

TEST_F(Settings, AnEntryUnderTheEarlierNameMovesToTheFoldersOwn)
{
    s.setYandexToken("");
    // The earlier name starts with the data folder's bare name, which another folder called "data"
    // would share; the content is base64 as in today's vaults.
    platform::SecretVault(_secrets, "data/yandex_token").write(QString::fromLatin1(QByteArray("old-token").toBase64()));
    reload();
    EXPECT_EQ(s.yandexToken(), "old-token");
    EXPECT_EQ(stored("yandex_token"), "old-token");
    // The entry is moved, not copied: nothing stays under the earlier name.
    EXPECT_FALSE(platform::SecretVault(_secrets, "data/yandex_token").read());
}

} // namespace

// A settings file that is a FIFO, a link or past its cap holds no start: the settings load at
// once with their defaults, are kept for this run, and the file stays as it was.
TEST_F(Settings, AFileThatCannotBeReadSafelyLoadsDefaultsForThisRun)
{
    const QString outside = _tmp.filePath("outside.ini");
    {
        // The inner block ends this object's life, which writes the file out before any case links
        // to it.
        QSettings other(outside, QSettings::IniFormat);
        other.setValue("lang", "ru");
    }
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"fifo", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0); }},
        {"link", [&] { ASSERT_TRUE(QFile::link(outside, file())); }},
        {"huge", [&] {
             QFile f(file());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(1LL << 30)); // sparse
         }},
    };
    for (const auto& [name, plant] : cases) {
        QFile::remove(file());
        plant();
        // Opening a FIFO for reading waits for a writer, and none comes here, so a load that
        // opened it would hang the test.
        reload();
        // For the link case "ru" here would mean that the link was followed.
        EXPECT_EQ(s.lang(), "") << name;
        s.setLang("en");
        EXPECT_EQ(s.lang(), "en") << name;
        // True only for a small regular file, which is what saving "en" in place of the planted
        // one would leave. The FIFO fails isFile, the huge file has 1073741824 bytes, and the link
        // passes the first two tests but is a link.
        EXPECT_FALSE(QFileInfo(file()).isFile() && QFileInfo(file()).size() < 1000 && !QFileInfo(file()).isSymLink())
            << name << ": the file is left as it was";
    }
    // setLang("en") must not have been written through the link either.
    EXPECT_EQ(QSettings(outside, QSettings::IniFormat).value("lang").toString(), "ru");
    QFile::remove(file());
}
