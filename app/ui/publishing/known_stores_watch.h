#pragma once
// Tells a screen that shows rows of every known project when one of their stores changed:
// a write of this program or a commit of another program on the same database (another
// copy of it, a tool), as ProjectStore::changed tells it. Coalesced: the first change
// starts a wait of `interval` (0: the next turn of the event loop), and the changes during
// it are told once with it. A project that becomes known later is watched from then on.
#include <QObject>
#include <QSet>
#include <QTimer>
#include <chrono>

namespace ui {

class KnownStoresWatch : public QObject {
    Q_OBJECT
public:
    KnownStoresWatch(std::chrono::milliseconds interval, QObject* parent);

    // Whether a change waits to be told.
    bool pending() const { return _wait.isActive(); }

Q_SIGNALS:
    void changed();

private:
    void watchKnown();

    QSet<QString> _watched; // the folders whose stores are connected
    QTimer _wait;
};

} // namespace ui
