// The minimap: a small floating window with the whole map from above
// (terrain colours shaded by light, decorations darker, objects as dots,
// lines and diamonds in their owner's colour) and a white square where the
// view is. Pressing and dragging in it moves the view. The script function
// MiniMap opens and closes it (opening tells every player, in a chat line,
// that the minimap was used); at most one exists. It is view only: it reads
// the map and writes no game state.
//
// The image is rebuilt every second (a message the window posts to itself)
// and when the window changes size. Scale: one pixel covers 2^shift map
// units, shift = c - 8 (256 pixels) or c - 9 (512 pixels, "large") for the
// smallest c with 2^c >= the map's width. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "ui/dialog.h"

class CBitmap;
class CZNMap;
class CZNTerrainType;
class ScriptHost;

constexpr uint32_t kMiniMapRefreshMsg = 0x2DDFE89;
constexpr uint32_t kMiniMapCaptureLostMsg = 0x2897122;
constexpr uint32_t kMiniMapAreaId = 0x4001;
constexpr uint32_t kMiniMapResizeId = 0x5000;
constexpr uint32_t kMiniMapTitleId = 0x1007F;
constexpr uint32_t kMiniMapRefreshDelay = 1000;
extern const char kMiniMapCheatText[];  // "I'm a cheater. Just used the MiniMap."

// Shift of a map `width` units wide drawn `size` (256 or 512) pixels wide:
// the smallest c (10..31) with 2^c >= width, minus 8 or 9.
int32_t MiniMapShift(int32_t width, bool large);
// One 5-bit component shaded by light 0..31 (16 leaves it).
int32_t MiniMapShade(int32_t component, int32_t light);
// A decoration pixel darkened to three quarters.
inline uint16_t MiniMapDarken(uint16_t c) {
  return static_cast<uint16_t>(((c >> 1) & 0x7DEF) + ((c >> 2) & 0x3CE7));
}
// Draws terrain, decorations and objects of `map` into a 16-bit image of
// width x height (created or re-created as needed). "ALLOCFAIL" when no
// bitmap can be made. `editor` draws objects hidden outside the editor.
// The terrain colours are the average colours of `types` (null: the running
// game's table).
const char* BuildMinimapImage(const CZNMap& map, CBitmap** image, int32_t width, int32_t height, bool large,
                              bool editor, const CZNTerrainType* types = nullptr, int32_t typeCount = 0);

class CZNMiniMap : public CUITemplateDlg {
 public:
  // Deletes the current minimap, becomes it, loads "commonini/MiniMap.ini",
  // takes the saved rectangle, builds the image and posts the refresh.
  explicit CZNMiniMap(CWindow* parent);
  // Keeps the rectangle for the next opening, forgets being current.
  ~CZNMiniMap() override;

  // Right and bottom from left and top for the size, clipped to the screen.
  void WindowRectAt(TShortRect* rect) const;
  // MiniMap.BuildMinimap.
  const char* BuildMinimap(int32_t width, int32_t height);

  void SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) override;
  void Paint(CDC* dc, const TShortRect& clip) override;
  void PaintOverlay(CDC* dc, const TShortRect& clip) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnCreate() override;

  int32_t Size() const { return m_large ? 512 : 256; }
  bool IsLarge() const { return m_large != 0; }
  bool IsDragging() const { return m_dragging != 0; }
  CBitmap* GetImage() const { return m_image; }
  const TRect& GetArea() const { return m_area; }
  // The minimap point of a map point, and the map point of a window point
  // (clamped to the map).
  TPoint MapToArea(const TPoint& map) const;
  TPoint AreaToMap(const TPoint& window) const;

 private:
  void ReadArea();
  void SetTitle();
  void ToggleLarge();
  void DragTo(TShortPoint point);

  CBitmap* m_image = nullptr;
  TRect m_area{1, 20, 512, 531};
  TPoint m_lastMouse;
  int32_t m_dragging = 0;
  int32_t m_large = 0;
};

// The current minimap, or null.
CZNMiniMap* GetMiniMap();
// The kept window rectangle (initially (751, 80, 1024, 372)).
TShortRect GetMiniMapRect();
// MiniMap(): closes an open minimap, else queues the cheat message and opens
// one on the application's desktop.
void ToggleMiniMap();
// SetMiniMapRect: stores the rectangle clipped to the screen and moves an
// open minimap there.
void SetMiniMapRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Closes the minimap (the game screen goes).
void CloseMiniMap();
// MiniMap and SetMiniMapRect.
int32_t RegisterMiniMapFunctions(ScriptHost* host);
