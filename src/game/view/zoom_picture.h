// Whole-map pictures of the zoom map and the entity icons they are made of.
//
// BuildZoomMapPicture makes the zoom map's background in the view's
// projection from small pre-shrunk terrain tiles and transition masks
// ("assets/minimap/zoom%d/terrain/..."), warped by heights, shaded by
// light, with every non-unit object and decoration drawn as its icon
// ("assets/minimap/zoom%d/entities/NAME.bmp", made by ShrinkEntities at
// build time). Missing tiles, masks, icons or outlines are left undrawn;
// the picture is still made. BuildMiniMap renders the map through the real
// view instead. Settlement outlines ("assets/outlines/zoom%d/KIND_NAME.bmp")
// are loaded here for the zoom map's outline icons.
//
// ShrinkEntities and BuildMiniMap write files: as script functions they act
// only with Console or DebugKeys set, and only inside the game folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/geometry.h"

class CBitmap;
class CZNEntity;
class CZNMap;
class CZNTerrainType;

// z of a picture for a view scroll width: the smallest 2^k with
// (scrollWidth + 1) / 1024 < 2^k. *k gets k when given.
int32_t ZoomPictureZoom(int32_t scrollWidth, int32_t* k = nullptr);
// The outline zoom of a map: 8, 16, 32 for right edges 8191, 16383, 32767,
// else 0.
int32_t OutlineZoomOfMap(int32_t mapRight);

// Per picture: entity -> its loaded icon (null: none, not retried).
struct ZoomIconCache {
  int32_t zoom = 8;
  std::map<const CZNEntity*, CBitmap*> icons;
  ~ZoomIconCache();
  void Clear();
};
CBitmap* GetEntityIcon(ZoomIconCache* cache, const CZNEntity* entity);
// Alpha-blends the icon centred on (x, y) into a 24-bit picture.
void DrawEntityIcon(CBitmap* picture, int32_t x, int32_t y, ZoomIconCache* cache, const CZNEntity* entity);
void BlendIcon(CBitmap* picture24, int32_t x, int32_t y, CBitmap* icon32);

// What a picture is made from (the game's terrain types and season, the
// view's scroll bounds).
struct ZoomPictureInput {
  const CZNMap* map = nullptr;
  const CZNTerrainType* terrainTypes = nullptr;
  int32_t terrainTypeCount = 0;
  int32_t season = 0;
  TRect scrollBounds;  // the view's
  bool icons = true;
};
// Sizes of the stages (tests): z, k, picture C, final E.
struct ZoomPictureSizes {
  int32_t zoom = 0, k = 0;
  int32_t width = 0, height = 0;            // C
  int32_t finalWidth = 0, finalHeight = 0;  // E
};
ZoomPictureSizes ZoomPictureSizesFor(const CZNMap& map, const TRect& scrollBounds);
// Makes the final 16-bit picture E in *out (owned by the caller); the
// error of a bitmap that cannot be made.
const char* MakeZoomMapPicture(const ZoomPictureInput& input, CBitmap** out);
// The transition mask number of a cell for `type`: 8*(corner 0 has it) +
// 4*(corner 1) + 2*(corner 2) + (corner 3); the mask file blended is
// "c" (even rows) or "d" (odd rows) of m xor 15.
int32_t ZoomMaskNumber(const uint8_t corners[4], int32_t type);
std::string ZoomMaskFileName(int32_t zoom, bool oddRow, int32_t mask);

// BuildZoomMapPicture: an empty name keeps the picture as the map's zoom-map
// picture (GetMapZoomPicture); otherwise it is saved as a BMP file.
const char* BuildZoomMapPicture(const char* fileName);
// The map's zoom-map picture (owned by the zoom picture store, dropped with
// ClearMapZoomPicture), or null.
CBitmap* GetMapZoomPicture();
void SetMapZoomPicture(CBitmap* picture);
void ClearMapZoomPicture();

// The game screen's step: builds the map's picture when it has none, hands
// it to the zoom map over `mapWindowRect` (or over the map's stored zoom
// rectangle when that is wider than one unit) less the rows the game
// screen's bars cover (CZNView::SetCoveredRows), and drops it.
void GiveZoomMapItsPicture(const TShortRect& mapWindowRect);

// The outline bitmap of an entity ("color" or "black") rescaled by the zoom
// map's picture-to-world ratio; null when missing or the ratio's divisor is 0.
CBitmap* LoadEntityOutline(const CZNEntity* entity, const char* kind);

// One entity's icon for zoom z from its 32-bit drawing D (1536 x 1536,
// origin at 768, 768): null when nothing was drawn.
CBitmap* ShrinkEntityDrawing(CBitmap* drawing32, int32_t zoom);
// Makes every entity icon under "assets/"; the number of icon files written.
int32_t ShrinkEntities(std::string* trace = nullptr);
// Renders the whole map through the view into a 16-bit BMP file of
// (scroll width) >> (k - 1) by (scroll height) >> (k - 1) pixels (k of
// ZoomPictureZoom, at least 1): the console is cleared and the fog of war
// switched off while the view is moved over its scroll bounds, then the
// viewport and the fog are put back. "BADPARAMS" without a map, a view or a
// file name; "ALLOCFAIL"; else the file's error. Writes any path it is
// given: the script function's form is BuildMiniMapChecked.
const char* BuildMiniMap(const char* fileName);
// The script functions' forms: "ACCESSDENIED" unless Config.ini [system]
// Console or DebugKeys is set and the name stays inside the game folder.
const char* BuildMiniMapChecked(const char* fileName);
const char* ShrinkEntitiesChecked(int32_t* written);
