/*
 * Joins an item's title, description and hashtags into one post and fits it to a limit in stages.
 * The whole text is used if it fits, then only the description is shortened, and as a last resort
 * headOf cuts the joined text.
 */
#include "app/services/publish/platforms/post_text.h"

#include "app/services/publish/publish_types.h"
#include "support/es_text.h"

namespace publish {

namespace {

QString joinParts(const QString& title, const QString& description, const QString& hashtags)
{
    QStringList parts;
    for (const QString* part : {&title, &description, &hashtags})
        if (!part->isEmpty())
            parts << *part;
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

QString headOf(const QString& text, qsizetype count)
{
    if (count >= text.size())
        return text;
    if (count > 0 && text.at(count - 1).isHighSurrogate() && text.at(count).isLowSurrogate())
        --count;
    return text.left(count);
}

QString postText(const PublishItem& item, int max, bool withTitle)
{
    const QString title = withTitle ? support::esTrim(item.title) : QString();
    const QString hashtags = support::esTrim(item.hashtags);
    const QString description = support::esTrim(item.description);
    QString post = joinParts(title, description, hashtags);
    if (post.size() <= max)
        return post;

    // What is left for the description after the other parts, their two-character separators and
    // the "…". With a limit of 100, a title of 20 and hashtags of 10 it is 100 − 22 − 12 − 1 = 65.
    qsizetype room = max;
    if (!title.isEmpty())
        room -= title.size() + 2;
    if (!hashtags.isEmpty())
        room -= hashtags.size() + 2;
    room -= 1;
    if (room > 40) {
        QString cut = headOf(description, room);
        qsizetype space = -1;
        for (qsizetype i = cut.size() - 1; i >= 0; --i)
            if (support::isEsSpace(cut.at(i).unicode())) {
                space = i;
                break;
            }
        // A word break counts only in the second half: with room 65 a space at 40 is used, one at
        // 20 would lose too much.
        if (space > room / 2.0)
            cut = cut.left(space);
        post = joinParts(title, support::esTrimEnd(cut) + QStringLiteral("…"), hashtags);
        if (post.size() <= max)
            return post;
    }
    return headOf(post, max);
}

} // namespace publish
