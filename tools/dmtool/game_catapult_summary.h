// The catapult lines of a `dmtool game run`.
#pragma once

// Per catapult on the map, in handle order: "catapult H built B frame F
// crew N target T" (B 0 or 1; F the build frame shown, -1 once built; N the
// units in its garrison; T the handle of the building it aims at, -1 none).
void PrintCatapultSummary();
