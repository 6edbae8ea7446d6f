// The smart pathfinder's lines of dmtool (map_spf.cpp).
#pragma once

// `game run` summary: "pathfinder CLASS" (or "pathfinder none"); for a
// smart one "spf areas A links L complex C linkpoints P closed K"; while a
// time-sliced build runs "spfbuild areas A row R pairs I/P".
void PrintPathfinderSummary();
