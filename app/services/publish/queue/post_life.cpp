#include "app/services/publish/queue/post_life.h"

#include "app/services/publish/queue/publish_job.h"

using namespace models;

namespace publish {

QString PostLife::key() const
{
    return PublishJob::keyOf(projectDir, placementId);
}

bool PostLife::posted() const
{
    return stage == PostStage::recorded && outcome &&
           (outcome->status == PlacementStatus::published || outcome->status == PlacementStatus::scheduled);
}

} // namespace publish
