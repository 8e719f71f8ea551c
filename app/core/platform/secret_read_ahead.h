#pragma once
// A credential store whose first reads were made ahead, on a worker, while the program
// starts: the system's store answers slowly on its first use (a connection, a session),
// and the settings need their secrets before the first frame. The worker reads the texts
// of the vaults it is given as SecretVault::read does; each name it read is answered once
// from what it found (or with the error it met), and every other call goes to the store.
// A write or removal of a name forgets what was read ahead for it. Every call waits for
// the worker first.
#include "app/core/platform/secret_store.h"

#include <QHash>
#include <QStringList>
#include <future>
#include <memory>
#include <optional>

namespace platform {

class SecretReadAhead final : public core::SecretStore {
public:
    // Starts reading the vaults named by `prefixes` from `store` (when it is available).
    SecretReadAhead(std::shared_ptr<core::SecretStore> store, QStringList prefixes);
    ~SecretReadAhead() override;

    QString name() const override;
    bool available() override;
    QString unreachableReason() const override;
    std::optional<QString> read(const QString& name) override;
    bool write(const QString& name, const QString& value) override;
    bool remove(const QString& name) override;

private:
    // What the worker's read of one name gave: a text, none, or the error it threw.
    struct Found {
        std::optional<QString> text;
        std::optional<std::string> error;
    };
    class Recorder;

    // The worker: reads the vaults, noting what each read gave.
    void readVaults(const QStringList& prefixes);
    void join() const;

    std::shared_ptr<core::SecretStore> _store;
    QHash<QString, Found> _found; // the worker's alone until it is joined
    std::future<void> _worker; // throws nothing; none when no thread could be made
};

} // namespace platform
