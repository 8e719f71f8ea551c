// The engine's training run: an instrumented build of the engine parses, lays out and reads
// aloud every formula of a file (one a line) the way the program does, and the counts it
// leaves behind guide the compiler that builds the real engine (CMakeLists.txt beside it).
// Output is thrown away; only the counts matter.
//   orin_latex_training FORMULAS PASSES
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/shaper.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Every way the program lays out one formula: inline and display in Latin Modern, display in
// STIX Two, each flattened to its items as the math view paints them.
qsizetype layOutEveryWay(const QString& formula, const std::shared_ptr<orin::TextShaper>& shaper)
{
    const orin::ParseResult result = orin::parseLatex(formula);
    qsizetype items = orin::toSpeech(result).size();
    for (const bool display : {false, true}) {
        orin::LayoutOptions options;
        options.displayMode = display;
        items += orin::prepareFormula(result, options, shaper).layoutAt()->items()->size();
    }
    orin::LayoutOptions display;
    display.displayMode = true;
    orin::LayoutEngine stix(result, display, shaper, orin::MathFont::stixTwo());
    return items + stix.unbroken()->items()->size();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: orin_latex_training FORMULAS PASSES\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "orin_latex_training: cannot read %s\n", argv[1]);
        return 1;
    }
    const QStringList formulas = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const auto shaper = std::make_shared<orin::FixedShaper>();
    qsizetype items = 0;
    for (int pass = std::max(1, std::atoi(argv[2])); pass > 0; --pass) {
        for (const QString& formula : formulas)
            items += layOutEveryWay(formula, shaper);
    }
    std::printf("%lld formulas, %lld items and speech characters\n", qlonglong(formulas.size()), qlonglong(items));
    return formulas.isEmpty() ? 1 : 0;
}
