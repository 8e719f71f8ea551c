#pragma once
// The formula corpus of the LaTeX benchmarks and the user macros it relies on.
#include "orin_latex/src/options/parse_options.h"
#include "testing/base/source_paths.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

namespace bench_latex {

// One formula a line of bench/latex_expand_corpus.txt; empty when the file cannot be read.
inline QStringList corpus()
{
    QFile file(testing_support::sourceDir() + QStringLiteral("/bench/latex_expand_corpus.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The user macros the corpus relies on.
inline orin::ParseOptions corpusOptions()
{
    orin::ParseOptions options;
    options.macros.insert(QStringLiteral("\\R"), QStringLiteral("\\mathbb{R}"));
    options.macros.insert(QStringLiteral("\\N"), QStringLiteral("\\mathbb{N}"));
    options.macros.insert(QStringLiteral("\\C"), QStringLiteral("\\mathbb{C}"));
    options.macros.insert(QStringLiteral("\\abs"), QStringLiteral("\\left|#1\\right|"));
    options.macros.insert(QStringLiteral("\\norm"), QStringLiteral("\\left\\|#1\\right\\|"));
    options.macros.insert(QStringLiteral("\\pd"), QStringLiteral("\\frac{\\partial #1}{\\partial #2}"));
    return options;
}

} // namespace bench_latex
