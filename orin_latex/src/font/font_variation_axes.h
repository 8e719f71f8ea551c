#pragma once
// The design space of a variable font: fvar axes and named instances, avar segment maps
// (version 2 with its axis index map and item variation store), and the normalisation of
// user coordinates to -1..1. Reads outside the font throw FontFormatException.
#include "orin_latex/src/font/font_reader.h"

#include <QtCore/QList>
#include <QtCore/QMap>

#include <functional>
#include <optional>
#include <utility>

namespace orin {

// User coordinates: axis tag -> value in the axis's units (such as a weight of 600).
using UserCoordinates = QMap<QString, double>;

struct FontAxis {
    QString tag;
    double minimum = 0, defaultValue = 0, maximum = 0;
    bool operator==(const FontAxis&) const = default;
    // "FontAxis(wght, 100.0…400.0…900.0)"
    QString toString() const;
};

struct NamedInstance {
    std::optional<QString> name;
    UserCoordinates coordinates;
    bool operator==(const NamedInstance&) const = default;
    // "NamedInstance(Bold, {wght: 700.0})"
    QString toString() const;
};

class FontVariationAxes {
public:
    using NameLookup = std::function<std::optional<QString>(int nameId)>;

    // The avar table, if the font has one: its reader and absolute offset.
    struct Avar {
        FontReader reader;
        int64_t offset = 0;
    };

    FontVariationAxes(const FontReader& reader, int64_t fvar, const std::optional<Avar>& avar, const NameLookup& name);

    const QList<FontAxis>& axes() const { return _axes; }
    const QList<NamedInstance>& instances() const { return _instances; }

    // One normalised value per axis, in fvar order; unknown tags are ignored and missing
    // axes taken at their default.
    QList<double> normalize(const UserCoordinates& user) const;

    // F2Dot14 integer n through one segment map (pairs of from, to).
    static int64_t mapSegments(const QList<std::pair<int, int>>& map, int64_t n);
    // The default normalisation of one axis, as an F2Dot14 integer before avar.
    static int64_t defaultNormal(const FontAxis& axis, std::optional<double> value);

private:
    FontReader _avarReader;
    QList<FontAxis> _axes;
    QList<NamedInstance> _instances;
    QList<QList<std::pair<int, int>>> _segments;
    std::optional<int64_t> _axisIndexMap;
    std::optional<int64_t> _avarStore;
};

}  // namespace orin
