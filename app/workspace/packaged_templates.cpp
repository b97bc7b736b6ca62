/*
 * Loads node templates and sprites by name from the packaged files. A template is parsed once into
 * a private scene and then served from the cache. While it loads, PackagedResources resolves the
 * names inside it through the same lookup functions, so templates can nest.
 */
#include "app/workspace/packaged_templates.h"

#include <map>
#include <set>
#include <string>

#include "engine/assets/files.h"
#include "engine/assets/packaged.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/render/image.h"
#include "engine/render/register.h"

namespace {

struct Store {
  // Never destroyed: the nodes' teardown must not run after the registry's at exit.
  sv::Scene* scene = new sv::Scene(true);
  std::map<std::string, sv::Ref<sv::Node>, std::less<>> loaded;
  std::set<std::string, std::less<>> loading;  // guards templates that name themselves
  SpriteLoader sprite_loader;
};

Store& store() {
  static Store* s = new Store();
  return *s;
}

// The templates folder is tried first; the general resource search is the fallback.
sv::Result<std::string> template_text(std::string_view name) {
  std::string file = "templates/" + std::string(name) + ".json";
  if (auto p = sv::packaged_path(file); p && std::filesystem::is_regular_file(*p)) return sv::read_file_text(*p);
  auto r = sv::find_resource(name, {".json"});
  if (!r) return r.error();
  return sv::read_file_text(*r);
}

// The result carries names only: the texture object is created without reading the image file
// found.
std::shared_ptr<sv::Sprite> default_sprite(std::string_view name) {
  auto file = sv::find_resource(name, {".png", ".jpg", ".jpeg"});
  if (!file) return nullptr;
  auto sprite = std::make_shared<sv::Sprite>();
  sprite->name = std::string(name);
  sprite->texture = std::make_shared<sv::Texture>();
  sprite->texture->name = std::string(name);
  return sprite;
}

}  // namespace

sv::Node* FindPackagedTemplate(std::string_view name) {
  Store& s = store();
  // An entry whose node is gone does not count as a hit, so the template is loaded again.
  if (auto it = s.loaded.find(name); it != s.loaded.end() && it->second) return it->second.get();
  // A name still in loading means the template refers to itself, directly or through another one;
  // returning null ends the recursion.
  if (name.empty() || s.loading.count(name)) return nullptr;
  auto text = template_text(name);
  if (!text) {
    sv::log_warning("no packaged template \"" + std::string(name) + "\": " + text.error().message);
    return nullptr;
  }
  // Must be set before load_nodes, which can come back here through the resolver, and cleared
  // before the failure check so that a failed template can be tried again.
  s.loading.insert(std::string(name));
  PackagedResources resolver;
  auto nodes = sv::load_nodes(*s.scene, std::string_view(*text), nullptr, &resolver);
  s.loading.erase(s.loading.find(name));
  if (!nodes || nodes->empty()) {
    sv::log_warning("packaged template \"" + std::string(name) + "\": " +
                    (nodes ? std::string("the file holds no node") : nodes.error().message));
    return nullptr;
  }
  // Only the first node of the file is handed out as the template.
  sv::Node* root = nodes->front();
  s.loaded[std::string(name)] = root;
  return root;
}

void ClearPackagedTemplates() {
  Store& s = store();
  // The cached references go before their nodes do. The sprite loader stays installed, and later
  // lookups read the files again.
  s.loaded.clear();
  s.scene->clear();
}

std::shared_ptr<sv::Sprite> FindPackagedSprite(std::string_view name) {
  if (name.empty()) return nullptr;
  Store& s = store();
  // An installed loader replaces the default entirely; its null result is not retried here.
  return s.sprite_loader ? s.sprite_loader(name) : default_sprite(name);
}

void SetPackagedSpriteLoader(SpriteLoader loader) { store().sprite_loader = std::move(loader); }

std::shared_ptr<sv::Resource> PackagedResources::find_resource(std::string_view kind, std::string_view name) {
  if (kind == "sprite") return FindPackagedSprite(name);
  // Textures have no lookup of their own: the name is resolved as a sprite, whose texture is
  // returned.
  if (kind == "texture") {
    auto sprite = FindPackagedSprite(name);
    return sprite ? sprite->texture : nullptr;
  }
  return sv::builtin_render_resource(kind, name);
}

sv::Node* PackagedResources::find_template(std::string_view name) { return FindPackagedTemplate(name); }
