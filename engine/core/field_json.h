// field.h with the document type complete, for code that builds or reads the JSON itself
// (codecs written out of line, screen files, the dump). Component code includes field.h
// or registry.h only.
#pragma once
#include <nlohmann/json.hpp>

#include "engine/core/field.h"
