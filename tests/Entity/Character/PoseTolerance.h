// The tolerance of the character tests' pose and matrix comparisons: a float's rounding over the
// few products a bone's matrix takes.
#pragma once

namespace ZelTest {

inline constexpr float kNear = 1e-4f;

}  // namespace ZelTest
