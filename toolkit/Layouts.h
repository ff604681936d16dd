#pragma once
// Layouts that place a widget's children (box, group, grid, advanced grid) and the stacked widget.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/Widget.h"

namespace gui {

enum class AxisAlignment : uint8_t { Minimum = 0, Middle = 1, Maximum = 2, Fill = 3 };
enum class LayoutAxis : int32_t { Horizontal = 0, Vertical = 1 };

// Every layout reserves room for the header of a titled window (gui::Window) that it lays out.

/// A row or a column: children one after the other along the orientation with a spacing between
/// them, aligned across it, all inside a margin.
class BoxLayout : public Layout {
public:
  BoxLayout(LayoutAxis orientation, AxisAlignment alignment, int32_t margin = 0, int32_t spacing = 0);

  void arrange(NVGcontext* ctx, Widget* widget) override;
  Vector2i measure(NVGcontext* ctx, Widget* widget) override;

  LayoutAxis orientation() const { return m_orientation; }
  void setOrientation(LayoutAxis orientation) { m_orientation = orientation; }
  AxisAlignment alignment() const { return m_alignment; }
  void setAlignment(AxisAlignment alignment) { m_alignment = alignment; }
  int32_t margin() const { return m_margin; }
  void setMargin(int32_t margin) { m_margin = margin; }
  int32_t spacing() const { return m_spacing; }
  void setSpacing(int32_t spacing) { m_spacing = spacing; }

private:
  LayoutAxis m_orientation;
  AxisAlignment m_alignment;
  int32_t m_margin;
  int32_t m_spacing;
};

/// A column of groups, each headed by a label (gui::Label): the members after a label with a
/// caption are indented; groups are further apart than their members.
class GroupLayout : public Layout {
public:
  GroupLayout(int32_t margin, int32_t spacing, int32_t groupSpacing, int32_t groupIndent);

  void arrange(NVGcontext* ctx, Widget* widget) override;
  Vector2i measure(NVGcontext* ctx, Widget* widget) override;

  int32_t margin() const { return m_margin; }
  void setMargin(int32_t margin) { m_margin = margin; }
  int32_t spacing() const { return m_spacing; }
  void setSpacing(int32_t spacing) { m_spacing = spacing; }
  int32_t groupSpacing() const { return m_groupSpacing; }
  void setGroupSpacing(int32_t spacing) { m_groupSpacing = spacing; }
  int32_t groupIndent() const { return m_groupIndent; }
  void setGroupIndent(int32_t indent) { m_groupIndent = indent; }

private:
  int32_t m_margin;
  int32_t m_spacing;
  int32_t m_groupSpacing;
  int32_t m_groupIndent;
};

/// A grid filled child by child: resolution tracks along the orientation, as many tracks across it
/// as the children need. Tracks take the size of their largest child and share out any room left.
class GridLayout : public Layout {
public:
  /// A resolution below 1 counts as 1.
  GridLayout(LayoutAxis orientation, int32_t resolution, int32_t margin = 0, int32_t spacing = 0);

  void arrange(NVGcontext* ctx, Widget* widget) override;
  Vector2i measure(NVGcontext* ctx, Widget* widget) override;

  LayoutAxis orientation() const { return m_orientation; }
  void setOrientation(LayoutAxis orientation) { m_orientation = orientation; }
  int32_t resolution() const { return m_resolution; }
  void setResolution(int32_t resolution) { m_resolution = resolution; }
  int32_t margin() const { return m_margin; }
  void setMargin(int32_t margin) { m_margin = margin; }
  int32_t spacing(int axis) const { return m_spacing[axis]; }
  void setSpacing(int axis, int32_t spacing) { m_spacing[axis] = spacing; }
  void setSpacing(int32_t spacing) { m_spacing = {spacing, spacing}; }
  /// The track's entry in the axis's list when the list is long enough, else the axis's default.
  AxisAlignment alignment(int axis, int track) const;
  void setDefaultAlignment(int axis, AxisAlignment alignment) { m_defaultAlignment[axis] = alignment; }
  void setTrackAlignments(int axis, std::vector<AxisAlignment> alignments)
  {
    m_alignments[axis] = std::move(alignments);
  }

private:
  /// Track sizes per axis (index 0 horizontal) from the shown children's target sizes.
  std::array<std::vector<int>, 2> trackSizes(NVGcontext* ctx, Widget* widget) const;

  LayoutAxis m_orientation;
  std::array<AxisAlignment, 2> m_defaultAlignment{AxisAlignment::Fill, AxisAlignment::Fill};
  std::array<std::vector<AxisAlignment>, 2> m_alignments;
  int32_t m_resolution;
  Vector2i m_spacing;
  int32_t m_margin;
};

/// Explicit column and row tracks with stretch factors; each child is anchored to a cell range.
/// A track of size 0 is as large as its single-track widgets need; room beyond the tracks' sizes
/// goes to the tracks in proportion to their stretch.
class AdvancedGridLayout : public Layout {
public:
  /// A widget's cell range: position (column, row), span (columns, rows) and alignment per axis.
  struct CellAnchor {
    std::array<uint8_t, 2> pos{0, 0};
    std::array<uint8_t, 2> size{1, 1};
    std::array<AxisAlignment, 2> align{AxisAlignment::Fill, AxisAlignment::Fill};

    CellAnchor() = default;
    CellAnchor(int x, int y, AxisAlignment horizontal = AxisAlignment::Fill,
               AxisAlignment vertical = AxisAlignment::Fill);
    CellAnchor(int x, int y, int w, int h, AxisAlignment horizontal = AxisAlignment::Fill,
               AxisAlignment vertical = AxisAlignment::Fill);
    /// At most this many characters of the text form are kept.
    static constexpr std::size_t kTextLength = 49;

    /// "Format[pos=(x, y), size=(w, h), align=(h, v)]", cut to kTextLength, as the error texts
    /// quote it.
    std::string toString() const;
  };

  static constexpr const char* kOutOfBoundsError = "Advanced grid layout: widget is out of bounds: ";
  static constexpr const char* kNoSpaceError = "Advanced grid layout: no space to place widget: ";
  static constexpr const char* kNotRegisteredError = "Widget was not registered with the grid layout!";

  /// Tracks of the given sizes, none of them stretching.
  AdvancedGridLayout(std::vector<int> columns = {}, std::vector<int> rows = {}, int32_t margin = 0);

  void arrange(NVGcontext* ctx, Widget* widget) override;
  Vector2i measure(NVGcontext* ctx, Widget* widget) override;

  void addRowTrack(int size, float stretch = 0.0f);
  void addColumnTrack(int size, float stretch = 0.0f);
  void setRowStretch(int index, float stretch) { m_rowStretch.at(static_cast<std::size_t>(index)) = stretch; }
  void setColumnStretch(int index, float stretch) { m_columnStretch.at(static_cast<std::size_t>(index)) = stretch; }
  int rowCount() const { return static_cast<int>(m_rows.size()); }
  int columnCount() const { return static_cast<int>(m_columns.size()); }
  /// Sets or replaces the widget's anchor.
  void placeWidget(const Widget* widget, const CellAnchor& anchor) { m_anchors[widget] = anchor; }
  /// The widget's anchor, or null.
  const CellAnchor* anchorOf(const Widget* widget) const;
  int32_t margin() const { return m_margin; }
  void setMargin(int32_t margin) { m_margin = margin; }

private:
  /// The track sizes on one axis (0 columns, 1 rows) after the widgets and the stretch have grown
  /// them. Throws the out-of-bounds and no-space errors.
  std::vector<int> computeTracks(NVGcontext* ctx, Widget* widget, int axis) const;

  std::vector<int> m_columns;
  std::vector<int> m_rows;
  std::vector<float> m_columnStretch;
  std::vector<float> m_rowStretch;
  /// Keys are never dereferenced: the anchored widgets are found among the laid-out widget's
  /// children, so an anchor left behind by a destroyed widget is never read through.
  std::unordered_map<const Widget*, CellAnchor> m_anchors;
  int32_t m_margin;
};

/// A container that shows exactly one of its children: the selected one, which the newest child
/// becomes. Every child fills the container.
class StackedWidget : public Widget {
public:
  explicit StackedWidget(Widget* parent);

  /// Inserts the child and selects it.
  void insertChild(int index, Widget* child) override;
  /// The largest of the children's measures on each axis.
  Vector2i measure(NVGcontext* ctx) override;
  /// Every child at (0, 0) with the container's size.
  void layoutChildren(NVGcontext* ctx) override;

  int32_t selectedIndex() const { return m_selectedIndex; }
  /// Hides the selected child and shows the one at the index (-1: none). Throws std::out_of_range
  /// for any other index than -1 or a child's, changing nothing.
  void setSelectedIndex(int32_t index);

private:
  int32_t m_selectedIndex = -1;
};

} // namespace gui
