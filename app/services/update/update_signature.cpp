/*
 * Checks an Ed25519 signature over a version and an archive digest with libcrypto. Malformed input
 * is turned away first, then the library is bound, and the signed text is rebuilt from the same
 * two values and verified in one call. Each failure, from bad base64 to a library that does not
 * load, gives the same false, so a caller cannot take an undone check for a passed one.
 */
#include "app/services/update/update_signature.h"

#include "app/services/update/update_log.h"
#include "support/shared_library.h"

#include <memory>
#include <openssl/evp.h>

namespace update {

namespace {

// libcrypto's functions used here, bound on the first check of a signature (outside
// Windows the library is mapped then, not at the program's start).
#define CF_CRYPTO_FUNCTIONS(X)                                                                                      \
    X(EVP_PKEY_new_raw_public_key) X(EVP_PKEY_free) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestVerifyInit)   \
    X(EVP_DigestVerify)

struct Crypto {
    CF_CRYPTO_FUNCTIONS(CF_LIBRARY_MEMBER)
    bool bound = false;
};

const Crypto& crypto()
{
    // Bound once for the whole run; after a failure `bound` stays false and the warning is not
    // logged again.
    static const Crypto api = [] {
        Crypto api;
#ifdef Q_OS_WIN
        CF_CRYPTO_FUNCTIONS(CF_LIBRARY_LINKED)
        api.bound = true;
#else
        static support::SharedLibrary library(CF_LIBCRYPTO_SONAME);
        bool ok = library.load();
        CF_CRYPTO_FUNCTIONS(CF_LIBRARY_BIND)
        api.bound = ok;
        if (!ok)
            qCWarning(lcUpdate).noquote() << "signatures cannot be checked:" << library.error();
#endif
        return api;
    }();
    return api;
}

// The public half of the release signing key (Ed25519, raw, hex). The private half is
// kept by the maintainer; `scripts/sign-update.sh --public KEY` prints this form.
constexpr const char* releaseKeyHex = "f8f3623d78eebb653b9a94a71c8cff0e880e2cbe7c2afcdb89054fe2f17707e2";

// The deleters are reached only after `bound` was found true, so their functions are there to
// call.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { crypto().EVP_PKEY_free(k); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* c) const { crypto().EVP_MD_CTX_free(c); }
};

} // namespace

QByteArray releasePublicKey()
{
    return QByteArray::fromHex(releaseKeyHex);
}

QByteArray signedText(const QString& version, const QString& sha256Hex)
{
    // There is no newline at the end, and the digest is lower-cased while the version is taken as
    // it is. The signing side must build the same bytes: a single different one makes the
    // signature invalid.
    return QByteArrayLiteral("clipforge-update\n") + version.toUtf8() + '\n' + sha256Hex.toLower().toUtf8();
}

bool verifySignature(const QByteArray& publicKey, const QString& version, const QString& sha256Hex,
                     const QString& sigBase64)
{
    // By default Qt skips characters that are not base64; with this option they make the decoding
    // fail.
    const auto result = QByteArray::fromBase64Encoding(sigBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray* decoded = &result.decoded;
    // An Ed25519 public key has 32 bytes and a signature 64. An empty signature decodes to 0 bytes
    // and is refused here, before the library is loaded.
    if (publicKey.size() != 32 || !result || decoded->size() != 64)
        return false;
    const Crypto& api = crypto();
    if (!api.bound)
        return false;
    std::unique_ptr<EVP_PKEY, KeyFree> key(api.EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), size_t(publicKey.size())));
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(api.EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; OpenSSL requires null here and
    // takes the message in one piece.
    if (!key || !context || api.EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        qCWarning(lcUpdate) << "the signature check could not be set up";
        return false;
    }
    const QByteArray message = signedText(version, sha256Hex);
    // Only 1 means valid: 0 is a mismatch and a negative value an error, which would count as true
    // without the comparison.
    return api.EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(decoded->constData()),
                            size_t(decoded->size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

} // namespace update
