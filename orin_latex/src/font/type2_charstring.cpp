/*
 * Interprets one glyph's charstring as a stack machine. A byte either pushes a number or runs an
 * operator that consumes the operand stack. Path operators turn relative operands into absolute
 * commands by moving the current point, then leave the stack empty, while arithmetic, blending and
 * subroutine calls keep it for what follows. Stack, point, hint count and work total are shared by
 * nested subroutine runs. The caller runs the glyph's byte range first and then calls finish,
 * which closes the last contour.
 */
#include "orin_latex/src/font/type2_charstring.h"

#include <cmath>

namespace orin {

namespace {

// Newton's iteration starting from v itself: for 9 it goes 5, 3.4, 3.0235 and on towards 3. Zero
// and negative input return 0, which also keeps v / r from dividing by zero.
double newtonSqrt(double v)
{
    if (v <= 0) return 0;
    double r = v;
    for (int i = 0; i < 30; ++i) r = (r + v / r) / 2;
    return r;
}

// Subroutine operands are stored minus this bias, so that short encodings reach more of them. With
// ten subroutines the bias is 107, and the operand -107, the lowest one-byte number, calls
// subroutine 0.
int64_t subrBias(int64_t count)
{
    return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

}  // namespace

Type2Charstring::Type2Charstring(const FontReader& reader, const CffIndex* globalSubrs,
                                 const CffIndex* localSubrs, bool cff2, RegionScalars regionScalars,
                                 int vsindex)
    : _reader(reader), _globalSubrs(globalSubrs), _localSubrs(localSubrs), _cff2(cff2),
      _regionScalars(std::move(regionScalars)), _vsindex(vsindex), _widthDone(cff2)
{
}

// Start and end are positions in the shared reader. Reaching end returns to the caller just as a
// return operator does, whereas _ended, once set in a subroutine, stops the loops of all enclosing
// runs as well.
void Type2Charstring::run(int64_t start, int64_t end, int depth)
{
    if (depth > kMaxDepth) throw FontFormatException(QStringLiteral("CFF subroutines too deep"));
    int64_t p = start;
    while (p < end && !_ended) {
        // The total spans nested runs, so subroutines that call one another many times are bounded
        // even where the depth stays low.
        if (++_work > kMaxWork) throw FontFormatException(QStringLiteral("CFF charstring too complex"));
        const int b = _reader.u8(p++);
        if (b >= 32 && b <= 246) {
            push(b - 139);
        } else if (b >= 247 && b <= 250) {
            // Two-byte numbers continue where the one-byte range stops at 107: bytes 247, 0 give
            // 108 and 250, 255 give 1131. The negative branch mirrors this from -108 to -1131.
            push((b - 247) * 256 + _reader.u8(p++) + 108);
        } else if (b >= 251 && b <= 254) {
            push(-(b - 251) * 256 - _reader.u8(p++) - 108);
        } else if (b == 28) {
            push(_reader.i16(p));
            p += 2;
        } else if (b == 255) {
            // 16.16 fixed point: the integer 98304 becomes 1.5.
            push(_reader.i32(p) / 65536.0);
            p += 4;
        } else if (oneByteOperator(b, p, depth) == Flow::endRoutine) {
            return;
        }
    }
}

// Breaking out of the switch clears the stack, as suits operators that use up their operands.
// Cases that return directly leave the stack for the code after them. Here n is the count before
// any width is removed.
Type2Charstring::Flow Type2Charstring::oneByteOperator(int b, int64_t& p, int depth)
{
    const qsizetype n = _stack.size();
    switch (b) {
    case 1: case 3: case 18: case 23:
        takeWidth(_stack.size() % 2 == 1);
        // Hints come in pairs, and integer division discards a leading width: five operands are
        // one width and two hints.
        _hintCount += n / 2;
        break;
    case 19: case 20:
        takeWidth(_stack.size() % 2 == 1);
        _hintCount += n / 2;
        // Operands still on the stack are stem hints too and must be counted before the mask is
        // skipped. The mask has one bit per hint, rounded up to whole bytes, so nine hints take
        // two. A wrong count would make mask bytes run as operators.
        p += (_hintCount + 7) / 8;
        break;
    case 21:
        if (!_widthDone) {
            _widthDone = true;
            // This move needs two operands, so a third one at the bottom is the width. The
            // one-axis moves below apply the same test with one operand.
            if (n > 2) _stack.removeFirst();
        }
        moveTo(_x + arg(0), _y + arg(1));
        break;
    case 22: case 4:
        if (!_widthDone) {
            _widthDone = true;
            if (n > 1) _stack.removeFirst();
        }
        if (b == 22) moveTo(_x + arg(0), _y);
        else moveTo(_x, _y + arg(0));
        break;
    case 5:
        for (qsizetype i = 0; i + 2 <= n; i += 2) lineTo(_x + _stack[i], _y + _stack[i + 1]);
        break;
    case 6: case 7: lines(b == 6); break;
    case 8:
        for (qsizetype i = 0; i + 6 <= n; i += 6) rcurve(i);
        break;
    case 24: {
        qsizetype i = 0;
        // Curves are taken while two operands remain for the closing line: 14 operands give two
        // curves and a line.
        for (; n - i - 6 >= 2; i += 6) rcurve(i);
        if (n - i >= 2) lineTo(_x + _stack[i], _y + _stack[i + 1]);
        break;
    }
    case 25: {
        qsizetype i = 0;
        // The reverse split, keeping six operands for the closing curve: ten operands give two
        // lines and a curve.
        for (; n - i - 2 >= 6; i += 2) lineTo(_x + _stack[i], _y + _stack[i + 1]);
        if (n - i >= 6) rcurve(i);
        break;
    }
    case 26: case 27: straightCurves(b == 26); break;
    case 30: case 31: alternatingCurves(b == 30); break;
    case 10: return callSubroutine(_localSubrs, depth);
    case 29: return callSubroutine(_globalSubrs, depth);
    case 11: return Flow::endRoutine;
    case 14:
        takeWidth(_stack.size() % 2 == 1);
        _ended = true;
        break;
    case 15:
        if (_cff2) {
            const std::optional<int64_t> v = checkedInteger(arg(n - 1));
            // An index outside 0 to 65535 becomes -1, for which blend looks up no scalars.
            _vsindex = v && *v >= 0 && *v < 65536 ? int(*v) : -1;
        }
        break;
    case 16:
        if (_cff2) {
            blend();
            return Flow::next;
        }
        break;
    case 12: escape(_reader.u8(p++)); return Flow::next;
    default: break;
    }
    _stack.clear();
    return Flow::next;
}

// The subroutine works on the caller's stack, so operands pushed before the call are still there
// for it. A call without a number ends the current routine; a number that selects no subroutine is
// dropped and execution goes on.
Type2Charstring::Flow Type2Charstring::callSubroutine(const CffIndex* subrs, int depth)
{
    if (_stack.isEmpty()) return Flow::endRoutine;
    const std::optional<int64_t> number = checkedInteger(pop());
    if (!subrs || !number) return Flow::next;
    const int64_t i = *number + subrBias(subrs->count());
    if (i < 0 || i >= subrs->count()) return Flow::next;
    const auto [start, end] = subrs->item(i);
    run(start, end, depth + 1);
    return Flow::next;
}

// Arithmetic and storage operators return with their result on the stack, and popping an empty
// stack yields 0. The flex operators and unknown codes fall through to the clear at the end.
void Type2Charstring::escape(int x)
{
    switch (x) {
    case 3: case 4: case 10: case 11: case 12: case 15: case 24: {
        const double b = pop();
        const double a = pop();
        double r = 0;
        if (x == 3) r = a != 0 && b != 0;
        else if (x == 4) r = a != 0 || b != 0;
        else if (x == 10) r = a + b;
        else if (x == 11) r = a - b;
        else if (x == 12) r = b == 0 ? 0 : a / b;
        else if (x == 15) r = a == b;
        else r = a * b;
        push(r);
        return;
    }
    case 5: push(pop() == 0 ? 1 : 0); return;
    case 9: push(std::fabs(pop())); return;
    case 14: push(-pop()); return;
    case 18:
        if (!_stack.isEmpty()) _stack.removeLast();
        return;
    case 20: {
        const std::optional<int64_t> i = checkedInteger(pop());
        const double v = pop();
        if (i && *i >= 0 && *i < 32) _transient[*i] = v;
        return;
    }
    case 21: {
        const std::optional<int64_t> i = checkedInteger(pop());
        push(i && *i >= 0 && *i < 32 ? _transient[*i] : 0);
        return;
    }
    case 22: {
        // The declarators are evaluated left to right, so d is the top of the stack and a the
        // deepest of the four.
        const double d = pop(), c = pop(), b = pop(), a = pop();
        push(c <= d ? a : b);
        return;
    }
    case 23: push(0.5); return;
    case 26: push(newtonSqrt(pop())); return;
    case 27: {
        const double v = pop();
        push(v);
        push(v);
        return;
    }
    case 28: {
        const double b = pop(), a = pop();
        push(b);
        push(a);
        return;
    }
    case 29: {
        const std::optional<int64_t> raw = checkedInteger(pop());
        // Index 0 is the top element and negative indices count as 0. With 5, 6, 7 on the stack,
        // index 2 pushes 5.
        const int64_t i = raw ? std::max<int64_t>(*raw, 0) : -1;
        push(i >= 0 && i < _stack.size() ? _stack[_stack.size() - 1 - i] : 0);
        return;
    }
    case 30: {
        const std::optional<int64_t> j = checkedInteger(pop());
        const std::optional<int64_t> n = checkedInteger(pop());
        if (!j || !n || *n < 1 || *n > _stack.size()) return;
        const qsizetype base = _stack.size() - *n;
        // Brings a negative or large shift into 0 to n - 1. Rolling 1, 2, 3 by 1 gives 3, 1, 2,
        // and by -1, which becomes 2, gives 2, 3, 1. The copy is needed because the loop
        // overwrites its own source.
        const int64_t shift = ((*j % *n) + *n) % *n;
        QList<double> group = _stack.mid(base);
        for (int64_t k = 0; k < *n; ++k) _stack[base + (k + shift) % *n] = group[k];
        return;
    }
    case 34: hflex(); break;
    case 35: flex(); break;
    case 36: hflex1(); break;
    case 37: flex1(); break;
    default: break;
    }
    _stack.clear();
}

// The stack holds n default values, then k deltas for each of them, then n. Each default gains its
// deltas times the region scalars, and only the n results stay. With scalars 0.5 and 1, the
// operands 10, 20, 2, 3, 4, 5 and n = 2 leave 14 and 27.
void Type2Charstring::blend()
{
    if (_stack.isEmpty()) return;
    const std::optional<int64_t> count = checkedInteger(pop());
    const QList<double> scalars = _regionScalars && _vsindex >= 0 ? _regionScalars(_vsindex) : QList<double>{};
    const int64_t k = scalars.size();
    const int64_t left = _stack.size();
    if (!count || *count < 0 || *count > left || left - (k + 1) * *count < 0) {
        _stack.clear();
        return;
    }
    const int64_t n = *count;
    const int64_t base = left - (k + 1) * n;
    // One blend can process many deltas, so they are charged to the work total, which run checks
    // at its next byte.
    _work += k * n;
    if (k > 0) {
        for (int64_t i = 0; i < n; ++i) {
            double v = _stack[base + i];
            for (int64_t j = 0; j < k; ++j)
                if (scalars[j] != 0) v += scalars[j] * _stack[base + n + k * i + j];
            _stack[base + i] = v;
        }
    }
    _stack.resize(base + n);
}

void Type2Charstring::finish()
{
    if (_pathOpen) _commands.append(ClosePath{});
    _pathOpen = false;
}

double Type2Charstring::arg(qsizetype i) const
{
    if (i < 0 || i >= _stack.size()) throw FontFormatException(QStringLiteral("CFF charstring stack underflow"));
    return _stack[i];
}

double Type2Charstring::pop()
{
    return _stack.isEmpty() ? 0 : _stack.takeLast();
}

// Only the first operator that may carry a width gets to remove it. An even count settles the
// question too, so a later odd count loses no operand. In CFF2 the flag starts out true and
// nothing is removed.
void Type2Charstring::takeWidth(bool odd)
{
    if (_widthDone) return;
    _widthDone = true;
    if (odd && !_stack.isEmpty()) _stack.removeFirst();
}

void Type2Charstring::moveTo(double x, double y)
{
    if (_pathOpen) _commands.append(ClosePath{});
    _x = x;
    _y = y;
    _commands.append(MoveTo{x, y});
    _pathOpen = true;
}

void Type2Charstring::lineTo(double x, double y)
{
    _x = x;
    _y = y;
    _commands.append(LineTo{x, y});
}

void Type2Charstring::curveTo(double x1, double y1, double x2, double y2, double x, double y)
{
    _x = x;
    _y = y;
    _commands.append(CubicTo{x1, y1, x2, y2, x, y});
}

// Each point is relative to the one before it, and the caller ensures six operands from i. From
// the origin, 10, 0, 10, 10, 0, 10 gives the points (10, 0), (20, 10) and (20, 20).
void Type2Charstring::rcurve(qsizetype i)
{
    const double x1 = _x + _stack[i], y1 = _y + _stack[i + 1];
    const double x2 = x1 + _stack[i + 2], y2 = y1 + _stack[i + 3];
    curveTo(x1, y1, x2, y2, x2 + _stack[i + 4], y2 + _stack[i + 5]);
}

void Type2Charstring::lines(bool horizontal)
{
    for (double d : std::as_const(_stack)) {
        if (horizontal) lineTo(_x + d, _y);
        else lineTo(_x, _y + d);
        horizontal = !horizontal;
    }
}

void Type2Charstring::straightCurves(bool vertical)
{
    const qsizetype n = _stack.size();
    qsizetype i = 0;
    double first = 0;
    // An odd count starts with a sideways shift for the first curve's first control point; later
    // curves have none.
    if (n % 2 == 1) first = _stack[i++];
    for (; i + 4 <= n; i += 4) {
        const double* s = _stack.constData() + i;
        if (vertical) {
            const double x1 = _x + first, y1 = _y + s[0];
            const double x2 = x1 + s[1], y2 = y1 + s[2];
            curveTo(x1, y1, x2, y2, x2, y2 + s[3]);
        } else {
            const double x1 = _x + s[0], y1 = _y + first;
            const double x2 = x1 + s[1], y2 = y1 + s[2];
            curveTo(x1, y1, x2, y2, x2 + s[3], y2);
        }
        first = 0;
    }
}

void Type2Charstring::alternatingCurves(bool vertical)
{
    const qsizetype n = _stack.size();
    for (qsizetype i = 0; i + 4 <= n; i += 4) {
        const double* s = _stack.constData() + i;
        // Curves start and end on alternating axes, so one end coordinate is implied. Only the
        // last curve may give it, as a fifth operand: with nine operands the second curve sees
        // exactly five left.
        const double df = n - i == 5 ? s[4] : 0;
        if (vertical) {
            const double x1 = _x, y1 = _y + s[0];
            const double x2 = x1 + s[1], y2 = y1 + s[2];
            curveTo(x1, y1, x2, y2, x2 + s[3], y2 + df);
        } else {
            const double x1 = _x + s[0], y1 = _y;
            const double x2 = x1 + s[1], y2 = y1 + s[2];
            curveTo(x1, y1, x2, y2, x2 + df, y2 + s[3]);
        }
        vertical = !vertical;
    }
}

// Two curves that meet at height y0 + s[2] and end back on the starting y. That y is saved first
// because curveTo moves the current point.
void Type2Charstring::hflex()
{
    if (_stack.size() < 7) return;
    const double* s = _stack.constData();
    const double y0 = _y;
    const double x1 = _x + s[0], x2 = x1 + s[1], x3 = x2 + s[3];
    curveTo(x1, y0, x2, y0 + s[2], x3, y0 + s[2]);
    const double x4 = x3 + s[4], x5 = x4 + s[5];
    curveTo(x4, y0 + s[2], x5, y0, x5 + s[6], y0);
}

void Type2Charstring::flex()
{
    if (_stack.size() < 12) return;
    rcurve(0);
    rcurve(6);
}

void Type2Charstring::hflex1()
{
    if (_stack.size() < 9) return;
    const double* s = _stack.constData();
    const double y0 = _y;
    const double x1 = _x + s[0], y1 = _y + s[1];
    const double x2 = x1 + s[2], y2 = y1 + s[3];
    const double x3 = x2 + s[4];
    curveTo(x1, y1, x2, y2, x3, y2);
    const double x4 = x3 + s[5];
    const double x5 = x4 + s[6], y5 = y2 + s[7];
    curveTo(x4, y2, x5, y5, x5 + s[8], y0);
}

void Type2Charstring::flex1()
{
    if (_stack.size() < 11) return;
    const double* s = _stack.constData();
    const double x0 = _x, y0 = _y;
    rcurve(0);
    const double x4 = _x + s[6], y4 = _y + s[7];
    const double x5 = x4 + s[8], y5 = y4 + s[9];
    const double dx = x5 - x0, dy = y5 - y0;
    // The last operand extends the longer axis of the total movement, and the other coordinate
    // returns to its start. With dx = 50 and dy = 3 the curve ends at x5 + s[10], y0.
    if (std::fabs(dx) > std::fabs(dy)) curveTo(x4, y4, x5, y5, x5 + s[10], y0);
    else curveTo(x4, y4, x5, y5, x0, y5 + s[10]);
}

}  // namespace orin
