#pragma once
#include <cstdint>

namespace synui {

/// One end of a wire: a unit and one of its ports (an input or an output, by context).
struct PortEnd {
  int32_t unit = -1;
  int32_t port = -1;
  friend constexpr bool operator==(PortEnd a, PortEnd b) { return a.unit == b.unit && a.port == b.port; }
  friend constexpr bool operator!=(PortEnd a, PortEnd b) { return !(a == b); }
};

} // namespace synui
