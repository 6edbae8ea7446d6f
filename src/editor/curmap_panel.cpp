/*
 * Shows the loaded map's description in an explorer panel and carries edits back into the game's
 * map data. Refresh fills the controls from the map, OnMessage reports changes through
 * NotifyChange, and Apply copies the controls into the map. The start point is held in m_startX
 * and m_startY in between, so the typed field and the view buttons work on one pair. A new map
 * name skips the wait: it is applied, written to the map's file and followed by a rescan of the
 * maps.
 */
#include "editor/curmap_panel.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "editor/panel_fields.h"
#include "editor/edit_game.h"
#include "game/gameplay/notes.h"
#include "game/shell/game_description.h"
#include "game/shell/game_mount.h"
#include "game/view/view.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/text_w.h"

namespace {

// Covers ids whose top byte is 1, so kMapName (0x1007002) falls inside. Text and selection changes
// from ids outside it are not reported as map edits.
constexpr uint32_t kCurmapPanelPageFirst = 0x1000000, kCurmapPanelPageLast = 0x1FFFFFF;

void SetCheck(CWindow* panel, uint32_t id, bool on) {
  if (CUIButton* b = panelfields::Child<CUIButton>(panel, id)) b->SetCheck(on ? 1 : 0, true);
}

// The description of the loaded map. The editor is the one writer of it;
// the game keeps it for reading only.
CZNMapData* EditedMapData() {
  // Null while there is no edit game, so callers test the result before use.
  CZNEditGame* game = GetEditGame();
  return game ? const_cast<CZNMapData*>(&game->GetMapData()) : nullptr;
}

// Notes refer to a map by its name, so a rename must reach both containers or the notes would
// point at a name that is gone. The keys of the map container stay as they are.
void RenameInNotes(CZNNotes* notes, const std::string& from, const std::string& to) {
  if (!notes) return;
  for (auto& entry : notes->map)
    if (entry.second.mapname == from) entry.second.mapname = to;
  for (CZNNamedNote& note : notes->list)
    if (note.mapname == from) note.mapname = to;
}

// One number of the start point text: 64-bit parse, clamped to 32 bits.
bool ReadNumber(const char** cursor, int32_t* out) {
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  // strtoll reports overflow through errno but does not clear it, so an older ERANGE would spoil a
  // good number.
  errno = 0;
  long long v = std::strtoll(p, &end, 10);
  if (end == p) return false;
  if (errno == ERANGE) v = v < 0 ? LLONG_MIN : LLONG_MAX;
  *out = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
  *cursor = end;
  return true;
}

}  // namespace

// The outputs are written after the whole text has been accepted, so "7, x" leaves the caller's
// last point in place.
bool ParseStartPoint(const std::string& text, int32_t* x, int32_t* y) {
  const char* p = text.c_str();
  int32_t a = 0, b = 0;
  if (!ReadNumber(&p, &a)) return false;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != ',') return false;
  ++p;
  if (!ReadNumber(&p, &b)) return false;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != 0) return false;
  *x = a;
  *y = b;
  return true;
}

CUICurMapBrowseable::CUICurMapBrowseable()
    : CUIAdvBrowseable("Current map", "EditorIni/AdvCurMap.ini", "CurMap", false) {}

CUIAdvPropertyPanel* CUICurMapBrowseable::CreatePanel(CWindow* parent) { return new CUICurMapPanel(parent, this); }

CUICurMapPanel::CUICurMapPanel(CWindow* parent, CBrowseable* owner)
    : CUIMapsListPanel(kMapsPage, parent, owner) {}

void CUICurMapPanel::OnChange(const std::string& text) {
  if (text == "MapsList" || text == "MapProps") Refresh();
}

void CUICurMapPanel::ShowStartPoint() {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d, %d", m_startX, m_startY);
  panelfields::SetText(this, kMapStartPoint, buffer);
}

void CUICurMapPanel::Refresh() {
  CUIMapsListPanel::Refresh();
  if (const CZNMapData* map = EditedMapData()) {
    panelfields::SetText(this, kMapName, map->name);
    panelfields::SetText(this, kMapDisplayName, map->displayname);
    panelfields::SetText(this, kMapDescr, map->descr);
    panelfields::SetText(this, kMapExplored, map->explored);
    SetCheck(this, kMapNoFog, map->NoFog != 0);
    SetCheck(this, kMapNoExplore, map->NoExplore != 0);
    m_startX = map->startx;
    m_startY = map->starty;
    ShowStartPoint();
  }
  // Comes after the controls are filled, so that filling them is not taken for a user's edit.
  DiscardControlEvents();
}

const char* CUICurMapPanel::Apply() {
  CUIMapsListPanel::Apply();
  CZNMapData* map = EditedMapData();
  if (!map) return nullptr;
  std::string text;
  // Kept because the notes are searched by the old name after map->name has changed.
  const std::string oldName = map->name;
  if (panelfields::GetText(this, kMapName, &text)) map->name = text;
  if (map->name != oldName) {
    RenameInNotes(g_gameNotes, oldName, map->name);
    RenameInNotes(g_mapNotes, oldName, map->name);
  }
  if (panelfields::GetText(this, kMapDisplayName, &text)) map->displayname = text;
  if (panelfields::GetText(this, kMapDescr, &text)) map->descr = text;
  if (panelfields::GetText(this, kMapExplored, &text)) map->explored = text;
  if (CUIButton* b = panelfields::Child<CUIButton>(this, kMapNoFog)) map->NoFog = b->GetCheck() != 0;
  if (CUIButton* b = panelfields::Child<CUIButton>(this, kMapNoExplore)) map->NoExplore = b->GetCheck() != 0;
  // A start point typed into its field is taken when it reads as "x, y".
  if (panelfields::GetText(this, kMapStartPoint, &text)) ParseStartPoint(text, &m_startX, &m_startY);
  // Written even if the typed text did not parse; the members then still hold the last good point.
  map->startx = m_startX;
  map->starty = m_startY;
  return nullptr;
}

int32_t CUICurMapPanel::OnMessage(HeapMessage* msg) {
  if (msg->id == kTextMsgChanged || msg->id == kComboMsgSelection) {
    const uint32_t id = panelfields::SenderId(msg);
    if (id >= kCurmapPanelPageFirst && id <= kCurmapPanelPageLast) {
      NotifyChange("MapProps");
      if (id == kMapName) {
        // The whole apply step, not Apply alone: a pending text left
        // behind with the dirty flag cleared would swallow the next edits.
        ApplyNow();
        // Must follow ApplyNow, which puts the new name into the map, and come before RescanMaps,
        // which should find it on disk.
        if (const CZNMapData* map = EditedMapData()) map->WriteMapDescription("CurrentMap/map.xml");
        RescanMaps();
      }
    }
    return 0;
  }
  if (msg->id == kUiMsgNotify) {
    switch (msg->param1) {
      case kMapStartFromView:
        if (g_view) {
          // Midpoint of the viewport edges: left 100 and right 739 give 839 / 2 = 419.
          const TRect& v = g_view->GetViewport();
          m_startX = (v.left + v.right) / 2;
          m_startY = (v.top + v.bottom) / 2;
          ShowStartPoint();
          NotifyChange("MapProps");
        }
        break;
      case kMapNoFog:
      case kMapNoExplore:
        NotifyChange("MapProps");
        break;
      case kMapViewToStart:
        // Moves the view and leaves the map as it is, so no change is reported.
        if (g_view) g_view->CenterOn(m_startX, m_startY, nullptr);
        break;
      default:
        break;
    }
  }
  return CUIMapsListPanel::OnMessage(msg);
}

CUIAdvBrowseable* MakeCurMapItem(int32_t rootKind) {
  if (rootKind == 0) return new CUICurMapBrowseable();
  // A scenario's map item opens no panel.
  return new CUIAdvBrowseable("Map", "", "CurMap", false);
}
