// Entities: the drawable definition of a kind of thing on the map (a unit,
// a building, a tree), read once from its ".ent.xml" file and shared by every
// object, decoration and visual that shows it (the cache: entity_cache.h).
//
// An entity holds up to 32 images (frame grids: columns are variations,
// rows frames), 32 layers drawn from them at their own depths, 8 named
// states (still pictures), 28 animations, 64 typed points and an optional
// footprint grid. Indices in the file are 1-based; references between the
// tables are stored 0-based, and one that points outside its table is stored
// as none (-1, or 0xFFFF for a state's animation) so that users need check
// only for none. `bounds` is the union of every frame any layer or
// animation can show, relative to the entity's position.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CZNImage;
class CXmlReader;
struct XmlElement;
template <uint32_t C, uint32_t B>
class ZNGrid;

struct TZNEntityPoint {
  int32_t x = 0;
  int32_t y = 0;
  int32_t type = 0;  // 0 to 15
};

struct TZNEntityState {
  char name[16] = {};
  int32_t image = -1;     // 0-based image index, -1 none
  int32_t imageRow = 0;   // 0-based row, -1 when not given
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  uint16_t animIndex = 0xFFFF;  // 0-based, 0xFFFF none
  uint16_t animFrame = 0xFFFF;
};

struct TZNEntityLayer {
  char name[16] = {};
  int32_t image = -1;  // 0-based image index, -1 none
  int32_t z = 0;       // depth added to the object's; 1000 and more: high layer
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t sortOffsetX = 0;
  int32_t sortOffsetY = 0;
  uint8_t percent = 100;
};

struct CZNAnim {
  static constexpr int32_t kMaxFrames = 64;

  CZNAnim();

  char name[16] = {};
  int32_t startState = -1;  // 0-based state, -1 none
  int32_t endState = -1;
  int32_t frames = 0;
  int32_t duration = 0;  // the sum of the frame durations once read
  int32_t defaultDuration = 100;
  int32_t actionTime = 0;
  int32_t replaceImage[32];      // per layer, 0-based image, -1 none
  int32_t replaceOffset[32][2];  // per layer (x, y)
  int32_t frameDuration[kMaxFrames] = {};
  int32_t step = 1;
};

class CZNEntity {
 public:
  static constexpr int32_t kMaxImages = 32;
  static constexpr int32_t kMaxPoints = 64;
  static constexpr int32_t kMaxStates = 8;
  static constexpr int32_t kMaxLayers = 32;
  static constexpr int32_t kMaxAnims = 28;
  static constexpr int32_t kMaxPath = 511;

  CZNEntity() = default;
  // Deletes footprint, images, anims and mask.
  ~CZNEntity();
  CZNEntity(const CZNEntity&) = delete;
  CZNEntity& operator=(const CZNEntity&) = delete;

  // Copies (x, y) of the points of one type, in index order, up to
  // maxCount pairs; answers how many were copied.
  int32_t GetPoints(int32_t type, TPoint* out, int32_t maxCount) const;

  // The image of a 0-based index, or null (none, empty or outside).
  CZNImage* ImageAt(int32_t index) const {
    return index >= 0 && index < kMaxImages ? images[index] : nullptr;
  }
  // The anim of a 0-based index, or null.
  CZNAnim* AnimAt(int32_t index) const {
    return index >= 0 && index < kMaxAnims ? anims[index] : nullptr;
  }

  // The steps after reading: anim durations, bounds, file name.
  void Finish(const char* path);

  char name[16] = {};
  char type[64] = {};
  char fileName[512] = {};
  int32_t variations = 0;
  TRect bounds{0, 0, -1, -1};
  ZNGrid<16, 1>* footprint = nullptr;  // pass grid, or null
  int32_t maskBuilt = 0;
  ZNGrid<16, 1>* mask = nullptr;  // occlusion mask built by the view, or null
  TRect footprintBounds{1, 1, -1, -1};
  int32_t imageCount = 0;
  CZNImage* images[kMaxImages] = {};
  int32_t pointCount = 0;
  TZNEntityPoint points[kMaxPoints];
  uint32_t pointTypeMask = 0;
  int32_t stateCount = 0;
  TZNEntityState states[kMaxStates];
  int32_t layerCount = 0;
  TZNEntityLayer layers[kMaxLayers];
  int32_t animCount = 0;
  CZNAnim* anims[kMaxAnims] = {};
};

// The element callbacks of an entity file ("Entity.xmlRead" for the
// document, "Anim.xmlRead" for the children of an anim element). They use
// the load-time values that Entity.ReallyLoad sets; each answers null or
// "BADPARAMS" for an element it rejects (the reader reads on).
int32_t EntityXmlRead(CXmlReader* reader, XmlElement* element, int32_t isStart);
int32_t AnimXmlRead(CXmlReader* reader, XmlElement* element, int32_t isStart);
// The last element answer of the callbacks (tests).
const char* EntityLastElementResult();
