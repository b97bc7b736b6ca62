// The catalogue records of menu.json and the version answer of the data service. Member
// names are the JSON keys; they are read through the engine's JSON record reader, so
// unknown keys are ignored and absent keys keep the empty values below.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/assets/json_records.h"
#include "engine/core/result.h"

namespace sv::app {

// How the tour shows a product (absent in a menu that has none: it is then shown on the
// wall for an upright product, on the floor for a level one, at mid-range sizes, pictured
// where the placing left the camera).
struct showcase {
  // "wall": upright on the back wall, low enough to grow upward; "awning": high on it, where
  // awnings are fitted; "floor": in front of it; "both": put on the floor, then aimed at the
  // wall, which it stands against at floor height.
  std::string place;
  std::optional<float> width, height;  // slider positions it is shown at (0.5 and 0.4)
  std::optional<float> angle;          // share of the angle control's range, when it has one
  std::vector<float> eye, at;          // where the camera stands for its picture, and looks

  static constexpr auto record_fields() {
    return std::tuple{sv::field("place", &showcase::place), sv::field("width", &showcase::width),
                      sv::field("height", &showcase::height), sv::field("angle", &showcase::angle),
                      sv::field("eye", &showcase::eye), sv::field("at", &showcase::at)};
  }
};

// One product.
struct item {
  std::string alignment;
  std::string name;
  std::string directory;
  std::string assetBundleName;
  std::string assetName;
  std::string imgName;
  bool width = false;
  bool height = false;
  int minWidth = 0;
  int maxWidth = 0;
  int minHeight = 0;
  int maxHeight = 0;
  std::vector<std::string> textures;
  std::vector<std::string> frameColors;
  std::vector<std::string> innerColors;
  bool innerTexture = false;
  bool animation = false;
  std::optional<sv::app::showcase> showcase;

  static constexpr auto record_fields() {
    return std::tuple{sv::field("alignment", &item::alignment),
                      sv::field("name", &item::name),
                      sv::field("directory", &item::directory),
                      sv::field("assetBundleName", &item::assetBundleName),
                      sv::field("assetName", &item::assetName),
                      sv::field("imgName", &item::imgName),
                      sv::field("width", &item::width),
                      sv::field("height", &item::height),
                      sv::field("minWidth", &item::minWidth),
                      sv::field("maxWidth", &item::maxWidth),
                      sv::field("minHeight", &item::minHeight),
                      sv::field("maxHeight", &item::maxHeight),
                      sv::field("textures", &item::textures),
                      sv::field("frameColors", &item::frameColors),
                      sv::field("innerColors", &item::innerColors),
                      sv::field("innerTexture", &item::innerTexture),
                      sv::field("animation", &item::animation),
                      sv::field("showcase", &item::showcase)};
  }
};

// One node of the catalogue tree; the root of menu.json is a group.
struct group {
  std::string name;
  std::vector<group> groups;
  std::vector<item> items;
  // Run-time back link to the group this one was opened from (set by the catalogue menu,
  // never read from or written to the file). Valid while the tree that holds both lives.
  group* parentGroup = nullptr;
  std::string imgName;

  static constexpr auto record_fields() {
    return std::tuple{sv::field("name", &group::name), sv::field("groups", &group::groups),
                      sv::field("items", &group::items), sv::field("imgName", &group::imgName)};
  }
};

// Unused by the app; kept because the catalogue's format has it.
struct texture {
  std::string name;
  std::string file;

  static constexpr auto record_fields() {
    return std::tuple{sv::field("name", &texture::name), sv::field("file", &texture::file)};
  }
};

// The data service's answer to the version query: {"version": N}.
struct Version {
  int version = 0;

  // Parses a version answer. Malformed text, a value of the wrong type and anything but a
  // JSON object give the reader's parse error.
  static sv::Result<Version> Parse(std::string_view json);

  static constexpr auto record_fields() { return std::tuple{sv::field("version", &Version::version)}; }
};

}  // namespace sv::app
