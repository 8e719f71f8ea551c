#include "app/models/project_meta.h"

#include "app/core/utils.h"

using namespace core;

namespace models {

QString ProjectMeta::cloudFolder() const { return slugify(name) + u'-' + id.left(6); }

} // namespace models
