#pragma once
// A selection registrar for tests: it records every add and remove, holds the selectables
// currently registered and can send an event to each of them. With `whenReached` it joins
// selectables only when its host's walk reaches them, as a selection area does.
#include "boxes/selection.h"

#include <QList>
#include <utility>

namespace boxes::testing {

class RecordingRegistrar final : public SelectionRegistrar {
public:
    enum class Call { add, remove };

    ~RecordingRegistrar() override
    {
        const QList<Selectable*> left = selectables;
        for (Selectable* s : left)
            s->setRegistrar(nullptr);
    }
    void add(Selectable* selectable) override
    {
        calls.append({Call::add, selectable});
        selectables.append(selectable);
    }
    void remove(Selectable* selectable) override
    {
        calls.append({Call::remove, selectable});
        selectables.removeAll(selectable);
    }
    bool joinsWhenReached() const override { return whenReached; }
    // The event sent to every registered selectable, in registration order; their results.
    QList<SelectionResult> dispatch(const SelectionEvent& event) const
    {
        QList<SelectionResult> results;
        const QList<Selectable*> all = selectables;
        for (Selectable* s : all)
            results.append(s->dispatchSelectionEvent(event));
        return results;
    }

    QList<std::pair<Call, Selectable*>> calls;
    QList<Selectable*> selectables;
    bool whenReached = false;
};

} // namespace boxes::testing
