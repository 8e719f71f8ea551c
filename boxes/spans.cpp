#include "boxes/spans.h"

#include <array>

namespace boxes {

SpanStyle::SpanStyle(std::optional<TextStyle> style)
{
    if (!style)
        return;
    static thread_local std::array<std::weak_ptr<const TextStyle>, 8> recent;
    static thread_local std::size_t next = 0;
    for (const auto& weak : recent) {
        if (auto shared = weak.lock(); shared && *shared == *style) {
            _style = std::move(shared);
            return;
        }
    }
    _style = std::make_shared<const TextStyle>(std::move(*style));
    recent[next++ % recent.size()] = _style;
}

SpanStyle::operator std::optional<TextStyle>() const
{
    if (!_style)
        return std::nullopt;
    return *_style;
}

bool SpanStyle::operator==(const SpanStyle& other) const
{
    if (_style == other._style)
        return true;
    return _style && other._style && *_style == *other._style;
}

std::shared_ptr<const TextSpan> TextSpan::rebuilt(std::optional<TextStyle> newStyle, std::optional<QString> newText,
                                                  InlineSpans newChildren) const
{
    return std::make_shared<const TextSpan>(std::move(newText), std::move(newStyle), std::move(newChildren));
}

namespace {

void appendPlain(const InlineSpan& span, QString& out)
{
    if (dynamic_cast<const PlaceholderSpan*>(&span)) {
        out += kPlaceholderChar;
        return;
    }
    if (const auto* t = dynamic_cast<const TextSpan*>(&span)) {
        if (t->text)
            out += *t->text;
        for (const InlineSpanPtr& child : t->children)
            appendPlain(*child, out);
    }
}

void collectOffsets(const InlineSpan& span, qsizetype& offset, QList<int>& out)
{
    if (dynamic_cast<const PlaceholderSpan*>(&span)) {
        out << int(offset);
        ++offset;
        return;
    }
    if (const auto* t = dynamic_cast<const TextSpan*>(&span)) {
        if (t->text)
            offset += t->text->size();
        for (const InlineSpanPtr& child : t->children)
            collectOffsets(*child, offset, out);
    }
}

} // namespace

QString plainText(const InlineSpan& span)
{
    QString out;
    appendPlain(span, out);
    return out;
}

qsizetype plainTextLength(const InlineSpan& span) { return plainText(span).size(); }

QList<int> placeholderOffsets(const InlineSpan& span)
{
    QList<int> out;
    qsizetype offset = 0;
    collectOffsets(span, offset, out);
    return out;
}

std::shared_ptr<const TextSpan> textSpan(QString text, std::optional<TextStyle> style)
{
    return std::make_shared<const TextSpan>(std::move(text), std::move(style));
}

} // namespace boxes
