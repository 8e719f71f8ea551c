#include "app/models/project_meta.h"

#include "app/core/utils.h"

using namespace core;

namespace models {

// Both parts as slugs: the id is read from the project's database, which a cloned folder
// brings, and a "/" or ".." there would lead the backup and its deletion elsewhere on the Disk
// (the ids the program makes are slugs already, so their folder stays as it was).
QString ProjectMeta::cloudFolder() const { return slugify(name) + u'-' + slugify(id.left(6)); }

} // namespace models
