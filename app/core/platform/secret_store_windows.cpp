// The Windows credential backend: generic credentials of the Windows credential store,
// persisted on the local machine, through CredWriteW, CredReadW, CredDeleteW and CredFree
// bound at run time from advapi32.dll. A credential's blob is its text, one byte per
// character (ASCII only, no terminator); the user name is "Clipforge".
#include <QtGlobal>
#ifdef Q_OS_WIN

#include "app/core/platform/secret_store.h"

#include "app/l10n/tr.h"

#include <string>

#include <windows.h>
#include <wincred.h>

using namespace core;

namespace core {

namespace {

using CredWriteFn = BOOL(WINAPI*)(PCREDENTIALW, DWORD);
using CredReadFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, PCREDENTIALW*);
using CredDeleteFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD);
using CredFreeFn = VOID(WINAPI*)(PVOID);

// The four functions, looked up once on first use.
struct Advapi {
    CredWriteFn write = nullptr;
    CredReadFn read = nullptr;
    CredDeleteFn remove = nullptr;
    CredFreeFn free = nullptr;
    // One missing function makes the whole store unavailable, so code past an available() check
    // can call any of the four pointers without testing it.
    bool bound() const { return write && read && remove && free; }
};

const Advapi& advapi()
{
    // The language runs this initialiser once even when threads race for it, which matters because
    // the read-ahead worker may be the first caller.
    static const Advapi api = [] {
        Advapi a;
        // When the library does not load, the pointers stay null and bound() is false.
        if (HMODULE module = LoadLibraryW(L"advapi32.dll")) { // kept for the life of the program
            a.write = reinterpret_cast<CredWriteFn>(GetProcAddress(module, "CredWriteW"));
            a.read = reinterpret_cast<CredReadFn>(GetProcAddress(module, "CredReadW"));
            a.remove = reinterpret_cast<CredDeleteFn>(GetProcAddress(module, "CredDeleteW"));
            a.free = reinterpret_cast<CredFreeFn>(GetProcAddress(module, "CredFree"));
        }
        return a;
    }();
    return api;
}

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 127)
            return false;
    return true;
}

class WindowsCredentials final : public SecretStore {
public:
    QString name() const override
    {
        return l10n::tr(QStringLiteral("Диспетчер учётных данных Windows"),
                        QStringLiteral("Windows Credential Manager"));
    }

    bool available() override { return advapi().bound(); }

    QString unreachableReason() const override
    {
        return advapi().bound() ? QString() : QStringLiteral("advapi32.dll: credential functions not found");
    }

    std::optional<QString> read(const QString& name) override
    {
        // Throws here because none would mean that no such secret exists.
        if (!available())
            throw SecretStoreError(unreachableReason().toStdString());
        const std::wstring target = name.toStdWString();
        PCREDENTIALW credential = nullptr;
        if (!advapi().read(target.c_str(), CRED_TYPE_GENERIC, 0, &credential))
            return std::nullopt;
        // The blob has no terminator, so its stored size sets the length. QByteArray copies the
        // bytes, which is why the credential can be freed on the next line, before the check below
        // may throw.
        const QByteArray blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                              qsizetype(credential->CredentialBlobSize));
        advapi().free(credential);
        // The cast matters where char is signed: byte 0xE9 would compare as -23 and pass as ASCII.
        for (const char byte : blob)
            if (static_cast<unsigned char>(byte) > 127)
                throw SecretStoreError("CredRead: not ASCII");
        return QString::fromLatin1(blob);
    }

    bool write(const QString& name, const QString& value) override
    {
        // Refused before the conversion below, because toLatin1 cannot keep characters outside
        // Latin-1 and read() rejects bytes above 127.
        if (!available() || !isAscii(value))
            return false;
        // These three are named, non-const locals because CREDENTIALW holds plain writable
        // pointers into them; they must stay alive and unchanged until the write call returns.
        std::wstring target = name.toStdWString();
        std::wstring user = L"Clipforge";
        QByteArray blob = value.toLatin1();
        CREDENTIALW credential{};
        credential.Flags = 0;
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        // Counted in bytes, which equals characters for ASCII: a full vault part of 2400
        // characters gives 2400, under the 2560 bytes Windows allows a generic credential.
        credential.CredentialBlobSize = DWORD(blob.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        credential.UserName = user.data();
        return advapi().write(&credential, 0) != 0;
    }

    bool remove(const QString& name) override
    {
        if (!available())
            return false;
        const std::wstring target = name.toStdWString();
        // A name that was not there counts as removed. GetLastError is reached only when the
        // delete failed, and must directly follow it, since another system call could replace the
        // code.
        return advapi().remove(target.c_str(), CRED_TYPE_GENERIC, 0) != 0 || GetLastError() == ERROR_NOT_FOUND;
    }
};

} // namespace

} // namespace core

std::shared_ptr<SecretStore> platform::systemSecretStore()
{
    return std::make_shared<WindowsCredentials>();
}

#endif
