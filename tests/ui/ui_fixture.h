// A headless interface: a scene, a screen of 800 x 600, an input and an event system that
// tests drive frame by frame.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/platform/input.h"
#include "engine/platform/screen.h"
#include "engine/ui/ui.h"

namespace sv::ui::testing {

// Logs the pointer events its node receives as "<node>:<event>".
struct Recorder : Component, PointerDownHandler, PointerUpHandler, PointerClickHandler {
  std::vector<std::string>* log = nullptr;
  void on_pointer_down(PointerEvent&) override { log->push_back(name() + ":down"); }
  void on_pointer_up(PointerEvent&) override { log->push_back(name() + ":up"); }
  void on_pointer_click(PointerEvent&) override { log->push_back(name() + ":click"); }
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_ui_types();
    set_screen_size(800, 600);
  }
  void TearDown() override { set_screen_size(1280, 720); }

  Node& make_canvas(const std::string& name, int order = 0) {
    Node& n = scene.create_node(name);
    add_rect(n);
    n.add_component<Canvas>().sorting_order = order;
    return n;
  }
  // A rectangle placed by its bottom-left corner in the parent (anchors and pivot at 0, 0).
  Node& make_box(Node& parent, const std::string& name, Rect r, bool image = true) {
    Node& n = scene.create_node(name, &parent);
    auto& rt = add_rect(n);
    rt.anchor_min = rt.anchor_max = rt.pivot = Vec2(0);
    rt.anchored_position = r.min();
    rt.size_delta = r.size();
    if (image) n.add_component<Image>();
    return n;
  }
  std::string hit_name(Vec2 p) {
    RaycastHit h = raycast(scene, p);
    return h ? h.node()->name() : "";
  }

  void frame() {
    in.latch();
    events.process(scene, in);
  }
  void press(Vec2 p, int id = 0) {
    in.inject_touch(id, p, TouchPhase::began);
    frame();
  }
  void move(Vec2 p, int id = 0) {
    in.inject_touch(id, p, TouchPhase::moved);
    frame();
  }
  void release(Vec2 p, int id = 0) {
    in.inject_touch(id, p, TouchPhase::ended);
    frame();
  }
  void tap(Vec2 p) {
    press(p);
    release(p);
  }
  void tap(const Node& n) { tap(*screen_center(n)); }

  Scene scene;
  Input in;
  EventSystem events;
};

}  // namespace sv::ui::testing
