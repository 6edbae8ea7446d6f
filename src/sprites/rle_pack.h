// The pack of converted images, "rle.mmp": the encoded data of the blocks
// of every converted image, concatenated with no header. A reference is the
// byte offset of a block's data in the file. Converted images ("x.rle.mmp"
// beside "x.rle") hold references instead of data, so loading them reads
// only headers and rectangles and their blocks point into the mapping.
//
// The pack is opened once at start-up (OpenRLEPack, which also installs the
// blitters) and stays mapped until the process ends: blocks of mapped images
// point into it. Main thread only.
#pragma once

#include <cstdint>

// Installs the default and blend blitters, frees the blend tables and maps
// "rle.mmp" (an operating-system path in the working folder). A pack
// mapped before stays mapped (images may still point into it) but is no
// longer used. True when the pack is open.
bool OpenRLEPack();
// Frees the blend tables (the pack itself stays mapped).
void CloseRLEPack();
bool IsRLEPackOpen();
// The address of `size` bytes at `reference` in the open pack, or null when
// the pack is not open or the range leaves it.
const uint8_t* RlePackResolve(uint32_t reference, uint32_t size);
// Appends bytes to the pack being written by RunRLEConversion: their
// reference, or -1 when no pack is being written or the write fails.
int32_t RlePackAppend(const void* data, uint32_t size);

// Converts every ".rle" image below "assets/" (recursively): each is opened,
// its blocks' data appended to a new "rle.mmp", and the image saved in
// mapped form as "<path>.mmp". Failures are traced per image ("RLE
// conversion failed for %s\n", "RLE is not a RLE - %s\n"); a sibling whose
// save fails is deleted. The new pack is written to "rle.mmp.tmp" and
// renamed over "rle.mmp" at the end; when the pack was open it is mapped
// again. Answers 0.
int32_t RunRLEConversion();
