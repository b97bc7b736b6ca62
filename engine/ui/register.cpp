/*
 * Ties the names of interface types, their fields and their handlers to C++ classes, member
 * pointers and methods in the registry. register_ui_types is the entry point and calls one
 * function per family of types, in an order that puts a base type before the types built on it.
 * The strings are the outward names and differ from the members' spelling, so renaming a member
 * leaves them intact, while changing a string changes what users of the registry must ask for.
 */
#include "engine/core/registry.h"
#include "engine/ui/input_field.h"
#include "engine/ui/ui.h"

namespace sv {

using namespace sv::ui;

namespace {

// Where widgets sit and how a layer of them shows.
void register_canvas_types() {
  // These fields are the stored inputs of RectTransform::place. Positions and rectangles on screen
  // are computed from them and so have no entry.
  register_type<RectTransform>("RectTransform")
      .field("anchorMin", &RectTransform::anchor_min)
      .field("anchorMax", &RectTransform::anchor_max)
      .field("pivot", &RectTransform::pivot)
      .field("sizeDelta", &RectTransform::size_delta)
      .field("anchoredPosition", &RectTransform::anchored_position)
      .handler("SetActive", &RectTransform::set_active);

  // SetEnabled points at the method of the Component base and is listed type by type: Canvas has
  // it here, CanvasGroup does not.
  register_type<Canvas>("Canvas")
      .field("sortingOrder", &Canvas::sorting_order)
      .field("overrideSorting", &Canvas::override_sorting)
      .field("scaleFactor", &Canvas::scale_factor)
      .handler("SetVisible", &Canvas::set_visible)
      .handler("Show", &Canvas::show)
      .handler("Hide", &Canvas::hide)
      .handler("SetEnabled", &Component::set_enabled);

  register_type<CanvasGroup>("CanvasGroup")
      .field("alpha", &CanvasGroup::alpha)
      .field("interactable", &CanvasGroup::interactable)
      .field("blocksRaycasts", &CanvasGroup::blocks_raycasts)
      .field("ignoreParentGroups", &CanvasGroup::ignore_parent_groups)
      .handler("SetAlpha", &CanvasGroup::set_alpha)
      .handler("SetInteractable", &CanvasGroup::set_interactable)
      .handler("SetBlocksRaycasts", &CanvasGroup::set_blocks_raycasts);

  register_type<RectMask2D>("RectMask2D").handler("SetEnabled", &Component::set_enabled);
}

// What draws: text and sprites.
void register_graphic_types() {
  // color and raycastTarget are listed for Text and again for Image, as neither entry names a
  // base. A field added to one does not show up in the other.
  register_type<Text>("Text")
      .field("color", &Text::color)
      .field("raycastTarget", &Text::raycast_target)
      .field("text", &Text::text)
      .field("fontSize", &Text::font_size)
      .field("alignment", &Text::alignment)
      .field("font", &Text::font)
      .field("lineSpacing", &Text::line_spacing)
      .handler("SetText", &Text::set_text)
      .handler("SetEnabled", &Component::set_enabled);

  // The ui:: is needed if sv has an Image of its own: the using directive makes the names of
  // sv::ui visible as if they stood in sv, and the plain name would be ambiguous.
  register_type<ui::Image>("Image")
      .field("color", &ui::Image::color)
      .field("raycastTarget", &ui::Image::raycast_target)
      .field("sprite", &ui::Image::sprite)
      .field("preserveAspect", &ui::Image::preserve_aspect)
      .field("alphaHitTestMinimumThreshold", &ui::Image::alpha_hit_test_minimum_threshold)
      .handler("SetAlphaHitTestMinimumThreshold", &ui::Image::set_alpha_hit_test_minimum_threshold)
      .handler("SetEnabled", &Component::set_enabled);
}

// Scrolled content; the paged view is a scroll rect with pages.
void register_scroll_types() {
  // Only settings are listed. The state of a running drag or of coasting, such as velocity_, stays
  // out.
  register_type<ScrollRect>("ScrollRect")
      .field("content", &ScrollRect::content)
      .field("viewport", &ScrollRect::viewport)
      .field("horizontal", &ScrollRect::horizontal)
      .field("vertical", &ScrollRect::vertical)
      .field("movementType", &ScrollRect::movement_type)
      .field("elasticity", &ScrollRect::elasticity)
      .field("inertia", &ScrollRect::inertia)
      .field("decelerationRate", &ScrollRect::deceleration_rate)
      .field("scrollSensitivity", &ScrollRect::scroll_sensitivity)
      .handler("StopMovement", &ScrollRect::stop_movement)
      .handler("SetEnabled", &Component::set_enabled);

  // The base call stands in for repeating the ScrollRect entries, such as content and horizontal.
  // startingPage is read in start(), so a later change to it does not move the view; GoToPage and
  // JumpToPage do.
  register_type<PagedScrollView>("PagedScrollView")
      .base<ScrollRect>()
      .field("startingPage", &PagedScrollView::starting_page)
      .field("snapSpeed", &PagedScrollView::snap_speed)
      .field("onPageChanged", &PagedScrollView::on_page_changed)
      .handler("GoToPage", &PagedScrollView::go_to_page)
      .handler("JumpToPage", &PagedScrollView::jump_to_page)
      .handler("NextPage", &PagedScrollView::next_page)
      .handler("PreviousPage", &PagedScrollView::previous_page);
}

// Layout groups and what their children ask of them.
void register_layout_types() {
  // padding and childAlignment are inherited from LayoutGroup, which is abstract and has no entry
  // here, so the grid lists them itself. The names of the enum values, such as UpperLeft, come
  // from the codec lists in layout.h.
  register_type<GridLayoutGroup>("GridLayoutGroup")
      .field("padding", &GridLayoutGroup::padding)
      .field("childAlignment", &GridLayoutGroup::child_alignment)
      .field("cellSize", &GridLayoutGroup::cell_size)
      .field("spacing", &GridLayoutGroup::spacing)
      .field("startCorner", &GridLayoutGroup::start_corner)
      .field("startAxis", &GridLayoutGroup::start_axis)
      .field("constraint", &GridLayoutGroup::constraint)
      .field("constraintCount", &GridLayoutGroup::constraint_count);

  // The parameter is auto so that one list can serve the builders of both classes. The axis is
  // left out because each class fixes it in its constructor: 0 for horizontal, 1 for vertical.
  auto linear = [](auto builder) {
    using G = LinearLayoutGroup;
    builder.field("padding", &G::padding)
        .field("childAlignment", &G::child_alignment)
        .field("spacing", &G::spacing)
        .field("childControlWidth", &G::child_control_width)
        .field("childControlHeight", &G::child_control_height)
        .field("childForceExpandWidth", &G::child_force_expand_width)
        .field("childForceExpandHeight", &G::child_force_expand_height);
  };
  linear(register_type<HorizontalLayoutGroup>("HorizontalLayoutGroup"));
  linear(register_type<VerticalLayoutGroup>("VerticalLayoutGroup"));

  register_type<LayoutElement>("LayoutElement")
      .field("ignoreLayout", &LayoutElement::ignore_layout)
      .field("preferredWidth", &LayoutElement::preferred_width)
      .field("preferredHeight", &LayoutElement::preferred_height);

  register_type<ContentSizeFitter>("ContentSizeFitter")
      .field("horizontalFit", &ContentSizeFitter::horizontal_fit)
      .field("verticalFit", &ContentSizeFitter::vertical_fit);
}

}  // namespace

// What a person presses, switches, slides or types into.
void register_ui_control_types() {
  register_type<Button>("Button")
      .field("interactable", &Button::interactable)
      .field("onClick", &Button::on_click)
      .handler("SetInteractable", &Button::set_interactable)
      .handler("Press", &Button::press);

  // isOn and group point straight at the stored members, so a write through these fields runs no
  // setter. A change that has to go through the toggle's own logic uses the SetIsOn handler.
  register_type<Toggle>("Toggle")
      .field("interactable", &Toggle::interactable)
      .field("isOn", &Toggle::is_on_)
      .field("group", &Toggle::group_)
      .field("graphic", &Toggle::graphic)
      .field("onValueChanged", &Toggle::on_value_changed)
      .handler("SetIsOn", &Toggle::set_is_on)
      .handler("SetIsOnWithoutNotify", &Toggle::set_is_on_without_notify)
      .handler("SetInteractable", &Toggle::set_interactable);

  register_type<ToggleGroup>("ToggleGroup")
      .field("allowSwitchOff", &ToggleGroup::allow_switch_off)
      .handler("SetAllowSwitchOff", &ToggleGroup::set_allow_switch_off)
      .handler("SetAllTogglesOff", &ToggleGroup::set_all_toggles_off);

  // As with the toggle, minValue, maxValue, wholeNumbers and value name raw members, while the Set
  // handlers go through methods.
  register_type<Slider>("Slider")
      .field("interactable", &Slider::interactable)
      .field("minValue", &Slider::min_)
      .field("maxValue", &Slider::max_)
      .field("wholeNumbers", &Slider::whole_)
      .field("value", &Slider::value_)
      .field("direction", &Slider::direction)
      .field("fillRect", &Slider::fill_rect)
      .field("handleRect", &Slider::handle_rect)
      .field("onValueChanged", &Slider::on_value_changed)
      .handler("SetValue", &Slider::set_value)
      .handler("SetValueWithoutNotify", &Slider::set_value_without_notify)
      .handler("SetMinValue", &Slider::set_min_value)
      .handler("SetMaxValue", &Slider::set_max_value)
      .handler("SetInteractable", &Slider::set_interactable);

  register_input_field_type();
}

// Later calls return at once. The flag is set before the work, so a nested call would return too
// instead of registering twice. It is a plain bool, so calls must not overlap on several threads.
// register_ui_control_types has no such flag of its own.
void register_ui_types() {
  static bool done = false;
  if (done) return;
  done = true;
  register_canvas_types();
  register_graphic_types();
  register_ui_control_types();
  register_scroll_types();  // before anything based on ScrollRect
  register_layout_types();
}

}  // namespace sv
