#pragma once
// A canvas on a screen bound to an image (no window), over a real voice manager whose prototype holds a
// few units, with the edit commands' follow-ups kept in a queue the test runs as the editor's tick would.
#include <algorithm>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "editor/CircuitWidget.h"
#include "editor/CircuitWire.h"
#include "editor/EditCommands.h"
#include "editor/UnitWidget.h"
#include "engine/UnitRegistry.h"
#include "engine/VoiceManager.h"
#include "tests/editor/GridTestUtil.h"
#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/Screen.h"
#include "vg/VG.h"

namespace canvastest {

using gui::Vector2i;
using synui::Cell;
using synui::CircuitWidget;
using synui::CircuitWire;
using synui::GridCell;
using synui::PortEnd;
using synui::UnitWidget;

inline uint64_t classOf(const std::string& group, const std::string& name)
{
  return syn::PrototypeRegistry::instance().classIdFor(group, name);
}

/// The follow-up queue of the editor window, without the window: commands wait until run() runs them.
class FollowUps : public synui::GuiCommandPoster {
public:
  bool postGuiCommand(syn::Command* command) override
  {
    waiting.emplace_back(command);
    return true;
  }
  /// Runs what waits, and what those post meanwhile; how many ran.
  int run()
  {
    int ran = 0;
    for (; !waiting.empty(); ++ran) {
      std::unique_ptr<syn::Command> next = std::move(waiting.front());
      waiting.erase(waiting.begin());
      next->execute();
    }
    return ran;
  }
  std::vector<std::unique_ptr<syn::Command>> waiting;
};

/// Holds a lock on another thread from construction until release().
class LockHolder {
public:
  explicit LockHolder(std::recursive_mutex& lock)
      : m_thread([this, &lock] {
          std::lock_guard<std::recursive_mutex> held(lock);
          m_locked.set_value();
          m_release.get_future().wait();
        })
  {
    m_locked.get_future().wait();
  }
  ~LockHolder() { release(); }
  void release()
  {
    if (m_thread.joinable()) {
      m_release.set_value();
      m_thread.join();
    }
  }

private:
  std::promise<void> m_locked;
  std::promise<void> m_release;
  std::thread m_thread;
};

using widgettest::Pixel;

/// A 600 x 450 canvas at (10, 20) in a window that fills a 620 x 480 image screen, as the circuit window
/// holds it in the editor. The prototype: the circuit's input (0) and
/// output (1) units, an oscillator (2), a ladder filter (3) and a gain (4); four voices.
class CanvasTest : public ::testing::Test {
protected:
  static constexpr int kScreenWidth = 620;
  static constexpr int kScreenHeight = 480;
  static constexpr Vector2i kCanvasPosition{10, 20};
  static constexpr Vector2i kCanvasSize{600, 450};
  static constexpr int32_t kInput = 0, kOutput = 1, kOsc = 2, kFilter = 3, kGain = 4;
  static constexpr int32_t kVoices = 4;

  static void SetUpTestSuite() { syn::registerUnitPrototypes(); }

  void SetUp() override
  {
    syn::Circuit* prototype = voiceManager.prototype();
    for (const auto& [group, name] : std::vector<std::pair<std::string, std::string>>{
             {"Oscillators", "basic"}, {"Filters", "ldrA"}, {"Math", "gain"}})
      prototype->insertUnit(syn::PrototypeRegistry::instance().instantiate(classOf(group, name)));
    voiceManager.setVoiceCount(kVoices);

    screen = new gui::Screen();
    screenRef = screen;
    screen->setClock([] { return 100.0; });
    screen->bindImage(kScreenWidth, kScreenHeight);
    window = new widgettest::TestWindow(screen, "circuit window", nullptr, {0, 0}, {kScreenWidth, kScreenHeight});
    canvas = new CircuitWidget(window, nullptr, nullptr, &voiceManager, lock());
    canvas->setPosition(kCanvasPosition);
    canvas->setSize(kCanvasSize);
    edits = std::make_unique<synui::EditCommands>(voiceManager, followUps);
    canvas->setEditCommands(edits.get());
  }

  void TearDown() override
  {
    // The canvas goes before the commands it posts through.
    screenRef = nullptr;
  }

  /// The lock handed to the canvas; none by default.
  virtual std::recursive_mutex* lock() { return nullptr; }

  void frame() { screen->renderFrame(); }

  /// One host block: the engine runs the commands on its ring.
  void render()
  {
    double in = 0.0, left = 0.0, right = 0.0;
    voiceManager.render(&in, &in, &left, &right, 1);
  }

  Pixel pixel(Vector2i canvasPoint)
  {
    unsigned char p[4] = {};
    const Vector2i at = canvasPoint + kCanvasPosition;
    EXPECT_TRUE(vgReadPixel(screen->drawingContext(), at.x, at.y, p)) << at.x << ", " << at.y;
    return {p[0], p[1], p[2], p[3]};
  }

  /// The cells holding an entry for the widget, row by row.
  std::vector<Cell> cellsOf(const void* pointer) const
  {
    std::vector<Cell> cells;
    const synui::CellMatrix& grid = canvas->grid();
    for (int32_t r = 0; r < grid.rows(); ++r)
      for (int32_t c = 0; c < grid.columns(); ++c)
        for (const GridCell::Entry& e : grid.cell({r, c}).entries)
          if (e.pointer == pointer)
            cells.push_back({r, c});
    return cells;
  }

  /// The cells of the block a widget covers: from the cell of its top-left corner to the cell of its
  /// bottom-right corner, both included.
  std::vector<Cell> blockOf(const UnitWidget* widget) const
  {
    const int32_t s = canvas->gridSpacing();
    const Vector2i p = widget->position();
    const Cell first = synui::cellAt(static_cast<float>(p.x), static_cast<float>(p.y), s);
    const Cell last =
        synui::cellAt(static_cast<float>(p.x + widget->width()), static_cast<float>(p.y + widget->height()), s);
    std::vector<Cell> cells;
    for (int32_t r = first.row; r <= last.row; ++r)
      for (int32_t c = first.column; c <= last.column; ++c)
        cells.push_back({r, c});
    return cells;
  }

  /// Every circuit the edits keep alike: the voices in order, then the prototype (voice -1).
  std::vector<syn::Circuit*> circuits()
  {
    std::vector<int32_t> voices(static_cast<std::size_t>(voiceManager.voiceCount()));
    std::iota(voices.begin(), voices.end(), 0);
    voices.push_back(-1);
    std::vector<syn::Circuit*> all;
    std::transform(voices.begin(), voices.end(), std::back_inserter(all),
                   [this](int32_t v) { return voiceManager.voiceCircuit(v); });
    return all;
  }

  syn::VoiceManager voiceManager;
  FollowUps followUps;
  std::unique_ptr<synui::EditCommands> edits;
  gui::Screen* screen = nullptr;
  gui::ObjectRef<gui::Screen> screenRef;
  widgettest::TestWindow* window = nullptr;
  CircuitWidget* canvas = nullptr;
};

} // namespace canvastest
