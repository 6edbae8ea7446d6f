// A byte view of a grid of 4-bit values over 64 x 64-unit cells, two cells
// to a byte (the even cell in the low four bits), rows `rowStride` bytes
// apart. The map's terrain-type grid has this layout: its 32-bit words hold
// eight cells least significant first, which on a little-endian machine is
// four bytes of two cells each.
#pragma once

#include <cstdint>

struct TileGrid {
  uint8_t* cellBase = nullptr;
  uint32_t rowStride = 0;

  // The byte holding map point (x, y): cellBase + (y / 64) * rowStride +
  // x / 128 (unsigned), and the flag 16 when bit 6 of x is set (the right
  // cell of the byte, in the high four bits), else 0.
  void CellAddress(uint32_t x, uint32_t y, uint8_t** address, uint32_t* flag) const {
    *address = cellBase + (y / 64) * rowStride + x / 128;
    *flag = (x & 64) ? 16 : 0;
  }
  // The 4-bit value of the cell holding (x, y).
  uint32_t ValueAt(uint32_t x, uint32_t y) const {
    uint8_t* address;
    uint32_t flag;
    CellAddress(x, y, &address, &flag);
    return flag ? *address >> 4 : *address & 15;
  }
};
