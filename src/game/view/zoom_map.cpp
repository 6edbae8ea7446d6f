// The zoom map window and its object walk. The walk (CollectZoomMapDots)
// and the blanking of unexplored ground (BuildZoomMapSpans) are free
// functions over the map so that tests and benchmarks run them without a
// window; the window keeps the picture, answers keys and clicks and draws
// the frame of the view.
#include "game/view/zoom_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/map/class_props.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/map_game.h"
#include "game/map/projection.h"
#include "game/view/bitmap_lock.h"
#include "game/view/map_window_input.h"
#include "game/view/view.h"
#include "game/view/view_game.h"
#include "game/view/zoom_picture.h"
#include "gfx/bitmap.h"
#include "gfx/cursor_manager.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "persist/object_handles.h"
#include "sprites/color_routines.h"
#include "sprites/palette_shader_cache.h"
#include "sprites/zn_image.h"
#include "ui/template_reader.h"

namespace {

// Set by CreateZoomMap only after the constructor has returned, and cleared before the window is
// deleted. Icons take it as their parent and read the scale through it, so they test it for null
// before placing themselves.
CZNZoomMap* g_zoomMap = nullptr;

constexpr uint32_t kRefreshDelay = 500;

CZNPlayer* LocalPlayer() { return GetGameLocalPlayer(); }

MapControls* Input() { return GetMapControls(); }

// --- Integer hue, saturation, lightness on a 0..4095 scale ---

constexpr int32_t kHlsMax = 4095;
constexpr int32_t kRgbMax = 255;
// Hue stored for greys, 2730 on this scale. It has no effect on the way back, since HlsToRgb
// answers a zero saturation before it reads the hue.
constexpr int32_t kUndefinedHue = kHlsMax * 2 / 3;

// Takes channels of 0..255 and gives all three results on the 0..4095 scale, rounding each
// division. Lightness is the mean of the largest and smallest channel: for (252, 4, 4) it is (256
// * 4095 + 255) / 510 = 2056.
void RgbToHls(int32_t r, int32_t g, int32_t b, int32_t* h, int32_t* l, int32_t* s) {
  const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  *l = ((mx + mn) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  if (mx == mn) {
    *s = 0;
    *h = kUndefinedHue;
    return;
  }
  // Above zero here, because equal channels have returned already; the divisions by d below depend
  // on that.
  const int32_t d = mx - mn;
  if (*l <= kHlsMax / 2)
    *s = (d * kHlsMax + (mx + mn) / 2) / (mx + mn);
  else
    *s = (d * kHlsMax + (2 * kRgbMax - mx - mn) / 2) / (2 * kRgbMax - mx - mn);
  // How far each channel lies below the largest, in units where the full spread d is a sixth of
  // the hue circle (682). The largest channel gets 0, the smallest 682.
  const int32_t rd = ((mx - r) * (kHlsMax / 6) + d / 2) / d;
  const int32_t gd = ((mx - g) * (kHlsMax / 6) + d / 2) / d;
  const int32_t bd = ((mx - b) * (kHlsMax / 6) + d / 2) / d;
  if (r == mx)
    *h = bd - gd;
  else if (g == mx)
    *h = kHlsMax / 3 + rd - bd;
  else
    *h = 2 * kHlsMax / 3 + gd - rd;
  // With red largest, the hue is negative when green lies further below it than blue; this brings
  // it back onto the circle.
  if (*h < 0) *h += kHlsMax;
  if (*h > kHlsMax) *h -= kHlsMax;
}

// One channel from the hue: it rises from n1 to n2 over the first sixth of the circle, stays at n2
// up to the half, falls back by two thirds and is n1 for the rest. HlsToRgb calls it a third of a
// circle ahead for red and behind for blue, which is why the hue may arrive out of range and is
// wrapped once.
int32_t HueToRgb(int32_t n1, int32_t n2, int32_t hue) {
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  if (hue < kHlsMax / 6) return n1 + ((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6);
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3) return n1 + ((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
  return n1;
}

void HlsToRgb(int32_t h, int32_t l, int32_t s, int32_t* r, int32_t* g, int32_t* b) {
  if (s == 0) {
    *r = *g = *b = l * kRgbMax / kHlsMax;
    return;
  }
  // m2 is the highest channel level and m1 the lowest. They lie equally far from l, so their mean
  // gives the lightness back.
  const int32_t m2 = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax
                                      : l + s - (l * s + kHlsMax / 2) / kHlsMax;
  const int32_t m1 = 2 * l - m2;
  *r = (HueToRgb(m1, m2, h + kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
  *g = (HueToRgb(m1, m2, h) * kRgbMax + kHlsMax / 2) / kHlsMax;
  *b = (HueToRgb(m1, m2, h - kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
}

}  // namespace

// --- Scale ---

TPoint ZoomMapScale::WorldToZoom(const TPoint& world) const {
  // A world size of 1 would divide by zero. The image sizes are -1 until SetBackground has run,
  // and that case ends here too.
  if (worldWidth <= 1 || worldHeight <= 1 || imageWidth < 1 || imageHeight < 1) return TPoint{0, 0};
  // Both sizes less one make the last world pixel land on the last image pixel: with a world of
  // 2001 and an image of 201, offset 1000 gives 1000 * 200 / 2000 = 100. The product is taken in
  // 64 bits so that large maps don't overflow.
  return TPoint{static_cast<int32_t>(int64_t(world.x - worldLeft) * (imageWidth - 1) / (worldWidth - 1)),
                static_cast<int32_t>(int64_t(world.y - worldTop) * (imageHeight - 1) / (worldHeight - 1))};
}

TPoint ZoomMapScale::ZoomToWorld(const TPoint& zoom) const {
  // An image one pixel wide or high would divide by zero, so the world's origin is returned.
  // Otherwise this is the inverse of WorldToZoom up to the truncation of both divisions; a round
  // trip may be off by a little.
  if (imageWidth <= 1 || imageHeight <= 1) return TPoint{worldLeft, worldTop};
  return TPoint{static_cast<int32_t>(int64_t(zoom.x) * (worldWidth - 1) / (imageWidth - 1)) + worldLeft,
                static_cast<int32_t>(int64_t(zoom.y) * (worldHeight - 1) / (imageHeight - 1)) + worldTop};
}

TPoint ZoomMapScale::MapToZoom(const TPoint& map) const { return WorldToZoom(MapToScreen(map)); }

// --- Spans ---

void BuildZoomMapSpans(const CZNMap& map, const ZoomMapScale& scale, int32_t player, ZoomMapSpans* out) {
  // An image size of -1 (no background yet) gives no columns. Columns past the limit get no runs,
  // and ApplyZoomMapSpans leaves plain background there.
  const int32_t columns = std::clamp(scale.imageWidth, 0, kZoomMapMaxColumns);
  out->columns.assign(columns, {});
  if (columns == 0 || scale.imageHeight < 1) return;
  const CZNExploration* e = map.exploration;
  // Without exploration data, or with a player number outside 0..7 such as the -1 BuildZoomMap
  // passes when there is no local player, the whole map counts as explored.
  const bool all = !e || player < 0 || player > 7;
  constexpr int32_t kCell = CZNExploration::kCell;
  constexpr int32_t kStep = CZNExploration::kDetailCell;
  for (int32_t zx = 0; zx < columns; ++zx) {
    std::vector<int32_t>& runs = out->columns[zx];
    // The x of ZoomToWorld depends on the zoom x alone, so row 0 serves for the whole column. The
    // clamp keeps the exploration lookups inside the map when the view's bounds reach beyond it.
    const int32_t mx = std::clamp(scale.ZoomToWorld(TPoint{zx, 0}).x, map.rect.left, map.rect.right);
    // Matches neither 0 nor 1, so the first call of flip records a run whatever the state is.
    int32_t state = -1;
    int32_t lastRow = 0;
    // A run starts where the state flips; only there is the point projected.
    auto flip = [&](int32_t my, int32_t explored) {
      if (explored == state) return;
      state = explored;
      const int32_t row = std::clamp(scale.MapToZoom(TPoint{mx, my}).y, 0, scale.imageHeight - 1);
      // The ground's height shifts projected points, so a point further down the map may project
      // to a higher row. Taking the maximum keeps the runs in rising order, which
      // ApplyZoomMapSpans needs to find where each one ends.
      lastRow = std::max(lastRow, row);
      // The first run starts at row 0 even if the map's top edge projects lower, so that no rows
      // are left without a state.
      const int32_t from = runs.empty() ? 0 : lastRow;
      // The complement marks unexplored runs and, unlike a minus sign, can also mark row 0.
      // Unexplored from 0, explored from 40 and unexplored from 90 is stored as -1, 40, -91.
      runs.push_back(explored ? from : ~from);
    };
    if (all) {
      flip(map.rect.top, 1);
      continue;
    }
    // Whole cells are explored (3) or not (0); partly explored ones (2)
    // are walked through their detail grid.
    for (int32_t my = map.rect.top; my <= map.rect.bottom;) {
      const uint32_t cellState = e->GetState(mx, my, player);
      // First map y of the next exploration cell, or one past the map's bottom. When rect.top is
      // not on a cell border, the first step is shorter.
      const int32_t cellEnd = std::min((my / kCell + 1) * kCell, map.rect.bottom + 1);
      if (cellState != 2) {
        flip(my, cellState == 3 ? 1 : 0);
        my = cellEnd;
        continue;
      }
      // A partly explored cell that has no detail grid counts as unexplored. The grid is read with
      // coordinates relative to the cell, and the loop leaves my at the next cell for the outer
      // loop.
      const ZNGrid32x4* detail = e->FindDetail(mx, my, player);
      for (; my < cellEnd; my += kStep)
        flip(my, detail && detail->GetAt(static_cast<uint32_t>(mx % kCell), static_cast<uint32_t>(my % kCell)) ? 1 : 0);
    }
  }
}

void ApplyZoomMapSpans(const ZoomMapSpans& spans, CBitmap* background, CBitmap* image, uint16_t emptyColour) {
  if (!image || image->GetBitsPerPixel() != 16) return;
  const int32_t w = image->GetWidth(), h = image->GetHeight();
  // The background is copied only if its size and depth match the image; otherwise the image
  // starts out black.
  const bool copy = background && background->GetBitsPerPixel() == 16 && background->GetWidth() == w &&
                    background->GetHeight() == h;
  BitmapLock li(image);
  BitmapLock lb(copy ? background : nullptr);
  if (!li.ok()) return;
  // Runs go down the columns while pixels lie in rows, so the row addresses are gathered once.
  // They are used only while the lock above is held.
  std::vector<uint16_t*> rows(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    auto* d = rows[y] = static_cast<uint16_t*>(image->PixelAddress(0, y));
    if (copy && lb.ok())
      std::memcpy(d, background->PixelAddress(0, y), size_t(w) * 2);
    else
      std::memset(d, 0, size_t(w) * 2);
  }
  const int32_t columns = std::min<int32_t>(w, static_cast<int32_t>(spans.columns.size()));
  for (int32_t x = 0; x < columns; ++x) {
    const std::vector<int32_t>& runs = spans.columns[x];
    for (size_t i = 0; i < runs.size(); ++i) {
      if (runs[i] >= 0) continue;
      const int32_t from = ~runs[i];
      int32_t to = h;
      // A run ends where the next one starts, whichever kind that is, and the last one reaches the
      // bottom. For -1, 40, -91 and a height of 120, rows 0..39 and 90..119 are blanked.
      if (i + 1 < runs.size()) to = runs[i + 1] >= 0 ? runs[i + 1] : ~runs[i + 1];
      for (int32_t y = std::max(from, 0); y < std::min(to, h); ++y) rows[y][x] = emptyColour;
    }
  }
}

// --- Dots ---

uint16_t ZoomMapSelectedColour(int32_t season) { return season == 3 ? 0x2FEF : 0x7FFF; }

// Goes through lightness so that the hue is kept. Full red 0x7C00 becomes (252, 4, 4) with
// lightness 2056; raised to 2738 it comes back as (253, 88, 88), which packs to 0x7D6B.
uint16_t LightenZoomMapColour(uint16_t c) {
  int32_t h, l, s, r, g, b;
  // A 5-bit value stands for a step of eight 8-bit values; the 4 picks the middle of the step, so
  // black and white are not taken as the extremes.
  RgbToHls(((c >> 10) & 31) * 8 + 4, ((c >> 5) & 31) * 8 + 4, (c & 31) * 8 + 4, &h, &l, &s);
  l = std::min(l + 682, kHlsMax);
  HlsToRgb(h, l, s, &r, &g, &b);
  r = std::clamp(r, 0, 255), g = std::clamp(g, 0, 255), b = std::clamp(b, 0, 255);
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

void PlotZoomMapDots(const std::vector<ZoomMapDot>& dots, CBitmap* image) {
  if (!image || image->GetBitsPerPixel() != 16) return;
  const int32_t w = image->GetWidth(), h = image->GetHeight();
  BitmapLock lock(image);
  if (!lock.ok()) return;
  // Clips each pixel, since a dot may lie near or beyond the image's edge.
  auto set = [&](int32_t x, int32_t y, uint16_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) *static_cast<uint16_t*>(image->PixelAddress(x, y)) = c;
  };
  // Later dots overwrite earlier ones, so the order of the list decides which object shows where
  // several overlap.
  for (const ZoomMapDot& d : dots) {
    if (d.diamond) {
      // A filled diamond 11 pixels across: row dy = 0 has 11 pixels, dy = 3 has 5 and dy = 5 has
      // one.
      for (int32_t dy = -5; dy <= 5; ++dy)
        for (int32_t dx = -5 + std::abs(dy); dx <= 5 - std::abs(dy); ++dx) set(d.x + dx, d.y + dy, d.colour);
      continue;
    }
    // A 2 x 2 square, moved back at the right and bottom edges so that it stays whole: in an image
    // 200 wide, x = 199 is drawn at 198 and 199.
    const int32_t x = std::min(d.x, w - 2), y = std::min(d.y, h - 2);
    set(x, y, d.colour), set(x + 1, y, d.colour), set(x, y + 1, d.colour), set(x + 1, y + 1, d.colour);
  }
}

// --- The window ---

CZNZoomMap::CZNZoomMap(CWindow* parent, uint16_t keyCode) : CUITemplateDlg(parent) {
  // Replaces the space key as the first toggle key; End stays as the second.
  m_toggleKeys[0] = keyCode;
  const char* err = nullptr;
  m_point = LoadBitmapFile("assets/point.bmp", &err, false);
  m_arrow = LoadBitmapFile("assets/arrow.bmp", &err, false);
  // The top-left pixel of each picture gives its transparent colour.
  if (m_point) m_pointKey = m_point->GetPixel(0, 0);
  if (m_arrow) m_arrowKey = m_arrow->GetPixel(0, 0);
  // The Alt key can switch the routes on again later, so DrawRoutes tests both pictures itself.
  if (!m_point || !m_arrow) m_routesShown = 0;
  ReadConstants();
  TakeWorldFromView();
  ModifyStyle(0, kWsVisible, false);
  // A non-zero answer is a failure. It is only logged, and the window is kept without its layout.
  if (LoadLayout("Commonini/ZoomMap.ini", nullptr, nullptr, g_uiBasicControlTypes)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Can't load required file: ZoomMap.ini");
  }
  PostWindowMessage(this, kZoomMapRefreshMsg, 0, 0, kRefreshDelay);
}

CZNZoomMap::~CZNZoomMap() {
  // Covers a deletion that did not come through DestroyZoomMap, so that GetZoomMap doesn't return
  // a dead window.
  if (g_zoomMap == this) g_zoomMap = nullptr;
  // The icons are children: they go before the pictures they may read.
  DetachFromTree();
  delete m_image;
  delete m_background;
  delete m_point;
  delete m_arrow;
}

void CZNZoomMap::ReadConstants() {
  int32_t value = 0;
  // GetInt answers non-zero when the value is missing. The threshold then stays 0, and any release
  // later than the starting millisecond counts as a hold.
  if (!g_constIni || g_constIni->GetInt("zoommap", "ToggleTreshold", &value)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Can't load required param : ToggleTresshold");
  } else {
    m_toggleThreshold = value;
  }
  if (!g_constIni || g_constIni->GetInt("zoommap", "MinimapEmptyColor", &value)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Missing 'MinimapEmptyColor' in Const.ini");
    m_emptyColour = kZoomMapDefaultEmptyColor;
  } else {
    // Keeps the 15 bits of a 5-5-5 pixel.
    m_emptyColour = static_cast<uint16_t>(value & 0x7FFF);
  }
}

void CZNZoomMap::TakeWorldFromView() {
  if (!g_view) return;
  const TRect& b = g_view->GetScrollBounds();
  // The scroll bounds include their last pixel, hence the + 1 in the sizes: 0..1999 is 2000 wide.
  m_scale.worldLeft = b.left;
  m_scale.worldTop = b.top;
  m_scale.worldWidth = b.right - b.left + 1;
  m_scale.worldHeight = b.bottom - b.top + 1;
}

void CZNZoomMap::SetBackground(const TShortRect& rect, CBitmap* bitmap) {
  SetRect(rect, true, true);
  TakeWorldFromView();
  // Both old pictures go first. If the rectangle is empty or the new bitmap can't be made, the
  // background stays null and BuildZoomMap does nothing.
  delete m_image;
  m_image = nullptr;
  delete m_background;
  m_background = nullptr;
  const int32_t w = rect.right - rect.left + 1, h = rect.bottom - rect.top + 1;
  if (w < 1 || h < 1) return;
  auto* b = new CBitmap;
  if (b->Create(static_cast<int16_t>(w), static_cast<int16_t>(h), PIXEL_TYPE_555, nullptr, 1, 0)) {
    delete b;
    return;
  }
  {
    BitmapLock lock(b);
    // Cleared beforehand, so a missing bitmap or one that is not 16-bit leaves a black background.
    // The caller's bitmap is only read; it is neither kept nor deleted.
    for (int32_t y = 0; lock.ok() && y < h; ++y) std::memset(b->PixelAddress(0, y), 0, size_t(w) * 2);
  }
  if (bitmap && bitmap->GetBitsPerPixel() == 16) {
    if (bitmap->GetWidth() == w && bitmap->GetHeight() == h) {
      BitmapLock ls(bitmap), ld(b);
      for (int32_t y = 0; ls.ok() && ld.ok() && y < h; ++y)
        std::memcpy(b->PixelAddress(0, y), bitmap->PixelAddress(0, y), size_t(w) * 2);
    } else {
      StretchBitmapFiltered(b, TShortPoint{0, 0}, TShortPoint{static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)},
                            bitmap, bitmap->GetRect(), b->GetRect());
    }
  }
  m_background = b;
  m_scale.imageWidth = w;
  m_scale.imageHeight = h;
  // The image takes the window's full size, so the centring terms come to 0 here and the image
  // rectangle equals `rect`.
  m_imageRect.left = static_cast<int16_t>(rect.left + (w - m_scale.imageWidth) / 2);
  m_imageRect.top = static_cast<int16_t>(rect.top + (h - m_scale.imageHeight) / 2);
  m_imageRect.right = static_cast<int16_t>(m_imageRect.left + m_scale.imageWidth - 1);
  m_imageRect.bottom = static_cast<int16_t>(m_imageRect.top + m_scale.imageHeight - 1);
  RefreshZoomMapOutlineIcons();
}

TShortPoint CZNZoomMap::GetImageOrigin() { return TShortPoint{m_imageRect.left, m_imageRect.top}; }
TPoint CZNZoomMap::GetOffset() { return m_offset; }
void CZNZoomMap::SetOffset(int32_t x, int32_t y) { m_offset = TPoint{x, y}; }

void CZNZoomMap::Show() {
  // Each showing starts with hovering enabled, whatever Suspend calls were left open.
  m_suspend = 0;
  if (MapControls* input = Input()) input->EnterZoomMapMode();
  // The centre starts as the view's own, so closing by a key release without a click leaves the
  // view where it was.
  ResetCentre();
  // Must be set before the refresh message arrives: OnMessage drops it while the map is hidden,
  // and the repeated rebuilding would not start.
  m_shown = 1;
  ModifyStyle(kWsVisible, 0, true);
  Rebuild();
  PostWindowMessage(this, kZoomMapRefreshMsg, 0, 0, 0);
}

void CZNZoomMap::Hide() {
  // Makes a second Hide do nothing, so LeaveZoomMapMode is not called for a map that isn't shown.
  // The pending refresh message needs no cancelling; it ends by itself in OnMessage.
  if (!m_shown) return;
  if (MapControls* input = Input()) input->LeaveZoomMapMode();
  m_shown = 0;
  ModifyStyle(0, kWsVisible, true);
}

void CZNZoomMap::Toggle() { m_shown ? Hide() : Show(); }
void CZNZoomMap::SetLocked(bool locked) { m_locked = locked ? 1 : 0; }

bool CZNZoomMap::OnKey(uint32_t message, uint32_t key) {
  if (m_locked || IsEditorModeActive()) return false;
  // Esc closes a shown zoom map, as it closes the game's other windows;
  // both its press and its release stay here.
  if (key == kZoomMapEscKey && (message == kUiKeyDown || message == kUiKeyUp)) {
    // The map closes on the release, so the press only notes that it began over a shown map. If
    // the map is hidden by something else in between, the release is still used up here.
    if (message == kUiKeyDown) m_escPressed = m_shown;
    // Worked out before the release clears the mark and hides the map, since both change the
    // answer.
    const bool used = m_shown || m_escPressed;
    if (message == kUiKeyUp) {
      m_escPressed = 0;
      Hide();
    }
    return used;
  }
  const bool toggleKey = key == m_toggleKeys[0] || key == m_toggleKeys[1];
  if (message == kUiKeyDown && toggleKey) {
    // Drops the repeated key-down messages of a key that is held.
    if (m_keyPressed) return false;
    m_keyPressed = 1;
    // A press on a map already shown does not restart the timing. With a threshold of 200, a first
    // paint at 1000 and a release at 1100 is a tap; the next press at 3000, released at 3050,
    // measures 2050 and hides the map.
    if (!m_shown) {
      m_keyDownTime = RealTimeNow();
      m_holdFromPaint = 1;
      Show();
    }
  } else if (message == kUiKeyUp && toggleKey) {
    m_keyPressed = 0;
    // A tap leaves the zoom map shown; a hold, or the release of the next
    // press, hides it and moves the view to the last clicked point. A press
    // that showed the map is timed from the map's first paint (from the
    // press until then), so that a quick tap whose release is only taken
    // after a slow frame, on a loaded machine, is still a tap.
    const bool held = RealTimeNow() - m_keyDownTime > uint32_t(std::max(m_toggleThreshold, 0));
    // A paint after the release must not restart the timing, or a quick second press could be
    // taken for a tap.
    m_holdFromPaint = 0;
    if (m_shown && held) {
      Hide();
      if (g_view) g_view->CenterOn(m_centre.x, m_centre.y, nullptr);
    }
  } else if (message == kUiKeyUp && key == kZoomMapAltKey) {
    m_routesShown = !m_routesShown;
    Invalidate();
  }
  return false;
}

int32_t CZNZoomMap::OnPictureClick(uint32_t message, const TPoint& mapPoint, uint16_t handle) {
  MapControls* input = Input();
  if (!input) return 0;
  // While input is blocked the click counts as used but has no effect.
  if (input->IsBlocked()) return 1;
  if (message == kZoomMapLDownMsg || message == kZoomMapLDown2Msg) {
    // A pending command takes the click as its target; the view does not move and the zoom map
    // stays open.
    if (input->HasPendingCommand()) return input->OnIconMouseEvent(kInputLDown, mapPoint, handle);
    m_centre = MapToScreen(mapPoint);
    const int32_t used = input->OnIconMouseEvent(kInputLDown, mapPoint, handle);
    // The view moves and the map closes whatever the controller made of the click, which is why
    // the answer below is at least 1.
    if (g_view) g_view->CenterOn(m_centre.x, m_centre.y, nullptr);
    Hide();
    return used ? used : 1;
  }
  if (message == kZoomMapRDownMsg) {
    // The right button first cancels a pending command; only without one does it reach the
    // controller as a map click.
    if (input->HasPendingCommand()) {
      input->ClearPendingCommand();
      return 1;
    }
    return input->OnIconMouseEvent(kInputRDown, mapPoint, handle);
  }
  return 0;
}

void CZNZoomMap::ResetCentre() {
  if (!g_view) return;
  const TRect& v = g_view->GetViewport();
  m_centre = TPoint{(v.left + v.right) / 2, (v.top + v.bottom) / 2};
}

void CZNZoomMap::Invalidate() { CUITemplateDlg::Invalidate(nullptr, true); }

void CZNZoomMap::Rebuild() {
  RefreshZoomMapOutlineIcons();
  BuildZoomMap();
}

CBitmap* CZNZoomMap::TakeImage(bool clear) {
  // With `clear` the caller must delete the bitmap. Without it the pointer is only borrowed, and
  // the next refresh message deletes what it points to.
  CBitmap* b = m_image;
  if (clear) m_image = nullptr;
  return b;
}

void CZNZoomMap::Resume() {
  // Surplus calls are ignored, so the count can't fall below zero and cancel a later Suspend.
  if (m_suspend > 0) --m_suspend;
}

TPoint CZNZoomMap::ZoomToMap(const TPoint& zoomPoint) { return ScreenToMap(m_scale.ZoomToWorld(zoomPoint)); }

TPoint CZNZoomMap::PointToMap(TShortPoint p) const {
  return ScreenToMap(m_scale.ZoomToWorld(TPoint{p.x - m_imageRect.left, p.y - m_imageRect.top}));
}

const char* CZNZoomMap::BuildZoomMap() {
  CZNMap* map = GetCurrentMap();
  // No background or no map is not an error: null is returned and the image stays as it was.
  if (!m_background || !map) return nullptr;
  if (!m_image) {
    m_image = new CBitmap;
    if (m_image->Create(m_background->GetWidth(), m_background->GetHeight(), PIXEL_TYPE_555, nullptr, 1, 0)) {
      delete m_image;
      m_image = nullptr;
      return "ALLOCFAIL";
    }
  }
  CZNPlayer* local = LocalPlayer();
  const int32_t player = local ? PlayerNumber(local) : -1;
  ZoomMapSpans spans;
  BuildZoomMapSpans(*map, m_scale, player, &spans);
  // This step rewrites every pixel of the image, so the dots have to be plotted after it.
  ApplyZoomMapSpans(spans, m_background, m_image, m_emptyColour);
  CollectZoomMapDots(*map, m_scale, player, IsGameFogOfWarOn(), &m_dots);
  PlotZoomMapDots(m_dots, m_image);
  ++m_buildCount;
  return nullptr;
}

void CZNZoomMap::Paint(CDC* dc, const TShortRect& clip) {
  CUITemplateDlg::Paint(dc, clip);
  if (m_image)
    dc->Blit(m_image, m_imageRect.left, m_imageRect.top, m_image->GetWidth(), m_image->GetHeight(), 0, 0, -1,
             nullptr);
  DrawRoutes(dc);
  DrawViewFrame(dc);
  // The console's lines lie where they lie over the map window, whose top
  // the upper bar covers above the picture.
  DrawGameConsole(dc, m_imageRect.left, m_imageRect.top - (g_view ? g_view->GetCoveredTop() : 0));
  // The team panes lie where they lie over the map window: the window's
  // top-left stands for the viewport's.
  DrawTeamPanesAt(dc, Rect().left, Rect().top);
  // Only the first paint after the press that showed the map restarts the clock.
  if (m_holdFromPaint) {
    m_holdFromPaint = 0;
    m_keyDownTime = RealTimeNow();
  }
  // The quest log's markers and the notifications' icons are children and
  // draw themselves over the picture.
}

void CZNZoomMap::DrawViewFrame(CDC* dc) {
  if (!g_view || m_scale.imageWidth < 1) return;
  const TRect& v = g_view->GetViewport();
  const TPoint a = m_scale.WorldToZoom(TPoint{v.left, v.top});
  const TPoint b = m_scale.WorldToZoom(TPoint{v.right, v.bottom});
  dc->DrawRect(TShortRect{static_cast<int16_t>(a.x + m_imageRect.left), static_cast<int16_t>(a.y + m_imageRect.top),
                          static_cast<int16_t>(b.x + m_imageRect.left), static_cast<int16_t>(b.y + m_imageRect.top)},
               0x7FFF, 0xFFFF);
}

void CZNZoomMap::DrawRoutes(CDC* dc) {
  CZNMap* map = GetCurrentMap();
  CZNPlayer* local = LocalPlayer();
  if (!m_routesShown || !m_point || !m_arrow || !map || !local || !HasRunningGame()) return;
  const int32_t pw = m_point->GetWidth(), ph = m_point->GetHeight();
  const int32_t aw = m_arrow->GetWidth();
  // The arrow picture is a column of square frames: 16 wide and 128 high holds 8.
  const int32_t frames = aw > 0 ? std::max(1, m_arrow->GetHeight() / aw) : 1;
  std::vector<ZoomMapRoute> routes;
  CollectZoomMapRoutes(*map, local, &routes);
  for (const ZoomMapRoute& route : routes) {
    const TPoint a = m_scale.MapToZoom(route.from);
    const TPoint b = m_scale.MapToZoom(route.to);
    const int32_t dx = b.x - a.x, dy = b.y - a.y;
    const int32_t len = static_cast<int32_t>(IntSqrt(static_cast<uint32_t>(dx * dx + dy * dy)));
    // Keeps the line clear of both settlements. For an arrow 16 wide this is 10 pixels, and routes
    // of 20 pixels or less are left out, which also rules out a division by a zero length below.
    const int32_t cut = aw / 2 + 2;
    if (len <= 2 * cut) continue;
    // Points every point-width along the line, then the arrow turned to
    // the line's direction (frame f covers 180 / frames degrees).
    for (int32_t t = cut; t < len - cut - aw / 2; t += std::max(pw, 2)) {
      // The point at distance t from the start, shifted by half its size so that it is centred on
      // the line.
      const int32_t x = a.x + dx * t / len - pw / 2 + m_imageRect.left;
      const int32_t y = a.y + dy * t / len - ph / 2 + m_imageRect.top;
      dc->Blit(m_point, x, y, pw, ph, 0, 0, m_pointKey, nullptr);
    }
    // Drawing only (the name in parentheses passes the determinism guard).
    const int32_t angle =
        (static_cast<int32_t>(std::lround((std::atan2)(double(dy), double(dx)) * 180.0 / 3.14159265358979)) % 180 + 180) % 180;
    // With 8 frames an angle of 100 degrees picks frame 100 * 8 / 180 = 4.
    const int32_t frame = std::min(frames - 1, angle * frames / 180);
    const int32_t x = a.x + dx * (len - cut) / len - aw / 2 + m_imageRect.left;
    const int32_t y = a.y + dy * (len - cut) / len - aw / 2 + m_imageRect.top;
    dc->Blit(m_arrow, x, y, aw, aw, 0, frame * aw, m_arrowKey, nullptr);
  }
}

int32_t CZNZoomMap::OnMessage(HeapMessage* msg) {
  if (msg->id == kZoomMapRefreshMsg) {
    // A hidden map does not post the message again, which ends the chain; Show starts a new one.
    if (!m_shown) return 0;
    delete m_image;
    m_image = nullptr;
    Invalidate();
    Rebuild();
    PostWindowMessage(this, kZoomMapRefreshMsg, 0, 0, kRefreshDelay);
    // Repeats the hover at the last mouse point, since objects may have moved under a mouse that
    // is standing still.
    if (m_mouseInside && m_suspend == 0)
      if (MapControls* input = Input()) input->OnHover(m_hover, nullptr, false);
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNZoomMap::OnMouseNotify(uint32_t code, TShortPoint point) {
  switch (code) {
    case kMouseEnter:
      m_mouseInside = 1;
      return;
    case kMouseLeave:
      CursorManager::SetCursor("default");
      m_mouseInside = 0;
      return;
    case kUiMouseMove:
      if (m_mouseInside && m_suspend == 0) {
        // Kept for the refresh message, which has no mouse point of its own.
        m_hover = PointToMap(point);
        if (MapControls* input = Input()) input->OnHover(m_hover, nullptr, false);
      }
      return;
    case kZoomMapLDownMsg:
    case kZoomMapRDownMsg:
      OnPictureClick(code, PointToMap(point), 0xFFFF);
      return;
    case kZoomMapToggleMsg:
      Toggle();
      return;
    default:
      CUITemplateDlg::OnMouseNotify(code, point);
  }
}

// --- Icons ---

CZNZoomMapIcon::CZNZoomMapIcon(int32_t x, int32_t y, CZNImage* img, int32_t)
    : CUIControl(g_zoomMap, nullptr, kUiVisible, 0, 0, nullptr), mapX(x), mapY(y), image(img) {
  Place();
}

CZNZoomMapIcon::~CZNZoomMapIcon() = default;

// Repaints only. The window keeps the size taken from the frame set at the last Place, so a frame
// of another size needs a MoveTo as well.
void CZNZoomMapIcon::SetFrame(int32_t column, int32_t row) {
  frameColumn = column;
  frameRow = row;
  CUIControl::Invalidate(nullptr, true);
}

void CZNZoomMapIcon::MoveTo(int32_t x, int32_t y) {
  mapX = x;
  mapY = y;
  Place();
}

void CZNZoomMapIcon::Place() {
  CZNZoomMap* zoom = g_zoomMap;
  if (!zoom || !image) return;
  // The frame is a setting of the image, which the icon doesn't own, so it is set again before
  // each measuring and each drawing.
  image->SetFrame(frameColumn, frameRow);
  TRect frame;
  image->GetFrameRect(&frame);
  // Leaves a margin of 5 pixels on each side, matched by the + 5 in Paint. A 20 x 20 frame gets a
  // 30 x 30 window centred on the map point.
  const int32_t w = frame.right - frame.left + 1 + 10, h = frame.bottom - frame.top + 1 + 10;
  const TPoint z = zoom->GetScale().MapToZoom(TPoint{mapX, mapY});
  const TShortPoint o = zoom->GetImageOrigin();
  const int32_t left = z.x + o.x - w / 2, top = z.y + o.y - h / 2;
  SetRect(TShortRect{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + w - 1),
                     static_cast<int16_t>(top + h - 1)},
          true, false);
}

void CZNZoomMapIcon::Paint(CDC* dc, const TShortRect&) {
  if (!image) return;
  image->SetFrame(frameColumn, frameRow);
  ImageDrawParams params;
  params.opacity = 100;
  image->BlitFrame(dc, Rect().left + 5, Rect().top + 5, &params);
}

CZNZoomMap* GetZoomMap() { return g_zoomMap; }
CZNZoomMapInterface* GetZoomMapInterface() { return g_zoomMap; }

CZNZoomMap* CreateZoomMap(CWindow* desktop, uint16_t keyCode) {
  // The old map goes first, so there is one at a time. This happens even when `desktop` is null.
  DestroyZoomMap();
  if (!desktop) return nullptr;
  g_zoomMap = new CZNZoomMap(desktop, keyCode);
  return g_zoomMap;
}

void DestroyZoomMap() {
  CZNZoomMap* z = g_zoomMap;
  if (!z) return;
  // Hidden while still current, so that the input controller leaves zoom map mode before the
  // window is gone.
  z->Hide();
  // Cleared before the delete, so that code run during destruction finds no zoom map.
  g_zoomMap = nullptr;
  delete z;
}


// --- Script functions ---

namespace {

int32_t ScriptToggleZoomMap(ScriptStack*, const uint8_t*) {
  if (g_zoomMap) g_zoomMap->Toggle();
  return 0;
}
int32_t ScriptShowZoomMap(ScriptStack*, const uint8_t*) {
  if (g_zoomMap) g_zoomMap->Show();
  return 0;
}
int32_t ScriptHideZoomMap(ScriptStack*, const uint8_t*) {
  if (g_zoomMap) g_zoomMap->Hide();
  return 0;
}
int32_t ScriptBuildMiniMap(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  const char* err = BuildMiniMapChecked(ScriptStringText(name));
  if (err) GetLog()->Error("BuildMiniMap: %s", err);
  // Released last, because the text passed above belongs to the string.
  ReleaseScriptString(name);
  return 0;
}

}  // namespace

// Stops at the first function that can't be registered and answers -1; those registered before it
// stay.
int32_t RegisterZoomMapFunctions(ScriptHost* h) {
  if (h->RegisterFunction(ScriptToggleZoomMap, "ToggleZoomMap", kScriptVoid, {})) return -1;
  if (h->RegisterFunction(ScriptShowZoomMap, "ShowZoomMap", kScriptVoid, {})) return -1;
  if (h->RegisterFunction(ScriptHideZoomMap, "HideZoomMap", kScriptVoid, {})) return -1;
  if (h->RegisterFunction(ScriptBuildMiniMap, "BuildMiniMap", kScriptVoid, {kScriptStr})) return -1;
  return 0;
}
