// Pixel converters. Each routine is one instantiation of a row loop over a
// per-pixel operation, with and without a transparent key, so the inner loop
// has no per-pixel type dispatch. Plain copies without a key move whole rows.
// Converters with an 8-bit source first turn the palette (through the map)
// into a 256-entry lookup table of destination values, once per call; an
// index beyond the palette reads as 0, so a hostile map or picture can never
// read outside the palette. Output to 8 bits goes through the destination
// palette's inverse table.
#include "gfx/pixel_convert.h"

#include <cstring>

#include "gfx/bitmap.h"
#include "gfx/palette.h"

PixelConverter g_pixelConverters[64];

namespace {

uint32_t Load16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Load24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store16(uint8_t* p, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
void Store24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

template <int Bytes>
uint32_t LoadPixel(const uint8_t* p) {
  if constexpr (Bytes == 1) return p[0];
  if constexpr (Bytes == 2) return Load16(p);
  if constexpr (Bytes == 3) return Load24(p);
  if constexpr (Bytes == 4) return Load32(p);
}

// The row loop. `op(value, destination)` writes one pixel; source values
// equal to `key` (after `keyMask`) are skipped when KeyOn.
template <int SrcBytes, int DstBytes, bool KeyOn, class Op>
void Rows(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch, int32_t width,
          int32_t height, uint32_t key, uint32_t keyMask, const Op& op) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (int32_t x = 0; x < width; ++x, s += SrcBytes, d += DstBytes) {
      const uint32_t v = LoadPixel<SrcBytes>(s);
      if (KeyOn && (v & keyMask) == key) continue;
      op(v, d);
    }
    src += srcPitch;
    dst += dstPitch;
  }
}

// Chooses the keyed or unkeyed loop. `keyMask` selects the source bits that
// are compared with the (equally masked) transparent value; a key with bits
// outside the mask never matches when wholeKey is set.
template <int SrcBytes, int DstBytes, class Op>
void Convert(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch, int32_t width,
             int32_t height, int32_t transparent, uint32_t keyMask, bool wholeKey, const Op& op) {
  const uint32_t key = static_cast<uint32_t>(transparent);
  if (transparent == -1 || (wholeKey && (key & ~keyMask) != 0)) {
    Rows<SrcBytes, DstBytes, false>(src, dst, srcPitch, dstPitch, width, height, 0, 0, op);
  } else {
    Rows<SrcBytes, DstBytes, true>(src, dst, srcPitch, dstPitch, width, height, key & keyMask,
                                   keyMask, op);
  }
}

// Same-type copy: whole rows when there is no key.
template <int Bytes>
void Copy(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch, int32_t width,
          int32_t height, int32_t transparent, uint32_t keyMask) {
  if (transparent == -1) {
    const size_t rowBytes = static_cast<size_t>(width) * Bytes;
    for (int32_t y = 0; y < height; ++y, src += srcPitch, dst += dstPitch)
      std::memmove(dst, src, rowBytes);
    return;
  }
  auto op = [](uint32_t v, uint8_t* d) {
    if constexpr (Bytes == 1) d[0] = static_cast<uint8_t>(v);
    if constexpr (Bytes == 2) Store16(d, v);
    if constexpr (Bytes == 3) Store24(d, v);
    if constexpr (Bytes == 4) Store32(d, v);
  };
  Convert<Bytes, Bytes>(src, dst, srcPitch, dstPitch, width, height, transparent, keyMask, false,
                        op);
}

// A 256-entry table of destination values for 8-bit sources: the source
// palette's entry (through the map) turned by `fn`; indices past the palette
// give 0. False without a palette or its entries.
template <class Fn>
bool BuildIndexTable(CPalette* palette, const uint8_t* map, uint32_t* table, const Fn& fn) {
  if (!palette) return false;
  if (map == PixelMapAuto()) map = nullptr;  // only 8 -> 8 builds a map
  ScopedMemLock lock(palette->GetEntries());
  if (!lock) return false;
  const TColor* entries = lock.As<TColor>();
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t index = map ? map[i] : i;
    table[i] = index < palette->GetCount() ? fn(entries[index]) : 0;
  }
  return true;
}

// Same, from a 16-bit value table of the palette (555 or 565).
bool BuildIndexTable16(CPalette* palette, bool is565, const uint8_t* map, uint32_t* table) {
  if (!palette) return false;
  if (map == PixelMapAuto()) map = nullptr;  // only 8 -> 8 builds a map
  MemHandle h = is565 ? palette->Get565Table() : palette->Get555Table();
  if (!h && (is565 ? palette->Build565Table() : palette->Build555Table())) return false;
  h = is565 ? palette->Get565Table() : palette->Get555Table();
  ScopedMemLock lock(h);
  if (!lock) return false;
  const uint16_t* values = lock.As<uint16_t>();
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t index = map ? map[i] : i;
    table[i] = index < palette->GetCount() ? values[index] : 0;
  }
  return true;
}

// 8-bit source through a value table into a destination of DstBytes.
template <int DstBytes>
void FromIndexTable(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch,
                    int32_t width, int32_t height, int32_t transparent, const uint32_t* table) {
  auto op = [table](uint32_t v, uint8_t* d) {
    if constexpr (DstBytes == 2) Store16(d, table[v]);
    if constexpr (DstBytes == 3) Store24(d, table[v]);
    if constexpr (DstBytes == 4) Store32(d, table[v]);
  };
  Convert<1, DstBytes>(src, dst, srcPitch, dstPitch, width, height, transparent, 0xFF, false, op);
}

const char* Convert8To8(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch,
                        int32_t width, int32_t height, int32_t transparent, const uint8_t* map,
                        CPalette* srcPalette, CPalette* dstPalette) {
  uint8_t built[256];
  if (map == PixelMapAuto()) {
    BuildPaletteMap(built, srcPalette, dstPalette);
    map = built;
  }
  if (!map) {
    Copy<1>(src, dst, srcPitch, dstPitch, width, height, transparent, 0xFF);
    return nullptr;
  }
  auto op = [map](uint32_t v, uint8_t* d) { d[0] = map[v]; };
  Convert<1, 1>(src, dst, srcPitch, dstPitch, width, height, transparent, 0xFF, false, op);
  return nullptr;
}

template <bool Is565>
const char* Convert8To16(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch,
                         int32_t width, int32_t height, int32_t transparent, const uint8_t* map,
                         CPalette* srcPalette, CPalette*) {
  uint32_t table[256];
  if (!BuildIndexTable16(srcPalette, Is565, map, table)) return ERR_UNKNOWN;
  FromIndexTable<2>(src, dst, srcPitch, dstPitch, width, height, transparent, table);
  return nullptr;
}

template <int DstBytes>
const char* Convert8ToRGB(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch,
                          int32_t width, int32_t height, int32_t transparent, const uint8_t* map,
                          CPalette* srcPalette, CPalette*) {
  uint32_t table[256];
  auto rgb = [](const TColor& c) {
    return static_cast<uint32_t>(c.red << 16 | c.green << 8 | c.blue);
  };
  if (!BuildIndexTable(srcPalette, map, table, rgb)) return ERR_UNKNOWN;
  FromIndexTable<DstBytes>(src, dst, srcPitch, dstPitch, width, height, transparent, table);
  return nullptr;
}

// 16-bit (555) or 24-bit source to 8 bits through the destination palette's
// inverse table, built when missing.
template <int SrcBytes>
const char* ConvertTo8(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch,
                       int32_t width, int32_t height, int32_t transparent, const uint8_t*,
                       CPalette*, CPalette* dstPalette) {
  if (!dstPalette) return ERR_UNKNOWN;
  if (!dstPalette->GetInverseTable()) {
    if (const char* err = dstPalette->BuildInverseTable()) return err;
  }
  ScopedMemLock lock(dstPalette->GetInverseTable());
  if (!lock) return ERR_UNKNOWN;
  const uint8_t* inverse = lock.As<uint8_t>();
  if constexpr (SrcBytes == 2) {
    auto op = [inverse](uint32_t v, uint8_t* d) { d[0] = inverse[v & 0x7FFF]; };
    Convert<2, 1>(src, dst, srcPitch, dstPitch, width, height, transparent, 0xFFFF, false, op);
  } else {
    auto op = [inverse](uint32_t v, uint8_t* d) {
      d[0] = inverse[((v >> 19) & 31) << 10 | ((v >> 11) & 31) << 5 | ((v >> 3) & 31)];
    };
    Convert<3, 1>(src, dst, srcPitch, dstPitch, width, height, transparent, 0xFFFFFF, false, op);
  }
  return nullptr;
}

// A converter without palettes: `Op` turns a source value into a
// destination value. keyMask / wholeKey as in Convert.
template <int SrcBytes, int DstBytes, uint32_t KeyMask, bool WholeKey, class Op>
const char* Direct(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch,
                   int32_t width, int32_t height, int32_t transparent, const uint8_t*, CPalette*,
                   CPalette*) {
  auto op = [](uint32_t v, uint8_t* d) {
    const uint32_t out = Op()(v, d);
    if constexpr (DstBytes == 2) Store16(d, out);
    if constexpr (DstBytes == 3) Store24(d, out);
    if constexpr (DstBytes == 4) Store32(d, out);
  };
  Convert<SrcBytes, DstBytes>(src, dst, srcPitch, dstPitch, width, height, transparent, KeyMask,
                              WholeKey, op);
  return nullptr;
}

template <int Bytes, uint32_t KeyMask>
const char* SameType(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch,
                     int32_t width, int32_t height, int32_t transparent, const uint8_t*,
                     CPalette*, CPalette*) {
  Copy<Bytes>(src, dst, srcPitch, dstPitch, width, height, transparent, KeyMask);
  return nullptr;
}

// Per-pixel operations: (source value, destination address) -> value.
struct Op555To565 {
  uint32_t operator()(uint32_t v, const uint8_t*) const {
    const uint32_t g5 = (v >> 5) & 31;
    return (v & 0x7C00) << 1 | (g5 << 1 | (g5 & 1)) << 5 | (v & 31);
  }
};
struct Op555To24 {
  uint32_t operator()(uint32_t v, const uint8_t*) const {
    return ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3;
  }
};
struct Op24To555 {
  uint32_t operator()(uint32_t v, const uint8_t*) const {
    return ((v >> 19) & 31) << 10 | ((v >> 11) & 31) << 5 | ((v >> 3) & 31);
  }
};
struct Op24To565 {
  uint32_t operator()(uint32_t v, const uint8_t*) const {
    return ((v >> 19) & 31) << 11 | ((v >> 10) & 63) << 5 | ((v >> 3) & 31);
  }
};
// The destination's fourth byte keeps its value.
struct Op24To32 {
  uint32_t operator()(uint32_t v, const uint8_t* d) const { return v | (Load32(d) & 0xFF000000u); }
};
struct Op24To4444 {
  uint32_t operator()(uint32_t v, const uint8_t*) const {
    return ((v >> 20) & 15) << 8 | ((v >> 12) & 15) << 4 | ((v >> 4) & 15);
  }
};
struct Op32To4444 {
  uint32_t operator()(uint32_t v, const uint8_t*) const {
    return (v >> 28) << 12 | Op24To4444()(v, nullptr);
  }
};
struct Op565To555 {
  uint32_t operator()(uint32_t v, const uint8_t*) const { return ((v >> 1) & 0x7FE0) | (v & 31); }
};

void Fill(PixelConverter* t) {
  auto at = [t](int s, int d) -> PixelConverter& { return t[s * 8 + d]; };
  at(1, 1) = Convert8To8;
  at(1, 3) = Convert8To16<false>;
  at(1, 6) = Convert8To16<true>;
  at(1, 4) = Convert8ToRGB<3>;
  at(1, 5) = Convert8ToRGB<4>;
  at(3, 1) = ConvertTo8<2>;
  at(3, 3) = SameType<2, 0xFFFF>;
  at(3, 6) = Direct<2, 2, 0xFFFF, false, Op555To565>;
  at(3, 4) = Direct<2, 3, 0xFFFF, false, Op555To24>;
  at(3, 5) = Direct<2, 4, 0xFFFF, true, Op555To24>;
  at(4, 1) = ConvertTo8<3>;
  at(4, 3) = Direct<3, 2, 0xFFFFFF, false, Op24To555>;
  at(4, 6) = Direct<3, 2, 0xFFFFFF, false, Op24To565>;
  at(4, 4) = SameType<3, 0xFFFFFF>;
  at(4, 5) = Direct<3, 4, 0xFFFFFF, false, Op24To32>;
  at(4, 7) = Direct<3, 2, 0xFFFFFF, false, Op24To4444>;
  at(5, 5) = SameType<4, 0xFFFFFFFF>;
  at(5, 7) = Direct<4, 2, 0xFFFFFFFF, false, Op32To4444>;
  at(6, 3) = Direct<2, 2, 0xFFFF, false, Op565To555>;
  at(6, 6) = SameType<2, 0xFFFF>;
}

}  // namespace

void InitPixelConverters() {
  static bool filled = false;
  if (filled) return;
  Fill(g_pixelConverters);
  filled = true;
}

PixelConverter FindPixelConverter(const PixelConverter* table, int16_t sourceType,
                                  int16_t destinationType) {
  if (!table || sourceType < 0 || sourceType > 7 || destinationType < 0 || destinationType > 7)
    return nullptr;
  return table[sourceType * 8 + destinationType];
}

void BuildPaletteMap(uint8_t* map, CPalette* sourcePalette, CPalette* destinationPalette) {
  std::memset(map, 0, 256);
  if (!sourcePalette || !destinationPalette) return;
  ScopedMemLock lock(sourcePalette->GetEntries());
  if (!lock) return;
  const TColor* entries = lock.As<TColor>();
  const uint32_t count = sourcePalette->GetCount() < 256 ? sourcePalette->GetCount() : 256;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = 0;
    if (sourcePalette->GetCount() == 256) {
      destinationPalette->FindNearest(entries[i], &index);
    } else {
      int16_t bound = 32000;
      destinationPalette->FindNearestInRange(entries[i], 0, 255, &index, &bound);
    }
    map[i] = static_cast<uint8_t>(index);
  }
}
