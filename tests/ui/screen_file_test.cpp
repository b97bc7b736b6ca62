/*
 * Loads a screen written as JSON text into a scene, works its widgets with a touch and saves the
 * result again. A tap on the button sets the slider through one authored binding, and the slider
 * writes its value into the label through a second one. The saved tree then goes into another
 * scene, where it must give the same dump while its bindings stay inside the copy. A screen with a
 * bad field value must fail as a whole.
 */
#include "engine/core/node_file.h"
#include "engine/core/field_json.h"
#include "tests/ui/ui_fixture.h"

namespace sv::ui::testing {
namespace {

// The slider's binding names Panel/Label, which stands later in the file, so its target can only
// be resolved once the label exists. Binding paths start below the root, so they leave out Canvas.
constexpr const char* kScreen = R"({
  "name": "Canvas",
  "components": [{"type": "RectTransform"}, {"type": "Canvas", "fields": {"sortingOrder": 2}}],
  "children": [
    {"name": "Watermark", "components": [{"type": "RectTransform"}, {"type": "Canvas", "enabled": false}]},
    {"name": "Panel",
     "components": [
       {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
       {"type": "Image", "fields": {"color": [0, 0, 0, 0.5], "raycastTarget": false}}],
     "children": [
       {"name": "Slider",
        "components": [
          {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                               "anchoredPosition": [100, 100], "sizeDelta": [200, 20]}},
          {"type": "Image"},
          {"type": "Slider", "fields": {
            "minValue": 0, "maxValue": 10, "wholeNumbers": true, "value": 3, "direction": "LeftToRight",
            "onValueChanged": [{"target": {"node": "Panel/Label", "component": "Text"}, "handler": "SetText"}]}}]},
       {"name": "Button",
        "components": [
          {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                               "anchoredPosition": [400, 100], "sizeDelta": [100, 40]}},
          {"type": "Image"},
          {"type": "Button", "fields": {
            "onClick": [{"target": {"node": "Panel/Slider", "component": "Slider"}, "handler": "SetValue",
                         "argument": 7}]}}]},
       {"name": "Label",
        "components": [
          {"type": "RectTransform"},
          {"type": "Text", "fields": {"text": "3", "fontSize": 24, "alignment": "MiddleCenter"}}]}]}]
})";

TEST_F(UiTest, ScreenFileRoundTripKeepsFieldsAndBindings) {
  auto loaded = load_nodes(scene, std::string_view(kScreen));
  ASSERT_TRUE(loaded) << loaded.error().message;
  Node& root = *loaded->front();
  auto* slider = root.find("Panel/Slider")->get_component<Slider>();
  auto* label = root.find("Panel/Label")->get_component<Text>();
  ASSERT_TRUE(slider && label);
  EXPECT_EQ(slider->max_value(), 10);
  EXPECT_TRUE(slider->whole_numbers());
  EXPECT_EQ(slider->value(), 3);
  EXPECT_EQ(label->alignment, TextAnchor::middle_center);
  EXPECT_EQ(label->font_size, 24);
  EXPECT_FALSE(find_canvas(scene, "Watermark")->visible());
  EXPECT_EQ(find_canvas(scene, "Canvas")->sorting_order, 2);

  tap(*root.find("Panel/Button"));  // onClick -> Slider.SetValue(7) -> Text.SetText
  EXPECT_EQ(slider->value(), 7);
  // The text was authored as "3"; the binding passes the slider's number on, and SetText writes it
  // with six decimals even though the slider holds whole numbers.
  EXPECT_EQ(label->text, "7.000000");

  Json saved = node_to_json(root);
  // Saving keeps the file's order: child 1 is Panel, its child 2 is Label, whose component 1 is
  // Text. The enum is saved by name.
  EXPECT_EQ(saved["children"][1]["children"][2]["components"][1]["fields"]["alignment"], "MiddleCenter");
  Scene other;
  auto again = load_nodes(other, saved);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(dump(*again->front()), dump(root));

  // The copy's bindings point at the copy's own widgets.
  Node& copy = *again->front();
  // If the copy still held references into the first scene, this would change the first label,
  // which has to keep 7.000000.
  copy.find("Panel/Slider")->get_component<Slider>()->set_value(2);
  EXPECT_EQ(copy.find("Panel/Label")->get_component<Text>()->text, "2.000000");
  EXPECT_EQ(label->text, "7.000000");
}

TEST_F(UiTest, ScreenFileErrorsNameTheField) {
  auto bad = load_nodes(scene, std::string_view(R"({"name": "S", "components": [
      {"type": "RectTransform"}, {"type": "Slider", "fields": {"direction": "Sideways"}}]})"));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("direction"), std::string::npos);
  EXPECT_NE(bad.error().message.find("Sideways"), std::string::npos);
  // The node and its RectTransform precede the bad field, so nothing built up to there may stay in
  // the scene.
  EXPECT_TRUE(scene.roots().empty());
}

}  // namespace
}  // namespace sv::ui::testing
