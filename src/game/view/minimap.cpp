#include "game/view/minimap.h"

#include "gfx/bitmap.h"
#include "script/script_host.h"

const char kMiniMapCheatText[] = "I'm a cheater. Just used the MiniMap.";

namespace {
CZNMiniMap* g_miniMap = nullptr;
TShortRect g_miniMapRect{751, 80, 1024, 372};
}  // namespace

int32_t MiniMapShift(int32_t width, bool large) {
  int32_t c = 10;
  while (c < 31 && (int64_t(1) << c) < width) ++c;
  return c - (large ? 9 : 8);
}
int32_t MiniMapShade(int32_t v, int32_t l) {
  const int32_t r = v + v * (l - 16) / 20;
  return r < 0 ? 0 : r > 31 ? 31 : r;
}
const char* BuildMinimapImage(const CZNMap&, CBitmap**, int32_t, int32_t, bool, bool) { return nullptr; }

CZNMiniMap::CZNMiniMap(CWindow* parent) : CUITemplateDlg(parent) { g_miniMap = this; }
CZNMiniMap::~CZNMiniMap() {
  if (g_miniMap == this) g_miniMap = nullptr;
  delete m_image;
}
void CZNMiniMap::WindowRectAt(TShortRect*) const {}
const char* CZNMiniMap::BuildMinimap(int32_t, int32_t) { return nullptr; }
void CZNMiniMap::SetRect(const TShortRect& r, bool i, bool m) { CUITemplateDlg::SetRect(r, i, m); }
void CZNMiniMap::Paint(CDC*, const TShortRect&) {}
void CZNMiniMap::PaintOverlay(CDC*, const TShortRect&) {}
void CZNMiniMap::OnMouseNotify(uint32_t code, TShortPoint p) { CUITemplateDlg::OnMouseNotify(code, p); }
int32_t CZNMiniMap::OnMessage(HeapMessage* msg) { return CUITemplateDlg::OnMessage(msg); }
void CZNMiniMap::OnNotify(uint32_t code, uintptr_t a, uintptr_t b) { CUITemplateDlg::OnNotify(code, a, b); }
void CZNMiniMap::OnCreate() { CUITemplateDlg::OnCreate(); }
TPoint CZNMiniMap::MapToArea(const TPoint& p) const { return p; }
TPoint CZNMiniMap::AreaToMap(const TPoint& p) const { return p; }
void CZNMiniMap::ReadArea() {}
void CZNMiniMap::SetTitle() {}
void CZNMiniMap::ToggleLarge() {}
void CZNMiniMap::DragTo(TShortPoint) {}

CZNMiniMap* GetMiniMap() { return g_miniMap; }
TShortRect GetMiniMapRect() { return g_miniMapRect; }
void ToggleMiniMap() {}
void SetMiniMapRect(int32_t, int32_t, int32_t, int32_t) {}
void CloseMiniMap() { delete g_miniMap; }
int32_t RegisterMiniMapFunctions(ScriptHost*) { return 0; }
