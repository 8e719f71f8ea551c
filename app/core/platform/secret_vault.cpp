/*
 * Stores one text as numbered pieces and switches between whole copies of it by rewriting a single
 * head record. Reading starts at the head, which fixes the generation and its piece count; without
 * one, pieces are followed until one is missing. The order of steps in writing and clearing keeps
 * the head from naming pieces that are not there. Store failures reach the caller as VaultError,
 * except during cleanup, where they are logged.
 */
#include "app/core/platform/secret_vault.h"

#include <QDir>
#include <QFileInfo>

using namespace core;

namespace platform {

namespace {

const QString kWriteFailed = QStringLiteral("CredWrite: не удалось записать");
const QString kReadBackDiffers = QStringLiteral("CredRead: запись не читается");

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 127)
            return false;
    return true;
}

// Logs the detail and returns the error for the caller to throw; the exception itself carries just
// the general message.
VaultError unreadable(const QString& detail)
{
    qCWarning(lcSecrets).noquote() << "stored secrets cannot be read:" << detail;
    return VaultError(VaultError::Kind::unreadable, kReadBackDiffers);
}

} // namespace

VaultError::VaultError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), _kind(kind)
{
}

SecretVault::SecretVault(std::shared_ptr<SecretStore> store, QString prefix)
    : _store(std::move(store)), _prefix(std::move(prefix))
{
}

std::shared_ptr<SecretVault> SecretVault::forPlatform(const QString& appName, const QString& purpose)
{
    return std::make_shared<SecretVault>(systemSecretStore(), appName + u'/' + purpose);
}

QString SecretVault::appNameOf(const QString& dataDir)
{
    if (dataDir.isEmpty())
        return QStringLiteral("org.xnorvik.clipforge");
    const QFileInfo info(dataDir);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath gives an empty string for a path that does not exist.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString SecretVault::legacyAppNameOf(const QString& dataDir)
{
    // cleanPath drops a trailing slash first, so "/srv/data/" gives "data" and not an empty last
    // section; "/" still gives an empty one and takes the default.
    const QString last = dataDir.isEmpty() ? QString() : QDir::cleanPath(dataDir).section(u'/', -1);
    return last.isEmpty() ? QStringLiteral("org.xnorvik.clipforge") : last;
}

bool SecretVault::adopt(SecretVault& older)
{
    // With equal prefixes the clear() below would delete this vault's own text. That happens for
    // an empty data folder, where both name functions return the same default.
    if (older.prefix() == _prefix || !older._store->available())
        return false;
    const std::optional<QString> text = older.read();
    if (!text)
        return false;
    // Either call may throw, which skips the clear() below, so the older text goes only once this
    // vault holds one.
    if (!read())
        write(*text);
    older.clear();
    return true;
}

QString SecretVault::headName() const
{
    return _prefix + QStringLiteral("#head");
}

QString SecretVault::partName(int generation, int n) const
{
    // The older layout has no dot: prefix P gives "P#0" here and "P#2.0" for generation 2, so the
    // two cannot collide.
    if (generation == 0)
        return _prefix + u'#' + QString::number(n);
    return _prefix + u'#' + QString::number(generation) + u'.' + QString::number(n);
}

void SecretVault::requireAvailable()
{
    if (!_store->available())
        throw VaultError(VaultError::Kind::unreachable, _store->unreachableReason());
}

std::optional<QString> SecretVault::readPiece(const QString& name)
{
    std::optional<QString> piece;
    try {
        piece = _store->read(name);
    } catch (const SecretStoreError& e) {
        throw unreadable(QString::fromUtf8(e.what()));
    }
    if (piece && !isAscii(*piece))
        throw unreadable(name + QStringLiteral(" is not ASCII"));
    return piece;
}

std::optional<SecretVault::Head> SecretVault::readHead()
{
    const auto text = readPiece(headName());
    if (!text)
        return std::nullopt;
    bool okGeneration = false;
    bool okCount = false;
    Head head;
    head.generation = text->section(u':', 0, 0).toInt(&okGeneration);
    // Takes everything after the first colon, so "3:2" gives generation 3 with 2 parts, while
    // "3:2:1" fails the number check. Generation 0 is refused below because it stands for the
    // older layout.
    head.count = text->section(u':', 1).toInt(&okCount);
    if (!okGeneration || !okCount || head.generation < 1 || head.count < 0)
        throw unreadable(headName() + QStringLiteral(" is malformed"));
    return head;
}

QString SecretVault::readGeneration(const Head& head)
{
    QString text;
    for (int n = 0; n < head.count; ++n) {
        // The head promised this piece, so a gap is an error here, whereas in the older layout it
        // marks the end.
        const auto piece = readPiece(partName(head.generation, n));
        if (!piece)
            throw unreadable(partName(head.generation, n) + QStringLiteral(" is missing"));
        text += *piece;
    }
    return text;
}

QString SecretVault::readOlderLayout()
{
    QString text;
    for (int n = 0;; ++n) {
        const auto piece = readPiece(partName(0, n));
        if (!piece)
            return text;
        text += *piece; // an empty piece adds nothing and reading goes on
    }
}

std::optional<QString> SecretVault::read()
{
    requireAvailable();
    const auto head = readHead();
    const QString text = head ? readGeneration(*head) : readOlderLayout();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Deletes the parts of a generation from `from` up to the first missing one. Cleaning up
// after a failure or after a completed write never fails the caller; it is logged.
void SecretVault::discard(int generation, int from)
{
    // Runs until a name is absent, not to a known count, because leftovers of a failed write have
    // no head that counts them.
    for (int n = from;; ++n) {
        const QString name = partName(generation, n);
        try {
            if (!_store->read(name))
                return;
        } catch (const SecretStoreError& e) {
            qCWarning(lcSecrets).noquote() << "cannot check" << name << e.what();
            return;
        }
        if (!_store->remove(name)) {
            qCWarning(lcSecrets).noquote() << "cannot delete" << name;
            return;
        }
    }
}

void SecretVault::write(const QString& text)
{
    if (text.isEmpty()) {
        clear();
        return;
    }
    requireAvailable();
    if (!isAscii(text))
        throw VaultError(VaultError::Kind::write, kWriteFailed);
    // A malformed or unreadable head throws here, before anything is written.
    const auto old = readHead();
    const int generation = old ? old->generation + 1 : 1;
    // Rounds up: 5000 characters give (5000 + 2399) / 2400 = 3 parts, of 2400, 2400 and 200.
    const int count = int((text.size() + partSize - 1) / partSize);
    for (int n = 0; n < count; ++n) {
        if (!_store->write(partName(generation, n), text.mid(qsizetype(n) * partSize, partSize))) {
            discard(generation, 0);
            throw VaultError(VaultError::Kind::write, kWriteFailed);
        }
    }
    // A generation number is used again when its head was never written, so longer remains may lie
    // past the new count.
    discard(generation, count); // leftovers of an earlier failed write
    bool same = false;
    try {
        // The head is built by hand, since the stored one still names the old generation.
        same = readGeneration(Head{generation, count}) == text;
    } catch (const VaultError&) {
        // unreadable() logged why; the text is not there as written
    }
    if (!same) {
        discard(generation, 0);
        throw VaultError(VaultError::Kind::readBack, kReadBackDiffers);
    }
    // The switch happens in this one write: until it succeeds, readers follow the old head or the
    // older layout.
    if (!_store->write(headName(), QStringLiteral("%1:%2").arg(generation).arg(count))) {
        discard(generation, 0);
        throw VaultError(VaultError::Kind::write, kWriteFailed);
    }
    discard(old ? old->generation : 0, 0);
}

void SecretVault::clear()
{
    requireAvailable();
    // Read first, because the generation is unknown once the head is gone.
    const auto head = readHead();
    // The older layout goes before the head: without a head read() falls back to it, and a
    // remaining P#0 would bring an outdated text back. discard() reports no failure, hence the
    // check that follows.
    discard(0, 0);
    if (readPiece(partName(0, 0)))
        throw VaultError(VaultError::Kind::write, kWriteFailed);
    // Removed before its parts, so an interruption leaves unreferenced parts and not a head whose
    // parts are missing.
    if (head && !_store->remove(headName()))
        throw VaultError(VaultError::Kind::write, kWriteFailed);
    if (head)
        discard(head->generation, 0);
}

} // namespace platform
