/*
 * Provides the transparent window that lies over the map and turns raw mouse and key messages into
 * tool calls, along with the state shared by the map tools. One tool is current at a time;
 * SetCurrentMapTool takes ownership of it and deletes its predecessor. Mouse messages are limited
 * to one move a frame, clamped, and then sent to the press, drag, move or release handlers. The
 * brush class adds a size, an outline that follows the pointer, and undo and redo keys. Its
 * settings are read from the current panel and written back around each key.
 */
#include "editor/tools/tool_wnd.h"

#include <algorithm>

#include "editor/edit_game.h"
#include "editor/tools/edit_undo.h"
#include "foundation/translation_table.h"
#include "game/hud/action_shortcuts.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/view/game_wnd.h"
#include "game/view/object_visuals.h"
#include "game/view/outlines.h"
#include "game/view/view.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "gfx/system_window.h"
#include "game/shell/app_main.h"
#include "text/language.h"

DM_DEFINE_CLASS(CZNToolWnd)

namespace {

// Owned here: replacing the tool or calling DeleteCurrentMapTool deletes it. The tool's destructor
// clears the pointer too.
CZNToolWnd* g_currentTool = nullptr;
// Borrowed; the palette item that opened the panel keeps it.
CUIBrowseablePanel* g_currentPanel = nullptr;
// The map window's update count at the last handled mouse message: at most
// one move per drawn frame reaches a tool.
uint32_t g_lastMouseFrame = 0xFFFFFFFFu;
// Cleared on each tool change, so the first move after it gets through even within the same frame.
bool g_haveMouseFrame = false;
std::string g_toolStatus, g_brushStatus;
// Borrowed: SetEditUndo only stores the pointer, and nothing here deletes it.
CZNEditUndo* g_editUndo = nullptr;

CZNGameWnd* MapWindow() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetMapWindow() : nullptr;
}

// The game's frame counter (one a pass of the editor's frame).
uint32_t MapFrameCounter() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetFrameCounter() : 0;
}

void ClampToBounds(int32_t* x, int32_t* y) {
  if (!g_view) return;
  const TRect& b = g_view->GetScrollBounds();
  // Empty bounds must be left out, since std::clamp needs its lower limit not to exceed the upper.
  if (b.right < b.left || b.bottom < b.top) return;
  *x = std::clamp(*x, b.left, b.right);
  *y = std::clamp(*y, b.top, b.bottom);
}

std::string Cut(const std::string& text) { return text.size() > 1000 ? text.substr(0, 1000) : text; }

// Rect of a map circle projected to the screen, after an outline moves.
void InvalidateOutline(int32_t mx, int32_t my, int32_t radius) {
  if (!g_view) return;
  g_view->InvalidateRect(MapCircleScreenBox(mx, my, radius));
}

}  // namespace

// --- CZNToolWnd ---

CZNToolWnd::CZNToolWnd(CWindow* parent)
    : CWindow(MapWindow() ? static_cast<CWindow*>(MapWindow()) : parent,
              MapWindow() ? &MapWindow()->Rect() : parent ? &parent->Rect() : nullptr,
              kWsTransparent | kWsVisible) {}

// Gives up capture and focus so the desktop keeps no pointer to a dead window. Capture goes back
// to whoever held it before the press.
CZNToolWnd::~CZNToolWnd() {
  if (CDesktop* d = Desktop()) {
    if (d->GetCapture() == this) d->SetCapture(m_savedCapture);
    if (d->GetFocus() == this) d->SetFocus(nullptr);
  }
  if (g_currentTool == this) g_currentTool = nullptr;
}

void CZNToolWnd::Paint(CDC* dc, const TShortRect& clip) {
  (void)clip;
  if (!dc) return;
  TRect vp = g_view ? g_view->GetViewport() : TRect{0, 0, -1, -1};
  // Tools draw in scrolled screen coordinates, and this offset moves them into the window. With
  // the window at 10 and the viewport at 500 the offset is -490, so a point at 510 lands at 20.
  // The origin is put back afterwards because the caller goes on using the context.
  const int16_t dx = static_cast<int16_t>(Rect().left - vp.left);
  const int16_t dy = static_cast<int16_t>(Rect().top - vp.top);
  dc->OffsetOrigin(dx, dy);
  DrawOnMap(dc);
  dc->OffsetOrigin(static_cast<int16_t>(-dx), static_cast<int16_t>(-dy));
}

void CZNToolWnd::PassKeyToMap(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (CZNGameWnd* w = MapWindow()) w->OnNotify(code, value1, value2);
}

bool IsToolKeyCode(uint32_t code) { return code == 0x201 || code == 0x202 || code == 0x203 || code == 0x211; }

// The focus sits on the tool after a press, so the map window gets these keys only if the tool
// hands them on.
void CZNToolWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (IsToolKeyCode(code)) PassKeyToMap(code, value1, value2);
}

void CZNToolWnd::DispatchMove() {
  // The left button wins when both are held.
  if (m_leftHeld) OnLeftDrag(m_pointerX, m_pointerY);
  else if (m_rightHeld) OnRightDrag(m_pointerX, m_pointerY);
  else OnMouseMove(m_pointerX, m_pointerY);
}

void CZNToolWnd::OnMouseNotify(uint32_t code, TShortPoint point) {
  switch (code) {
    case kEvMouseMove: case kEvLButtonDown: case kEvLButtonUp: case kEvLButtonDouble:
    case kEvRButtonDown: case kEvRButtonUp: case kEvRButtonDouble: break;
    default: CWindow::OnMouseNotify(code, point); return;
  }
  const uint32_t frame = MapFrameCounter();
  // Only moves are dropped; presses and releases always get through. They mark the frame as well,
  // so a move that follows a click within the same frame is skipped.
  if (code == kEvMouseMove && g_haveMouseFrame && frame == g_lastMouseFrame) return;
  g_lastMouseFrame = frame;
  g_haveMouseFrame = true;
  TPoint p{point.x, point.y};
  if (g_view) p = g_view->ClampToScreen(p);
  CDesktop* d = Desktop();
  // Capture keeps drag and release messages coming when the pointer leaves the window. The flag
  // and capture are set before the tool's press handler runs.
  auto press = [&](int32_t* held) {
    *held = 1;
    if (d) {
      m_savedCapture = d->GetCapture();
      d->SetCapture(this);
      d->SetFocus(this);
    }
  };
  // The flag is cleared and the capture returned before the tool's release handler runs, so the
  // handler already sees the button as up.
  auto release = [&](int32_t* held) {
    *held = 0;
    if (d) d->SetCapture(m_savedCapture);
    m_savedCapture = nullptr;
  };
  switch (code) {
    case kEvMouseMove:
      // Only moves store the pointer position; press and release handlers get their own point.
      ClampToBounds(&p.x, &p.y);
      m_pointerX = p.x;
      m_pointerY = p.y;
      DispatchMove();
      break;
    case kEvLButtonDown: press(&m_leftHeld); OnLeftDown(p.x, p.y); break;
    case kEvLButtonDouble: press(&m_leftHeld); OnLeftDoubleClick(p.x, p.y); break;
    case kEvRButtonDown: press(&m_rightHeld); OnRightDown(p.x, p.y); break;
    case kEvRButtonDouble: press(&m_rightHeld); OnRightDoubleClick(p.x, p.y); break;
    case kEvLButtonUp: release(&m_leftHeld); OnLeftUp(p.x, p.y); break;
    case kEvRButtonUp: release(&m_rightHeld); OnRightUp(p.x, p.y); break;
    default: break;
  }
}

// The pointer rests in the window while the map slides beneath it, so its scrolled position
// changes by the same amount. Sending a move lets a held stroke go on during scrolling, without
// the one-a-frame limit.
void CZNToolWnd::OnViewScrolled(int32_t dx, int32_t dy) {
  m_pointerX += dx;
  m_pointerY += dy;
  ClampToBounds(&m_pointerX, &m_pointerY);
  DispatchMove();
}

void CZNToolWnd::Activate() {
  if (CDesktop* d = Desktop()) d->SetFocus(this);
}

// --- CZNBrushToolWnd ---

bool CZNBrushToolWnd::BrushOnKey(uint32_t code, uintptr_t value1, uintptr_t value2) {
  // True means the key was swallowed because a button is held. Otherwise the key goes on to the
  // map, even when an action here used it, and the result is false.
  if (IsButtonHeld()) return true;
  const int32_t action = GetActionShortcuts().GetAction(code, static_cast<uint32_t>(value1), static_cast<uint32_t>(value2));
  CZNEditUndo* undo = GetEditUndo();
  switch (action) {
    case 1:  // undo
      if (m_undoEnabled && undo) {
        // The display is refreshed only when Undo reports success, while the status line is
        // updated either way.
        if (undo->Undo(1)) OnUndone();
        UpdateStatusText();
      }
      break;
    case 2:  // redo
      if (m_undoEnabled && undo) {
        if (undo->Redo(1)) OnRedone();
        UpdateStatusText();
      }
      break;
    case 3:  // brushminus
      // Sizes stay within 0 to 4; a key press at either end changes nothing.
      if (m_brushSize > 0) {
        --m_brushSize;
        RedrawOutline();
        UpdateStatusText();
      }
      break;
    case 4:  // brushplus
      if (m_brushSize < 4) {
        ++m_brushSize;
        RedrawOutline();
        UpdateStatusText();
      }
      break;
    default: break;
  }
  PassKeyToMap(code, value1, value2);
  return false;
}

void CZNBrushToolWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (!IsToolKeyCode(code)) return;
  // Reading first lets the key act on the size the panel shows now. Writing back afterwards
  // matters just as much, or the next read would bring the old size back.
  ReadSettings(GetCurrentToolPanel());
  BrushOnKey(code, value1, value2);
  WriteSettings(GetCurrentToolPanel());
  UpdateStatusText();
}

void CZNBrushToolWnd::UpdateStatusText() {
  char line[64];
  const std::string size = ToolTranslate("Size", nullptr);
  // The word is cut to 40 bytes so that the number still fits into the 64-byte line.
  std::snprintf(line, sizeof line, "%.40s: %d", size.c_str(), static_cast<int>(m_brushSize));
  SetBrushStatusText(line);
}

// Rounds to the nearest multiple of c for coordinates from 0 up: with c = 64, 100 becomes 132 - 4
// = 128, and 90 becomes 122 - 58 = 64. Callers make sure c is above 0, since it is a divisor.
TPoint CZNBrushToolWnd::SnappedMapPoint(TPoint view, int32_t c) const {
  TPoint m = ScreenToMap(view);
  m.x += c / 2;
  m.x -= m.x % c;
  m.y += c / 2;
  m.y -= m.y % c;
  return m;
}

void CZNBrushToolWnd::DrawOnMap(CDC* dc) {
  // -1 means that no outline has been placed yet.
  if (m_outlineX == -1) return;
  const int32_t c = GetCellSize();
  if (c <= 0) return;
  const TPoint m = SnappedMapPoint(TPoint{m_pointerX, m_pointerY}, c);
  // The radius runs half a cell past the brush: for 3 cells of 64 units it is 7 * 64 / 2 = 224.
  DrawMapCircleOutline(dc, m.x, m.y, (2 * GetBrushSize() + 1) * c / 2, 0x7FFF);
}

// Invalidates the old circle and then the new one. The old circle needs the stored size, because
// the brush may have changed since it was drawn.
void CZNBrushToolWnd::RedrawOutline() {
  const int32_t c = GetCellSize();
  if (c > 0 && m_outlineX != -1) {
    const TPoint m = SnappedMapPoint(TPoint{m_outlineX, m_outlineY}, c);
    InvalidateOutline(m.x, m.y, (2 * m_outlineSize + 1) * c / 2);
  }
  m_outlineX = m_pointerX;
  m_outlineY = m_pointerY;
  m_outlineSize = GetBrushSize();
  if (c > 0) {
    const TPoint m = SnappedMapPoint(TPoint{m_outlineX, m_outlineY}, c);
    InvalidateOutline(m.x, m.y, (2 * m_outlineSize + 1) * c / 2);
  }
}

void CZNBrushToolWnd::OnMouseMove(int32_t x, int32_t y) {
  // The -1 mark must be skipped, or clamping could turn it into a real position.
  if (const CZNMap* map = GetCurrentMap(); map && m_outlineX != -1) {
    m_outlineX = std::clamp(m_outlineX, map->rect.left, map->rect.right);
    m_outlineY = std::clamp(m_outlineY, map->rect.top, map->rect.bottom);
  }
  const int32_t c = GetCellSize();
  // Redrawing waits until the pointer is more than a cell away from the stored outline on either
  // axis.
  if (m_outlineX == -1 || std::abs(x - m_outlineX) > c || std::abs(y - m_outlineY) > c) RedrawOutline();
  // Reading the panel on each move is how a size chosen there reaches the tool without a key
  // press.
  ReadSettings(GetCurrentToolPanel());
  UpdateStatusText();
}

void CZNBrushToolWnd::OnUndone() {
  RefreshObjectVisuals();
  RefreshViewDecors();
  CZNEditUndo* undo = GetEditUndo();
  CZNMap* map = GetCurrentMap();
  if (!undo || !map) return;
  const TRect r = undo->GetChangedRect();
  // An empty rectangle means there is no terrain to draw again.
  if (r.right < r.left || r.bottom < r.top) return;
  const TPoint tl = MapToScreen(TPoint{r.left, r.top}), tr = MapToScreen(TPoint{r.right, r.top});
  const TPoint bl = MapToScreen(TPoint{r.left, r.bottom}), br = MapToScreen(TPoint{r.right, r.bottom});
  // All four corners are projected, and the extreme top and bottom are taken so that the rectangle
  // spans them all.
  const TRect screen{r.left + 32, std::min(tl.y, tr.y) + 128, r.right + 32, std::max(bl.y, br.y) + 128};
  // Terrain is rendered before the view is invalidated, so the repaint shows the restored ground.
  if (map->terrain) map->terrain->RenderRect(screen.left, screen.top, screen.right, screen.bottom);
  if (g_view) g_view->InvalidateRect(screen);
}

// --- Module state ---

void SetCurrentMapTool(CUIBrowseablePanel* panel, CZNToolWnd* tool) {
  // The panel is replaced even when the tool stays the same.
  g_currentPanel = panel;
  g_haveMouseFrame = false;
  if (tool && tool == g_currentTool) return;  // already current: nothing to replace
  // The new tool takes the focus before the old one goes, so the focus is cleared below only if
  // the old tool still holds it.
  if (tool) tool->Activate();
  if (CZNToolWnd* old = g_currentTool) {
    // The old tool hears of its successor while both exist. The global is cleared before the
    // delete, so code run by the destructor finds no current tool.
    old->OnToolChange(tool);
    if (CDesktop* d = old->Desktop(); d && d->GetFocus() == old) d->SetFocus(nullptr);
    g_currentTool = nullptr;
    delete old;
  }
  g_currentTool = tool;
}

CZNToolWnd* GetCurrentMapTool() { return g_currentTool; }
CUIBrowseablePanel* GetCurrentToolPanel() { return g_currentPanel; }

// Unlike a replacement, this doesn't call OnToolChange. Without a current tool it only clears the
// panel.
void DeleteCurrentMapTool() {
  CZNToolWnd* old = g_currentTool;
  g_currentTool = nullptr;
  g_currentPanel = nullptr;
  delete old;
}

void InvalidateMapArea(const TRect& rect) {
  if (g_view) g_view->InvalidateRect(rect);
}

// The text is kept even when no editor game is running, so GetToolStatusText can still return it.
void SetToolStatusText(const std::string& text) {
  g_toolStatus = Cut(text);
  if (CZNEditGame* game = GetEditGame()) game->SetToolLineText(g_toolStatus.c_str());
}

void SetBrushStatusText(const std::string& text) {
  g_brushStatus = Cut(text);
  if (CZNEditGame* game = GetEditGame()) game->SetBrushLineText(g_brushStatus.c_str());
}

const std::string& GetToolStatusText() { return g_toolStatus; }
const std::string& GetBrushStatusText() { return g_brushStatus; }

CZNEditUndo* GetEditUndo() { return g_editUndo; }
void SetEditUndo(CZNEditUndo* undo) { g_editUndo = undo; }

// Null gives an empty string, and without a translation table the text comes back unchanged.
std::string ToolTranslate(const char* text, const char* context) {
  if (!text) return std::string();
  return g_gameTranslation ? g_gameTranslation->Translate(text, context) : std::string(text);
}

namespace {
bool (*g_keySource)(uint32_t vk) = nullptr;
}  // namespace

void SetToolKeySource(bool (*isDown)(uint32_t vk)) { g_keySource = isDown; }

bool ToolKeyDown(uint32_t vk) {
  // A source that has been set replaces the real keyboard entirely; setting null brings the
  // keyboard back.
  if (g_keySource) return g_keySource(vk);
  CSystem* system = GetAppSystem();
  if (!system)
    if (CDesktop* desktop = GetAppDesktop()) system = desktop->GetSystem();
  // With no system to ask, each key counts as up.
  return system && system->IsKeyDown(vk);
}
