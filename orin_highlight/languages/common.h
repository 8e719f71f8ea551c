#pragma once
// Shared pieces of the built-in grammars: the rules many languages write alike, and the
// shape of a C-like language (comments, strings, numbers, one keyword rule, operators).
#include "orin_highlight/src/grammar/blocks.h"

namespace orin::highlight::languages {

struct Names {
    QString name;
    QStringList aliases;
    QStringList extensions;
    QStringList fileNames;
};

GrammarPtr grammar(Names names, Rules rules, std::map<QString, RulesPtr> repository = {},
                   bool caseInsensitive = false);

// Words of a space-separated list.
QStringList words(const QString& list);

// The keyword rule of a programming language. Words that are no keyword: a capitalised
// word is "type", a word followed by "(" is "function".
struct WordLists {
    QString keyword; // each a space-separated list
    QString literal;
    QString builtin; // type.builtin
    QString self;    // variable.language
    QString function;
    QString word = QStringLiteral("[A-Za-z_][A-Za-z0-9_]*");
    bool capitalisedTypes = true;
};
RulePtr programWords(const WordLists& w);

// Rules several grammars share, made once.
RulePtr slashComment();    // // to the end of the line
RulePtr hashComment();     // # to the end of the line
RulePtr cBlockComment();   // /* */
RulePtr cDocComment();     // /** */, scope comment.doc
RulePtr dqString();        // "..." with backslash escapes, one line
RulePtr sqString();        // '...' with backslash escapes, one line
RulePtr cNumbers();        // hex, binary, octal, decimal
RulePtr cOperators();
RulePtr punctuation();     // brackets, commas and semicolons

struct CLike {
    Names names;
    WordLists words;
    Rules before;   // after the comments, before the strings
    Rules strings;  // in place of dqString and sqString when not empty
    Rules after;    // after the numbers, before the keyword rule
    bool slashDoc = false; // "///" starts a documentation comment
    bool preprocessor = false;
    bool annotations = false;
    bool nestedComments = false;
    std::optional<QString> numberSeparator;
    QString numberSuffix;
};
GrammarPtr cLike(CLike spec, std::map<QString, RulesPtr> repository = {});

} // namespace orin::highlight::languages
