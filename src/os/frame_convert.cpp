// Conversion of 5-5-5 frames into the 32-bit pixels a window shows, with
// nearest-neighbour scaling that keeps the aspect.
//
// Target column dx shows frame column floor((dx - offX) * frameW / scaledW);
// a frame rectangle therefore owns the target columns from
// ceil(left * scaledW / frameW) to ceil((right + 1) * scaledW / frameW) - 1,
// so rectangles presented one by one give exactly the picture of one whole
// present.
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DM_CONVERT_AVX2 1
#endif

#include "os/file.h"
#include "os/video_internal.h"

namespace os::video {

namespace {

// 5-5-5 to 8-8-8 by shifts and masks (each channel's top bits repeated
// below it, so 31 becomes 255): no table, so the loops below vectorise.
inline uint32_t Expand555(uint32_t v) {
  const uint32_t rgb = ((v & 0x7C00u) << 9) | ((v & 0x03E0u) << 6) | ((v & 0x001Fu) << 3);
  return rgb | ((rgb >> 5) & 0x070707u);
}

// One row of n pixels. With SSE2, eight at a time in 16-bit lanes: the low
// half of each result (green and blue) and the high half (red) are built
// apart with the same shift-and-mask steps, then interleaved into pixels.
void ConvertRowSse2(const uint16_t* s, uint32_t* d, int32_t n) {
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i maskG = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i maskB = _mm_set1_epi16(0x00F8);
  const __m128i low3 = _mm_set1_epi16(0x0707);
  for (; x + 8 <= n; x += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    // green << 11 | blue << 3, then each channel's top 3 bits below it
    const __m128i t = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 6), maskG),
                                   _mm_and_si128(_mm_slli_epi16(v, 3), maskB));
    const __m128i lo = _mm_or_si128(t, _mm_and_si128(_mm_srli_epi16(t, 5), low3));
    // red << 3 (bit 15, unused, is dropped by the mask), then its top 3 bits
    const __m128i r = _mm_and_si128(_mm_srli_epi16(v, 7), maskB);
    const __m128i hi = _mm_or_si128(r, _mm_srli_epi16(r, 5));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_unpacklo_epi16(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4), _mm_unpackhi_epi16(lo, hi));
  }
#endif
  for (; x < n; ++x) d[x] = Expand555(s[x]);
}

#if defined(DM_CONVERT_AVX2)
// The same steps sixteen pixels at a time where the processor has AVX2 (a
// whole 1024-pixel row is then 64 steps instead of 128; the present is
// bound by this loop). The unpacks work inside each 128-bit half, so the
// input's 64-bit quarters are first ordered 0, 2, 1, 3: each half's low
// words then hold eight consecutive pixels.
__attribute__((target("avx2"))) void ConvertRowAvx2(const uint16_t* s, uint32_t* d, int32_t n) {
  const __m256i maskG = _mm256_set1_epi16(static_cast<short>(0xF800));
  const __m256i maskB = _mm256_set1_epi16(0x00F8);
  const __m256i low3 = _mm256_set1_epi16(0x0707);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
    v = _mm256_permute4x64_epi64(v, 0xD8);
    const __m256i t = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v, 6), maskG),
                                      _mm256_and_si256(_mm256_slli_epi16(v, 3), maskB));
    const __m256i lo = _mm256_or_si256(t, _mm256_and_si256(_mm256_srli_epi16(t, 5), low3));
    const __m256i r = _mm256_and_si256(_mm256_srli_epi16(v, 7), maskB);
    const __m256i hi = _mm256_or_si256(r, _mm256_srli_epi16(r, 5));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_unpacklo_epi16(lo, hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 8), _mm256_unpackhi_epi16(lo, hi));
  }
  ConvertRowSse2(s + x, d + x, n - x);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

void ConvertRow(const uint16_t* s, uint32_t* d, int32_t n) {
#if defined(DM_CONVERT_AVX2)
  if (HasAvx2()) return ConvertRowAvx2(s, d, n);
#endif
  ConvertRowSse2(s, d, n);
}

int32_t CeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); }

}  // namespace

uint32_t Rgb555ToXrgb(uint16_t v) { return Expand555(v); }

Placement Fit(int32_t frameW, int32_t frameH, int32_t targetW, int32_t targetH) {
  Placement p{frameW, frameH, targetW, targetH, 0, 0, targetW, targetH};
  if (frameW <= 0 || frameH <= 0 || targetW <= 0 || targetH <= 0) {
    p.scaledW = p.scaledH = 0;
    return p;
  }
  if (int64_t{targetW} * frameH <= int64_t{targetH} * frameW) {
    p.scaledH = static_cast<int32_t>(int64_t{frameH} * targetW / frameW);
  } else {
    p.scaledW = static_cast<int32_t>(int64_t{frameW} * targetH / frameH);
  }
  if (p.scaledW < 1) p.scaledW = 1;
  if (p.scaledH < 1) p.scaledH = 1;
  p.offX = (targetW - p.scaledW) / 2;
  p.offY = (targetH - p.scaledH) / 2;
  return p;
}

void ConvertRect(const uint16_t* src, int32_t srcPitchBytes, const Placement& p,
                 const FrameRect& r, uint32_t* dst, int32_t dstPitchPixels, FrameRect* touched) {
  *touched = {0, 0, -1, -1};
  if (p.scaledW <= 0 || p.scaledH <= 0 || r.right < r.left || r.bottom < r.top) return;
  const auto* base = reinterpret_cast<const uint8_t*>(src);
  if (p.scaledW == p.frameW && p.scaledH == p.frameH) {
    for (int32_t y = r.top; y <= r.bottom; ++y) {
      const auto* s = reinterpret_cast<const uint16_t*>(base + int64_t{y} * srcPitchBytes) + r.left;
      uint32_t* d = dst + int64_t{y + p.offY} * dstPitchPixels + r.left + p.offX;
      ConvertRow(s, d, r.right - r.left + 1);
    }
    *touched = {r.left + p.offX, r.top + p.offY, r.right + p.offX, r.bottom + p.offY};
    return;
  }
  int32_t dx0 = CeilDiv(int64_t{r.left} * p.scaledW, p.frameW);
  int32_t dx1 = CeilDiv(int64_t{r.right + 1} * p.scaledW, p.frameW) - 1;
  int32_t dy0 = CeilDiv(int64_t{r.top} * p.scaledH, p.frameH);
  int32_t dy1 = CeilDiv(int64_t{r.bottom + 1} * p.scaledH, p.frameH) - 1;
  if (dx1 < dx0 || dy1 < dy0) return;
  std::vector<int32_t> column(static_cast<size_t>(dx1 - dx0 + 1));
  for (int32_t dx = dx0; dx <= dx1; ++dx)
    column[static_cast<size_t>(dx - dx0)] =
        static_cast<int32_t>(int64_t{dx} * p.frameW / p.scaledW);
  for (int32_t dy = dy0; dy <= dy1; ++dy) {
    int32_t sy = static_cast<int32_t>(int64_t{dy} * p.frameH / p.scaledH);
    const auto* s = reinterpret_cast<const uint16_t*>(base + int64_t{sy} * srcPitchBytes);
    uint32_t* d = dst + int64_t{dy + p.offY} * dstPitchPixels + dx0 + p.offX;
    for (int32_t sx : column) *d++ = Expand555(s[sx]);
  }
  *touched = {dx0 + p.offX, dy0 + p.offY, dx1 + p.offX, dy1 + p.offY};
}

void FillBars(const Placement& p, uint32_t* dst, int32_t dstPitchPixels) {
  for (int32_t y = 0; y < p.targetH; ++y) {
    uint32_t* row = dst + int64_t{y} * dstPitchPixels;
    if (y < p.offY || y >= p.offY + p.scaledH) {
      std::memset(row, 0, sizeof(uint32_t) * static_cast<size_t>(p.targetW));
      continue;
    }
    std::memset(row, 0, sizeof(uint32_t) * static_cast<size_t>(p.offX));
    int32_t right = p.offX + p.scaledW;
    std::memset(row + right, 0, sizeof(uint32_t) * static_cast<size_t>(p.targetW - right));
  }
}

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

bool WriteBmp24(const char* path, const uint32_t* pixels, int32_t width, int32_t height) {
  if (!path || !pixels || width <= 0 || height <= 0) return false;
  const uint32_t rowBytes = (uint32_t(width) * 3 + 3) & ~3u;
  const uint64_t imageBytes = uint64_t{rowBytes} * uint32_t(height);
  if (imageBytes + 54 > 0xFFFFFFFFu) return false;
  std::vector<uint8_t> out(54 + static_cast<size_t>(imageBytes), 0);
  uint8_t* h = out.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, uint32_t(out.size()));
  Put32(h + 10, 54);
  Put32(h + 14, 40);
  Put32(h + 18, uint32_t(width));
  Put32(h + 22, uint32_t(height));
  Put16(h + 26, 1);
  Put16(h + 28, 24);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = h + 54 + size_t(height - 1 - y) * rowBytes;
    const uint32_t* s = pixels + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) {
      row[x * 3 + 0] = uint8_t(s[x]);
      row[x * 3 + 1] = uint8_t(s[x] >> 8);
      row[x * 3 + 2] = uint8_t(s[x] >> 16);
    }
  }
  int32_t err = 0;
  File* f = File::Open(path, kAccessWrite, Create::CreateAlways, kHintSequential, &err);
  if (!f) return false;
  uint32_t done = 0;
  bool ok = f->Write(out.data(), uint32_t(out.size()), &done, &err) && done == out.size();
  ok = f->Flush(&err) && ok;
  delete f;
  return ok;
}

}  // namespace os::video
