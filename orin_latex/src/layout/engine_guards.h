#pragma once
// Scope guards of LayoutEngine's recursive operations (internal to the engine's sources):
// the depth counter with its cap, the `_nesting` counter and trace records, each restored
// when the scope ends, also by an exception.
#include "orin_latex/src/layout/engine.h"

#include "support/stack_guard.h"

#include <utility>

namespace orin {

class LayoutEngine::DepthGuard {
public:
    DepthGuard(LayoutEngine& engine, const SourceSpan& span) : _engine(engine)
    {
        if (++_engine._depth > _engine._peakDepth)
            _engine._peakDepth = _engine._depth;
        if (_engine._depth > kMaxDepth || support::stackLow()) {
            --_engine._depth;
            throw LimitExceeded(DiagnosticCode::maxNesting, QStringLiteral("The formula is nested too deeply to lay out"),
                                span);
        }
    }
    ~DepthGuard() { --_engine._depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    LayoutEngine& _engine;
};

class LayoutEngine::NestingGuard {
public:
    explicit NestingGuard(LayoutEngine& engine) : _engine(engine) { ++_engine._nesting; }
    ~NestingGuard() { --_engine._nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    LayoutEngine& _engine;
};

// A trace record for the scope's node or row; nothing without a trace.
class LayoutEngine::TraceScope {
public:
    TraceScope(LayoutEngine& engine, const QString& kind, const SourceSpan& span)
        : _trace(engine._trace), _engine(engine), _record(_trace ? _trace->open(kind, span) : -1) {}
    // A record of the node's kind and span; the kind is asked for only while tracing.
    TraceScope(LayoutEngine& engine, const MathNode& node)
        : _trace(engine._trace), _engine(engine), _record(_trace ? _trace->open(node.kind(), node.span()) : -1) {}
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

    int record() const { return _record; }
    // Ends the record with the box made; the engine remembers it as the last record.
    const Box& done(const Box& box)
    {
        if (_trace)
            _trace->close(_record, box);
        _engine._lastRecord = _record;
        return box;
    }
    Box done(Box&& box)
    {
        done(std::as_const(box));
        return std::move(box);
    }

private:
    LayoutTrace* _trace;
    LayoutEngine& _engine;
    int _record;
};

}  // namespace orin
