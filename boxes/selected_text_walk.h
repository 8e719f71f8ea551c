#pragma once
// `SelectedTextWalk`: the text a copy takes (`Box::selectedText` of the root: the selected
// parts in tree order, a line feed between blocks), built a part at a time so that a long
// document is copied in slices between events. On its way it places the selectables it
// passes as the host's walk does (`placeSelectablesIn`), so the parts of a paragraph that
// was never placed take part too. It holds raw pointers into the tree: the tree must not
// change between steps (`BoxHost::treeGeneration`); start again when it did.
//
// Interface thread only.
#include "boxes/box.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace boxes {

class SelectedTextWalk {
public:
    SelectedTextWalk(BoxPtr root, const SelectionRegistrar& registrar);

    // Walks on until `deadline` passed (a part at least); true once the text is complete.
    bool step(const QDeadlineTimer& deadline);
    bool done() const { return _open.empty(); }
    // The text so far; empty when nothing is selected.
    QString text() const { return _text.value_or(QString()); }

private:
    struct Open {
        Box* box;
        QPointF origin;
        QList<int> order;
    };
    void visit(const Open& open);

    BoxPtr _root;
    const SelectionRegistrar& _registrar;
    std::vector<Open> _open; // the boxes still to visit, the next one last
    std::optional<QString> _text;
};

} // namespace boxes
