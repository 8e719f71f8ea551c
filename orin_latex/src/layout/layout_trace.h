#pragma once
// A record of one layout for developers (texprobe layout): every node the engine lays out
// and every row it assembles becomes a record with its extent, nested under the record that
// was open when it started; a row also lists its chunks in order (atoms with their class,
// spacing, glue). Costs nothing unless an engine is given one (LayoutEngine::setTrace).
#include "orin_latex/src/source/source_span.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orin {

class Box;

class LayoutTrace {
public:
    // One chunk of a row: an atom's class name, "glue" or "space", and the record of the node
    // that made it (-1 for spacing and bare glue, which show their width).
    struct Entry {
        QString label;
        int record = -1;
        double width = 0;
    };
    struct Record {
        QString kind;          // the node's kind ("sym", "textgroup") or "row"
        SourceSpan span;
        int parent = -1;       // the record open when this one started
        bool closed = false;
        double width = 0, height = 0, depth = 0;
        std::vector<Entry> entries;  // rows only
        std::vector<int> children;
    };

    // Starts a record under the innermost open one; returns its number.
    int open(const QString& kind, SourceSpan span);
    // Ends the record with the box it made (and every record opened after it, left open by
    // an exception).
    void close(int record, const Box& box);
    void setEntries(int record, std::vector<Entry> entries);

    const std::vector<Record>& records() const { return _records; }
    // Records without a parent, in order.
    std::vector<int> roots() const;

private:
    std::vector<Record> _records;
    std::vector<int> _open;
};

}  // namespace orin
