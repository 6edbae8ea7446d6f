// The concrete visibles of the map view: the visual of a map object, the
// visual of a decoration, the two view-wide layers (health bars and units
// seen through roofs) and the water-steps generator.
//
// Object visuals run on the game's local thread manager, decor visuals and
// water steps on the real-time one; none of them is game state, so they
// never change what every machine computes alike: their handles are
// asynchronous, their managers fold into no sync check, and what they draw
// from the game's local generator (decor phases, water steps) never touches
// the synchronised one.
//
// An object visual has, besides one item per entity layer, a marker item at
// depth 850 (layer -1) that draws the object's ground marker. The layers own
// one item each (layer 0): health bars at 1600, translucent units at 1070;
// they cover the viewport and are never discarded by streaming.
#pragma once

#include <cstdint>
#include <vector>

#include "game/view/visible_entity.h"

class CZNVisualOwner;

// The health-bar mode (0 none, 1 to 3) of the game map window, read by the
// health-bars layer and by map objects.
extern int32_t g_healthBarMode;
// The number of decor animations playing (at most 12).
extern int32_t g_decorAnimCount;
constexpr int32_t kMaxDecorAnims = 12;
// The player option "NoObjectAnimations", set by the front end's options
// (off until they are loaded).
extern bool g_noObjectAnimations;

class CZNVisibleObj : public CZNVisibleEntity {
  DM_DECLARE_CLASS(CZNVisibleObj, CZNVisibleEntity)

 public:
  static constexpr int32_t kMarkerDepth = 850;
  // The selection marker's shadow ring (15-bit black).
  static constexpr uint32_t kMarkerShadowColour = 0;
  static constexpr int32_t kNoPlacement = -162;

  // The owner's entity at the owner's projected position, on the local
  // manager; sets the owner's visual reference.
  explicit CZNVisibleObj(CZNVisualOwner* owner);
  // Clears the owner's reference; unlinks the marker item too.
  ~CZNVisibleObj() override;

  // Thread slots, then the owner sets animation, colours and bars.
  void Start() override;
  void Draw(CDC* dc, CZNDrawItem* item) override;
  TRect GetBounds() override;
  TRect GetFrameBounds(int32_t frame) override;
  void ResortLayerItems() override;

  void SetMarkerColour(int32_t colour) { m_markerColour = colour; }
  void SetBar(int32_t colour, int16_t length, int16_t offset) {
    m_barColour = colour;
    m_barLength = length;
    m_barOffset = offset;
  }
  void SetMarkerStyle(int32_t style, int32_t offsetX, int32_t offsetY) {
    m_markerStyle = style;
    m_markerOffsetX = offsetX;
    m_markerOffsetY = offsetY;
  }
  int32_t GetMarkerColour() const { return m_markerColour; }
  int32_t GetBarColour() const { return m_barColour; }
  int16_t GetBarLength() const { return m_barLength; }
  int16_t GetBarOffset() const { return m_barOffset; }
  int32_t placementTime = kNoPlacement;
  CZNVisualOwner* GetOwner() const { return m_owner; }
  // The owner is going: the visual forgets it.
  void DetachOwner() { m_owner = nullptr; }
  CZNDrawItem* GetMarkerItem() { return &m_marker; }

 private:
  TRect Grow(TRect r);

  CZNDrawItem m_marker;
  int32_t m_markerColour = -1;
  int32_t m_barColour = -1;
  int16_t m_barLength = 0;
  int16_t m_barOffset = 0;
  int32_t m_markerStyle = 0;
  int32_t m_markerOffsetX = 0;
  int32_t m_markerOffsetY = 0;
  CZNVisualOwner* m_owner;
};

class CZNVisibleDecorObj : public CZNVisibleEntity {
  DM_DECLARE_CLASS(CZNVisibleDecorObj, CZNVisibleEntity)

 public:
  // A decoration of the decor grid: value v at the cell's map point.
  CZNVisibleDecorObj(TPoint mapPoint, uint32_t value);
  // The visual of a decoration object.
  CZNVisibleDecorObj(CZNVisualOwner* decor, int32_t anim, int32_t column, int32_t phase);
  ~CZNVisibleDecorObj() override;

  // Thread slots; the owner updates; state 0 shown; thread 56 starts at
  // once when the entity has the animation.
  void Start() override;
  uint32_t GetThreadCount() override { return 3; }
  void OnOtherThread(ThreadRecord* record) override;
  // Thread 56: play, wait the phase, play again, at most 12 at once.
  void DecorAnim(ThreadRecord* record);

  CZNVisualOwner* GetOwner() const { return m_owner; }
  void DetachOwner() { m_owner = nullptr; }
  int32_t GetPhase() const { return m_phase; }
  bool IsCounted() const { return m_counted; }
  // The decor grid cell this visual shows (for decor-grid decorations).
  TPoint GetCell() const { return m_cell; }
  uint32_t GetValue() const { return m_value; }
  // Marks a map tool's feedback decoration (the one about to be placed):
  // refreshing the view's decorations keeps it, and its destruction (by the
  // view's streaming or deletion too) clears `*ref`, the tool's reference.
  void SetFeedbackRef(CZNVisibleDecorObj** ref) { m_feedbackRef = ref; }
  bool IsFeedback() const { return m_feedbackRef != nullptr; }

 private:
  int32_t m_anim = 0;
  int32_t m_animColumn = 0;
  int32_t m_phase = 0;
  CZNVisualOwner* m_owner = nullptr;
  bool m_counted = false;
  TPoint m_cell{-1, -1};
  uint32_t m_value = 0;
  CZNVisibleDecorObj** m_feedbackRef = nullptr;
};

// A layer covering the viewport with one item (layer 0).
class CZNViewLayer : public CZNVisible {
  DM_DECLARE_CLASS(CZNViewLayer, CZNVisible)

 public:
  explicit CZNViewLayer(int32_t depth);
  ~CZNViewLayer() override;
  // Re-fits to the viewport; never discarded.
  bool OnViewChanged() override;

 protected:
  void Fit();
  CZNDrawItem m_item;
};

class CZNHealthBars : public CZNViewLayer {
  DM_DECLARE_CLASS(CZNHealthBars, CZNViewLayer)

 public:
  CZNHealthBars() : CZNViewLayer(1600) {}
  void Draw(CDC* dc, CZNDrawItem* item) override;
  // The bars are drawn once per dirty rectangle from a list of the object
  // visuals in drawing order, made at the first draw after a new frame
  // began or an object visual came or went.
  void BeginFrame() { m_relist = true; }
  void ForgetVisuals() { m_relist = true; }

 private:
  std::vector<CZNVisibleObj*> m_visuals;
  bool m_relist = true;
};

class CZNTranslucentUnits : public CZNViewLayer {
  DM_DECLARE_CLASS(CZNTranslucentUnits, CZNViewLayer)

 public:
  CZNTranslucentUnits() : CZNViewLayer(1070) {}
  void Draw(CDC* dc, CZNDrawItem* item) override;
  // A new frame: the list is rebuilt at the first draw.
  void BeginFrame() {
    m_units.clear();
    m_rebuild = true;
  }
  const std::vector<CZNVisibleObj*>& GetUnits() const { return m_units; }

 private:
  void Collect();

  bool m_rebuild = true;
  std::vector<CZNVisibleObj*> m_units;
};

// The water-steps generator: every 350000 / game speed ms of local game
// time, up to 20 units walking in water leave a "Watersteps" object.
class CZNWater : public CZNThreadable {
 public:
  // On the game's local manager (the steps follow this machine's view).
  CZNWater();
  ~CZNWater() override;
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }
  void Start();
  // One round; false when the steps end for this game.
  bool Tick();
};

// Makes one "Watersteps" object at the unit's drawn position, facing as the
// unit does, and starts its class's "idle" script (the ring plays, then the
// object erases itself; it also goes when that script ends). The object is
// this machine's alone: asynchronous handle, the local thread manager, no
// slot cell, no order (water_steps.cpp). False when the class, its "idle"
// method or the local manager is missing: the water steps end for the game.
bool CreateWaterStepsObject(CZNVisualOwner* unit);
// The water-step objects alive, and their deletion (with the generator).
int32_t CountWaterStepsObjects();
void DeleteWaterStepsObjects();

// The screen rectangle of an object: empty without entity; the entity's
// bounds at the drawn position, and with an animation moving it also at the
// movement's start. Coordinates are taken as 16-bit values.
TRect GetObjScreenRect(CZNVisualOwner* owner);
// The screen rectangle of decor value v at a decor cell's map point.
TRect GetDecorScreenRect(uint32_t value, int32_t mapX, int32_t mapY);
// Marks dirty every object visual whose object is no template (flag
// 0x8000000), so that each is drawn again (the fog of war went off);
// nothing without a view.
void InvalidateObjectVisuals();
// Deletes the grid decorations' visuals and creates those meeting the
// view's rectangle again (after the decor grid changed); decoration objects
// and a tool's feedback decoration keep theirs, and objects near the view
// are asked for visuals.
void RefreshViewDecors();
