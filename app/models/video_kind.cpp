/*
 * Turns video kinds into their stored names and back through one table, with main for an unknown
 * name.
 */
#include "app/models/video_kind.h"

#include "app/models/enum_names.h"

namespace models {

namespace {
// In the order of the enumerators; short_ is passed as the last one.
constexpr EnumNames<VideoKind, VideoKind::short_> videoKindNames(u"main", u"short");
}

QString videoKindName(VideoKind kind)
{
    return videoKindNames.name(kind);
}

VideoKind parseVideoKind(const QString& name)
{
    return videoKindNames.find(name).value_or(VideoKind::main);
}

} // namespace models
