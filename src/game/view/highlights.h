// Two small services of the view: selection highlights and terrain overlays.
//
// A selection highlight makes an object flash for a while after the player
// clicked it or gave it an order: one record per object handle, each a
// threadable on the game's real-time manager whose thread 65 counts the
// flashes and asks the object to refresh its visual; the visual update reads
// the record's kind and count (GetSelectionHighlight). Records are view, not
// game state: nothing of them is saved and they never touch the game's
// synchronised threads.
//
// Terrain overlays are debug drawings painted into each composed flat
// terrain strip (TerrainRenderer::RenderFlatStrip): a callback list, called
// in order with a drawing context on the strip (origin at its top-left) and
// the strip's map rectangle. Strip pixel of a map point (x, y):
// (x - left, ((y * 181) >> 8) - ((top * 181) >> 8)).
// Main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "persist/threadable.h"

class CDC;
class MapSlotObj;

// Flash kinds of a highlight record.
enum : int32_t {
  kHighlightEnemy = 1,
  kHighlightFriend = 2,
  kHighlightBuilding = 3,
  kHighlightSelectedBuilding = 4,
};

class CZNHighlight : public CZNThreadable {
  DM_DECLARE_CLASS(CZNHighlight, CZNThreadable)

 public:
  static constexpr uint32_t kThreadId = 65;

  // On the game's real-time manager; handle 0xFFFF, count -1.
  explicit CZNHighlight(ThreadManager* manager);
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }
  // Thread 65: one flash (or the end of the record).
  void Flash(ThreadRecord* record);

  uint16_t object = 0xFFFF;
  int32_t count = -1;
  int32_t kind = 0;
  int32_t period = 0;
  int32_t flashes = 0;
};

// Chooses kind, period and flash count for `object` and starts its
// highlight, or restarts the existing record at count 0 (its flash count
// stays). Nothing without a game or a real-time manager.
void AddSelectionHighlight(MapSlotObj* object);
// The kind and count of the handle's highlight: true when a record exists;
// otherwise kind 0 and count -1.
bool GetSelectionHighlight(uint16_t handle, int32_t* kind, int32_t* count);
// Deletes the handle's record (nothing when there is none).
void RemoveSelectionHighlight(uint16_t handle);
// Deletes every record (the game ends).
void ClearSelectionHighlights();
// Number of live records (tests, tools).
uint32_t GetSelectionHighlightCount();

// Periods (game-time ms) and counts from "data/znConst.ini" [GamePlay]:
// "RateEnemy", "RateFriend", "RateBuilding", "RateBuildingSel" and the flash
// count "BuildingSelBright". A missing key reads as the default here.
struct HighlightRates {
  int32_t enemy = 250;
  int32_t friendly = 250;
  int32_t building = 250;
  int32_t buildingSel = 100;
  int32_t buildingSelBright = 6;
};
HighlightRates ReadHighlightRates();

// --- Terrain overlays ---

typedef void (*TerrainOverlayFn)(CDC* dc, const TRect& mapRect);

// Appends the callback (duplicates allowed).
void AddTerrainOverlay(TerrainOverlayFn fn);
// Removes every entry equal to the callback.
void RemoveTerrainOverlay(TerrainOverlayFn fn);
bool HasTerrainOverlay(TerrainOverlayFn fn);
uint32_t GetTerrainOverlayCount();
// Calls every overlay in list order (the terrain renderer, after a strip).
void DrawTerrainOverlays(CDC* dc, const TRect& mapRect);

// The passability grid: a 10 x 10 outline per 16-unit pass cell, black when
// blocked, white otherwise.
void PassabilityOverlay(CDC* dc, const TRect& mapRect);
// A circle of radius 30 around each live unit (and each destination lock).
void UnitCircleOverlay(CDC* dc, const TRect& mapRect);
// The computer opponent's zones, one colour per zone index.
void AIZoneOverlay(CDC* dc, const TRect& mapRect);
// The 5-5-5 colour of AI zone z (0: black).
uint16_t AIZoneColour(int32_t zone);
