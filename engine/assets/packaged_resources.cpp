/*
 * Finds packaged templates, pictures and materials by name and keeps what it reads in one
 * process-wide Store, so later lookups share the same objects. Template files are loaded as nodes
 * into the Store's own scene, and the loader is handed a PackagedResources, which leads references
 * inside a file back to these same functions. Materials take their textures from the sprite
 * lookup. A failed lookup is not remembered, so the next call searches again.
 */
#include "engine/assets/packaged_resources.h"

#include <map>
#include <set>
#include <string>

#include "engine/assets/files.h"
#include "engine/assets/packaged.h"
#include "engine/core/field_json.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "engine/render/register.h"

namespace sv {

namespace {

struct Store {
  // Never destroyed: the nodes' teardown must not run after the registry's at exit.
  sv::Scene* scene = new sv::Scene(true);
  // The transparent comparator std::less<> lets find take a string_view without building a
  // std::string for each lookup.
  std::map<std::string, sv::Ref<sv::Node>, std::less<>> loaded;
  std::set<std::string, std::less<>> loading;  // guards templates that name themselves
  PictureDecoder decoder;
  std::map<std::string, std::shared_ptr<sv::Sprite>, std::less<>> sprites;  // read once
  std::map<std::string, std::shared_ptr<sv::Material>, std::less<>> materials;
};

Store& store() {
  static Store* s = new Store();
  return *s;
}

sv::Result<std::string> template_text(std::string_view name) {
  std::string file = "templates/" + std::string(name) + ".json";
  // The templates folder wins over a resource of the same name. A name that packaged_path refuses,
  // or that is no regular file there, goes on to find_resource.
  if (auto p = sv::packaged_path(file); p && std::filesystem::is_regular_file(*p)) return sv::read_file_text(*p);
  auto r = sv::find_resource(name, {".json"});
  if (!r) return r.error();
  return sv::read_file_text(*r);
}

// The picture's file decoded by the installed decoder; without one (or when it fails, which
// is logged) the sprite keeps its name and an empty picture.
std::shared_ptr<sv::Sprite> read_sprite(const PictureDecoder& decoder, std::string_view name) {
  auto file = sv::find_resource(name, {".png", ".jpg", ".jpeg"});
  if (!file) return nullptr;
  auto texture = std::make_shared<sv::Texture>();
  texture->name = std::string(name);
  if (decoder) {
    if (auto image = decoder(file->string()))
      texture->image = std::make_shared<sv::Image>(std::move(*image));
    else
      sv::log_warning("picture " + file->string() + " not read: " + image.error().message);
  }
  // The texture's image is never null, so users of a sprite need no check for a missing decoder or
  // a failed decode.
  if (!texture->image) texture->image = std::make_shared<sv::Image>();
  auto sprite = std::make_shared<sv::Sprite>();
  sprite->name = std::string(name);
  sprite->texture = std::move(texture);
  return sprite;
}

}  // namespace

sv::Node* FindPackagedTemplate(std::string_view name) {
  Store& s = store();
  // An entry whose reference has become null does not count as a hit; the template is read again
  // and the entry replaced below.
  if (auto it = s.loaded.find(name); it != s.loaded.end() && it->second) return it->second.get();
  // A template that refers to itself, directly or through another one, comes back here while its
  // name is still in `loading`. It gets null, which ends the recursion.
  if (name.empty() || s.loading.count(name)) return nullptr;
  auto text = template_text(name);
  if (!text) {
    sv::log_warning("no packaged template \"" + std::string(name) + "\": " + text.error().message);
    return nullptr;
  }
  s.loading.insert(std::string(name));
  PackagedResources resolver;
  auto nodes = sv::load_nodes(*s.scene, std::string_view(*text), nullptr, &resolver);
  // Erased by iterator because the set's erase by key does not take a string_view before C++23. It
  // comes before the failure check, so a failed load can be tried again.
  s.loading.erase(s.loading.find(name));
  if (!nodes || nodes->empty()) {
    sv::log_warning("packaged template \"" + std::string(name) + "\": " +
                    (nodes ? std::string("the file holds no node") : nodes.error().message));
    return nullptr;
  }
  // Only the file's first node is handed out as the template.
  sv::Node* root = nodes->front();
  s.loaded[std::string(name)] = root;
  return root;
}

void ClearPackagedTemplates() {
  Store& s = store();
  // The cached references are let go before the scene the nodes were loaded into is cleared. The
  // installed decoder stays.
  s.loaded.clear();
  s.sprites.clear();
  s.materials.clear();
  s.scene->clear();
}

std::shared_ptr<sv::Sprite> FindPackagedSprite(std::string_view name) {
  if (name.empty()) return nullptr;
  Store& s = store();
  if (auto it = s.sprites.find(name); it != s.sprites.end()) return it->second;
  auto sprite = read_sprite(s.decoder, name);
  if (sprite) s.sprites.emplace(std::string(name), sprite);
  return sprite;
}

void SetPackagedPictureDecoder(PictureDecoder decoder) {
  Store& s = store();
  s.decoder = std::move(decoder);
  s.sprites.clear();  // read again with the new decoder
}

std::shared_ptr<sv::Resource> PackagedResources::find_resource(std::string_view kind, std::string_view name) {
  if (kind == "sprite") return FindPackagedSprite(name);
  if (kind == "texture") {
    // A texture is the one inside the sprite of that name, so both kinds share a single decoded
    // picture.
    auto sprite = FindPackagedSprite(name);
    return sprite ? sprite->texture : nullptr;
  }
  // A packaged material hides a built-in one of the same name; without one, the lookup falls
  // through to the built-ins.
  if (kind == "material")
    if (auto m = FindPackagedMaterial(name)) return m;
  return sv::builtin_render_resource(kind, name);
}

std::shared_ptr<sv::Material> FindPackagedMaterial(std::string_view name) {
  Store& s = store();
  if (auto it = s.materials.find(name); it != s.materials.end()) return it->second;
  auto file = sv::find_resource("materials/" + std::string(name), {".json"});
  if (!file) return nullptr;
  auto text = sv::read_file_text(*file);
  // With exceptions switched off, bad JSON yields a discarded value, which the next line tests
  // together with a failed read.
  auto json = text ? sv::Json::parse(*text, nullptr, false) : sv::Json();
  if (!text || json.is_discarded()) {
    sv::log_error("material " + file->string() + " is not readable JSON");
    return nullptr;
  }
  auto m = sv::material_from_json(json, [](std::string_view t) {
    auto sprite = FindPackagedSprite(t);
    return sprite ? sprite->texture : nullptr;
  });
  if (!m) {
    sv::log_error("material " + file->string() + ": " + m.error().message);
    return nullptr;
  }
  // A name given in the file is kept; otherwise the lookup name is used. The cache key is the
  // lookup name either way.
  if ((*m)->name.empty()) (*m)->name = std::string(name);
  s.materials.emplace(std::string(name), *m);
  return *m;
}

sv::Node* PackagedResources::find_template(std::string_view name) { return FindPackagedTemplate(name); }

}  // namespace sv
