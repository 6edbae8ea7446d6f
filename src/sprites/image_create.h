// Image creation: making a CZNRLEImage from bitmaps (CZNRLEImage::Create
// and CreateFromBitmaps, declared in zn_image.h) and the colour reduction
// shared by the indexed and player-colour kinds: two colour histograms and
// a median-cut quantiser over weighted colour axes.
//
// Colour components are weighted 8-bit channels, c0 = 2 x red, c1 = 3 x
// green, c2 = blue, so that distances along green count three times and
// along red twice as much as along blue.
//
// Kinds: 0 and 5 split the bitmap as it is (drawable when it is 555); 4
// keeps only masks; 1 reduces a 24/32-bit or 555 bitmap to at most 256
// colours (an 8-bit bitmap keeps its own palette); 2 builds a player-colour
// image from three variants drawn with a red, a blue and a green player:
// pixels that differ between them become player-colour levels 0-63 (level =
// saturation step + 8 x value step), the others one of at most 192 colours
// at palette entries 64-255.
#pragma once

#include <cstdint>
#include <vector>

class CBitmap;
class CPalette;

struct ColourRecord {
  int16_t c0 = 0;  // 2 x red
  int16_t c1 = 0;  // 3 x green
  int16_t c2 = 0;  // blue
  int32_t count = 0;
};

// A run of the record array with its component bounds.
struct ColourBox {
  int16_t min[3] = {0, 0, 0};
  int16_t max[3] = {0, 0, 0};
  int32_t score = 0;  // sum of the squared extents
  int32_t count = 0;  // records
  int32_t first = 0;  // index of the first record
};

// Picks the box to split among boxes[0 .. boxCount - 1] on the way to
// `target` boxes, or -1 when none can be split.
typedef int32_t (*BoxChooser)(const ColourBox* boxes, int32_t boxCount, int32_t target);
// While 2 x boxCount <= target: the box with the most records among those
// with a nonzero score; afterwards the box with the largest score; ties go
// to the lowest index.
int32_t ChooseBoxToSplit(const ColourBox* boxes, int32_t boxCount, int32_t target);

// The distinct low-15-bit colours of a 16-bit bitmap in ascending order,
// components (2 x r5 x 8, 3 x g5 x 8, b5 x 8). Errors: "Not implemented
// yet" for other depths, the unknown-error text without pixels.
const char* MakeHistogram15(CBitmap* bitmap, std::vector<ColourRecord>* out);
// The distinct colours of a 24-bit or 32-bit bitmap (first three bytes) in
// the reverse order of their first appearance. Errors: "Not implemented yet"
// for other depths, the unknown-error text without pixels or colours.
const char* MakeHistogram24(CBitmap* bitmap, std::vector<ColourRecord>* out);
// At most `maxColours` colours (count-weighted box means); reorders the
// input. "ALLOCFAIL", or the unknown-error text for no records.
const char* MedianCut(std::vector<ColourRecord>* records, int32_t maxColours, BoxChooser chooser,
                      std::vector<ColourRecord>* out);
// A new palette of `count` entries (blue c2, green c1 / 3, red c0 / 2), or
// null with the palette's error.
CPalette* MakePalette(const ColourRecord* records, int32_t count, const char** errorOut);
// True when the three variants' pixels (blue | green << 8 | red << 16)
// differ by -8 .. 15 in every channel (red - green, red - blue, blue - green).
bool ColoursNearlyEqual(uint32_t red, uint32_t green, uint32_t blue);
// The player-colour level of a pixel from its three variants: the mean
// saturation and value steps, 0 to 63.
int32_t PlayerColourLevel(uint32_t red, uint32_t green, uint32_t blue);
