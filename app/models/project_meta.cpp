#include "app/models/project_meta.h"

#include "app/core/utils.h"

QString ProjectMeta::cloudFolder() const { return slugify(name) + u'-' + id.left(6); }
