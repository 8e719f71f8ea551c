/*
 * Builds grammars and the rules that many of them share. The functions that return one fixed rule,
 * such as slashComment(), keep it in a function-local static: the first call makes it, and later
 * calls hand out the same object, so a change to it reaches each grammar that lists it.
 * programWords() turns space-separated lists into one keyword rule. cLike() lays out comments,
 * strings, numbers, words and operators in a fixed order and passes the result to grammar(), which
 * moves it into a new Grammar.
 */
#include "orin_highlight/languages/common.h"

namespace orin::highlight::languages {

GrammarPtr grammar(Names names, Rules rules, std::map<QString, RulesPtr> repository, bool caseInsensitive)
{
    auto g = std::make_shared<Grammar>();
    g->name = std::move(names.name);
    g->aliases = std::move(names.aliases);
    g->extensions = std::move(names.extensions);
    g->fileNames = std::move(names.fileNames);
    g->rules = list(std::move(rules));
    g->repository = std::move(repository);
    g->caseInsensitive = caseInsensitive;
    return g;
}

// An empty or all-blank list gives no words, and doubled blanks add no empty word. The space
// character is the one separator, so a tab or newline would stay inside a word.
QStringList words(const QString& list) { return list.split(u' ', Qt::SkipEmptyParts); }

RulePtr programWords(const WordLists& w)
{
    KeywordFields f;
    f.word = w.word;
    const std::pair<const char*, const QString*> lists[] = {{"keyword", &w.keyword},
                                                            {"literal", &w.literal},
                                                            {"type.builtin", &w.builtin},
                                                            {"variable.language", &w.self},
                                                            {"function", &w.function}};
    for (const auto& [scope, text] : lists)
        if (!text->isEmpty())
            f.keywords[QString::fromLatin1(scope)] = words(*text);
    // The lookahead leaves the bracket out of the match: in "foo (x)" just "foo" becomes a
    // function. Since it is glued to the end of w.word, a word pattern with a bare "|" would bind
    // it to the last branch alone.
    f.rules.push_back(token(w.word + QStringLiteral(R"((?=\s*\())"), QStringLiteral("function")));
    if (w.capitalisedTypes)
        f.rules.push_back(token(QStringLiteral("[A-Z][A-Za-z0-9_]*"), QStringLiteral("type")));
    return keywords(std::move(f));
}

RulePtr slashComment()
{
    static const RulePtr r = lineComment({QStringLiteral("//"), QStringLiteral("comment")});
    return r;
}

RulePtr hashComment()
{
    static const RulePtr r = lineComment({QStringLiteral("#"), QStringLiteral("comment")});
    return r;
}

RulePtr cBlockComment()
{
    static const RulePtr r = blockComment({QStringLiteral("/*"), QStringLiteral("*/"), false, QStringLiteral("comment")});
    return r;
}

RulePtr cDocComment()
{
    static const RulePtr r = region({QStringLiteral(R"(/\*\*(?!/))"), QStringLiteral(R"(\*/)"), QStringLiteral("comment.doc")});
    return r;
}

RulePtr dqString()
{
    static const RulePtr r = quotedString(
        {.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .scope = QStringLiteral("string")});
    return r;
}

RulePtr sqString()
{
    static const RulePtr r = quotedString(
        {.quote = QStringLiteral("'"), .escape = QStringLiteral(R"(\)"), .scope = QStringLiteral("string")});
    return r;
}

RulePtr cNumbers()
{
    static const RulePtr r = numbers({.hex = true, .bin = true, .oct = true, .suffix = QStringLiteral("[uUlLfF]{0,3}")});
    return r;
}

RulePtr cOperators()
{
    static const RulePtr r = operators({QStringLiteral("+-*/%=<>!&|^~?:")});
    return r;
}

RulePtr punctuation()
{
    static const RulePtr r = token(QStringLiteral(R"([{}()\[\];,.])"), QStringLiteral("punctuation"));
    return r;
}

GrammarPtr cLike(CLike s, std::map<QString, RulesPtr> repository)
{
    Rules rules{cDocComment()};
    if (s.nestedComments)
        rules.push_back(blockComment({QStringLiteral("/*"), QStringLiteral("*/"), true, QStringLiteral("comment")}));
    else
        rules.push_back(cBlockComment());
    if (s.slashDoc)
        rules.push_back(lineComment({QStringLiteral("///"), QStringLiteral("comment.doc")}));
    rules.push_back(slashComment());
    if (s.preprocessor)
        rules.push_back(preprocessor({QStringLiteral("#")}));
    rules.insert(rules.end(), s.before.begin(), s.before.end());
    // s is this call's own copy, so filling in the default strings leaves the caller's spec alone.
    if (s.strings.empty())
        s.strings = {dqString(), sqString()};
    rules.insert(rules.end(), s.strings.begin(), s.strings.end());
    // A separator or suffix replaces cNumbers() as a whole, including its u, l and f endings, so a
    // language that wants those too must spell them in numberSuffix.
    if (s.numberSeparator || !s.numberSuffix.isEmpty())
        rules.push_back(numbers({.hex = true, .bin = true, .oct = true, .separator = s.numberSeparator,
                                 .suffix = s.numberSuffix}));
    else
        rules.push_back(cNumbers());
    if (s.annotations)
        rules.push_back(annotation());
    rules.insert(rules.end(), s.after.begin(), s.after.end());
    rules.push_back(programWords(s.words));
    rules.push_back(cOperators());
    rules.push_back(punctuation());
    return grammar(std::move(s.names), std::move(rules), std::move(repository));
}

} // namespace orin::highlight::languages
