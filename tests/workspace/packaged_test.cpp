// Packaged materials: named by the built-in model's template, read once from the content.
#include <gtest/gtest.h>

#include "app/colours/register.h"
#include "app/workspace/register.h"
#include "engine/assets/packaged_resources.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"

namespace sv::app {

TEST(PackagedMaterial, TheBuiltInModelIsDrawnWithItsOwnMaterial) {
  register_workspace_types();
  sv::app::register_colours_types();  // the built-in model carries a ColorSetter
  auto m = FindPackagedMaterial("Korvadin");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "Korvadin");
  EXPECT_LT(m->color().r, 0.5f);  // a dark panel that stands out on a light wall
  EXPECT_EQ(FindPackagedMaterial("Korvadin"), m);  // read once
  EXPECT_EQ(FindPackagedMaterial("NoSuchMaterial"), nullptr);

  sv::Node* model = FindPackagedTemplate("KORVADIN");
  ASSERT_NE(model, nullptr);
  auto* r = model->get_component_in_children<sv::MeshRenderer>(true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->shared_material(0), m);
}

}  // namespace sv::app
