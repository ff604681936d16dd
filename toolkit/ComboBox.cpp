#include "toolkit/ComboBox.h"

#include <algorithm>

#include "toolkit/Layouts.h"
#include "toolkit/ScrollPanel.h"
#include "toolkit/Windows.h"

namespace gui {

namespace {

// The serializer has no list field: a list is its count under its own name, then one text field
// per entry under the name, a dot and the entry's index.

void saveTexts(StateSerializer& s, const std::string& name, const std::vector<std::string>& texts)
{
  s.set(name, static_cast<int32_t>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i)
    s.set(name + "." + std::to_string(i), texts[i]);
}

/// Reads entry after entry, so that a damaged count costs no more than the fields really there.
bool loadTexts(StateSerializer& s, const std::string& name, std::vector<std::string>& texts)
{
  int32_t count = 0;
  if (!s.get(name, count) || count < 0)
    return false;
  texts.clear();
  for (int32_t i = 0; i < count; ++i) {
    std::string text;
    if (!s.get(name + "." + std::to_string(i), text))
      return false;
    texts.push_back(std::move(text));
  }
  return true;
}

} // namespace

ComboBox::ComboBox(Widget* parent) : PopupButton(parent, "Untitled")
{
  popup()->setLayout(new BoxLayout(LayoutAxis::Vertical, AxisAlignment::Fill, 0, 0));
  m_scrollPanel = new VScrollPanel(popup());
  m_itemList = new Widget(m_scrollPanel);
  m_itemList->setLayout(new BoxLayout(LayoutAxis::Vertical, AxisAlignment::Fill, 0, 0));
  popup()->setCloseOnFocusLoss(true);
}

ComboBox::ComboBox(Widget* parent, const std::vector<std::string>& items) : ComboBox(parent)
{
  replaceItems(items, items);
}

const std::string& ComboBox::captionOf(int32_t index) const
{
  const auto i = static_cast<std::size_t>(index);
  return i < m_itemsShort.size() ? m_itemsShort[i] : m_items[i];
}

void ComboBox::replaceItems(const std::vector<std::string>& items, const std::vector<std::string>& itemsShort)
{
  m_items = items;
  m_itemsShort = itemsShort;
  if (m_selectedIndex < 0 || m_selectedIndex >= itemCount())
    m_selectedIndex = 0;
  while (m_itemList->childCount() > 0)
    m_itemList->detachChildAt(m_itemList->childCount() - 1);
  m_itemList->setLayout(new GroupLayout(kItemMargin, kItemSpacing, kItemGroupSpacing, kItemGroupIndent));
  for (int32_t i = 0; i < itemCount(); ++i) {
    auto* item = new Button(m_itemList, m_items[static_cast<std::size_t>(i)], 0);
    item->setFlags(RadioFlag);
    item->setPressHandler([this, i] { choose(i); });
  }
  selectIndex(m_selectedIndex);
}

void ComboBox::selectIndex(int32_t index)
{
  if (index < 0 || index >= itemCount())
    return;
  // Every item, not only the old selection: a press dragged off an item leaves that one pushed.
  for (int32_t i = 0; i < itemCount(); ++i)
    static_cast<Button*>(m_itemList->childAt(i))->setPushed(i == index);
  m_selectedIndex = index;
  setCaption(captionOf(index));
}

void ComboBox::choose(int32_t index)
{
  if (index >= itemCount())
    return; // a button of items since replaced
  m_selectedIndex = index;
  setCaption(captionOf(index));
  // Closed directly: the box's own toggle handler hears nothing of it.
  setPushed(false);
  popup()->setVisible(false);
  if (m_selectionHandler)
    m_selectionHandler(index);
}

bool ComboBox::handleScroll(const Vector2i& p, const Vector2f& offset)
{
  if (offset.y == 0)
    return PopupButton::handleScroll(p, offset);
  if (offset.y < 0)
    selectIndex(std::min(m_selectedIndex + 1, itemCount() - 1));
  else
    selectIndex(std::max(m_selectedIndex - 1, 0));
  if (m_selectionHandler)
    m_selectionHandler(m_selectedIndex);
  return true;
}

void ComboBox::saveState(StateSerializer& s) const
{
  PopupButton::saveState(s);
  saveTexts(s, "items", m_items);
  saveTexts(s, "itemsShort", m_itemsShort);
  s.set("selectedIndex", m_selectedIndex);
}

bool ComboBox::loadState(StateSerializer& s)
{
  std::vector<std::string> items, itemsShort;
  int32_t selected = 0;
  if (!PopupButton::loadState(s) || !loadTexts(s, "items", items) || !loadTexts(s, "itemsShort", itemsShort) ||
      !s.get("selectedIndex", selected))
    return false;
  m_selectedIndex = selected;
  replaceItems(items, itemsShort);
  return true;
}

} // namespace gui
