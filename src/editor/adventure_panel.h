// The explorer's root item of an adventure and its panel: the adventure's
// description from "CurrentGame/game.xml" (name, author, description, start
// map and player, interface race) and its global map image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/maps_list_panel.h"

class CBitmap;
class CUIImgButton;

// Control ids of the adventure panel's first page.
enum : uint32_t {
  kAdvName = 0x1007002,
  kAdvAuthor = 0x1007005,
  kAdvDescription = 0x1007008,
  kAdvStartMap = 0x100700B,
  kAdvStartPlayer = 0x100700D,
  kAdvInterface = 0x100700F,
  kAdvImagePath = 0x1007011,
  kAdvImportImage = 0x1007013,
  kAdvThumbnail = 0x1007018,
};

// The global map image and the size of its thumbnail.
constexpr int16_t kGlobalMapWidth = 640, kGlobalMapHeight = 480;
constexpr int16_t kGlobalThumbWidth = 256, kGlobalThumbHeight = 192;
extern const char kGlobalMapFile[];  // "CurrentGame/global_map.bmp"

class CUIAdventureBrowseable : public CUIAdvBrowseable {
 public:
  CUIAdventureBrowseable();
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
};

// Page 1 the adventure's description, page 2 its maps (CUIMapsListPanel).
class CUIAdventurePanel : public CUIMapsListPanel {
 public:
  CUIAdventurePanel(CWindow* parent, CBrowseable* owner);
  ~CUIAdventurePanel() override;

  void OnCreate() override;
  void OnChange(const std::string& text) override;
  void Refresh() override;
  const char* Apply() override;
  int32_t OnMessage(HeapMessage* msg) override;
  // Lists "CurrentGame/Maps/" again into the game's map table, refreshes
  // both pages and tells the other panels ("MapsList").
  void RescanMaps() override;
  // Makes the global map from an image file (any size; 24-bit images are
  // dithered to 5-5-5). Null, or the error name with nothing changed.
  const char* ImportGlobalMap(const char* path);

  CBitmap* GetThumbnail() const { return m_thumbnail; }
  CUIImgButton* GetThumbnailControl() const { return m_thumbControl; }

 private:
  void DropThumbnail();
  void MakeThumbnail();
  // Folder names of the start map entries, by entry.
  std::vector<std::string> m_mapFolders;
  CBitmap* m_thumbnail = nullptr;
  CUIImgButton* m_thumbControl = nullptr;
};

// The root item of an explorer tree: the adventure item for an adventure
// (root kind 0), the scenario item otherwise.
CUIAdvBrowseable* MakeAdventureRootItem(int32_t rootKind);
