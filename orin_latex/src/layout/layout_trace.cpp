/*
 * Builds the record tree in one flat vector, where a record's number is its index, with a stack of
 * open numbers beside it. The top of that stack becomes the parent of the next record, so calls to
 * open and close must nest.
 */
#include "orin_latex/src/layout/layout_trace.h"

#include "orin_latex/src/layout/box.h"

namespace orin {

int LayoutTrace::open(const QString& kind, SourceSpan span)
{
    Record r;
    r.kind = kind;
    r.span = span;
    r.parent = _open.empty() ? -1 : _open.back();
    const int id = int(_records.size());
    if (r.parent >= 0)
        _records[size_t(r.parent)].children.push_back(id);
    _records.push_back(std::move(r));
    _open.push_back(id);
    return id;
}

void LayoutTrace::close(int record, const Box& box)
{
    // With records 0, 1 and 2 open, closing 0 pops all three, but only 0 gets its extent and the
    // closed flag.
    while (!_open.empty()) {
        const int top = _open.back();
        _open.pop_back();
        if (top == record)
            break;
    }
    Record& r = _records[size_t(record)];
    r.closed = true;
    r.width = box.width();
    r.height = box.height();
    r.depth = box.depth();
}

void LayoutTrace::setEntries(int record, std::vector<Entry> entries)
{
    _records[size_t(record)].entries = std::move(entries);
}

std::vector<int> LayoutTrace::roots() const
{
    std::vector<int> ids;
    for (size_t i = 0; i < _records.size(); ++i) {
        if (_records[i].parent < 0)
            ids.push_back(int(i));
    }
    return ids;
}

}  // namespace orin
