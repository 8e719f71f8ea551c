#include "app/models/set_status.h"

#include <array>

namespace {
constexpr std::array<const char16_t*, 7> names = {
    u"queued", u"running", u"done", u"failed", u"stopped", u"interrupted", u"limit"};
}

QString setStatusName(SetStatus status)
{
    return QString::fromUtf16(names[size_t(status)]);
}

SetStatus parseSetStatus(const QString& name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (name == QStringView(names[i]))
            return SetStatus(i);
    return SetStatus::failed;
}
