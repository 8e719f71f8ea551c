/*
 * Keeps the program's preferences in one QSettings store and two secrets in vaults of a credential
 * store. load() chooses the preferences store first, then the data folder, then opens the vaults,
 * because each later step reads what the earlier ones set. Plain settings pass through value() and
 * store(), and typed getters put a default in place of what is missing or unreadable. Secrets are
 * answered from slots in memory, so a failing vault costs their persistence but not their use
 * during the run. Changes that matter to the interface end in notifyListeners().
 */
#include "app/core/app_settings.h"

#include "app/l10n/tr.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "support/utf8_text.h"

#include "app/core/platform/secret_read_ahead.h"
#include "app/core/platform/secret_vault.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace core {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "clipforge.settings")

// The files a settings store of `settingsFile` (the user's default store when empty) reads.
QStringList settingsFilesOf(const QString& settingsFile)
{
    // An explicit file has no fallback behind it, so it is the one file to check.
    if (!settingsFile.isEmpty())
        return {settingsFile};
#ifdef Q_OS_WIN
    return {}; // the registry
#else
    // For an organization "Org" and an application "App" this gives Org/App.conf and Org.conf in
    // the user's configuration folder. QSettings reads the second as a fallback for keys the first
    // lacks, so both need the check.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString org = QCoreApplication::organizationName();
    return {config + u'/' + org + u'/' + QCoreApplication::applicationName() + QStringLiteral(".conf"),
            config + u'/' + org + QStringLiteral(".conf")};
#endif
}

// Why the settings files cannot be read safely (a link, a FIFO that would block the start,
// a file past the cap that would hold it); empty when they can or are missing.
QString settingsRefusal(const QString& settingsFile)
{
    for (const QString& file : settingsFilesOf(settingsFile)) {
        // QFileInfo follows links, so a dangling link counts as not existing. The separate link
        // test keeps such a path from being skipped as a missing file.
        if (!QFileInfo::exists(file) && !support::isLink(file))
            continue;
        QString error;
        // The content is dropped here; what counts is whether the read succeeds under the cap. The
        // first refusal ends the search, since one bad file is enough to give up the store.
        if (!support::readInside(QFileInfo(file).absolutePath(), file, support::readCap::settings, &error))
            return error;
    }
    return {};
}

// A settings store for this run only, for when the user's file cannot be read.
std::unique_ptr<QSettings> settingsForThisRun()
{
    // The folder is static so that it outlasts the stores inside it; QTemporaryDir removes it when
    // the process exits normally.
    static QTemporaryDir aside;
    static int loads = 0;
    // The counter gives each call a new file name: settings-1.ini, then settings-2.ini. QSettings
    // objects on one file share their values within a process, so a reused name would bring back
    // those of an earlier load.
    return std::make_unique<QSettings>(aside.filePath(QStringLiteral("settings-%1.ini").arg(++loads)),
                                       QSettings::IniFormat);
}

// These texts are the names under which values already lie in the users' stores. Changing one
// makes the old value unreachable and its getter falls back to the default. The two secret keys
// are also the last part of their vault names.
const QString kLang = QStringLiteral("lang");
const QString kTheme = QStringLiteral("theme");
const QString kWizardDone = QStringLiteral("wizard_done");
const QString kAgent = QStringLiteral("agent");
const QString kLmUrl = QStringLiteral("lm_url");
const QString kLmModel = QStringLiteral("lm_model");
const QString kMaxAgents = QStringLiteral("max_agents");
const QString kResumeOnLimit = QStringLiteral("resume_on_limit");
const QString kDefaultLangs = QStringLiteral("default_langs");
const QString kCustomTemplates = QStringLiteral("custom_templates");
const QString kOpenProjects = QStringLiteral("open_projects");
const QString kActiveTab = QStringLiteral("active_tab");
const QString kKnownProjects = QStringLiteral("known_projects");
const QString kReadyProjects = QStringLiteral("ready_projects");
const QString kAutoPublish = QStringLiteral("auto_publish");
const QString kPublishPaused = QStringLiteral("publish_paused");
const QString kAutoUpload = QStringLiteral("auto_upload");
const QString kLastSeenVersion = QStringLiteral("last_seen_version");
const QString kAllowedPostsBegun = QStringLiteral("allowed_posts_begun");
const QString kYandexClientId = QStringLiteral("yandex_client_id");
const QString kYandexClientSecret = QStringLiteral("yandex_client_secret");
const QString kYandexToken = QStringLiteral("yandex_token");
const QString kYandexUser = QStringLiteral("yandex_user");
const QString kYandexAppPath = QStringLiteral("yandex_app_path");

// The text form of a JSON value inside a template object: null is empty, a text stands
// as it is, a floating-point number keeps ".0", anything else is its compact JSON form.
constexpr support::JsonTextRule templateText{support::NumberForm::withFraction, support::JsonNull::empty};

// The text a secret vault keeps: base64 of the secret's UTF-8.
QString encodeSecret(const QString& value)
{
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing, and the UTF-8 step before it
    // lets a secret hold other characters. "abc" is kept as "YWJj".
    return QString::fromLatin1(value.toUtf8().toBase64());
}

// The reverse of encodeSecret(). Whitespace around the text is tolerated, but a bad base64
// character or bytes refused by the strict UTF-8 decoder give no value, so loadSecret() can report
// damage instead of using a mangled secret.
std::optional<QString> decodeSecret(const QString& text)
{
    const auto bytes = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    return support::decodeUtf8Strict(*bytes);
}

} // namespace

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        // There is no default label, so a compiler can warn when a mode is added and not handled.
        // The texts must stay those that parseThemeMode() accepts, or a stored choice would turn
        // into system.
        break;
    }
    return QStringLiteral("system");
}

ThemeMode parseThemeMode(const QString& text)
{
    if (text == u"light")
        return ThemeMode::light;
    if (text == u"dark")
        return ThemeMode::dark;
    // The comparison is case-sensitive, so "Dark" lands here too, as does the empty text
    // themeMode() passes when nothing is stored.
    return ThemeMode::system;
}

AppSettings& AppSettings::instance()
{
    // Since the object is not deleted, the order of static destructors at exit cannot take it from
    // code that still uses it.
    static AppSettings* settings = new AppSettings; // lives for the whole run
    return *settings;
}

bool AppSettings::uiRu()
{
    return l10n::uiRu();
}

namespace {

// The store readSecretsAhead() began to read, until load() takes it.
std::shared_ptr<SecretStore>& storeReadAhead()
{
    // Returned by reference so that load() can take the store out and leave the place empty.
    static std::shared_ptr<SecretStore> store;
    return store;
}

// The data folder as load() finds it before making it.
QString dataDirNamed(const QString& given)
{
    // The vault names are derived from this text, so different spellings of one folder must come
    // out equal: "/a//b/" and "/a/b" both give "/a/b".
    return QDir::cleanPath(given.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : given);
}

} // namespace

void AppSettings::readSecretsAhead()
{
    // The folder has to be worked out here just as load() does it later, from the same variable
    // and through the same function. Otherwise the names read ahead would not be the ones
    // openVaults() asks for.
    const QString dataDir = dataDirNamed(qEnvironmentVariable("CF_DATA_DIR"));
    QStringList vaults;
    // Four names in all: for each secret the older one, which openVaults() tries to adopt, and the
    // current one, which loadSecret() reads.
    for (const QString& key : {kYandexToken, kYandexClientSecret})
        vaults << platform::SecretVault::legacyAppNameOf(dataDir) + u'/' + key
               << platform::SecretVault::appNameOf(dataDir) + u'/' + key;
    storeReadAhead() = std::make_shared<platform::SecretReadAhead>(platform::systemSecretStore(), vaults);
}

void AppSettings::load()
{
    LoadOptions options;
    options.settingsFile = qEnvironmentVariable("CF_SETTINGS_FILE");
    options.dataDir = qEnvironmentVariable("CF_DATA_DIR");
    // The store read ahead serves one load(). The exchange empties the place, so a later load()
    // asks the system's store afresh instead of getting answers from the first read.
    options.secrets = storeReadAhead() ? std::exchange(storeReadAhead(), nullptr) : platform::systemSecretStore();
    load(std::move(options));
}

void AppSettings::load(LoadOptions options)
{
    // This check has to come before a QSettings is made, because QSettings opens and parses the
    // file on its own. After a refusal the user's file stays untouched, and settings changed in
    // this run go to the temporary store.
    if (const QString refused = settingsRefusal(options.settingsFile); !refused.isEmpty()) {
        qCWarning(lcSettings).noquote() << "the settings are not read and are kept for this run only:" << refused;
        _store = settingsForThisRun();
    } else if (options.settingsFile.isEmpty()) {
        _store = std::make_unique<QSettings>();
    } else {
        _store = std::make_unique<QSettings>(options.settingsFile, QSettings::IniFormat);
    }
    _systemLanguage = std::move(options.systemLanguage);
    // A missing backend becomes a memory store, so _secrets is not null when openVaults() hands it
    // to the vaults.
    _secrets = options.secrets ? std::move(options.secrets) : std::make_shared<MemorySecretStore>();
    // ru() looks at the stored language and, failing that, at _systemLanguage, so both have to be
    // in place by now. load() itself does not emit changed().
    l10n::setUiRu(ru());

    QString dir = dataDirNamed(options.dataDir);
    // When the folder has no name or cannot be made, the run goes on in the temporary folder. The
    // vault names then follow that path instead of the usual one.
    if (dir.isEmpty() || !QDir().mkpath(dir))
        dir = QDir::tempPath();
    _dataDir = QDir::cleanPath(dir);

    // Comes last because it uses _secrets for the backend, _dataDir for the names and _store for
    // plain copies left behind.
    openVaults();
}

// One secret with its place of storage. `value` is what the program uses and may be set while
// `usable` is false; the vault is written only while `usable` is true. No value means signed out
// or not stored yet.
struct AppSettings::SecretSlot {
    QString key; // the settings key a plain copy of an earlier version was kept under
    std::unique_ptr<platform::SecretVault> vault;
    std::optional<QString> value; // the secret for this run
    bool usable = false;          // the vault was read; false again after any failure
};

void AppSettings::setSecretStore(std::shared_ptr<SecretStore> store)
{
    if (!store)
        return;
    // openVaults() throws the slots away and reads the new store, so the values of this run are
    // copied first. Before load() there are no slots and nothing is carried over.
    std::vector<std::optional<QString>> held;
    for (const auto& slot : _slots)
        held.push_back(slot->value);
    _secrets = std::move(store);
    openVaults();
    // Matching by index works because openVaults() builds the slots in the same key order every
    // time.
    for (size_t i = 0; i < _slots.size() && i < held.size(); ++i) {
        SecretSlot& slot = *_slots[i];
        // A secret the new store already holds wins over the one from this run. The held one is
        // written only into a vault that was read and found empty, so an entry that failed to read
        // is not overwritten.
        if (held[i] && !slot.value && slot.usable) {
            try {
                slot.vault->write(encodeSecret(*held[i]));
            } catch (const platform::VaultError& e) {
                secretFailed(slot, e.message());
            }
        }
        // Also reached after a failed read or write: the program goes on with the value it had.
        if (!slot.value)
            slot.value = held[i];
    }
}

// Starts from nothing, so a failure or warning belonging to an earlier store is forgotten. For
// each secret the older entry is adopted before loadSecret() reads the vault; the other way round,
// a secret still under the older name would be missing from this run.
void AppSettings::openVaults()
{
    const QString appName = platform::SecretVault::appNameOf(_dataDir);
    const QString olderName = platform::SecretVault::legacyAppNameOf(_dataDir);
    _slots.clear();
    _secretsWarning.clear();
    for (const QString& key : {kYandexToken, kYandexClientSecret}) {
        auto slot = std::make_shared<SecretSlot>();
        slot->key = key;
        slot->vault = std::make_unique<platform::SecretVault>(_secrets, appName + u'/' + key);
        // An entry of an earlier version, named after the folder's last component only.
        try {
            platform::SecretVault older(_secrets, olderName + u'/' + key);
            slot->vault->adopt(older);
        } catch (const platform::VaultError& e) {
            // A failed adoption is only logged and leaves the slot as it is. Whether the vault can
            // be used is decided by the read in loadSecret().
            qCWarning(lcSettings).noquote() << "the earlier" << key << "entry was not moved:" << e.message();
        }
        _slots.push_back(slot);
        loadSecret(*slot);
    }
}

// Reads the vault; a plain copy left in the preferences store by an earlier version
// moves into it and leaves the preferences store only once the vault holds it.
void AppSettings::loadSecret(SecretSlot& slot)
{
    try {
        if (const auto text = slot.vault->read()) {
            const auto value = decodeSecret(*text);
            // Thrown into the handler below so that undecodable content is treated like a failed
            // read. The slot becomes unusable, and storeSecret() then leaves the damaged entry
            // alone.
            if (!value)
                throw platform::VaultError(platform::VaultError::Kind::unreadable,
                                           QStringLiteral("the stored %1 cannot be decoded").arg(slot.key));
            slot.value = *value;
        }
        // An empty vault gets here as well: holding no entry is a successful read, and the vault
        // may be written.
        slot.usable = true;
    } catch (const platform::VaultError& e) {
        secretFailed(slot, e.message());
    }
    if (!_store || !_store->contains(slot.key))
        return;
    // The plain copy takes precedence over a value just read from the vault and replaces it there.
    const QString plain = _store->value(slot.key).toString();
    slot.value = plain;
    if (!slot.usable)
        return; // stays where it was; used from memory for this run
    try {
        slot.vault->write(encodeSecret(plain));
    } catch (const platform::VaultError& e) {
        // The early return keeps the plain copy, so the next load() can try the move again.
        secretFailed(slot, e.message());
        return;
    }
    _store->remove(slot.key);
    _store->sync();
}

// Takes the slot out of use for the rest of the run, or until openVaults() builds it again. There
// is one warning text for both secrets, so a later failure replaces an earlier one, and
// secretsSaved() stays false until the vaults are reopened.
void AppSettings::secretFailed(SecretSlot& slot, const QString& reason)
{
    slot.usable = false;
    _secretsWarning = QStringLiteral("%1 is kept in memory for this run only: %2").arg(slot.key, reason);
    qCWarning(lcSettings).noquote() << _secretsWarning;
}

QString AppSettings::secret(const QString& key) const
{
    // A secret without a value, an unknown key and a call before load() all give an empty text.
    for (const auto& slot : _slots)
        if (slot->key == key)
            return slot->value.value_or(QString());
    return {};
}

// An empty value signs out: the vault and a plain copy are cleared. A value the vault
// cannot take is kept in memory for the run.
void AppSettings::storeSecret(const QString& key, const QString& value)
{
    for (const auto& p : _slots) {
        SecretSlot& slot = *p;
        if (slot.key != key)
            continue;
        // Set before the vault is tried, so secret() answers with the new value even if the write
        // below fails.
        slot.value = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        if (slot.usable) {
            try {
                if (value.isEmpty())
                    slot.vault->clear();
                else
                    slot.vault->write(encodeSecret(value));
            } catch (const platform::VaultError& e) {
                secretFailed(slot, e.message());
            }
        }
        // loadSecret() leaves a plain copy in place when the vault cannot take it. If it stayed
        // after signing out, the next load() would bring the secret back.
        if (value.isEmpty() && _store && _store->contains(key)) {
            _store->remove(key);
            _store->sync();
        }
    }
    // Sent even after a vault failure, because the value used in this run has changed all the
    // same.
    notifyListeners();
}

QString AppSettings::systemLanguage() const
{
    if (_systemLanguage)
        return _systemLanguage();
    // The part before the first underscore is the language: "pt_BR" gives "pt". A name without an
    // underscore, such as "C", is returned whole.
    const QString name = QLocale::system().name(); // "ru_RU"; deprecated codes already mapped
    return name.section(u'_', 0, 0);
}

QString AppSettings::localeCode() const
{
    const QString l = lang();
    // Any other stored text, an unset key included, follows the system. A German system therefore
    // gives "en", and the result is "ru" or "en" in every case.
    if (l == u"ru" || l == u"en")
        return l;
    return systemLanguage() == u"ru" ? QStringLiteral("ru") : QStringLiteral("en");
}

QLocale AppSettings::locale() const
{
    return QLocale(localeCode());
}

void AppSettings::notifyListeners()
{
    // The language flag is set before the signal, so a listener that redraws its texts already
    // sees the new language.
    l10n::setUiRu(ru());
    Q_EMIT changed();
}

QVariant AppSettings::value(const QString& key) const
{
    // Before load() this gives an invalid value, which the typed getters turn into their defaults.
    return _store ? _store->value(key) : QVariant();
}

bool AppSettings::has(const QString& key) const
{
    return _store && _store->contains(key);
}

bool AppSettings::flag(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    // Validity tells a stored false from a missing key. An INI file gives back the text "false",
    // which toBool() reads as false.
    return v.isValid() ? v.toBool() : fallback;
}

int AppSettings::integer(const QString& key, int fallback) const
{
    bool ok = false;
    // `ok` stays false for a missing key and for text that is no number: "12" gives 12, "abc"
    // gives the fallback.
    const int v = value(key).toInt(&ok);
    return ok ? v : fallback;
}

QStringList AppSettings::list(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return {};
    // Handled apart so that an empty text becomes an empty list and not a list with one empty
    // entry.
    if (v.typeId() == QMetaType::QString) // a one-element list in an INI file
        return v.toString().isEmpty() ? QStringList() : QStringList{v.toString()};
    return v.toStringList();
}

void AppSettings::store(const QString& key, const QVariant& v, bool notify)
{
    if (_store) {
        _store->setValue(key, v);
        // Writes now instead of waiting for the event loop, so a crash later on does not lose the
        // change.
        _store->sync();
    }
    if (notify)
        notifyListeners();
}

QString AppSettings::s(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    // A stored empty text counts as stored. After setLmUrl() with an empty text, lmUrl() returns
    // that empty text and not the default address.
    return v.isValid() ? v.toString() : fallback;
}

void AppSettings::set(const QString& key, const QString& text)
{
    // Notifies even if the text equals the stored one, so a directly connected listener of
    // changed() that calls a setter unconditionally would run into itself.
    store(key, text, true);
}

QString AppSettings::lang() const { return s(kLang); }
void AppSettings::setLang(const QString& v) { set(kLang, v); }

ThemeMode AppSettings::themeMode() const { return parseThemeMode(s(kTheme)); }
void AppSettings::setThemeMode(ThemeMode mode) { set(kTheme, themeModeName(mode)); }

bool AppSettings::wizardDone() const { return flag(kWizardDone, false); }
void AppSettings::setWizardDone(bool v) { store(kWizardDone, v, true); }

QString AppSettings::agent() const { return s(kAgent, QStringLiteral("claude")); }
void AppSettings::setAgent(const QString& id) { set(kAgent, id); }

QString AppSettings::agentCmd(const QString& kindId) const
{
    // Each kind has its own key: "claude" gives "agent_cmd_claude". The setter must build the same
    // name.
    return s(QStringLiteral("agent_cmd_") + kindId);
}
void AppSettings::setAgentCmd(const QString& kindId, const QString& text)
{
    set(QStringLiteral("agent_cmd_") + kindId, text.trimmed());
}

QString AppSettings::agentModel(const QString& kindId) const
{
    return s(QStringLiteral("agent_model_") + kindId);
}
void AppSettings::setAgentModel(const QString& kindId, const QString& text)
{
    set(QStringLiteral("agent_model_") + kindId, text.trimmed());
}

QString AppSettings::lmUrl() const { return s(kLmUrl, QString::fromLatin1(defaultLmUrl)); }
void AppSettings::setLmUrl(const QString& v) { set(kLmUrl, v.trimmed()); }

QString AppSettings::lmModel() const { return s(kLmModel); }
void AppSettings::setLmModel(const QString& v) { set(kLmModel, v.trimmed()); }

int AppSettings::maxAgents() const { return integer(kMaxAgents, 0); }
void AppSettings::setMaxAgents(int v) { store(kMaxAgents, v, true); }

bool AppSettings::resumeOnLimit() const { return flag(kResumeOnLimit, true); }
void AppSettings::setResumeOnLimit(bool v) { store(kResumeOnLimit, v, true); }

QStringList AppSettings::defaultLangs() const
{
    const QStringList stored = list(kDefaultLangs);
    // An emptied list counts as unset, so callers get at least one language.
    return stored.isEmpty() ? QStringList{localeCode()} : stored;
}
void AppSettings::setDefaultLangs(const QStringList& v) { store(kDefaultLangs, v, true); }

QList<TemplateFields> AppSettings::customTemplates() const
{
    // The default parses to an empty array. Broken JSON or another top-level value gives no
    // templates instead of an error.
    const auto parsed = support::parseJson(s(kCustomTemplates, QStringLiteral("[]")));
    if (!parsed || !parsed->is_array())
        return {};
    QList<TemplateFields> out;
    for (const auto& element : *parsed) {
        // One bad entry does not cost the others: of an array holding an object and a number, the
        // object is kept.
        if (!element.is_object())
            continue;
        TemplateFields fields;
        for (auto it = element.begin(); it != element.end(); ++it)
            fields.insert(support::fromStd(it.key()), support::jsonValueText(it.value(), templateText));
        out.append(fields);
    }
    return out;
}

void AppSettings::setCustomTemplates(const QList<TemplateFields>& v)
{
    // A template's own members in their order, then any others.
    static const QStringList order = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("reason"),
                                      QStringLiteral("hint"), QStringLiteral("changes")};
    support::Json array = support::Json::array();
    for (const auto& fields : v) {
        // The map iterates in key order, which would put "changes" before "id". The first pass
        // therefore follows `order`, and the second adds the remaining members so that unknown
        // fields survive a load and save.
        support::Json object = support::Json::object();
        for (const QString& key : order)
            if (fields.contains(key))
                support::appendMember(object, key, support::toJson(fields.value(key)));
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            if (!order.contains(it.key()))
                support::appendMember(object, it.key(), support::toJson(it.value()));
        array.push_back(std::move(object));
    }
    set(kCustomTemplates, QString::fromUtf8(support::dumpJson(array)));
}

QStringList AppSettings::openProjects() const { return list(kOpenProjects); }
void AppSettings::setOpenProjects(const QStringList& v) { store(kOpenProjects, v, false); }

int AppSettings::activeTab() const { return integer(kActiveTab, 0); }
void AppSettings::setActiveTab(int v) { store(kActiveTab, v, false); }

QStringList AppSettings::knownProjects() const { return list(kKnownProjects); }
void AppSettings::setKnownProjects(const QStringList& v) { store(kKnownProjects, v, true); }

QStringList AppSettings::readyProjects() const { return list(kReadyProjects); }
void AppSettings::setReadyProjects(const QStringList& v) { store(kReadyProjects, v, false); }

bool AppSettings::autoPublish() const { return flag(kAutoPublish, true); }
void AppSettings::setAutoPublish(bool v) { store(kAutoPublish, v, true); }

bool AppSettings::publishPaused() const { return flag(kPublishPaused, false); }
void AppSettings::setPublishPaused(bool v) { store(kPublishPaused, v, true); }

bool AppSettings::autoUpload() const { return flag(kAutoUpload, true); }
void AppSettings::setAutoUpload(bool v) { store(kAutoUpload, v, true); }

QString AppSettings::lastSeenVersion() const { return s(kLastSeenVersion); }
void AppSettings::setLastSeenVersion(const QString& v) { store(kLastSeenVersion, v, false); }
bool AppSettings::allowedPostsBegun() const { return flag(kAllowedPostsBegun, false); }
// Goes one way: no setter here writes false again.
void AppSettings::setAllowedPostsBegun() { store(kAllowedPostsBegun, true, false); }

QString AppSettings::yandexClientId() const { return s(kYandexClientId); }
void AppSettings::setYandexClientId(const QString& v) { set(kYandexClientId, v.trimmed()); }

QString AppSettings::yandexClientSecret() const { return secret(kYandexClientSecret); }
// Trimming comes first, so input of blanks alone becomes empty and clears the stored secret.
void AppSettings::setYandexClientSecret(const QString& v) { storeSecret(kYandexClientSecret, v.trimmed()); }

QString AppSettings::yandexToken() const { return secret(kYandexToken); }
void AppSettings::setYandexToken(const QString& v) { storeSecret(kYandexToken, v); }

QString AppSettings::yandexUser() const { return s(kYandexUser); }
void AppSettings::setYandexUser(const QString& v) { set(kYandexUser, v); }

QString AppSettings::yandexAppPath() const { return s(kYandexAppPath); }
void AppSettings::setYandexAppPath(const QString& v) { set(kYandexAppPath, v); }

} // namespace core
