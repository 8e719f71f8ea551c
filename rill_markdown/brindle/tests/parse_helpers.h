/*
 * Turns markdown text into its printed tree and compares such trees with expected text. The
 * comparison is non-fatal, so a failing case is reported with its input and the cases after it
 * still run.
 */
#pragma once
#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/tree_text.h"

#include <gtest/gtest.h>

// The printed tree of a whole text, with its own definitions collected first.
inline std::string tree(const QString& markdown)
{
    const auto definitions = rill::MarkdownDefinitions::collect(markdown);
    return rill::treeText(rill::parseDocument(markdown, definitions)).toStdString();
}

struct TreeCase {
    const char* markdown;
    const char* expected;
};

inline void expectTrees(std::initializer_list<TreeCase> cases)
{
    for (const TreeCase& c : cases)
        EXPECT_EQ(tree(QString::fromUtf8(c.markdown)), c.expected) << "input: " << c.markdown;
}
