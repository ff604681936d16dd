#pragma once
// Tabs: the header row of tabs with its scroll arrows, and the tab widget that shows one page per tab.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/Widget.h"

namespace gui {

class StackedWidget;

/// A row of tabs between two arrow areas. Each tab is as wide as its label, within the theme's
/// limits; a label that does not fit is cut and ends in "...". When the tabs are wider than the
/// header, the arrows scroll the row one tab at a time. A left press on a tab makes it active.
class TabHeader : public Widget {
public:
  static constexpr const char* kControlWidth = "/tab/control/width";
  static constexpr const char* kButtonMinWidth = "/tab/button/min-width";
  static constexpr const char* kButtonMaxWidth = "/tab/button/max-width";
  static constexpr const char* kButtonHPadding = "/tab/button/hpadding";
  static constexpr const char* kButtonVPadding = "/tab/button/vpadding";
  static constexpr const char* kCornerRadius = "/button/corner-radius";
  static constexpr const char* kButtonTextSize = "/button/text-size";
  static constexpr const char* kBorderLight = "/border/light";
  static constexpr const char* kBorderDark = "/border/dark";
  static constexpr const char* kUnfocusedGradTop = "/button/unfocused/grad-top";
  static constexpr const char* kUnfocusedGradBot = "/button/unfocused/grad-bot";
  static constexpr const char* kPushedGradBot = "/button/pushed/grad-bot";
  static constexpr const char* kTextColor = "/text-color";
  static constexpr int32_t kLeftArrowIcon = 0xE4AD;
  static constexpr int32_t kRightArrowIcon = 0xE4AE;
  static constexpr const char* kEllipsis = "...";

  enum class HeaderZone { LeftArrow = 0, RightArrow = 1, Tabs = 2 };

  /// One tab: its label, its size (the header's layout sets it) and the part of the label drawn.
  class TabEntry {
  public:
    TabEntry(TabHeader* header, std::string label) : m_header(header), m_label(std::move(label)) {}

    /// The label's advance plus the horizontal padding on both sides, and its height plus the
    /// vertical padding; in the header's font, which the caller has selected.
    Vector2i measure(NVGcontext* ctx) const;
    /// Cuts the label at a character boundary so that the part shown, "..." and one padding fit into
    /// the width; a label that fits is shown whole.
    void fitLabel(NVGcontext* ctx);
    /// Draws the tab at q: an inactive one filled, the active one as an open outline.
    void draw(NVGcontext* ctx, const Vector2f& q, bool active) const;

    const std::string& label() const { return m_label; }
    const Vector2i& size() const { return m_size; }
    void setSize(const Vector2i& size) { m_size = size; }
    std::size_t shownStart() const { return m_shownStart; }
    /// The end of the part drawn; none when the whole label is drawn.
    const std::optional<std::size_t>& shownEnd() const { return m_shownEnd; }
    /// The width of the part drawn when the label is cut, else 0.
    int32_t shownWidth() const { return m_shownWidth; }

  private:
    TabHeader* m_header;
    std::string m_label;
    Vector2i m_size;
    std::size_t m_shownStart = 0;
    std::optional<std::size_t> m_shownEnd;
    int32_t m_shownWidth = 0;
  };

  TabHeader(Widget* parent, const std::string& font);

  /// The base dispatch, then a left press: an arrow scrolls, a tab becomes active. True for every
  /// left press, false for everything else.
  bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers) override;
  /// Both arrow areas plus the tabs' widths; the tallest tab high.
  Vector2i measure(NVGcontext* ctx) override;
  /// Sizes the tabs, cuts their labels and finds the shown range; the arrows appear for good once
  /// the tabs do not all fit.
  void layoutChildren(NVGcontext* ctx) override;
  /// The arrows (when the tabs overflowed), the inactive shown tabs, then the active one over them.
  void draw(NVGcontext* ctx) override;

  /// A new tab at the index, which becomes active.
  void insertTabAt(int index, const std::string& label);
  /// Makes the tab active and reports it.
  void selectTab(int index);
  void scrollLeft();
  void scrollRight();
  /// The end of the shown range: the tabs from firstShown that fit between the arrows.
  void computeVisibleEnd();
  /// Which area of the header lies under a point in the parent's coordinates.
  HeaderZone zoneAt(const Vector2i& p) const;
  /// The left and right x of the active tab in the parent's coordinates; (0, 0) when it is not shown.
  std::pair<int32_t, int32_t> activeSpan() const;

  const std::function<void(int32_t)>& tabHandler() const { return m_tabHandler; }
  void setTabHandler(std::function<void(int32_t)> handler) { m_tabHandler = std::move(handler); }
  const std::vector<TabEntry>& entries() const { return m_entries; }
  int tabCount() const { return static_cast<int>(m_entries.size()); }
  int32_t firstShown() const { return m_firstShown; }
  int32_t endShown() const { return m_endShown; }
  int32_t activeIndex() const { return m_activeIndex; }
  void setActiveIndex(int32_t index) { m_activeIndex = index; }
  bool hasOverflow() const { return m_hasOverflow; }
  const std::string& fontName() const { return m_fontName; }
  void setFontName(const std::string& font) { m_fontName = font; }

private:
  /// A theme integer; 0 without a theme.
  int32_t themeInt(const char* pointer) const;
  /// Selects the labels' font, size and alignment.
  void selectFont(NVGcontext* ctx) const;
  /// The tab's preferred size with its width clamped to the theme's limits.
  Vector2i clampedSize(NVGcontext* ctx, const TabEntry& entry) const;
  void drawArrows(NVGcontext* ctx) const;

  std::function<void(int32_t)> m_tabHandler;
  std::vector<TabEntry> m_entries;
  int32_t m_firstShown = 0;
  int32_t m_endShown = 0;
  int32_t m_activeIndex = 0;
  bool m_hasOverflow = false;
  std::string m_fontName;
};

/// A tab header over a framed page area that shows the active tab's page. The frame's top edge is
/// left open under the active tab.
class TabWidget : public Widget {
public:
  static constexpr const char* kInnerMargin = "/tab/inner-margin";

  /// Creates the header (child 0) and the page area (child 1).
  explicit TabWidget(Widget* parent);

  /// The largest page plus the inner margin all round, and the header's height.
  Vector2i measure(NVGcontext* ctx) override;
  /// The header across the top, the page area inside the margin below it, every page filling it.
  void layoutChildren(NVGcontext* ctx) override;
  /// The frame, then the header and the page.
  void draw(NVGcontext* ctx) override;

  /// Adds the page at the index with its tab, and shows it.
  void insertPage(int index, const std::string& label, Widget* page);
  void appendPage(const std::string& label, Widget* page) { insertPage(pageCount(), label, page); }
  /// A new plain page inserted at the index.
  Widget* newPage(int index, const std::string& label);
  Widget* newPageAtEnd(const std::string& label) { return newPage(pageCount(), label); }
  int pageCount() const;
  /// Makes the tab active and shows its page.
  void activateTab(int index);

  TabHeader* header() const { return m_header; }
  StackedWidget* content() const { return m_content; }
  const std::function<void(int32_t)>& tabHandler() const { return m_tabHandler; }
  void setTabHandler(std::function<void(int32_t)> handler) { m_tabHandler = std::move(handler); }

private:
  /// Children: the tree holds them.
  TabHeader* m_header = nullptr;
  StackedWidget* m_content = nullptr;
  std::function<void(int32_t)> m_tabHandler;
};

} // namespace gui
