// Directions on a circle: quantising a vector to one of n directions,
// stepping toward a direction, and the unit offsets of the 8 directions.
//
// Direction 0 points to +y, direction n/4 to +x, n/2 to -y and 3n/4 to -x.
// Everything is integer arithmetic over constant tables, so every machine
// computes the same directions (game state depends on them).
#pragma once

#include <cstdint>

struct TPoint;

// Smallest and largest direction counts served by DirectionFromVector; a
// count in between is used rounded down to a multiple of 4.
constexpr int32_t kMinDirectionCount = 4;
constexpr int32_t kMaxDirectionCount = 31;

// The direction (0 to 4q - 1, q = n / 4) nearest to the vector, which packs
// x in its low and y in its high 16 bits, both signed. A vector exactly on a
// boundary goes to the higher direction; the zero vector gives 0. A count
// outside kMinDirectionCount..kMaxDirectionCount gives 0.
int32_t DirectionFromVector(int32_t directionCount, uint32_t vector);

// The thresholds of q = directionCount / 4 directions per quadrant (16.16
// fixed-point ratios), or null when the count is outside the served range.
// `*quarter` receives q.
const uint32_t* DirectionThresholds(int32_t directionCount, int32_t* quarter);

// The unit offset of one of 8 directions: (0,-1), (-1,-1), (-1,0), (-1,1),
// (0,1), (1,1), (1,0), (1,-1) for indexes 0 to 7. False, with (0, 0), for an
// index outside 0..7.
bool DirectionOffset(int32_t index, TPoint* out);

// One step from `current` toward `target` on a circle of n directions, the
// shorter way (a difference of exactly n / 2 turns the other way). `*step`
// receives +1 or -1, and is left alone when current equals target. A count
// of 0 or less returns `current` unchanged.
int32_t TurnToward(int32_t current, int32_t target, int32_t directionCount, int32_t* step);
