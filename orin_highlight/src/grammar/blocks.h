#pragma once
// Rule macros: each stands for a short list of ordinary rules, made by `expand` on first
// use and kept in the macro. Built-in grammars write comments, strings, numbers,
// operators and the like through these. `detail::Sigils`, `detail::QuoteLike` and
// `detail::PercentLiteral` serve one grammar each (elixir, perl, ruby).
#include "orin_highlight/src/grammar/grammar.h"

namespace orin::highlight {

// `text` with every regular-expression metacharacter escaped: it matches itself.
QString lit(const QString& text);
// `text` with \ ] [ ^ - escaped, so that it can stand inside a character class.
QString escapeClass(const QString& text);

struct LineCommentFields {
    QString prefix;
    QString scope;
    bool afterSpace = false; // only at a line start or after white space
};
class LineComment final : public BlockRule, public LineCommentFields {
public:
    explicit LineComment(LineCommentFields f) : LineCommentFields(std::move(f)) {}
protected:
    Rules build() const override;
};

struct BlockCommentFields {
    QString open;
    QString close;
    bool nested = false;
    QString scope;
    Rules rules;
};
class BlockComment final : public BlockRule, public BlockCommentFields {
public:
    explicit BlockComment(BlockCommentFields f) : BlockCommentFields(std::move(f)) {}
protected:
    Rules build() const override;
};

struct QuotedStringFields {
    QString quote;
    std::optional<QString> prefix; // a pattern written before the opening quote
    std::optional<QString> escape; // the escape character
    bool doubled = false;          // a doubled quote stands for one quote
    bool multiline = false;
    bool longestClose = false;     // the closing quote is the last run of quote characters
    Rules rules;
    QString scope;
};
class QuotedString final : public BlockRule, public QuotedStringFields {
public:
    explicit QuotedString(QuotedStringFields f) : QuotedStringFields(std::move(f)) {}
protected:
    Rules build() const override;
};

struct InterpolationFields {
    QString open;
    QString close;
    Rules rules;
    QString scope = QStringLiteral("interpolation");
};
class Interpolation final : public BlockRule, public InterpolationFields {
public:
    explicit Interpolation(InterpolationFields f) : InterpolationFields(std::move(f)) {}
protected:
    Rules build() const override;
};

struct NumbersFields {
    bool hex = false;
    bool bin = false;
    bool oct = false;
    std::optional<QString> separator; // a digit separator, allowed only between digits
    QString suffix;                   // pattern, may be empty
    QString scope = QStringLiteral("number");
};
class Numbers final : public BlockRule, public NumbersFields {
public:
    explicit Numbers(NumbersFields f) : NumbersFields(std::move(f)) {}
protected:
    Rules build() const override;
};

struct OperatorsFields {
    QString chars;
    QString scope = QStringLiteral("operator");
};
class Operators final : public BlockRule, public OperatorsFields {
public:
    explicit Operators(OperatorsFields f) : OperatorsFields(std::move(f)) {}
protected:
    Rules build() const override;
};

struct AnnotationFields {
    QString prefix = QStringLiteral("@");
    QString scope = QStringLiteral("meta");
};
class Annotation final : public BlockRule, public AnnotationFields {
public:
    explicit Annotation(AnnotationFields f) : AnnotationFields(std::move(f)) {}
protected:
    Rules build() const override;
};

struct PreprocessorFields {
    QString marker;
    QString scope = QStringLiteral("meta");
};
class Preprocessor final : public BlockRule, public PreprocessorFields {
public:
    explicit Preprocessor(PreprocessorFields f) : PreprocessorFields(std::move(f)) {}
protected:
    Rules build() const override;
};

namespace detail {

// Elixir sigils: forty regions.
class Sigils final : public BlockRule {
protected:
    Rules build() const override;
};

struct QuoteLikeFields {
    QString operators; // alternatives of operator names
    QString scope;
    bool interpolate = false;
    QString suffix; // trailing modifiers, may be empty
};
// Perl quote-like operators.
class QuoteLike final : public BlockRule, public QuoteLikeFields {
public:
    explicit QuoteLike(QuoteLikeFields f) : QuoteLikeFields(std::move(f)) {}
protected:
    Rules build() const override;
};

struct PercentLiteralFields {
    QString letters; // pattern of the letters after "%"
    QString scope;
    bool interpolate = false;
    QString suffix;
};
// Ruby percent literals.
class PercentLiteral final : public BlockRule, public PercentLiteralFields {
public:
    explicit PercentLiteral(PercentLiteralFields f) : PercentLiteralFields(std::move(f)) {}
protected:
    Rules build() const override;
};

} // namespace detail

// Builders for grammar constants.
RulePtr lineComment(LineCommentFields f);
RulePtr blockComment(BlockCommentFields f);
RulePtr quotedString(QuotedStringFields f);
RulePtr interpolation(InterpolationFields f);
RulePtr numbers(NumbersFields f);
RulePtr operators(OperatorsFields f);
RulePtr annotation(AnnotationFields f = {});
RulePtr preprocessor(PreprocessorFields f);

} // namespace orin::highlight
