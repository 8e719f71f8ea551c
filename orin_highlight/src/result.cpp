/*
 * Collects tokens by their end offsets during a scan, then serves them line by line. A token
 * starts where the one before it ends, so the ends must rise strictly: `emit` sees to that, and
 * the binary search in `forEachSegment` relies on it. Line starts are computed on the first line
 * query and kept.
 */
#include "orin_highlight/src/result.h"

#include <algorithm>

namespace orin::highlight {

TokenBuffer::TokenBuffer(qsizetype textLength) : _capacity(int(std::max<qsizetype>(16, textLength / 6)))
{
    _ends.reserve(size_t(_capacity));
    _scopeIds.reserve(size_t(_capacity));
}

void TokenBuffer::emit(int end, int scopeId)
{
    // A token ending here would be empty: after an end of 5, another 5 adds nothing, whatever its
    // scope.
    if (end <= _lastEnd)
        return;
    if (_count > 0 && _scopeIds[size_t(_count - 1)] == scopeId) {
        _ends[size_t(_count - 1)] = end;
    } else {
        if (_count == _capacity) {
            _capacity *= 2;
            _ends.reserve(size_t(_capacity));
            _scopeIds.reserve(size_t(_capacity));
        }
        _ends.push_back(end);
        _scopeIds.push_back(scopeId);
        ++_count;
    }
    _lastEnd = end;
}

std::vector<int32_t> computeLineStarts(const QString& text)
{
    std::vector<int32_t> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\n')
            starts.push_back(int32_t(i + 1));
    return starts;
}

HighlightResult::HighlightResult(QString text, std::shared_ptr<const ScopeTable> scopes, TokenBuffer&& tokens)
    : _text(std::move(text)), _scopes(std::move(scopes)), _count(tokens.count()), _ends(std::move(tokens._ends)),
      _scopeIds(std::move(tokens._scopeIds))
{
}

const std::vector<int32_t>& HighlightResult::lineStarts() const
{
    if (!_lineStarts)
        _lineStarts = computeLineStarts(_text);
    return *_lineStarts;
}

int HighlightResult::lineCount() const { return int(lineStarts().size()); }

int HighlightResult::lineStart(int line) const { return lineStarts()[size_t(line)]; }

int HighlightResult::lineEnd(int line) const
{
    const auto& starts = lineStarts();
    const int e = line + 1 < int(starts.size()) ? starts[size_t(line + 1)] - 1 : int(_text.size());
    return e > starts[size_t(line)] && _text[e - 1] == u'\r' ? e - 1 : e;
}

void HighlightResult::forEachSegment(int line, const std::function<void(int, int, int)>& f) const
{
    const int s = lineStart(line), e = lineEnd(line);
    if (s == e)
        return;
    // Finds the first token that ends past the line's start: with ends 4, 9, 12 and s = 4 it is
    // token 1, since token 0 stops where the line begins.
    int lo = 0, hi = _count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (s >= _ends[size_t(mid)])
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo; i < _count; ++i) {
        const int start = this->start(i);
        if (start >= e)
            break;
        f(std::max(start, s), std::min(end(i), e), _scopeIds[size_t(i)]);
    }
}

} // namespace orin::highlight
