// Selection highlights and terrain overlays (see highlights.h).
#include "game/view/highlights.h"

DM_DEFINE_CLASS(CZNHighlight)

CZNHighlight::CZNHighlight(ThreadManager* manager) : CZNThreadable(manager, false, false) { AllocThreadSlots(); }
void CZNHighlight::OnThread(ThreadRecord*) {}
void CZNHighlight::Flash(ThreadRecord*) {}

void AddSelectionHighlight(CZNMapObj*) {}
bool GetSelectionHighlight(uint16_t, int32_t* kind, int32_t* count) {
  *kind = 0;
  *count = -1;
  return false;
}
void RemoveSelectionHighlight(uint16_t) {}
void ClearSelectionHighlights() {}
uint32_t GetSelectionHighlightCount() { return 0; }
HighlightRates ReadHighlightRates() { return HighlightRates(); }
void AddTerrainOverlay(TerrainOverlayFn) {}
void RemoveTerrainOverlay(TerrainOverlayFn) {}
bool HasTerrainOverlay(TerrainOverlayFn) { return false; }
uint32_t GetTerrainOverlayCount() { return 0; }
void DrawTerrainOverlays(CDC*, const TRect&) {}
void PassabilityOverlay(CDC*, const TRect&) {}
void UnitCircleOverlay(CDC*, const TRect&) {}
void AIZoneOverlay(CDC*, const TRect&) {}
uint16_t AIZoneColour(int32_t) { return 0; }
