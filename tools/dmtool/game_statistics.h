// The statistics screen in `dmtool game run --frame ... --screen
// --statistics`: opened on the game screen's desktop after the ticks, on a
// page chosen by number, before the frame is drawn.
#pragma once

#include <cstdint>

// Opens the statistics screen and shows page `page` (0 resources, 1 gold
// production, 2 units, 3 scores); prints "statistics players P... page N"
// with the listed player numbers, or "statistics none" when no screen
// opened (an adventure, no player listed, a layout that does not load).
void ShowStatisticsForFrame(int32_t page);
