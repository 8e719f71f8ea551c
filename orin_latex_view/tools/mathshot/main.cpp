// mathshot: shows one formula through the math view element and draws it to a PNG, offscreen.
//   mathshot [--size PX] [--dark] [--bold] [--inline] [--select I,J] [--a11y] FORMULA|- -o OUT.png
// Prints "size W H baseline B" (pixels, the shown box without the 8 px margin). A formula
// with errors prints its diagnostics to standard error and `source "…"`, and is drawn as its
// source (exit 0). `--select` selects units [I, J) through selection events, highlights them
// and prints `copy "…"` (the copied text as a JSON string, or `copy null`); `--a11y` prints
// the accessibility nodes: role, label and rectangle, two spaces a level. Bad arguments exit 2;
// a picture of more than 100 million pixels is not drawn (exit 1).
#include "boxes/accessible_node.h"
#include "boxes/box_host.h"
#include "boxes/padding_box.h"
#include "boxes/paragraph_box.h"
#include "boxes/selection.h"
#include "boxes/spans.h"
#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex_view/src/math_view.h"
#include "orin_latex_view/src/render_math.h"
#include "support/device_read.h"
#include "support/json.h"
#include "support/json_text.h"

#include <QFile>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QTextStream>

#include <cmath>

namespace {

// Added on all four sides, so the picture is 16 pixels wider than the formula's rounded-up width.
constexpr double kMargin = 8;
// The largest picture drawn (400 MB of pixels).
constexpr qint64 kMaxPixels = 100'000'000;

// Returns the exit code along with printing the text, so `main` can end with `return usage()`.
int usage()
{
    QTextStream(stderr) << "usage: mathshot [--size PX] [--dark] [--bold] [--inline] [--select I,J] [--a11y] "
                           "FORMULA|- -o OUT.png\n"
                           "  FORMULA  TeX math without delimiters; - reads it from standard input\n"
                           "  --size   pixels per em (default 20)\n"
                           "  --dark   white on #121212 (default: black on white)\n"
                           "  --bold   emboldened glyphs\n"
                           "  --inline text style (default: display style)\n"
                           "  --select selects units I to J - 1 and prints what a copy takes\n"
                           "  --a11y   prints the accessibility nodes\n";
    return 2;
}

struct Arguments {
    double size = 20;
    bool dark = false, bold = false, inlineStyle = false, a11y = false;
    std::optional<std::pair<int, int>> select;
    QString formula, out;
    // Kept apart from `formula` because an empty string is a legal formula: `mathshot "" -o x.png`
    // passes, while leaving the formula out does not.
    bool haveFormula = false;
};

// The one selectable of the shot.
class ShotRegistrar final : public boxes::SelectionRegistrar {
public:
    ~ShotRegistrar() override
    {
        // Walks a copy of the list, since a selectable that is detached may call `remove` and
        // change `selectables` during the loop. Detaching is needed because the boxes outlive this
        // object: `main` declares them before the registrar, so they are destroyed after it and
        // would keep a dangling pointer.
        for (boxes::Selectable* s : QList(selectables))
            s->setRegistrar(nullptr);
    }
    void add(boxes::Selectable* s) override { selectables.append(s); }
    void remove(boxes::Selectable* s) override { selectables.removeAll(s); }
    QList<boxes::Selectable*> selectables;
};

// JSON quoting escapes line breaks and quotes, which keeps a formula or label of several lines on
// one line of output.
QString quoted(const QString& text) { return QString::fromUtf8(support::dumpJson(support::Json(support::toStd(text)))); }

// Prints a node before its children and goes down one level per call, so the indent of a line
// gives its depth in the tree.
void printNodes(QTextStream& out, const std::vector<boxes::AccessibleNode>& nodes, int depth)
{
    static const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    for (const boxes::AccessibleNode& node : nodes) {
        const QRectF& r = node.rect;
        out << QString(2 * depth, u' ') << roles.valueToKey(node.role) << " " << quoted(node.label) << " ("
            << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")\n";
        printNodes(out, node.children, depth + 1);
    }
}

// Reads the arguments in one pass; a repeated option keeps its last value. An option that takes a
// value matches only if another argument follows, so a final `--size` falls through to the branch
// for unknown options and is refused. Nothing returned means the usage text and exit code 2.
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
        } else if (arg == u"--a11y") {
            a.a11y = true;
        } else if (arg == u"--select" && i + 1 < args.size()) {
            const QStringList ends = args[++i].split(u',');
            bool okI = false, okJ = false;
            if (ends.size() != 2)
                return std::nullopt;
            // The range is half open: "2,5" means units 2, 3 and 4, "3,3" is accepted as an empty
            // range, and "5,2" is refused.
            a.select = std::pair{ends[0].toInt(&okI), ends[1].toInt(&okJ)};
            if (!okI || !okJ || a.select->first < 0 || a.select->second < a.select->first)
                return std::nullopt;
        } else if (arg == u"-o" && i + 1 < args.size()) {
            a.out = args[++i];
        } else if (arg.startsWith(u"--") || a.haveFormula) {
            // Refuses unknown options and a second formula. A formula that itself begins with "--"
            // therefore has to come through standard input.
            return std::nullopt;
        } else {
            a.formula = arg;
            a.haveFormula = true;
        }
    }
    if (!a.haveFormula || a.out.isEmpty())
        return std::nullopt;
    // Resolved after the loop, so that standard input is not read, and the program does not wait
    // for it, when the other arguments are already known to be bad.
    if (a.formula == u"-") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return std::nullopt;
        constexpr qint64 kMaxInputBytes = 16 << 20; // what it holds of a pipe
        const QByteArray bytes = support::readUpTo(in, kMaxInputBytes);
        // Input that is too long ends like a bad argument instead of being drawn in part.
        if (bytes.size() > kMaxInputBytes)
            return std::nullopt;
        a.formula = QString::fromUtf8(bytes);
    }
    return a;
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which loads the platform plugin in its
    // constructor. A platform that the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Taken from the application and not from `argv`, because Qt has by then removed the options
    // it handles itself; `mid(1)` drops the program name.
    const std::optional<Arguments> args = parseArguments(app.arguments().mid(1));
    if (!args)
        return usage();

    orin::ParseOptions parseOptions;
    parseOptions.strict = orin::Strict::ignore;
    const QColor ink = args->dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor background = args->dark ? QColor(0x12, 0x12, 0x12) : QColor(Qt::white);
    boxes::TextStyle style;
    style.fontSize = args->size;
    style.color = ink;
    const QString tex = args->formula;
    // The error builder captures the source and style by value, so it does not depend on when it
    // is called. Its temporary streams flush as they are destroyed, which puts the diagnostics and
    // the `source` line out at once.
    orin::Math math{.tex = tex, .displayMode = !args->inlineStyle, .textStyle = style, .options = parseOptions,
                    .errorBuilder = [tex, style](const orin::ParseResult& result) -> boxes::BoxPtr {
                        QTextStream err(stderr);
                        for (const orin::Diagnostic& d : result.diagnostics())
                            err << d.toString() << "\n";
                        QTextStream(stdout) << "source " << quoted(tex) << "\n";
                        return std::make_shared<boxes::ParagraphBox>(boxes::textSpan(tex, style));
                    }};
    const boxes::BoxPtr shown = math.build();
    // Layout and drawing go through `padded`, while the printed size and baseline are read from
    // `shown`, which keeps the margin out of them.
    boxes::PaddingBox padded(shown, boxes::EdgeInsets::all(kMargin));
    ShotRegistrar registrar;
    boxes::LayoutContext context;
    context.colors = boxes::ColorScheme::baseline(args->dark ? boxes::Brightness::dark : boxes::Brightness::light);
    context.boldText = args->bold;
    // Selectable content reaches the registrar through the context; the selection step below works
    // on whatever has registered by then.
    context.selectionRegistrar = &registrar;
    // The natural width first (the formula never breaks), then the shot at that width. A
    // formula of no or negative width (x\kern-100pt) leaves the margins alone: an empty picture.
    const double natural = std::ceil(shown->maxIntrinsicWidth(boxes::kUnbounded, context));
    // A natural width of 41 gives 57, and one of -100 counts as 0 and gives 16. NaN is passed on
    // deliberately instead of becoming 0, so that the pixel check below refuses it.
    const double width = (natural > 0 || std::isnan(natural) ? natural : 0) + 2 * kMargin;
    context.viewWidth = width;
    padded.layout(boxes::BoxConstraints::maxWidthOnly(width), context);
    const double height = std::ceil(padded.size().height());
    // Written as a negated "at most" because comparisons with NaN are false: a plain "greater
    // than" would let a NaN size through. The product is taken in doubles, so it cannot overflow
    // an integer; 10000 x 10000 is just allowed.
    if (!(width * height <= double(kMaxPixels))) {
        QTextStream(stderr) << "mathshot: the picture would be " << QString::number(width, 'f', 0) << " x "
                            << QString::number(height, 'f', 0) << " pixels, more than " << kMaxPixels
                            << "; nothing drawn (try a smaller --size)\n";
        return 1;
    }
    QTextStream out(stdout);
    if (args->select) {
        // Stays empty, and prints as `null`, if nothing registered. With several selectables the
        // last one's content would be printed.
        std::optional<QString> copied;
        for (boxes::Selectable* s : registrar.selectables) {
            using boxes::SelectionEdge;
            // Both edges are counted from the front. For `--select 2,5` the end edge steps five
            // times and then the start edge twice, leaving units 2, 3 and 4. The end moves first
            // so that the start does not have to pass it.
            s->dispatchSelectionEvent(
                boxes::SelectionEvent::extendInDirection(SelectionEdge::start, boxes::SelectionExtendDirection::backward));
            for (int k = 0; k < args->select->second; ++k)
                s->dispatchSelectionEvent(boxes::SelectionEvent::extendByStep(SelectionEdge::end, true, {}));
            for (int k = 0; k < args->select->first; ++k)
                s->dispatchSelectionEvent(boxes::SelectionEvent::extendByStep(SelectionEdge::start, true, {}));
            copied = s->getSelectedContent();
        }
        out << "copy " << (copied ? quoted(*copied) : QStringLiteral("null")) << "\n";
    }
    if (args->a11y)
        printNodes(out, padded.accessibilityNodes(), 0);
    // Drawn after the selection events, because the highlight has to be in the picture, and with
    // the width and context used for the layout.
    const QImage image = boxes::renderToImage(padded, width, context, background);
    out << "size " << shown->size().width() << " " << shown->size().height() << " baseline "
        << shown->baseline().value_or(0) << "\n";
    // Flushed before saving, so the results are out even if the write fails. A failed write exits
    // with 2, like bad arguments.
    out.flush();
    if (!image.save(args->out, "PNG")) {
        QTextStream(stderr) << "mathshot: cannot write " << args->out << "\n";
        return 2;
    }
    return 0;
}
