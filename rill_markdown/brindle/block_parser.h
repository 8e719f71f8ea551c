#pragma once
// The block parser: a markdown text to an `MdDocument`.
//
// Definitions are collected beforehand over the whole text (`MarkdownDefinitions::collect`)
// and passed in. Quotes, alerts, list items and footnotes nest at most `kMaxBlockDepth`
// levels, and only while the thread's stack has room (support::stackLow); a deeper
// construct stays as paragraph text. Never fails.
#include "rill_markdown/brindle/ast.h"

#include <QStringList>

namespace rill {

class MarkdownDefinitions;

inline constexpr int kMaxBlockDepth = 64;

MdDocument parseDocument(const QString& text, const MarkdownDefinitions& definitions);

} // namespace rill
