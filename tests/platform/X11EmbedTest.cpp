#include <string>

#include "platform/X11Embed.h"
// After GoogleTest: Xlib's macros (None, Bool) collide with its names.
#include "tests/support/X11Host.h"

namespace {

/// A mapped host window and an unmapped editor window on the test's connection to the X server
/// (Xvfb); skipped when there is no display.
class X11Embed : public testsupport::X11HostTest {
protected:
  void SetUp() override
  {
    X11HostTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    m_host = makeHost(0, 0, 400, 300);
    m_editor = makeHost(50, 50, 200, 100, false);
  }

  Window m_host = 0;
  Window m_editor = 0;
};

} // namespace

TEST_F(X11Embed, EmbedsShowsFocusesAndDetaches)
{
  std::string error;
  ASSERT_TRUE(platform::embedWindow(m_display, m_editor, m_host, &error)) << error;
  EXPECT_EQ(parentOf(m_editor), m_host);
  EXPECT_EQ(mapState(m_editor), IsViewable);
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(m_display, &focused, &revert);
  EXPECT_EQ(focused, m_editor);

  ASSERT_TRUE(platform::detachWindow(m_display, m_editor, &error)) << error;
  EXPECT_EQ(parentOf(m_editor), DefaultRootWindow(m_display));
  EXPECT_EQ(mapState(m_editor), IsUnmapped);

  // Opening again works; a host window still unmapped takes the editor without the focus.
  const Window hidden = makeHost(0, 0, 1, 1, false);
  ASSERT_TRUE(platform::embedWindow(m_display, m_editor, hidden, &error)) << error;
  EXPECT_EQ(parentOf(m_editor), hidden);
  EXPECT_EQ(mapState(m_editor), IsUnviewable);
  EXPECT_FALSE(platform::focusWindow(m_display, m_editor, &error));
  EXPECT_NE(error.find("BadMatch"), std::string::npos) << error;
}

TEST_F(X11Embed, BadIdsAreErrorsNotExits)
{
  const Window dead = deadWindow();
  struct Case {
    const char* what;
    bool (*run)(Display*, Window, Window, std::string*);
    Window window, parent;
  };
  const Case cases[] = {
      {"bad parent", &platform::embedWindow, m_editor, dead},
      {"zero parent", &platform::reparentWindow, m_editor, 0},
      {"bad window", &platform::embedWindow, dead, m_host},
      {"bad show", [](Display* d, Window w, Window, std::string* e) { return platform::showWindow(d, w, e); }, dead, 0},
      {"bad detach", [](Display* d, Window w, Window, std::string* e) { return platform::detachWindow(d, w, e); }, dead,
       0},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(c.run(m_display, c.window, c.parent, &error)) << c.what;
    EXPECT_NE(error.find("BadWindow"), std::string::npos) << c.what << ": " << error;
  }
  EXPECT_EQ(parentOf(m_editor), DefaultRootWindow(m_display)) << "a refused embedding leaves the window alone";

  // The host destroys its window (and with it ours) before closing the editor.
  std::string error;
  const Window host = makeHost(0, 0, 10, 10, false);
  ASSERT_TRUE(platform::embedWindow(m_display, m_editor, host, &error)) << error;
  XDestroyWindow(m_display, host);
  XSync(m_display, False);
  EXPECT_FALSE(platform::detachWindow(m_display, m_editor, &error));
  EXPECT_FALSE(platform::embedWindow(nullptr, m_editor, m_host, &error));
  EXPECT_EQ(error, "no X display");

  // The connection is still usable.
  EXPECT_EQ(mapState(m_host), IsViewable);
}
