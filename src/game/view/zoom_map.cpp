#include "game/view/zoom_map.h"

#include "gfx/bitmap.h"
#include "script/script_host.h"

namespace {
CZNZoomMap* g_zoomMap = nullptr;
}

TPoint ZoomMapScale::WorldToZoom(const TPoint& world) const {
  if (worldWidth <= 1 || worldHeight <= 1) return TPoint{0, 0};
  return TPoint{static_cast<int32_t>(int64_t(world.x - worldLeft) * (imageWidth - 1) / (worldWidth - 1)),
                static_cast<int32_t>(int64_t(world.y - worldTop) * (imageHeight - 1) / (worldHeight - 1))};
}
TPoint ZoomMapScale::ZoomToWorld(const TPoint& zoom) const {
  if (imageWidth <= 1 || imageHeight <= 1) return TPoint{worldLeft, worldTop};
  return TPoint{static_cast<int32_t>(int64_t(zoom.x) * (worldWidth - 1) / (imageWidth - 1)) + worldLeft,
                static_cast<int32_t>(int64_t(zoom.y) * (worldHeight - 1) / (imageHeight - 1)) + worldTop};
}
TPoint ZoomMapScale::MapToZoom(const TPoint& map) const { return WorldToZoom(map); }

void BuildZoomMapSpans(const CZNMap&, const ZoomMapScale&, int32_t, ZoomMapSpans* out) { out->columns.clear(); }
void ApplyZoomMapSpans(const ZoomMapSpans&, CBitmap*, CBitmap*, uint16_t) {}
void CollectZoomMapDots(const CZNMap&, const ZoomMapScale&, int32_t, bool, std::vector<ZoomMapDot>* out) {
  out->clear();
}
void PlotZoomMapDots(const std::vector<ZoomMapDot>&, CBitmap*) {}
uint16_t LightenZoomMapColour(uint16_t c) { return c; }

CZNZoomMap::CZNZoomMap(CWindow* parent, uint16_t keyCode) : CUITemplateDlg(parent) { m_toggleKeys[0] = keyCode; }
CZNZoomMap::~CZNZoomMap() {
  delete m_image;
  delete m_background;
  if (g_zoomMap == this) g_zoomMap = nullptr;
}
void CZNZoomMap::SetBackground(const TShortRect&, CBitmap*) {}
TShortPoint CZNZoomMap::GetImageOrigin() { return TShortPoint{m_imageRect.left, m_imageRect.top}; }
TPoint CZNZoomMap::GetOffset() { return m_offset; }
void CZNZoomMap::SetOffset(int32_t x, int32_t y) { m_offset = TPoint{x, y}; }
void CZNZoomMap::Show() { m_shown = 1; }
void CZNZoomMap::Hide() { m_shown = 0; }
void CZNZoomMap::Toggle() { m_shown ? Hide() : Show(); }
void CZNZoomMap::SetLocked(bool locked) { m_locked = locked ? 1 : 0; }
void CZNZoomMap::OnKey(uint32_t, uint32_t) {}
int32_t CZNZoomMap::OnPictureClick(uint32_t, const TPoint&, uint16_t) { return 0; }
void CZNZoomMap::ResetCentre() {}
void CZNZoomMap::Invalidate() { CUITemplateDlg::Invalidate(nullptr, true); }
void CZNZoomMap::Rebuild() {}
CBitmap* CZNZoomMap::TakeImage(bool clear) {
  CBitmap* b = m_image;
  if (clear) m_image = nullptr;
  return b;
}
void CZNZoomMap::Resume() {
  if (m_suspend > 0) --m_suspend;
}
TPoint CZNZoomMap::ZoomToMap(const TPoint& p) { return p; }
void CZNZoomMap::Paint(CDC*, const TShortRect&) {}
int32_t CZNZoomMap::OnMessage(HeapMessage* msg) { return CUITemplateDlg::OnMessage(msg); }
void CZNZoomMap::OnMouseNotify(uint32_t code, TShortPoint point) { CUITemplateDlg::OnMouseNotify(code, point); }
const char* CZNZoomMap::BuildZoomMap() { return nullptr; }

CZNZoomMapIcon::CZNZoomMapIcon(int32_t x, int32_t y, CImage* img, int32_t)
    : CUIControl(g_zoomMap, nullptr, 0, 0, 0, nullptr), mapX(x), mapY(y), image(img) {}
CZNZoomMapIcon::~CZNZoomMapIcon() = default;
void CZNZoomMapIcon::SetFrame(int32_t c, int32_t r) { frameColumn = c, frameRow = r; }
void CZNZoomMapIcon::MoveTo(int32_t x, int32_t y) { mapX = x, mapY = y; }
void CZNZoomMapIcon::Paint(CDC*, const TShortRect&) {}
void CZNZoomMapIcon::Place() {}

CZNZoomMapOutlineIcon::CZNZoomMapOutlineIcon(CZNSettlement* s)
    : CUIControl(g_zoomMap, nullptr, 0, 0, 0, nullptr), settlement(s) {}
CZNZoomMapOutlineIcon::~CZNZoomMapOutlineIcon() {
  delete colourOutline;
  delete blackOutline;
}
void CZNZoomMapOutlineIcon::Paint(CDC*, const TShortRect&) {}
bool CZNZoomMapOutlineIcon::HitTest(TShortPoint) { return false; }
int32_t CZNZoomMapOutlineIcon::OnMessage(HeapMessage* msg) { return CUIControl::OnMessage(msg); }
void CZNZoomMapOutlineIcon::OnMouseNotify(uint32_t code, TShortPoint p) { CUIControl::OnMouseNotify(code, p); }
void CZNZoomMapOutlineIcon::UpdateVisibility() {}

CZNSettlementIcon::CZNSettlementIcon(CZNSettlement* s, int32_t x, int32_t y, CImage* img)
    : CZNZoomMapIcon(x, y, img, 0), settlement(s) {}
CZNSettlementIcon::~CZNSettlementIcon() = default;
int32_t CZNSettlementIcon::OnMessage(HeapMessage* msg) { return CZNZoomMapIcon::OnMessage(msg); }
void CZNSettlementIcon::OnMouseNotify(uint32_t code, TShortPoint p) { CZNZoomMapIcon::OnMouseNotify(code, p); }
void CZNSettlementIcon::Paint(CDC* dc, const TShortRect& clip) { CZNZoomMapIcon::Paint(dc, clip); }
void CZNSettlementIcon::UpdateState() {}

CWindow* CreateSettlementZoomIcon(CZNSettlement*) { return nullptr; }
CZNZoomMap* GetZoomMap() { return g_zoomMap; }
CZNZoomMapInterface* GetZoomMapInterface() { return g_zoomMap; }
CZNZoomMap* CreateZoomMap(CWindow* desktop, uint16_t keyCode) {
  DestroyZoomMap();
  g_zoomMap = new CZNZoomMap(desktop, keyCode);
  return g_zoomMap;
}
void DestroyZoomMap() {
  CZNZoomMap* z = g_zoomMap;
  g_zoomMap = nullptr;
  delete z;
}
void RefreshZoomMapOutlineIcons() {}
int32_t RegisterZoomMapFunctions(ScriptHost*) { return 0; }
