/*
 * Keeps a selectable's membership in its registrar, and its geometry with the listeners to it.
 * Membership takes two steps: `setRegistrar` records the registrar, `join` adds to it, at once or
 * when the host's walk arrives. Geometry and listeners share `_watched`, made on first need.
 */
#include "boxes/selection.h"

namespace boxes {

Selectable::~Selectable() { setRegistrar(nullptr); }

const SelectionGeometry& Selectable::value() const
{
    updateStaleGeometry();
    // Read after the update, which may create or free `_watched` through `setGeometry`.
    return storedGeometry();
}

const SelectionGeometry& Selectable::storedGeometry() const
{
    static const SelectionGeometry none;
    return _watched ? _watched->geometry : none;
}

Selectable::Watched& Selectable::watched()
{
    if (!_watched)
        _watched = std::make_unique<Watched>();
    return *_watched;
}

int Selectable::addGeometryListener(std::function<void()> listener)
{
    Watched& w = watched();
    // Ids are not reused: once 0 was added and removed, the next is 1.
    const int id = w.nextListenerId++;
    w.listeners.append({id, std::move(listener)});
    return id;
}

void Selectable::removeGeometryListener(int id)
{
    if (_watched)
        _watched->listeners.removeIf([id](const auto& entry) { return entry.first == id; });
}

void Selectable::setRegistrar(SelectionRegistrar* registrar)
{
    if (registrar == _registrar)
        return;
    // A registrar not yet joined is never asked: it may be gone already.
    if (_joined)
        _registrar->remove(this);
    // Reset before `join`, which would otherwise return early and leave the new registrar without
    // this object.
    _joined = false;
    _registrar = registrar;
    if (_registrar && !_registrar->joinsWhenReached())
        join();
}

void Selectable::join()
{
    if (!_registrar || _joined)
        return;
    _joined = true;
    _registrar->add(this);
    joinedRegistrar();
}

void Selectable::setGeometry(const SelectionGeometry& geometry)
{
    // With nothing stored this compares against the default, so setting a default geometry
    // allocates nothing.
    if (geometry == storedGeometry())
        return;
    Watched& w = watched();
    w.geometry = geometry;
    const auto listeners = w.listeners;
    // Back to the default with no listener ever added: nothing left to hold.
    if (geometry == SelectionGeometry() && w.nextListenerId == 0)
        _watched.reset();
    for (const auto& entry : listeners)
        entry.second();
}

} // namespace boxes
