// The maps page shared by the adventure and current-map panels: the maps of
// the edited game (one folder each under "CurrentGame/Maps/"), the loaded
// one marked with an icon, and buttons to make, switch to, delete and
// import maps.
//
// Switching maps rebuilds every explorer tree, which deletes the panel that
// asked for it; SwitchToMap therefore takes everything it needs before the
// trees are emptied and touches no member afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "editor/explorer.h"

class CBitmap;
class CUISList;
struct SharedBitmap;

// Low parts of the maps page's control ids (the page base is added).
enum : uint32_t {
  kMapsList = 0x1,
  kMapsNew = 0x7001,
  kMapsSwitch = 0x7003,
  kMapsDelete = 0x7004,
  kMapsImportAdventure = 0x7005,
  kMapsImportScenario = 0x7006,
};
constexpr uint32_t kMapsPage = 2;
extern const char kCurMapIconFile[];    // "EditorRes/curmap.bmp"
extern const char kNewMapTemplate[];    // "Packs/newmap/Maps/1"

class CUIMapsListPanel : public CUIAdvPropertyPanel {
 public:
  CUIMapsListPanel(uint32_t page, CWindow* parent, CBrowseable* owner);
  ~CUIMapsListPanel() override;

  void OnChange(const std::string& text) override;
  // Clears the dirty flag, discards control events, fills the list.
  void Refresh() override;
  int32_t OnMessage(HeapMessage* msg) override;
  // The game's map table read again from "CurrentGame/Maps/", the list
  // filled, "MapsList" sent to the other panels.
  virtual void RescanMaps();
  // "INVALIDFORMAT" without the list control, else null.
  const char* FillMapsList();
  // Makes the current map the one of the row; this panel is deleted on the
  // way (see the note above). Nothing for a row out of range.
  void SwitchToMap(int32_t row);
  // The button actions (also reached through their notifications).
  // NewMap: the folder made ("" when none could be made).
  std::string NewMap();
  void DeleteSelectedMap();

  uint32_t PageBase() const { return m_pageBase; }
  uint32_t Page() const { return m_pageBase >> 24; }
  CBitmap* GetIcon() const;
  CUISList* GetMapsList();
  // Folder name of a row (empty past the rows).
  std::string RowFolder(int32_t row) const;

 private:
  uint32_t m_pageBase;
  // The game's map table as last shown: (folder, name) in folder order.
  std::vector<std::pair<std::string, std::string>> m_maps;
  SharedBitmap* m_icon = nullptr;
};
