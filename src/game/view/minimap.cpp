// The minimap window. The image is built by BuildMinimapImage from the
// map's grids and objects alone (testable without a window); the window
// draws it, frames the view and turns presses and drags into CenterOn.
#include "game/view/minimap.h"

#include <algorithm>

#include "foundation/log.h"
#include "game/map/class_props.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/map/app_desktop.h"
#include "game/map/map_game.h"
#include "game/view/bitmap_lock.h"
#include "game/view/entity.h"
#include "game/view/passability.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "game/view/view_game.h"
#include "game/view/view_objects.h"
#include "game/map/projection.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "text/language.h"
#include "foundation/translation_table.h"
#include "ui/control.h"
#include "ui/template_reader.h"
#include "ui/text_w.h"

const char kMiniMapCheatText[] = "I'm a cheater. Just used the MiniMap.";

namespace {

// At most one minimap window is registered here: the constructor deletes the previous one and the
// destructor clears the pointer.
CZNMiniMap* g_miniMap = nullptr;
// Outlives the window, so a reopened minimap appears where the last one was closed.
TShortRect g_miniMapRect{751, 80, 1024, 372};

// Falls back from the display size to the game area and then to 1024 by 768. The edges are
// inclusive, so a width of 1024 gives a right edge of 1023.
TShortRect ScreenRect() {
  const int32_t screenWidth = GetDisplayScreenWidth(), screenHeight = GetDisplayScreenHeight();
  if (screenWidth > 0 && screenHeight > 0)
    return TShortRect{0, 0, static_cast<int16_t>(screenWidth - 1), static_cast<int16_t>(screenHeight - 1)};
  const TRect gameArea = GetDisplayGameArea();
  if (!gameArea.IsEmpty())
    return TShortRect{0, 0, static_cast<int16_t>(gameArea.right), static_cast<int16_t>(gameArea.bottom)};
  return TShortRect{0, 0, 1023, 767};
}

// Each edge is cut on its own: a rectangle that hangs over the border gets smaller and is not
// moved back inside.
TShortRect ClipToScreen(int32_t l, int32_t t, int32_t r, int32_t b) {
  const TShortRect s = ScreenRect();
  return TShortRect{static_cast<int16_t>(std::max<int32_t>(l, s.left)),
                    static_cast<int16_t>(std::max<int32_t>(t, s.top)),
                    static_cast<int16_t>(std::min<int32_t>(r, s.right)),
                    static_cast<int16_t>(std::min<int32_t>(b, s.bottom))};
}

uint16_t Shade555(uint16_t c, int32_t light) {
  const int32_t r = MiniMapShade((c >> 10) & 31, light);
  const int32_t g = MiniMapShade((c >> 5) & 31, light);
  const int32_t b = MiniMapShade(c & 31, light);
  return static_cast<uint16_t>((r << 10) | (g << 5) | b);
}

// Set drops points outside the image, so shapes may be plotted across its border. Get has no such
// test, and its caller must check the coordinates first.
struct Canvas {
  CBitmap* bitmap;
  int32_t w, h;
  void Set(int32_t x, int32_t y, uint16_t c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    *static_cast<uint16_t*>(bitmap->PixelAddress(x, y)) = c;
  }
  uint16_t Get(int32_t x, int32_t y) { return *static_cast<uint16_t*>(bitmap->PixelAddress(x, y)); }
};

// A map object's dot, line (walls and gates) or diamond.
void PlotObject(Canvas& canvas, MapSlotObj* o, int32_t shift, int32_t size, bool editor) {
  const bool so = IsScriptObject(o);
  if (IsDeadScriptObject(o)) return;
  // Templates are plotted in the editor only; in a running game they are left out.
  if (so && !editor && (o->dwFlags & kMapObjTemplate)) return;
  // An object without an owner stays black.
  uint16_t colour = 0;
  if (CZNPlayer* owner = ScriptObjectOwner(o)) colour = static_cast<uint16_t>(PlayerColour(owner) & 0x7FFF);
  int32_t x = o->x >> shift, y = o->y >> shift;
  if (o->dwFlags & kMapObjUnit) {
    // Pulls a unit at the far edge inwards so that its 2 by 2 block stays whole: with size 256, x
    // 255 becomes 254.
    x = std::min(x, size - 2);
    y = std::min(y, size - 2);
    for (int32_t dy = 0; dy < 2; ++dy)
      for (int32_t dx = 0; dx < 2; ++dx) canvas.Set(x + dx, y + dy, colour);
    return;
  }
  CZNScriptClass* cls = MapObjectScriptClass(o);
  // Walls and gates end in this branch even when the entity does not supply its two points. They
  // then leave no mark and do not fall back to a diamond.
  if (so && cls && (IsOfClass(cls, "Wall") || IsOfClass(cls, "Gate"))) {
    CZNEntity* e = MapObjectEntity(o);
    TPoint p[2];
    if (e && e->GetPoints(7, p, 2) == 2) {
      CMemoryDC dc(canvas.bitmap);
      dc.DrawLine((o->x + p[0].x) >> shift << 16, (o->y + p[0].y) >> shift << 16,
                  (o->x + p[1].x) >> shift << 16, (o->y + p[1].y) >> shift << 16, colour, 0xFFFF);
    }
    return;
  }
  if (!cls) return;
  const int32_t sel = ScriptClassInt(cls, kClassPropSelectionRadius);
  if (sel == kClassUnsetInt) return;
  // A selection radius of 64 at shift 4 gives 4, less one is 3. The lower bound of 1 keeps small
  // objects visible as a cross of five pixels.
  int32_t r = static_cast<int16_t>(sel >> shift);
  r = std::max(r - 1, 1);
  // The row narrows by one pixel on each side per step away from the middle, so the points kept
  // are those with |dx| + |dy| up to r.
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r + std::abs(dy); dx <= r - std::abs(dy); ++dx) canvas.Set(x + dx, y + dy, colour);
}

}  // namespace

// Returns how many bits to shift a map coordinate right to get a picture pixel. A 4096 map gives c
// = 12, so 4 for the small picture and 3 for the large one, 256 or 512 pixels across. For 12288, c
// is 14 and the small map covers 192 pixels. Widths under 1024 are treated as 1024.
int32_t MiniMapShift(int32_t width, bool large) {
  // The smallest c with 2^c >= width: a width that is not a power of two
  // (12288) takes the next power up instead of running off the search.
  int32_t c = 10;
  while (c < 31 && (int64_t(1) << c) < width) ++c;
  return c - (large ? 9 : 8);
}

// Light 16 leaves the channel unchanged, and each step away from it adds or takes a twentieth. A
// value of 20 becomes 30 at light 26 and 4 at light 0; at light 31 it would be 35 and is held at
// 31.
int32_t MiniMapShade(int32_t v, int32_t l) {
  const int32_t r = v + v * (l - 16) / 20;
  return r < 0 ? 0 : r > 31 ? 31 : r;
}

// Returns null on success and an error text otherwise. An image passed in is reused, else one is
// created, and the caller owns it in both cases. Terrain is laid down first, then decor darkens
// it, and objects come last so that their dots stay on top.
const char* BuildMinimapImage(const CZNMap& map, CBitmap** image, int32_t width, int32_t height, bool large,
                              bool editor, const CZNTerrainType* types, int32_t typeCount) {
  // The upper limit also keeps both sizes within the 16-bit values that Create takes.
  if (width < 1 || height < 1 || width > 4096 || height > 4096) return "ALLOCFAIL";
  if (!*image) *image = new CBitmap;
  if ((*image)->Create(static_cast<int16_t>(width), static_cast<int16_t>(height), PIXEL_TYPE_555, nullptr, 1, 0)) {
    // The caller's pointer is cleared together with the bitmap, so a failed build leaves nothing
    // dangling.
    delete *image;
    *image = nullptr;
    return "ALLOCFAIL";
  }
  CBitmap* b = *image;
  BitmapLock lock(b);
  if (!lock.ok()) return "ALLOCFAIL";
  Canvas canvas{b, width, height};
  // Fixed by the picture mode and not by the requested width or height; it serves only to keep
  // unit dots inside the square.
  const int32_t size = large ? 512 : 256;
  const int32_t shift = MiniMapShift(map.Width(), large);
  const CZNTerrain* terrain = map.terrain;
  // Types given by the caller take precedence over those of the running game. With neither, the
  // terrain is drawn black.
  if (!types && HasRunningGame()) {
    types = GetGameTerrainTypes();
    typeCount = GetGameTerrainTypeCount();
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Each pixel samples one map point, the top-left corner of the block it stands for: pixel 10
      // at shift 4 reads map x 160. The 64-bit type keeps the shift from overflowing, and pixels
      // past the map edge stay black.
      const int64_t ux = int64_t(x) << shift, uy = int64_t(y) << shift;
      uint16_t c = 0;
      if (terrain && ux <= map.rect.right && uy <= map.rect.bottom) {
        const uint32_t t = terrain->types.HasData() ? terrain->types.GetAt(uint32_t(ux), uint32_t(uy)) : 0;
        // Without a light grid the value is 16, which MiniMapShade leaves unchanged.
        const int32_t l = terrain->light.HasData() ? int32_t(terrain->light.GetAt(uint32_t(ux), uint32_t(uy))) : 16;
        // A type index beyond the table gives black and is never used to read past its end.
        c = types && int32_t(t) < typeCount ? types[t].averageColor : 0;
        c = Shade555(c, std::min(l, 31));
      }
      canvas.Set(x, y, c);
    }
  }
  if (map.decor.HasData()) {
    for (uint32_t cy = 0; cy < map.decor.CellsY(); ++cy) {
      for (uint32_t cx = 0; cx < map.decor.CellsX(); ++cx) {
        const uint32_t v = map.decor.Get(cx, cy);
        if (!v) continue;
        // A decor value of 0 means an empty cell. The second byte picks the decor's offset inside
        // its 64-unit cell, so two decors in neighbouring cells need not be 64 units apart.
        const TPoint d = SubcellOffsets[(v >> 8) & 0xFF];
        const int32_t px = int32_t((cx * 64 + d.x) >> shift), py = int32_t((cy * 64 + d.y) >> shift);
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        canvas.Set(px, py, MiniMapDarken(canvas.Get(px, py)));
        // The mark is two pixels high. The lower one needs its own test because Get does not check
        // the range.
        if (py + 1 < height) canvas.Set(px, py + 1, MiniMapDarken(canvas.Get(px, py + 1)));
      }
    }
  }
  MapObjList list;
  CZNPlayer* local = GetGameLocalPlayer();
  map.ForEachObjInRect(&list, map.rect, 0xFFFFFFFFu, nullptr, 0, local ? PlayerNumber(local) : -1);
  for (MapSlotObj* s : list)
    if (IsMapObject(s)) PlotObject(canvas, s, shift, size, editor);
  return nullptr;
}

// --- The window ---

CZNMiniMap::CZNMiniMap(CWindow* parent) : CUITemplateDlg(parent) {
  // Must come first: the old window's destructor stores its rectangle in g_miniMapRect, which is
  // read below, and it clears g_miniMap, which is set on the next line.
  delete g_miniMap;
  g_miniMap = this;
  if (const char* err = LoadLayout("commonini/MiniMap.ini", nullptr, nullptr, g_uiBasicControlTypes))
    GetLog()->Error("Minimap layout commonini/MiniMap.ini: %s", err);
  SetTitle();
  TShortRect r = g_miniMapRect;
  WindowRectAt(&r);
  SetRect(r, true, true);
  ReadArea();
  // SetRect rebuilds a picture of the wrong size but does not make the first one, so that is done
  // here.
  if (!m_image || m_image->GetWidth() != m_area.right - m_area.left ||
      m_image->GetHeight() != m_area.bottom - m_area.top)
    BuildMinimap(m_area.right - m_area.left, m_area.bottom - m_area.top);
  // Starts the refresh cycle, which OnMessage keeps going by posting the same message again.
  PostWindowMessage(this, kMiniMapRefreshMsg, 0, 0, kMiniMapRefreshDelay);
}

CZNMiniMap::~CZNMiniMap() {
  g_miniMapRect = Rect();
  if (g_miniMap == this) g_miniMap = nullptr;
  delete m_image;
  m_image = nullptr;
}

// Only the left and top of the incoming rectangle are used. The right and bottom follow from the
// picture size plus 16 and 35 units for the frame, then everything is cut to the screen.
void CZNMiniMap::WindowRectAt(TShortRect* rect) const {
  *rect = ClipToScreen(rect->left, rect->top, rect->left + Size() + 16, rect->top + Size() + 35);
}

// Without a map this returns null, as on success, and leaves the picture as it was.
const char* CZNMiniMap::BuildMinimap(int32_t width, int32_t height) {
  CZNMap* map = GetCurrentMap();
  if (!map) return nullptr;
  return BuildMinimapImage(*map, &m_image, width, height, m_large != 0, IsEditorModeActive());
}

void CZNMiniMap::ReadArea() {
  if (auto* area = FindChildAs<CUIControl>(kMiniMapAreaId)) {
    const TShortRect r = area->Rect();
    const TShortRect w = Rect();
    // Both rectangles share one coordinate system, so the difference gives the area relative to
    // the window, and it stays valid when the window moves. If the layout has no such child, the
    // former area is kept.
    m_area = TRect{r.left - w.left, r.top - w.top, r.right - w.left, r.bottom - w.top};
  }
}

void CZNMiniMap::SetTitle() {
  auto* title = FindChildAs<CUITextW>(kMiniMapTitleId);
  if (!title) return;
  const std::string text = g_gameTranslation ? g_gameTranslation->Translate("Minimap", "") : "Minimap";
  title->SetText(text.c_str(), true);
}

void CZNMiniMap::OnCreate() {
  CUITemplateDlg::OnCreate();
  SetTitle();
}

void CZNMiniMap::SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) {
  CUITemplateDlg::SetRect(rect, invalidate, moveChildren);
  // The picture area keeps its corner and takes the size of the picture.
  if (auto* area = FindChildAs<CUIControl>(kMiniMapAreaId)) {
    const TShortRect a = area->Rect();
    area->SetRect(TShortRect{a.left, a.top, static_cast<int16_t>(a.left + Size()), static_cast<int16_t>(a.top + Size())},
                  false, false);
  }
  // The area is read again only after the control has its new size, since the comparison below
  // depends on it. A plain move keeps the size and therefore the picture.
  ReadArea();
  const int32_t w = m_area.right - m_area.left, h = m_area.bottom - m_area.top;
  if (m_image && (m_image->GetWidth() != w || m_image->GetHeight() != h)) BuildMinimap(w, h);
}

// The result is relative to the window, not to the picture. The products are 64-bit because area
// size times map coordinate can exceed 32 bits. A map without extent gives (0, 0), which also
// avoids dividing by zero.
TPoint CZNMiniMap::MapToArea(const TPoint& p) const {
  const CZNMap* map = GetCurrentMap();
  if (!map || map->rect.right <= map->rect.left || map->rect.bottom <= map->rect.top) return TPoint{0, 0};
  const TRect& m = map->rect;
  return TPoint{m_area.left + int32_t(int64_t(m_area.right - m_area.left) * (p.x - m.left) / (m.right - m.left)),
                m_area.top + int32_t(int64_t(m_area.bottom - m_area.top) * (p.y - m.top) / (m.bottom - m.top))};
}

// The reverse of MapToArea. Points outside the picture are clamped to the map's edge, so a drag
// that leaves the area keeps the view at the border.
TPoint CZNMiniMap::AreaToMap(const TPoint& p) const {
  const CZNMap* map = GetCurrentMap();
  const int32_t aw = m_area.right - m_area.left, ah = m_area.bottom - m_area.top;
  if (!map || aw <= 0 || ah <= 0) return TPoint{0, 0};
  const TRect& m = map->rect;
  TPoint r{m.left + int32_t(int64_t(m.right - m.left) * (p.x - m_area.left) / aw),
           m.top + int32_t(int64_t(m.bottom - m.top) * (p.y - m_area.top) / ah)};
  r.x = std::clamp(r.x, m.left, m.right);
  r.y = std::clamp(r.y, m.top, m.bottom);
  return r;
}

void CZNMiniMap::Paint(CDC* dc, const TShortRect& clip) { CUITemplateDlg::Paint(dc, clip); }

// The picture goes over the children (the layout's background and frame),
// then the square of the view.
void CZNMiniMap::PaintOverlay(CDC* dc, const TShortRect& clip) {
  CUITemplateDlg::PaintOverlay(dc, clip);
  const TShortRect w = Rect();
  if (m_image)
    dc->Blit(m_image, w.left + m_area.left, w.top + m_area.top, m_image->GetWidth(), m_image->GetHeight(), 0, 0,
             -1, nullptr);
  if (!g_view || !GetCurrentMap()) return;
  const TRect& v = g_view->GetViewport();
  // The middle of the viewport is a screen point and must go back to map coordinates before it can
  // be placed on the picture.
  const TPoint centre = ScreenToMap(TPoint{(v.left + v.right) / 2, (v.top + v.bottom) / 2});
  const TPoint c = MapToArea(centre);
  const TPoint corner = MapToArea(TPoint{GetCurrentMap()->rect.left + 1024, GetCurrentMap()->rect.top + 1024});
  const TPoint origin = MapToArea(TPoint{GetCurrentMap()->rect.left, GetCurrentMap()->rect.top});
  // The frame stands for a fixed square of 1024 map units, whatever the viewport's size.
  // Subtracting the origin removes the area's offset, so only the length remains: on a map
  // spanning 0 to 4095 in a 256-pixel area that is 64, half of it on each side.
  const int32_t hw = (corner.x - origin.x) / 2, hh = (corner.y - origin.y) / 2;
  dc->DrawRect(TShortRect{static_cast<int16_t>(w.left + c.x - hw), static_cast<int16_t>(w.top + c.y - hh),
                          static_cast<int16_t>(w.left + c.x + hw), static_cast<int16_t>(w.top + c.y + hh)},
               0x7FFF, 0xFFFF);
}

void CZNMiniMap::DragTo(TShortPoint point) {
  CZNMap* map = GetCurrentMap();
  if (!map || !g_view) return;
  const TShortRect w = Rect();
  const TPoint m = AreaToMap(TPoint{point.x - w.left, point.y - w.top});
  // CenterOn takes a screen y, so the map y is scaled and the terrain height at that point is
  // taken off. For map y 2048 and height 20 this gives 1448 - 20 = 1428.
  const int32_t sy = ((m.y * 181) >> 8) - map->GetHeight(m);
  g_view->CenterOn(m.x, sy, nullptr);
}

void CZNMiniMap::OnMouseNotify(uint32_t code, TShortPoint point) {
  CDesktop* desktop = Desktop();
  const TShortRect w = Rect();
  if (code == kUiLDown) {
    const TPoint local{point.x - w.left, point.y - w.top};
    const bool inArea = local.x >= m_area.left && local.x <= m_area.right && local.y >= m_area.top &&
                        local.y <= m_area.bottom;
    CWindow* child = ChildFromPoint(point);
    // A child other than the picture area that lies under the pointer keeps its click, even inside
    // the picture. A press on the picture itself starts the drag and is not passed on to the
    // dialog.
    if (inArea && (!child || child->GetId() == int32_t(kMiniMapAreaId))) {
      if (desktop) desktop->SetCapture(this);
      m_dragging = 1;
      m_lastMouse = TPoint{point.x, point.y};
      DragTo(point);
      return;
    }
  } else if (code == kUiMouseMove || code == kUiLUp) {
    m_lastMouse = TPoint{point.x, point.y};
    TShortRect strip{w.left, w.top, static_cast<int16_t>(w.left + 139), static_cast<int16_t>(w.top + 19)};
    CUITemplateDlg::Invalidate(&strip, true);
    const bool captured = desktop && desktop->GetCapture() == this;
    // The final position is applied before the release below gives up the capture, because
    // dragging needs the capture. While a drag runs, moves and the release do not reach the
    // dialog; otherwise they fall through to it.
    if (captured && m_dragging) DragTo(point);
    if (code == kUiLUp && captured) desktop->SetCapture(nullptr);
    if (m_dragging) {
      if (code == kUiLUp) m_dragging = 0;
      return;
    }
  } else if (code == kMouseCaptureLost) {
    // Losing the capture ends the drag where it is, without centring the view again, and the
    // parent is told by a posted message.
    m_dragging = 0;
    if (Parent()) PostWindowMessage(Parent(), kMiniMapCaptureLostMsg, 0, 0, 0);
    return;
  }
  CUITemplateDlg::OnMouseNotify(code, point);
}

int32_t CZNMiniMap::OnMessage(HeapMessage* msg) {
  if (msg->id == kMiniMapRefreshMsg) {
    // The picture is thrown away and drawn anew from the current map, so moved objects show up. If
    // there is no map it stays null, which PaintOverlay allows for. Posting again at the end keeps
    // one refresh pending per window.
    delete m_image;
    m_image = nullptr;
    ReadArea();
    BuildMinimap(m_area.right - m_area.left, m_area.bottom - m_area.top);
    CUITemplateDlg::Invalidate(nullptr, true);
    PostWindowMessage(this, kMiniMapRefreshMsg, 0, 0, kMiniMapRefreshDelay);
    return 0;
  }
  if (msg->id == 0x12345604 && msg->param1 == kMiniMapResizeId) {
    ToggleLarge();
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNMiniMap::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  CUITemplateDlg::OnNotify(code, value1, value2);
}

void CZNMiniMap::ToggleLarge() {
  // Flipped first, because the new size is computed from it: 272 by 291 when small, 528 by 547
  // when large. The top-left corner stays, and the screen border may cut the rest.
  m_large = !m_large;
  const TShortRect w = Rect();
  SetRect(ClipToScreen(w.left, w.top, w.left + 272 + 256 * m_large, w.top + 291 + 256 * m_large), true, true);
}

CZNMiniMap* GetMiniMap() { return g_miniMap; }
TShortRect GetMiniMapRect() { return g_miniMapRect; }

void ToggleMiniMap() {
  if (g_miniMap) {
    // The window's area is marked for repainting while the window still exists. Its destructor
    // then clears g_miniMap, so the next call opens a new one.
    g_miniMap->CUITemplateDlg::Invalidate(nullptr, true);
    delete g_miniMap;
    return;
  }
  // Sent only on opening, and before the desktop is looked up, so it goes out even when no window
  // can be created.
  QueueLocalPlayerMessage(kMiniMapCheatText);
  if (CDesktop* desktop = GetAppDesktop()) new CZNMiniMap(desktop);
}

// The position is stored even when no minimap is open, and the next one starts from it. An open
// window takes only the left and top: (100, 100, 900, 700) places a small window at 100 to 372 by
// 100 to 391, if the screen is large enough.
void SetMiniMapRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  g_miniMapRect = ClipToScreen(left, top, right, bottom);
  if (!g_miniMap) return;
  TShortRect r = g_miniMapRect;
  g_miniMap->WindowRectAt(&r);
  g_miniMap->SetRect(r, true, true);
}

// The destructor keeps the position and clears the pointer, and a call without an open minimap
// does nothing.
void CloseMiniMap() { delete g_miniMap; }

namespace {

int32_t ScriptMiniMap(ScriptStack*, const uint8_t*) {
  ToggleMiniMap();
  return 0;
}

int32_t ScriptSetMiniMapRect(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack in reverse, so the last one of the script call is popped first.
  const int32_t bottom = s->PopInt();
  const int32_t right = s->PopInt();
  const int32_t top = s->PopInt();
  const int32_t left = s->PopInt();
  SetMiniMapRect(left, top, right, bottom);
  return 0;
}

}  // namespace

// Registration functions answer non-zero on failure. The first failure returns -1 at once, and a
// function registered before it stays registered.
int32_t RegisterMiniMapFunctions(ScriptHost* h) {
  if (h->RegisterFunction(ScriptMiniMap, "MiniMap", kScriptVoid, {})) return -1;
  if (h->RegisterFunction(ScriptSetMiniMapRect, "SetMiniMapRect", kScriptVoid,
                          {kScriptInt, kScriptInt, kScriptInt, kScriptInt}))
    return -1;
  return 0;
}
