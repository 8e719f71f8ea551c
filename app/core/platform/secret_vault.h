#pragma once
// One ASCII text (for example base64 of the encoded secrets of all channels) kept in a
// credential backend (secret_store.h), split over credentials of at most 2,400
// characters each.
//
// Layout under a prefix P:
//   P#head      "<generation>:<count>": which generation of parts holds the text;
//   P#<g>.<n>   piece n of generation g.
// A write puts the text into a new generation, reads it back, then points the head at it
// and deletes the old generation, so a failed write leaves the old text readable. Without
// a head, the older layout P#0, P#1, ... (up to the first missing part) is read, and the
// next write replaces it.
//
// Failures: every operation throws VaultError; read gives none when no text is stored.
#include "app/core/platform/secret_store.h"

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace platform {

class VaultError : public std::runtime_error {
public:
    enum class Kind {
        write,       // a part could not be written
        readBack,    // what was read back differs from what was written
        unreadable,  // stored parts are missing, malformed or not ASCII
        unreachable, // the credential store cannot be used in this run
    };
    VaultError(Kind kind, const QString& message);
    Kind kind() const { return _kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind _kind;
};

class SecretVault {
public:
    static constexpr int partSize = 2400;

    SecretVault(std::shared_ptr<core::SecretStore> store, QString prefix);

    // The vault "<appName>/<purpose>" in the system's credential store.
    static std::shared_ptr<SecretVault> forPlatform(const QString& appName,
                                                    const QString& purpose = QStringLiteral("publish"));
    // The data folder's canonical path (links resolved; the clean absolute path while it
    // does not exist), so data folders of one name keep their secrets apart;
    // "org.xnorvik.clipforge" when empty.
    static QString appNameOf(const QString& dataDir);
    // The name earlier versions used: the last component of the data folder's path.
    static QString legacyAppNameOf(const QString& dataDir);

    // Takes the text `older` holds (unless this vault holds one already) and clears
    // `older`; whether `older` held a text. A store that cannot be reached in this run holds
    // nothing to take: false. Throws VaultError (then `older` keeps it).
    bool adopt(SecretVault& older);

    QString prefix() const { return _prefix; }
    // The display name of the credential store, in the interface language.
    QString name() const { return _store->name(); }
    bool available() { return _store->available(); }
    QString unreachableReason() const { return _store->unreachableReason(); }

    // The stored text; none when no non-empty part is stored.
    std::optional<QString> read();
    // Stores the text whole (an empty text clears the vault).
    void write(const QString& text);
    // Deletes every part.
    void clear();

private:
    struct Head {
        int generation = 0;
        int count = 0;
    };

    QString headName() const;
    QString partName(int generation, int n) const; // generation 0: the older layout
    std::optional<Head> readHead();
    std::optional<QString> readPiece(const QString& name);
    QString readGeneration(const Head& head);
    QString readOlderLayout();
    void discard(int generation, int from);
    void requireAvailable();

    std::shared_ptr<core::SecretStore> _store;
    QString _prefix;
};

} // namespace platform
