/*
 * Lists the authored fields of registered component types, as plain lines for one component or as
 * Markdown tables for the model components. run_fields_command turns away a missing name and
 * run_fields picks the form. Both builders register the types before any lookup and filter through
 * authored(); they only return text, so printing and exit codes stay with the two run functions.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "app/bundles/model_components.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/commands.h"
#include "apps/shadeview/fields.h"
#include "engine/core/registry.h"

namespace sv {

namespace {

const char* kUndescribed = "(not described yet)";

// The components of a model bundle beside the product's own: the engine's that models carry.
const std::string_view kEngineModelComponents[] = {"Animator", "BoxCollider"};

// The pointers refer into t.fields, so they hold only while that TypeInfo is alive and its list
// unchanged. Declaration order is kept.
std::vector<const FieldInfo*> authored(const TypeInfo& t) {
  std::vector<const FieldInfo*> out;
  for (const FieldInfo& f : t.fields)
    if (f.authored) out.push_back(&f);
  return out;
}

std::string cell(std::string s) {
  // A table cell holds no bar and no line break.
  std::string out;
  // "a|b" becomes "a\|b", which Markdown shows as a bar instead of starting a new column.
  for (char c : s) out += c == '|' ? std::string("\\|") : c == '\n' ? std::string(" ") : std::string(1, c);
  return out;
}

}  // namespace

Result<std::string> field_lines(std::string_view component) {
  register_all_types();
  const TypeInfo* t = Registry::instance().find(component);
  if (!t) return make_error(ErrorKind::not_found, "no component type " + std::string(component) + " is registered");
  std::string out;
  for (const FieldInfo* f : authored(*t))
    out += f->name + "  " + f->kind + "  " + (f->description.empty() ? kUndescribed : f->description) + "\n";
  return out;
}

std::string fields_guide_table() {
  register_all_types();
  std::vector<std::string> names(app::model_component_types().begin(), app::model_component_types().end());
  names.insert(names.end(), std::begin(kEngineModelComponents), std::end(kEngineModelComponents));
  // Compares letters without case, so "animator" sorts before "BoxCollider", where a plain
  // comparison would put capitals first.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return std::tolower(x) < std::tolower(y); });
  });
  std::string out;
  for (const std::string& n : names) {
    // A name the registry does not know still gets its heading, followed by "No authored fields.";
    // field_lines reports an error for the same name.
    const TypeInfo* t = Registry::instance().find(n);
    out += "#### `" + n + "`\n\n";
    auto fields = t ? authored(*t) : std::vector<const FieldInfo*>{};
    if (fields.empty()) {
      out += "No authored fields.\n\n";
      continue;
    }
    out += "| field | kind | what it does |\n|---|---|---|\n";
    for (const FieldInfo* f : fields)
      out += "| `" + f->name + "` | " + cell(f->kind) + " | " + cell(f->description.empty() ? kUndescribed : f->description) +
             " |\n";
    out += "\n";
  }
  return out;
}

int run_fields(std::string_view component) {
  // "--guide" arrives in the same argument as a component name, so it is tested before any lookup.
  if (component == "--guide") {
    std::fputs(fields_guide_table().c_str(), stdout);
    return 0;
  }
  auto lines = field_lines(component);
  if (!lines) {
    std::fprintf(stderr, "shadeview fields: %s\n", lines.error().message.c_str());
    return 1;
  }
  std::fputs(lines->c_str(), stdout);
  return 0;
}

int run_fields_command(const CommandOptions& options) {
  if (options.component.empty()) {
    std::fprintf(stderr, "shadeview fields: name a component type (or --guide)\n");
    return 2;
  }
  return run_fields(options.component);
}

}  // namespace sv
