#pragma once
// The languages a code fence can name: a new registry holds the 57 built-in grammars in
// alphabetical order. `lookup` finds a grammar by its name or an alias, lower-cased with
// no trimming; extensions and file names are kept but not consulted. Unknown names give
// none. A later `add` replaces an earlier grammar under the same key.
#include "orin_highlight/src/engine/scanner.h"

#include <QHash>
#include <QStringList>
#include <vector>

namespace orin::highlight {

class LanguageRegistry final : public LanguageResolver {
public:
    LanguageRegistry();

    // Enters `grammar` under its name, its aliases and `aliases`, its extensions and file names.
    void add(const GrammarPtr& grammar, const QStringList& aliases = {});
    GrammarPtr lookup(const QString& name) const;
    GrammarPtr resolve(const QString& name) const override { return lookup(name); }

    // In the order they were added; a grammar added twice stands twice.
    const std::vector<GrammarPtr>& grammars() const { return _grammars; }
    GrammarPtr byExtension(const QString& extension) const { return _byExtension.value(extension.toLower()); }
    GrammarPtr byFileName(const QString& fileName) const { return _byFileName.value(fileName.toLower()); }

private:
    QHash<QString, GrammarPtr> _byName;
    QHash<QString, GrammarPtr> _byExtension;
    QHash<QString, GrammarPtr> _byFileName;
    std::vector<GrammarPtr> _grammars;
};

} // namespace orin::highlight
