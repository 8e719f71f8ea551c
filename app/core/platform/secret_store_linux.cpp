// The Linux credential backend: the Secret Service through libsecret. Every credential
// is one item of the default keyring with the attributes `vault` (the name up to its
// last "#") and `target` (the whole name).
#include <QtGlobal>
#ifndef Q_OS_WIN

#include "app/core/platform/secret_store.h"

#include "app/l10n/tr.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <atomic>

#include "support/shared_library.h"

#include <libsecret/secret.h>

using namespace core;

namespace core {

namespace {

constexpr int kProbeTimeoutMs = 3000;

// libsecret, mapped on the first use of the keyring: with the GLib object and IO libraries
// it brings it is no part of the start.
#define CF_LIBSECRET_FUNCTIONS(X)                                                                                   \
    X(secret_password_lookup_sync) X(secret_password_store_sync) X(secret_password_clear_sync)                      \
    X(secret_password_free)

struct Libsecret {
    CF_LIBSECRET_FUNCTIONS(CF_LIBRARY_MEMBER)
    QString error; // empty when every function is bound
};

const Libsecret& libsecret()
{
    static const Libsecret api = [] {
        static support::SharedLibrary library(CF_LIBSECRET_SONAME);
        Libsecret api;
        bool ok = library.load();
        CF_LIBSECRET_FUNCTIONS(CF_LIBRARY_BIND)
        if (!ok)
            api.error = QStringLiteral("Secret Service unreachable: ") + library.error();
        return api;
    }();
    return api;
}

const SecretSchema* schema()
{
    static const SecretSchema s = {
        "org.xnorvik.clipforge.Secret",
        SECRET_SCHEMA_NONE,
        {{"vault", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SecretSchemaAttributeType(0)}},
    };
    return &s;
}

// The session bus address, never an autolaunched one: the environment's, or the user
// bus socket in XDG_RUNTIME_DIR (which GDBus finds by itself); empty when neither.
QString sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QString socket = runtime + QStringLiteral("/bus");
    return QFileInfo::exists(socket) ? QStringLiteral("unix:path=") + socket : QString();
}

// Empty when the Secret Service answers within the timeout and its default keyring is
// unlocked (so no call of ours can wait on a password prompt); else why not.
QString probeSecretService()
{
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return QStringLiteral("Secret Service unreachable: no session bus");
    static std::atomic<int> serial{0};
    const QString connectionName = QStringLiteral("cf-secret-probe-%1").arg(serial++);
    QString reason;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
        if (!bus.isConnected()) {
            reason = QStringLiteral("Secret Service unreachable: session bus: ") + bus.lastError().message();
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"),
                QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
            const QDBusMessage reply = bus.call(call, QDBus::Block, kProbeTimeoutMs);
            if (reply.type() != QDBusMessage::ReplyMessage)
                reason = QStringLiteral("Secret Service unreachable: ") + reply.errorMessage();
            else if (reply.arguments().value(0).value<QDBusVariant>().variant().toBool())
                reason = QStringLiteral("Secret Service: the default keyring is locked");
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return reason;
}

QString takeError(GError* error)
{
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

class LibsecretStore final : public SecretStore {
public:
    QString name() const override
    {
        return l10n::tr(QStringLiteral("системная связка ключей, Secret Service"),
                        QStringLiteral("System keyring, Secret Service"));
    }

    bool available() override
    {
        if (!_probed) {
            _probed = true;
            // The library is mapped only for a service that answers.
            _reason = probeSecretService();
            if (_reason.isEmpty())
                _reason = libsecret().error;
            if (!_reason.isEmpty())
                qCWarning(platform::lcSecrets).noquote() << _reason;
        }
        return _reason.isEmpty();
    }

    QString unreachableReason() const override { return _reason; }

    std::optional<QString> read(const QString& name) override
    {
        if (!available())
            throw SecretStoreError(_reason.toStdString());
        const Attributes a(name);
        GError* error = nullptr;
        gchar* value = libsecret().secret_password_lookup_sync(schema(), nullptr, &error, "vault", a.vault.constData(),
                                                   "target", a.target.constData(), nullptr);
        if (error)
            throw SecretStoreError("Secret Service: " + takeError(error).toStdString());
        if (!value)
            return std::nullopt;
        QString out = QString::fromUtf8(value);
        libsecret().secret_password_free(value);
        return out;
    }

    bool write(const QString& name, const QString& value) override
    {
        if (!available())
            return false;
        const Attributes a(name);
        const QByteArray bytes = value.toUtf8();
        GError* error = nullptr;
        const gboolean ok = libsecret().secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, a.target.constData(), bytes.constData(), nullptr, &error,
            "vault", a.vault.constData(), "target", a.target.constData(), nullptr);
        if (error) {
            qCWarning(platform::lcSecrets).noquote() << "Secret Service: cannot store" << name << takeError(error);
            return false;
        }
        return ok;
    }

    bool remove(const QString& name) override
    {
        if (!available())
            return false;
        const Attributes a(name);
        GError* error = nullptr;
        libsecret().secret_password_clear_sync(schema(), nullptr, &error, "vault", a.vault.constData(), "target",
                                   a.target.constData(), nullptr);
        if (error) {
            qCWarning(platform::lcSecrets).noquote() << "Secret Service: cannot delete" << name << takeError(error);
            return false;
        }
        return true;
    }

private:
    struct Attributes {
        explicit Attributes(const QString& name)
            : vault(name.left(name.lastIndexOf(u'#')).toUtf8()), target(name.toUtf8())
        {
            if (!name.contains(u'#'))
                vault = target;
        }
        QByteArray vault;
        QByteArray target;
    };

    bool _probed = false;
    QString _reason;
};

} // namespace

} // namespace core

std::shared_ptr<SecretStore> platform::systemSecretStore()
{
    return std::make_shared<LibsecretStore>();
}

#endif
