#pragma once
// Credential backends: stores of named secret texts. The program uses the system's
// credential store (Secret Service through libsecret on Linux, the Windows credential
// store through advapi32 on Windows); tests use memory. Secrets never go to the
// preferences store or a plain file. `SecretVault` (secret_vault.h) builds one long
// text out of several named credentials.
//
// Failures: `read` throws SecretStoreError when the store cannot be asked (none means
// "no such secret"); `write` and `remove` return false when the store refused.
#include <QHash>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace core {

class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The display name of the store, in the interface language, as it stands in the
    // parentheses of a sentence (so without parentheses of its own).
    virtual QString name() const = 0;
    // Whether the store can be used in this run; `unreachableReason` says why not.
    virtual bool available() { return true; }
    virtual QString unreachableReason() const { return {}; }
    // The secret under `name`, or none when there is none.
    virtual std::optional<QString> read(const QString& name) = 0;
    // Stores or replaces a secret; false when the store refused it.
    virtual bool write(const QString& name, const QString& value) = 0;
    // Removes a secret; true when nothing is left under the name.
    virtual bool remove(const QString& name) = 0;
};

// Keeps secrets in memory for the run only; faults can be injected for tests.
class MemorySecretStore final : public SecretStore {
public:
    using NameTest = std::function<bool(const QString& name)>;

    QString name() const override;
    bool available() override { return _available; }
    QString unreachableReason() const override;
    std::optional<QString> read(const QString& name) override;
    bool write(const QString& name, const QString& value) override;
    bool remove(const QString& name) override;

    // Fault injection: writes (reads) of the names the test accepts fail.
    void failWrites(NameTest test) { _failWrite = std::move(test); }
    void failReads(NameTest test) { _failRead = std::move(test); }
    // An unavailable store refuses every call, as an unreachable system store does.
    void setAvailable(bool available) { _available = available; }
    // The stored names, sorted.
    QStringList names() const;

private:
    QHash<QString, QString> _values;
    NameTest _failWrite;
    NameTest _failRead;
    bool _available = true;
};

} // namespace core

namespace platform {

Q_DECLARE_LOGGING_CATEGORY(lcSecrets)

// The system's credential store: a new backend that checks on first use whether the
// store can be reached (Linux: a session bus that is not autolaunched, the Secret
// Service answering within seconds, its default keyring unlocked).
std::shared_ptr<core::SecretStore> systemSecretStore();

} // namespace platform
