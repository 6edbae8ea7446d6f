// The zoom map: the in-game overview of the whole map, shown while the
// space bar (or End) is held or after a tap, hidden otherwise.
//
// How it fits together: the game builds one zoom map with its screen
// (CreateZoomMap) and gives it the whole-map picture (SetBackground; the
// picture comes from zoom_picture.h). While shown, a 500 ms refresh message
// rebuilds the image: the background with unexplored ground blanked
// (BuildZoomMapSpans) and dots for the objects the local player may see
// (PlotZoomMapObjects). Clicks on the picture move the view there or give
// the input controller a map click; settlements show outline icons and
// markers (notifications) show CZNZoomMapIcon children.
//
// What the zoom map reads of the map's objects, which stand above the view,
// is defined with the objects (objects/zoom_map_objects.cpp): the object
// walk (CollectZoomMapDots), the supply routes (CollectZoomMapRoutes), the
// settlement icons (CZNZoomMapOutlineIcon, CZNSettlementIcon,
// CreateSettlementZoomIcon, RefreshZoomMapOutlineIcons).
//
// Everything here is view: it reads game state and writes none. The
// "seen only by sight" mark of the object walk is a set owned by the walk,
// never a flag of the objects, so a save does not depend on whether the
// zoom map was shown.
//
// Coordinates: world-screen points are the view's (map y * 181 >> 8 minus
// the height); zoom-map pixel = (world-screen - world origin) * (image size
// - 1) / (world size - 1). Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "foundation/geometry.h"
#include "ui/control.h"
#include "ui/dialog.h"

class CBitmap;
class CZNImage;
class CZNMap;
class CZNPlayer;
class CZNSettlement;
class CZNView;

// Messages of the zoom map and its icons.
constexpr uint32_t kZoomMapRefreshMsg = 0x19B383BC;
constexpr uint32_t kZoomMapOutlineTimerMsg = 0x1B004522;
constexpr uint32_t kZoomMapToggleMsg = 306;
constexpr uint32_t kZoomMapLDownMsg = 273;
constexpr uint32_t kZoomMapLDown2Msg = 275;
constexpr uint32_t kZoomMapRDownMsg = 289;
constexpr uint16_t kZoomMapSpaceKey = 0x20;
constexpr uint16_t kZoomMapEndKey = 35;
constexpr uint16_t kZoomMapAltKey = 0x12;
constexpr uint16_t kZoomMapEscKey = 0x1B;
constexpr uint16_t kZoomMapDefaultEmptyColor = 0x3DC9;

// What other parts of the game call on the zoom map.
class CZNZoomMapInterface {
 public:
  virtual ~CZNZoomMapInterface() = default;
  // Moves the window to `rect` and makes its image from `bitmap` (copied,
  // or scaled with the box filter when the sizes differ; none: black).
  virtual void SetBackground(const TShortRect& rect, CBitmap* bitmap) = 0;
  // Top-left of the image in desktop coordinates.
  virtual TShortPoint GetImageOrigin() = 0;
  virtual TPoint GetOffset() = 0;
  virtual void SetOffset(int32_t x, int32_t y) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Toggle() = 0;
  virtual void SetLocked(bool locked) = 0;
  // A key message of the map window: kUiKeyDown or kUiKeyUp and the key.
  // Answers true when the key was used up here: Esc while the zoom map is
  // shown closes it and goes no further (the game menu stays closed).
  virtual bool OnKey(uint32_t message, uint32_t key) = 0;
  // A button press at a map point (273 left, 289 right) on the picture or
  // on an icon; `handle` is the object clicked (0xFFFF: none). Answers 1
  // when it was used.
  virtual int32_t OnPictureClick(uint32_t message, const TPoint& mapPoint, uint16_t handle) = 0;
  // The centre point becomes the view's centre (called by CZNView::CenterOn).
  virtual void ResetCentre() = 0;
  virtual void Invalidate() = 0;
  // Outline icons follow the exploration, then the image is rebuilt.
  virtual void Rebuild() = 0;
  virtual bool IsShown() = 0;
  // The image (the caller owns it when `clear`, and the zoom map forgets it).
  virtual CBitmap* TakeImage(bool clear) = 0;
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  virtual int32_t SuspendCount() = 0;
  // The map point under a zoom-map pixel (image coordinates).
  virtual TPoint ZoomToMap(const TPoint& zoomPoint) = 0;
};

// The factors that map world-screen points to zoom-map pixels and back.
struct ZoomMapScale {
  int32_t imageWidth = -1, imageHeight = -1;
  int32_t worldLeft = 0, worldTop = 0;
  int32_t worldWidth = 1, worldHeight = 1;

  // Zoom-map pixel of a world-screen point (0 when a size is degenerate).
  TPoint WorldToZoom(const TPoint& world) const;
  TPoint ZoomToWorld(const TPoint& zoom) const;
  // Zoom-map pixel of a map point (through MapToScreen).
  TPoint MapToZoom(const TPoint& map) const;
};

// Runs of explored and unexplored rows of the image, per column: entries
// alternate "explored from row r" (r) and "unexplored from row r" (~r),
// starting at row 0. At most kZoomMapMaxColumns columns.
constexpr int32_t kZoomMapMaxColumns = 1600;
struct ZoomMapSpans {
  std::vector<std::vector<int32_t>> columns;
};
// Walks each image column's map column top to bottom and records where the
// local player's exploration changes.
void BuildZoomMapSpans(const CZNMap& map, const ZoomMapScale& scale, int32_t player, ZoomMapSpans* out);
// Copies the background into the image (same size, 16-bit), unexplored runs
// in the empty colour.
void ApplyZoomMapSpans(const ZoomMapSpans& spans, CBitmap* background, CBitmap* image, uint16_t emptyColour);

// One plotted object of the walk (tests and the headless summary).
struct ZoomMapDot {
  uint16_t handle = 0xFFFF;
  int32_t x = 0, y = 0;  // zoom-map pixel
  uint16_t colour = 0;
  uint8_t diamond = 0;   // catapults
};
// The objects the local player may see, as dots (Rebuild's object walk).
// With the fog on: allies, sight of allies' units and buildings, always
// visible classes on explored ground; without it: every explored unit or
// building. Reads game state only.
void CollectZoomMapDots(const CZNMap& map, const ZoomMapScale& scale, int32_t localPlayer, bool fogOn,
                        std::vector<ZoomMapDot>* out);
// A supply route of the zoom map: from a settlement to the settlement its
// store sends its wagons to.
struct ZoomMapRoute {
  TPoint from, to;
};
// The routes the local player is shown, in the map's settlement order: from
// each settlement whose owner's relation toward the local player has bit
// 0x20, when the owner's relation toward the other settlement's owner has
// bit 1.
void CollectZoomMapRoutes(const CZNMap& map, const CZNPlayer* local, std::vector<ZoomMapRoute>* out);
// Plots the dots into a locked 16-bit image.
void PlotZoomMapDots(const std::vector<ZoomMapDot>& dots, CBitmap* image);
// The owner's colour lightened (HSL lightness + 682, capped), 5-5-5.
uint16_t LightenZoomMapColour(uint16_t colour555);
// The colour of a selected object: white, 0x2FEF in season 3 (winter).
uint16_t ZoomMapSelectedColour(int32_t season);

class CZNZoomMap : public CUITemplateDlg, public CZNZoomMapInterface {
 public:
  CZNZoomMap(CWindow* parent, uint16_t keyCode);
  ~CZNZoomMap() override;

  // CZNZoomMapInterface
  void SetBackground(const TShortRect& rect, CBitmap* bitmap) override;
  TShortPoint GetImageOrigin() override;
  TPoint GetOffset() override;
  void SetOffset(int32_t x, int32_t y) override;
  void Show() override;
  void Hide() override;
  void Toggle() override;
  void SetLocked(bool locked) override;
  bool OnKey(uint32_t message, uint32_t key) override;
  int32_t OnPictureClick(uint32_t message, const TPoint& mapPoint, uint16_t handle) override;
  void ResetCentre() override;
  void Invalidate() override;
  using CUITemplateDlg::Invalidate;
  void Rebuild() override;
  bool IsShown() override { return m_shown != 0; }
  CBitmap* TakeImage(bool clear) override;
  void Suspend() override { ++m_suspend; }
  void Resume() override;
  int32_t SuspendCount() override { return m_suspend; }
  TPoint ZoomToMap(const TPoint& zoomPoint) override;

  // Window overrides.
  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // ZoomMap.BuildZoomMap: the image from the background, spans and dots.
  // "ALLOCFAIL" when the image cannot be made.
  const char* BuildZoomMap();

  const ZoomMapScale& GetScale() const { return m_scale; }
  const TShortRect& GetImageRect() const { return m_imageRect; }
  CBitmap* GetImage() const { return m_image; }
  CBitmap* GetBackground() const { return m_background; }
  const TPoint& GetCentre() const { return m_centre; }
  uint16_t GetEmptyColour() const { return m_emptyColour; }
  int32_t GetToggleThreshold() const { return m_toggleThreshold; }
  bool RoutesShown() const { return m_routesShown != 0; }
  bool IsLocked() const { return m_locked != 0; }
  uint32_t GetBuildCount() const { return m_buildCount; }
  const std::vector<ZoomMapDot>& GetDots() const { return m_dots; }

 private:
  void ReadConstants();
  void TakeWorldFromView();
  void DrawRoutes(CDC* dc);
  void DrawViewFrame(CDC* dc);
  TPoint PointToMap(TShortPoint desktopPoint) const;

  TShortRect m_imageRect{-1, -1, -1, -1};
  CBitmap* m_image = nullptr;
  CBitmap* m_background = nullptr;
  CBitmap* m_point = nullptr;
  CBitmap* m_arrow = nullptr;
  int32_t m_pointKey = -1;
  int32_t m_arrowKey = -1;
  int32_t m_routesShown = 1;
  uint16_t m_emptyColour = kZoomMapDefaultEmptyColor;
  ZoomMapScale m_scale;
  int32_t m_shown = 0;
  int32_t m_locked = 0;
  int32_t m_keyPressed = 0;
  int32_t m_escPressed = 0;  // Esc went down while the zoom map was shown
  uint16_t m_toggleKeys[2] = {kZoomMapSpaceKey, kZoomMapEndKey};
  uint32_t m_keyDownTime = 0;
  uint8_t m_holdFromPaint = 0;  // the press that showed the map waits for its first paint
  int32_t m_toggleThreshold = 0;
  TPoint m_centre;
  TPoint m_hover;
  int32_t m_mouseInside = 0;
  int32_t m_suspend = 0;
  TPoint m_offset;
  uint32_t m_buildCount = 0;
  std::vector<ZoomMapDot> m_dots;
};

// An icon control on the zoom map at a map position (markers,
// notifications, settlement icons). The image is not owned.
class CZNZoomMapIcon : public CUIControl {
 public:
  CZNZoomMapIcon(int32_t mapX, int32_t mapY, CZNImage* image, int32_t flag);
  ~CZNZoomMapIcon() override;
  void SetFrame(int32_t column, int32_t row);
  // Moves the icon to another map position.
  virtual void MoveTo(int32_t mapX, int32_t mapY);
  void Paint(CDC* dc, const TShortRect& clip) override;

  int32_t mapX = 0, mapY = 0;
  CZNImage* image = nullptr;
  int32_t frameColumn = 0, frameRow = 0;

 protected:
  void Place();
};

// The outline of a settlement's central building on the zoom map, tinted in
// the owner's colour; clicks on it are settlement clicks.
class CZNZoomMapOutlineIcon : public CUIControl {
 public:
  explicit CZNZoomMapOutlineIcon(CZNSettlement* settlement);
  ~CZNZoomMapOutlineIcon() override;
  void Paint(CDC* dc, const TShortRect& clip) override;
  bool HitTest(TShortPoint point) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  // Visible when the settlement's place is explored by the local player.
  void UpdateVisibility();

  // The settlement, found by its handle (null once it is gone).
  CZNSettlement* Settlement() const;
  uint16_t settlementHandle = 0xFFFF;
  CBitmap* colourOutline = nullptr;
  CBitmap* blackOutline = nullptr;
  int32_t owner = -1;
  uint32_t outlineColour = 0;  // 0x00BBGGRR
  int32_t selected = 0;
  int32_t hovered = 0;
  TShortPoint centre{0, 0};
  TShortRect rect{0, 0, -1, -1};
};

// A settlement's icon image on the zoom map (settlements without an
// outline), tinted with the owner's colour, hidden until explored.
class CZNSettlementIcon : public CZNZoomMapIcon {
 public:
  CZNSettlementIcon(CZNSettlement* settlement, int32_t mapX, int32_t mapY, CZNImage* image);
  ~CZNSettlementIcon() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  void Paint(CDC* dc, const TShortRect& clip) override;
  void UpdateState();

  CZNSettlement* Settlement() const;
  uint16_t settlementHandle = 0xFFFF;
  int32_t highlighted = 0;
};
constexpr uint32_t kSettlementIconTimerMsg = 0x18018272;

// The settlement's icon window after its icon step: an outline icon for
// central buildings whose class has "minimap_icon_type" "black" or
// "color", else a settlement icon when it has an icon image. Null without
// a zoom map.
CWindow* CreateSettlementZoomIcon(CZNSettlement* settlement);

// The current zoom map (none outside a game).
CZNZoomMap* GetZoomMap();
CZNZoomMapInterface* GetZoomMapInterface();
// Makes the zoom map current, hidden, on the desktop. Null when it cannot
// be made.
CZNZoomMap* CreateZoomMap(CWindow* desktop, uint16_t keyCode);
void DestroyZoomMap();
// Every outline icon follows the local player's exploration (after the
// exploration is rebuilt).
void RefreshZoomMapOutlineIcons();

class ScriptHost;
// ToggleZoomMap, ShowZoomMap, HideZoomMap, BuildMiniMap.
int32_t RegisterZoomMapFunctions(ScriptHost* host);
