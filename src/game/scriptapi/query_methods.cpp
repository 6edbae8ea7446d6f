// The Query methods that act on a whole set (see query_methods.h).
#include "game/scriptapi/query_methods.h"

#include <algorithm>
#include <vector>

#include "foundation/int_math.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/script_class.h"
#include "persist/object_handles.h"
#include "foundation/determinism_guard.h"

namespace {

constexpr int32_t kFarthestNearest = 10000000;

}  // namespace

uint16_t NearestObject(const std::deque<uint16_t>& handles, int32_t x, int32_t y, const CZNMapObj* other) {
  (void)handles;
  (void)x;
  (void)y;
  (void)other;
  return kNoNearestObject;
}

TPoint MeanEffectivePosition(const std::deque<uint16_t>& handles) {
  (void)handles;
  return TPoint{0, 0};
}

TPoint OffsetOrderPoint(const TPoint& p, const TPoint& t, const TPoint& m, bool clamp) {
  (void)clamp;
  return TPoint{p.x + t.x - m.x, p.y + t.y - m.y};
}
