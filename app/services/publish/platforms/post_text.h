#pragma once
// Fitting a video's text into a platform's length limit.
#include <QString>

namespace publish {

struct PublishItem;

// The text post of the item (title, description, hashtags, non-empty ones joined by a
// blank line) of at most `max` UTF-16 units. A description that must be cut ends with
// "…" and keeps whole words where it can; a cut never splits a surrogate pair.
QString postText(const PublishItem& item, int max, bool withTitle = true);

// The first `count` UTF-16 units, one less when the cut would split a surrogate pair.
QString headOf(const QString& text, qsizetype count);

} // namespace publish
