#pragma once
// Import of a set folder into the project store: videos, posters, recipes and texts.
#include "app/data/project_store.h"
#include "app/services/promo/recipe/manifest.h"

#include <qcoro/qcorotask.h>

namespace promo {

// Completes the manifest from the folder's files, keeps the user's edited texts, writes
// each video's text file and answers the manifest as read. Store failures propagate.
QCoro::Task<Manifest> importSet(data::ProjectStore& store, models::VideoSet set);

} // namespace promo
