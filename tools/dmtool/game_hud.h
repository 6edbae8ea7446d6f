// The HUD lines of `dmtool game run --hud`, printed after the summary for
// every control of the upper bar, in the bar's child order:
//   "hud ID TYPE shown S text "TEXT""   (TEXT "-" for controls without one;
//                                        S: the control draws for the
//                                        current selection)
//   "hud-item I CLASS V/M number N words W0 W1 W2 W3"   each item of a row
//                                        (CLASS what the item stands for;
//                                        words in hex)
//   "hud-health total T current C"      after a health bar's line
#pragma once

class CZNGame;

void PrintHudSummary(CZNGame* game);
