/*
 * Normalises a text first, then cuts segments and collects definitions from that normalised form,
 * so both describe the same string the view reads.
 */
#include "rill_markdown/prepared_markdown.h"

#include "rill_markdown/incremental_md_view.h"

namespace rill {

PreparedMarkdown prepareMarkdown(const QString& source, MarkdownSegmentCache shown)
{
    PreparedMarkdown prepared{source, _normalizeMarkdownSource(source), std::move(shown), {}};
    prepared.segments.update(prepared.normalized);
    prepared.definitions = MarkdownDefinitions::collect(prepared.normalized);
    return prepared;
}

} // namespace rill
