#include "game/movement/formation.h"

#include <cmath>

#include "game/movement/path_retry.h"
#include "game/objects/unit.h"
#include "foundation/determinism_guard.h"

TPoint CZNFormObj::GetCenter() const {
  if (sampleNum != 0) return sampleCenter;
  return hero ? hero->GetPos() : TPoint{-1, -1};
}

int32_t CZNFormObj::GetRadius() const {
  if (memberCount > 0 && radius != 0) return radius;
  return hero ? hero->GetClassRadius() : 0;
}

TPoint CZNFormObj::GetDest() const {
  if (samplePath) {
    TPoint d;
    samplePath->GetDest(&d);
    return d;
  }
  return sampleCenter;
}

int32_t CZNFormObj::CreateNextSample() {
  if (!samplePath) return 0;
  TPoint p;
  int32_t duration = 0;
  if (!samplePath->NextPoint(&p, &duration)) {
    pathLive = 0;
    return 0;
  }
  samplePath->Advance();
  // The last sample ends the sample path: the formation has arrived.
  if (samplePath->GetSPath() && samplePath->GetSPath()->GetRemaining() == 0) pathLive = 0;
  const TPoint from = sampleNum ? sampleCenter : GetCenter();
  sampleDir = TPoint{p.x - from.x, p.y - from.y};
  sampleCenter = p;
  sampleNum += 1;
  for (const SlotPlace& s : slots)
    s.slot->sample = TPoint{p.x + s.offset.x, p.y + s.offset.y};
  const int64_t dx = sampleDir.x, dy = sampleDir.y;
  const int64_t len = int64_t(std::sqrt(double(dx * dx + dy * dy)));
  sampleEndTime += int32_t(len * minDuration / (minStep > 0 ? minStep : 1));
  return 1;
}

int32_t FormStepTime(int32_t a, int32_t proposed, int32_t c, int32_t d, int32_t e, int32_t f) {
  // A marching speed of no step per duration would divide by zero: the
  // step counts as at least 1.
  if (c < 1) c = 1;
  if (e < 1) e = 1;
  const int32_t t1 = int32_t(int64_t(100) * a * f / (int64_t(50) * e));
  const int32_t t2 = int32_t(int64_t(100) * a * d / (int64_t(250) * c));
  const uint32_t lower = uint32_t(proposed) < uint32_t(t1) ? uint32_t(proposed) : uint32_t(t1);
  return int32_t(uint32_t(t2) > lower ? uint32_t(t2) : lower);
}
