// Pixel converters: one routine per (source type, destination type) pair,
// used by the blits of the drawing contexts (dc.h).
//
// A converter copies a width x height block from `source` to `destination`
// (addresses of the first pixel of the first row), stepping each side by its
// bitmap's signed pitch, so bottom-up storage is handled by a negative pitch.
// `transparent` -1 means none; otherwise source pixels equal to it (as each
// pair compares: the index for 8-bit sources, the low 16 bits for 16-bit
// sources except 555 -> 32 which compares the whole value, the low 24 bits
// for 24-bit sources, the whole value for 32-bit sources) are skipped and the
// destination keeps its pixel. Converters with an 8-bit source accept a map
// of 256 indices applied before the palette is consulted (null: none); the
// 8 -> 8 converter also accepts PIXEL_MAP_AUTO, which builds a map from the
// source palette to the destination palette first.
//
// Supported pairs (source -> destination):
//   1 -> 1, 3, 6, 4, 5;  3 -> 1, 3, 6, 4, 5;  4 -> 1, 3, 6, 4, 5, 7;
//   5 -> 5, 7;  6 -> 3, 6.
// Every other entry of the table is empty and a blit between such types
// draws nothing (a 32-bit source into a 555 surface, for instance).
//
// The converters, the table and the remapped lookup tables are program-wide
// and used from the main thread only.
#pragma once

#include <cstdint>

class CPalette;

// Result: null, or ERR_UNKNOWN when a needed palette or palette table is
// missing / cannot be built (an error of BuildInverseTable is passed on).
typedef const char* (*PixelConverter)(const uint8_t* source, uint8_t* destination,
                                      int32_t sourcePitch, int32_t destinationPitch,
                                      int32_t width, int32_t height, int32_t transparent,
                                      const uint8_t* map, CPalette* sourcePalette,
                                      CPalette* destinationPalette);

// The map value that asks the 8 -> 8 converter to build a palette map.
inline const uint8_t* PixelMapAuto() {
  return reinterpret_cast<const uint8_t*>(~static_cast<uintptr_t>(0));
}

// Converters indexed by source type * 8 + destination type (64 entries);
// filled by InitPixelConverters (the first CMemoryDC does it).
extern PixelConverter g_pixelConverters[64];
void InitPixelConverters();
// The converter of a pair, or null (types outside 0..7 included).
PixelConverter FindPixelConverter(const PixelConverter* table, int16_t sourceType,
                                  int16_t destinationType);

// For each of the first min(count, 256) source entries the nearest
// destination entry (FindNearest when the source has exactly 256 entries,
// else FindNearestInRange over destination entries 0..255 with bound 32000);
// the other map bytes are 0. `map` has 256 bytes.
void BuildPaletteMap(uint8_t* map, CPalette* sourcePalette, CPalette* destinationPalette);
