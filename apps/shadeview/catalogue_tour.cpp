#include "apps/shadeview/catalogue_tour.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <ostream>
#include <sstream>

#include "app/capture/Screenshot.h"
#include "app/catalogue/records.h"
#include "app/common/model_component.h"
#include "app/workspace/ARController.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/script.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/json_records.h"
#include "engine/core/node.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/gfx/contact_sheet.h"
#include "engine/gfx/png.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace sv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kButtons = "Canvas/CategoriesMenu/Viewport/CategoriesParent";
constexpr const char* kTitle = "Canvas/CategoriesMenu/Header/Title";
constexpr const char* kAngle = "Canvas/ARMenu/SizePanel/AngleUI/Slider";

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

// A swatch: a shown toggle (RAL and fabric swatches are toggles in a toggle group).
const Node* find_shown_swatch(const Node& root) {
  if (!shown(&root)) return nullptr;
  if (root.get_component<ui::Toggle>()) return &root;
  for (std::size_t i = 0; i < root.child_count(); ++i)
    if (const Node* n = find_shown_swatch(*root.child(i))) return n;
  return nullptr;
}

// Where a product goes: its catalogue item's showcase, else by its alignment.
enum class Kind { wall, awning, both, floor };
Kind KindOf(const app::item& it) {
  const std::string place = it.showcase ? it.showcase->place : std::string();
  if (place == "awning") return Kind::awning;
  if (place == "both" || (place.empty() && it.alignment == "both")) return Kind::both;
  if (place == "floor" || (place.empty() && it.alignment == "horizontal")) return Kind::floor;
  return Kind::wall;
}

std::string vec3(const std::vector<float>& v) {
  std::ostringstream o;
  o << v[0] << " " << v[1] << " " << v[2];
  return o.str();
}

// True when a component of the placed model says it is pictured closed (slats tilted shut,
// a curtain lowered again).
bool PicturedClosed() {
  app::ARController* c = app::ARController::Instance();
  if (!c || !c->res) return false;
  bool closed = false;
  c->res->visit_const([&](const Node& n) {
    for (std::size_t i = 0; i < n.component_count() && !closed; ++i)
      if (const TypeInfo* t = n.component(i)->type_info()) closed = app::model_component_traits(t->name).picturedClosed;
    return !closed;
  });
  return closed;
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

  // Taps the first of `names` shown under `under`, else the first swatch shown there; an
  // error only when the sheet shows none at all.
  Result<void> pick_one(const char* under, const std::vector<std::string>& names) {
    for (const auto& n : names) {
      auto picked = pick(under, n);
      if (!picked) return picked.error();
      if (*picked) return {};
    }
    const Node* root = find(under);
    const Node* swatch = root ? find_shown_swatch(*root) : nullptr;
    if (!swatch) {
      std::string why = "no swatch shown under ";
      why += under;
      return make_error(ErrorKind::not_found, why);
    }
    if (auto r = tap(*swatch); !r) return r;
    return run("wait 0.3");
  }

  // Waits until the button at `path` takes taps again (at most ten seconds), then a moment
  // for the last frame of the motion.
  Result<void> settle(const char* path) {
    for (int i = 0; i < 40; ++i) {
      const Node* n = find(path);
      const auto* b = n ? n->get_component<ui::Button>() : nullptr;
      if (!b || (shown(n) && b->interactable)) break;
      if (auto r = run("wait 0.25"); !r) return r;
    }
    return run("wait 0.3");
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
    const app::showcase none;
    const app::showcase& sc = it.showcase ? *it.showcase : none;
    if (auto r = open_item(it, groups); !r) return r;
    if (auto r = place(KindOf(it)); !r) return r;
    if (auto r = size(sc); !r) return r;
    if (auto r = colour(it); !r) return r;
    if (auto r = run("tap Canvas/ARMenu/ModePanel/FinishButton\nwait 0.5"); !r) return r;
    if (auto r = close_and_open(); !r) return r;
    return frame_picture(sc);
  }

 private:
  // Through the browser's groups to the item.
  Result<void> open_item(const app::item& it, const std::vector<std::string>& groups) {
    for (const std::string& g : groups) {
      if (auto r = tap_caption(g); !r) return r;
      if (auto r = run("wait 0.3"); !r) return r;
    }
    return tap_caption(it.name.empty() ? it.assetName : it.name);
  }

  // Placing: upright products on the back wall, low enough that what grows upward from
  // the aimed point stays under the ceiling; awnings high on it, where they are fitted;
  // floor products in front of it. A product that goes either way (the pergola) is put on
  // the floor first and then aimed at the wall, which it then stands against at floor height.
  Result<void> place(Kind kind) {
    std::string place;
    switch (kind) {
      case Kind::awning: place = "move 0 1.5 -1.5\nlook 0 2.25 2.5\nwait 3\n"; break;
      case Kind::wall: place = "move 0 1.5 -1.5\nlook 0 0.55 2.5\nwait 3\n"; break;
      case Kind::both: place = "move 0 1.6 -2.3\nlook 0 0 2.0\nwait 3\nlook 0 1.2 2.5\nwait 2\n"; break;
      case Kind::floor: place = "move 0 1.8 -2.4\nlook 0 0 1.2\nwait 3\n"; break;
    }
    return run(place);
  }

  // The showcase's sizes (else mid-range ones) and inclination (an awning's slope reads at
  // two thirds of its range).
  Result<void> size(const app::showcase& sc) {
    if (auto r = run("tap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3"); !r) return r;
    std::ostringstream width, height;
    width << sc.width.value_or(0.5f);
    height << sc.height.value_or(0.4f);
    if (shown(find("Canvas/ARMenu/SizePanel/WidthSlider/Slider")))
      if (auto r = run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider " + width.str()); !r) return r;
    if (shown(find("Canvas/ARMenu/SizePanel/HeightSlider/Slider")))
      if (auto r = run("slide Canvas/ARMenu/SizePanel/HeightSlider/Slider " + height.str()); !r) return r;
    if (sc.angle)
      if (const Node* a = find(kAngle); shown(a))
        if (const auto* sl = a->get_component<ui::Slider>()) {
          float v = sl->min_value() + (sl->max_value() - sl->min_value()) * *sc.angle;
          if (sl->whole_numbers()) v = std::round(v);
          if (auto r = run("slide " + std::string(kAngle) + " " + std::to_string(v)); !r) return r;
        }
    return run("wait 0.5");
  }

  // Frame colour, inner colour and fabric, where the product offers them.
  Result<void> colour(const app::item& it) {
    if (!shown(find("Canvas/ARMenu/ModePanel/ColorToggle"))) return {};
    if (auto r = run("tap Canvas/ARMenu/ModePanel/ColorToggle\nwait 0.5"); !r) return r;
    if (shown(find("Canvas/ARMenu/ColorMenu/FrameColorButton"))) {
      if (auto r = run("tap Canvas/ARMenu/ColorMenu/FrameColorButton\nwait 0.3"); !r) return r;
      // Anthracite where offered: it reads on a white wall; else the first key listed,
      // else the first swatch the sheet offers (the built-in panel has its own range).
      std::vector<std::string> keys{"RAL7016"};
      for (const auto& k : it.frameColors) if (k != "all") keys.push_back(k);
      if (auto r = pick_one("Canvas/ARMenu/ColorSheets/RalPopup", keys); !r) return r;
    }
    // The inner colour where it is a colour (the pergola's lamellae): white against the
    // anthracite frame, so the roof reads.
    if (!it.innerTexture && !it.innerColors.empty() && shown(find("Canvas/ARMenu/ColorMenu/InnerColorMenuButton"))) {
      if (auto r = run("tap Canvas/ARMenu/ColorMenu/InnerColorMenuButton\nwait 0.3"); !r) return r;
      std::vector<std::string> keys{"RAL9016"};
      for (const auto& k : it.innerColors) if (k != "all") keys.push_back(k);
      if (auto r = pick_one("Canvas/ARMenu/ColorSheets/RalPopup", keys); !r) return r;
    }
    if (shown(find("Canvas/ARMenu/ColorMenu/TextureMenuButton"))) {
      if (auto r = run("tap Canvas/ARMenu/ColorMenu/TextureMenuButton\nwait 0.3"); !r) return r;
      std::vector<std::string> fabrics{"Stripe_BlueWhite"};
      for (const auto& t : it.textures) {
        if (t == "all") continue;
        auto slash = t.find_last_of('/');
        fabrics.push_back(slash == std::string::npos ? t : t.substr(slash + 1));
      }
      if (auto r = pick_one("Canvas/ARMenu/ColorSheets/TexturePopup", fabrics); !r) return r;
    }
    return {};
  }

  // Each of close and open ends when the product says it is done (a textile screen rolls
  // module after module, longer than an awning folds): the other button takes taps again.
  Result<void> close_and_open() {
    if (shown(find("Canvas/ARMenu/AnimPanel/CloseButton"))) {
      if (auto r = run("tap Canvas/ARMenu/AnimPanel/CloseButton"); !r) return r;
      if (auto r = settle("Canvas/ARMenu/AnimPanel/OpenButton"); !r) return r;
    }
    if (shown(find("Canvas/ARMenu/AnimPanel/OpenButton"))) {
      if (auto r = run("tap Canvas/ARMenu/AnimPanel/OpenButton"); !r) return r;
      if (auto r = settle("Canvas/ARMenu/AnimPanel/CloseButton"); !r) return r;
    }
    return {};
  }

  // The picture: from where the showcase puts the camera; a product whose opening hides
  // what the picture should show (slats tilted open, a curtain gathered into its box) is
  // pictured closed again, until it says it is shut (a zebra blind rolls down for seconds).
  Result<void> frame_picture(const app::showcase& sc) {
    std::string frame;
    if (sc.eye.size() == 3 && sc.at.size() == 3) frame = "move " + vec3(sc.eye) + "\nlook " + vec3(sc.at) + "\n";
    if (PicturedClosed() && shown(find("Canvas/ARMenu/AnimPanel/CloseButton"))) {
      if (auto r = run("tap Canvas/ARMenu/AnimPanel/CloseButton"); !r) return r;
      if (auto r = settle("Canvas/ARMenu/AnimPanel/OpenButton"); !r) return r;
    }
    if (!frame.empty())
      if (auto r = run(frame + "wait 0.3"); !r) return r;
    return {};
  }

  App& app_;
  ScriptRunner& runner_;
  std::ostream& log_;
};

void collect(const app::group& g, std::vector<std::string>& path, std::vector<TourStop>& out) {
  for (const auto& it : g.items)
    if (!it.assetName.empty()) out.push_back({&it, path});
  for (const auto& sub : g.groups) {
    path.push_back(sub.name);
    collect(sub, path, out);
    path.pop_back();
  }
}

}  // namespace

std::vector<TourStop> tour_stops(const app::group& root) {
  std::vector<TourStop> stops;
  std::vector<std::string> path;
  collect(root, path, stops);
  return stops;
}

Result<void> tour_product(App& app, ScriptRunner& runner, const TourStop& stop, std::ostream& log) {
  Tour tour(app, runner, log);
  if (shown(tour.find("Canvas/MainMenu/CatalogueButton")))
    if (auto r = tour.run("tap Canvas/MainMenu/CatalogueButton\nwait 0.5"); !r) return r;
  return tour.product(*stop.item, stop.groups);
}

Result<void> tour_to_top(App& app, ScriptRunner& runner, const std::string& root, std::ostream& log) {
  Tour tour(app, runner, log);
  return tour.to_top(root);
}

Result<std::vector<TourPicture>> tour_catalogue(App& app, ScriptRunner& runner, const fs::path& out_dir,
                                                std::ostream& log) {
  app::ARController* c = app::ARController::Instance();
  if (!c || c->catalogues().empty()) return make_error(ErrorKind::not_found, "tour: the workspace has no catalogue");
  const app::group root = *c->catalogues().back();
  const std::vector<TourStop> stops = tour_stops(root);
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
        if (!cfg->innerColor.empty()) pic.caption += " / " + cfg->innerColor;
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
