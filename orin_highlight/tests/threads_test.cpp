#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"
#include "testing/base/source_paths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace orin::highlight;

namespace {

constexpr int kThreads = 8;

struct ThreadCase {
    QString language;
    QString text;
};

// Every built-in grammar on its sample, repeated so that the threads overlap, and a
// document whose code fences embed other languages by name.
std::vector<ThreadCase> cases(const LanguageRegistry& registry)
{
    const QDir samples(testing_support::testDataDir() + QStringLiteral("/samples"));
    std::vector<ThreadCase> out;
    for (const GrammarPtr& g : registry.grammars()) {
        const QStringList files = samples.entryList({g->name + QStringLiteral(".*")}, QDir::Files);
        if (files.isEmpty())
            continue;
        QFile file(samples.filePath(files.front()));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        out.push_back({g->name, QString::fromUtf8(file.readAll()).repeated(12)});
    }
    out.push_back({QStringLiteral("markdown"),
                   QStringLiteral("# Fences\n\n```js\nconst a = `x${1 + f('y')}`; // c\n```\n\n"
                                  "````bash\ncat <<EOF\n$HOME ```\nEOF\n````\n\n```json\n{\"a\": [1, true]}\n```\n\n"
                                  "```html\n<script>let s = \"</b>\";</script><style>a { color: red }</style>\n```\n")
                       .repeated(40)});
    return out;
}

// "start end scopes" per token, scopes joined by ">".
QStringList tokenLines(const HighlightResult& r)
{
    QStringList out;
    for (int i = 0; i < r.count(); ++i)
        out << QStringLiteral("%1 %2 %3").arg(r.start(i)).arg(r.end(i)).arg(r.scopeTable().stack(r.scopeId(i)).join(u'>'));
    return out;
}

// A grammar with the rules of `g` but nothing compiled yet.
GrammarPtr uncompiledCopy(const Grammar& g)
{
    auto copy = std::make_shared<Grammar>();
    copy->name = g.name;
    copy->rules = g.rules;
    copy->repository = g.repository;
    copy->caseInsensitive = g.caseInsensitive;
    return copy;
}

// The first token where `got` differs from `want`, or empty.
QString firstDifference(const QStringList& want, const QStringList& got)
{
    for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i) {
        const QString w = i < want.size() ? want[i] : QStringLiteral("(none)");
        const QString g = i < got.size() ? got[i] : QStringLiteral("(none)");
        if (w != g)
            return QStringLiteral("token %1: want \"%2\", got \"%3\"").arg(i).arg(w, g);
    }
    return {};
}

} // namespace

// Eight threads highlight every case at once and get, token by token, what one thread
// got: first all in the same order on grammars nobody has compiled yet (so the threads
// compile the same states at the same moment), then each starting at another case (so
// different grammars run side by side).
TEST(Threads, ManyThreadsHighlightAsOneDoes)
{
    const LanguageRegistry registry;
    const Highlighter highlighter(&registry);
    const std::vector<ThreadCase> all = cases(registry);
    ASSERT_GE(all.size(), 50u);
    std::vector<QStringList> want;
    std::vector<GrammarPtr> copies;
    for (const ThreadCase& c : all) {
        const GrammarPtr g = registry.lookup(c.language);
        want.push_back(tokenLines(highlighter.highlight(c.text, *g)));
        copies.push_back(uncompiledCopy(*g));
    }
    for (const bool rotated : {false, true}) {
        SCOPED_TRACE(rotated ? "each thread from another case" : "all threads in the same order");
        std::vector<std::vector<QStringList>> got(kThreads, std::vector<QStringList>(all.size()));
        std::vector<QString> errors(kThreads);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                const size_t first = rotated ? size_t(t) * all.size() / kThreads : 0;
                try {
                    for (size_t k = 0; k < all.size(); ++k) {
                        const size_t i = (first + k) % all.size();
                        got[size_t(t)][i] = tokenLines(highlighter.highlight(all[i].text, *copies[i]));
                    }
                } catch (const std::exception& e) {
                    errors[size_t(t)] = QString::fromUtf8(e.what());
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(errors[size_t(t)], QString()) << "thread " << t;
            for (size_t i = 0; i < all.size(); ++i)
                EXPECT_EQ(firstDifference(want[i], got[size_t(t)][i]), QString())
                    << "thread " << t << ", " << all[i].language.toStdString();
        }
    }
}
