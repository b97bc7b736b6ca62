#include "apps/shadeview/catalogue_tour.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sstream>

#include "app/capture/Screenshot.h"
#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/script.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/json_records.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/gfx/contact_sheet.h"
#include "engine/gfx/png.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace sv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kButtons = "Canvas/CategoriesMenu/Viewport/CategoriesParent";
constexpr const char* kTitle = "Canvas/CategoriesMenu/Header/Title";

bool shown(const Node* n) { return n && n->active_in_hierarchy(); }

// The path the script's `find` resolves back to this node ("Name[N]" among same names).
std::string path_of(const Node& n) {
  std::string out;
  for (const Node* at = &n; at; at = at->parent()) {
    std::string part = at->name();
    if (const Node* p = at->parent()) {
      int index = 0;
      for (std::size_t i = 0; i < p->child_count() && p->child(i) != at; ++i)
        index += p->child(i)->name() == at->name();
      if (index > 0) part += "[" + std::to_string(index) + "]";
    }
    out = out.empty() ? part : part + "/" + out;
  }
  return out;
}

const Node* find_shown(const Node& root, const std::string& name) {
  if (root.name() == name && shown(&root)) return &root;
  for (std::size_t i = 0; i < root.child_count(); ++i)
    if (const Node* n = find_shown(*root.child(i), name)) return n;
  return nullptr;
}

std::string text_of(const Node* n) {
  auto* t = n ? n->get_component_in_children<ui::Text>(true) : nullptr;
  return t ? t->text : std::string();
}

std::string file_stem(std::string name) {
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
  return name;
}

class Tour {
 public:
  Tour(App& app, ScriptRunner& runner, std::ostream& log) : app_(app), runner_(runner), log_(log) {}

  Result<void> run(std::string_view lines) {
    std::istringstream in{std::string(lines)};
    for (std::string line; std::getline(in, line);)
      if (auto r = runner_.run_line(line); !r) return r;
    return {};
  }
  Node* find(const std::string& path) const { return app_.scene().find(path); }

  // A finger down and up where the node shows: its buttons' names repeat, its captions do not.
  Result<void> tap(const Node& n) { return run("tap " + path_of(n)); }

  Result<void> tap_caption(const std::string& caption) {
    Node* grid = find(kButtons);
    if (grid)
      for (std::size_t i = 0; i < grid->child_count(); ++i)
        if (shown(grid->child(i)) && text_of(grid->child(i)) == caption) return tap(*grid->child(i));
    return make_error(ErrorKind::not_found, "the browser shows no \"" + caption + "\"");
  }
  // Back to the catalogue's top level, whichever level is shown.
  Result<void> to_top(const std::string& root) {
    if (Node* back = find("Canvas/ARMenu/TopBar/BackButton"); shown(back))
      if (auto r = run("tap Canvas/ARMenu/TopBar/BackButton\nwait 0.5"); !r) return r;
    for (int i = 0; i < 8 && text_of(find(kTitle)) != root; ++i)
      if (auto r = run("tap Canvas/CategoriesMenu/Header/BackButton\nwait 0.3"); !r) return r;
    return {};
  }

  // Taps the shown swatch named `name` under `under`; false when there is none.
  Result<bool> pick(const char* under, const std::string& name) {
    const Node* root = find(under);
    const Node* swatch = root ? find_shown(*root, name) : nullptr;
    if (!swatch) return false;
    if (auto r = tap(*swatch); !r) return r.error();
    if (auto r = run("wait 0.3"); !r) return r.error();
    return true;
  }

  Result<void> product(const app::item& it, const std::vector<std::string>& groups) {
    for (const std::string& g : groups) {
      if (auto r = tap_caption(g); !r) return r;
      if (auto r = run("wait 0.3"); !r) return r;
    }
    if (auto r = tap_caption(it.name.empty() ? it.assetName : it.name); !r) return r;
    // Placing: upright products on the back wall (z = 2.5), the rest on the floor in front
    // of it; a pergola is then slid back against the wall, where it usually stands.
    const bool wall = it.alignment != "horizontal";
    std::string place = wall ? "move 0 1.5 -1.5\nlook 0 1.1 2.5\nwait 3\n" : "move 0 1.8 -2.4\nlook 0 0.2 1.2\nwait 3\n";
    std::string lower;
    for (char c : it.name + " " + it.assetName) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!wall && lower.find("pergola") != std::string::npos) place += "look 0 0 2.0\nwait 2\n";
    if (auto r = run(place); !r) return r;
    if (auto r = run("tap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3"); !r) return r;
    if (shown(find("Canvas/ARMenu/SizePanel/WidthSlider/Slider")))
      if (auto r = run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider 0.5"); !r) return r;
    if (shown(find("Canvas/ARMenu/SizePanel/HeightSlider/Slider")))
      if (auto r = run("slide Canvas/ARMenu/SizePanel/HeightSlider/Slider 0.4"); !r) return r;
    if (auto r = run("wait 0.5"); !r) return r;
    if (shown(find("Canvas/ARMenu/ModePanel/ColorToggle"))) {
      if (auto r = run("tap Canvas/ARMenu/ModePanel/ColorToggle\nwait 0.5"); !r) return r;
      if (shown(find("Canvas/ARMenu/ColorMenu/FrameColorButton"))) {
        if (auto r = run("tap Canvas/ARMenu/ColorMenu/FrameColorButton\nwait 0.3"); !r) return r;
        // Anthracite where offered: it reads on a white wall; else the first key listed.
        std::vector<std::string> keys{"RAL7016"};
        for (const auto& k : it.frameColors) if (k != "all") keys.push_back(k);
        for (const auto& k : keys) {
          auto picked = pick("Canvas/ARMenu/ColorSheets", k);
          if (!picked) return picked.error();
          if (*picked) break;
        }
      }
      if (!it.textures.empty() && shown(find("Canvas/ARMenu/ColorMenu/TextureMenuButton"))) {
        if (auto r = run("tap Canvas/ARMenu/ColorMenu/TextureMenuButton\nwait 0.3"); !r) return r;
        std::vector<std::string> fabrics{"Stripe_BlueWhite"};
        for (const auto& t : it.textures) {
          if (t == "all") continue;
          auto slash = t.find_last_of('/');
          fabrics.push_back(slash == std::string::npos ? t : t.substr(slash + 1));
        }
        for (const auto& f : fabrics) {
          auto picked = pick("Canvas/ARMenu/ColorSheets", f);
          if (!picked) return picked.error();
          if (*picked) break;
        }
      }
    }
    if (auto r = run("tap Canvas/ARMenu/ModePanel/FinishButton\nwait 0.5"); !r) return r;
    if (shown(find("Canvas/ARMenu/AnimPanel/CloseButton")))
      if (auto r = run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 2"); !r) return r;
    if (shown(find("Canvas/ARMenu/AnimPanel/OpenButton")))
      if (auto r = run("tap Canvas/ARMenu/AnimPanel/OpenButton\nwait 2"); !r) return r;
    return {};
  }

 private:
  App& app_;
  ScriptRunner& runner_;
  std::ostream& log_;
};

struct Stop {
  const app::item* item;
  std::vector<std::string> groups;  // captions from the top level down
};

void collect(const app::group& g, std::vector<std::string>& path, std::vector<Stop>& out) {
  for (const auto& it : g.items)
    if (!it.assetName.empty()) out.push_back({&it, path});
  for (const auto& sub : g.groups) {
    path.push_back(sub.name);
    collect(sub, path, out);
    path.pop_back();
  }
}

}  // namespace

Result<std::vector<TourPicture>> tour_catalogue(App& app, ScriptRunner& runner, const fs::path& out_dir,
                                                std::ostream& log) {
  app::ARController* c = app::ARController::Instance();
  if (!c || c->catalogues().empty()) return make_error(ErrorKind::not_found, "tour: the workspace has no catalogue");
  const app::group root = *c->catalogues().back();
  std::vector<Stop> stops;
  std::vector<std::string> path;
  collect(root, path, stops);
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  Tour tour(app, runner, log);
  // From the main menu, or from wherever an earlier walk left the workspace.
  if (shown(tour.find("Canvas/MainMenu/CatalogueButton"))) {
    if (auto r = tour.run("tap Canvas/MainMenu/CatalogueButton\nwait 0.5"); !r) return r.error();
  } else if (auto r = tour.to_top(root.name); !r) {
    return r.error();
  }
  std::vector<TourPicture> pictures;
  app::Screenshot* shot = app.scene().find_object_of_type<app::Screenshot>();
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const app::item& it = *stops[i].item;
    const std::string name = it.name.empty() ? it.assetName : it.name;
    log << "Tour: " << name << "\n";
    if (auto r = tour.product(it, stops[i].groups); !r)
      return make_error(r.error().kind, "tour: " + name + ": " + r.error().message);
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02zu_", i + 1);
    TourPicture pic{name, name, out_dir / (prefix + file_stem(name) + ".png")};
    if (auto r = tour.run("capture " + pic.file.string() + "\nwait 0.3"); !r)
      return make_error(r.error().kind, "tour: " + name + ": " + r.error().message);
    // The caption is what the share sheet hands over with the picture.
    if (shot) {
      const fs::path record = app::ConfigurationPath((data_folder() / shot->fileName).string());
      if (auto cfg = read_json_file<app::PictureConfiguration>(record)) {
        pic.caption = cfg->product + "\n" + std::to_string(cfg->widthCm) + " x " + std::to_string(cfg->heightCm) + " cm";
        if (!cfg->frameColor.empty()) pic.caption += ", " + cfg->frameColor;
        if (!cfg->fabric.empty()) pic.caption += ", " + cfg->fabric;
        fs::copy_file(record, fs::path(pic.file).replace_extension(".json"), fs::copy_options::overwrite_existing, ec);
      }
    }
    pictures.push_back(pic);
    if (auto r = tour.to_top(root.name); !r) return make_error(r.error().kind, "tour: " + name + ": " + r.error().message);
  }
  return pictures;
}

Result<void> write_contact_sheet(const std::vector<TourPicture>& pictures, const fs::path& file) {
  std::vector<ContactTile> tiles;
  for (const auto& p : pictures) {
    auto img = read_png(p.file.string());
    if (!img) return img.error();
    tiles.push_back({p.caption, std::move(*img)});
  }
  auto sheet = make_contact_sheet(tiles, {.columns = 4, .tile_width = 400, .caption_height = 44, .margin = 10, .pixel_size = 15});
  if (!sheet) return sheet.error();
  return write_png(file.string(), *sheet);
}

}  // namespace sv
