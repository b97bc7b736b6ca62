// What a model author may write into a component's fields, printed from the type registry:
// `shadeview fields COMPONENT` and the table of content/models/README.md (a test keeps the
// guide's table equal to fields_guide_table()).
#pragma once
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace sv {

// A registered component's authored fields, one a line: "name  kind  what it does".
Result<std::string> field_lines(std::string_view component);
// The guide's table: every component a model bundle may carry, with its authored fields.
std::string fields_guide_table();

int run_fields(std::string_view component);

}  // namespace sv
