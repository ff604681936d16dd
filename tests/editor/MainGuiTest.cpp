// The main editor in a real (hidden) window: its layout, the size rule, and a unit added from the
// "Build" tab. Skipped without a display.
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "editor/CircuitWidget.h"
#include "editor/EditorWindows.h"
#include "editor/InteractionStates.h"
#include "editor/MainGui.h"
#include "engine/UnitRegistry.h"
#include "engine/VoiceManager.h"
#include "toolkit/Buttons.h"
#include "toolkit/Layouts.h"
#include "toolkit/Windows.h"

namespace {

using gui::Vector2i;

class MainGuiTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
      GTEST_SKIP() << "needs an X display";
    syn::registerUnitPrototypes();
    voices.setVoiceCount(2);
    editor = std::make_unique<synui::MainGui>(voices, nullptr);
  }

  Vector2i windowSize() const
  {
    int w = 0, h = 0;
    glfwGetWindowSize(editor->window(), &w, &h);
    return {w, h};
  }

  syn::VoiceManager voices;
  std::unique_ptr<synui::MainGui> editor;
};

TEST_F(MainGuiTest, LaysOutTheSidebarToolbarAndCircuitWindowAndKeepsTheMinimumSize)
{
  struct Case {
    const char* what;
    const synui::EnhancedWindow* window;
    Vector2i position, size;
  };
  const auto check = [&](int height) {
    for (const Case& c : std::vector<Case>{{"sidebar", editor->sidebar(), {0, 0}, {200, height}},
                                           {"toolbar", editor->toolbar(), {200, 0}, {800, 30}},
                                           {"circuit window", editor->circuitWindow(), {200, 30}, {800, height - 30}}}) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.window->position(), c.position);
      EXPECT_EQ(c.window->size(), c.size);
    }
    EXPECT_EQ(editor->canvas()->height(), height - 30);
  };
  check(700);
  EXPECT_FALSE(editor->visualizersWindow()->visible());
  EXPECT_FALSE(editor->settingsWindow()->visible());
  EXPECT_FALSE(editor->themeWindow()->visible());

  std::vector<std::pair<int32_t, int32_t>> heard;
  editor->addResizeListener([&](int32_t w, int32_t h) { heard.emplace_back(w, h); });
  // Too narrow: the window is enlarged and nothing is laid out.
  editor->onFramebufferSize(700, 900);
  EXPECT_EQ(windowSize(), Vector2i(800, 900));
  check(700);
  // The enlarged size then lays out, and the plug-in's listener hears of it at the next idle.
  editor->onFramebufferSize(800, 900);
  EXPECT_EQ(editor->sidebar()->size(), Vector2i(200, 900));
  EXPECT_EQ(editor->circuitWindow()->size(), Vector2i(600, 870));
  editor->idle();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), std::make_pair(800, 900));
  EXPECT_EQ(editor->width(), 800);
  EXPECT_EQ(editor->height(), 900);
}

TEST_F(MainGuiTest, AUnitPressedInTheBuildTabIsPlacedByTheUser)
{
  const syn::PrototypeRegistry& registry = syn::PrototypeRegistry::instance();
  ASSERT_FALSE(registry.groups().empty());
  gui::Widget* tab = editor->buildTab();
  ASSERT_EQ(tab->childCount(), static_cast<int>(registry.groups().size()));
  auto* group = dynamic_cast<gui::PopupButton*>(tab->childAt(0));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->caption(), registry.groups()[0]);
  EXPECT_EQ(group->fontSize(), 20);
  ASSERT_GT(group->popup()->childCount(), 0);
  auto* type = dynamic_cast<gui::Button*>(group->popup()->childAt(0));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->fontSize(), 18);

  group->setPushed(true);
  ASSERT_EQ(voices.prototype()->unit(2), nullptr);
  type->pressHandler()();
  EXPECT_FALSE(group->pushed()) << "the pop-up closes";
  voices.runPendingCommands(); // the engine adds the unit and posts the placement
  EXPECT_NE(voices.prototype()->unit(2), nullptr) << "the new unit takes the lowest free id";
  editor->runGuiCommands();
  EXPECT_NE(dynamic_cast<synui::cwstate::CreatingUnitState*>(editor->canvas()->state()), nullptr);
}

TEST_F(MainGuiTest, AnAlertIsAModalWarningWithOneButton)
{
  const int before = editor->screen()->childCount();
  editor->alert("Error", "Unable to load preset!\nwhy");
  ASSERT_EQ(editor->screen()->childCount(), before + 1);
  auto* dialog = dynamic_cast<gui::MessageDialog*>(editor->screen()->childAt(before));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Error");
  EXPECT_TRUE(dialog->modal());
}

} // namespace
