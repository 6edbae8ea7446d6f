// The hero and food lines of a `dmtool game run`.
#pragma once

// Per hero in handle order: "hero H army N/MAX h,h,... bonus B gained G
// lastattack T" (the army's handles in order of joining, "-" for none; B
// the bonus the army counts into its levels, G its kill rewards not yet
// passed on, T the game time of the last attack on the army); then per
// unit in handle order "food H F", the food it carries.
void PrintHeroSummary();
