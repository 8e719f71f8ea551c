// The Linux credential backend: the Secret Service through libsecret. Every credential
// is one item of the default keyring with the attributes `vault` (the name up to its
// last "#") and `target` (the whole name).
#include <QtGlobal>
#ifndef Q_OS_WIN

#include "app/core/platform/secret_store.h"

#include "app/l10n/tr.h"

#include <QFileInfo>

#include "support/shared_library.h"

#include <libsecret/secret.h>

using namespace core;

namespace core {

namespace {

constexpr int kProbeTimeoutMs = 3000;

// libsecret, mapped on the first use of the keyring, and the D-Bus calls of the GLib IO
// library it brings (the probe below).
#define CF_LIBSECRET_FUNCTIONS(X)                                                                                   \
    X(secret_password_lookup_sync) X(secret_password_store_sync) X(secret_password_clear_sync)                      \
    X(secret_password_free) X(g_dbus_connection_new_for_address_sync) X(g_dbus_connection_call_sync)               \
    X(g_dbus_connection_close_sync) X(g_dbus_error_strip_remote_error) X(g_object_unref)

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

QString takeError(GError* error)
{
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

// A D-Bus error in the words of the service that sent it, without GLib's prefix.
QString takeRemoteError(const Libsecret& api, GError* error)
{
    api.g_dbus_error_strip_remote_error(error);
    return takeError(error);
}

// Whether the default collection is locked, from its D-Bus property; none when the
// service gave no answer within the timeout (`why` then says what went wrong).
std::optional<bool> defaultCollectionLocked(const Libsecret& api, GDBusConnection* bus, QString* why)
{
    GError* error = nullptr;
    GVariant* reply = api.g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &error);
    if (!reply) {
        *why = takeRemoteError(api, error);
        return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool locked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
}

// Empty when the Secret Service answers within the timeout and its default keyring is
// unlocked (so no call of ours can wait on a password prompt); else why not. It asks on a
// connection of its own through GLib, so it needs no application object and runs on any
// thread (the settings' secrets are read ahead while the program starts).
QString probeSecretService()
{
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return QStringLiteral("Secret Service unreachable: no session bus");
    const Libsecret& api = libsecret();
    if (!api.error.isEmpty())
        return api.error;
    GError* error = nullptr;
    GDBusConnection* bus = api.g_dbus_connection_new_for_address_sync(
        address.toUtf8().constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus)
        return QStringLiteral("Secret Service unreachable: session bus: ") + takeRemoteError(api, error);
    QString why;
    const std::optional<bool> locked = defaultCollectionLocked(api, bus, &why);
    api.g_dbus_connection_close_sync(bus, nullptr, nullptr);
    api.g_object_unref(bus);
    if (!locked)
        return QStringLiteral("Secret Service unreachable: ") + why;
    return *locked ? QStringLiteral("Secret Service: the default keyring is locked") : QString();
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
            // The library is mapped only where there is a session bus to ask.
            _reason = probeSecretService();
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
