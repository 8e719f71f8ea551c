#include "app/models/ui_language.h"

namespace {
bool russian = false;
}

bool labelsInRussian() { return russian; }

void setLabelsInRussian(bool ru) { russian = ru; }
