#include "boxes/selection.h"

namespace boxes {

Selectable::~Selectable() { setRegistrar(nullptr); }

const SelectionGeometry& Selectable::value() const
{
    static const SelectionGeometry none;
    return _geometry ? *_geometry : none;
}

int Selectable::addGeometryListener(std::function<void()> listener)
{
    const int id = _nextListenerId++;
    _listeners.append({id, std::move(listener)});
    return id;
}

void Selectable::removeGeometryListener(int id)
{
    _listeners.removeIf([id](const auto& entry) { return entry.first == id; });
}

void Selectable::setRegistrar(SelectionRegistrar* registrar)
{
    if (registrar == _registrar)
        return;
    if (_registrar)
        _registrar->remove(this);
    _registrar = registrar;
    if (_registrar)
        _registrar->add(this);
}

void Selectable::setGeometry(const SelectionGeometry& geometry)
{
    if (geometry == value())
        return;
    if (geometry == SelectionGeometry())
        _geometry.reset();
    else if (_geometry)
        *_geometry = geometry;
    else
        _geometry = std::make_unique<SelectionGeometry>(geometry);
    const auto listeners = _listeners;
    for (const auto& entry : listeners)
        entry.second();
}

} // namespace boxes
