/*
 * Walks a route of map points in steps of nearly equal length, and saves and loads that walk.
 * ComputeLength has to run once the points and the step size are set, because a remaining length
 * of 0 ends the walk. After that NextPoint and Advance alternate: the first splits a segment into
 * steps on entering it and hands out a point, the second counts the step and shortens the
 * remaining length. The rest serves loading: a check that an owned object is new, and the
 * registration of the movement classes.
 */
#include "game/movement/path.h"

#include "game/movement/formation.h"

#include <climits>
#include <cstdlib>

#include <new>

#include "foundation/int_math.h"
#include "game/movement/dest_lock.h"
#include "game/movement/formation.h"
#include "game/movement/path_coop.h"
#include "game/movement/path_retry.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/gate.h"
#include "persist/class_registry.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_binary.h"

DM_DEFINE_CLASS(CZNPath)
DM_DEFINE_CLASS(CZNSPath)

namespace {

uint32_t SegmentLength(const TPoint& a, const TPoint& b) {
  // |dx| and |dy| are below 2^32: each square fits in 64 unsigned bits, and
  // a sum beyond 32 bits saturates anyway.
  const uint64_t dx = uint64_t(std::llabs(int64_t(b.x) - a.x)), dy = uint64_t(std::llabs(int64_t(b.y) - a.y));
  const uint64_t dx2 = dx * dx, dy2 = dy * dy;
  // Clamping before the root caps a length at 65535: a dx of 65536 already squares to 2^32 and
  // saturates.
  const uint64_t d2 = dx2 > 0xFFFFFFFFu || dy2 > 0xFFFFFFFFu ? 0xFFFFFFFFu : dx2 + dy2;
  return IntSqrt(d2 > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(d2));
}

// Loaded points lie within this distance of the origin on either axis:
// 32 times the largest map, far enough for any point a walk can name, and
// near enough that the 16.16 step arithmetic cannot overflow.
constexpr int32_t kMaxPointCoord = 1 << 20;

}  // namespace

void CZNSPath::ComputeLength() {
  steplen = int32_t(uint32_t(stepsize) << 16);
  int64_t sum = 0;
  // Points (0,0), (30,40), (30,140) give 50 + 100 = 150 units, stored as 150 << 16.
  for (size_t i = 1; i < points.size(); ++i) sum += int64_t(SegmentLength(points[i - 1], points[i])) << 16;
  pathleft = sum > INT32_MAX ? INT32_MAX : int32_t(sum);
}

// Asking again without Advance gives the same point, since only Advance moves stepsdone.
int32_t CZNSPath::NextPoint(TPoint* out, int32_t* duration) {
  (void)duration;
  if (pathleft == 0) return 0;
  if (steps != stepsdone && (segment < 1 || size_t(segment) >= points.size())) return 0;
  // Equal counts mean that the current segment is used up, or that none was entered yet: a new
  // path has 0 and 0 and goes on to segment 1.
  if (steps == stepsdone) {
    segment += 1;
    if (segment < 1 || size_t(segment) >= points.size()) return 0;
    const TPoint& a = points[segment - 1];
    const TPoint& b = points[segment];
    int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    uint64_t len = SegmentLength(a, b);
    uint64_t size = uint32_t(stepsize);
    uint64_t n = size ? len / size : 0;
    uint64_t d = n ? (len << 16) / n : 0;
    uint64_t e = (len << 16) / (n + 1);
    int64_t want = int64_t(size << 16);
    // Picks the step count whose step length is closer to the wanted one; a tie goes to fewer,
    // longer steps. Length 100 with step size 24 gives n = 4: four steps of 25 miss by 1, five of
    // 20 miss by 4, so four are taken. A segment shorter than one step has n = 0 and is walked in
    // a single step.
    bool fewer = n > 0 && std::llabs(int64_t(e) - want) >= std::llabs(int64_t(d) - want);
    steps = int32_t(fewer ? n : n + 1);
    step.x = int32_t((dx << 16) / steps);
    step.y = int32_t((dy << 16) / steps);
    steplen = int32_t(fewer ? d : e);
    stepsdone = 0;
    if (step.x == 0 && step.y == 0) {
      // A segment of length 0 ends the walk, and keeps ending it when asked
      // again (the segment is entered anew on every call).
      segment -= 1;
      steps = stepsdone = 0;
      return 0;
    }
  }
  int32_t k = stepsdone + 1;
  // The last step lands on the stored point itself, because the divided step is truncated: 100
  // units in 3 steps give 2184533 a step, and three of those shift down to 99.
  if (k == steps) {
    *out = points[segment];
  } else {
    const TPoint& a = points[segment - 1];
    // Counted from the segment's start each time, so rounding errors do not add up from step to
    // step.
    out->x = int32_t(a.x + ((int64_t(k) * step.x) >> 16));
    out->y = int32_t(a.y + ((int64_t(k) * step.y) >> 16));
  }
  return 1;
}

void CZNSPath::Advance() {
  stepsdone += 1;
  // The last step of the last segment sets the remaining length to exactly 0, whatever rounding
  // has left over, and NextPoint then ends the walk.
  if (stepsdone == steps && size_t(segment) + 1 == points.size()) {
    pathleft = 0;
    return;
  }
  int64_t left = int64_t(pathleft) - steplen;
  if (left <= 0) {
    // Only a route saturated above 32767 units runs dry before its last
    // step: its remaining length is measured again from the points.
    left = int64_t(steps - stepsdone) * steplen;
    for (size_t i = size_t(segment) + 1; i < points.size(); ++i)
      left += int64_t(SegmentLength(points[i - 1], points[i])) << 16;
    // At least 1 must remain here, as 0 would end the walk before its last step.
    if (left <= 0) left = 1;
  }
  pathleft = left > INT32_MAX ? INT32_MAX : int32_t(left);
}

void CZNSPath::GetEndPoint(TPoint* out) {
  if (points.empty())
    *out = TPoint{-1, -1};
  else
    *out = points.back();
}

void CZNSPath::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "ZNSPath");
  {
    TPersistXmlSection props(stream, "properties");
    stream->PersistLong(&stepsize, "stepsize");
    stream->PersistInt(&success, "success");
    stream->PersistLong(&pathleft, "pathleft");
    stream->PersistLong(&segment, "segment");
    stream->PersistLong(&steps, "steps");
    stream->PersistLong(&stepsdone, "stepsdone");
    stream->PersistLong(&steplen, "steplen");
    stream->PersistPoint(&step, "step");
    int32_t count = int32_t(points.size());
    stream->PersistLong(&count, "pointcount");
    if (stream->IsLoading()) {
      if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
      // The count is checked against the stream before the vector is sized by it, so a damaged
      // count cannot cause a huge allocation.
      stream->CheckCount(uint32_t(count), 8);
      points.assign(size_t(count), TPoint{});
    }
  }
  for (TPoint& p : points) {
    TPersistXmlSection pt(stream, "point");
    stream->PersistPoint(&p, "pt");
    if (stream->IsLoading() && (p.x < -kMaxPointCoord || p.x > kMaxPointCoord || p.y < -kMaxPointCoord ||
                                p.y > kMaxPointCoord))
      throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  // The walk state must name a segment of the loaded points.
  if (stream->IsLoading() &&
      (segment < 0 || size_t(segment) > points.size() || steps < 0 || stepsdone < 0 ||
       stepsdone > steps || pathleft < 0 || (steps != stepsdone && segment < 1)))
    throw CZNPersistException(ERR_INVALIDFORMAT);
}

CZNPersistent* PersistOwnedObject(CZNPersistStream* stream, CZNPersistent* object,
                                  const char* tag) {
  // Stays null when saving and on a load stream of another kind, and the ownership check is then
  // skipped.
  auto* load = stream->IsLoading() ? KindOf<CZNPersistStreamLoad>(stream) : nullptr;
  const uint32_t before = load ? load->GetCreatedCount() : 0;
  CZNPersistent* got = stream->PersistObject(object, tag);
  // A newly loaded object takes the first free place in the created list, index `before`, ahead of
  // objects nested in it. An unchanged count, or another object in that place, shows a back
  // reference. Null passes as a valid result.
  if (load && got && (load->GetCreatedCount() == before || load->GetCreatedObject(before) != got))
    throw CZNPersistException(ERR_INVALIDFORMAT);
  return got;
}

namespace {
template <class T>
CZNPersistent* MakeForLoading() {
  // Gives null instead of throwing when memory runs out.
  return new (std::nothrow) T();
}
}  // namespace

void RegisterMovementClasses() {
  // Without a class registry nothing is registered and no error is raised, so the registry has to
  // exist before this call.
  if (!g_classRegistry) return;
  g_classRegistry->Register(12, CZNDestLock::s_className, MakeForLoading<CZNDestLock>);
  g_classRegistry->Register(13, CZNPathRetry::s_className, MakeForLoading<CZNPathRetry>);
  g_classRegistry->Register(14, CZNPathCoop::s_className, MakeForLoading<CZNPathCoop>);
  g_classRegistry->Register(15, CZNSPath::s_className, MakeForLoading<CZNSPath>);
  g_classRegistry->Register(38, CZNFormObj::s_className, MakeForLoading<CZNFormObj>);
  // Gates belong with the paths that close their lines.
  RegisterGateClasses();
  g_classRegistry->Register(68, CZNTilePathfinder::s_className, MakeForLoading<CZNTilePathfinder>);
  RegisterSmartPathfinderClass();
}
