#pragma once
// The program-wide store of what it takes to post to a channel, found by the channel key
// "<platform>:<name trimmed, lower case>" (keyOf):
//   - connection maps: public settings, in `channels.json` of the folder given (the data
//     folder's `publish`), one-space indent, written whole through writeAtomic; a change
//     whose write failed is kept over what the file holds and written with the next one;
//   - secret maps: tokens and keys, only in the secret vault as one base64 text of their
//     compact JSON. A `secrets.json` left by an earlier version is moved into the vault
//     and deleted once the vault holds it; one that cannot be read counts as empty, is
//     neither logged nor kept aside, and is deleted the same way.
// Loaded on first use, and taken anew before every change and every post (reload), so
// that a second copy of the program on the same data folder neither loses nor hides the
// channels and secrets the other saved. When the vault cannot be read (unreachable, or
// its text is not ours), it is left untouched for the run and secrets are held in memory
// only: storage() says so and every saveSecret completes with a platform::VaultError.
#include <QMap>
#include <QObject>
#include <functional>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace models {
struct Channel;
} // namespace models

namespace platform {
class SecretVault;
class VaultError;
}

namespace publish {

// Field name to text value: one channel's connection settings or its secrets.
using ConnectionFields = QMap<QString, QString>;

class PublishConnections : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString folder;                               // holds channels.json and secrets.json
        std::shared_ptr<platform::SecretVault> vault; // none: secrets stay in memory
    };
    struct SaveResult {
        bool ok = true;
        QString error;
    };
    enum class SecretsState {
        saved,      // the vault is in use
        notSaved,   // no vault, or it cannot be reached or written
        unreadable, // the vault holds secrets this program cannot read
    };

    // The program's store: the data folder's `publish` and the system's credential store.
    static PublishConnections& instance();
    explicit PublishConnections(Options options, QObject* parent = nullptr);
    ~PublishConnections() override;

    // Reads channels.json, an old secrets.json and the vault; does its work once.
    void load();
    // Takes channels.json and the vault anew (another copy of the program may have
    // changed them); what cannot be read keeps this run's maps. `changed` when they differ.
    void reload();

    ConnectionFields conn(const QString& key);
    ConnectionFields secret(const QString& key);
    // Replaces the channel's connection map whole (empty fields remove it).
    SaveResult saveConn(const QString& key, const ConnectionFields& fields);
    // Replaces the channel's secret map whole (empty fields remove it) and writes the
    // vault; throws platform::VaultError when the secrets could not be saved.
    QCoro::Task<void> saveSecret(QString key, ConnectionFields fields);
    // Moves both maps of a channel to a new key; nothing when the new key is taken.
    SaveResult rename(const QString& oldKey, const QString& newKey);

    static QString keyOf(const models::Channel& channel);
    static QString keyOf(const QString& platform, const QString& channelName);
    // Automatic posting is off only when the connection's "auto" is "0".
    bool autoPost(const QString& key);

    SecretsState secretsState();
    // Where the secrets are kept, for the connection screen, in the interface language.
    QString storage();

    // The one text the vault keeps, and back; decode throws std::runtime_error.
    using ChannelMaps = std::vector<std::pair<QString, ConnectionFields>>;
    static QString encode(const ChannelMaps& secrets);
    static ChannelMaps decode(const QString& text);

Q_SIGNALS:
    void changed();

private:
    QString channelsPath() const;
    QString oldSecretsPath() const;
    // Reads channels.json again, applies `change` and writes it, under the data folder's
    // lock; a change the file did not take stays in memory (written at the next change).
    SaveResult writeChannels(const std::function<void()>& change);
    void flush();
    void flushLogged();
    [[noreturn]] void throwNotSaved() const;

    Options _options;
    bool _loaded = false;
    bool _vaultInUse = false;
    SecretsState _state = SecretsState::notSaved;
    std::unique_ptr<platform::VaultError> _vaultError; // the last failure of the vault
    ChannelMaps _conns;
    QSet<QString> _unwrittenConns; // channel keys whose change channels.json may lack (a failed write)
    ChannelMaps _secrets;
};

} // namespace publish
