// Commits another program made to an open project's database reach the store's listeners
// within a tick, as the store's own writes do: the screens read the project anew.
#include "app/data/project_store.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOutside, "clipforge.data.outside")

namespace data {

void ProjectStore::watchOutsideWrites()
{
    _outsideSeen.reset();
    if (_db) {
        try {
            _outsideSeen = _db->changeState();
        } catch (const DbError& e) {
            qCWarning(lcOutside) << "cannot ask the database of" << _path << "for changes:" << e.what();
        }
    }
    _outsideUnknown = false;
    if (!_outsideCheck) {
        _outsideCheck = new QTimer(this);
        _outsideCheck->setInterval(outsideCheckMs);
        connect(_outsideCheck, &QTimer::timeout, this, &ProjectStore::checkOutsideWrites);
    }
    _outsideCheck->start();
}

void ProjectStore::checkOutsideWrites()
{
    // A lost store has nothing to read; an open transaction is this program's own
    // work in progress (a coroutine between its writes).
    if (_lost || (_db && _db->inTransaction()))
        return;
    // A database replaced in place (a checkout, a sync tool) is read again; one being
    // replaced is looked for at each check until it stands there again.
    if (!_db || platform::fileIdentity(dataDir() + QStringLiteral("/project.db")) != _opened) {
        if (!_opened)
            return;
        try {
            folderInPlace();
        } catch (const DbError& e) {
            // Tried again at the next check; the calls that need the store say why.
            qCDebug(lcOutside).noquote() << "the store of" << _path << "is not read again:" << e.message();
        }
        return;
    }
    Database::ChangeState now;
    try {
        now = _db->changeState();
    } catch (const DbError& e) {
        // Asked again at the next check, which tells the listeners (another program may
        // have committed meanwhile); said once while it keeps failing.
        if (!_outsideUnknown)
            qCWarning(lcOutside) << "cannot ask the database of" << _path << "for changes:" << e.what();
        _outsideUnknown = true;
        return;
    }
    const bool outside = _outsideUnknown
        || (_outsideSeen && _outsideSeen->serial == now.serial && _outsideSeen->others != now.others);
    _outsideSeen = now;
    _outsideUnknown = false;
    if (outside)
        Q_EMIT changed();
}

} // namespace data
