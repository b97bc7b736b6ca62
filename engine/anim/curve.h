// Animation curves: keys with a time, a value and in / out slopes (value per second),
// joined by cubic Hermite segments. Before the first key and after the last the curve holds
// the end value. An infinite slope on either side of a segment makes it a step (the
// earlier key's value until the later key).
//
// As an authored field: {"keys": [[time, value, in_slope, out_slope], ...]} (a bare list of
// keys reads too); [time, value] alone means flat slopes, and null stands for an infinite
// slope.
#pragma once
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/field.h"

namespace sv {

struct Keyframe {
  float time = 0;
  float value = 0;
  float in_tangent = 0;
  float out_tangent = 0;
  bool operator==(const Keyframe&) const = default;
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);  // sorted by time (stable)

  // A straight line between two points (slopes of the line on both keys).
  static AnimationCurve linear(float t0, float v0, float t1, float v1);
  // Flat at both ends: the smooth S of a Hermite segment with zero slopes.
  static AnimationCurve ease_in_out(float t0, float v0, float t1, float v1);
  // The same value from t0 to t1.
  static AnimationCurve constant(float t0, float t1, float value);

  float evaluate(float time) const;

  const std::vector<Keyframe>& keys() const { return keys_ ? *keys_ : no_keys(); }
  std::size_t length() const { return keys_ ? keys_->size() : 0; }
  bool empty() const { return length() == 0; }
  // Inserts in time order; a key at an existing time replaces it. Returns its index.
  std::size_t add_key(Keyframe key);
  std::size_t add_key(float time, float value) { return add_key({time, value, 0, 0}); }
  void remove_key(std::size_t index);
  void set_keys(std::vector<Keyframe> keys);
  // Time of the first and last key (0 for an empty curve).
  float start_time() const { return empty() ? 0 : keys_->front().time; }
  float end_time() const { return empty() ? 0 : keys_->back().time; }

  bool operator==(const AnimationCurve& o) const { return keys_ == o.keys_ || keys() == o.keys(); }

 private:
  static const std::vector<Keyframe>& no_keys();
  // The keys for a change: this curve's own copy.
  std::vector<Keyframe>& own();

  // Copies share their keys until one of them changes: a model's clips hold the same keys
  // on many nodes, and every copy of a clip (an animator's share of it) repeats them all.
  std::shared_ptr<std::vector<Keyframe>> keys_;
};

template <>
struct FieldCodec<AnimationCurve> {
  static constexpr const char* kind = "curve {keys: [[time, value], ...]}";
  static void write(const AnimationCurve& v, Json& out, WriteContext& ctx);
  static void read(AnimationCurve& v, const Json& j, ReadContext& ctx);
  static void remap(AnimationCurve&, const Remapper&) {}
  // The same without a context (clip files): false with a message on bad input.
  static Json to_json(const AnimationCurve& v);
  static bool from_json(AnimationCurve& v, const Json& j, std::string& error);
};

}  // namespace sv
