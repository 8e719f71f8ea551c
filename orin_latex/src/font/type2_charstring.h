#pragma once
// Runs one glyph's Type 2 charstring (CFF, or CFF2 with blend and vsindex) into an unhinted
// outline in design units. The width operand is dropped; advances come from hmtx.
//
// Failures throw FontFormatException: "CFF subroutines too deep" past ten nested calls,
// "CFF charstring too complex" past kMaxWork operators and operands in all, "CFF charstring
// stack underflow" for a move (or CFF2 vsindex) without its operands, and the reader's
// message for bytes outside the font.
#include "orin_latex/src/font/cff_index.h"

#include <array>
#include <functional>

namespace orin {

class Type2Charstring {
public:
    static constexpr int kMaxDepth = 10;
    static constexpr int64_t kMaxWork = 1'000'000;

    // Region scalars of a vsindex for CFF2 blend; empty when there are none.
    using RegionScalars = std::function<QList<double>(int vsindex)>;

    Type2Charstring(const FontReader& reader, const CffIndex* globalSubrs, const CffIndex* localSubrs,
                    bool cff2 = false, RegionScalars regionScalars = {}, int vsindex = 0);

    void run(int64_t start, int64_t end, int depth);
    void finish();
    const QList<PathCommand>& commands() const { return _commands; }

private:
    enum class Flow { next, endRoutine };

    Flow oneByteOperator(int b, int64_t& position, int depth);
    Flow callSubroutine(const CffIndex* subrs, int depth);
    void escape(int x);
    void blend();

    double arg(qsizetype i) const;
    double pop();
    void push(double v) { _stack.append(v); }
    void takeWidth(bool odd);
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x, double y);
    void rcurve(qsizetype i);
    void lines(bool horizontalFirst);
    void alternatingCurves(bool verticalFirst);
    void straightCurves(bool vertical);
    void hflex();
    void flex();
    void hflex1();
    void flex1();

    const FontReader& _reader;
    const CffIndex* _globalSubrs;
    const CffIndex* _localSubrs;
    bool _cff2;
    RegionScalars _regionScalars;
    int _vsindex;

    QList<PathCommand> _commands;
    QList<double> _stack;
    std::array<double, 32> _transient{};
    double _x = 0, _y = 0;
    int64_t _hintCount = 0;
    bool _pathOpen = false;
    bool _widthDone;
    bool _ended = false;
    int64_t _work = 0;
};

}  // namespace orin
