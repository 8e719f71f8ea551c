/*
 * Builds the key a post's life is filed under and tells whether a waiting outcome means the post
 * is already out.
 */
#include "app/services/publish/queue/post_life.h"

using namespace models;

namespace publish {

QString PostLife::keyOf(const QString& projectDir, const QString& placementId)
{
    return projectDir + u'|' + placementId;
}

bool PostLife::posted() const
{
    return stage == PostStage::recorded && outcome &&
           (outcome->status == PlacementStatus::published || outcome->status == PlacementStatus::scheduled);
}

} // namespace publish
