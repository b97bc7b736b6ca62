/*
 * Turns the menu's JSON into picture jobs and draws each one to a square PNG. Jobs are gathered by
 * walking the groups depth first; each job's model is then looked up in a bundle or among the
 * packaged templates, copied into a scene of its own, framed by its bounds and read back as
 * pixels. One headless backend serves the whole run, so view, lighting and clear colour are set
 * again before each draw. The first job that fails ends the run, and pictures already written
 * stay.
 */
#include "tools/catalogue-pictures/pictures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/assets/packaged_resources.h"
#include "engine/assets/bundle.h"
#include "engine/assets/files.h"
#include "engine/assets/manifest.h"
#include "engine/core/instantiate.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/gfx/backend.h"
#include "engine/gfx/png.h"
#include "engine/core/registry.h"
#include "engine/render/renderer.h"
#include "engine/time/frame_loop.h"
#include "app/catalogue/records.h"
#include "app/common/model_component.h"
#include "app/workspace/ARController.h"
#include "app/workspace/panel_hooks.h"

namespace sv::pictures {
namespace {

using Json = nlohmann::json;

// The catalogue card's own light grey, so the picture sits on it without a visible edge.
constexpr Color kBackground{0.91f, 0.92f, 0.93f, 1.0f};
// From the front right and above, as a salesperson shows a product.
const Vec3 kViewDirection = glm::normalize(Vec3(-0.62f, 0.38f, 1.0f));
// In degrees. The camera and its distance from the model both use it, so the fit holds when it
// changes.
constexpr float kFovY = 30.0f;

// Joins the boxes of the visible renderers below root; when there are none it returns false and
// leaves out as it was.
bool find_bounds(const Node& root, Bounds& out) {
  bool any = false;
  for (const Renderer* r : root.get_components_in_children<Renderer>()) {
    if (!r->visible()) continue;
    const Bounds b = r->bounds();
    // One NaN or infinite box would spoil the union and the camera distance taken from it.
    if (!std::isfinite(b.center.x) || !std::isfinite(b.extents.x)) continue;
    // The first box replaces out, so whatever it held before does not widen the result.
    if (!any) out = b;
    else out.encapsulate(b);
    any = true;
  }
  return any;
}

// Adds the group's own picture, then its items, then its subgroups by recursion. The shared set
// makes the first job for an image name win.
void collect(const Json& group, std::vector<PictureJob>& jobs, std::set<std::string>& seen) {
  auto job_of = [](const Json& item) {
    PictureJob j;
    j.img_name = item.value("imgName", "");
    j.directory = item.value("directory", "");
    j.bundle = item.value("assetBundleName", "");
    j.asset = item.value("assetName", "");
    // A missing or non-numeric size becomes 0, and a fraction is cut: 2.7 gives 2.
    auto num = [&](const char* k) { return item.contains(k) && item[k].is_number() ? item[k].get<int>() : 0; };
    j.size = {num("minWidth"), num("maxWidth"), num("minHeight"), num("maxHeight")};
    return j;
  };
  const Json items = group.value("items", Json::array());
  const Json groups = group.value("groups", Json::array());
  if (const std::string img = group.value("imgName", ""); !img.empty() && !seen.count(img)) {
    // The group's picture is its first product (looking into subgroups when it has no items).
    Json first;
    // A queue, so nearer levels win: with subgroups A and B, a product directly in B is found
    // before one in a subgroup of A. The pointers lead into group itself, which outlives the
    // search.
    std::vector<const Json*> todo = {&group};
    while (!todo.empty() && first.is_null()) {
      const Json* g = todo.front();
      todo.erase(todo.begin());
      if (auto its = g->find("items"); its != g->end() && its->is_array())
        for (const auto& it : *its)
          if (it.is_object() && !it.value("assetName", "").empty()) {
            first = it;
            break;
          }
      if (auto sub = g->find("groups"); sub != g->end() && sub->is_array())
        for (const auto& s : *sub)
          if (s.is_object()) todo.push_back(&s);
    }
    // Without a product the name stays unmarked, so a later entry may still supply that picture.
    if (!first.is_null()) {
      PictureJob j = job_of(first);
      j.img_name = img;
      jobs.push_back(j);
      seen.insert(img);
    }
  }
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    PictureJob j = job_of(item);
    if (j.img_name.empty() || j.asset.empty() || seen.count(j.img_name)) continue;
    seen.insert(j.img_name);
    jobs.push_back(std::move(j));
  }
  for (const auto& g : groups)
    if (g.is_object()) collect(g, jobs, seen);
}

}  // namespace

// Once a component's traits say yes, the loop condition keeps later components from overwriting
// the answer.
bool builds_modules_at_start(const Node& asset) {
  bool found = false;
  asset.visit_const([&](const Node& n) {
    for (std::size_t i = 0; i < n.component_count() && !found; ++i)
      if (const TypeInfo* t = n.component(i)->type_info())
        found = app::model_component_traits(t->name).buildsModulesAtStart;
    return !found;
  });
  return found;
}

// Expects a square target, as the view's aspect ratio is 1. A model without usable visible bounds
// gives an error, not an empty picture.
Result<Image> render_model(GfxBackend& gfx, const Node& asset, const ItemSize& size) {
  const bool live = builds_modules_at_start(asset);
  Scene scene(!live);  // dormant unless the model must build its modules first
  std::unique_ptr<FrameLoop> loop;
  if (live) {
    scene.make_active();
    loop = std::make_unique<FrameLoop>(scene);
    // The controller the builders ask for the item's size; disabled, so it reads no catalogue.
    auto& c = scene.create_node("Controller").add_component<app::ARController>();
    c.set_enabled(false);
    auto it = std::make_shared<app::item>();
    it->minWidth = size.minWidth;
    it->maxWidth = size.maxWidth;
    it->minHeight = size.minHeight;
    it->maxHeight = size.maxHeight;
    c.item = it;
    // The open/close panel the builders listen to; nothing opens or closes in a picture.
    c.openCloseControll = &scene.create_node("OpenClose").add_component<app::OpenCloseAnimControllerHook>();
  }
  // The controller and panel are already in place here, since the live scene can run the builders
  // from now on.
  Node& copy = instantiate_into(scene, asset);
  copy.transform().set_local_position(Vec3(0));
  // Half a second of simulated time for the modules to be built, before the bounds are measured.
  if (loop)
    for (int i = 0; i < 30; ++i) loop->frame(1.0f / 60);
  Bounds b;
  if (!find_bounds(copy, b)) return make_error(ErrorKind::invalid, asset.name() + " has nothing to draw");
  // Radius of the sphere around the box. The floor keeps the eye off the centre when the box is a
  // single point, where there would be no direction to look in.
  const float radius = std::max(glm::length(b.extents), 1e-3f);
  // Sine, not tangent, because the edge of the view touches the sphere's side. Radius 1 gives 1 /
  // sin 15° = 3.86, or 3.94 with the 2% margin.
  const float distance = radius / std::sin(glm::radians(kFovY) / 2.0f) * 1.02f;
  const Vec3 eye = b.center + kViewDirection * distance;
  const Quat look = quat_look_rotation(b.center - eye);
  // The clip planes scale with the model: at radius 1 they lie at about 0.2 and 15.8, while the
  // sphere spans 2.94 to 4.94.
  gfx.set_view(CameraView::perspective(eye, look, kFovY, 1.0f, distance * 0.05f, distance * 4.0f));
  Lighting light;
  // From over the viewer's shoulder: the front and the side turned to the camera differ.
  light.direction = glm::normalize(Vec3(0.45f, -0.55f, -0.7f));
  light.intensity = 0.65f;
  light.ambient = Color{0.5f, 0.5f, 0.52f, 1};
  gfx.set_lighting(light);
  gfx.set_clear_color(kBackground);
  if (auto ok = gfx.draw(&scene); !ok) return ok.error();
  return gfx.read_pixels();
}

// The menu's root is treated as a group too. Parsing runs without exceptions, so malformed text
// comes back as an error.
Result<std::vector<PictureJob>> jobs_from_menu(const std::string& menu_json) {
  Json menu = Json::parse(menu_json, nullptr, false);
  if (menu.is_discarded() || !menu.is_object()) return make_error(ErrorKind::parse, "the menu is not a JSON object");
  std::vector<PictureJob> jobs;
  std::set<std::string> seen;
  collect(menu, jobs, seen);
  return jobs;
}

Result<int> render_all(const std::vector<PictureJob>& jobs, const std::filesystem::path& data,
                       const std::filesystem::path& out, std::ostream* log) {
  GfxOptions options;
  options.mode = GfxMode::headless;
  options.width = kPictureSize;
  options.height = kPictureSize;
  auto gfx = GfxBackend::create(options);
  if (!gfx) return gfx.error();
  std::map<std::string, std::shared_ptr<const Bundle>> loaded;  // by folder/bundle
  // A bundle with its dependencies, read from the folder's manifest.
  std::function<Result<std::shared_ptr<const Bundle>>(const std::string&, const std::string&)> load =
      [&](const std::string& dir, const std::string& name) -> Result<std::shared_ptr<const Bundle>> {
    // The folder is part of the key because bundle names may repeat between folders.
    const std::string key = dir + "/" + name;
    if (auto it = loaded.find(key); it != loaded.end()) return it->second;
    auto manifest = Manifest::load(manifest_path(data / dir));
    if (!manifest) return manifest.error();
    auto deps = manifest->dependencies_of(name);
    if (!deps) return deps.error();
    BundleReadOptions o{{}, false};
    // Dependencies come from the same folder and are loaded first; one shared by several bundles
    // is read once.
    for (const auto& d : *deps) {
      auto dep = load(dir, d);
      if (!dep) return dep.error();
      o.dependencies.push_back(*dep);
    }
    auto b = read_bundle_file(data / dir / std::string(kPlatformFolder) / name, name, o);
    if (!b) return b.error();
    loaded[key] = *b;
    return std::shared_ptr<const Bundle>(*b);
  };
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  int count = 0;
  for (const auto& job : jobs) {
    // Label for the log and errors, such as "sofa (in-app Sofa)" or "sofa (living/seats Sofa)".
    const std::string what = job.img_name + " (" + (job.directory.empty() ? "in-app " + job.asset
                                                                         : job.directory + "/" + job.bundle + " " + job.asset) + ")";
    // Borrowed: a bundle's asset outlives b below because the loaded map keeps its bundle until
    // the run ends.
    const Node* asset = nullptr;
    if (job.directory.empty()) {
      asset = FindPackagedTemplate(job.asset);
    } else {
      auto b = load(job.directory, job.bundle);
      if (!b) return make_error(b.error().kind, what + ": " + b.error().message);
      asset = (*b)->asset(job.asset);
    }
    if (!asset) return make_error(ErrorKind::not_found, what + ": no such model");
    auto picture = render_model(**gfx, *asset, job.size);
    if (!picture) return make_error(picture.error().kind, what + ": " + picture.error().message);
    const std::filesystem::path file = out / (job.img_name + ".png");
    if (auto ok = write_png(file.string(), *picture); !ok) return ok.error();
    if (log) *log << "drew " << file.string() << " from " << what << "\n";
    ++count;
  }
  return count;
}

}  // namespace sv::pictures
