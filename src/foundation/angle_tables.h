// Angle tables of the synchronised game logic.
//
// Positions that reach the game state (the walk out of a holder, flight
// directions and their edge turn, catapult spots, the sample rays of path
// search, placement on random maps, a ship's launch) are a distance times a
// cosine or sine, truncated toward zero. Every machine of a network game and every replay
// must get the same bits, so these values were computed once in IEEE double
// and are stored here exactly; synchronised code never calls the host's cos
// or sin for them. Each table names the angle step it was made with: the
// game uses several (whole degrees with pi taken as 3.1415 or as pi itself,
// the flight step, hundredths of a radian), and they must not be mixed.
#pragma once

#include <cstdint>

struct CosSin {
  double cos;
  double sin;
};

// Whole degrees 0 to 359 with pi taken as 3.1415: a x 0.01745277777777778
// radians (the walk out of a holder, GetDirByAngle, catapult spots every 45).
extern const CosSin kGameDegrees[360];

// The index in kGameDegrees of any whole number of degrees.
inline int32_t WrapDegrees(int32_t a) { return ((a % 360) + 360) % 360; }

// The sine of whole degrees 0 to 359, a x pi / 180 radians; the cosine of a
// is entry (a + 90) % 360.
extern const double kDegreeSines[360];

// The twelve flight directions 0, 30, ..., 330 degrees, at
// 0.017444444444444446 radians a degree.
extern const CosSin kFlightDirections[12];

// The 15-degree turn of a flight along the map's edge, 0.26179938779166667
// radians.
extern const CosSin kFlightTurn;

// The sixteen sample rays of the path search's local tile map, i x 0.3925
// radians.
extern const CosSin kPathRays[16];

// Hundredths of a radian, a x 0.01 radians for a = 0 to 627.
constexpr int32_t kCentiRadianSteps = 628;
extern const CosSin kCentiRadians[kCentiRadianSteps];

// The launch curve of a ship: cos((1 - u) x 1.57)^2 for u = i / 1024, i = 0
// to 1024, scaled by 65536 and rounded to the nearest integer.
constexpr int32_t kLaunchCurveSteps = 1024;
extern const int32_t kLaunchCurve[kLaunchCurveSteps + 1];
