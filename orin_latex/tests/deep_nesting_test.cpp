// The deepest inputs the nesting limit lets through (and deeper ones, cut at the limit), and the trees that grow deeper
// than the limit by design (stacked double scripts, proof chains), parse, dump, speak and free on a thread with a 1 MB
// stack, as the Windows main thread has.
#include "orin_latex/orin_latex.h"

#include <gtest/gtest.h>

#include <QtCore/QThread>

#include <functional>

using namespace orin;

namespace {

QString nested(const QString& open, const QString& inner, const QString& close, int depth)
{
    QString text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

}  // namespace

TEST(DeepNesting, ParsesOnAOneMegabyteStack)
{
    const QList<QString> formulas = {
        nested("{", "x", "}", 128),
        nested("\\left(", "x", "\\right)", 128),
        nested("\\frac{", "x", "}{y}", 128),
        nested("\\begin{matrix}", "x", "\\end{matrix}", 128),
        nested("\\text{$", "x", "$}", 128),
        nested("{\\bf ", "x", "}", 128),
        QString(128, u'^').replace(QStringLiteral("^"), QStringLiteral("\\displaystyle ")) + "x",
        nested("\\sqrt{", "x", "}", 200),
        nested("{", "x", "}", 5000),
        nested("\\begin{itemize}\\item ", "x", "\\end{itemize}", 300),
        "x" + QString(20000, u'^').replace(QStringLiteral("^"), QStringLiteral("^{1}")),
        "\\begin{prooftree}\\AxiomC{A}" + nested("", "", "\\UnaryInfC{B}", 20000) + "\\end{prooftree}",
    };
    for (const QString& formula : formulas) {
        bool finished = false;
        QString dump;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            const ParseResult result = parseLatex(formula);
            dump = result.root()->dump();
            toSpeech(result);
            finished = true;
        }));
        thread->setStackSize(1 << 20);
        thread->start();
        ASSERT_TRUE(thread->wait(60000)) << formula.left(40).toStdString();
        EXPECT_TRUE(finished);
        EXPECT_FALSE(dump.isEmpty());
    }
}
