// The inn positions window: places the inn of one town hall on the
// adventure's travel map ("CurrentGame//global_map.bmp", 640 x 480). It
// shows every inn's place and the town hall's own; a click in the map area
// (control 0x1001) moves the own inn there. The place and state are written
// into the inn record when the window goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

class CBitmap;
class CZNTownHall;

class CUIInnPosDlg : public CUITemplateDlg {
 public:
  struct InnPos {
    int32_t x, y, state;
  };
  // The town hall gets an inn record when it has none.
  CUIInnPosDlg(CWindow* parent, CZNTownHall* hall);
  // Writes the own inn's place (when it has one) and its state (1..3).
  ~CUIInnPosDlg() override;

  void PaintOverlay(CDC* dc, const TShortRect& clip) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  int32_t OnMessage(HeapMessage* msg) override;

  void LoadInnPositions();
  // A click at a desktop point: inside the map area it places the own inn.
  bool PlaceAt(TShortPoint point);
  const std::vector<InnPos>& Positions() const { return m_positions; }
  const std::string& GetInnPath() const { return m_path; }
  bool IsPlaced() const { return m_placed; }
  int32_t OwnX() const { return m_x; }
  int32_t OwnY() const { return m_y; }
  int32_t OwnState() const { return m_state; }

 private:
  uint16_t m_hall;
  CBitmap* m_map = nullptr;
  CBitmap* m_icons[3] = {};
  std::string m_path;
  std::vector<InnPos> m_positions;
  int32_t m_own = -1;
  int32_t m_x = 0, m_y = 0, m_state = 3;
  bool m_placed = false;
  int32_t m_iconKey = -1, m_mapKey = -1;
};

extern const char kInnPosLayout[];  // "EditorIni/AdvInnPos.ini"

// In an adventure, a window for the town hall; null otherwise.
CUIInnPosDlg* OpenInnPosDlg(CZNTownHall* hall);
