// CZNFog: the fog of war, one layer over the map view per game.
//
// The fog keeps two buffers of 16-bit visibility values on a 16-map-unit
// lattice under the area of the map the view shows: `shownBuffer` is what is
// drawn, `stepBuffer` receives each new computation and, between
// computations, holds the signed per-tick step towards it. Every fourth tick
// of its real-time thread (id 17) the fog recomputes the values from the
// local player's sight-giving objects (a sight circle each, whole 256-unit
// cells where sight-givers cover them) and from the local player's
// exploration (CZNExploration::FeedFog), then fades towards them in four
// equal steps. Drawing darkens the frame with an ordered dither where the
// values are low; object visuals standing in unseen ground are hidden.
//
// Values: 0 black (unexplored), 8192 explored but unseen, 15360 fully
// visible, 15872 the centre of a sight circle. Drawing leaves a pixel
// untouched above 0x3A00.
//
// The fog is a threadable whose drawing part is a visible it owns (`Layer`,
// one draw item at depth 5000, its rectangle always the viewport): the two
// class trees share CObject in different ways, so the fog holds its visible
// instead of deriving from it; kind tests for "CZNVisible" answer that part.
//
// The fog is view, never game state: it runs on the game's real-time thread
// manager (it fades while the game is paused and enters no sync check), and
// only its two mode flags are saved. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "game/map/zn_grid.h"
#include "game/view/draw_item.h"
#include "game/view/visible.h"
#include "persist/threadable.h"

class CBitmap;
class CDC;
class MapSlotObj;
class CZNView;
class ThreadManager;

class CZNFog : public CZNThreadable {
 public:
  // The fog's drawing part: forwards Draw and OnViewChanged to the fog.
  class Layer : public CZNVisible {
   public:
    explicit Layer(CZNFog* fog) : m_fog(fog) {}
    void Draw(CDC* dc, CZNDrawItem* item) override;
    bool OnViewChanged() override;
    bool DeletedWithView() const override { return false; }
    // The rectangle follows the viewport.
    void FitToView();
    CZNFog* GetFog() const { return m_fog; }

   private:
    CZNFog* m_fog;
  };

  static constexpr int32_t kClassId = 65;
  static constexpr int32_t kDepth = 5000;
  static constexpr uint16_t kBlack = 0;
  static constexpr uint16_t kExplored = 0x2000;    // 8192
  static constexpr uint16_t kVisible = 0x3C00;     // 15360
  static constexpr uint16_t kCentre = 0x3E00;      // 15872
  static constexpr uint16_t kDrawLimit = 0x3A00;   // above: pixel untouched
  static constexpr uint16_t kHideBelow = 0x3000;   // objects hidden below
  static constexpr int32_t kLattice = 16;

  // On `manager` (the game's real-time one); takes no handle. Runs the
  // initialisation: dither tables, draw item at depth 5000 in the current
  // view, both modes on, buffers fitted at the next OnViewChanged.
  explicit CZNFog(ThreadManager* manager);
  // The loading form (no manager); Persist runs the initialisation.
  CZNFog();
  ~CZNFog() override;

  // Kind tests: "CZNFog", then CZNVisible's, then CZNThreadable's.
  static const char s_className[];
  const char* GetClassName() const override { return s_className; }
  void* IsKindOf(const char* name) override;

  // Darkens the pixels of the dc's dirty rectangle (the layer's Draw).
  void Draw(CDC* dc, CZNDrawItem* item);
  // Re-fits the buffers to the view's viewport; answers false (the fog is
  // never deleted by the view).
  bool OnViewChanged();
  Layer* GetLayer() { return &m_layer; }

  // Allocates the thread slot and schedules thread 17 with delay 0.
  virtual void Start();
  // Thread 17: counts ticks, computes every fourth, fades one step and
  // marks the changing areas dirty (TickThread reschedules it).
  virtual void Tick();
  void TickThread(ThreadRecord* record);

  // CZNThreadable: "visible" and "explvisible" (32-bit); loading runs the
  // initialisation afterwards (both modes on).
  void Persist(CZNPersistStream* stream) override;
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }

  // Mode switches; they take effect at the next computation.
  void VisibleOn() { visible = 1; }
  void VisibleOff() { visible = 0; }
  void ExplVisibleOn() { explVisible = 1; }
  void ExplVisibleOff() { explVisible = 0; }
  bool IsVisible() const { return visible != 0; }
  bool IsExplVisible() const { return explVisible != 0; }

  // Computes a map rectangle into the buffers (see the design note);
  // `immediate` moves the result to the shown buffer at once.
  void ComputeRect(int32_t left, int32_t top, int32_t right, int32_t bottom, bool immediate);
  // The shown value at a map point, interpolated from the four lattice
  // entries around it; points outside the buffer read the nearest entry.
  uint16_t Sample(int32_t x, int32_t y) const;
  // Hides or shows every object visual of the view by IsObjShown.
  void UpdateObjVisibility();
  // 1 when the fog hides the visual, 0 when it lets it be seen.
  int32_t IsObjShown(CZNVisible* visual) const;
  // The screen rectangle of a map rectangle with the terrain heights at its
  // corners.
  static TRect ProjectMapRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

  // Inspection (tests, tools).
  const TRect& GetFogRect() const { return fogRect; }
  int32_t GetPitch() const { return pitch; }
  int32_t GetRows() const { return pitch ? bufferBytes / 2 / pitch : 0; }
  int32_t GetBufferBytes() const { return bufferBytes; }
  uint16_t Shown(int32_t i, int32_t j) const { return shownBuffer[size_t(j) * pitch + i]; }
  int16_t Step(int32_t i, int32_t j) const { return static_cast<int16_t>(stepBuffer[size_t(j) * pitch + i]); }
  int32_t GetTickCount() const { return tickCount; }
  const std::vector<TRect>& GetDirtyRects() const { return dirtyRects; }
  int32_t DitherSigned(int32_t i, int32_t j) const { return ditherSigned[i][j]; }
  int32_t DitherPositive(int32_t i, int32_t j) const { return ditherPositive[i][j]; }
  // Lattice columns computed since the counter was last reset (tests).
  uint64_t computedEntries = 0;

  // The darkening of one 5-5-5 pixel with level k (0 to 16).
  static uint16_t Darken(uint16_t pixel, int32_t level);
  // The channel scale of a level: 68 k / 31.
  static int32_t LevelScale(int32_t level) { return 68 * level / 31; }
  // The sight objects of the last computation (shared by every fog layer).
  static const std::vector<MapSlotObj*>& SightObjects();

 private:
  struct FrameAccess {
    CBitmap* bitmap;
    int32_t ox, oy;  // screen to device
  };
  struct EdgeRow {
    uint16_t value;  // interpolated
    uint16_t a, b;   // the lattice samples above and below
  };
  void EdgeValues(int32_t x, int32_t top, int32_t bottom, EdgeRow* out) const;
  void Init();
  void FreeBuffers();
  void CollectDirtyRects();
  void FillStep(int32_t i0, int32_t j0, int32_t i1, int32_t j1, uint16_t value);
  bool RectToEntries(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t* i0, int32_t* j0,
                     int32_t* i1, int32_t* j1) const;
  void CollectSightObjects(const TRect& area, uint32_t seeMask);
  void ApplyCover(const TRect& rect, const TRect& mapRect, int32_t i0, int32_t j0, int32_t i1, int32_t j1);
  void PaintCircle(MapSlotObj* o, int32_t i0, int32_t j0, int32_t i1, int32_t j1);
  void ScrollBuffers(const TRect& oldRect, const TRect& newRect);
  // One 16-pixel strip of the columns [xa, xb] starting at x0; with
  // `leftKnown` the left edge's values are those the previous strip
  // computed as its right edge.
  void DrawStrip(const FrameAccess& frame, int32_t xa, int32_t xb, int32_t x0, int32_t top, int32_t bottom,
                 bool leftKnown) const;

  Layer m_layer{this};
  CZNDrawItem m_item;
  TRect fogRect{0, 0, -1, -1};
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t pitch = 0;
  int32_t bufferBytes = 0;
  uint16_t* shownBuffer = nullptr;
  uint16_t* stepBuffer = nullptr;
  int32_t tickCount = 0;
  int32_t visible = 1;
  int32_t explVisible = 1;
  std::vector<TRect> dirtyRects;
  ZNGrid<256, 2> coverGrid;
  int32_t ditherSigned[16][16] = {};
  int32_t ditherPositive[16][16] = {};
  mutable std::vector<EdgeRow> m_left, m_right;
  // Per dither row, the channel scales (0 to 32) of the 16 columns of a
  // uniform piece of `value`, and which columns stay untouched.
  struct ScaleRow {
    int32_t value = -1;
    uint16_t scale[16] = {};
    uint16_t keep[16] = {};
  };
  mutable ScaleRow m_scaleRows[16];
};

// The game's fog layer, or null (set while one exists).
CZNFog* GetFog();
// Registers class 65 with the class registry (its factory builds the
// loading form and hands out the threadable part).
void RegisterFogClass();
