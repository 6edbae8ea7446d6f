#include "game/view/zoom_picture.h"

#include "gfx/bitmap.h"

namespace {
CBitmap* g_mapZoomPicture = nullptr;
}

int32_t ZoomPictureZoom(int32_t scrollWidth, int32_t* kOut) {
  const int32_t q = (scrollWidth + 1) / 1024;
  int32_t k = 0;
  while ((1 << k) <= q && k < 30) ++k;
  if (kOut) *kOut = k;
  return 1 << k;
}
int32_t OutlineZoomOfMap(int32_t right) {
  return right == 8191 ? 8 : right == 16383 ? 16 : right == 32767 ? 32 : 0;
}
ZoomIconCache::~ZoomIconCache() { Clear(); }
void ZoomIconCache::Clear() {
  for (auto& e : icons) delete e.second;
  icons.clear();
}
CBitmap* GetEntityIcon(ZoomIconCache*, const CZNEntity*) { return nullptr; }
void DrawEntityIcon(CBitmap*, int32_t, int32_t, ZoomIconCache*, const CZNEntity*) {}
void BlendIcon(CBitmap*, int32_t, int32_t, CBitmap*) {}
ZoomPictureSizes ZoomPictureSizesFor(const CZNMap&, const TRect&) { return {}; }
const char* MakeZoomMapPicture(const ZoomPictureInput&, CBitmap** out) {
  *out = nullptr;
  return nullptr;
}
int32_t ZoomMaskNumber(const uint8_t c[4], int32_t t) {
  return 8 * (c[0] == t) + 4 * (c[1] == t) + 2 * (c[2] == t) + (c[3] == t);
}
std::string ZoomMaskFileName(int32_t, bool, int32_t) { return {}; }
const char* BuildZoomMapPicture(const char*) { return nullptr; }
CBitmap* GetMapZoomPicture() { return g_mapZoomPicture; }
void SetMapZoomPicture(CBitmap* p) {
  if (p != g_mapZoomPicture) delete g_mapZoomPicture;
  g_mapZoomPicture = p;
}
void ClearMapZoomPicture() { SetMapZoomPicture(nullptr); }
CBitmap* LoadEntityOutline(const CZNEntity*, const char*) { return nullptr; }
CBitmap* ShrinkEntityDrawing(CBitmap*, int32_t) { return nullptr; }
int32_t ShrinkEntities(std::string*) { return 0; }
const char* BuildMiniMap(const char*) { return nullptr; }
const char* BuildMiniMapChecked(const char* fileName) { return BuildMiniMap(fileName); }
const char* ShrinkEntitiesChecked(int32_t* written) {
  *written = ShrinkEntities();
  return nullptr;
}
void GiveZoomMapItsPicture(const TShortRect&) {}
