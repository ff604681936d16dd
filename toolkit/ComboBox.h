#pragma once
// The combo box: a popup button whose popup lists its items as radio buttons in a scroll panel.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/Buttons.h"

namespace gui {

class VScrollPanel;

/// A popup button whose caption shows the short text of the selected item and whose popup lists
/// the full item texts as radio buttons. Choosing an item, or turning the wheel over the box,
/// selects it and reports its index to the selection handler; selecting from code runs no handler.
class ComboBox : public PopupButton {
public:
  /// The item list's group layout.
  static constexpr int32_t kItemMargin = 10;
  static constexpr int32_t kItemSpacing = 6;
  static constexpr int32_t kItemGroupSpacing = 14;
  static constexpr int32_t kItemGroupIndent = 20;

  /// An empty box captioned "Untitled" until it gets items.
  explicit ComboBox(Widget* parent);
  /// A box whose items are also its short texts.
  ComboBox(Widget* parent, const std::vector<std::string>& items);

  /// New items with their short texts (the caption of item i is short text i; an item without a
  /// short text shows its own). A selection beyond the new items goes back to the first. No
  /// handler runs.
  void replaceItems(const std::vector<std::string>& items, const std::vector<std::string>& itemsShort);
  /// Selects item i (an index outside the items is ignored). No handler runs.
  void selectIndex(int32_t index);

  /// Down selects the next item, up the previous one, stopping at the ends; either way the handler
  /// hears the selection, changed or not. A scroll without vertical motion goes to the children.
  bool handleScroll(const Vector2i& p, const Vector2f& offset) override;
  /// The popup button's fields, then "items" and "itemsShort" (each a count, then "items.0",
  /// "items.1", ...) and "selectedIndex".
  void saveState(StateSerializer& s) const override;
  /// Reads them back and rebuilds the item list from them.
  bool loadState(StateSerializer& s) override;

  const std::vector<std::string>& items() const { return m_items; }
  const std::vector<std::string>& itemsShort() const { return m_itemsShort; }
  int32_t selectedIndex() const { return m_selectedIndex; }
  const std::function<void(int32_t)>& selectionHandler() const { return m_selectionHandler; }
  void setSelectionHandler(std::function<void(int32_t)> handler) { m_selectionHandler = std::move(handler); }
  VScrollPanel* scrollPanel() const { return m_scrollPanel; }
  /// Holds item button i as its child i.
  Widget* itemList() const { return m_itemList; }

private:
  /// The pointer chose item i: select it, close the popup, report it.
  void choose(int32_t index);
  int32_t itemCount() const { return static_cast<int32_t>(m_items.size()); }
  const std::string& captionOf(int32_t index) const;

  VScrollPanel* m_scrollPanel = nullptr;
  Widget* m_itemList = nullptr;
  std::vector<std::string> m_items;
  std::vector<std::string> m_itemsShort;
  std::function<void(int32_t)> m_selectionHandler;
  int32_t m_selectedIndex = 0;
};

} // namespace gui
