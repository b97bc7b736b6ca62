/*
 * Resolves names to shared textures, sprites, materials and template nodes, building each on first
 * request and answering later ones from a cache. A sprite is built on the texture of the same
 * name, and find_resource picks the route by kind. While a template loads, this object is handed
 * to load_nodes as the resolver. A name that isn't found is not remembered, so the next request
 * searches again.
 */
#include "apps/shadeview/resources.h"

#include "engine/assets/packaged.h"
#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/register.h"

namespace sv {
namespace {
PackagedResources* g_resources = nullptr;
}

PackagedResources* packaged_resources() { return g_resources; }
// Stores the bare pointer without taking ownership, so whoever sets it must clear or replace it
// before the object dies.
void set_packaged_resources(PackagedResources* r) { g_resources = r; }

PackagedResources::PackagedResources(ImageLoader loader) : loader_(std::move(loader)) {}

std::shared_ptr<Texture> PackagedResources::texture(std::string_view name) {
  // The kind prefix keeps "texture:logo" and "sprite:logo" apart in the one map, which is what
  // makes the static casts on a hit valid.
  std::string key = "texture:" + std::string(name);
  if (auto it = cache_.find(key); it != cache_.end()) return std::static_pointer_cast<Texture>(it->second);
  auto path = sv::find_resource(name, {".png", ".jpg"});
  if (!path) return nullptr;
  auto tex = std::make_shared<Texture>();
  tex->name = std::string(name);
  if (loader_) {
    auto img = loader_(path->string());
    if (img)
      tex->image = std::make_shared<Image>(std::move(*img));
    else
      log_warning("picture " + path->string() + " not loaded: " + img.error().message);
  }
  // With no loader or a failed load the texture still gets an empty image, and being cached, it is
  // not tried again.
  if (!tex->image) tex->image = std::make_shared<Image>();
  cache_[key] = tex;
  return tex;
}

std::shared_ptr<Sprite> PackagedResources::sprite(std::string_view name) {
  std::string key = "sprite:" + std::string(name);
  if (auto it = cache_.find(key); it != cache_.end()) return std::static_pointer_cast<Sprite>(it->second);
  auto tex = texture(name);
  if (!tex) return nullptr;
  auto s = std::make_shared<Sprite>();
  s->name = std::string(name);
  s->texture = tex;
  cache_[key] = s;
  return s;
}

std::shared_ptr<Resource> PackagedResources::find_resource(std::string_view kind, std::string_view name) {
  if (kind == "sprite") return sprite(name);
  if (kind == "texture") return texture(name);
  if (kind == "mesh") {
    return builtin_render_resource(kind, name);
  }
  if (kind == "material") {
    std::string key = "material:" + std::string(name);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    auto m = std::make_shared<Material>(find_shader(name), std::string(name));
    cache_[key] = m;
    return m;
  }
  return nullptr;
}

Node* PackagedResources::find_template(std::string_view name) {
  if (auto it = template_cache_.find(name); it != template_cache_.end()) return it->second;
  // Templates ship in content/templates (the built-in model) or as resources (the menu button).
  std::string rel = "templates/" + std::string(name) + ".json";
  auto in_templates = packaged_path(rel);
  if (!in_templates) return nullptr;
  if (!std::filesystem::is_regular_file(*in_templates)) {
    auto path = sv::find_resource(name, {".json"});
    if (!path) return nullptr;
    // read_packaged_text is given a path relative to the content root, so the path found by the
    // search is converted first.
    rel = std::filesystem::relative(*path, content_root()).generic_string();
  }
  auto text = read_packaged_text(rel);
  if (!text) {
    log_error("template " + std::string(name) + ": " + text.error().message);
    return nullptr;
  }
  auto nodes = load_nodes(templates_, *text, nullptr, this);
  if (!nodes || nodes->empty()) {
    log_error("template " + std::string(name) + ": " + (nodes ? std::string("empty") : nodes.error().message));
    return nullptr;
  }
  // Only the first root can be reached by name; the cached pointer refers to a node loaded into
  // templates_.
  Node* root = nodes->front();
  template_cache_[std::string(name)] = root;
  return root;
}

}  // namespace sv
