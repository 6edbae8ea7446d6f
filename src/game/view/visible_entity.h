// Entity visuals: the visible of an entity definition (entity.h).
//
// A visual shows one entity at a screen position: either a state (a still
// picture: current = 28 + s) or an animation n (current = n) whose frames
// advance on thread 57 of the visual's game-time thread manager. A playing
// animation may move the visual along a straight line from (x0, y0) by
// (dx, dy) over its duration; the position is then updated at every frame
// change and at least every `step limit` (150) ms in between, so that a
// walking unit redraws a bounded number of times.
//
// Each entity layer has one draw item in the view's bins at the layer's
// depth "z"; the item's layer field is the layer number. After every change
// of position, state, frame or layer offset the visual marks its old
// rectangle dirty, recomputes rect (GetBounds at the position) and extent
// (the bounds over the whole movement), marks the new one dirty and
// re-sorts its items. Nothing here is game state: visuals take asynchronous
// handles and their managers are never folded into a sync check.
//
// Times are game-time milliseconds of the visual's manager; positions are
// screen space (view.h). Frame, delay and position arithmetic is done in 64
// bits, so long durations and far moves cannot overflow. A total or
// requested duration of 0 shows the animation's end state at once.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "game/view/draw_item.h"
#include "game/view/visible.h"
#include "persist/thread_dispatch.h"
#include "persist/threadable.h"

class CZNEntity;
class CZNImage;
struct CZNAnim;
class ThreadManager;
struct ThreadRecord;


class CZNVisibleEntity : public CZNVisible {
  DM_DECLARE_CLASS(CZNVisibleEntity, CZNVisible)

 public:
  static constexpr int32_t kFirstState = 28;
  static constexpr int32_t kMaxLayers = 32;
  static constexpr uint32_t kStepLimit = 150;

  // Shows animation 0 at frame 0 of `entity` (not owned; may be null: then
  // nothing is drawn) on `manager` (may be null: nothing animates). Links
  // one draw item per entity layer into the global view's bins (when a view
  // exists) and resets the shared default parameters.
  CZNVisibleEntity(CZNEntity* entity, ThreadManager* manager);
  // Unlinks every item and stops the thread.
  ~CZNVisibleEntity() override;

  // Object and decor visuals start their animation here.
  virtual void Start() {}

  void Draw(CDC* dc, CZNDrawItem* item) override;
  virtual void DrawState(CDC* dc, CZNDrawItem* item, int32_t state);
  // Union of the rectangles of what is shown, relative to the position;
  // (0, 0, -1, -1) when empty.
  virtual TRect GetBounds();
  virtual TRect GetFrameBounds(int32_t frame);
  virtual void ResortLayerItems();
  // Thread 57: one step of the running animation.
  virtual void AnimStep(ThreadRecord* record);
  // Other thread ids of derived visuals (56 for decorations); the base
  // reports them as invalid.
  virtual void OnOtherThread(ThreadRecord* record);
  virtual uint32_t GetThreadCount() { return 1; }

  // Shows state s with `column`, at `position` when given. Marks nothing
  // when the same state is shown at the same place.
  void SetAnim(int32_t state, int32_t column, const TPoint* position);
  // Plays animation n from (x0, y0) to (x1, y1) over `duration` ms from
  // `start` (0: the animation's own total; start not later than now).
  void PlayAnim(int32_t n, uint32_t start, int32_t column, int32_t x0, int32_t y0, int32_t x1,
                int32_t y1, uint32_t duration);
  void MoveTo(int32_t x, int32_t y);
  // Stops animating and shows a frame of the current animation.
  void ShowFrame(int32_t frame);
  void SetLayerOffset(int32_t layer, int32_t dx, int32_t dy);
  void SetLayerVisible(int32_t layer, bool visible);
  // Pixel test at a screen point; depth becomes the largest "z" of the hit
  // layers. `skipShadows` skips images of draw mode 4.
  bool HitTest(int32_t px, int32_t py, int32_t* depth, bool skipShadows);

  // After a change: old rect dirty, rect and extent from the bounds, new
  // rect dirty, items re-sorted (when `resort`).
  void UpdateRect(bool resort = true);

  CZNEntity* GetEntity() const { return m_entity; }
  int32_t GetCurrent() const { return m_current; }
  int32_t GetFrame() const { return m_frame; }
  int32_t GetColumn() const { return m_column; }
  int32_t IsAnimating() const { return m_animating; }
  int32_t GetOpacity() const { return m_opacity; }
  void SetOpacity(int32_t opacity) { m_opacity = opacity; }
  uint32_t GetAnimStart() const { return m_start; }
  uint32_t GetAnimDuration() const { return m_duration; }
  TPoint GetMoveStart() const { return TPoint{m_x0, m_y0}; }
  TPoint GetMoveDelta() const { return TPoint{m_dx, m_dy}; }
  int32_t GetLayerCount() const { return m_layerCount; }
  CZNDrawItem* GetItem(int32_t layer) { return &m_items[layer]; }
  CZNThreadable* GetThreadable() { return &m_threads; }
  ThreadManager* GetThreadManager() const;
  // The current time of the visual's manager (0 without one).
  uint32_t Now() const;

 protected:
  // The threadable part: forwards its records to the visual.
  class Threads : public CZNThreadable {
   public:
    Threads(CZNVisibleEntity* owner, ThreadManager* manager);
    ~Threads() override;
    void OnThread(ThreadRecord* record) override;
    uint32_t GetThreadCount() override { return m_owner->GetThreadCount(); }

   private:
    CZNVisibleEntity* m_owner;
  };

  // The animation of the current selection, or null for a state.
  CZNAnim* CurrentAnim() const;
  // Image and place of layer `layer` for what is shown now; false when the
  // layer shows nothing. `forHit` selects the hit test's choice for
  // animations (only replaced layers take part).
  bool LayerImage(int32_t layer, CZNImage** image, TPoint* place, bool forHit);
  bool StateLayerImage(int32_t state, int32_t layer, CZNImage** image, TPoint* place);
  // Selects (column, row) on the image, index 0 of an axis outside its grid.
  void SelectFrame(CZNImage* image, int32_t row) const;
  void DrawImage(CDC* dc, CZNImage* image, int32_t layer, int32_t x, int32_t y);
  // Position on the movement line at animation time t.
  void PlaceAt(uint32_t t);
  void SetEntityBoundsExtent();

  CZNEntity* m_entity = nullptr;
  Threads m_threads;
  int32_t m_animating = 1;
  int32_t m_opacity = 100;
  uint32_t m_stepLimit = kStepLimit;
  uint32_t m_start = 0;
  uint32_t m_duration = 0;
  int32_t m_current = 0;
  int32_t m_frame = 0;
  int32_t m_column = 0;
  uint32_t m_elapsed = 0;
  int32_t m_dx = 0;
  int32_t m_dy = 0;
  int32_t m_x0 = 0;
  int32_t m_y0 = 0;
  int32_t m_layerOffsets[kMaxLayers][2] = {};
  int32_t m_layerCount = 0;
  CZNDrawItem m_items[kMaxLayers];
  uint32_t m_layerMask = 0xFFFFFFFFu;
};
