#include "boxes/spans.h"

namespace boxes {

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
