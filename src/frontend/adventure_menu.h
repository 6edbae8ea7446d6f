// The adventure menu: lists the adventures of "adventures/" (block files
// "*.bfhp", the extension in any case; sub-folders are left out), ordered by
// title without regard to case, shows the selected one's name, author and
// description, and starts it with the chosen difficulty (0 Easy, 1 Normal,
// 2 Hard). Layout "menuini/AdventureMenu.ini". Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/menu_frame.h"

enum AdventureMenuId : uint32_t {
  kAdvList = 4097,
  kAdvInfo = 4098,
  kAdvDifficulty = 4099,
  kAdvStart = 4101,
  kAdvBack = 4102,
  kAdvDecoration = 51728,
  kAdvScroll1 = 1049094,
  kAdvScroll2 = 1048838,
  kAdvScrollDeco1 = 1049093,
  kAdvScrollDeco2 = 1048837,
};

struct AdventureEntry {
  std::string title;
  std::string file;  // the file name without its extension
};
// The adventures of "adventures/" as the list shows them (sorted by title,
// case-insensitive, stable). Entries whose settings cannot be built are left
// out. Null, or the enumeration's error other than the end of the files.
const char* ListAdventures(std::vector<AdventureEntry>* out);

class CZNUIAdventureMenu : public CZNUIMenu {
 public:
  DM_DECLARE_CLASS(CZNUIAdventureMenu, CZNUIMenu)

  explicit CZNUIAdventureMenu(CZNUIMenuFrame* frame = nullptr) : CZNUIMenu(frame) {}
  const char* LoadMenuLayout() override;
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;

  // Null, or "Unknown error" (no list, no adventure).
  const char* FillList();
  void ShowInfo();
  const char* StartAdventure();

 private:
  std::vector<AdventureEntry> m_entries;
};
