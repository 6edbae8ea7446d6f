// Fuzz entry: the area darkening fill over arbitrary vertices (huge,
// negative, repeated, all on one row), clip rectangles reaching past the
// surface and surface origins. Only pixels inside both the clip and the
// surface may change, and a guard band around the surface must stay
// untouched. (Spans of a self-touching polygon may share an end pixel,
// which is then darkened twice, so the values are not checked.)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/tools/area_fill.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(at < size ? data[at++] : 0) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // A small value most of the time, anything when the top bit of the first byte is set.
  int32_t Coord(int32_t span) {
    const int32_t raw = Int();
    if (raw & 0x80) return raw;
    return static_cast<int32_t>((uint32_t(raw) >> 8) % uint32_t(3 * span)) - span;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Reader in{data, size};
  constexpr int32_t kGuard = 4;
  const int32_t width = 1 + static_cast<int32_t>(uint32_t(in.Int()) % 64);
  const int32_t height = 1 + static_cast<int32_t>(uint32_t(in.Int()) % 64);
  const int32_t stride = width + 2 * kGuard;
  std::vector<uint16_t> pixels(size_t(stride) * (height + 2 * kGuard), 0x7FFF);
  FillSurface s;
  s.row0 = reinterpret_cast<uint8_t*>(pixels.data() + kGuard * stride + kGuard);
  s.pitch = stride * 2;
  s.width = width;
  s.height = height;
  s.originX = in.Coord(64);
  s.originY = in.Coord(64);
  TRect clip;
  clip.Set(in.Coord(64), in.Coord(64), in.Coord(64), in.Coord(64));
  std::vector<TPoint> points;
  while (in.at + 8 <= size && points.size() < 64) points.push_back(TPoint{in.Coord(96), in.Coord(96)});
  FillPolygon(points.data(), points.size(), clip, s);
  for (int32_t y = 0; y < height + 2 * kGuard; ++y) {
    for (int32_t x = 0; x < stride; ++x) {
      const uint16_t p = pixels[size_t(y) * stride + x];
      if (p == 0x7FFF) continue;
      const int32_t sx = x - kGuard, sy = y - kGuard;
      if (sx < 0 || sy < 0 || sx >= width || sy >= height) std::abort();  // outside the surface
      const int32_t lx = sx - s.originX, ly = sy - s.originY;
      if (lx < clip.left || lx > clip.right || ly < clip.top || ly > clip.bottom) std::abort();  // outside the clip
    }
  }
  return 0;
}
