/*
 * Keeps named secrets in a hash for the length of a run and lets the injected tests and the
 * availability flag turn single calls into the failures a real backend can report. It also defines
 * the log category that the backends and the vault share.
 */
#include "app/core/platform/secret_store.h"

#include "app/l10n/tr.h"

#include <algorithm>

namespace platform {
Q_LOGGING_CATEGORY(lcSecrets, "clipforge.secrets")
}

namespace core {

QString MemorySecretStore::name() const
{
    return l10n::tr(QStringLiteral("Память программы"), QStringLiteral("Program memory"));
}

QString MemorySecretStore::unreachableReason() const
{
    return _available ? QString() : QStringLiteral("memory store switched off");
}

std::optional<QString> MemorySecretStore::read(const QString& name)
{
    // Checked before the look-up, so an injected failure throws even for a name that was never
    // stored.
    if (!_available || (_failRead && _failRead(name)))
        throw SecretStoreError("memory store: read failed");
    const auto it = _values.constFind(name);
    if (it == _values.constEnd())
        return std::nullopt;
    return *it;
}

bool MemorySecretStore::write(const QString& name, const QString& value)
{
    if (!_available || (_failWrite && _failWrite(name)))
        return false;
    _values.insert(name, value);
    return true;
}

bool MemorySecretStore::remove(const QString& name)
{
    if (!_available)
        return false;
    // Removing an absent name succeeds too.
    _values.remove(name);
    return true;
}

QStringList MemorySecretStore::names() const
{
    QStringList out = _values.keys();
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace core
