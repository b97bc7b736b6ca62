/*
 * Builds a strip blind by filling a hidden layout box with copies of a strip template. A width
 * event rescales the box, removes the old strips and lays a new centred row; a height event is
 * only stored and handed to the strips of the next rebuild. Start has to measure the template
 * before Create, because Create ends with the first rebuild.
 */
#include "app/shutters/Szalagfuggony.h"

#include <cmath>
#include <sstream>

#include "app/shutters/SmallSizers.h"
#include "app/shutters/sizing.h"
#include "app/workspace/ARController.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/primitives.h"
#include "engine/render/renderer.h"

namespace sv::app {
namespace {
constexpr const char* kPieceTag = "REDONY_ITEM";
// Stands in for a divisor near zero: a box of zero width has scale 0, and dividing by it would
// give infinite scales and positions.
float safe(float v) { return std::abs(v) > 1e-6f ? v : 1.0f; }
}  // namespace

void Szalagfuggony::reflect(sv::TypeBuilder<Szalagfuggony>& t) {
  t.field("item", &Szalagfuggony::item, "the strip template: a renderer with a SetHeight")
      .field("leftPadding", &Szalagfuggony::leftPadding, "declared by the models, not used")
      .field("rightPadding", &Szalagfuggony::rightPadding, "declared by the models, not used")
      .field("topPadding", &Szalagfuggony::topPadding, "declared by the models, not used")
      .field("backPadding", &Szalagfuggony::backPadding, "how far the strips stand out of the wall (metres, +z)")
      .field("itemPadding", &Szalagfuggony::itemPadding, "metres between two strips")
      .field("lecOffset", &Szalagfuggony::lecOffset, "when not 0, the strips get an explicit width scale")
      .state("wnum", &Szalagfuggony::wnum)
      .state("itemWidth", &Szalagfuggony::itemWidth)
      .state("cube", &Szalagfuggony::cube)
      .state("shutter", &Szalagfuggony::shutter)
      .state("hnum", &Szalagfuggony::hnum)
      .handler("SetRAWWidth", &Szalagfuggony::SetRAWWidth)
      .handler("SetRAWHeight", &Szalagfuggony::SetRAWHeight)
      .handler("Create", &Szalagfuggony::Create);
}

void Szalagfuggony::start() {
  subs_.RawSizes(this, &Szalagfuggony::SetRAWWidth, &Szalagfuggony::SetRAWHeight, limits_);
  sv::Node* strip = sizing::need(item, "Szalagfuggony.item");
  auto* r = strip->get_component<sv::Renderer>();
  if (!r) {
    sizing::null_reference("Szalagfuggony.item renderer");
  }
  // The bounds width includes the template's own scale; it sets both the strip count and the
  // spacing.
  itemWidth = r->bounds().size().x;
  Create();
}

void Szalagfuggony::on_destroy() {
  subs_.RemoveAll();
}

void Szalagfuggony::Create() {
  sv::Node& box = sv::create_primitive(sv::PrimitiveType::cube, scene(), &node());
  box.set_name("Layout");
  // The box serves only as parent and scale for the strips, so it is not drawn.
  if (auto* r = box.get_component<sv::Renderer>()) r->set_enabled(false);
  box.transform().set_local_position({0, 0, backPadding});
  box.transform().set_local_rotation(sv::Quat(1, 0, 0, 0));
  // Set before the call below, which reaches the box through cube.
  cube = &box;
  SetRAWWidth(0);
}

// Strips already standing are not touched here: each one's SetHeight subscribes to height events
// itself once started.
void Szalagfuggony::SetRAWHeight(float num) { hnum = num; }

void Szalagfuggony::SetRAWWidth(float num) {
  wnum = num;
  const float wm = RawToCentimetres(num, limits_.width) / 100.0f;
  {
    std::ostringstream s;
    s << wm;
    sv::log_info(s.str());
  }
  sv::Node* box = sizing::need(cube, "Szalagfuggony.cube");
  // The scale is the width in metres on all three axes, so each strip has to undo it on all three.
  box->transform().set_local_scale(sv::Vec3(wm));
  const float fit = itemWidth > 0 ? wm / itemWidth : 0.0f;
  sv::log_info("Items: " + std::to_string(static_cast<long long>(std::trunc(fit))));

  // Goes by tag rather than through strips_, so a strip whose set-up stopped before it was listed
  // is removed too.
  for (sv::Node* n : scene().find_all_with_tag(kPieceTag)) sv::destroy(*n);
  strips_.clear();

  sv::Node* strip = sizing::need(item, "Szalagfuggony.item");
  // Comes after the clearing, so a template without width leaves an empty row; it also guards the
  // division below.
  if (itemWidth <= 0) return;
  const float f = std::floor(fit);
  // Takes the gaps off the count, and the loop rounds up. For a 2 m box, 0.25 m strips and 0.025 m
  // gaps, fit is 8, c is 8 - 0.8 = 7.2 and n becomes 8; the row is 2 + 0.175 = 2.175 m, and d
  // starts at -1.0875 / 2 = -0.54375 box units.
  const float c = f - itemPadding * f / itemWidth;
  // The whole strips do not fill the rail exactly: the row is centred on it, so what is
  // over or short is shared by both ends.
  int n = 0;
  while (static_cast<float>(n) < c) ++n;
  const float row = n > 0 ? static_cast<float>(n) * itemWidth + static_cast<float>(n - 1) * itemPadding : 0.0f;
  float d = -0.5f * row / safe(box->transform().lossy_scale().x);
  for (int i = 0; i < n; ++i) {
    sv::Node& s = sv::instantiate(*strip, box);
    s.set_tag(kPieceTag);  // before anything below can fail: the next rebuild removes it
    shutter = &s;
    const sv::Vec3 t = s.transform().local_scale();
    const sv::Vec3 S = box->transform().lossy_scale();
    const float sx = safe(S.x), sy = safe(S.y), sz = safe(S.z);
    // Cancels the scale inherited from the box: under a box scale of 2, a template scale of 1
    // becomes 0.5 and the strip keeps its size.
    s.transform().set_local_scale({t.x / sx, t.y / sy, t.z / sz});
    // d is the strip's left edge, so half a strip width is added to reach its middle.
    s.transform().set_local_position({d + itemWidth * 0.5f / sy, 0, 0});
    if (lecOffset != 0) {
      const sv::Vec3 t2 = s.transform().local_scale();
      s.transform().set_local_scale({lastWidth + wnum * lecOffset, t2.y / sy, t2.z / sz});
    }
    strips_.emplace_back(&s);
    auto* h = s.get_component_in_children<SetHeight>(true);
    if (!h) {
      sizing::null_reference("Szalagfuggony.item SetHeight");
    }
    // The label the strips write shows this blind's width, not the item's minimum.
    h->wnum = wnum;
    // Width and limits go in before SetRAWHeight, which writes the label from them.
    h->SetLimits(limits_);
    h->SetRAWHeight(hnum);
    d += (itemWidth + itemPadding) / sy;
  }
}

// Leaves out strips that are gone or waiting to be destroyed; the rest come in build order, from
// the negative x end.
std::vector<sv::Node*> Szalagfuggony::strips() const {
  std::vector<sv::Node*> out;
  for (auto& s : strips_)
    if (s && !s->destroy_pending()) out.push_back(s.get());
  return out;
}

}  // namespace sv::app
