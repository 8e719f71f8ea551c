/*
 * Copies a post with a new time, leaving the original untouched.
 */
#include "app/services/publish/publish_types.h"

namespace publish {

PublishItem PublishItem::withAt(const QDateTime& time) const
{
    PublishItem copy = *this;
    copy.publishAt = time;
    return copy;
}

} // namespace publish
