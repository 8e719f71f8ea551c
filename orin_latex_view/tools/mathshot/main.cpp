// mathshot: typesets one formula and draws it to a PNG, offscreen.
//   mathshot [--size PX] [--dark] [--bold] [--inline] FORMULA|- -o OUT.png
// Prints "size W H baseline B" (pixels, the formula's box without the 8 px margin). A formula
// with errors prints its diagnostics and exits 1; bad arguments exit 2.
#include "boxes/box_host.h"
#include "boxes/padding_box.h"
#include "orin_latex/src/layout/math_layout.h"
#include "orin_latex/src/parser/parse_latex.h"
#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex_view/src/render_math.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <cmath>

namespace {

constexpr double kMargin = 8;

int usage()
{
    QTextStream(stderr) << "usage: mathshot [--size PX] [--dark] [--bold] [--inline] FORMULA|- -o OUT.png\n"
                           "  FORMULA  TeX math without delimiters; - reads it from standard input\n"
                           "  --size   pixels per em (default 20)\n"
                           "  --dark   white on #121212 (default: black on white)\n"
                           "  --bold   emboldened glyphs\n"
                           "  --inline text style (default: display style)\n";
    return 2;
}

struct Arguments {
    double size = 20;
    bool dark = false, bold = false, inlineStyle = false;
    QString formula, out;
    bool haveFormula = false;
};

std::optional<Arguments> parseArguments(const QStringList& args)
{
    Arguments a;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--size" && i + 1 < args.size()) {
            bool ok = false;
            a.size = args[++i].toDouble(&ok);
            if (!ok || !std::isfinite(a.size) || a.size <= 0 || a.size > 1000)
                return std::nullopt;
        } else if (arg == u"--dark") {
            a.dark = true;
        } else if (arg == u"--bold") {
            a.bold = true;
        } else if (arg == u"--inline") {
            a.inlineStyle = true;
        } else if (arg == u"-o" && i + 1 < args.size()) {
            a.out = args[++i];
        } else if (arg.startsWith(u"--") || a.haveFormula) {
            return std::nullopt;
        } else {
            a.formula = arg;
            a.haveFormula = true;
        }
    }
    if (!a.haveFormula || a.out.isEmpty())
        return std::nullopt;
    if (a.formula == u"-") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return std::nullopt;
        a.formula = QString::fromUtf8(in.readAll());
    }
    return a;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::optional<Arguments> args = parseArguments(app.arguments().mid(1));
    if (!args)
        return usage();

    orin::ParseOptions parseOptions;
    parseOptions.strict = orin::Strict::ignore;
    const auto result = std::make_shared<const orin::ParseResult>(orin::parseLatex(args->formula, parseOptions));
    if (result->hasErrors()) {
        QTextStream err(stderr);
        for (const orin::Diagnostic& d : result->diagnostics())
            err << d.toString() << "\n";
        return 1;
    }
    auto shaper = std::make_shared<orin::ParagraphTextShaper>();
    orin::LayoutOptions options;
    options.displayMode = !args->inlineStyle;
    orin::PreparedFormula prepared = orin::prepareFormula(*result, options, shaper);
    const std::shared_ptr<const orin::MathLayout> layout = prepared.layoutAt();

    const QColor ink = args->dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor background = args->dark ? QColor(0x12, 0x12, 0x12) : QColor(Qt::white);
    auto formula = std::make_shared<orin::RenderMath>(layout, std::make_shared<orin::MathPainter>(shaper), args->size, ink);
    formula->setResult(result);
    formula->setBold(args->bold);
    boxes::PaddingBox padded(formula, boxes::EdgeInsets::all(kMargin));
    boxes::LayoutContext context;
    context.colors = boxes::ColorScheme::baseline(args->dark ? boxes::Brightness::dark : boxes::Brightness::light);
    const QImage image =
        boxes::renderToImage(padded, std::ceil(formula->naturalWidth()) + 2 * kMargin, context, background);
    QTextStream(stdout) << "size " << formula->size().width() << " " << formula->size().height() << " baseline "
                        << *formula->baseline() << "\n";
    if (!image.save(args->out, "PNG")) {
        QTextStream(stderr) << "mathshot: cannot write " << args->out << "\n";
        return 2;
    }
    return 0;
}
