// The explorer's current-map item and its panel: the description of the
// map the editor has loaded ("CurrentMap/map.xml": names, description,
// explored image, fog and exploration switches, start point).
#pragma once

#include <cstdint>
#include <string>

#include "editor/maps_list_panel.h"

// Control ids of the current-map panel's first page.
enum : uint32_t {
  kMapName = 0x1007002,
  kMapDisplayName = 0x1007032,
  kMapDescr = 0x1007005,
  kMapExplored = 0x1007008,
  kMapNoFog = 0x100700A,
  kMapNoExplore = 0x100700C,
  kMapStartPoint = 0x100700F,
  kMapStartFromView = 0x1007010,
  kMapViewToStart = 0x1007011,
};

class CUICurMapBrowseable : public CUIAdvBrowseable {
 public:
  CUICurMapBrowseable();
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
};

// Page 1 the loaded map's description, page 2 the maps (CUIMapsListPanel).
class CUICurMapPanel : public CUIMapsListPanel {
 public:
  CUICurMapPanel(CWindow* parent, CBrowseable* owner);

  void OnChange(const std::string& text) override;
  void Refresh() override;
  const char* Apply() override;
  int32_t OnMessage(HeapMessage* msg) override;

  int32_t StartX() const { return m_startX; }
  int32_t StartY() const { return m_startY; }

 private:
  void ShowStartPoint();
  int32_t m_startX = 0, m_startY = 0;
};

// "x, y" with each number read in 64 bits and clamped to 32 (text that does
// not start with a number reads as 0); false when there are not two numbers.
bool ParseStartPoint(const std::string& text, int32_t* x, int32_t* y);

// The current-map item of an explorer tree: the adventure's "Current map"
// with its panel (root kind 0), a scenario's plain "Map" item otherwise.
CUIAdvBrowseable* MakeCurMapItem(int32_t rootKind);
