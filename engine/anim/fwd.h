// Forward declarations of the animation types, for headers that only name them.
#pragma once

namespace sv {

class AnimationCurve;
class AnimationClip;
class Animator;

}  // namespace sv
