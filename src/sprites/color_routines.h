// Pixel routines over whole bitmaps and single colours, outside drawing
// contexts:
//  - the area-averaging 555 scaler (minimaps, thumbnails) and the move of a
//    rectangle inside a bitmap (view scrolling);
//  - 24-bit to 555 conversion with an 8 x 8 ordered dither;
//  - integer RGB/HSV conversion and the 64-shade ramps of one colour
//    (player-coloured images and the palette shader cache);
//  - the player colour table read from the constants ini;
//  - loading and freeing the vector-quantised terrain image files.
// 555 pixels: blue bits 0-4, green 5-9, red 10-14, bit 15 zero. Main thread
// only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CBitmap;
class CFile;
struct TColor;
struct VQImage;

// Hue 0 to 4,095 in six sectors of 682 (0xFFFF: undefined, grey),
// saturation 0 to 4,096, value 0 to 4,080 (16 x the largest channel).
struct HsvColor {
  uint16_t hue = 0;
  uint16_t saturation = 0;
  uint16_t value = 0;
};

void RgbToHsv(HsvColor* out, const TColor& color);
// Writes blue, green, red and a fourth byte 0. Hues 4,092 and above (which
// RgbToHsv gives for reds whose blue slightly exceeds their green) wrap into
// sector 0.
void HsvToRgb(TColor* out, const HsvColor& hsv);

// 64 shades of one 555 colour: ramp[valueStep * 8 + saturationStep], each
// step scaling value or saturation by 256 + 3,744 * step / 7 over 4,096.
void BuildShadeRamp(uint16_t colour555, uint16_t* ramp);
// The ramp index whose factors best match a saturation and value.
int32_t ShadeIndexFromHsv(const HsvColor& hsv);

// 8 x 8 ordered-dither matrix, row-major, values scaled to the amplitude:
// (amplitude * (v - 32) + 32) >> 6 for v = 0 .. 63.
void BuildDitherMatrix(int8_t* matrix, int32_t amplitude);
// Converts width x height 24-bit pixels to 555, adding the matrix value of
// each pixel to its channels. A source pixel equal to `transparent` (low 24
// bits) keeps the destination pixel, unless transparent is -1. ERR_UNKNOWN
// for a size below 1 or no matrix.
const char* DitherTo555(const uint8_t* source, uint8_t* destination, int32_t sourcePitch,
                        int32_t destinationPitch, int32_t width, int32_t height,
                        int32_t transparent, const int8_t* matrix);
// A new top-down 555 bitmap of the 24-bit source's size (dithered with
// amplitude 9 when asked, else truncated), in *out. "BADPARAMS" for a source
// that is not a 24-bit bitmap with pixels, the target's creation error, or
// "LOCKFAIL"; *out is then null.
const char* ConvertBitmapTo555(CBitmap* source, CBitmap** out, bool dither);
// Loads a BMP file as 555: type 3 as loaded, type 4 converted with dither;
// any other type gives null with no error. The loader's error otherwise.
CBitmap* ConvertImageFileTo555(const char* fileName, const char** errorOut);

// The 13 player colours ("id1" .. "id13" of [PlayerColors]); black until
// loaded.
extern TColor g_playerColors[13];
// Reads the colours from the constants ini (g_constIni, or "data/znConst.ini"
// when none is loaded); a missing key keeps its entry. Every entry is then
// quantised to 5 bits per channel and expanded back (c -> (c >> 3) * 255 / 31).
void LoadPlayerColors();

// Scales the source rectangle of a 555 source onto the destination
// rectangle topLeft .. bottomRight (inclusive) of a 555 destination, each
// destination pixel the area-weighted average of the source pixels it
// covers; only destination pixels inside `clip` (and the destination) are
// written. Wrong pixel types or empty rectangles do nothing.
void StretchBitmapFiltered(CBitmap* destination, TShortPoint topLeft, TShortPoint bottomRight,
                           CBitmap* source, const TShortRect& sourceRect, const TShortRect& clip);
// Adds the 5-bit channels of one source column over the rows [from, to)
// (relative to the pixel at `column`, pitch bytes per row) to the sums,
// each row weighted by the fraction of it inside the range.
void IntegrateColumn555(float* red, float* green, float* blue, const uint8_t* column,
                        int32_t pitch, float from, float to);
// Copies width x height pixels of a 16-bit bitmap from (sourceX, sourceY)
// to (destinationX, destinationY), overlap-safe. Nothing happens when either
// rectangle leaves the bitmap or the bitmap is not 16-bit.
void MoveBitmapArea(CBitmap* bitmap, int32_t sourceX, int32_t sourceY, int32_t destinationX,
                    int32_t destinationY, int32_t width, int32_t height);

// Opens the file (read) and reads it with ReadVQImage (vq_image.h); the
// open error or the reader's result.
const char* LoadVQImageFile(const char* fileName, VQImage** out);
// Frees the image's two buffers (not the record).
void FreeVQImage(VQImage* image);
