#pragma once
// Large plans for the plan view's benchmarks, made in memory:
// - `generatedPlan(bytes)`: days as in plans/plan30k.md, at 5 MB 2,000 formulas (one inline
//   formula a day) and 500 code blocks (every fourth day), with a table every fourth day;
//   a smaller size keeps the same mix with fewer days;
// - `headingBlocks(count)`: `count` blocks of "# h\r\n- a\r\n- b\r\n\r\n";
// - `oneLineParagraph(bytes)`: one paragraph of words on one line;
// - `manyLineParagraph(bytes)`: one paragraph of short lines;
// - `codeAndLinkParagraph(bytes)`, `mathParagraph(bytes)`: one paragraph of words, inline code
//   and links, or inline code and formulas;
// - `oneCodeBlock(bytes)`, `oneTable(rows)`, `oneListItem(bytes)`, `oneQuote(bytes)`,
//   `oneList(items)`: one block of that kind, a single segment of the view (a fenced block of
//   shell lines, rows of `|1|x|`, an item or a quote of one long line, a list of short items);
// - `touchingFormulas(count, glyphs)`: `count` display formulas of `glyphs` touching glyphs;
// - `oneCodeLine(bytes)`, `oneWord(bytes)`: a fenced block of one line of words, a paragraph of
//   one word too long for any line;
// - `formulaTable(rows)`: a table with a formula and an entity in every row (2,600 rows: one
//   block of about 318 KB, built on a worker); `formulaParagraph(bytes)`: one paragraph of
//   distinct inline formulas;
// - `agentDays(bytes)`: the days of plans/plan30k.md (gen_plan30k.py) on to `bytes`, each
//   with a formula, every third with a table, every fourth with a code block and every fifth
//   with an alert, no prose between: the dense plan an agent writes.
#include <QString>
#include <QStringList>

namespace large_plans {

inline QString generatedPlan(qsizetype bytes)
{
    static const QStringList formulas = {QStringLiteral("\\(x^2 + y^2 = r^2\\)"), QStringLiteral("\\(\\sqrt{2}\\)"),
                                         QStringLiteral("\\(\\sum_{i=1}^{n} i\\)"),
                                         QStringLiteral("\\(\\frac{a+b}{c}\\)")};
    const qsizetype days = std::max<qsizetype>(4, bytes * 2000 / (5 << 20));
    const qsizetype dayBytes = bytes / days;
    QString out = QStringLiteral("# Publishing plan\n\nThe plan below covers the launch, one section per day.\n\n");
    out.reserve(bytes + 4096);
    for (qsizetype d = 1; d <= days; ++d) {
        const qsizetype start = out.size();
        const QString n = QString::number(d);
        out += QStringLiteral("## Day %1: launch step %1\n\n").arg(n);
        out += QStringLiteral("On day %1 the channel posts the **main video** and two *shorts*; the caption links to "
                              "[the product page](https://example.com/p/%1) and names the `feature-%1` flag.\n\n")
                   .arg(n);
        out += QStringLiteral("The expected reach grows as %1 over the week, by the model of day %2.\n\n")
                   .arg(formulas[d % formulas.size()], n);
        out += QStringLiteral("- Morning: teaser for day %1, 15 seconds, vertical\n- Noon: the main video with chapters\n"
                              "  - chapter one: the problem\n  - chapter two: the tour\n- Evening: a short\n\n")
                   .arg(n);
        if (d % 4 == 0)
            out += QStringLiteral("```bash\nffmpeg -i in%1.mp4 -vf scale=1280:-2 -c:v libx264 -crf 20 out%1.mp4\n"
                                  "ls -la out/ | grep day%1\n```\n\n")
                       .arg(n);
        if (d % 4 == 2)
            out += QStringLiteral("| Platform | Time | Title |\n|---|---:|---|\n| YouTube | 18:00 | The tour, part %1 |\n"
                                  "| Telegram | 19:30 | Day %1 in a minute |\n\n")
                       .arg(n);
        // Prose up to the day's share of the bytes, in paragraphs of about 600 characters.
        static const QString sentence = QStringLiteral(
            "Posting times follow the audience's evening peak, and every post carries the same tag line so that the "
            "set reads as one story across the platforms. ");
        while (out.size() - start + sentence.size() < dayBytes) {
            for (int k = 0; k < 4 && out.size() - start + sentence.size() < dayBytes; ++k)
                out += sentence;
            out += QStringLiteral("\n\n");
        }
    }
    return out;
}

inline QString agentDays(qsizetype bytes)
{
    static const QStringList formulas = {QStringLiteral("\\frac{a}{b}"), QStringLiteral("x^2 + y^2 = r^2"),
                                         QStringLiteral("\\sqrt{2}"), QStringLiteral("\\sum_{i=1}^{n} i"),
                                         QStringLiteral("e^{i\\pi} + 1 = 0")};
    static const QStringList code = {
        QStringLiteral("```python\ndef render(clip, fps=30):\n    frames = [f for f in clip if f.ok]\n    return encode(frames, fps=fps)\n```\n"),
        QStringLiteral("```bash\nffmpeg -i in.mp4 -vf scale=1280:-2 -c:v libx264 -crf 20 out.mp4\nls -la out/\n```\n"),
        QStringLiteral("```js\nconst posts = plan.days.map((d) => ({ day: d.n, title: d.title }));\nconsole.log(posts.length);\n```\n"),
        QStringLiteral("```json\n{\n  \"day\": 3,\n  \"channel\": \"youtube\",\n  \"title\": \"The whole tour\"\n}\n```\n"),
        QStringLiteral("```cpp\nint main() {\n    auto plan = readPlan(\"plan.md\");\n    return plan.empty() ? 1 : 0;\n}\n```\n")};
    static const QStringList alerts = {QStringLiteral("NOTE"), QStringLiteral("TIP"), QStringLiteral("IMPORTANT"),
                                       QStringLiteral("WARNING"), QStringLiteral("CAUTION")};
    QString out = QStringLiteral("# Publishing plan: the product launch\n\nThe plan below covers the launch weeks, one section per day.\n\n");
    out.reserve(bytes + 4096);
    for (int n = 1; out.size() < bytes; ++n) {
        const QString d = QString::number(n);
        out += QStringLiteral("## Day %1: launch step %1\n\n").arg(d);
        out += QStringLiteral("On day %1 the channel posts the **main video** and two *shorts*; the caption links to "
                              "[the product page](https://example.com/p/%1) and names the `feature-%1` flag. Posting "
                              "times follow the audience's evening peak, and every post carries the same tag line so "
                              "that the set reads as one story across the platforms.\n\n")
                   .arg(d);
        const QString formula = formulas[n % formulas.size()];
        out += n % 4 == 0 ? QStringLiteral("\\[\n%1\n\\]\n\n").arg(formula)
                          : QStringLiteral("The expected reach grows as \\(%1\\) over the week, by the model of day %2.\n\n")
                                .arg(formula, d);
        out += QStringLiteral("- Morning: teaser for day %1, 15 seconds, vertical\n- Noon: the main video with chapters\n"
                              "  - chapter one: the problem\n  - chapter two: the tour\n- Evening: a short answering the "
                              "top comment\n\n")
                   .arg(d);
        if (n % 3 == 0)
            out += QStringLiteral("| Platform | Time | Format | Title |\n|---|---:|:---:|---|\n| YouTube | 18:00 | 16:9 | The "
                                  "tour, part %1 |\n| Telegram | 19:30 | 9:16 | Day %1 in a minute |\n| VK | 20:15 | 9:16 | "
                                  "What is new on day %1 |\n\n")
                       .arg(d);
        if (n % 4 == 1)
            out += code[n % code.size()] + u'\n';
        if (n % 5 == 0)
            out += QStringLiteral("> [!%1]\n> Check the captions of day %2 before posting.\n\n").arg(alerts[n / 5 % alerts.size()], d);
    }
    return out;
}

inline QString headingBlocks(int count)
{
    return QStringLiteral("# h\r\n- a\r\n- b\r\n\r\n").repeated(count);
}

// `piece` repeated to about `bytes`.
inline QString repeatedTo(const QString& piece, qsizetype bytes)
{
    return piece.repeated(bytes / piece.size());
}

inline QString oneLineParagraph(qsizetype bytes)
{
    return repeatedTo(QStringLiteral("plain words of one long line "), bytes);
}

inline QString manyLineParagraph(qsizetype bytes)
{
    return repeatedTo(QStringLiteral("plain words of one short line\n"), bytes);
}

inline QString codeAndLinkParagraph(qsizetype bytes)
{
    return repeatedTo(QStringLiteral("words with `inline code` and a [link](https://example.com/a) between them "), bytes);
}

inline QString mathParagraph(qsizetype bytes)
{
    return repeatedTo(QStringLiteral("words with `code` and \\(x^2\\) between them "), bytes);
}

inline QString oneCodeLine(qsizetype bytes)
{
    return QStringLiteral("```\n") + oneLineParagraph(bytes) + QStringLiteral("\n```\n");
}

inline QString oneWord(qsizetype bytes)
{
    return repeatedTo(QStringLiteral("unbreakable"), bytes);
}

inline QString oneCodeBlock(qsizetype bytes)
{
    return QStringLiteral("```bash\n") + repeatedTo(QStringLiteral("ffmpeg -i in.mp4 -vf scale=1280:-2 -c:v libx264 out.mp4\n"), bytes)
        + QStringLiteral("```\n");
}

inline QString oneTable(int rows)
{
    return QStringLiteral("| a | b |\n|---|---|\n") + QStringLiteral("|1|x|\n").repeated(rows);
}

inline QString oneListItem(qsizetype bytes)
{
    return QStringLiteral("- ") + oneLineParagraph(bytes);
}

inline QString oneQuote(qsizetype bytes)
{
    return QStringLiteral("> ") + oneLineParagraph(bytes);
}

inline QString oneList(int items)
{
    return QStringLiteral("- an item\n").repeated(items);
}

inline QString touchingFormulas(int count, int glyphs)
{
    return (QStringLiteral("\\[") + QString(glyphs, u'x') + QStringLiteral("\\]\n\n")).repeated(count);
}

inline QString formulaTable(int rows)
{
    QString out = QStringLiteral("# Plan\n\n| day | formula | note |\n|---|---|---|\n");
    for (int i = 0; i < rows; ++i)
        out += QStringLiteral("| %1 | $\\alpha_{%1} + \\frac{%1}{\\beta^2}$ | caf&eacute; &copy; posts for day %1 of the plan, one a day |\n").arg(i);
    return out + QStringLiteral("\nAfter the table.\n");
}

inline QString formulaParagraph(qsizetype bytes)
{
    QString out = QStringLiteral("# Plan\n\n");
    for (int i = 0; out.size() < bytes; ++i)
        out += QStringLiteral("then $x_{%1}^{2} + \\sqrt{%1}$ and ").arg(i);
    return out + QStringLiteral("the end.\n");
}

} // namespace large_plans
