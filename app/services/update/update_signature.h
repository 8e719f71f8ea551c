#pragma once
// Authenticity of an update archive: an Ed25519 signature, by the release key, of
// "clipforge-update\n<version>\n<sha256 hex>". The public half of the release key is
// compiled in; scripts/sign-update.sh makes `sha256` and `sig` for a manifest.
#include <QByteArray>
#include <QString>

namespace update {

// The raw 32 bytes of the release key's public half.
QByteArray releasePublicKey();

// The text that is signed.
QByteArray signedText(const QString& version, const QString& sha256Hex);

// True exactly when `sigBase64` is a valid signature of signedText by `publicKey` (raw).
bool verifySignature(const QByteArray& publicKey, const QString& version, const QString& sha256Hex,
                     const QString& sigBase64);

} // namespace update
