/*
 * Checks how inline markdown becomes spans and boxes: links, decorations, footnote marks, formulas
 * and images given as data URLs. A short source is rendered into spans, which are searched by
 * type, and laid out where the resulting boxes matter. The image checks build PNG bytes in memory,
 * wrap them in a data URL and read a pixel back from the image box. Decoded data URLs stay in a
 * cache shared by the whole process, so the test of its limits empties it before counting and
 * again at the end.
 */
#include "render_fixtures.h"

#include "rill_markdown/custom_views/data_url.h"
#include "rill_markdown/custom_views/image_view.h"

#include "orin_latex_view/src/math_view.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

QStringList texts(const InlineSpans& spans)
{
    // Spans with null or empty text are skipped, so a span that only groups children adds no entry
    // of its own.
    QStringList out;
    for (const auto& s : spansOf<TextSpan>(spans)) {
        if (s->text && !s->text->isEmpty())
            out << *s->text;
    }
    return out;
}

QByteArray pngBytes(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs a device that is already open for writing; the buffer writes straight
    // into `bytes`.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString dataUrl(const QByteArray& bytes, const QString& prefix = u"data:image/png;base64,"_qs)
{
    return prefix + QString::fromLatin1(bytes.toBase64());
}

// The one image of `text`, laid out; the root stays until the next call.
ImageViewBox* onlyImage(const QString& text)
{
    // The returned pointer is owned by this root, so the next call leaves it dangling. A test must
    // finish with one image before it asks for another. Null means that there was no image, or
    // more than one.
    static BoxPtr root;
    root = layOut(render(text));
    const QList<ImageViewBox*> images = boxesOf<ImageViewBox>(*root);
    return images.size() == 1 ? images.first() : nullptr;
}

} // namespace

TEST(RendererInline, LinkLabelsShowImagesAsTextAndLinksAsPlainText)
{
    const InlineSpans spans = render(QStringLiteral("[see ![alt](a.png)](https://x.org)"));
    const auto links = spansOf<LinkTextSpan>(spans);
    ASSERT_EQ(links.size(), 1);
    // The label keeps the image's source as text, and the next check makes sure that no image box
    // was made beside it.
    EXPECT_TRUE(texts(links.first()->children).contains(u"![alt](a.png)"));
    EXPECT_TRUE(boxesOf<ImageViewBox>(links.first()->children).isEmpty());

    // A bare address links in a heading and a table cell, not inside a label.
    EXPECT_EQ(spansOf<LinkTextSpan>(render(QStringLiteral("# go www.example.com")), true).size(), 1);
    const BoxPtr table = layOut(render(QStringLiteral("| h |\n|---|\n| www.example.com |\n")));
    int cellLinks = 0;
    // Each paragraph's root span is wrapped in a list of one so that the same search works on it.
    // Counting over all paragraphs also covers the header cell, which must add nothing.
    for (ParagraphBox* p : boxesOf<ParagraphBox>(*table))
        cellLinks += int(spansOf<LinkTextSpan>({p->text()}).size());
    EXPECT_EQ(cellLinks, 1);
    // The label is itself an address. A second link nested in it would raise the count to two, and
    // the one link must keep the outer target.
    const auto labelled = spansOf<LinkTextSpan>(render(QStringLiteral("[www.example.com](https://a.org)")));
    ASSERT_EQ(labelled.size(), 1);
    EXPECT_EQ(labelled.first()->url, u"https://a.org");
}

TEST(RendererInline, UnderlineInsideStrikeOnlyUnderlines)
{
    const InlineSpans spans = render(QStringLiteral("~~a <u>b</u>~~"));
    // Without this flag the test would pass if no span were underlined, as the check inside the
    // loop would then never run.
    bool checked = false;
    for (const auto& s : spansOf<TextSpan>(spans)) {
        if (s->style && s->style->decoration == TextDecoration::underline) {
            checked = true;
            EXPECT_EQ(plainText(*s), u"b");
        }
    }
    EXPECT_TRUE(checked);
}

TEST(RendererInline, AFootnoteReferenceIsSmallPrimaryAndTopAligned)
{
    const LayoutContext context = contextFor();
    const MdNodePtr reference = std::make_shared<MdFootnoteReference>(3);
    const InlineSpans spans{BrindleRenderer::_inline(context, *reference, baseConfig())};
    bool found = false;
    for (const auto& placeholder : spansOf<PlaceholderSpan>(spans)) {
        // Placeholders with another alignment are passed over; `found` makes sure that at least
        // one was aligned to the top.
        if (placeholder->alignment != PlaceholderAlignment::top)
            continue;
        const QList<ParagraphBox*> numbers = boxesOf<ParagraphBox>(*placeholder->box);
        ASSERT_EQ(numbers.size(), 1);
        const auto text = std::dynamic_pointer_cast<const TextSpan>(numbers.first()->text());
        ASSERT_TRUE(text && text->style);
        EXPECT_EQ(text->text, u"3");
        EXPECT_DOUBLE_EQ(*text->style->fontSize, 9.75);
        EXPECT_EQ(text->style->color->resolve(context.colors), context.colors.primary);
        found = true;
    }
    EXPECT_TRUE(found);
}

TEST(RendererInline, FormulasGoThroughTheMathElement)
{
    const InlineSpans spans = render(QStringLiteral("x \\(\\frac{a}{b}\\) y"), contextFor(Brightness::light, 1.5));
    // The context has a text scale of 1.5, to show below that the box does not apply it a second
    // time.
    const QList<orin::MathBox*> maths = boxesOf<orin::MathBox>(spans);
    ASSERT_EQ(maths.size(), 1);
    EXPECT_EQ(maths.first()->tex(), u"\\frac{a}{b}");
    EXPECT_TRUE(maths.first()->displayMode());
    EXPECT_DOUBLE_EQ(*maths.first()->textStyle().fontSize, 15.6);
    EXPECT_EQ(maths.first()->options().strict, orin::Strict::ignore);
    EXPECT_EQ(maths.first()->textScale(), 1.0); // unscaled: the paragraph magnifies it
    bool onBaseline = false;
    for (const auto& p : spansOf<PlaceholderSpan>(spans))
        onBaseline |= dynamic_cast<orin::MathBox*>(p->box.get()) && p->alignment == PlaceholderAlignment::baseline;
    EXPECT_TRUE(onBaseline); // the math box itself: no wrapper around it

    // A formula with errors shows its source.
    const BoxPtr bad = layOut(render(QStringLiteral("\\(x^1^2\\)")));
    const QList<ParagraphBox*> shown = boxesOf<ParagraphBox>(*boxesOf<orin::MathBox>(*bad).first());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(plainText(*shown.first()->text()), u"x^1^2");
}

TEST(RendererInline, ABoldFormulaThatFailsWrappedShowsTheBareFormula)
{
    const BoxPtr root = layOut(render(QStringLiteral("**\\(a &= b \\\\ c &= d\\)**")));
    const QList<orin::MathBox*> maths = boxesOf<orin::MathBox>(*root);
    // The search also enters the box shown inside another, so one formula gives two: first the
    // wrapped attempt, then the bare formula it fell back to.
    ASSERT_EQ(maths.size(), 2);
    EXPECT_EQ(maths[0]->tex(), u"\\boldsymbol{a &= b \\\\ c &= d}");
    auto* bare = dynamic_cast<orin::MathBox*>(maths[0]->shown());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->tex(), u"a &= b \\\\ c &= d");
}

TEST(RendererInline, DataUrlsDecodeInAnyLetterCase)
{
    // Width and height differ, so swapping them would fail the size check.
    const QByteArray png = pngBytes({4, 2}, Qt::red);
    ImageViewBox* upper = onlyImage(u"![x](%1)"_qs.arg(dataUrl(png, u"DATA:IMAGE/PNG;BASE64,"_qs)));
    ASSERT_TRUE(upper);
    EXPECT_FALSE(upper->placeholder());
    ASSERT_EQ(upper->source()->image().size(), QSize(4, 2));
    EXPECT_EQ(upper->source()->image().pixel(1, 1), QColor(Qt::red).rgba());

    EXPECT_FALSE(_isDataUrl(u"data:"_qs)); // goes to the loader, which refuses it
    ImageViewBox* bare = onlyImage(u"![x](data:)"_qs);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->placeholder(), ImagePlaceholderBox::Kind::error);

    ImageViewBox* text = onlyImage(u"![x](data:text/plain;base64,aGVsbG8=)"_qs);
    ASSERT_TRUE(text);
    // The URL is well formed, but its media type is not an image, so it ends in the error
    // placeholder and yields no bytes.
    EXPECT_EQ(text->placeholder(), ImagePlaceholderBox::Kind::error);
    EXPECT_TRUE(_dataUrlBytes(u"data:text/plain;base64,aGVsbG8="_qs).isEmpty());
    // Without base64 the payload is percent-decoded: %3C gives <, %2F gives / and %3E gives >.
    EXPECT_EQ(_dataUrlBytes(u"data:image/svg+xml,%3Csvg%2F%3E"_qs), "<svg/>");
}

TEST(RendererInline, TheDataUrlCacheKeepsTheMostRecentlyUsed)
{
    dataUrlCache::clear();
    // Makes a small distinct URL for each number; for 0 the payload is the base64 of the character
    // 0, MA==.
    const auto url = [](int k) { return u"data:image/x;base64,"_qs + QString::fromLatin1(QByteArray::number(k).toBase64()); };
    _dataUrlBytes(url(0));
    _dataUrlBytes(url(1));
    // With 0 and 1 already in, k from 2 to 32 brings the total to 33 different URLs. URL 0 is not
    // asked for again and is the least recently used when room is needed.
    for (int k = 2; k < 33; ++k) {
        _dataUrlBytes(url(k));
        _dataUrlBytes(url(1)); // shown meanwhile
    }
    EXPECT_EQ(dataUrlCache::size(), dataUrlCache::kMaxEntries);
    EXPECT_FALSE(dataUrlCache::contains(url(0)));
    EXPECT_TRUE(dataUrlCache::contains(url(1)));

    // Past 32 MiB the oldest goes; a single larger entry stays.
    dataUrlCache::clear();
    // One payload of 20 MiB is below the limit, while two add up to 40 MiB, so adding the second
    // must push out the first.
    const QString big(20 * 1024 * 1024, u'a');
    const QString first = u"data:image/x,"_qs + big;
    const QString second = u"data:image/y,"_qs + big;
    _dataUrlBytes(first);
    _dataUrlBytes(second);
    EXPECT_FALSE(dataUrlCache::contains(first));
    EXPECT_TRUE(dataUrlCache::contains(second));
    EXPECT_EQ(dataUrlCache::size(), 1);
    // At 40 MiB this entry is over the limit alone. It replaces the second one and is still kept,
    // so eviction has to stop at the newest entry.
    const QString huge = u"data:image/z,"_qs + QString(40 * 1024 * 1024, u'b');
    _dataUrlBytes(huge);
    EXPECT_EQ(dataUrlCache::size(), 1);
    EXPECT_TRUE(dataUrlCache::contains(huge));
    // Frees the large entry, which would otherwise stay in memory for the tests that follow.
    dataUrlCache::clear();
}
