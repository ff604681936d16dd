#pragma once
// Host windows on the test's X server, as a host hands its window to an editor.
#include <vector>

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) collide with its names.
#include <X11/Xlib.h>

namespace testsupport {

/// The test's own connection to the X server, opened once for the whole run: a server that resets
/// when its last client leaves refuses connections for a moment. Null where none opens.
Display* testDisplay();

/// A fixture with host windows on the test's connection; skipped where there is no display. The
/// windows it made are destroyed after each test (those the test destroyed already are let be).
class X11HostTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /// A host's window: white, mapped unless asked otherwise, and flushed before it is handed over,
  /// as hosts do.
  Window makeHost(int x, int y, unsigned width, unsigned height, bool mapped = true);
  Window parentOf(Window window) const;
  std::vector<Window> childrenOf(Window window) const;
  int mapState(Window window) const;
  /// The pixel at (x, y) of a window as 0xRRGGBB; ~0 when it cannot be read.
  unsigned long pixelAt(Window window, int x, int y) const;
  /// An id that no window has: a window made and destroyed again.
  Window deadWindow() const;

  Display* m_display = nullptr;

private:
  std::vector<Window> m_hosts;
};

} // namespace testsupport
