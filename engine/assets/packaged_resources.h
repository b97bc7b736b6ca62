// Templates and pictures that ship with the app, for components that look them up by name
// (the menu button "Categorie", the built-in model, the catalogue's pictures) and for the
// screen files that reference them.
//
// A template is a node file: content/templates/<name>.json, or a resource <name>.json in
// content/resources. Each is read once into a dormant scene (no hooks run there) and kept for
// the run; sv::instantiate copies it into the live scene.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/fwd.h"
#include "engine/core/node_file.h"
#include "engine/core/result.h"
#include "engine/render/fwd.h"
#include "engine/render/image.h"

namespace sv {

// The template of that name, or null (logged once per lookup) when none ships or it does
// not read.
sv::Node* FindPackagedTemplate(std::string_view name);
// Forgets the templates read so far (a test that changes the content root).
void ClearPackagedTemplates();

// A packaged picture by name (a .png / .jpg resource), read once; null when there is none.
std::shared_ptr<sv::Sprite> FindPackagedSprite(std::string_view name);
// Decoding is the drawing backend's (libpng); the app installs it. Without a decoder a
// sprite keeps its name and an empty picture, which is all headless logic needs.
using PictureDecoder = std::function<sv::Result<sv::Image>(const std::string& path)>;
void SetPackagedPictureDecoder(PictureDecoder decoder);

// A packaged material, content/resources/materials/<name>.json, read once; null when none.
std::shared_ptr<sv::Material> FindPackagedMaterial(std::string_view name);

// Resolves {"template": name}, {"sprite": name}, {"texture": name} and {"material": name} to
// the packaged ones above, and the render module's built-in meshes, materials and shaders.
class PackagedResources final : public sv::ResourceResolver {
 public:
  std::shared_ptr<sv::Resource> find_resource(std::string_view kind, std::string_view name) override;
  sv::Node* find_template(std::string_view name) override;
};

}  // namespace sv
