#include "orin_highlight/tools/fuzz/highlight_fuzz_target.h"

#include "orin_highlight/src/engine/compiler.h"
#include "orin_highlight/src/engine/scanner.h"
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"
#include "support/regex.h"
#include "testing/base/fuzz_properties.h"

namespace orin::highlight::fuzz {
namespace {

constexpr const char* kTarget = "highlight";
// The bound of the hostile input test: ordinary code takes 5 to 30 (100 or so with the
// engine's work), a rule that reads on from every start thousands.
constexpr int64_t kWorkPerUnit = 400;
constexpr int64_t kSlack = 4000;
// The bytes a scan may hold at its peak per code unit (the text, its tokens and scopes,
// the states of its delimiters) and beyond them (grammars compiled on first use).
constexpr int64_t kBytesPerUnit = 256;
constexpr int64_t kMemorySlack = 16 << 20;

const LanguageRegistry& registry()
{
    static const LanguageRegistry languages;
    return languages;
}

// The scanner's and the regex engine's work on `text`.
int64_t workOf(const QString& text, const Grammar& grammar)
{
    const support::RegexWorkCounter engine;
    ScopeTable scopes;
    TokenBuffer tokens(text.size());
    Scanner scanner(text, &registry(), tokens, scopes);
    scanner.scan(CompiledGrammar::of(grammar).root());
    return scanner.steps() + engine.count();
}

} // namespace

void exerciseHighlight(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const std::vector<GrammarPtr>& grammars = registry().grammars();
    const Grammar& grammar = *grammars[data[0] % grammars.size()];
    const QString code = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    testing_support::onSmallStack(kTarget, [&] {
        // First, so what the code's first highlighting compiles and keeps counts too.
        testing_support::checkPeakMemory(kTarget, code.size(),
                                         [&](int copies) { (void)Highlighter(&registry()).highlight(code.repeated(copies), grammar); },
                                         kBytesPerUnit, kMemorySlack);
        const HighlightResult result = Highlighter(&registry()).highlight(code, grammar);
        int end = 0;
        for (int i = 0; i < result.count(); ++i) {
            if (result.start(i) != end || result.end(i) < result.start(i))
                testing_support::brokenProperty(kTarget, QStringLiteral("token %1 of %2 is [%3, %4) after %5")
                                                             .arg(i).arg(grammar.name).arg(result.start(i))
                                                             .arg(result.end(i)).arg(end));
            end = result.end(i);
        }
        if (end != code.size())
            testing_support::brokenProperty(kTarget, QStringLiteral("the tokens of %1 end at %2 of %3")
                                                         .arg(grammar.name).arg(end).arg(code.size()));
        testing_support::checkCost(kTarget, code.size(), [&](int copies) { return workOf(code.repeated(copies), grammar); },
                                   kWorkPerUnit, kSlack, Scanner::kMaxDepth);
    });
}

} // namespace orin::highlight::fuzz
