// What screen files name from the packaged content: pictures (sprites, textures) and
// templates in content/resources, built-in meshes, and named materials. Templates are
// loaded once into a dormant scene and copied into the live one with instantiate.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/node_file.h"
#include "engine/core/scene.h"
#include "engine/render/image.h"

namespace sv {

class PackagedResources final : public ResourceResolver {
 public:
  using ImageLoader = std::function<Result<Image>(const std::string& path)>;
  explicit PackagedResources(ImageLoader loader = {});

  std::shared_ptr<Resource> find_resource(std::string_view kind, std::string_view name) override;
  Node* find_template(std::string_view name) override;

  std::shared_ptr<Texture> texture(std::string_view name);
  std::shared_ptr<Sprite> sprite(std::string_view name);

 private:
  ImageLoader loader_;
  Scene templates_{true};
  std::map<std::string, std::shared_ptr<Resource>, std::less<>> cache_;
  std::map<std::string, Node*, std::less<>> template_cache_;
};

// The resolver the running app uses (set by the app; the menu's picture lookups use it).
PackagedResources* packaged_resources();
void set_packaged_resources(PackagedResources* resources);

}  // namespace sv
