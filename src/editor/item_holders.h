// The explorer's "Item holders" folder under the current map (one entry per
// item holder: its name and four item slots) and the "Items" locator, which
// lists every item carried on the map by a unit or a holder.
#pragma once

#include <cstdint>
#include <string>

#include "editor/explorer.h"

class CZNItemHolder;
class CZNScriptObj;

enum : uint32_t {
  kHolderClass = 0x5001,
  kHolderName = 0x5002,
  kHolderPos = 0x5003,
  kHolderSlot0 = 0x5004,
  kHolderCenter = 0x5008,
  kHolderDelete = 0x5009,
  kLocatorList = 0x1001,
  kLocatorSelect = 0x1002,
  kLocatorTake = 0x1003,
  kLocatorOpen = 0x1004,
};

extern const char kItemHoldersPath[];  // "CurMap/IHolder"

class CUIAdvItemHolderBrowseable : public CUIAdvBrowseable {
 public:
  CUIAdvItemHolderBrowseable(const char* caption, uint16_t handle);
  void OpenPanel() override;
};

class CUIAdvItemHolderPanel : public CUIAdvObjListPanel {
 public:
  CUIAdvItemHolderPanel(CWindow* parent, CBrowseable* owner, uint16_t handle);
  void OnCreate() override;
  void Refresh() override;
  // Name, caption, then the holder's items replaced by new items of the
  // chosen types (slots closed up).
  const char* Apply() override;
  void OnChange(const std::string& text) override;
  void OnObjectChanged(uint16_t handle) override;
  int32_t OnMessage(HeapMessage* msg) override;
  // Fills the slot boxes (anew with `refill`) and selects each slot's type;
  // items of types no longer listed are dropped from the holder.
  void FillItemSlotCombos(bool refill);
  CZNItemHolder* GetHolder() const;
};

class CUIAdvItemsLocatorBrowseable : public CUIAdvBrowseable {
 public:
  CUIAdvItemsLocatorBrowseable();
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
};

class CUIAdvItemsLocatorPanel : public CUIAdvPropertyPanel {
 public:
  CUIAdvItemsLocatorPanel(CWindow* parent, CBrowseable* owner);
  void OnCreate() override;
  void Refresh() override;
  void OnChange(const std::string& text) override;
  int32_t OnMessage(HeapMessage* msg) override;
  // Appends the rows of one carrier's items.
  void AddItemLocatorRows(CZNScriptObj* object);
};

// The folder with one entry per holder (reverse of the map walk), then the
// locator entry; both under `parent` ("CurMap").
void BuildItemHoldersBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind);
void BuildItemsLocatorItem(CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind);
void DeleteAllItemHolders(CUIAdvBrowseable* folder);
CBrowseable* FindItemHoldersFolder(CUITreeBrowser* browser);
// Called by the map tools when a holder is placed, deleted or selected.
void OnItemHolderPlaced(CZNScriptObj* object);
void OnItemHolderDeleted(CZNScriptObj* object);
void SelectItemHolderItem(CZNScriptObj* object);
