#include "toolkit/Object.h"

#include <cstdio>
#include <cstdlib>

namespace gui {

void Object::release()
{
  // Acquire-release so that everything other owners did with the object happens before its
  // destruction; only the release that brings the count to 0 sees 0 here.
  const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    delete this;
  } else if (count < 0) {
    std::fputs("Internal error: Object reference count < 0!\n", stderr);
    std::abort();
  }
}

} // namespace gui
