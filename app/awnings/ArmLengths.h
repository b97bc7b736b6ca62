// The arm awnings' arm tables: from which width (cm) the longest arms an awning of that width
// carries are how long, and the arm lengths of the height slider's whole steps. The limit
// for a width is the arm of the last row whose width it reaches (239.9 keeps the shorter arm,
// 240 takes the next), the shortest arm below the first row.
//
//   const float limit = kArmAwningArms.LimitForWidth(widthCm);   // 300 at 350 cm
//   slider step = kArmAwningArms.SliderStep(limit);               // 3
#pragma once
#include <array>
#include <cstddef>
#include <span>

namespace sv::app {

struct ArmRow {
  float fromCm, armCm;
};

struct ArmLengthTable {
  std::span<const ArmRow> rows;   // ascending fromCm
  float shortestCm = 0;           // below the first row
  std::span<const float> stepsCm;  // the height slider's steps 0..n-1

  constexpr float LimitForWidth(float widthCm) const {
    float arm = shortestCm;
    for (const ArmRow& r : rows)
      if (widthCm >= r.fromCm) arm = r.armCm;
    return arm;
  }
  // The slider step of an arm length; 0 for a length no step has.
  constexpr float SliderStep(float armCm) const {
    for (std::size_t i = 0; i < stepsCm.size(); ++i)
      if (armCm == stepsCm[i]) return static_cast<float>(i);
    return 0;
  }
  // The arm length of a step; 0 outside the steps.
  constexpr float ArmLength(int step) const {
    return step >= 0 && static_cast<std::size_t>(step) < stepsCm.size() ? stepsCm[static_cast<std::size_t>(step)] : 0;
  }
  // The longest arm: a full height slider's share of the model's height.
  constexpr float LongestCm() const { return stepsCm.empty() ? 0 : stepsCm.back(); }
};

namespace arm_tables {
// The folding-arm awning (BasicNew): arms 150..350 cm; a third arm from 510 cm, four from 801.
inline constexpr std::array<ArmRow, 7> kArmAwningRows{
    {{240, 200}, {277, 250}, {340, 300}, {364, 350}, {510, 300}, {546, 325}, {588, 350}}};
inline constexpr std::array<float, 6> kArmAwningSteps{150, 200, 250, 300, 325, 350};
// The full-cassette awning: arms 150..300 cm; a third arm from 501 cm.
inline constexpr std::array<ArmRow, 3> kCassetteAwningRows{{{240, 200}, {277, 250}, {340, 300}}};
inline constexpr std::array<float, 4> kCassetteAwningSteps{150, 200, 250, 300};
}  // namespace arm_tables

inline constexpr ArmLengthTable kArmAwningArms{arm_tables::kArmAwningRows, 150, arm_tables::kArmAwningSteps};
inline constexpr float kArmAwningThreeArmsFromCm = 510;
inline constexpr float kArmAwningFourArmsFromCm = 801;
inline constexpr ArmLengthTable kCassetteAwningArms{arm_tables::kCassetteAwningRows, 150,
                                                    arm_tables::kCassetteAwningSteps};
inline constexpr float kCassetteAwningThreeArmsFromCm = 501;

// What both arm awnings do with the limit their width gives: the height slider's read-out
// shows it, the height adapters' metre scale becomes its share of the longest arm, and the
// height slider offers the whole steps up to it. Made after the product's width handler (it
// raises the height events), so queued on the width event.
void OfferArmLengths(const ArmLengthTable& table, float limitCm, float fullHeightMetres);

}  // namespace sv::app
