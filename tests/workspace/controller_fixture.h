// A workspace screen built in code: the controller with its screens, panel parts, mode
// toggles (bound to the mode handlers as the screen binds them), size adapters, spawn point
// and placement component, in a scene with a frame loop and a fresh data folder.
#pragma once
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/workspace/ARController.h"
#include "app/workspace/ModifySize.h"
#include "app/workspace/PlaneHit.h"
#include "app/workspace/register.h"
#include "engine/anim/animator.h"
#include "engine/assets/data_folder.h"
#include "engine/core/scene.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

namespace wstest {

namespace fs = std::filesystem;

using sv::test::TempDir;

// Parent folders come first because an ofstream does not create them. The stream is a temporary,
// so it is flushed and closed at the end of its statement and the file is complete when the
// function returns. Binary mode keeps line ends as given.
inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every hook of the node it sits on, for tests that must see hides and shows as they happen.
class HookRecorder : public sv::Component {
 public:
  // With a null log the recorder still counts enables and disables but writes no lines. The vector
  // must outlive the node, since destroying the node appends to it too.
  std::vector<std::string>* log = nullptr;
  int enables = 0, disables = 0;
  void on_enable() override {
    ++enables;
    if (log) log->push_back("enable " + name());
  }
  void on_disable() override {
    ++disables;
    if (log) log->push_back("disable " + name());
  }
  void on_destroy() override {
    if (log) log->push_back("destroy " + name());
  }
};

// Receives the controller's events in order, as "<event> <payload>".
struct EventLog {
  std::vector<std::string> lines;
  // The log's own address is the subscriber key and the handlers capture it, so the log must stay
  // where it is and be alive whenever the controller raises a size event.
  void attach(ARController& c) {
    c.OnWidthSet.add(this, "w", [this](float v) { add("OnWidthSet", v); });
    c.OnRAWWidthSet.add(this, "rw", [this](float v) { add("OnRAWWidthSet", v); });
    c.OnHeightSet.add(this, "h", [this](float v) { add("OnHeightSet", v); });
    c.OnRAWHeightSet.add(this, "rh", [this](float v) { add("OnRAWHeightSet", v); });
  }
  void add(const char* what, float v) {
    char buf[64];
    // Four significant digits absorb float noise: 0.8f times 0.5f prints as 0.4 and 1.0f as 1, so
    // tests can compare whole strings.
    std::snprintf(buf, sizeof buf, "%s %.4g", what, static_cast<double>(v));
    lines.emplace_back(buf);
  }
};

// Member order matters. The loop is built over the scene, so it follows it, and destruction runs
// backwards: loop, scene, then the temporary folder. The raw pointers refer to nodes and
// components that live in the scene and must not be used after it. The constructor runs no frame,
// so a test that needs start-up to have happened must call frames(1) itself.
struct Workspace {
  TempDir data;
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  ARController* c = nullptr;
  sv::Node *categoriesMenu, *mainMenu, *arMenu, *blurPanel, *galleryMenu, *finderUI;
  sv::Node *helpPopup, *sharePanel, *spawn, *categoriesParent, *widthSlider, *heightSlider;
  sv::Node *textureMenuButton, *innerColorMenuButton;
  std::vector<sv::Node*> positioning, sizing, colouring;
  sv::ui::ToggleGroup* toggles = nullptr;
  sv::ui::Toggle *moveToggle, *sizeToggle, *colorToggle;
  sv::ui::Text *sizeText, *title, *minText, *maxWidthText, *minHeightText, *maxHeightText;
  sv::Animator* menu = nullptr;
  PlaneHit* planeHit = nullptr;
  ModifySize *widthAdapter, *heightAdapter;

  // The default catalogue is a root group with nothing but a name, enough for tests that do not
  // look at its contents.
  explicit Workspace(const std::string& menu_json = R"({"name": "Root"})") {
    register_workspace_types();
    scene.make_active();
    sv::set_data_folder(data.path());
    // The catalogue has to be on disk before the first frame, when the controller reads it. Until
    // then a test may still replace or remove the file.
    write_text(data.path() / "menu.json", menu_json);

    auto node = [&](const char* name, sv::Node* parent = nullptr) { return &scene.create_node(name, parent); };
    // Labels are created without a parent, so hiding a screen node does not touch them.
    auto text = [&](const char* name) { return &node(name)->add_component<sv::ui::Text>(); };
    sv::Node* ui = node("Canvas");
    categoriesMenu = node("CategoriesMenu", ui);
    mainMenu = node("MainMenu", ui);
    arMenu = node("ARMenu", ui);
    blurPanel = node("BlurPanel", ui);
    galleryMenu = node("GalleryMenu", ui);
    finderUI = node("FinderUI", ui);
    helpPopup = node("HelpPopup", ui);
    sharePanel = node("SharePanel", ui);
    categoriesParent = node("CategoriesParent", categoriesMenu);
    widthSlider = node("WidthSlider", arMenu);
    heightSlider = node("HeightSlider", arMenu);
    textureMenuButton = node("TextureMenuButton", arMenu);
    innerColorMenuButton = node("InnerColorMenuButton", arMenu);
    // Two nodes per list, so that code which treats just the first entry of a list fails a test.
    for (const char* n : {"MoveA", "MoveB"}) positioning.push_back(node(n, arMenu));
    for (const char* n : {"SizeA", "SizeB"}) sizing.push_back(node(n, arMenu));
    for (const char* n : {"ColorA", "ColorB"}) colouring.push_back(node(n, arMenu));
    sv::Node* group_node = node("StateToggles", arMenu);
    toggles = &group_node->add_component<sv::ui::ToggleGroup>();
    moveToggle = &node("MoveToggle", group_node)->add_component<sv::ui::Toggle>();
    sizeToggle = &node("SizeToggle", group_node)->add_component<sv::ui::Toggle>();
    colorToggle = &node("ColorToggle", group_node)->add_component<sv::ui::Toggle>();
    for (auto* t : {moveToggle, sizeToggle, colorToggle}) t->set_group(toggles);
    // Done before the bindings at the end of the constructor exist, so building the screen does
    // not run ToggleMove.
    moveToggle->set_is_on(true);
    sizeText = text("SizeText");
    title = text("Title");
    minText = text("MinText");
    maxWidthText = text("MaxWidthText");
    maxHeightText = text("MaxHeightText");
    minHeightText = text("MinHeightText");
    menu = &node("ColorMenu", ui)->add_component<sv::Animator>();
    // One trigger leads each way. A trigger set while the animator is already in the state it
    // leads to finds no transition to use it up and stays set, which is how the tests notice a
    // repeated one.
    menu->states = {{"hidden", nullptr, 1}, {"shown", nullptr, 1}};
    menu->transitions = {{"hidden", "shown", "menuon", false, 1}, {"shown", "hidden", "menuoff", false, 1}};
    sv::Node* world = node("World");
    spawn = node("SpawnPoint", world);
    planeHit = &node("PlaneHit")->add_component<PlaneHit>();
    widthAdapter = &widthSlider->add_component<ModifySize>();
    heightAdapter = &heightSlider->add_component<ModifySize>();

    // The controller answers as the single instance as soon as it is added, but its references are
    // filled in afterwards. They are therefore unset while it awakes and complete by the first
    // frame.
    c = &node("Controller")->add_component<ARController>();
    c->categoriesMenu = categoriesMenu;
    c->mainMenu = mainMenu;
    c->arMenu = arMenu;
    c->blurPanel = blurPanel;
    c->galleryMenu = galleryMenu;
    c->finderUI = finderUI;
    c->helpPopup = helpPopup;
    c->sharePanel = sharePanel;
    c->SpawnPoint = spawn;
    c->categoriesParent = categoriesParent;
    c->categorieTitle = title;
    c->widthSlider = widthSlider;
    c->heightSlider = heightSlider;
    c->textureMenuButton = textureMenuButton;
    c->innerColorMenuButton = innerColorMenuButton;
    for (auto* n : positioning) c->positioningObjects.emplace_back(n);
    for (auto* n : sizing) c->sizeObjects.emplace_back(n);
    for (auto* n : colouring) c->colorObjects.emplace_back(n);
    c->stateToggleGroup = toggles;
    c->moveToggle = moveToggle;
    c->sizeToggle = sizeToggle;
    c->colorToggle = colorToggle;
    c->menu = menu;
    c->sizeText = sizeText;
    c->minText = minText;
    c->maxWidthText = maxWidthText;
    c->maxHeightText = maxHeightText;
    c->minHeightText = minHeightText;
    c->planeHit = planeHit;
    // Both adapters are listed, so SetSlider writes its scales to the two of them, whichever
    // slider they sit on.
    c->modifySizes = {widthAdapter, heightAdapter};
    // The screen binds the mode toggles to the mode handlers.
    moveToggle->on_value_changed.bindings.push_back({c, "ToggleMove", {}});
    // Handlers are bound by name, so renaming ToggleSize in the controller must be matched here by
    // hand.
    sizeToggle->on_value_changed.bindings.push_back({c, "ToggleSize", {}});
    colorToggle->on_value_changed.bindings.push_back({c, "ToggleColor", {}});
  }
  // The data folder is a global setting. This body runs before the members are destroyed, so the
  // setting is cleared while the folder still exists and does not leak into the next test.
  ~Workspace() { sv::set_data_folder({}); }

  void frames(int n, float dt = 0.02f) { loop.run_frames(n, dt); }
  // Runs frames of dt until `seconds` of game time have passed since now.
  void run_for(double seconds, float dt = 0.1f) {
    // The small allowance stops rounding from adding a frame: four steps of 0.1 s satisfy a wait
    // of 0.4 s even if their sum falls a hair short. Time moves in whole frames, so the wait can
    // overshoot by up to one dt, and dt must be above zero for the loop to end.
    double end = loop.clock().time_precise() + seconds - 1e-6;
    while (loop.clock().time_precise() < end) loop.frame(dt);
  }
};

}  // namespace wstest

}  // namespace sv::app
