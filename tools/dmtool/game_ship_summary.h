// The ship lines of a `dmtool game run`: every ship of the game, on the map
// or in a garrison, in handle order.
#pragma once

// "ship H passengers N/CAP toboard N volley V building B aitrans SIG X,Y":
// the ship's handle, its passengers and places, the units waiting to board,
// its shots per volley, its launch frame (0 outside the launch) and the
// computer opponent's pending order ("-" for none) with its point.
void PrintShipSummary();
