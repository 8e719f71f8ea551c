/*
 * Fills three lower-cased lookup tables, by name, extension and file name, from the built-in
 * grammars and later additions; they share the grammar pointers with the ordered list.
 */
#include "orin_highlight/src/registry.h"

#include "orin_highlight/languages/languages.h"

namespace orin::highlight {

LanguageRegistry::LanguageRegistry()
{
    for (const GrammarPtr& g : languages::builtIn())
        add(g);
}

void LanguageRegistry::add(const GrammarPtr& grammar, const QStringList& aliases)
{
    _grammars.push_back(grammar);
    // Inserting replaces the value under an equal key, so an alias that matches an earlier
    // grammar's name takes that name over.
    _byName.insert(grammar->name.toLower(), grammar);
    for (const QString& a : grammar->aliases)
        _byName.insert(a.toLower(), grammar);
    for (const QString& a : aliases)
        _byName.insert(a.toLower(), grammar);
    for (const QString& e : grammar->extensions)
        _byExtension.insert(e.toLower(), grammar);
    for (const QString& f : grammar->fileNames)
        _byFileName.insert(f.toLower(), grammar);
}

GrammarPtr LanguageRegistry::lookup(const QString& name) const { return _byName.value(name.toLower()); }

} // namespace orin::highlight
