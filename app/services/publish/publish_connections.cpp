/*
 * Keeps two lists of per-channel fields in memory, both keyed by platform and channel name: plain
 * connection fields, stored in channels.json, and secret fields, stored whole as one text in the
 * vault. The getters load both on first use. Changes first reread what is stored, so that another
 * copy's entries survive, and end with the changed() signal. A failed write never drops a change:
 * plain fields are remembered as unwritten and merged into the next write, while secrets stay in
 * memory and the vault is left alone from then on. The secrets state tells the interface which of
 * these cases holds.
 */
#include "app/services/publish/publish_connections.h"

#include "app/core/app_settings.h"
#include "app/core/data_folder.h"
#include "app/core/platform/secret_vault.h"
#include "app/l10n/tr.h"
#include "app/models/channel.h"
#include "support/es_text.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "support/utf8_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>

using namespace core;
using namespace models;

namespace publish {

namespace {

Q_LOGGING_CATEGORY(lcConnections, "clipforge.publish.connections")

using ChannelMaps = PublishConnections::ChannelMaps;

// A linear search that returns end() for an unknown key, so callers must compare before they
// dereference.
ChannelMaps::iterator find(ChannelMaps& maps, const QString& key)
{
    return std::find_if(maps.begin(), maps.end(), [&](const auto& entry) { return entry.first == key; });
}

// Replaces the map under `key` in place, appends it when new, removes it when empty.
void put(ChannelMaps& maps, const QString& key, const ConnectionFields& fields)
{
    // Empty fields mean "no entry", so no list built through here or mapsOf holds an empty one,
    // and an empty result from conn() or secret() reads the same as an absent key. Replacing in
    // place keeps the order, which matters because reload() compares whole lists.
    const auto it = find(maps, key);
    if (fields.isEmpty()) {
        if (it != maps.end())
            maps.erase(it);
    } else if (it != maps.end()) {
        it->second = fields;
    } else {
        maps.emplace_back(key, fields);
    }
}

// Removes the entry and hands over its fields; a second call for the same key gives nullopt.
// rename() relies on that when its change runs twice.
std::optional<ConnectionFields> take(ChannelMaps& maps, const QString& key)
{
    const auto it = find(maps, key);
    if (it == maps.end())
        return std::nullopt;
    // Moved out before the erase, which invalidates the iterator.
    ConnectionFields fields = std::move(it->second);
    maps.erase(it);
    return fields;
}

// A connection field as text: a string as it is, anything else in its JSON form.
constexpr support::JsonTextRule fieldText{support::NumberForm::withFraction, support::JsonNull::word};

// Members whose value is not an object are dropped; other values become text.
ChannelMaps mapsOf(const support::Json& object)
{
    // For example, {"a":{"x":"1"},"b":5,"c":{}} gives one entry, "a": "b" is not an object and "c"
    // has no fields.
    ChannelMaps out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().is_object())
            continue;
        ConnectionFields fields;
        for (auto f = it.value().begin(); f != it.value().end(); ++f)
            fields.insert(support::fromStd(f.key()), support::jsonValueText(f.value(), fieldText));
        if (!fields.isEmpty()) // the reader left each key once
            out.emplace_back(support::fromStd(it.key()), std::move(fields));
    }
    return out;
}

// The reverse of mapsOf for both stores. Values are text by now, so a number read from a file goes
// back as a string at the next write.
support::Json jsonOf(const ChannelMaps& maps)
{
    support::Json object = support::Json::object();
    for (const auto& [key, fields] : maps) {
        support::Json inner = support::Json::object();
        for (auto f = fields.cbegin(); f != fields.cend(); ++f)
            support::appendMember(inner, f.key(), support::toJson(f.value()));
        support::appendMember(object, key, std::move(inner));
    }
    return object;
}

// A missing, unreadable or malformed file reads as empty; a malformed one is kept aside.
ChannelMaps readMaps(const QString& path)
{
    QString error;
    const auto json = support::readStateFile(path, support::StateShape::object, &error);
    if (!json) {
        if (!error.isEmpty())
            qCWarning(lcConnections).noquote() << "read as empty:" << error;
        return {};
    }
    return mapsOf(*json);
}

// The maps of a state file that reads as one; none when it is absent or cannot be read.
std::optional<ChannelMaps> storedMaps(const QString& path)
{
    // Unlike readMaps, a failed read gives nullopt and not an empty list, so reload() can tell
    // "nothing to take over" from "the file holds no channels" and keeps what is in memory.
    QString error;
    const auto json = support::readStateFile(path, support::StateShape::object, &error);
    if (!json) {
        if (!error.isEmpty())
            qCWarning(lcConnections).noquote() << "not read again:" << error;
        return std::nullopt;
    }
    return mapsOf(*json);
}

// The secrets an earlier version left in a plain file; empty when it is absent or cannot be
// read. Its text is never logged, not even the parser's message (it quotes the text up to
// the fault), and it is not kept aside: the file goes once the vault holds what was read.
ChannelMaps readOldSecrets(const QString& folder, const QString& path)
{
    // exists() follows links and is false for a dangling one, so the link itself is tested too;
    // only a path with neither is skipped without a warning.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};
    QString why;
    const std::optional<QByteArray> text = support::readInside(folder, path, support::readCap::stateFile, &why);
    if (!text) {
        qCWarning(lcConnections).noquote() << "the old secrets file reads as empty:" << why;
        return {};
    }
    const std::optional<support::Json> json = support::parseJson(*text);
    if (!json || !json->is_object()) {
        qCWarning(lcConnections).noquote() << "the old secrets file reads as empty: it holds no JSON object ("
                                           << text->size() << "bytes)";
        return {};
    }
    return mapsOf(*json);
}

QString notSavedText()
{
    return l10n::tr(QStringLiteral("Секреты не сохраняются: они хранятся только до закрытия программы"),
                    QStringLiteral("Secrets are not being saved: they are kept only until the program closes"));
}

} // namespace

PublishConnections& PublishConnections::instance()
{
    // The initialiser runs once, on the first call. The earlier vault entry is adopted here,
    // before load() first reads the vault, so its secrets are found by that read. A failed move is
    // only logged and does not stop the start.
    static PublishConnections* connections = [] {
        const QString dataDir = AppSettings::instance().dataDir();
        Options options;
        options.folder = QDir(dataDir).filePath(QStringLiteral("publish"));
        options.vault = platform::SecretVault::forPlatform(platform::SecretVault::appNameOf(dataDir));
        // An entry of an earlier version, named after the folder's last component only.
        try {
            const auto older = platform::SecretVault::forPlatform(platform::SecretVault::legacyAppNameOf(dataDir));
            options.vault->adopt(*older);
        } catch (const platform::VaultError& e) {
            qCWarning(lcConnections).noquote() << "the earlier secrets entry was not moved:" << e.message();
        }
        return new PublishConnections(std::move(options)); // lives for the whole run
    }();
    return *connections;
}

// Reads nothing: files and vault are first touched by load(), on the first getter or change.
PublishConnections::PublishConnections(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options))
{
}

PublishConnections::~PublishConnections() = default;

QString PublishConnections::channelsPath() const
{
    return QDir(_options.folder).filePath(QStringLiteral("channels.json"));
}

// Nothing writes this file any more: load() reads it and flush() deletes it.
QString PublishConnections::oldSecretsPath() const
{
    return QDir(_options.folder).filePath(QStringLiteral("secrets.json"));
}

QString PublishConnections::encode(const ChannelMaps& secrets)
{
    return QString::fromLatin1(support::dumpJson(jsonOf(secrets)).toBase64());
}

// Throws std::runtime_error at the first layer that fails: base64, UTF-8, JSON, then the object
// check. The messages are fixed words, so the warnings that log them quote nothing of the secrets.
// The text "e30=" decodes to {} and so to an empty list.
ChannelMaps PublishConnections::decode(const QString& text)
{
    // Without the abort option Qt skips characters outside the alphabet, and a damaged entry could
    // decode to other bytes instead of failing.
    const auto bytes = QByteArray::fromBase64Encoding(support::esTrim(text).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        throw std::runtime_error("not base64");
    const auto utf8 = support::decodeUtf8Strict(*bytes);
    if (!utf8)
        throw std::runtime_error("not UTF-8");
    const auto json = support::parseJson(*utf8);
    if (!json)
        throw std::runtime_error("not JSON");
    if (!json->is_object())
        throw std::runtime_error("not a map");
    return mapsOf(*json);
}

// Runs once; later calls return at the flag, which is set before any reading, so a failed vault
// read is not tried again here. After a failure _vaultInUse is not set, and flush() then refuses
// to write: a vault entry that could not be read is not overwritten by the few secrets in memory.
void PublishConnections::load()
{
    if (_loaded)
        return;
    _loaded = true;
    _conns = readMaps(channelsPath());
    const bool oldFile = QFile::exists(oldSecretsPath()) || QFileInfo(oldSecretsPath()).isSymLink();
    const ChannelMaps old = readOldSecrets(_options.folder, oldSecretsPath());
    // The old file's secrets are the base and the vault's go over them by key. If both hold key
    // "a", the vault's fields replace the old ones entirely, with no merge field by field; a key
    // found only in the old file stays.
    _secrets = old;
    if (!_options.vault) {
        _state = SecretsState::notSaved;
        return;
    }
    try {
        const auto text = _options.vault->read();
        const ChannelMaps stored = text ? decode(*text) : ChannelMaps();
        for (const auto& [key, fields] : stored)
            put(_secrets, key, fields); // the stored map wins whole
        _vaultInUse = true;
        _state = SecretsState::saved;
    } catch (const platform::VaultError& e) {
        _vaultError = std::make_unique<platform::VaultError>(e);
        // An unreachable vault means only that nothing is saved; any other failure is shown as
        // stored secrets that cannot be read.
        _state = e.kind() == platform::VaultError::Kind::unreachable ? SecretsState::notSaved
                                                                      : SecretsState::unreadable;
        qCWarning(lcConnections).noquote() << "secrets kept in memory only:" << e.what();
        return;
    } catch (const std::exception& e) {
        _state = SecretsState::unreadable;
        _vaultError = std::make_unique<platform::VaultError>(platform::VaultError::Kind::unreadable,
                                                             QStringLiteral("CredRead: запись не читается"));
        qCWarning(lcConnections).noquote() << "stored secrets cannot be decoded, kept in memory only:" << e.what();
        return;
    }
    // Moves the old file's secrets into the vault. This comes last because flush() needs
    // _vaultInUse and the merged list.
    if (!old.empty() || oldFile)
        flushLogged();
}

// Takes over what another copy of the program stored since the last read and signals only when
// something differs. The comparison includes the order of entries.
void PublishConnections::reload()
{
    if (!_loaded) {
        load();
        return;
    }
    bool differs = false;
    if (std::optional<ChannelMaps> stored = storedMaps(channelsPath())) {
        // A change whose write failed stays over what the file holds, for the next write.
        for (const QString& key : std::as_const(_unwrittenConns)) {
            // A key missing from memory is passed as empty fields, which removes it from the list
            // read. After a failed rename of "a" to "b" the file still holds "a": this drops "a"
            // and adds "b" again.
            const auto mine = find(_conns, key);
            put(*stored, key, mine == _conns.end() ? ConnectionFields() : mine->second);
        }
        if (*stored != _conns) {
            _conns = std::move(*stored);
            differs = true;
        }
    }
    // Skipped once a vault read or write has failed; otherwise the stored list would replace the
    // secrets that exist only in memory.
    if (_options.vault && _vaultInUse) {
        try {
            const auto text = _options.vault->read();
            ChannelMaps stored = text ? decode(*text) : ChannelMaps();
            if (stored != _secrets) {
                _secrets = std::move(stored);
                differs = true;
            }
        } catch (const std::exception& e) {
            qCWarning(lcConnections).noquote() << "stored secrets not read again, this run's kept:" << e.what();
        }
    }
    if (differs)
        Q_EMIT changed();
}

ConnectionFields PublishConnections::conn(const QString& key)
{
    load();
    const auto it = find(_conns, key);
    return it == _conns.end() ? ConnectionFields() : it->second;
}

ConnectionFields PublishConnections::secret(const QString& key)
{
    load();
    const auto it = find(_secrets, key);
    return it == _secrets.end() ? ConnectionFields() : it->second;
}

// `change` must give the same result when run twice, since the failure path runs it again. It must
// also add the keys it touches to _unwrittenConns, or a later reload() would undo it after a
// failed write.
PublishConnections::SaveResult PublishConnections::writeChannels(const std::function<void()>& change)
{
    SaveResult result;
    // Read, changed and written under the data folder's lock: another copy's change since
    // the last read stays.
    result.ok = core::data_folder::update(
        channelsPath(),
        [&] {
            // reload() comes first because it may replace _conns and would wipe out a change
            // already made. It can emit changed(), so listeners may run inside this update, before
            // the new change is applied.
            reload();
            change();
            return std::optional<QByteArray>(support::dumpJson(jsonOf(_conns), 1));
        },
        &result.error);
    if (result.ok) {
        // The written list included the earlier unwritten changes, merged in by reload(), so none
        // is left waiting.
        _unwrittenConns.clear();
    } else {
        // The update may have failed before its callback ran, so the change is made here in any
        // case.
        change(); // kept for this run, written at the next change
        qCWarning(lcConnections).noquote() << "cannot write" << channelsPath() << result.error;
    }
    return result;
}

PublishConnections::SaveResult PublishConnections::saveConn(const QString& key, const ConnectionFields& fields)
{
    const SaveResult result = writeChannels([&] {
        put(_conns, key, fields);
        _unwrittenConns.insert(key);
    });
    // Sent even when the write failed, because the values in memory have changed all the same.
    Q_EMIT changed();
    return result;
}

// Takes its arguments by value, since a coroutine's reference parameters can outlive what they
// refer to. The new fields stay in memory when the vault refuses them; the failure is held back
// until changed() has gone out, then passed to the caller.
QCoro::Task<void> PublishConnections::saveSecret(QString key, ConnectionFields fields)
{
    reload();
    put(_secrets, key, fields);
    std::exception_ptr failure;
    try {
        flush();
    } catch (const platform::VaultError&) {
        failure = std::current_exception();
    }
    Q_EMIT changed();
    if (failure)
        std::rethrow_exception(failure);
    co_return;
}

// Moves both the plain fields and the secrets to the new key. Does nothing when the keys are
// equal, the old one is in neither list, or the new one is in either, so an existing channel's
// entry is not overwritten. The result speaks for channels.json only; a failed vault write is just
// logged.
PublishConnections::SaveResult PublishConnections::rename(const QString& oldKey, const QString& newKey)
{
    reload();
    const bool hasOld = find(_conns, oldKey) != _conns.end() || find(_secrets, oldKey) != _secrets.end();
    const bool newTaken = find(_conns, newKey) != _conns.end() || find(_secrets, newKey) != _secrets.end();
    if (oldKey == newKey || !hasOld || newTaken)
        return {};
    const SaveResult result = writeChannels([&] {
        if (const auto fields = take(_conns, oldKey)) {
            put(_conns, newKey, *fields);
            // Both keys are marked: the old one so that its removal is repeated over the file, the
            // new one so that its fields are.
            _unwrittenConns << oldKey << newKey;
        }
    });
    bool movedSecrets = false;
    if (const auto fields = take(_secrets, oldKey)) {
        put(_secrets, newKey, *fields);
        movedSecrets = true;
    }
    if (movedSecrets)
        flushLogged();
    Q_EMIT changed();
    return result;
}

// Writes the secrets whole. Calls run one after another on the one thread, so writes
// never overlap.
void PublishConnections::flush()
{
    // Throws the failure that put the vault out of use, so a save long after it still reports the
    // original cause.
    if (!_options.vault || !_vaultInUse)
        throwNotSaved();
    try {
        // With no secrets left the vault entry is removed rather than written as an empty list.
        if (_secrets.empty())
            _options.vault->clear();
        else
            _options.vault->write(encode(_secrets));
    } catch (const platform::VaultError& e) {
        // One failed write ends vault use: later flushes throw this error at once, and reload()
        // stops replacing the secrets in memory with the older stored ones.
        _vaultInUse = false;
        _state = SecretsState::notSaved;
        _vaultError = std::make_unique<platform::VaultError>(e);
        qCWarning(lcConnections).noquote() << "secrets not saved, kept in memory only:" << e.what();
        throw;
    }
    // Reached only after the vault took the write, so the plain file is not deleted while it may
    // be the only stored copy. A failed delete is logged and tried again at the next flush.
    if (QFile::exists(oldSecretsPath()) && !QFile::remove(oldSecretsPath()))
        qCWarning(lcConnections).noquote() << "cannot delete" << oldSecretsPath();
}

// For load() and rename(), which go on when the vault fails; saveSecret() calls flush() itself to
// pass the failure on.
void PublishConnections::flushLogged()
{
    try {
        flush();
    } catch (const platform::VaultError& e) {
        qCWarning(lcConnections).noquote() << "secrets write failed:" << e.what();
    }
}

void PublishConnections::throwNotSaved() const
{
    if (_vaultError)
        throw *_vaultError;
    throw platform::VaultError(platform::VaultError::Kind::unreachable, notSavedText());
}

// Only the name is trimmed and lowercased: "youtube" with " My Channel " gives "youtube:my
// channel". Names that differ just in case or outer spaces share one entry, and a change to this
// rule would lose the entries already stored.
QString PublishConnections::keyOf(const QString& platform, const QString& channelName)
{
    return platform + u':' + support::esTrim(channelName).toLower();
}

QString PublishConnections::keyOf(const Channel& channel)
{
    return keyOf(channel.platform, channel.name);
}

// On unless the field is exactly "0": a channel with no entry, or with no "auto" field, posts
// automatically.
bool PublishConnections::autoPost(const QString& key)
{
    return conn(key).value(QStringLiteral("auto")) != u"0";
}

PublishConnections::SecretsState PublishConnections::secretsState()
{
    load();
    return _state;
}

QString PublishConnections::storage()
{
    switch (secretsState()) {
    case SecretsState::saved:
        // The vault exists here, as load() sets the saved state only after reading from it.
        return _options.vault->name();
    case SecretsState::unreadable:
        return l10n::tr(QStringLiteral("Сохранённые секреты не читаются; изменения не сохраняются и хранятся только "
                                     "до закрытия программы"),
                  QStringLiteral("The stored secrets cannot be read; changes are not saved and are kept only "
                                     "until the program closes"));
    case SecretsState::notSaved:
        break;
    }
    return notSavedText();
}

} // namespace publish
