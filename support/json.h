#pragma once
// The complete JSON type with the Qt helpers: include this (not nlohmann's header) in the
// files that build or read JSON values; headers include "support/json_text.h" instead.
#include <nlohmann/json.hpp>

#include "support/json_text.h"
