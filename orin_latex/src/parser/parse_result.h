#pragma once
// The outcome of one parse: the source, the root row, the diagnostics in reporting order,
// the formula's own tag and tag form, and the ids that name the tree's nodes.
#include "orin_latex/src/ast/structure_nodes.h"
#include "orin_latex/src/diagnostics/diagnostic.h"
#include "orin_latex/src/source/source_text.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <memory>
#include <optional>

namespace orin {

class ParseResult {
public:
    ParseResult(SourceText source, RowPtr root, QList<Diagnostic> diagnostics,
                std::shared_ptr<const TagNode> tag = nullptr, std::optional<TagForm> tagForm = std::nullopt);

    const SourceText& source() const { return _source; }
    const RowPtr& root() const { return _root; }
    const QList<Diagnostic>& diagnostics() const { return _diagnostics; }
    const std::shared_ptr<const TagNode>& tag() const { return _tag; }
    const std::optional<TagForm>& tagForm() const { return _tagForm; }

    // True when some diagnostic is an error.
    bool hasErrors() const;
    // The span as offsets into the user's input.
    SourceSpan originalSpan(const SourceSpan& span) const { return _source.originalSpan(span); }

    // "kind@start:depth", with "#k" for the k-th node of the same base. Throws
    // std::invalid_argument ("node is not part of this tree") for a node of another tree.
    // The first call builds the id map; concurrent first calls must be serialised.
    QString idOf(const MathNode& node) const;

private:
    void _buildIds() const;

    SourceText _source;
    RowPtr _root;
    QList<Diagnostic> _diagnostics;
    std::shared_ptr<const TagNode> _tag;
    std::optional<TagForm> _tagForm;
    mutable std::shared_ptr<const QHash<const MathNode*, QString>> _ids;
};

}  // namespace orin
