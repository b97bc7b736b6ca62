/*
 * Stores, edits and evaluates keyframe curves, and converts them to and from JSON. The keys sit in
 * a shared vector kept in time order: set_keys() replaces it whole, while add_key() and
 * remove_key() go through own(), so an edit does not show in other copies of the curve. evaluate()
 * depends on that order for its binary search. The codec's read and write wrap from_json and
 * to_json, and parsed keys enter the curve through set_keys().
 */
#include "engine/anim/curve.h"

#include <algorithm>
#include <cmath>

#include "engine/core/field_json.h"

namespace sv {

namespace {
bool by_time(const Keyframe& a, const Keyframe& b) { return a.time < b.time; }
}  // namespace

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) { set_keys(std::move(keys)); }

void AnimationCurve::set_keys(std::vector<Keyframe> keys) {
  // Keys mostly arrive in order (every exporter writes them so): no sort, no buffer.
  if (!std::is_sorted(keys.begin(), keys.end(), by_time)) std::stable_sort(keys.begin(), keys.end(), by_time);
  // No keys is stored as null, but remove_key() can also leave an allocated, empty vector, so test
  // emptiness by length and not by the pointer.
  if (keys.empty()) keys_.reset();
  else keys_ = std::make_shared<std::vector<Keyframe>>(std::move(keys));
}

const std::vector<Keyframe>& AnimationCurve::no_keys() {
  // A function static, so the reference keys() returns for a null curve outlives the curve itself.
  static const std::vector<Keyframe> none;
  return none;
}

// Copy on write: allocates when there are no keys yet and clones when another curve holds the same
// vector. Call it before changing a key, and not for reading, since it may copy.
std::vector<Keyframe>& AnimationCurve::own() {
  if (!keys_) keys_ = std::make_shared<std::vector<Keyframe>>();
  else if (keys_.use_count() > 1) keys_ = std::make_shared<std::vector<Keyframe>>(*keys_);
  return *keys_;
}

AnimationCurve AnimationCurve::linear(float t0, float v0, float t1, float v1) {
  // Equal times would divide by zero, so the slope falls back to flat. From (0, 0) to (1, 2) it is
  // 2 on both keys.
  float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
  return AnimationCurve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

AnimationCurve AnimationCurve::ease_in_out(float t0, float v0, float t1, float v1) {
  return AnimationCurve({{t0, v0, 0, 0}, {t1, v1, 0, 0}});
}

AnimationCurve AnimationCurve::constant(float t0, float t1, float value) {
  return AnimationCurve({{t0, value, 0, 0}, {t1, value, 0, 0}});
}

std::size_t AnimationCurve::add_key(Keyframe key) {
  std::vector<Keyframe>& keys = own();
  // Finds the first key not earlier than the new one: an equal time is overwritten there, anything
  // else is inserted before it, so no re-sort is needed.
  auto it = std::lower_bound(keys.begin(), keys.end(), key, by_time);
  if (it != keys.end() && it->time == key.time) {
    *it = key;
  } else {
    it = keys.insert(it, key);
  }
  return static_cast<std::size_t>(it - keys.begin());
}

void AnimationCurve::remove_key(std::size_t index) {
  // An index past the end is ignored, before own() could clone the keys for nothing.
  if (index < length()) {
    std::vector<Keyframe>& keys = own();
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

float AnimationCurve::evaluate(float time) const {
  if (empty()) return 0;
  const std::vector<Keyframe>& keys = *keys_;
  if (!(time > keys.front().time)) return keys.front().value;  // also NaN
  // From here on the time lies strictly between the first and last key, so the search below finds
  // a key that has a predecessor.
  if (time >= keys.back().time) return keys.back().value;
  // First key strictly after `time`; the segment is [k0, k1).
  auto it = std::upper_bound(keys.begin(), keys.end(), time,
                             [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& k1 = *it;
  const Keyframe& k0 = *(it - 1);
  const float dt = k1.time - k0.time;
  if (!(dt > 0)) return k1.value;
  // Must come before the blend, where an infinite slope times a zero weight would give NaN.
  if (std::isinf(k0.out_tangent) || std::isinf(k1.in_tangent)) return k0.value;
  const float s = (time - k0.time) / dt;
  const float s2 = s * s, s3 = s2 * s;
  const float h00 = 2 * s3 - 3 * s2 + 1;
  const float h10 = s3 - 2 * s2 + s;
  const float h01 = -2 * s3 + 3 * s2;
  const float h11 = s3 - s2;
  // Slopes are per second, so dt scales them to the segment. Keys (0, 0) and (2, 4) with slopes of
  // 2 give, at time 1, 0.5 + 2 - 0.5 = 2.
  return h00 * k0.value + h10 * dt * k0.out_tangent + h01 * k1.value + h11 * dt * k1.in_tangent;
}

// ---- codec -------------------------------------------------------------------------------

namespace {
// JSON has no infinity, so it becomes null. The sign is lost, which evaluate() does not mind: it
// treats both infinities as a step.
Json slope_json(float v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

bool read_slope(const Json& j, float& out) {
  if (j.is_null()) {
    out = std::numeric_limits<float>::infinity();
    return true;
  }
  if (!j.is_number()) return false;
  out = j.get<float>();
  return true;
}
}  // namespace

Json FieldCodec<AnimationCurve>::to_json(const AnimationCurve& v) {
  Json keys = Json::array();
  for (const Keyframe& k : v.keys())
    keys.push_back(Json::array({k.time, k.value, slope_json(k.in_tangent), slope_json(k.out_tangent)}));
  return Json{{"keys", std::move(keys)}};
}

// Keys are gathered in a local list first, so on failure `v` keeps its old keys. They may come in
// any order, as set_keys() sorts them.
bool FieldCodec<AnimationCurve>::from_json(AnimationCurve& v, const Json& j, std::string& error) {
  const Json* keys = &j;
  if (j.is_object()) {
    auto it = j.find("keys");
    if (it == j.end()) {
      error = "a curve needs \"keys\"";
      return false;
    }
    keys = &*it;
  }
  if (!keys->is_array()) {
    error = "curve keys must be a list";
    return false;
  }
  std::vector<Keyframe> out;
  for (std::size_t i = 0; i < keys->size(); ++i) {
    const Json& k = (*keys)[i];
    Keyframe key;
    bool ok = k.is_array() && (k.size() == 2 || k.size() == 4) && k[0].is_number() && k[1].is_number();
    if (ok) {
      key.time = k[0].get<float>();
      key.value = k[1].get<float>();
      if (k.size() == 4) ok = read_slope(k[2], key.in_tangent) && read_slope(k[3], key.out_tangent);
    }
    // Slopes are left out of this check because null has legitimately made them infinite.
    if (ok) ok = std::isfinite(key.time) && std::isfinite(key.value);
    if (!ok) {
      error = "curve key " + std::to_string(i) + " must be [time, value] or [time, value, in, out]";
      return false;
    }
    out.push_back(key);
  }
  v.set_keys(std::move(out));
  return true;
}

void FieldCodec<AnimationCurve>::write(const AnimationCurve& v, Json& out, WriteContext&) { out = to_json(v); }

void FieldCodec<AnimationCurve>::read(AnimationCurve& v, const Json& j, ReadContext& ctx) {
  std::string error;
  if (!from_json(v, j, error)) ctx.error(error);
}

}  // namespace sv
