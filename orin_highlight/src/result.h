#pragma once
// The outcome of highlighting: the text as consecutive tokens, each with a scope id of
// the call's `ScopeTable`. Tokens cover the whole text without gaps; neighbours never
// share a scope id; an empty text has none. Lines end only at line feeds.
#include "orin_highlight/src/engine/scope_table.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orin::highlight {

// Tokens as two parallel lists; neighbouring tokens of one scope merge as they come.
class TokenBuffer {
public:
    // Capacity: one token per six code units, at least 16.
    explicit TokenBuffer(qsizetype textLength);

    void emit(int end, int scopeId);
    int count() const { return _count; }
    int lastEnd() const { return _lastEnd; }
    int capacity() const { return _capacity; }
    // The first `count()` entries are the tokens.
    const std::vector<int32_t>& ends() const { return _ends; }
    const std::vector<int32_t>& scopeIds() const { return _scopeIds; }

private:
    friend class HighlightResult;
    // Reserved to the capacity and filled as tokens come, so unused room is never touched.
    std::vector<int32_t> _ends;
    std::vector<int32_t> _scopeIds;
    int _capacity;
    int _count = 0;
    int _lastEnd = 0;
};

std::vector<int32_t> computeLineStarts(const QString& text);

class HighlightResult {
public:
    // Takes the buffer's lists over.
    HighlightResult(QString text, std::shared_ptr<const ScopeTable> scopes, TokenBuffer&& tokens);

    const QString& text() const { return _text; }
    const ScopeTable& scopeTable() const { return *_scopes; }
    int count() const { return _count; }
    int end(int i) const { return _ends[size_t(i)]; }
    int start(int i) const { return i == 0 ? 0 : _ends[size_t(i - 1)]; }
    int scopeId(int i) const { return _scopeIds[size_t(i)]; }

    int lineCount() const;
    int lineStart(int line) const;
    // The line's end, before its line feed and a carriage return right before it.
    int lineEnd(int line) const;
    // The tokens of one line, cut at the line's bounds, in order.
    void forEachSegment(int line, const std::function<void(int start, int end, int scopeId)>& f) const;

private:
    const std::vector<int32_t>& lineStarts() const;

    QString _text;
    std::shared_ptr<const ScopeTable> _scopes;
    int _count;
    std::vector<int32_t> _ends;
    std::vector<int32_t> _scopeIds;
    mutable std::optional<std::vector<int32_t>> _lineStarts;
};

} // namespace orin::highlight
