#pragma once
// Import of a set folder into the project store: videos, posters, recipes and texts.
#include "app/data/project_store.h"
#include "app/services/promo/recipe/manifest.h"

#include <qcoro/qcorotask.h>

namespace promo {

// Completes the manifest from the folder's files, keeps the user's edited texts, writes
// each video's text file and answers the manifest as read. A write the database refuses
// because another program holds it waits and is tried again (data::whileBusy); other
// store failures, and one that outlasts that, propagate.
QCoro::Task<Manifest> importSet(data::ProjectStore& store, models::VideoSet set);

} // namespace promo
