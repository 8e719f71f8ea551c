/*
 * Loads the axes and named instances of an fvar table and turns user coordinates into normalised
 * ones between -1 and 1. Each value is first scaled around the axis default, then bent by the
 * axis's avar segment map, and finally shifted by avar version 2 deltas if there is a store. The
 * steps work in units of 1/16384, so rounding happens at fixed points, and the division comes
 * last. Axis order ties the axes, segment maps and results together by index.
 */
#include "orin_latex/src/font/font_variation_axes.h"

#include "orin_latex/src/font/item_variation_store.h"
#include "support/number_text.h"

#include <QtCore/QStringList>

#include <cmath>

namespace orin {

namespace {

QString withPoint(double v)
{
    QString text = support::numberToString(v);
    // Whole numbers print with a decimal point, 400 as "400.0"; text already in exponent form is
    // left as it is.
    if (std::isfinite(v) && v == std::trunc(v) && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

}  // namespace

QString FontAxis::toString() const
{
    return QStringLiteral("FontAxis(") + tag + QStringLiteral(", ") + withPoint(minimum) + QChar(0x2026)
         + withPoint(defaultValue) + QChar(0x2026) + withPoint(maximum) + u')';
}

QString NamedInstance::toString() const
{
    QStringList entries;
    for (auto it = coordinates.cbegin(); it != coordinates.cend(); ++it)
        entries << it.key() + QStringLiteral(": ") + withPoint(it.value());
    return QStringLiteral("NamedInstance(") + name.value_or(QStringLiteral("null")) + QStringLiteral(", {")
         + entries.join(QStringLiteral(", ")) + QStringLiteral("})");
}

FontVariationAxes::FontVariationAxes(const FontReader& reader, int64_t fvar, const std::optional<Avar>& avarTable,
                                     const NameLookup& name)
{
    const int64_t axesStart = fvar + reader.u16(fvar + 4);
    const int axisCount = reader.u16(fvar + 8);
    const int axisSize = reader.u16(fvar + 10);
    const int instanceCount = reader.u16(fvar + 12);
    const int instanceSize = reader.u16(fvar + 14);
    for (int i = 0; i < axisCount; ++i) {
        // Records are stepped by the size the table declares, so larger records than the fields
        // read here still line up.
        const int64_t a = axesStart + int64_t(i) * axisSize;
        _axes.append({reader.tag(a), reader.fixed(a + 4), reader.fixed(a + 8), reader.fixed(a + 12)});
    }
    const int64_t instancesStart = axesStart + int64_t(axisCount) * axisSize;
    for (int j = 0; j < instanceCount; ++j) {
        const int64_t r = instancesStart + int64_t(j) * instanceSize;
        NamedInstance instance;
        instance.name = name(reader.u16(r));
        // Coordinates follow two 16-bit fields, hence the 4, and come in axis order.
        for (int i = 0; i < axisCount; ++i) instance.coordinates.insert(_axes[i].tag, reader.fixed(r + 4 + 4 * i));
        _instances.append(instance);
    }
    if (!avarTable) return;
    const FontReader& a = avarTable->reader;
    const int64_t avar = avarTable->offset;
    _avarReader = a;
    // Segment maps are matched to axes by position, so with a different axis count none are used
    // and normalize keeps the default scaling.
    if (a.u16(avar + 6) != axisCount) return;
    int64_t p = avar + 8;
    for (int i = 0; i < axisCount; ++i) {
        const int count = a.u16(p);
        QList<std::pair<int, int>> map;
        for (int k = 0; k < count; ++k) map.append({a.i16(p + 2 + 4 * k), a.i16(p + 4 + 4 * k)});
        _segments.append(map);
        // Maps vary in length, so each must be walked to find the next. After the loop p stands at
        // the version 2 offsets, where 0 means absent.
        p += 2 + 4 * int64_t(count);
    }
    if (a.u16(avar) == 2) {
        if (const uint32_t m = a.u32(p)) _axisIndexMap = avar + m;
        if (const uint32_t s = a.u32(p + 4)) _avarStore = avar + s;
    }
}

int64_t FontVariationAxes::defaultNormal(const FontAxis& axis, std::optional<double> value)
{
    if (!value || std::isnan(*value)) return 0;
    // std::clamp needs its lower bound not to exceed the upper one, so a maximum below the minimum
    // is raised to it.
    const double v = std::clamp(*value, axis.minimum, std::max(axis.minimum, axis.maximum));
    double n = 0;
    // Each side of the default has its own scale. On an axis of 100, 400 and 900, a value of 650
    // gives 250 / 500 = 0.5, or 8192, and 250 gives -150 / 300 = -0.5, or -8192.
    if (v < axis.defaultValue) {
        if (axis.minimum != axis.defaultValue) n = (v - axis.defaultValue) / (axis.defaultValue - axis.minimum);
    } else if (v > axis.defaultValue) {
        if (axis.maximum != axis.defaultValue) n = (v - axis.defaultValue) / (axis.maximum - axis.defaultValue);
    }
    return std::clamp<int64_t>(roundHalfAway(std::clamp(n, -1.0, 1.0) * 16384), -16384, 16384);
}

int64_t FontVariationAxes::mapSegments(const QList<std::pair<int, int>>& map, int64_t n)
{
    if (map.isEmpty()) return n;
    // At or below the first entry, or with a single entry, the value is shifted by that entry's
    // difference instead of interpolated.
    if (map.size() == 1 || n <= map[0].first) return n - map[0].first + map[0].second;
    // Looks for the first entry at or above n, falling back to the last one, which also serves
    // values past the end.
    qsizetype i = map.size() - 1;
    for (qsizetype k = 1; k <= map.size() - 2; ++k) {
        if (map[k].first >= n) {
            i = k;
            break;
        }
    }
    const auto [from, to] = map[i];
    const auto [fromBefore, toBefore] = map[i - 1];
    if (n >= from) return n - from + to;
    // Two entries with the same source value would make the division below divide by zero.
    if (fromBefore == from) return toBefore;
    // Linear between neighbours: with (0, 0) and (8192, 4096), n = 4096 gives 4096 * 4096 / 8192 =
    // 2048.
    const int64_t product = (n - fromBefore) * (int64_t(to) - toBefore);
    return roundHalfAway(toBefore + double(product) / double(int64_t(from) - fromBefore));
}

QList<double> FontVariationAxes::normalize(const UserCoordinates& user) const
{
    QList<int64_t> ints;
    for (qsizetype i = 0; i < _axes.size(); ++i) {
        const auto it = user.constFind(_axes[i].tag);
        int64_t n = defaultNormal(_axes[i], it == user.constEnd() ? std::nullopt : std::optional<double>(*it));
        if (i < _segments.size()) n = mapSegments(_segments[i], n);
        ints.append(std::clamp<int64_t>(n, -16384, 16384));
    }
    QList<double> result;
    if (!_avarStore) {
        for (int64_t n : ints) result.append(n / 16384.0);
        return result;
    }
    QList<double> first;
    for (int64_t n : ints) first.append(n / 16384.0);
    // The store is evaluated at the coordinates from the segment maps, before any delta is added,
    // so one axis's shift cannot affect another's.
    const ItemVariationStore store(_avarReader, *_avarStore, first);
    for (qsizetype i = 0; i < ints.size(); ++i) {
        // Without an index map the axis number itself serves as the delta index.
        const uint32_t index = _axisIndexMap ? deltaSetIndex(_avarReader, *_axisIndexMap, i) : uint32_t(i);
        // Halves round up, so -2.5 becomes -2. A delta that is not finite leaves the axis at its
        // mapped value.
        const double d = std::floor(store.delta(index) + 0.5);
        const double v = std::isfinite(d) ? std::clamp(double(ints[i]) + d, -16384.0, 16384.0) : double(ints[i]);
        result.append(v / 16384.0);
    }
    return result;
}

}  // namespace orin
