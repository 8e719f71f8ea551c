#include "app/core/platform/secret_read_ahead.h"

#include "app/core/platform/secret_vault.h"

#include <system_error>

using namespace core;

namespace platform {

// The store as the worker's vaults see it: reads go to the store and are noted; the
// worker writes nothing.
class SecretReadAhead::Recorder final : public SecretStore {
public:
    Recorder(SecretStore& store, QHash<QString, Found>& found) : _store(store), _found(found) {}

    QString name() const override { return _store.name(); }
    bool available() override { return _store.available(); }
    QString unreachableReason() const override { return _store.unreachableReason(); }

    // Any other failure is not noted: the settings' own read then asks the store.
    std::optional<QString> read(const QString& name) override
    {
        try {
            std::optional<QString> text = _store.read(name);
            _found[name] = Found{text, std::nullopt};
            return text;
        } catch (const SecretStoreError& e) {
            _found[name] = Found{std::nullopt, std::string(e.what())};
            throw;
        }
    }

    bool write(const QString&, const QString&) override { return false; }
    bool remove(const QString&) override { return false; }

private:
    SecretStore& _store;
    QHash<QString, Found>& _found;
};

SecretReadAhead::SecretReadAhead(std::shared_ptr<SecretStore> store, QStringList prefixes) : _store(std::move(store))
{
    try {
        _worker = std::async(std::launch::async, &SecretReadAhead::readVaults, this, std::move(prefixes));
    } catch (const std::system_error&) {
        // No thread to be had: nothing is read ahead, and every call goes to the store.
    }
}

void SecretReadAhead::readVaults(const QStringList& prefixes)
{
    if (!_store->available())
        return;
    const auto recorder = std::make_shared<Recorder>(*_store, _found);
    for (const QString& prefix : prefixes) {
        try {
            SecretVault(recorder, prefix).read();
        } catch (...) {
            // What failed is noted by name (or not at all): the settings meet it again when
            // they read the vault.
        }
    }
}

SecretReadAhead::~SecretReadAhead()
{
    join();
}

void SecretReadAhead::join() const
{
    if (_worker.valid())
        _worker.wait();
}

QString SecretReadAhead::name() const
{
    join();
    return _store->name();
}

bool SecretReadAhead::available()
{
    join();
    return _store->available();
}

QString SecretReadAhead::unreachableReason() const
{
    join();
    return _store->unreachableReason();
}

std::optional<QString> SecretReadAhead::read(const QString& name)
{
    join();
    if (!_found.contains(name))
        return _store->read(name);
    const Found found = _found.take(name);
    if (found.error)
        throw SecretStoreError(*found.error);
    return found.text;
}

bool SecretReadAhead::write(const QString& name, const QString& value)
{
    join();
    _found.remove(name);
    return _store->write(name, value);
}

bool SecretReadAhead::remove(const QString& name)
{
    join();
    _found.remove(name);
    return _store->remove(name);
}

} // namespace platform
