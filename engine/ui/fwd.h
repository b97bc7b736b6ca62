// Forward declarations of the interface types, for headers that only name them.
#pragma once

namespace sv::ui {

class RectTransform;
class Canvas;
class CanvasGroup;
class RectMask2D;
class Graphic;
class Image;
class Text;
class Selectable;
class Button;
class Toggle;
class ToggleGroup;
class Slider;
class InputField;
class ScrollRect;
class PagedScrollView;
class LayoutElement;
class LayoutGroup;
class LinearLayoutGroup;
class HorizontalLayoutGroup;
class VerticalLayoutGroup;
class GridLayoutGroup;
class ContentSizeFitter;
class EventSystem;
struct PointerEvent;

}  // namespace sv::ui
