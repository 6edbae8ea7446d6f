// The invariants a built global AI keeps (for tests, the fuzz entry and
// tools): every nonzero grid cell names an existing zone; a zone's coverage
// equals its grid cells and its box holds them; zone adjacency is symmetric
// and ascending; every real zone lies in an area; every settlement table
// entry names a zone of that settlement; area adjacency is symmetric,
// between a sea and a land area, and every distance row has one entry per
// area. Returns an empty text when all hold, else the first broken one.
#pragma once

#include <cstdint>
#include <string>

class CZNGlobalAI;

std::string CheckZoneInvariants(const CZNGlobalAI& ai, uint32_t settlementCount);
