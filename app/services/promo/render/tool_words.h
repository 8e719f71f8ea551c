#pragma once
// What an outside tool of the render (framegrab, ffmpeg, ffprobe) said, for the interface:
// a message the tool is known to give reads in the interface language with its names and
// numbers kept; any other message is the interface's own headline with the tool's words
// after it as they came. Nothing here throws.
#include <QString>

namespace promo {

// `said` is one line of the tool (its "framegrab: " prefix may stay); `headline` is what
// the interface says of an unknown message ("The preview failed"). Empty `said` gives the
// headline alone; an empty headline (the caller says one) gives the words alone.
QString toolWords(const QString& said, const QString& headline);

} // namespace promo
