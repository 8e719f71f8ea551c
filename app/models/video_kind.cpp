#include "app/models/video_kind.h"

QString videoKindName(VideoKind kind)
{
    return kind == VideoKind::short_ ? QStringLiteral("short") : QStringLiteral("main");
}

VideoKind parseVideoKind(const QString& name)
{
    return name == u"short" ? VideoKind::short_ : VideoKind::main;
}
