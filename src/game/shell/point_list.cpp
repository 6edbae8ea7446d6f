/*
 * Keeps a list of points spaced by a minimum distance and answers nearest and weighted-random
 * queries on it. AddPoint and FindNearest share one capped integer distance, while PickPoint works
 * in doubles on squared distances. The order of the points matters: it settles ties, steers the
 * weighted draw and is the order saved.
 */
#include "game/shell/point_list.h"

#include "foundation/int_math.h"
#include "foundation/random.h"
#include "game/shell/basic_game.h"
#include "persist/persist_stream.h"

namespace {

uint32_t Distance(const TPoint& a, int32_t x, int32_t y) {
  const int64_t dx = static_cast<int64_t>(a.x) - x, dy = static_cast<int64_t>(a.y) - y;
  const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
  // The cap keeps the value within 32 bits, so points beyond about 65535 units all measure the
  // same.
  return IntSqrt(d2 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(d2));
}

}  // namespace

int32_t PointList::AddPoint(int32_t x, int32_t y) {
  for (const TPoint& p : m_points)
    if (static_cast<int64_t>(Distance(p, x, y)) <= m_minDistance) return 0;
  m_points.push_back(TPoint{x, y});
  return 1;
}

TPoint PointList::PickPoint(const TPoint& at, CLcgRandom* random) const {
  if (m_points.empty()) return TPoint{0, 0};
  auto d2 = [&at](const TPoint& p) {
    const double dx = static_cast<double>(p.x) - at.x, dy = static_cast<double>(p.y) - at.y;
    return dx * dx + dy * dy;
  };
  double total = 0;
  for (const TPoint& p : m_points) {
    const double d = d2(p);
    total += 1.0 / (d * d + 1e-7);
  }
  if (!random && GetGame()) random = &GetGame()->GetSyncRandom();
  // With neither a generator nor a game the draw is 0, the threshold is 0 and the first point
  // wins.
  const int32_t r = random ? random->Range(0, 10000) : 0;
  const double threshold = r * 0.0001 * total;
  double sum = 0;
  for (const TPoint& p : m_points) {
    // The extra 1e-7 keeps sum from exceeding total, so a draw of 10000 passes no point and falls
    // through to the last one.
    const double d = d2(p) + 1e-7;
    sum += 1.0 / (d * d + 1e-7);
    if (sum > threshold) return p;
  }
  return m_points.back();
}

TPoint PointList::FindNearest(int32_t x, int32_t y) const {
  TPoint best{0, 0};
  uint32_t bestD = 0;
  bool found = false;
  for (const TPoint& p : m_points) {
    const uint32_t d = Distance(p, x, y);
    // Without found, the starting bestD of 0 would turn every point away.
    if (found && d >= bestD) continue;
    best = p;
    bestD = d;
    found = true;
  }
  return best;
}

void PointList::Persist(CZNPersistStream* stream) {
  {
    TPersistSection section(stream, "point_list");
    int32_t count = static_cast<int32_t>(m_points.size());
    {
      TPersistXmlSection props(stream, "properties");
      stream->PersistLong(&count, "count");
    }
    if (stream->IsLoading()) {
      // Both checks precede the assign, so a damaged count never sizes the list.
      if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
      stream->CheckCount(static_cast<uint32_t>(count), 8);
      m_points.assign(static_cast<size_t>(count), TPoint{0, 0});
    }
    for (TPoint& p : m_points) {
      TPersistXmlSection object(stream, "object");
      stream->PersistPoint(&p, "point");
    }
  }
  stream->PersistLong(&m_minDistance, "mindist");
}
