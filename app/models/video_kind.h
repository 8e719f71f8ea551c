#pragma once
#include <QString>

namespace models {

// Main video of a set or a short; stored by name.
enum class VideoKind { main, short_ };

QString videoKindName(VideoKind kind); // "main", "short"
// Exactly "short" gives short_; every other text gives main.
VideoKind parseVideoKind(const QString& name);

} // namespace models
