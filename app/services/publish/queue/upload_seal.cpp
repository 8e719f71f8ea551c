/*
 * Signs the state of a resumable upload with HMAC-SHA256 and gives it back only when the signature
 * matches. The signature travels as one more entry of the JSON text; sealed and opened both take
 * that entry out before they call macOf, so both hash the same content. The key is loaded or made
 * once, in the constructor through keyIn, and stays fixed for the object. A text sealed under
 * another key or for another placement opens as an empty map.
 */
#include "app/services/publish/queue/upload_seal.h"

#include "app/core/app_settings.h"
#include "app/core/data_folder.h"
#include "app/models/json_forms.h"
#include "support/link_guard.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <algorithm>

Q_LOGGING_CATEGORY(lcUploadSeal, "clipforge.publish.seal")

using namespace models;

namespace publish {
namespace {

const QString kSeal = QStringLiteral("seal");
constexpr qsizetype kKeyBytes = 32;

QByteArray randomKey()
{
    // The buffer starts uninitialised and fillRange counts 32-bit words: 32 / 4 = 8 words fill it
    // whole. A kKeyBytes that is not a multiple of 4 would leave its last bytes unset.
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), kKeyBytes / 4);
    return key;
}

// The key kept in `folder`, made there when it has none: read and made under the data
// folder's lock, so two copies starting at once keep one key.
QByteArray keyIn(const QString& folder)
{
    if (folder.isEmpty())
        return randomKey();
    const QString path = QDir(folder).filePath(QStringLiteral("upload_seal.key"));
    QByteArray key;
    QString error;
    // The callback sets key by reference on both of its ways out: the stored key with nothing to
    // write, or a new key with its hex text to write.
    const bool kept = core::data_folder::update(
        path,
        [&]() -> std::optional<QByteArray> {
            if (support::regularInside(folder, path)) {
                QString why;
                const std::optional<QByteArray> stored = support::readInside(folder, path, 4 * kKeyBytes, &why);
                // fromHex skips characters that are not hex digits, so the size check below is
                // what rejects a damaged file: 64 digits give the 32 bytes.
                key = stored ? QByteArray::fromHex(stored->trimmed()) : QByteArray();
                if (key.size() == kKeyBytes)
                    return std::nullopt; // kept as it is
                qCWarning(lcUploadSeal) << "the upload seal key is unreadable, a new one is made:" << why;
            }
            key = randomKey();
            return key.toHex();
        },
        &error);
    // Still empty when the update ended before the callback ran; a seal must not work under an
    // empty key.
    if (key.size() != kKeyBytes)
        key = randomKey();
    if (!kept) {
        qCWarning(lcUploadSeal) << "the upload seal key is kept for this run only:" << error;
        return key;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}

} // namespace

const UploadSeal& UploadSeal::instance()
{
    // Built at the first call, so a data folder changed later in the run does not change the key.
    static const UploadSeal seal = [] {
        const QString dataDir = core::AppSettings::instance().dataDir();
        return UploadSeal(dataDir.isEmpty() ? QString() : QDir(dataDir).filePath(QStringLiteral("publish")));
    }();
    return seal;
}

UploadSeal::UploadSeal(const QString& folder)
    : _key(keyIn(folder))
{
}

QString UploadSeal::sealed(const QString& placementId, const TextMap& state) const
{
    TextMap out = state;
    // A seal left from an earlier round must not be hashed into the new one.
    out.remove(kSeal);
    const QByteArray mac = macOf(placementId, out);
    out.set(kSeal, QString::fromLatin1(mac.toHex()));
    return textMapToJson(out);
}

TextMap UploadSeal::opened(const QString& placementId, const QString& stored) const
{
    TextMap state = textMapFromJson(stored);
    const QByteArray seal = QByteArray::fromHex(state.value(kSeal).toLatin1());
    state.remove(kSeal);
    // Checked after the seal is taken out, so a text holding nothing but a seal counts as no
    // state.
    if (state.isEmpty() || seal.isEmpty())
        return {};
    const QByteArray mac = macOf(placementId, state);
    // Compared in full whatever differs first.
    unsigned char differ = mac.size() == seal.size() ? 0 : 1;
    // The lengths already count in differ, so a seal cut short fails even when the bytes it has
    // all match.
    for (qsizetype i = 0; i < std::min(mac.size(), seal.size()); ++i)
        differ |= static_cast<unsigned char>(mac[i] ^ seal[i]);
    return differ == 0 ? state : TextMap();
}

// Over the placement's id and the entries in key order, each part with its length.
QByteArray UploadSeal::macOf(const QString& placementId, const TextMap& state) const
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, _key);
    const auto add = [&mac](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        // The length, in UTF-8 bytes, keeps neighbouring parts apart: "ab", "c" gives "2:ab1:c",
        // while "a", "bc" gives "1:a2:bc".
        mac.addData(QByteArray::number(bytes.size()) + ':');
        mac.addData(bytes);
    };
    add(placementId);
    QList<TextMap::Entry> entries = state.entries();
    // Sorted so that the result does not depend on the order the map or the JSON text holds its
    // entries in.
    std::sort(entries.begin(), entries.end());
    for (const auto& [key, value] : entries) {
        add(key);
        add(value);
    }
    return mac.result();
}

} // namespace publish
