// The inn travel map of an adventure: the adventure's world map image with
// one marker per inn, a status line naming the inn under the pointer, and a
// click that moves the party to the chosen inn, on this map or another.
// A town hall opens it (the script function Building::PopTransportationUI);
// the game stays paused while it is open, through the pause count the game
// and options menus share. At most one is open.
//
// Layout "gameini/common/transportation.ini": 0x1001 the status line
// (CUITextW), 0x1002 the map area (its rectangle places the map image, the
// control itself is hidden). Pictures: "CurrentGame//global_map.bmp" (may be
// missing: the markers still work) and the four markers under
// "assets/interface/" ("inn_enabled.bmp", "inn_disabled.bmp",
// "inn_this.bmp", "inn_selected.bmp"); without the enabled marker the hit
// boxes are 16 x 16 pixels. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "ui/dialog.h"
#include "game/objects/object_controls.h"
#include "game/shell/game_screen.h"

class CBitmap;
class CZNTownHall;

struct InnEntry {
  int32_t x = 0, y = 0;  // position on the map image
  int32_t state = 1;     // 1 open, 2 closed, 3 hidden, other: disabled look but selectable
  std::string name;      // the inn's name: the entry point of the party
  std::string displayName;
  std::string mapFolder;
  std::string mapTitle;
};

class CZNUITransportationMap final : public CUITemplateDlg {
 public:
  DM_DECLARE_KIND(CZNUITransportationMap, CUITemplateDlg)

  CZNUITransportationMap(CWindow* parent, CZNTownHall* townHall);
  // Gives the focus back to the game window, releases the pause and frees
  // the pictures.
  ~CZNUITransportationMap() override;

  void PaintOverlay(CDC* dc, const TShortRect& clip) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  int32_t OnMessage(HeapMessage* msg) override;

  // Reads the adventure's inn records in inn-number order.
  void LoadInnEntries();

  const std::vector<InnEntry>& Inns() const { return m_inns; }
  int32_t ThisInn() const { return m_thisInn; }
  int32_t HoveredInn() const { return m_hovered; }
  std::string StatusText() const;
  // The map area's top-left plus one: where the map image's (0, 0) lies.
  TShortPoint MapOrigin() const;
  // The screen rectangle of an entry's marker (its hit box, edges included).
  TShortRect MarkerRect(const InnEntry& entry) const;

 private:
  // Outside the map area the event is the dialog's (dragging).
  void Hover(uint32_t code, TShortPoint point);
  void Choose();
  void SetStatus(const std::string& text);
  void PostClose();

  CZNTownHall* m_townHall;
  CBitmap* m_mapImage = nullptr;
  CBitmap* m_enabled = nullptr;
  CBitmap* m_disabled = nullptr;
  CBitmap* m_thisMarker = nullptr;
  CBitmap* m_selected = nullptr;
  std::vector<InnEntry> m_inns;
  int32_t m_thisInn = -1;
  int32_t m_hovered = -1;
  int32_t m_markerTransparent = -1;
  int32_t m_mapTransparent = 0;
  bool m_heldPause = false;
  bool m_closing = false;
};

// CloseTransportationMap (the change-map request calls it):
// game/shell/game_screen.h.
CZNUITransportationMap* GetTransportationMap();
