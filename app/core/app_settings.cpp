#include "app/core/app_settings.h"

#include "app/l10n/tr.h"
#include "support/json_text.h"
#include "support/number_text.h"

#include <QDir>
#include <QStandardPaths>

namespace {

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
const QString kYandexClientId = QStringLiteral("yandex_client_id");
const QString kYandexClientSecret = QStringLiteral("yandex_client_secret");
const QString kYandexToken = QStringLiteral("yandex_token");
const QString kYandexUser = QStringLiteral("yandex_user");
const QString kYandexAppPath = QStringLiteral("yandex_app_path");

// The text form of a JSON value inside a template object: null is empty, a text stands
// as it is, a floating-point number keeps ".0", anything else is its compact JSON form.
QString jsonText(const support::Json& v)
{
    if (v.is_null())
        return {};
    if (v.is_string())
        return support::fromStd(v.get<std::string>());
    if (v.is_number_float())
        return support::doubleToString(v.get<double>());
    return QString::fromUtf8(support::dumpJson(v));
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
    return ThemeMode::system;
}

AppSettings& AppSettings::instance()
{
    static AppSettings* settings = new AppSettings; // lives for the whole run
    return *settings;
}

bool AppSettings::uiRu()
{
    return l10n::uiRu();
}

void AppSettings::load()
{
    LoadOptions options;
    options.settingsFile = qEnvironmentVariable("CF_SETTINGS_FILE");
    options.dataDir = qEnvironmentVariable("CF_DATA_DIR");
    load(std::move(options));
}

void AppSettings::load(LoadOptions options)
{
    if (options.settingsFile.isEmpty())
        _p = std::make_unique<QSettings>();
    else
        _p = std::make_unique<QSettings>(options.settingsFile, QSettings::IniFormat);
    _systemLanguage = std::move(options.systemLanguage);
    _secrets = options.secrets ? std::move(options.secrets) : std::make_shared<MemorySecretStore>();
    l10n::setUiRu(ru());

    QString dir = options.dataDir;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        dir = QDir::tempPath();
    _dataDir = QDir::cleanPath(dir);

    loadSecrets();
}

void AppSettings::setSecretStore(std::shared_ptr<SecretStore> store)
{
    if (!store)
        return;
    _secrets = std::move(store);
    for (auto it = _secretCache.cbegin(); it != _secretCache.cend(); ++it)
        if (!_secrets->read(it.key()))
            _secrets->write(it.key(), it.value());
    loadSecrets();
}

void AppSettings::loadSecrets()
{
    _secretCache.clear();
    for (const QString& name : {QString::fromLatin1(yandexTokenSecret),
                               QString::fromLatin1(yandexClientSecretSecret)})
        if (const auto v = _secrets->read(name))
            _secretCache.insert(name, *v);
    migrateSecret(kYandexToken, QString::fromLatin1(yandexTokenSecret));
    migrateSecret(kYandexClientSecret, QString::fromLatin1(yandexClientSecretSecret));
}

// A secret left in the preferences store by an earlier version moves to the secret store;
// the plain copy is removed only once the secret store holds it.
void AppSettings::migrateSecret(const QString& key, const QString& secretName)
{
    if (!_p || !_p->contains(key))
        return;
    const QString v = _p->value(key).toString();
    if (!_secrets->write(secretName, v))
        return;
    _secretCache.insert(secretName, v);
    _p->remove(key);
    _p->sync();
}

QString AppSettings::secret(const QString& name) const
{
    return _secretCache.value(name);
}

void AppSettings::storeSecret(const QString& name, const QString& value)
{
    if (value.isEmpty()) {
        _secrets->remove(name);
        _secretCache.remove(name);
    } else if (_secrets->write(name, value)) {
        _secretCache.insert(name, value);
    }
    notifyListeners();
}

QString AppSettings::systemLanguage() const
{
    if (_systemLanguage)
        return _systemLanguage();
    const QString name = QLocale::system().name(); // "ru_RU"; deprecated codes already mapped
    return name.section(u'_', 0, 0);
}

QString AppSettings::localeCode() const
{
    const QString l = lang();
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
    l10n::setUiRu(ru());
    Q_EMIT changed();
}

QVariant AppSettings::value(const QString& key) const
{
    return _p ? _p->value(key) : QVariant();
}

bool AppSettings::has(const QString& key) const
{
    return _p && _p->contains(key);
}

bool AppSettings::flag(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toBool() : fallback;
}

int AppSettings::integer(const QString& key, int fallback) const
{
    bool ok = false;
    const int v = value(key).toInt(&ok);
    return ok ? v : fallback;
}

QStringList AppSettings::list(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return {};
    if (v.typeId() == QMetaType::QString) // a one-element list in an INI file
        return v.toString().isEmpty() ? QStringList() : QStringList{v.toString()};
    return v.toStringList();
}

void AppSettings::store(const QString& key, const QVariant& v, bool notify)
{
    if (_p) {
        _p->setValue(key, v);
        _p->sync();
    }
    if (notify)
        notifyListeners();
}

QString AppSettings::s(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : fallback;
}

void AppSettings::set(const QString& key, const QString& text)
{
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
    return stored.isEmpty() ? QStringList{localeCode()} : stored;
}
void AppSettings::setDefaultLangs(const QStringList& v) { store(kDefaultLangs, v, true); }

QList<TemplateFields> AppSettings::customTemplates() const
{
    const auto parsed = support::parseJson(s(kCustomTemplates, QStringLiteral("[]")));
    if (!parsed || !parsed->is_array())
        return {};
    QList<TemplateFields> out;
    for (const auto& element : *parsed) {
        if (!element.is_object())
            continue;
        TemplateFields fields;
        for (auto it = element.begin(); it != element.end(); ++it)
            fields.insert(support::fromStd(it.key()), jsonText(it.value()));
        out.append(fields);
    }
    return out;
}

void AppSettings::setCustomTemplates(const QList<TemplateFields>& v)
{
    support::Json array = support::Json::array();
    for (const auto& fields : v) {
        support::Json object = support::Json::object();
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            object[support::toStd(it.key())] = support::toStd(it.value());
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

QString AppSettings::yandexClientId() const { return s(kYandexClientId); }
void AppSettings::setYandexClientId(const QString& v) { set(kYandexClientId, v.trimmed()); }

QString AppSettings::yandexClientSecret() const
{
    return secret(QString::fromLatin1(yandexClientSecretSecret));
}
void AppSettings::setYandexClientSecret(const QString& v)
{
    storeSecret(QString::fromLatin1(yandexClientSecretSecret), v.trimmed());
}

QString AppSettings::yandexToken() const { return secret(QString::fromLatin1(yandexTokenSecret)); }
void AppSettings::setYandexToken(const QString& v)
{
    storeSecret(QString::fromLatin1(yandexTokenSecret), v);
}

QString AppSettings::yandexUser() const { return s(kYandexUser); }
void AppSettings::setYandexUser(const QString& v) { set(kYandexUser, v); }

QString AppSettings::yandexAppPath() const { return s(kYandexAppPath); }
void AppSettings::setYandexAppPath(const QString& v) { set(kYandexAppPath, v); }
