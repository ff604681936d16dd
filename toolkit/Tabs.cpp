/*
 * Lays out and draws a row of tabs that scrolls when it is too long, and ties each tab to a page
 * of the same index. The header sizes its entries at layout, shortens labels that do not fit, and
 * keeps a half-open range of the tabs that fit whole between the two arrow strips; drawing, clicks
 * and the active tab's span all work on that range. Selecting a tab runs the header's handler,
 * through which the tab widget switches the page and then informs its own user. Text sizes depend
 * on the font selected in the drawing context, so the font has to be set before anything is
 * measured.
 */
#include "toolkit/Tabs.h"

#include <algorithm>

#include "toolkit/FileChooser.h"
#include "toolkit/Layouts.h"
#include "vg/VG.h"

namespace gui {

namespace {

NVGcolor themeColor(const Widget& w, const char* pointer)
{
  return toNvgColor(w.theme() ? w.theme()->colorAt(pointer) : Color());
}

/// The start of the character that ends just before `end`: cutting a label there never leaves half
/// a character to be drawn as a stray Latin-1 glyph.
const char* previousCharacter(const char* start, const char* end)
{
  // In UTF-8 the bytes after a character's first have the form 10xxxxxx, and the loop steps back
  // over them. From the end of "é" (C3 A9) it passes A9 and stops at C3, so the whole character
  // goes. It never moves before start.
  while (end > start && (static_cast<unsigned char>(*--end) & 0xC0) == 0x80) {
  }
  return end;
}

} // namespace

// ---- Tab entry --------------------------------------------------------------------------------

Vector2i TabHeader::TabEntry::measure(NVGcontext* ctx) const
{
  // The width comes from the text's advance and the height from its bounding box. The entry does
  // not select a font itself; the header does so before calling.
  float bounds[4] = {};
  const auto labelWidth = static_cast<int32_t>(nvgTextBounds(ctx, 0, 0, m_label.c_str(), nullptr, bounds));
  return {labelWidth + 2 * m_header->themeInt(kButtonHPadding),
          static_cast<int32_t>(bounds[3] - bounds[1] + 2.0f * static_cast<float>(m_header->themeInt(kButtonVPadding)))};
}

// Decides which part of the label is shown. It reads m_size, so the entry must have been given its
// size first.
void TabHeader::TabEntry::fitLabel(NVGcontext* ctx)
{
  const char* text = m_label.c_str();
  const char* end = text + m_label.size();
  NVGtextRow row{};
  const bool broken = nvgTextBreakLines(ctx, text, end, static_cast<float>(m_size.x), &row, 1) == 1;
  // Kept as offsets rather than pointers, because entries are held by value and move when a tab is
  // inserted.
  m_shownStart = broken ? static_cast<std::size_t>(row.start - text) : 0;
  // The whole label fits on one row, or there is no row at all as for an empty label. With no end
  // set, draw shows the text up to its terminator.
  if (!broken || row.next >= end) {
    m_shownEnd.reset();
    m_shownWidth = 0;
    return;
  }
  const float ellipsis = nvgTextBounds(ctx, 0, 0, kEllipsis, nullptr, nullptr);
  const auto room = static_cast<float>(m_size.x - m_header->themeInt(kButtonHPadding));
  const char* rowEnd = row.end;
  float width = row.width;
  // Drops whole characters from the end until the text and the ellipsis fit together. With room
  // for 70 pixels and an ellipsis of 10, the text has to shrink to 60 or less. If nothing fits,
  // only the ellipsis is left.
  while (width + ellipsis > room && rowEnd > row.start) {
    rowEnd = previousCharacter(row.start, rowEnd);
    width = nvgTextBounds(ctx, 0, 0, row.start, rowEnd, nullptr);
  }
  m_shownWidth = static_cast<int32_t>(width);
  m_shownEnd = static_cast<std::size_t>(rowEnd - text);
}

void TabHeader::TabEntry::draw(NVGcontext* ctx, const Vector2f& q, bool active) const
{
  const Widget& h = *m_header;
  const auto width = static_cast<float>(m_size.x), height = static_cast<float>(m_size.y);
  const auto cr = static_cast<float>(m_header->themeInt(kCornerRadius));
  nvgSave(ctx);
  // The clip stops at the tab's bottom, while the shapes below reach past it. Their bottom edges
  // stay invisible, and the tab looks open toward the page.
  nvgIntersectScissor(ctx, q.x, q.y, width + 1, height);
  nvgStrokeWidth(ctx, 1);
  nvgBeginPath(ctx);
  if (active) {
    nvgRoundedRect(ctx, q.x + 0.5f, q.y + 1.5f, width, height + 1, cr);
    nvgStrokeColor(ctx, themeColor(h, kBorderLight));
    nvgStroke(ctx);
  } else {
    nvgRoundedRect(ctx, q.x + 1, q.y + 1, width - 1, height + 1, cr);
    nvgFillPaint(ctx, nvgLinearGradient(ctx, q.x, q.y, q.x, q.y + height, themeColor(h, kUnfocusedGradTop),
                                        themeColor(h, kUnfocusedGradBot)));
    nvgFill(ctx);
  }
  nvgBeginPath(ctx);
  if (active)
    nvgRoundedRect(ctx, q.x + 0.5f, q.y + 0.5f, width, height, cr);
  else
    nvgRoundedRect(ctx, q.x + 0.5f, q.y + 1.5f, width, height, cr);
  nvgStrokeColor(ctx, themeColor(h, kBorderDark));
  nvgStroke(ctx);
  nvgResetScissor(ctx);
  nvgRestore(ctx);

  const auto hp = static_cast<float>(m_header->themeInt(kButtonHPadding));
  const auto vp = static_cast<float>(m_header->themeInt(kButtonVPadding));
  const char* text = m_label.c_str();
  nvgBeginPath(ctx);
  nvgFillColor(ctx, themeColor(h, kTextColor));
  // Drawn after the restore, so the tab's own clip does not apply to the label. The ellipsis
  // follows at the width that fitLabel measured.
  nvgText(ctx, q.x + hp, q.y + vp, text + m_shownStart, m_shownEnd ? text + *m_shownEnd : nullptr);
  if (m_shownEnd)
    nvgText(ctx, q.x + hp + static_cast<float>(m_shownWidth), q.y + vp, kEllipsis, nullptr);
}

// ---- Tab header -------------------------------------------------------------------------------

TabHeader::TabHeader(Widget* parent, const std::string& font) : Widget(parent), m_fontName(font) {}

// Without a theme every size reads as 0.
int32_t TabHeader::themeInt(const char* pointer) const { return theme() ? theme()->intAt(pointer, 0) : 0; }

void TabHeader::selectFont(NVGcontext* ctx) const
{
  // Has to be repeated after drawArrows, which leaves the icon font selected. Top alignment lets
  // the labels be placed by the tab's top edge plus the padding.
  nvgFontFace(ctx, m_fontName.c_str());
  nvgFontSize(ctx, static_cast<float>(effectiveFontSize()));
  nvgTextAlign(ctx, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
}

Vector2i TabHeader::clampedSize(NVGcontext* ctx, const TabEntry& entry) const
{
  Vector2i size = entry.measure(ctx);
  const int32_t minWidth = themeInt(kButtonMinWidth), maxWidth = themeInt(kButtonMaxWidth);
  // The minimum is tested first, so it wins if the theme gives a minimum above the maximum. A
  // label cut down to the maximum width is shortened later by fitLabel.
  if (size.x < minWidth)
    size.x = minWidth;
  else if (size.x > maxWidth)
    size.x = maxWidth;
  return size;
}

Vector2i TabHeader::measure(NVGcontext* ctx)
{
  selectFont(ctx);
  // Room for an arrow at each end is reserved even when all tabs fit: with arrows of 20 and tabs
  // of 60 and 80 the header asks for 180.
  Vector2i size(2 * themeInt(kControlWidth), 0);
  for (const TabEntry& entry : m_entries) {
    const Vector2i tab = clampedSize(ctx, entry);
    size.x += tab.x;
    size.y = std::max(size.y, tab.y);
  }
  return size;
}

void TabHeader::layoutChildren(NVGcontext* ctx)
{
  Widget::layoutChildren(ctx);
  selectFont(ctx);
  for (TabEntry& entry : m_entries) {
    // The order matters: fitLabel needs the entry's size, and computeVisibleEnd needs the sizes of
    // all entries.
    entry.setSize(clampedSize(ctx, entry));
    entry.fitLabel(ctx);
  }
  computeVisibleEnd();
  if (m_firstShown != 0 || m_endShown != tabCount())
    m_hasOverflow = true;
}

void TabHeader::insertTabAt(int index, const std::string& label)
{
  // The index must lie between 0 and the number of tabs. The new entry gets its size and its place
  // in the visible range at the next layout.
  m_entries.insert(m_entries.begin() + index, TabEntry(this, label));
  selectTab(index);
}

void TabHeader::selectTab(int index)
{
  // Set before the handler runs, so the handler already sees the new active tab. Selecting the tab
  // that is active already runs the handler again.
  m_activeIndex = index;
  if (m_tabHandler)
    m_tabHandler(index);
}

void TabHeader::scrollLeft()
{
  if (m_firstShown > 0) {
    --m_firstShown;
    computeVisibleEnd();
  }
}

void TabHeader::scrollRight()
{
  // Once the last tab is visible there is nothing further to reveal, so the row stops moving.
  if (m_endShown != tabCount()) {
    ++m_firstShown;
    computeVisibleEnd();
  }
}

void TabHeader::computeVisibleEnd()
{
  const int32_t cw = themeInt(kControlWidth);
  // Counts the tabs that fit whole between the arrows. In a width of 200 with arrows of 20, tabs
  // of 60, 70 and 50 end at 80, 150 and 200; the limit is 180, so two are shown. If the first one
  // is already too wide, the range is empty.
  int32_t x = cw;
  m_endShown = m_firstShown;
  for (; m_endShown < tabCount(); ++m_endShown) {
    x += m_entries[static_cast<std::size_t>(m_endShown)].size().x;
    if (x > width() - cw)
      break;
  }
}

TabHeader::HeaderZone TabHeader::zoneAt(const Vector2i& p) const
{
  const int32_t cw = themeInt(kControlWidth);
  // The point arrives in the parent's coordinates. Whatever is not on an arrow strip counts as
  // Tabs, even a point outside the header, so the caller still has to look for a tab there.
  const Vector2i local = p - position();
  if (local.y >= 0 && local.y < height()) {
    if (local.x >= 0 && local.x < cw)
      return HeaderZone::LeftArrow;
    if (local.x >= width() - cw && local.x < width())
      return HeaderZone::RightArrow;
  }
  return HeaderZone::Tabs;
}

bool TabHeader::handleMouseButton(const Vector2i& p, int button, bool down, int modifiers)
{
  Widget::handleMouseButton(p, button, down, modifiers);
  if (button != 0 || !down)
    return false;
  switch (zoneAt(p)) {
  case HeaderZone::LeftArrow: scrollLeft(); break;
  case HeaderZone::RightArrow: scrollRight(); break;
  case HeaderZone::Tabs: {
    int32_t x = themeInt(kControlWidth);
    for (int32_t i = m_firstShown; i < m_endShown; ++i) {
      x += m_entries[static_cast<std::size_t>(i)].size().x;
      // x is the right edge of tab i, so the first edge beyond the pointer identifies the tab.
      // With arrows of 20 and tabs of 60 and 70, a press at 90 passes the edge at 80 and picks the
      // second. A press to the right of the last tab selects nothing but still counts as handled.
      if (p.x - position().x < x) {
        selectTab(i);
        break;
      }
    }
    break;
  }
  }
  return true;
}

std::pair<int32_t, int32_t> TabHeader::activeSpan() const
{
  // An active tab that is scrolled out of view has no span, and {0, 0} tells the tab widget to
  // leave no gap in its border.
  if (m_firstShown == m_endShown || m_activeIndex < m_firstShown || m_activeIndex >= m_endShown)
    return {0, 0};
  int32_t left = position().x + themeInt(kControlWidth);
  for (int32_t i = m_firstShown; i < m_activeIndex; ++i)
    left += m_entries[static_cast<std::size_t>(i)].size().x;
  return {left, left + m_entries[static_cast<std::size_t>(m_activeIndex)].size().x};
}

void TabHeader::drawArrows(NVGcontext* ctx) const
{
  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const auto cw = static_cast<float>(themeInt(kControlWidth));
  // A font size of -1 means that none was set on the widget, so the theme's button text size is
  // used.
  const int32_t size = fontSize() != -1 ? fontSize() : themeInt(kButtonTextSize);
  nvgFontFace(ctx, Theme::kFontIcons);
  nvgFontSize(ctx, 1.5f * static_cast<float>(size));
  nvgTextAlign(ctx, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  const float middle = y + static_cast<float>(height()) / 2 + 1;

  const auto left = encodeUtf8(kLeftArrowIcon);
  // An arrow with nothing left to scroll to on its side takes the other colour, which marks it as
  // inactive.
  nvgFillColor(ctx, themeColor(*this, m_firstShown != 0 ? kTextColor : kPushedGradBot));
  nvgText(ctx, x + 0.2f * cw, middle, left.data(), nullptr);

  const auto right = encodeUtf8(kRightArrowIcon);
  // The text is left-aligned, so the glyph's width is subtracted to keep the same gap at the right
  // edge as at the left: 4 pixels for an arrow strip of 20.
  const float rightWidth = nvgTextBounds(ctx, 0, 0, right.data(), nullptr, nullptr);
  nvgFillColor(ctx, themeColor(*this, m_endShown != tabCount() ? kTextColor : kPushedGradBot));
  nvgText(ctx, x + static_cast<float>(width()) - 0.2f * cw - rightWidth, middle, right.data(), nullptr);
}

void TabHeader::draw(NVGcontext* ctx)
{
  Widget::draw(ctx);
  if (m_hasOverflow)
    drawArrows(ctx);
  selectFont(ctx);
  Vector2f q(static_cast<float>(position().x + themeInt(kControlWidth)), static_cast<float>(position().y));
  std::optional<Vector2f> activeAt;
  for (int32_t i = m_firstShown; i < m_endShown; ++i) {
    const TabEntry& entry = m_entries[static_cast<std::size_t>(i)];
    if (i == m_activeIndex)
      activeAt = q;
    else
      entry.draw(ctx, q, false);
    q.x += static_cast<float>(entry.size().x);
  }
  // Last, so that the active tab's outline lies over its neighbours' borders.
  if (activeAt)
    m_entries[static_cast<std::size_t>(m_activeIndex)].draw(ctx, *activeAt, true);
}

// ---- Tab widget -------------------------------------------------------------------------------

TabWidget::TabWidget(Widget* parent) : Widget(parent)
{
  m_header = new TabHeader(this, Theme::kFontSansBold);
  m_content = new StackedWidget(this);
  m_header->setTabHandler([this](int32_t index) {
    // The page changes before the user's handler is called, so that handler finds the new page
    // already selected.
    m_content->setSelectedIndex(index);
    if (m_tabHandler)
      m_tabHandler(index);
  });
}

// Tab and page are matched by index alone, so each insertion has to reach both the header and the
// content at the same position.
void TabWidget::insertPage(int index, const std::string& label, Widget* page)
{
  // The page first: the new tab becomes active at once and shows its page.
  m_content->insertChild(index, page);
  m_header->insertTabAt(index, label);
}

Widget* TabWidget::newPage(int index, const std::string& label)
{
  // Created without a parent, because insertChild is what puts it at the requested index.
  auto* page = new Widget(nullptr);
  insertPage(index, label, page);
  return page;
}

int TabWidget::pageCount() const { return m_header->tabCount(); }

void TabWidget::activateTab(int index)
{
  m_header->setActiveIndex(index);
  if (m_header->tabHandler())
    m_header->tabHandler()(index);
  // The handler set in the constructor already does this; repeating it keeps the page in step even
  // if the header's handler has been replaced or cleared.
  m_content->setSelectedIndex(index);
}

Vector2i TabWidget::measure(NVGcontext* ctx)
{
  const Vector2i pages = m_content->measure(ctx);
  const Vector2i header = m_header->measure(ctx);
  const int32_t m = theme() ? theme()->intAt(kInnerMargin, 0) : 0;
  // The header's width is left out, since its tabs can scroll. Pages of 200 x 100 with a 24 pixel
  // header and a margin of 10 ask for 220 x 144.
  return {pages.x + 2 * m, pages.y + header.y + 2 * m};
}

void TabWidget::layoutChildren(NVGcontext* ctx)
{
  const int32_t headerHeight = m_header->measure(ctx).y;
  const int32_t m = theme() ? theme()->intAt(kInnerMargin, 0) : 0;
  m_header->setPosition({0, 0});
  m_header->setSize({width(), headerHeight});
  m_header->layoutChildren(ctx);
  m_content->setPosition({m, headerHeight + m});
  // The reverse of measure: a height of 144 less 20 for the margins and 24 for the header gives
  // the pages their 100 back.
  m_content->setSize({width() - 2 * m, height() - 2 * m - headerHeight});
  m_content->layoutChildren(ctx);
}

void TabWidget::draw(NVGcontext* ctx)
{
  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const auto w = static_cast<float>(width()), h = static_cast<float>(height());
  const auto th = static_cast<float>(m_header->measure(ctx).y);
  const auto cr = static_cast<float>(theme() ? theme()->intAt(TabHeader::kCornerRadius, 0) : 0);
  // The header sits at {0, 0} in this widget, so the span is relative to the widget's left edge
  // and x is added where a position is needed.
  const auto [left, right] = m_header->activeSpan();
  const float l = static_cast<float>(left), r = static_cast<float>(right);
  // Left of the active tab, right of it, and below the top edge: the edge stays open under the tab.
  const float scissors[3][4] = {{x, y, l + 1, h}, {x + r, y, w - r, h}, {x, y + th + 2, w, h}};
  // The same border is drawn three times, each time through another clip. With x at 0, a width of
  // 300 and a span of 20 to 80, the top edge shows from 0 to 21 and from 80 to 300. A span of {0,
  // 0} leaves it closed.
  for (const auto& s : scissors) {
    nvgSave(ctx);
    nvgIntersectScissor(ctx, s[0], s[1], s[2], s[3]);
    nvgBeginPath(ctx);
    nvgStrokeWidth(ctx, 1);
    nvgRoundedRect(ctx, x + 0.5f, y + th + 1.5f, w - 1, h - th - 2, cr);
    nvgStrokeColor(ctx, themeColor(*this, TabHeader::kBorderLight));
    nvgStroke(ctx);
    nvgBeginPath(ctx);
    nvgRoundedRect(ctx, x + 0.5f, y + th + 0.5f, w - 1, h - th - 2, cr);
    nvgStrokeColor(ctx, themeColor(*this, TabHeader::kBorderDark));
    nvgStroke(ctx);
    nvgRestore(ctx);
  }
  Widget::draw(ctx);
}

} // namespace gui
