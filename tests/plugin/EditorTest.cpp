// The plug-in's editor through the built module, as Linux hosts drive it: under an X server (the
// Editor tests) and with none at all (the NoDisplay tests, run with DISPLAY unset).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/plugin/PluginHost.h"
#include "tools/plughost/EditorSession.h"
// After GoogleTest: Xlib's macros (None, Bool) collide with its names.
#include "tests/support/X11Host.h"

extern char** environ;

using namespace plugtest;
using nlohmann::json;

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 700;
// The editor's panels: the theme's unfocused window fill (43, alpha 230) darkened by 0.9, over the
// editor's background (0.3, 0.3, 0.32).
constexpr int kPanel[3] = {42, 42, 43};
constexpr int kPanelLeft = 200;
constexpr int kToolbarHeight = 30;

void* asPointer(Window window) { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

/// Hosts' windows on the test's connection to the X server; skipped without a display.
class Editor : public testsupport::X11HostTest {
protected:
  Window makeHost(unsigned width = kWidth, unsigned height = kHeight, bool mapped = true)
  {
    return X11HostTest::makeHost(0, 0, width, height, mapped);
  }
  bool viewable(Window window) const { return mapState(window) == IsViewable; }

  /// One open-idle-close round in host, the way Linux hosts pass their window and display.
  void openIdleClose(Instance& plugin, Window host)
  {
    ASSERT_EQ(plugin.dispatch(effEditOpen, 0, reinterpret_cast<VstIntPtr>(m_display), asPointer(host)), 1);
    ASSERT_EQ(plugin.dispatch(effEditOpen, 0, reinterpret_cast<VstIntPtr>(m_display), asPointer(host)), 1);
    const auto children = childrenOf(host);
    ASSERT_EQ(children.size(), 1u) << "embedded once";
    EXPECT_TRUE(viewable(children[0]));
    for (int i = 0; i < 5; ++i)
      plugin.dispatch(effEditIdle);
    EXPECT_EQ(plugin.dispatch(effEditClose), 1);
    EXPECT_TRUE(childrenOf(host).empty()) << "detached on close";
    EXPECT_EQ(plugin.dispatch(effEditClose), 1) << "closing a closed editor answers 1 and does nothing";
  }
};

json guiState(Instance& plugin)
{
  const auto chunk = plugin.getChunk(false);
  return json::parse(std::string(chunk.begin() + 12, chunk.end()))["gui"];
}

const json kDefaultGui = json::parse(R"({"circuit":{"grid_spacing":15,"units":null,"wires":null},
  "settings":{"grid_spacing":15,"max_voices":8,"window_height":700,"window_width":1000},"theme":{}})");

} // namespace

TEST_F(Editor, AWindowedEditorReportsItselfAndItsRectangleAndSavesTheDefaultState)
{
  HostState host;
  Instance plugin(host);
  ASSERT_NE(plugin.effect, nullptr);
  EXPECT_TRUE(plugin.effect->flags & effFlagsHasEditor);
  ERect* rect = nullptr;
  ASSERT_EQ(plugin.dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, kHeight);
  EXPECT_EQ(rect->right, kWidth);
  EXPECT_EQ(plugin.dispatch(effEditGetRect, 0, 0, nullptr), 0);
  EXPECT_EQ(guiState(plugin), kDefaultGui);
}

TEST_F(Editor, OpensIdlesAndClosesTwiceWhilePlaying)
{
  HostState host;
  Instance plugin(host);
  plugin.start();
  const Window window = makeHost();
  std::vector<float> l(256), r(256);
  float* out[2] = {l.data(), r.data()};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    openIdleClose(plugin, window);
    plugin.effect->processReplacing(plugin.effect, out, out, 256);
  }
}

TEST_F(Editor, TheEditRectangleFollowsTheEditorsSize)
{
  HostState host;
  Instance plugin(host);
  const Window window = makeHost();
  ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, asPointer(window)), 1);
  plugin.dispatch(effEditIdle); // hosts idle the editor from the moment it is open
  const auto children = childrenOf(window);
  ASSERT_EQ(children.size(), 1u);
  XResizeWindow(m_display, children[0], 900, 650);
  XSync(m_display, False);
  plugin.dispatch(effEditIdle); // the window's events, then the size listener
  ERect* rect = nullptr;
  ASSERT_EQ(plugin.dispatch(effEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->bottom, 650);
  EXPECT_EQ(rect->right, 900);
  EXPECT_EQ(plugin.dispatch(effEditClose), 1);
}

TEST_F(Editor, AnEditorThreadOpensIntoAnUnmappedOnePixelWindowAsArdourDoes)
{
  HostState host;
  Instance plugin(host); // loaded on this thread
  plugin.start();
  const Window window = makeHost(1, 1, false);
  std::thread editorThread([&] {
    ASSERT_EQ(plugin.effect->dispatcher(plugin.effect, effEditOpen, 0, reinterpret_cast<VstIntPtr>(m_display),
                                        asPointer(window), 0.0f),
              1);
    for (int i = 0; i < 5; ++i)
      plugin.effect->dispatcher(plugin.effect, effEditIdle, 0, 0, nullptr, 0.0f);
  });
  editorThread.join();
  ASSERT_EQ(childrenOf(window).size(), 1u);
  // The host shows its window later, at the editor's size.
  XResizeWindow(m_display, window, kWidth, kHeight);
  XMapWindow(m_display, window);
  XSync(m_display, False);
  std::thread laterIdles([&] {
    for (int i = 0; i < 5; ++i)
      plugin.effect->dispatcher(plugin.effect, effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(plugin.effect->dispatcher(plugin.effect, effEditClose, 0, 0, nullptr, 0.0f), 1);
  });
  laterIdles.join();
  EXPECT_TRUE(childrenOf(window).empty());
}

TEST_F(Editor, TwoInstancesEachHaveTheirEditor)
{
  HostState hostA, hostB;
  auto a = std::make_unique<Instance>(hostA);
  Instance b(hostB);
  ASSERT_TRUE(a->effect->flags & effFlagsHasEditor);
  ASSERT_TRUE(b.effect->flags & effFlagsHasEditor);
  const Window windowA = makeHost(), windowB = makeHost();
  ASSERT_EQ(a->dispatch(effEditOpen, 0, 0, asPointer(windowA)), 1);
  ASSERT_EQ(b.dispatch(effEditOpen, 0, 0, asPointer(windowB)), 1);
  a->dispatch(effEditIdle);
  b.dispatch(effEditIdle);
  ASSERT_EQ(childrenOf(windowA).size(), 1u);
  ASSERT_EQ(childrenOf(windowB).size(), 1u);
  EXPECT_NE(childrenOf(windowA)[0], childrenOf(windowB)[0]);

  // Closing the first instance leaves the second one's editor working.
  a.reset();
  b.dispatch(effEditIdle);
  EXPECT_EQ(b.dispatch(effEditClose), 1);
  openIdleClose(b, windowB);

  // A new instance after both are gone starts the windowing library again.
  b.close();
  HostState hostC;
  Instance c(hostC);
  EXPECT_TRUE(c.effect->flags & effFlagsHasEditor);
  openIdleClose(c, windowA);
}

TEST_F(Editor, PlughostScreenshotShowsTheEditorsFrameInItsWindow)
{
  const std::string png = testing::TempDir() + "editor_screenshot.png";
  std::remove(png.c_str());
  std::vector<std::string> args{TALVO_PLUGHOST_PATH, "editor", TALVO_PLUGIN_PATH, "--seconds", "0.3",
                                "--screenshot",      png};
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "plughost failed: " << status;

  const plughost::RgbImage image = plughost::readPng(png);
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  // The whole parent window (white where nothing covers it) shows the editor: the sidebar's and the
  // toolbar's flat panels, and the canvas.
  for (auto [x, y] : std::vector<std::pair<int, int>>{
           {2, kHeight / 2}, {2, kHeight - 3}, {kPanelLeft + 2, 2}, {kWidth - 2, kHeight - 2}}) {
    SCOPED_TRACE("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    const uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 3];
    if (x < kPanelLeft || y < kToolbarHeight) {
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p[c], kPanel[c], 2) << "component " << c;
    } else {
      for (int c = 0; c < 3; ++c)
        EXPECT_LT(p[c], 128) << "the canvas, not the parent window, component " << c;
    }
  }
}

TEST(NoDisplay, ThePluginReportsNoEditorAndStillPlaysAndKeepsTheEditorState)
{
  if (std::getenv("DISPLAY"))
    GTEST_SKIP() << "runs with DISPLAY unset";
  HostState host;
  Instance plugin(host);
  ASSERT_NE(plugin.effect, nullptr) << "the plug-in loads without a display";
  plugin.start();
  EXPECT_FALSE(plugin.effect->flags & effFlagsHasEditor);
  ERect* rect = nullptr;
  EXPECT_EQ(plugin.dispatch(effEditGetRect, 0, 0, &rect), 0);
  EXPECT_EQ(plugin.dispatch(effEditOpen, 0, 0, nullptr), 0);
  EXPECT_EQ(plugin.dispatch(effEditIdle), 0);
  EXPECT_EQ(plugin.dispatch(effEditClose), 0);

  // It plays: a circuit passing its inputs through while a key is held.
  const auto chunk = plugin.getChunk(false);
  json doc = json::parse(std::string(chunk.begin() + 12, chunk.end()));
  EXPECT_EQ(doc["gui"], kDefaultGui);
  doc["synth"]["circuit"]["connections"] = json::array({{{"from", {0, 0}}, {"to", {1, 0}}}});
  doc["gui"]["settings"]["window_width"] = 1200;
  std::vector<uint8_t> loaded(chunk.begin(), chunk.begin() + 8);
  const std::string text = doc.dump();
  for (int i = 0; i < 4; ++i)
    loaded.push_back(static_cast<uint8_t>(text.size() >> (8 * i)));
  loaded.insert(loaded.end(), text.begin(), text.end());
  ASSERT_TRUE(plugin.setChunk(false, loaded));
  EXPECT_EQ(guiState(plugin)["settings"]["window_width"], 1200) << "the editor state it was given is kept";

  std::vector<float> inL(64, 0.5f), inR(64, 0.0f), outL(64), outR(64);
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  plugin.sendMidi({{0x90, 60, 100}});
  plugin.effect->processReplacing(plugin.effect, in, out, 64);
  EXPECT_EQ(outL, inL);
}
