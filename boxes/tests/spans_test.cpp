#include "boxes/spans.h"
#include "boxes/style_runs.h"

#include "boxes/tests/probe_box.h"
#include "boxes/tests/span_fixtures.h"
#include "testing/base/small_stack.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>

using namespace boxes;
using namespace boxes::testing;

namespace {

// A kind of span with a field of its own, which a cut keeps.
class TaggedSpan final : public TextSpan {
public:
    TaggedSpan(QString tag, std::optional<QString> text, std::optional<TextStyle> style, InlineSpans children)
        : TextSpan(std::move(text), std::move(style), std::move(children)), tag(std::move(tag))
    {
    }
    std::shared_ptr<const TextSpan> rebuilt(std::optional<TextStyle> newStyle, std::optional<QString> newText,
                                            InlineSpans newChildren) const override
    {
        return std::make_shared<const TaggedSpan>(tag, std::move(newText), std::move(newStyle), std::move(newChildren));
    }
    const QString tag;
};

// Every span of kind `T` in `span`, in text order.
template <typename T> void collect(const InlineSpanPtr& span, QList<const T*>& out)
{
    if (const auto* t = dynamic_cast<const T*>(span.get()))
        out << t;
    if (const auto* t = dynamic_cast<const TextSpan*>(span.get()))
        for (const InlineSpanPtr& child : t->children)
            collect(child, out);
}

// `length` characters of `whole` from `from`, sharing its characters (as a parser's slices do).
QString slice(const QString& whole, qsizetype from, qsizetype length)
{
    QString::DataPointer shared = whole.data_ptr();
    shared.ptr += from;
    shared.size = length;
    return QString(std::move(shared));
}

} // namespace

// A paragraph late in a long document: its texts are slices far into the document's string.
TEST(Spans, ATextOfSlicesTakesOnlyItsOwnCharacters)
{
    const QString whole = QString(1 << 20, u'x') + QStringLiteral("one two three");
    const QString one = slice(whole, 1 << 20, 4), two = slice(whole, (1 << 20) + 4, 9);
    const InlineSpanPtr alone = spans({textSpan(one)});
    EXPECT_EQ(plainText(*alone).constData(), one.constData()); // one piece is shared as it is
    EXPECT_EQ(walkSpans(*alone, TextStyle()).text.constData(), one.constData());
    const InlineSpanPtr joined =
        spans({textSpan(one), std::make_shared<const PlaceholderSpan>(std::make_shared<ProbeBox>()), textSpan(two)});
    for (const QString& text : {plainText(*joined), walkSpans(*joined, TextStyle()).text}) {
        EXPECT_EQ(text, QStringLiteral("one ") + kPlaceholderChar + QStringLiteral("two three"));
        EXPECT_LT(text.capacity(), 1024) << "room kept for the characters before the slices";
    }
    std::optional<QString> copied = one;
    appendSelectedPart(copied, u"\n", two);
    EXPECT_EQ(*copied, QStringLiteral("one \ntwo three"));
    EXPECT_LT(copied->capacity(), 1024);
}

TEST(Spans, AFewLineBreaksLeaveTheTreeWhole)
{
    const InlineSpanPtr tree = spans({textSpan(QStringLiteral("a\nb\nc")), textSpan(QStringLiteral("d"), sized(20))});
    const QList<InlineSpanPtr> pieces = splitAtLineBreaks(tree, 3);
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(pieces[0], tree);
}

TEST(Spans, ManyLineBreaksCutTheTreeIntoPiecesOfAFewLines)
{
    // Lines in a styled span, in a tagged span, through a placeholder and in plain text.
    InlineSpans children;
    for (int i = 0; i < 10; ++i) {
        children << textSpan(QStringLiteral("a%1 ").arg(i));
        children << std::make_shared<const TaggedSpan>(QStringLiteral("tag"), QStringLiteral("b\nc"), sized(20),
                                                       InlineSpans{textSpan(QStringLiteral(" d\n"), sized(30))});
        children << std::make_shared<const PlaceholderSpan>(std::make_shared<ProbeBox>());
        children << textSpan(QStringLiteral("\n"));
    }
    const InlineSpanPtr tree = spans(children, sized(12));
    const QString whole = plainText(*tree);

    const QList<InlineSpanPtr> pieces = splitAtLineBreaks(tree, 4);
    QStringList texts;
    for (const InlineSpanPtr& piece : pieces) {
        texts << plainText(*piece);
        EXPECT_LE(texts.back().count(u'\n'), 3) << texts.back().toStdString(); // 4 lines at most
        ASSERT_TRUE(dynamic_cast<const TextSpan*>(piece.get()));
        EXPECT_EQ(static_cast<const TextSpan&>(*piece).style, sized(12)); // the root's style in each
    }
    EXPECT_EQ(pieces.size(), whole.count(u'\n') / 4 + 1);
    EXPECT_EQ(texts.join(u'\n'), whole); // the break at each cut is dropped, nothing else

    // A tagged span cut between pieces is a tagged span in each, with its style.
    QList<const TaggedSpan*> tagged;
    for (const InlineSpanPtr& piece : pieces)
        collect(piece, tagged);
    EXPECT_GT(tagged.size(), 10);
    for (const TaggedSpan* t : tagged) {
        EXPECT_EQ(t->tag, QStringLiteral("tag"));
        EXPECT_EQ(t->style, sized(20));
    }
    QList<const PlaceholderSpan*> placeholders;
    for (const InlineSpanPtr& piece : pieces)
        collect(piece, placeholders);
    EXPECT_EQ(placeholders.size(), 10);
}

TEST(Spans, ADeepTreeIsFreedOnASmallStack)
{
    // Each span the only child of the next: freed by recursion, it would need about a
    // hundred bytes of stack per level.
    const bool ended = testing_support::runOnThread([] {
        InlineSpanPtr span = std::make_shared<const TextSpan>(QStringLiteral("x"));
        for (int level = 0; level < 200'000; ++level)
            span = std::make_shared<const TextSpan>(std::nullopt, std::nullopt, InlineSpans{span});
        InlineSpanPtr shared = span;
        span.reset();
        shared.reset();
    });
    EXPECT_TRUE(ended);
}

// A tree let go in slices is freed over passes of the event loop, all of it; a tree held
// elsewhere stays whole with its holder.
TEST(Spans, ATreeReleasedInSlicesIsFreedBetweenEvents)
{
    InlineSpans rows;
    for (int k = 0; k < 20000; ++k)
        rows << spans({textSpan(QStringLiteral("a")), textSpan(QStringLiteral("b"))});
    InlineSpanPtr tree = spans(rows);
    const std::weak_ptr<const InlineSpan> first = rows.front(), last = rows.back();
    const std::weak_ptr<const InlineSpan> leaf = std::static_pointer_cast<const TextSpan>(rows.back())->children.back();
    rows.clear();
    releaseInSlices(std::move(tree));
    EXPECT_FALSE(first.expired() || last.expired() || leaf.expired());
    for (int pass = 0; pass < 10000 && !(first.expired() && last.expired() && leaf.expired()); ++pass)
        QCoreApplication::processEvents();
    EXPECT_TRUE(first.expired() && last.expired() && leaf.expired());

    tree = spans({textSpan(QStringLiteral("x"))});
    InlineSpanPtr held = tree;
    const std::weak_ptr<const InlineSpan> root = tree;
    releaseInSlices(std::move(tree));
    QCoreApplication::processEvents();
    EXPECT_FALSE(root.expired());
    held.reset();
    EXPECT_TRUE(root.expired());
}
