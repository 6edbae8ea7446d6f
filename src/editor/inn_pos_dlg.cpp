/*
 * Shows the adventure's map picture with icons for its inns and lets a click place the inn of one
 * town hall. The constructor finds or adds the hall's inn record and reads the stored positions. A
 * click goes from OnMouseNotify to PlaceAt, which changes only the dialog's members and repaints.
 * The destructor writes position and state, so closing the dialog is what stores them.
 */
#include "editor/inn_pos_dlg.h"

#include "editor/edit_game.h"
#include "editor/obj_props_support.h"
#include "game/objects/building_kinds.h"
#include "game/objects/inn.h"
#include "game/shell/app_main.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "persist/object_handles.h"
#include "ui/control.h"
#include "ui/template_reader.h"

const char kInnPosLayout[] = "EditorIni/AdvInnPos.ini";

namespace {

constexpr uint32_t kMapArea = 0x1001, kCloseButton = 0x10082;
constexpr int16_t kMapW = 640, kMapH = 480;
const char* const kIconFiles[] = {"assets/interface/inn_enabled.bmp", "assets/interface/inn_disabled.bmp",
                                  "assets/interface/inn_this.bmp"};

int32_t KeyColour(CBitmap* b) { return b && b->GetWidth() > 0 && b->GetHeight() > 0 ? int32_t(b->GetPixel(0, 0)) : -1; }

}  // namespace

CUIInnPosDlg::CUIInnPosDlg(CWindow* parent, CZNTownHall* hall)
    : CUITemplateDlg(parent), m_hall(hall ? hall->handle : 0xFFFF) {
  if (!LoadLayout(kInnPosLayout, nullptr, nullptr, g_uiBasicControlTypes)) OnCreate();
  m_map = LoadBitmapFile("CurrentGame//global_map.bmp", nullptr, false);
  // Create answers non-zero on failure; m_map then stays null, which painting allows for.
  if (!m_map) {
    m_map = new CBitmap();
    if (m_map->Create(kMapW, kMapH, 3, nullptr, 1, 0)) {
      delete m_map;
      m_map = nullptr;
    }
  }
  for (int32_t i = 0; i < 3; ++i) m_icons[i] = LoadBitmapFile(kIconFiles[i], nullptr, false);
  m_iconKey = KeyColour(m_icons[0]);
  m_mapKey = KeyColour(m_map);
  if (hall) {
    m_path = GetInnPathOf(hall);
    if (m_path.empty()) {
      m_path = AddInn(hall);
      // The new record is part of the adventure.
      if (CZNEditGame* game = GetEditGame()) game->SetModified();
    }
  }
  // Must follow the setting of m_path, by which the hall's own record is recognised.
  LoadInnPositions();
  if (m_own >= 0) {
    m_x = m_positions[size_t(m_own)].x;
    m_y = m_positions[size_t(m_own)].y;
    m_state = m_positions[size_t(m_own)].state;
    m_placed = true;
  }
}

CUIInnPosDlg::~CUIInnPosDlg() {
  delete m_map;
  for (CBitmap* icon : m_icons) delete icon;
  if (!m_path.empty()) {
    if (m_placed) WriteInnPosition(m_path, TPoint{m_x, m_y});
    // Keeps the written state within 1 to 3: 0 becomes 1 and 7 becomes 3.
    WriteInnState(m_path, m_state < 1 ? 1 : m_state > 3 ? 3 : m_state);
    if (CZNEditGame* game = GetEditGame()) game->SetModified();
  }
}

void CUIInnPosDlg::LoadInnPositions() {
  m_positions.clear();
  m_own = -1;
  for (int32_t n = 0; n < GetInnCount(); ++n) {
    const std::string path = ::GetInnPath(n);
    if (path.empty()) continue;
    const TPoint p = ReadInnPosition(path);
    // The index counts kept entries, not inn numbers: if inn 1 has no path and inn 2 is the
    // hall's, m_own is 1.
    if (path == m_path) m_own = int32_t(m_positions.size());
    m_positions.push_back(InnPos{p.x, p.y, ReadInnState(path)});
  }
}

void CUIInnPosDlg::PaintOverlay(CDC* dc, const TShortRect& clip) {
  CUITemplateDlg::PaintOverlay(dc, clip);
  CWindow* area = FindChild(static_cast<int32_t>(kMapArea));
  if (!dc || !area) return;
  const int32_t left = area->Rect().left, top = area->Rect().top;
  if (m_map) dc->Blit(m_map, left, top, kMapW, kMapH, 0, 0, m_mapKey, nullptr);
  auto icon = [&](CBitmap* b, int32_t x, int32_t y) {
    // Centres the icon on its position: a 32 by 32 icon at (100, 50), with the area at (10, 20),
    // is drawn from (94, 54).
    if (b) dc->Blit(b, left + x - b->GetWidth() / 2, top + y - b->GetHeight() / 2, b->GetWidth(), b->GetHeight(), 0, 0, m_iconKey, nullptr);
  };
  for (const InnPos& p : m_positions) icon(m_icons[0], p.x, p.y);
  // Drawn last, to cover the ordinary icon that m_positions puts at the same spot.
  if (m_placed) icon(m_icons[2], m_x, m_y);
}

// Stores the point relative to the map area: with the area at (10, 20), a click at (110, 70) gives
// (100, 50). A click outside changes nothing.
bool CUIInnPosDlg::PlaceAt(TShortPoint point) {
  CWindow* area = FindChild(static_cast<int32_t>(kMapArea));
  if (!area) return false;
  const TShortRect& r = area->Rect();
  if (point.x < r.left || point.x > r.right || point.y < r.top || point.y > r.bottom) return false;
  // Only the first placement sets the state; moving the inn keeps it.
  if (!m_placed) m_state = 3;
  m_placed = true;
  m_x = point.x - r.left;
  m_y = point.y - r.top;
  if (m_own >= 0) m_positions[size_t(m_own)] = InnPos{m_x, m_y, m_state};
  Invalidate(nullptr, true);
  return true;
}

void CUIInnPosDlg::OnMouseNotify(uint32_t code, TShortPoint point) {
  const uint32_t plain = code & ~kUiPassedOn;
  if ((plain == 273 || plain == 289) && Parent()) Parent()->BringToFront(this, true);
  if (plain == kUiLUp) PlaceAt(point);
  CUITemplateDlg::OnMouseNotify(code, point);
}

int32_t CUIInnPosDlg::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify && msg->param1 == kCloseButton) {
    // No member may be used after this, hence the direct return. The dialog must have been made
    // with new.
    delete this;
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

// The dialog deletes itself on its close button, so the returned pointer is good only until then.
CUIInnPosDlg* OpenInnPosDlg(CZNTownHall* hall) {
  CZNEditGame* game = GetEditGame();
  CDesktop* desktop = GetAppDesktop();
  if (!game || !game->IsAdventure() || !desktop || !hall) return nullptr;
  return new CUIInnPosDlg(desktop, hall);
}

void OpenInnPositionsFor(CZNTownHall* hall) { OpenInnPosDlg(hall); }
