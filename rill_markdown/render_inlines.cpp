// The inline builders of `shared_render.h`.
#include "rill_markdown/custom_views/data_url.h"
#include "rill_markdown/custom_views/hanging_item.h"
#include "rill_markdown/custom_views/image_loader.h"
#include "rill_markdown/custom_views/image_view.h"
#include "rill_markdown/custom_views/source_tag.h"
#include "rill_markdown/shared_render.h"
#include "rill_markdown/theme.h"

namespace rill {

InlineSpanPtr inlineCodeSpan(const LayoutContext& context, const QString& code, const RillMarkdownConfig& config)
{
    const InlineCodeStyle style = RillMarkdownTheme::of(context).inlineCodeStyle;
    // The code style is applied over the running text style, so code in a heading starts from the
    // heading's style.
    return std::make_shared<const CodeTextSpan>(code, style.applyTo(config.style()), style);
}

InlineSpanPtr _latexSpan(const LayoutContext& context, const RillMarkdownConfig& config, const SpanWrap& wrap,
                         const QString& tex)
{
    // False makes `latexView` use a scale of 1.0. With the ambient scale as well, a formula at
    // scale 2 would be enlarged twice, to 4.
    return wrap(latexView(context, config, tex, false)); // the paragraph magnifies it
}

// A paragraph lays its embedded boxes out with text scaling off: no box of its own switches it off.
InlineSpanPtr scaledViewSpan(BoxPtr view, PlaceholderAlignment alignment)
{
    return std::make_shared<const PlaceholderSpan>(std::move(view), alignment);
}

InlineSpanPtr imageSpan(const LayoutContext&, const RillMarkdownConfig&, std::optional<double> height,
                        const QString& url, std::optional<double> width)
{
    std::shared_ptr<ImageSource> source;
    // A data URL carries its own bytes, so they are decoded here without the loader; other
    // addresses go through the shared loader.
    if (_isDataUrl(url))
        source = ImageSource::loaded(decodeImageBytes(_dataUrlBytes(url)));
    else
        source = ImageLoader::instance().load(url);
    // The parameters give height before width, but the box takes width first.
    return scaledViewSpan(std::make_shared<ImageViewBox>(std::move(source), width, height), PlaceholderAlignment::bottom);
}

InlineSpanPtr sourceTagSpan(const LayoutContext& context, const QString& label, const RillMarkdownConfig& config,
                            const std::optional<QString>&)
{
    // `resolve` has to leave colour, size and shape set, since they are read without a fallback.
    // Only the padding has one, and it lies outside the tag.
    const SourceTagStyle style =
        resolvedStyleSheet(context, config).sourceTag.value_or(SourceTagStyle()).resolve();
    BoxPtr tag = std::make_shared<SourceTagBox>(label, *style.backgroundColor, *style.size, *style.shape);
    return scaledViewSpan(std::make_shared<PaddingBox>(tag, style.padding.value_or(EdgeInsets::all(2))),
                          PlaceholderAlignment::middle);
}

} // namespace rill
