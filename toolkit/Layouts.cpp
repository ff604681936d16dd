/*
 * Measures and places the children of a widget by box, group, grid and anchored grid schemes, and
 * provides a widget that shows one child at a time. In each layout measure answers the size
 * wanted, while arrange sets each child's position and size and then lets the child lay out its
 * own children. Both walk the shown children in the same order and let a non-zero fixed size win
 * over the measured one, so the room asked for fits the later placement. Titled windows shift the
 * content down by their header.
 */
#include "toolkit/Layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "toolkit/Label.h"
#include "toolkit/Windows.h"

namespace gui {

namespace {

// The value serves as an index into a Vector2i, and the layouts take 1 - a as the other axis, so
// the two axes must be 0 and 1.
int axisIndex(LayoutAxis axis) { return static_cast<int>(axis); }

/// The child's size as its parent's layout sees it: a non-zero fixed component wins over the
/// measured one.
Vector2i targetSize(NVGcontext* ctx, Widget* child)
{
  const Vector2i preferred = child->measure(ctx);
  const Vector2i fixed = child->fixedSize();
  return {fixed.x != 0 ? fixed.x : preferred.x, fixed.y != 0 ? fixed.y : preferred.y};
}

/// The room the widget has: a non-zero fixed component wins over its current size.
Vector2i containerSize(const Widget* widget)
{
  const Vector2i fixed = widget->fixedSize();
  return {fixed.x != 0 ? fixed.x : widget->width(), fixed.y != 0 ? fixed.y : widget->height()};
}

/// The header height when the widget is a titled window, whose header the layout must keep clear;
/// none otherwise.
std::optional<int> titledHeaderHeight(const Widget* widget)
{
  const auto* window = dynamic_cast<const Window*>(widget);
  if (!window || window->title().empty())
    return std::nullopt;
  return requiredThemeInt(widget->theme(), Window::kHeaderHeight);
}

/// The extra height above a stacked layout's content in a titled window: the header less half the
/// margin, which the header's own lower edge stands in for. 0 elsewhere.
int headerAllowance(const Widget* widget, int margin)
{
  const std::optional<int> header = titledHeaderHeight(widget);
  // A header of 30 with margin 15 gives 30 - 7 = 23, the half margin being rounded down. Callers
  // still add their full margin to it.
  return header ? *header - margin / 2 : 0;
}

// Hidden children are left out altogether, so they take up neither room nor spacing nor a grid
// cell.
std::vector<Widget*> shownChildren(const Widget* widget)
{
  std::vector<Widget*> shown;
  for (Widget* child : widget->children())
    if (child->shown())
      shown.push_back(child);
  return shown;
}

int sum(const std::vector<int>& values) { return std::accumulate(values.begin(), values.end(), 0); }

/// Shares the gap out over the tracks in proportion to their stretch factors, each share rounded
/// half away from zero.
void growByStretch(std::vector<int>& tracks, const std::vector<float>& stretch, std::size_t first, std::size_t count,
                   float gap, float totalStretch)
{
  // totalStretch must not be 0; callers check it. Because each share is rounded alone, the shares
  // need not add up to the gap: 10 over three equal factors adds 3 to each, 9 in all.
  for (std::size_t j = first; j < first + count; ++j)
    tracks[j] += static_cast<int>(std::round(gap / totalStretch * stretch[j]));
}

} // namespace

// ---- Box layout -------------------------------------------------------------------------------

BoxLayout::BoxLayout(LayoutAxis orientation, AxisAlignment alignment, int32_t margin, int32_t spacing)
    : m_orientation(orientation), m_alignment(alignment), m_margin(margin), m_spacing(spacing)
{
}

Vector2i BoxLayout::measure(NVGcontext* ctx, Widget* widget)
{
  // a is the axis the children are stacked along, b the one across it.
  const int a = axisIndex(m_orientation), b = 1 - a;
  Vector2i size{2 * m_margin, 2 * m_margin};
  int yOffset = 0;
  if (m_orientation == LayoutAxis::Vertical)
    size.y += headerAllowance(widget, m_margin);
  else
    yOffset = titledHeaderHeight(widget).value_or(0);
  // Along a the sizes add up with spacing between neighbours, across it the largest child counts.
  // In a row with margin 5 and spacing 6, children of (40, 20) and (60, 30) give a width of 10 +
  // 40 + 6 + 60 = 116 and a height of 30 + 10 = 40.
  bool first = true;
  for (Widget* child : shownChildren(widget)) {
    if (!first)
      size[a] += m_spacing;
    first = false;
    const Vector2i target = targetSize(ctx, child);
    size[a] += target[a];
    size[b] = std::max(size[b], target[b] + 2 * m_margin);
  }
  // In a row the header's full height comes on top; in a column yOffset is 0, since the allowance
  // is already in size.y.
  return {size.x, size.y + yOffset};
}

void BoxLayout::arrange(NVGcontext* ctx, Widget* widget)
{
  const int a = axisIndex(m_orientation), b = 1 - a;
  Vector2i container = containerSize(widget);
  int position = m_margin;
  int yOffset = 0;
  if (m_orientation == LayoutAxis::Vertical) {
    position += headerAllowance(widget, m_margin);
  } else {
    yOffset = titledHeaderHeight(widget).value_or(0);
    // A row is aligned within the room below the header, so the header comes off the height here
    // and returns as the starting offset of each child.
    container.y -= yOffset;
  }
  bool first = true;
  for (Widget* child : shownChildren(widget)) {
    if (!first)
      position += m_spacing;
    first = false;
    Vector2i target = targetSize(ctx, child);
    Vector2i p{0, yOffset};
    p[a] = position;
    // The alignment acts only across the stack; along it a child keeps its target size. Middle
    // puts a child of 30 in a container of 100 at (100 - 30) / 2 = 35.
    switch (m_alignment) {
    case AxisAlignment::Minimum: p[b] += m_margin; break;
    case AxisAlignment::Middle: p[b] += (container[b] - target[b]) / 2; break;
    case AxisAlignment::Maximum: p[b] += container[b] - target[b] - 2 * m_margin; break;
    case AxisAlignment::Fill:
      p[b] += m_margin;
      target[b] = child->fixedSize()[b] != 0 ? child->fixedSize()[b] : container[b] - 2 * m_margin;
      break;
    }
    child->setPosition(p);
    child->setSize(target);
    // Comes after setSize, because a child's own layout reads the child's size as the room it has.
    child->layoutChildren(ctx);
    position += target[a];
  }
}

// ---- Group layout -----------------------------------------------------------------------------

GroupLayout::GroupLayout(int32_t margin, int32_t spacing, int32_t groupSpacing, int32_t groupIndent)
    : m_margin(margin), m_spacing(spacing), m_groupSpacing(groupSpacing), m_groupIndent(groupIndent)
{
}

namespace {

/// Walks the shown children down the column as the groups stack them: a label heads a group (the
/// members after a label with a caption are indented), groups are further apart than members.
/// visit(child, target size, indent, top) places or measures a child and answers the height it
/// takes. Returns the bottom of the last child.
template <typename Visit>
int stackGroups(const GroupLayout& layout, NVGcontext* ctx, Widget* widget, Visit visit)
{
  // With margin 10, spacing 5 and group spacing 12 in a plain widget, a label 16 high stands at
  // 10, a member 20 high at 10 + 16 + 5 = 31, and the next label at 31 + 20 + 12 = 63.
  int y = layout.margin() + headerAllowance(widget, layout.margin());
  bool indent = false, first = true;
  for (Widget* child : shownChildren(widget)) {
    const auto* label = dynamic_cast<const Label*>(child);
    if (!first)
      y += label ? layout.groupSpacing() : layout.spacing();
    first = false;
    // The indent still reflects the last label before this child, and a label itself is not
    // indented. A label with an empty caption therefore ends the indentation for those after it.
    y += visit(child, targetSize(ctx, child), indent && !label ? layout.groupIndent() : 0, y);
    if (label)
      indent = !label->caption().empty();
  }
  return y;
}

} // namespace

Vector2i GroupLayout::measure(NVGcontext* ctx, Widget* widget)
{
  int width = 2 * m_margin;
  // The callback only records the widest child, its indent included, and hands back the target
  // height, so measuring moves nothing.
  const int bottom = stackGroups(*this, ctx, widget, [&](Widget*, Vector2i target, int indent, int) {
    width = std::max(width, target.x + 2 * m_margin + indent);
    return target.y;
  });
  // The top margin and header allowance are already in bottom; only the lower margin is missing.
  return {width, bottom + m_margin};
}

void GroupLayout::arrange(NVGcontext* ctx, Widget* widget)
{
  const int available = containerSize(widget).x - 2 * m_margin;
  stackGroups(*this, ctx, widget, [&](Widget* child, Vector2i target, int indent, int top) {
    // The indent is taken off the width so that right edges line up: in a container of 200 with
    // margin 10, a plain child is 180 wide and one indented by 20 is 160, both ending at 190. A
    // fixed width is used as it stands.
    child->setSize({child->fixedSize().x != 0 ? child->fixedSize().x : available - indent, target.y});
    child->setPosition({m_margin + indent, top});
    child->layoutChildren(ctx);
    // Answers the height after the child's own layout, so the next child starts below what the
    // child really occupies.
    return child->height();
  });
}

// ---- Grid layout ------------------------------------------------------------------------------

GridLayout::GridLayout(LayoutAxis orientation, int32_t resolution, int32_t margin, int32_t spacing)
    : m_orientation(orientation), m_resolution(resolution), m_spacing(spacing, spacing), m_margin(margin)
{
}

AxisAlignment GridLayout::alignment(int axis, int track) const
{
  const auto& list = m_alignments[axis];
  // Tracks beyond the list, or all of them when it is empty, fall back to the axis default.
  return track >= 0 && track < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(track)]
                                                             : m_defaultAlignment[axis];
}

std::array<std::vector<int>, 2> GridLayout::trackSizes(NVGcontext* ctx, Widget* widget) const
{
  const int a = axisIndex(m_orientation), b = 1 - a;
  // No tracks along the orientation would leave nowhere to put a child and divide by zero.
  const int r = std::max(1, m_resolution);
  const std::vector<Widget*> shown = shownChildren(widget);
  const int n = static_cast<int>(shown.size());
  std::array<std::vector<int>, 2> grid;
  grid[a].assign(static_cast<std::size_t>(r), 0);
  // Rounds up so that a partly filled last line gets its track: 7 children at resolution 3 need (7
  // + 2) / 3 = 3. Without children there are no tracks on this axis.
  grid[b].assign(static_cast<std::size_t>((n + r - 1) / r), 0);
  auto next = shown.begin();
  for (std::size_t ib = 0; ib < grid[b].size(); ++ib) {
    // Cells fill along the orientation first, and the walk stops in the middle of the last line
    // when the children run out.
    for (std::size_t ia = 0; ia < grid[a].size() && next != shown.end(); ++ia, ++next) {
      const Vector2i target = targetSize(ctx, *next);
      grid[a][ia] = std::max(grid[a][ia], target[a]);
      grid[b][ib] = std::max(grid[b][ib], target[b]);
    }
  }
  return grid;
}

namespace {

/// The tracks' total with the margins and the spacings between neighbouring tracks.
int gridExtent(const std::vector<int>& tracks, int margin, int spacing)
{
  // Tracks of 40, 50 and 60 with margin 10 and spacing 5 take 20 + 150 + 10 = 180. The lower limit
  // of 0 keeps an empty list from subtracting a spacing.
  return 2 * margin + sum(tracks) + std::max(static_cast<int>(tracks.size()) - 1, 0) * spacing;
}

} // namespace

Vector2i GridLayout::measure(NVGcontext* ctx, Widget* widget)
{
  // The result is indexed by axis, 0 for columns and 1 for rows, whatever the orientation.
  const auto grid = trackSizes(ctx, widget);
  Vector2i size{gridExtent(grid[0], m_margin, m_spacing.x), gridExtent(grid[1], m_margin, m_spacing.y)};
  size.y += headerAllowance(widget, m_margin);
  return size;
}

void GridLayout::arrange(NVGcontext* ctx, Widget* widget)
{
  const int a = axisIndex(m_orientation), b = 1 - a;
  auto grid = trackSizes(ctx, widget);
  const Vector2i extra{0, headerAllowance(widget, m_margin)};
  const Vector2i container = containerSize(widget);
  for (int k = 0; k < 2; ++k) {
    auto& tracks = grid[k];
    const int count = static_cast<int>(tracks.size());
    const int total = gridExtent(tracks, m_margin, m_spacing[k]) + extra[k];
    // Tracks are only enlarged here, not shrunk, when the container is too small. The test for no
    // tracks also guards the division by count below.
    if (total >= container[k] || count == 0)
      continue;
    const int gap = container[k] - total;
    // The remainder goes one pixel each to the first tracks, so the gap is used up exactly: 11
    // over four tracks adds 3, 3, 3 and 2.
    for (int i = 0; i < count; ++i)
      tracks[static_cast<std::size_t>(i)] += gap / count + (i < gap % count ? 1 : 0);
  }

  const Vector2i start = Vector2i(m_margin, m_margin) + extra;
  // The same list in the same order as in trackSizes, which puts each child into the cell that was
  // sized for it.
  const std::vector<Widget*> shown = shownChildren(widget);
  auto next = shown.begin();
  Vector2i position = start;
  for (std::size_t ib = 0; ib < grid[b].size(); ++ib) {
    position[a] = start[a];
    for (std::size_t ia = 0; ia < grid[a].size() && next != shown.end(); ++ia, ++next) {
      Widget* child = *next;
      Vector2i target = targetSize(ctx, child);
      Vector2i itemPosition = position;
      for (int k = 0; k < 2; ++k) {
        // Picks the child's track on axis k: its place within the line along the orientation, the
        // line's number across it.
        const std::size_t i = k == a ? ia : ib;
        const int track = grid[k][i];
        switch (alignment(k, static_cast<int>(i))) {
        case AxisAlignment::Minimum: break;
        case AxisAlignment::Middle: itemPosition[k] += (track - target[k]) / 2; break;
        case AxisAlignment::Maximum: itemPosition[k] += track - target[k]; break;
        // Fill stretches the child to the track, except where a fixed size is set.
        case AxisAlignment::Fill: target[k] = child->fixedSize()[k] != 0 ? child->fixedSize()[k] : track; break;
        }
      }
      child->setPosition(itemPosition);
      child->setSize(target);
      child->layoutChildren(ctx);
      position[a] += grid[a][ia] + m_spacing[a];
    }
    position[b] += grid[b][ib] + m_spacing[b];
  }
}

// ---- Advanced grid layout ---------------------------------------------------------------------

AdvancedGridLayout::CellAnchor::CellAnchor(int x, int y, AxisAlignment horizontal, AxisAlignment vertical)
    : CellAnchor(x, y, 1, 1, horizontal, vertical)
{
}

// Positions and spans are stored in one byte each, so they must lie between 0 and 255.
AdvancedGridLayout::CellAnchor::CellAnchor(int x, int y, int w, int h, AxisAlignment horizontal, AxisAlignment vertical)
    : pos{static_cast<uint8_t>(x), static_cast<uint8_t>(y)}, size{static_cast<uint8_t>(w), static_cast<uint8_t>(h)},
      align{horizontal, vertical}
{
}

std::string AdvancedGridLayout::CellAnchor::toString() const
{
  char text[64];
  std::snprintf(text, sizeof text, "Format[pos=(%i, %i), size=(%i, %i), align=(%i, %i)]", pos[0], pos[1], size[0],
                size[1], static_cast<int>(align[0]), static_cast<int>(align[1]));
  // The error texts quote at most this much of it.
  return std::string(text).substr(0, kTextLength);
}

// The stretch lists take their length from the moved-in track lists, so m_columns and m_rows must
// be declared ahead of them: members are initialised in declaration order. Every track starts
// without stretch.
AdvancedGridLayout::AdvancedGridLayout(std::vector<int> columns, std::vector<int> rows, int32_t margin)
    : m_columns(std::move(columns)), m_rows(std::move(rows)), m_columnStretch(m_columns.size(), 0.0f),
      m_rowStretch(m_rows.size(), 0.0f), m_margin(margin)
{
}

// Sizes and stretch factors are parallel lists, so each new track must add to both.
void AdvancedGridLayout::addRowTrack(int size, float stretch)
{
  m_rows.push_back(size);
  m_rowStretch.push_back(stretch);
}

void AdvancedGridLayout::addColumnTrack(int size, float stretch)
{
  m_columns.push_back(size);
  m_columnStretch.push_back(stretch);
}

// Null means that the widget has no anchor here. computeTracks passes over such a child, while
// arrange throws for it.
const AdvancedGridLayout::CellAnchor* AdvancedGridLayout::anchorOf(const Widget* widget) const
{
  const auto it = m_anchors.find(widget);
  return it == m_anchors.end() ? nullptr : &it->second;
}

std::vector<int> AdvancedGridLayout::computeTracks(NVGcontext* ctx, Widget* widget, int axis) const
{
  const std::vector<int>& declared = axis == 0 ? m_columns : m_rows;
  const std::vector<float>& stretch = axis == 0 ? m_columnStretch : m_rowStretch;
  const Vector2i container = containerSize(widget);
  // Room for the tracks alone; the header counts only against the rows.
  const int available = container[axis] - 2 * m_margin - (axis == 1 ? headerAllowance(widget, m_margin) : 0);

  std::vector<int> grid = declared;
  // Children in a single track go first, so that one spanning several sees those tracks already
  // grown and asks only for what is still lacking.
  for (const bool multiTrack : {false, true}) {
    for (Widget* child : shownChildren(widget)) {
      const CellAnchor* anchor = anchorOf(child);
      if (!anchor || (anchor->size[axis] != 1) != multiTrack)
        continue;
      const Vector2i preferred = child->measure(ctx);
      const std::size_t first = anchor->pos[axis], span = anchor->size[axis];
      // Checked before the first indexing below. arrange relies on it too, since it computes the
      // tracks before it looks up any anchor.
      if (first + span > grid.size())
        throw std::runtime_error(kOutOfBoundsError + anchor->toString());
      const int target = child->fixedSize()[axis] != 0 ? child->fixedSize()[axis] : preferred[axis];
      // A declared size of 0 means as large as the largest single-track child; other tracks start
      // from their declared size and grow by stretch alone.
      if (span == 1 && declared[first] == 0)
        grid[first] = std::max(grid[first], target);
      int current = 0;
      float spannedStretch = 0.0f;
      for (std::size_t j = first; j < first + span; ++j) {
        current += grid[j];
        spannedStretch += stretch[j];
      }
      if (target <= current)
        continue;
      // Without stretch there is nothing to grow: a child of 80 in a track declared 50 with factor
      // 0 throws.
      if (spannedStretch == 0.0f)
        throw std::runtime_error(kNoSpaceError + anchor->toString());
      // Tracks of 40 and 50 with factors 0 and 1 under a child of 120 lack 30, all of which goes
      // to the second, giving 40 and 80.
      growByStretch(grid, stretch, first, span, static_cast<float>(target - current), spannedStretch);
    }
  }

  const int total = sum(grid);
  const float totalStretch = std::accumulate(stretch.begin(), stretch.end(), 0.0f);
  // Leftover room is shared the same way: 300 available for two tracks of 100 with factors 1 and 3
  // gives 125 and 175. Without any stretch the rest stays empty.
  if (total < available && totalStretch != 0.0f && !grid.empty())
    growByStretch(grid, stretch, 0, grid.size(), static_cast<float>(available - total), totalStretch);
  return grid;
}

Vector2i AdvancedGridLayout::measure(NVGcontext* ctx, Widget* widget)
{
  // Tracks with stretch already fill the room the widget has now, so the size answered here
  // depends on its current size as well as on its children.
  const int columns = sum(computeTracks(ctx, widget, 0));
  const int rows = sum(computeTracks(ctx, widget, 1));
  return {columns + 2 * m_margin, rows + 2 * m_margin + headerAllowance(widget, m_margin)};
}

void AdvancedGridLayout::arrange(NVGcontext* ctx, Widget* widget)
{
  std::array<std::vector<int>, 2> grid{computeTracks(ctx, widget, 0), computeTracks(ctx, widget, 1)};
  // Entry i of each list becomes the start of track i, entry i + span the end of the last spanned.
  const std::optional<int> header = titledHeaderHeight(widget);
  // Putting the start offset first turns the running sums into track edges: margin 10 with columns
  // of 100 and 50 gives 10, 110, 160, so column 1 runs from 110 to 160.
  grid[0].insert(grid[0].begin(), m_margin);
  grid[1].insert(grid[1].begin(), header ? *header + m_margin / 2 : m_margin);
  for (auto& tracks : grid)
    std::partial_sum(tracks.begin(), tracks.end(), tracks.begin());

  // One pass per axis, each replacing only its own component of position and size. The child's
  // layout runs in both passes, and the second run is the one that sees both final sizes.
  for (int k = 0; k < 2; ++k) {
    for (Widget* child : shownChildren(widget)) {
      const CellAnchor* anchor = anchorOf(child);
      if (!anchor)
        throw std::runtime_error(kNotRegisteredError);
      int start = grid[k][anchor->pos[k]];
      // The edge list has one entry more than there are tracks, so this index is valid even for a
      // child that reaches the last track.
      const int end = grid[k][anchor->pos[k] + anchor->size[k]];
      const int fixed = child->fixedSize()[k];
      int itemSize = fixed != 0 ? fixed : child->measure(ctx)[k];
      switch (anchor->align[k]) {
      case AxisAlignment::Minimum: break;
      case AxisAlignment::Middle: start += (end - start - itemSize) / 2; break;
      // Aligned to the end of the last spanned track, so a child larger than its cell sticks out
      // at the start.
      case AxisAlignment::Maximum: start = end - itemSize; break;
      case AxisAlignment::Fill: itemSize = fixed != 0 ? fixed : end - start; break;
      }
      Vector2i position = child->position(), size = child->size();
      position[k] = start;
      size[k] = itemSize;
      child->setPosition(position);
      child->setSize(size);
      child->layoutChildren(ctx);
    }
  }
}

// ---- Stacked widget ---------------------------------------------------------------------------

StackedWidget::StackedWidget(Widget* parent) : Widget(parent) {}

void StackedWidget::insertChild(int index, Widget* child)
{
  // The old child is hidden before the insertion, because a child inserted at or before it shifts
  // the positions and the old index would then name another child.
  if (m_selectedIndex >= 0 && m_selectedIndex < childCount())
    childAt(m_selectedIndex)->setVisible(false);
  Widget::insertChild(index, child);
  child->setVisible(true);
  setSelectedIndex(index);
}

Vector2i StackedWidget::measure(NVGcontext* ctx)
{
  Vector2i size;
  // Hidden children count as well, so the size wanted does not change with the selection.
  for (Widget* child : children()) {
    const Vector2i preferred = child->measure(ctx);
    size = {std::max(size.x, preferred.x), std::max(size.y, preferred.y)};
  }
  return size;
}

void StackedWidget::layoutChildren(NVGcontext* ctx)
{
  // Every child gets the full area, hidden ones included, so a newly selected one is already laid
  // out.
  for (Widget* child : children()) {
    child->setPosition({0, 0});
    child->setSize(size());
    child->layoutChildren(ctx);
  }
}

void StackedWidget::setSelectedIndex(int32_t index)
{
  // An index of -1 selects nothing. The check precedes any change, so a throw leaves the selection
  // as it was.
  if (index < -1 || index >= childCount())
    throw std::out_of_range("StackedWidget: no child at index " + std::to_string(index));
  // Children detached since the last selection may have taken the old index out of range.
  if (m_selectedIndex >= 0 && m_selectedIndex < childCount())
    childAt(m_selectedIndex)->setVisible(false);
  // The new child is shown after the old one is hidden, so selecting the same index again leaves
  // that child visible.
  m_selectedIndex = index;
  if (index >= 0)
    childAt(index)->setVisible(true);
}

} // namespace gui
