// Node files: a subtree as JSON, read and written through the type registry.
//
//   {"name": "Panel", "tag": "", "active": true, "id": "panel",
//    "position": [0,0,0], "rotation": [0,90,0], "scale": [1,1,1],
//    "components": [{"type": "Slider", "enabled": true, "fields": {"value": 0.5}}],
//    "children": [ ... ]}
//
// A file holds one such node or {"nodes": [...]} for several roots. References inside
// fields name nodes by path from the file's root node ("" is the root, "Panel/Width"),
// by "#id", or by "/Root/Child" from the scene root; components add "component": type.
// Resources and templates are named {"mesh": "name"}, {"template": "name"} and found
// through a ResourceResolver.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/field.h"
#include "engine/core/fwd.h"
#include "engine/core/result.h"

namespace sv {

class ResourceResolver {
 public:
  virtual ~ResourceResolver() = default;
  virtual std::shared_ptr<Resource> find_resource(std::string_view kind, std::string_view name) = 0;
  virtual Node* find_template(std::string_view name) = 0;
};

// Builds the nodes (inactive while fields are filled, so awake sees them set), then
// activates them as authored. On any error nothing is left in the scene.
Result<std::vector<Node*>> load_nodes(Scene& scene, const Json& file, Node* parent = nullptr,
                                      ResourceResolver* resources = nullptr);
Result<std::vector<Node*>> load_nodes(Scene& scene, std::string_view text, Node* parent = nullptr,
                                      ResourceResolver* resources = nullptr);
inline Result<std::vector<Node*>> load_nodes(Scene& scene, const std::string& text, Node* parent = nullptr,
                                             ResourceResolver* resources = nullptr) {
  return load_nodes(scene, std::string_view(text), parent, resources);
}
inline Result<std::vector<Node*>> load_nodes(Scene& scene, const char* text, Node* parent = nullptr,
                                             ResourceResolver* resources = nullptr) {
  return load_nodes(scene, std::string_view(text), parent, resources);
}

Json node_to_json(const Node& node);
// Pretty JSON of a subtree with components and field values.
std::string dump(const Node& node);

}  // namespace sv
