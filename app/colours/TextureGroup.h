// The fabric and inner texture pickers. Each builds a row of swatches under its own node,
// whose toggle group every swatch joins. A swatch template carries a toggle, a Click whose
// PointerDown picks, and, as the first child of its first child, the image that shows the
// texture's picture.
//
//   TextureGroup        every picture of the packaged folder groupName ("fabrics/stripes");
//                       a press picks the full-size texture of the same name in the sibling
//                       folder groupName + "_tex/".
//   textiltextureGroup  the selected item's `textures`, or, when they hold "all", the
//                       all-textures panel (of TextureGroup rows) instead of this list.
//   InnerTextureGroup   the item's `innerColors` as inner textures, in colour category 2.
#pragma once
#include <string>

#include "app/workspace/panel_hooks.h"
#include "engine/core/component.h"
#include "engine/core/field.h"
#include "engine/core/registry.h"

namespace sv::app {

class TextureGroup : public sv::Component {
 public:
  // Authored.
  std::string groupName;   // packaged resource folder of the thumbnails
  sv::TemplateRef prefab;  // swatch template

  static void reflect(sv::TypeBuilder<TextureGroup>& t);
  void start() override;
};

class textiltextureGroup : public sv::Component {
 public:
  // Authored.
  sv::TemplateRef prefab;
  sv::Ref<sv::Node> allTexturesPanel;

  static void reflect(sv::TypeBuilder<textiltextureGroup>& t);
  // Nothing when it starts: the interface calls Refresh when the fabric panel opens.
  void Create();
  void Refresh();
};

class InnerTextureGroup : public InnerTextureGroupHook {
 public:
  sv::TemplateRef prefab;  // authored

  static void reflect(sv::TypeBuilder<InnerTextureGroup>& t);
  // Builds the row; a row refreshed before it first became active is built afresh, not twice.
  void start() override { Refresh(); }
  void Create();
  void Refresh() override;
};

}  // namespace sv::app
