// Colour routines: HSV and shade ramps, ordered dither, player colours, the
// area-averaging scaler and the bitmap area move.
//
// HSV is integer throughout (the shade ramps feed palettes that must look
// the same on every machine); only the scaler works in single-precision
// floating point, as its results never reach game state.
#include "sprites/color_routines.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/format.h"
#include "foundation/hash_ini.h"
#include "foundation/mem_allocator.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "sprites/vq_image.h"

TColor g_playerColors[13];

namespace {

// Each channel must be 0 to 255, since anything outside would run into the neighbouring bit
// fields.
inline uint16_t Pack555(int32_t red, int32_t green, int32_t blue) {
  return static_cast<uint16_t>(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
}

}  // namespace

void RgbToHsv(HsvColor* out, const TColor& c) {
  const int32_t r = c.red, g = c.green, b = c.blue;
  const int32_t mx = std::max({r, g, b});
  const int32_t mn = std::min({r, g, b});
  const int32_t delta = mx - mn;
  out->value = static_cast<uint16_t>(mx * 16);
  out->saturation = static_cast<uint16_t>(mx ? delta * 4096 / mx : 0);
  // Any nonzero delta gives a saturation of at least 4096 / 255 = 16, so this return is taken just
  // when delta is 0 and guards the divisions below.
  if (out->saturation == 0) {
    out->hue = 0xFFFF;
    return;
  }
  int32_t hue;
  if (mx == r) {
    // Hues on the blue side of red come out negative and are lifted by 4096: magenta (255, 0, 255)
    // gives -682 + 4096 = 3414.
    hue = (g - b) * 682 / delta + (g < b ? 4096 : 0);
  } else if (mx == g) {
    hue = (b - r) * 682 / delta + 1364;
  } else {
    hue = (r - g) * 682 / delta + 2728;
  }
  out->hue = static_cast<uint16_t>(hue);
}

void HsvToRgb(TColor* out, const HsvColor& hsv) {
  const int32_t value = hsv.value;
  const int32_t sat = hsv.saturation;
  int32_t r, g, b;
  if (sat == 0) {
    r = g = b = value >> 4;
  } else {
    // 6 * 682 = 4,092: the few hues above the last sector wrap into sector 0.
    const int32_t hue = hsv.hue >= 4092 ? hsv.hue - 4092 : hsv.hue;
    const int32_t sector = hue / 682;
    // f is the position inside the sector scaled by saturation. From it, p is the lowest channel,
    // q the falling one and t the rising one. The shift by 16 removes the 12 bits of the
    // saturation scale and the 4 of the value scale. Hue 341 at saturation 4096 and value 4080
    // gives f = 2048, p = 0 and t = 127, so the colour is (255, 127, 0).
    const int32_t f = sat * (hue % 682) / 682;
    const int32_t v = value >> 4;
    const int32_t p = ((4096 - sat) * value) >> 16;
    const int32_t q = ((4096 - f) * value) >> 16;
    const int32_t t = ((f - sat + 4096) * value) >> 16;
    switch (sector) {
      case 0: r = v, g = t, b = p; break;
      case 1: r = q, g = v, b = p; break;
      case 2: r = p, g = v, b = t; break;
      case 3: r = p, g = q, b = v; break;
      case 4: r = t, g = p, b = v; break;
      default: r = v, g = p, b = q; break;
    }
  }
  out->red = static_cast<uint8_t>(r);
  out->green = static_cast<uint8_t>(g);
  out->blue = static_cast<uint8_t>(b);
  out->extra = 0;
}

void BuildShadeRamp(uint16_t colour555, uint16_t* ramp) {
  TColor c;
  // The low three bits stay zero, so a full channel enters the ramp as 248, not 255.
  c.blue = static_cast<uint8_t>((colour555 & 0x1F) << 3);
  c.green = static_cast<uint8_t>(((colour555 >> 5) & 0x1F) << 3);
  c.red = static_cast<uint8_t>(((colour555 >> 10) & 0x1F) << 3);
  HsvColor base;
  RgbToHsv(&base, c);
  for (int32_t i = 0; i < 8; ++i) {
    for (int32_t j = 0; j < 8; ++j) {
      // The factors run from 256 (one sixteenth) to 4000, so even the last shade is slightly
      // darker than the base colour. For a grey base the saturation stays 0, and the eight entries
      // of a row are equal.
      const int32_t fv = 256 + 3744 * i / 7;
      const int32_t fs = 256 + 3744 * j / 7;
      HsvColor shade{base.hue, static_cast<uint16_t>(base.saturation * fs / 4096),
                     static_cast<uint16_t>(base.value * fv / 4096)};
      TColor out;
      HsvToRgb(&out, shade);
      ramp[i * 8 + j] = Pack555(out.red, out.green, out.blue);
    }
  }
}

int32_t ShadeIndexFromHsv(const HsvColor& hsv) {
  const int32_t s = std::clamp<int32_t>(hsv.saturation, 256, 4000);
  const int32_t v = std::clamp<int32_t>(hsv.value, 256, 4000);
  // Dividing by 534, just under 3744 / 7, lets the upper clamp reach step 7, and the clamps keep
  // the index within 0 to 63. Saturation 1000 and value 2500 give 744 / 534 = 1 and 2244 / 534 =
  // 4, so index 33.
  return (s - 256) / 534 + ((v - 256) / 534) * 8;
}

void BuildDitherMatrix(int8_t* matrix, int32_t amplitude) {
  int32_t m[8][8] = {};
  const int32_t sizes[3] = {1, 2, 4};
  const int32_t steps[3] = {16, 4, 1};
  for (int32_t s = 0; s < 3; ++s) {
    // Each pass doubles the filled square by copying it into three neighbours with different
    // offsets. The first pass gives 0, 48 over 32, 16; after the third, each value from 0 to 63
    // appears once.
    const int32_t c = sizes[s], b = steps[s];
    for (int32_t r = 0; r < c; ++r) {
      for (int32_t k = 0; k < c; ++k) {
        m[r][c + k] = m[r][k] + 3 * b;
        m[c + r][k] = m[r][k] + 2 * b;
        m[c + r][c + k] = m[r][k] + b;
      }
    }
  }
  for (int32_t i = 0; i < 64; ++i) {
    matrix[i] = static_cast<int8_t>((amplitude * (m[i / 8][i % 8] - 32) + 32) >> 6);
  }
}

const char* DitherTo555(const uint8_t* source, uint8_t* destination, int32_t sourcePitch,
                        int32_t destinationPitch, int32_t width, int32_t height,
                        int32_t transparent, const int8_t* matrix) {
  if (width < 1 || height < 1 || !matrix) return ERR_UNKNOWN;
  // The key has blue in its low byte, matching the byte order of the source pixels.
  const uint32_t key = static_cast<uint32_t>(transparent) & 0xFFFFFF;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = source + static_cast<ptrdiff_t>(y) * sourcePitch;
    uint8_t* d = destination + static_cast<ptrdiff_t>(y) * destinationPitch;
    // The matrix is anchored at the bottom right corner: rows count upwards and columns leftwards,
    // so the last pixel of the last line uses matrix[0].
    const int8_t* row = matrix + ((height - 1 - y) % 8) * 8;
    for (int32_t x = 0; x < width; ++x, s += 3, d += 2) {
      if (transparent != -1 && static_cast<uint32_t>(s[0] | (s[1] << 8) | (s[2] << 16)) == key) {
        // The loop header still advances s and d here, which keeps both rows in step past a
        // transparent pixel.
        continue;
      }
      const int32_t m = row[(width - 1 - x) % 8];
      // Clamping has to come before packing, because a matrix value can push a channel below 0 or
      // above 255.
      const uint16_t v = Pack555(std::clamp(s[2] + m, 0, 255), std::clamp(s[1] + m, 0, 255),
                                 std::clamp(s[0] + m, 0, 255));
      d[0] = static_cast<uint8_t>(v);
      d[1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return nullptr;
}

const char* ConvertBitmapTo555(CBitmap* source, CBitmap** out, bool dither) {
  *out = nullptr;
  if (!source || source->GetPixelType() != PIXEL_TYPE_24 || !source->GetPixelBlock()) {
    return ERR_BADPARAMS;
  }
  CBitmap* target = new CBitmap;
  const int16_t w = source->GetWidth(), h = source->GetHeight();
  if (const char* err = target->Create(w, h, PIXEL_TYPE_555, nullptr, 1, 0)) {
    delete target;
    return err;
  }
  {
    ScopedMemLock from(source->GetPixelBlock());
    ScopedMemLock to(target->GetPixelBlock());
    if (!from || !to) {
      delete target;
      return ERR_LOCKFAIL;
    }
    const uint8_t* s = static_cast<const uint8_t*>(source->PixelAddress(0, 0));
    uint8_t* d = static_cast<uint8_t*>(target->PixelAddress(0, 0));
    if (dither) {
      int8_t matrix[64];
      // Amplitude 9 gives offsets from -4 to 4, about half of the 8 levels that one 555 step
      // spans, in each direction.
      BuildDitherMatrix(matrix, 9);
      DitherTo555(s, d, source->GetPitch(), target->GetPitch(), w, h, -1, matrix);
    } else {
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* sp = s + static_cast<ptrdiff_t>(y) * source->GetPitch();
        uint16_t* dp = reinterpret_cast<uint16_t*>(d + static_cast<ptrdiff_t>(y) * target->GetPitch());
        for (int32_t x = 0; x < w; ++x, sp += 3) dp[x] = Pack555(sp[2], sp[1], sp[0]);
      }
    }
  }
  *out = target;
  return nullptr;
}

CBitmap* ConvertImageFileTo555(const char* fileName, const char** errorOut) {
  const char* err = nullptr;
  CBitmap* bitmap = LoadBitmapFile(fileName, &err, false);
  if (errorOut) *errorOut = err;
  if (!bitmap) return nullptr;
  // The loaded bitmap itself is returned here, so the caller owns the result on this path as on
  // the converted one.
  if (bitmap->GetPixelType() == PIXEL_TYPE_555) return bitmap;
  CBitmap* converted = nullptr;
  if (bitmap->GetPixelType() == PIXEL_TYPE_24) {
    err = ConvertBitmapTo555(bitmap, &converted, true);
    if (errorOut) *errorOut = err;
  }
  // The 24-bit original goes whether or not the conversion worked. After a failure `converted` is
  // null, as ConvertBitmapTo555 clears it first.
  delete bitmap;
  return converted;
}

void LoadPlayerColors() {
  CHashIni* ini = g_constIni;
  CHashIni* temporary = nullptr;
  if (!ini) {
    temporary = new CHashIni(16, 64, nullptr, false);
    // If the load fails, ini stays null and the loop below is skipped, so the table keeps its
    // entries.
    if (!temporary->Load("data/znConst.ini")) ini = temporary;
  }
  for (int32_t n = 1; ini && n <= 13; ++n) {
    char key[8];
    Format(key, sizeof key, "id%d", n);
    // The lookup works on a copy that is stored back only on success, so a failed lookup cannot
    // leave an entry half changed.
    uint8_t colour[4];
    std::memcpy(colour, &g_playerColors[n - 1], 4);
    if (!ini->GetColor("PlayerColors", key, colour)) std::memcpy(&g_playerColors[n - 1], colour, 4);
  }
  delete temporary;
  for (TColor& c : g_playerColors) {
    // 200 becomes 25 * 255 / 31 = 205, which still has 25 in its top five bits. Entries that were
    // kept therefore do not drift when this runs again.
    c.blue = static_cast<uint8_t>((c.blue >> 3) * 255 / 31);
    c.green = static_cast<uint8_t>((c.green >> 3) * 255 / 31);
    c.red = static_cast<uint8_t>((c.red >> 3) * 255 / 31);
  }
}

void MoveBitmapArea(CBitmap* bitmap, int32_t sourceX, int32_t sourceY, int32_t destinationX,
                    int32_t destinationY, int32_t width, int32_t height) {
  if (!bitmap || bitmap->GetBitsPerPixel() != 16 || width < 1 || height < 1) return;
  const int32_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
  auto inside = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x + width <= bw && y + height <= bh;
  };
  if (!inside(sourceX, sourceY) || !inside(destinationX, destinationY)) return;
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) return;
  // Rows that move down are copied from the bottom up, so each source row is read before it is
  // overwritten: shifting rows 0 to 9 down by 2 copies row 9 to 11 first. Overlap within a single
  // row is left to memmove.
  const bool lastFirst = destinationY > sourceY || (destinationY == sourceY && destinationX > sourceX);
  for (int32_t i = 0; i < height; ++i) {
    const int32_t row = lastFirst ? height - 1 - i : i;
    std::memmove(bitmap->PixelAddress(destinationX, destinationY + row),
                 bitmap->PixelAddress(sourceX, sourceY + row), 2 * static_cast<size_t>(width));
  }
}

const char* LoadVQImageFile(const char* fileName, VQImage** out) {
  const char* err = nullptr;
  CFile* file = FileOpen(fileName, FILE_MODE_READ, &err);
  // The fallback makes sure a failed open returns an error even when FileOpen sets none, since
  // null would mean success.
  if (!file) return err ? err : ERR_FILENOTFOUND;
  err = ReadVQImage(file, out);
  delete file;
  return err;
}

void FreeVQImage(VQImage* image) {
  if (!image) return;
  // The loop variable is a reference, so the null is stored in the record itself and no stale
  // address remains in it.
  for (void*& buffer : image->buffers) {
    CMemAllocator::Get()->Free(buffer);
    buffer = nullptr;
  }
}
