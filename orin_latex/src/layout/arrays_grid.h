#pragma once
// The working values of one array layout (internal to the array sources): the laid-out cells
// and the grid's columns, gaps, boundaries and rows. Lengths are em of the base size, y from
// the array's top downward; boundary k lies before column k, boundary n after the last one.
#include "orin_latex/src/layout/engine.h"

#include <map>
#include <vector>

namespace orin {

struct LayoutEngine::ArrayCell {
    Box box;                          // a multi-row cell: an empty placeholder as wide as its box
    NodePtr source;                   // the cell node when it holds fills
    const MultiRowNode* multirow = nullptr;
    Box multiBox;                     // the multi-row cell's laid-out box
    int column = 0;                   // the column the cell starts in
    int columnSpan = 1;               // 0 for an intertext row
    QString alignment;
    std::optional<LatexColor> background;
    std::optional<LatexColor> rowBackground;
    std::optional<std::pair<QList<LineStyle>, QList<LineStyle>>> rules;  // \multicolumn edges
    bool full = false;                // an intertext row
};

struct LayoutEngine::ArrayGrid {
    const ArrayNode* node = nullptr;
    LayoutContext outer;              // the context after a medium-size reduction
    LayoutContext C;                  // the cells' context
    double s = 1;                     // one em of the cells
    double t = 0;                     // rule thickness
    int n = 0;                        // columns
    QStringList aligns;
    std::map<int, QList<LineStyle>> V;
    std::vector<int> vOrder;          // boundaries of V as the specification named them
    std::map<int, Box> spacers;
    std::vector<int> spacerOrder;
    std::map<int, double> P;          // paragraph widths
    std::map<int, QString> A;         // paragraph line alignments
    std::vector<double> W, lg, rg, start, X;
    double T = 0;
    std::vector<double> h, d, R, base;
    double H = 0;
    std::vector<std::vector<ArrayCell>> rows;

    double spacerWidth(int k) const
    {
        const auto it = spacers.find(k);
        return it == spacers.end() ? 0 : it->second.width();
    }
    double boundaryWidth(int k) const
    {
        double w = spacerWidth(k);
        const auto it = V.find(k);
        if (it != V.end() && !it->second.isEmpty())
            w += it->second.size() * t + (it->second.size() - 1) * 0.2 * s;
        return w;
    }
    int rowCount() const { return int(rows.size()); }
};

}  // namespace orin
