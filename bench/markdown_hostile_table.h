#pragma once
// The markdown view on hostile shapes, each at n, 2n and 4n: nested brackets ("[" and "[^"),
// inline formulas in one paragraph (100 of them over and over, and all distinct), formulas
// that loop to their limits, escaped TeX without spaces, a square table (n header cells over
// n one-cell rows), a line of words, a line without spaces, a table, many
// short paragraphs, nested alerts, setext headings, check-box items (with the memory each
// unit takes), a fenced code block, one paragraph of short lines with inline markup, and
// everything selected and copied in a heading of "#" words and in a line of U+202E. For each size: the thread's CPU time and the growth of the peak
// resident memory while the view is built and laid out at 900 px, beside its anchor in the
// same run: a `QTextDocument` laying out the same text at 900 px (a table as one paragraph
// per row, its cells joined by a tab; formulas as their sources). Targets: time and memory
// grow at most 2.2 × per doubling, and at 4n the view takes at most 3 × the anchor's time
// and memory. None aborts. A smaller scale of the sizes fits a machine with less memory.
#include "bench_memory.h"

#include "boxes/selection_area.h"
#include "rill_markdown/custom_views/code_field.h"
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"

#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>

namespace hostile {

struct Shape {
    const char* name;
    int largest;       // the size at 4n, in the shape's unit
    const char* unit;
    std::function<QString(int)> markdown;  // the view's text at a size
    std::function<QString(int)> anchor;    // the anchor's text at that size
    // Qt looks for a word's end at every line start, quadratic in a text without spaces; the
    // anchor wraps such a text anywhere, which breaks its lines where that look would.
    bool anchorWrapsAnywhere = false;
    // The view in a selection area, everything selected and the copy taken.
    bool selectAll = false;
};

inline QString nestedBrackets(int bytes, const QString& open)
{
    const int depth = bytes / int(open.size() + 1);
    return open.repeated(depth) + u'x' + QString(depth, u']');
}

inline QString formulas(int count, bool sources)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += sources ? QStringLiteral("x_{%1}^2 and ").arg(i % 100) : QStringLiteral("\\(x_{%1}^2\\) and ").arg(i % 100);
    return text;
}

inline QString words(int bytes)
{
    static const QString word = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
    return word.repeated(bytes / int(word.size()) + 1).left(bytes);
}

inline QString noSpaces(int bytes)
{
    static const QString chunk = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    return chunk.repeated(bytes / int(chunk.size()) + 1).left(bytes);
}

// Rows of three cells; the anchor has one paragraph per row, cells joined by a tab.
inline QString table(int bytes, bool anchor)
{
    QString text = anchor ? QStringLiteral("Name\tValue\tNotes\n") : QStringLiteral("| Name | Value | Notes |\n|---|---|---|\n");
    for (int row = 0; text.size() < bytes; ++row) {
        const QString a = QStringLiteral("item %1").arg(row), b = QString::number(row * 7), c = QStringLiteral("a note");
        text += anchor ? a + u'\t' + b + u'\t' + c + u'\n' : QStringLiteral("| %1 | %2 | %3 |\n").arg(a, b, c);
    }
    return text;
}

inline QString paragraphs(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("Paragraph %1 is short.\n\n").arg(i);
    return text;
}

// Alerts nested `levels` deep, one marker line per level.
inline QString nestedAlerts(int levels)
{
    QString text;
    for (int i = 1; i <= levels; ++i)
        text += QStringLiteral("> ").repeated(i) + QStringLiteral("[!NOTE]\n");
    return text + QStringLiteral("> ").repeated(levels) + QStringLiteral("text");
}

inline QString repeatedTo(const QString& unit, int bytes) { return unit.repeated(bytes / int(unit.size()) + 1).left(bytes); }

// A fenced code block of `lines` lines of JavaScript.
inline QString codeBlock(int lines, bool fenced)
{
    const QString code = QStringLiteral("const x = compute(a, \"b\", 42); // note\n").repeated(lines);
    return fenced ? QStringLiteral("```js\n") + code + QStringLiteral("```\n") : code;
}

// A table of `n` header cells over `n` one-cell rows; the anchor a line per row.
inline QString squareTable(int n, bool anchor)
{
    if (anchor)
        return QStringLiteral("c\t").repeated(n) + u'\n' + QStringLiteral("a\n").repeated(n);
    return QStringLiteral("| c").repeated(n) + QStringLiteral("|\n") + QStringLiteral("|-").repeated(n) +
           QStringLiteral("|\n") + QStringLiteral("| a |\n").repeated(n);
}

// `n` distinct inline formulas in one paragraph (`sources`: their sources alone).
inline QString distinctFormulas(int n, bool sources)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text += sources ? QStringLiteral("x_{%1} ").arg(i) : QStringLiteral("\\(x_{%1}\\) ").arg(i);
    return text;
}

// `n` formulas whose definition doubles its argument until the token limit, in one paragraph.
inline QString loopingFormulas(int n, bool sources)
{
    QString text;
    for (int i = 0; i < n; ++i) {
        const QString tex = QStringLiteral("\\def\\a#1{\\a{#1#1}}\\a{%1}").arg(i);
        text += sources ? tex + u' ' : QStringLiteral("\\(") + tex + QStringLiteral("\\) ");
    }
    return text;
}

// Escaped TeX without spaces, "\\{\\}0\\{\\}1…", of about `bytes`; the anchor the text shown.
inline QString escapedTex(int bytes, bool anchor)
{
    QString text;
    for (int i = 0; text.size() < bytes; ++i)
        text += (anchor ? QStringLiteral("\\{\\}%1") : QStringLiteral("\\\\{\\\\}%1")).arg(i);
    return text;
}

inline QList<Shape> shapes()
{
    constexpr int kB = 1000, MB = 1000 * 1000;
    return {
        {"brackets [", 200 * kB, "bytes", [](int n) { return nestedBrackets(n, QStringLiteral("[")); },
         [](int n) { return nestedBrackets(n, QStringLiteral("[")); }},
        {"brackets [^", 200 * kB, "bytes", [](int n) { return nestedBrackets(n, QStringLiteral("[^")); },
         [](int n) { return nestedBrackets(n, QStringLiteral("[^")); }},
        {"formulas", 20000, "formulas", [](int n) { return formulas(n, false); }, [](int n) { return formulas(n, true); }},
        {"line of words", 5 * MB, "bytes", words, words},
        {"line without spaces", 5 * MB, "bytes", noSpaces, noSpaces, true},
        {"table", 10 * MB, "bytes", [](int n) { return table(n, false); }, [](int n) { return table(n, true); }},
        {"paragraphs", 100000, "paragraphs", paragraphs, [](int n) { return paragraphs(n).replace(QStringLiteral("\n\n"), QStringLiteral("\n")); }},
        {"nested alerts", 64, "levels", nestedAlerts, [](int n) { return nestedAlerts(n).remove(u'>'); }},
        {"setext headings", 40000, "headings", [](int n) { return QStringLiteral("a\n=\n\n").repeated(n); },
         [](int n) { return QStringLiteral("a\n").repeated(n); }},
        {"check-box items", 40000, "items", [](int n) { return QStringLiteral("- [ ] a\n").repeated(n); },
         [](int n) { return QStringLiteral("a\n").repeated(n); }},
        {"code block", 20000, "lines", [](int n) { return codeBlock(n, true); }, [](int n) { return codeBlock(n, false); }},
        {"short lines", 600 * kB, "bytes", [](int n) { return repeatedTo(QStringLiteral("a *b* `c`\n"), n); },
         [](int n) { return repeatedTo(QStringLiteral("a b c\n"), n); }},
        {"footnote references", 200 * kB, "bytes", [](int n) { return repeatedTo(QStringLiteral("see [^a] "), n) + QStringLiteral("\n\n[^a]: x"); },
         [](int n) { return repeatedTo(QStringLiteral("see 1 "), n); }},
        {"select footnote definitions", 600 * kB, "bytes", [](int n) { return repeatedTo(QStringLiteral("[^a]: "), n) + QStringLiteral("x\n\nsee [^a]"); },
         [](int n) { return repeatedTo(QStringLiteral("[^a]: "), n); }, false, true},
        {"select # heading", 100 * kB, "bytes", [](int n) { return QStringLiteral("# ") + repeatedTo(QStringLiteral("# "), n); },
         [](int n) { return repeatedTo(QStringLiteral("# "), n); }, false, true},
        {"square table", 30000, "columns", [](int n) { return squareTable(n, false); },
         [](int n) { return squareTable(n, true); }},
        {"distinct formulas", 50000, "formulas", [](int n) { return distinctFormulas(n, false); },
         [](int n) { return distinctFormulas(n, true); }},
        {"looping formulas", 800, "formulas", [](int n) { return loopingFormulas(n, false); },
         [](int n) { return loopingFormulas(n, true); }},
        {"escaped TeX", 254 * kB, "bytes", [](int n) { return escapedTex(n, false); }, [](int n) { return escapedTex(n, true); },
         true},
        {"select U+202E line", 40000, "chars", [](int n) { return QString(n, QChar(0x202E)); },
         [](int n) { return QString(n, QChar(0x202E)); }, true, true},
    };
}

struct Cost {
    double seconds = 0; // thread CPU time
    double mib = 0;     // growth of the peak resident memory
};

// Of two runs, the least time (the machine's load only adds to it) and the most memory (a
// later run can reuse pages an earlier one freed, which only takes from it).
inline Cost fairest(const Cost& a, const Cost& b) { return {std::min(a.seconds, b.seconds), std::max(a.mib, b.mib)}; }

inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The cost of `work`, the memory it freed given back first so the peak counts anew.
inline Cost measure(const std::function<void()>& work)
{
    malloc_trim(0);
    resetPeak();
    const long long before = statusKiB("VmRSS");
    const double start = threadSeconds();
    work();
    Cost c;
    c.seconds = threadSeconds() - start;
    c.mib = double(statusKiB("VmHWM") - before) / 1024;
    return c;
}

// `selectable`: the view inside a selection area, as the program shows it.
// `selectAll`: also everything selected and the copy taken, as Ctrl+A and Ctrl+C do.
inline Cost viewCost(const QString& text, const boxes::LayoutContext& context, int width, bool selectable,
                     bool selectAll = false)
{
    return measure([&] {
        auto* view = new rill::RillMarkdown(text, context);
        // The area takes the view as its child.
        std::unique_ptr<boxes::SelectionArea> area = selectable || selectAll ? std::make_unique<boxes::SelectionArea>(view) : nullptr;
        const std::unique_ptr<QWidget> owner = area ? std::move(area) : std::unique_ptr<QWidget>(view);
        view->resize(width, view->heightForWidth(width));
        // Long code blocks are highlighted and costly segments built by workers: their results
        // are laid out too (the workers' own time is not this thread's).
        rill::finishCodeHighlights();
        view->view().finishBuilds();
        view->resize(width, view->heightForWidth(width));
        if (selectAll) {
            auto* selection = static_cast<boxes::SelectionArea*>(owner.get());
            selection->selectAll();
            (void)selection->selectedText();
        }
    });
}

inline Cost anchorCost(const QString& text, int width, bool wrapsAnywhere, bool selectAll = false)
{
    return measure([&] {
        QTextDocument doc;
        if (wrapsAnywhere) {
            QTextOption option = doc.defaultTextOption();
            option.setWrapMode(QTextOption::WrapAnywhere);
            doc.setDefaultTextOption(option);
        }
        doc.setPlainText(text);
        doc.setTextWidth(width);
        (void)doc.documentLayout()->documentSize();
        if (selectAll) {
            QTextCursor cursor(&doc);
            cursor.select(QTextCursor::Document);
            (void)cursor.selectedText();
        }
    });
}

// Runs every shape (or those whose name holds `only`), its sizes times `scale`, and prints
// the table.
inline void run(const boxes::LayoutContext& context, int width, const QString& only = {}, double scale = 1,
                bool selectable = false)
{
    std::printf("\nhostile table at %d px: thread CPU s and peak memory growth MiB; view%s beside the QTextDocument anchor\n",
                width, selectable ? " in a selection area" : "");
    std::printf("%-20s %10s %9s %9s %9s %9s %7s %7s %9s\n", "shape", "size", "view s", "view MiB", "anchor s", "anch MiB",
                "x time", "x mem", "B/unit");
    for (const Shape& shape : shapes()) {
        if (!only.isEmpty() && !QString::fromUtf8(shape.name).contains(only))
            continue;
        QList<Cost> view, anchor;
        const int largest = int(shape.largest * scale);
        for (int size : {largest / 4, largest / 2, largest}) {
            const QString text = shape.markdown(size), plain = shape.anchor(size);
            // Interleaved: the anchor right after the view on the same size; a run under a
            // second is repeated, keeping its least time and most memory, so the load of the
            // machine and pages left over from an earlier run weigh less.
            Cost v = viewCost(text, context, width, selectable, shape.selectAll),
                 a = anchorCost(plain, width, shape.anchorWrapsAnywhere, shape.selectAll);
            for (int again = v.seconds < 1 ? 2 : 0; again > 0; --again) {
                v = fairest(v, viewCost(text, context, width, selectable, shape.selectAll));
                a = fairest(a, anchorCost(plain, width, shape.anchorWrapsAnywhere, shape.selectAll));
            }
            view << v;
            anchor << a;
            std::printf("%-20s %10d %9.2f %9.1f %9.2f %9.1f %7.2f %7.2f %9.0f\n", shape.name, size, view.back().seconds,
                        view.back().mib, anchor.back().seconds, anchor.back().mib,
                        view.back().seconds / std::max(anchor.back().seconds, 1e-3),
                        view.back().mib / std::max(anchor.back().mib, 1.0), view.back().mib * 1024 * 1024 / size);
            std::fflush(stdout);
        }
        auto growth = [](double a, double b) { return b / std::max(a, 1e-3); };
        std::printf("%-20s growth per doubling: time %.2f, %.2f; memory %.2f, %.2f (targets: 2.2 each; 3 x anchor at 4n)\n",
                    shape.name, growth(view[0].seconds, view[1].seconds), growth(view[1].seconds, view[2].seconds),
                    growth(std::max(view[0].mib, 1.0), std::max(view[1].mib, 1.0)),
                    growth(std::max(view[1].mib, 1.0), std::max(view[2].mib, 1.0)));
    }
}

} // namespace hostile
