#pragma once
#include <array>

namespace testsupport {

/// Block lengths that every block-processing test runs through: odd ones, and a typical internal
/// sub-block. Samples must not depend on where the blocks are cut.
inline constexpr std::array<int, 4> kBlockLengths{1, 7, 21, 64};

} // namespace testsupport
