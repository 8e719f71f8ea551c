/*
 * Turns set statuses into their stored names and back through one table.
 */
#include "app/models/set_status.h"

#include "app/models/enum_names.h"

namespace models {

namespace {
// The names stand in the order of the enumerators, so a status added to the enum needs its name
// here at the same place.
constexpr EnumNames<SetStatus, SetStatus::limit> setStatusNames(u"queued", u"running", u"done", u"failed",
                                                                u"stopped", u"interrupted", u"limit");
}

QString setStatusName(SetStatus status)
{
    return setStatusNames.name(status);
}

SetStatus parseSetStatus(const QString& name)
{
    return setStatusNames.find(name).value_or(SetStatus::failed);
}

} // namespace models
