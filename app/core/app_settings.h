#pragma once
// The program-wide settings over the platform's preferences store.
//
// Getters never fail (an unset key gives its default). Setters write the store at once;
// those documented "notifies" then emit changed(). `uiRu` follows the interface language.
// Tests isolate the store with load(LoadOptions{settingsFile, dataDir}).
//
// The Yandex token and client secret live in vaults of their own in the credential store
// ("<appName>/yandex_token", "<appName>/yandex_client_secret", base64 of UTF-8), never in
// the preferences store. When the store cannot be used they are kept in memory for the
// run (secretsSaved() is false, secretsWarning() says why); a plain copy left by an
// earlier version moves into the vault only once the vault took it and read it back.
#include "app/core/platform/secret_store.h"

#include <QLocale>
#include <QMap>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace core {

enum class ThemeMode { system, light, dark };
QString themeModeName(ThemeMode mode);
// "light" and "dark" as such; every other text follows the system.
ThemeMode parseThemeMode(const QString& text);

// One of the user's own set templates: text fields id, name, reason, hint, changes.
using TemplateFields = QMap<QString, QString>;

class AppSettings : public QObject {
    Q_OBJECT
public:
    static AppSettings& instance();

    struct LoadOptions {
        // An INI file to use instead of the platform's preferences store.
        QString settingsFile;
        // The application data folder instead of the platform's application-support folder.
        QString dataDir;
        // The system's language code ("ru", "de", ...) instead of the system locale's.
        std::function<QString()> systemLanguage;
        // The credential backend of the secret vaults (memory when none is given).
        std::shared_ptr<SecretStore> secrets;
    };

    // Opens the preferences store, finds the data folder and reads the secrets from the
    // system's credential store. The environment variables CF_SETTINGS_FILE and
    // CF_DATA_DIR select an INI file and a data folder instead.
    void load();
    void load(LoadOptions options);
    // Begins reading the two secrets from the system's credential store on a worker, for
    // the load() that follows: its first answer takes tens of milliseconds on a desktop.
    // Called before the application object is made, once its organization and
    // application names are set (they name the data folder, and the data folder the vaults).
    static void readSecretsAhead();
    bool isLoaded() const { return bool(_store); }

    // Where the two Yandex secrets are kept; takes over what the current store holds.
    void setSecretStore(std::shared_ptr<SecretStore> store);
    // False while a secret is kept in memory only (the credential store failed).
    bool secretsSaved() const { return _secretsWarning.isEmpty(); }
    // Why the secrets are not being saved; empty while they are.
    QString secretsWarning() const { return _secretsWarning; }

    QString dataDir() const { return _dataDir; }

    // True while the interface language is Russian.
    static bool uiRu();

    // Interface language: a locale with only the language code "ru" or "en".
    QLocale locale() const;
    QString localeCode() const;
    bool ru() const { return localeCode() == u"ru"; }

    // Sets uiRu from ru(), then emits changed().
    void notifyListeners();

    // Stored text of a key, or the default; store a text and notify.
    QString s(const QString& key, const QString& fallback = {}) const;
    void set(const QString& key, const QString& text);

    QString lang() const;
    void setLang(const QString& value); // notifies
    ThemeMode themeMode() const;
    void setThemeMode(ThemeMode mode); // notifies
    bool wizardDone() const;
    void setWizardDone(bool value); // notifies
    QString agent() const;           // agent kind id, "claude" when unset
    void setAgent(const QString& id); // notifies
    QString agentCmd(const QString& kindId) const;
    void setAgentCmd(const QString& kindId, const QString& text); // trimmed, notifies
    QString agentModel(const QString& kindId) const;
    void setAgentModel(const QString& kindId, const QString& text); // trimmed, notifies
    QString lmUrl() const;
    void setLmUrl(const QString& value); // trimmed, notifies
    QString lmModel() const;
    void setLmModel(const QString& value); // trimmed, notifies
    int maxAgents() const; // 0 = automatic
    void setMaxAgents(int value); // notifies
    bool resumeOnLimit() const;
    void setResumeOnLimit(bool value); // notifies
    QStringList defaultLangs() const;
    void setDefaultLangs(const QStringList& value); // notifies
    QList<TemplateFields> customTemplates() const;
    void setCustomTemplates(const QList<TemplateFields>& value); // notifies
    QStringList openProjects() const;
    void setOpenProjects(const QStringList& value);
    int activeTab() const;
    void setActiveTab(int value);
    QStringList knownProjects() const;
    void setKnownProjects(const QStringList& value); // notifies
    QStringList readyProjects() const;
    void setReadyProjects(const QStringList& value);
    bool autoPublish() const;
    void setAutoPublish(bool value); // notifies
    bool publishPaused() const;
    void setPublishPaused(bool value); // notifies
    bool autoUpload() const;
    void setAutoUpload(bool value); // notifies
    QString lastSeenVersion() const;
    void setLastSeenVersion(const QString& value);
    // Whether the record of allowed posts (held_posts.h) was begun for this data folder: a
    // record missing then is lost, never a first run.
    bool allowedPostsBegun() const;
    void setAllowedPostsBegun();
    QString yandexClientId() const;
    void setYandexClientId(const QString& value); // trimmed, notifies
    QString yandexClientSecret() const;            // from the secret store
    void setYandexClientSecret(const QString& value); // trimmed, notifies
    QString yandexToken() const;                    // from the secret store
    void setYandexToken(const QString& value);      // notifies
    QString yandexUser() const;
    void setYandexUser(const QString& value); // notifies
    QString yandexAppPath() const;
    void setYandexAppPath(const QString& value); // notifies

    static constexpr const char* defaultLmUrl = "http://127.0.0.1:1234/v1";

Q_SIGNALS:
    void changed();

private:
    AppSettings() = default;
    QVariant value(const QString& key) const;
    bool has(const QString& key) const;
    bool flag(const QString& key, bool fallback) const;
    int integer(const QString& key, int fallback) const;
    QStringList list(const QString& key) const;
    void store(const QString& key, const QVariant& value, bool notify);
    QString systemLanguage() const;
    struct SecretSlot;
    void openVaults();
    void loadSecret(SecretSlot& slot);
    void secretFailed(SecretSlot& slot, const QString& reason);
    QString secret(const QString& key) const;
    void storeSecret(const QString& key, const QString& value);

    std::unique_ptr<QSettings> _store;
    QString _dataDir;
    std::function<QString()> _systemLanguage;
    std::shared_ptr<SecretStore> _secrets = std::make_shared<MemorySecretStore>();
    // One vault per secret, keyed by the secret's settings key.
    std::vector<std::shared_ptr<SecretSlot>> _slots;
    QString _secretsWarning;
};

} // namespace core
