/*
 * Scans the object handles twice, first for heroes and their armies, then for the food of units.
 */
#include "game_hero_summary.h"

#include <cstdio>
#include <string>

#include "game/objects/hero.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"

void PrintHeroSummary() {
  // Handles 0 to 0xFFFE are tried in turn, which gives the handle order of the output.
  for (uint32_t h = 0; h < 0xFFFF; ++h) {
    const auto* hero = KindOf<CZNHero>(GetObjectByHandle(h));
    if (!hero) continue;
    std::string army;
    for (uint16_t a : hero->army.handles) army += (army.empty() ? "" : ",") + std::to_string(a);
    std::printf("hero %u army %d/%d %s bonus %d gained %d lastattack %d\n", h, hero->ArmySize(), hero->maxarmy,
                army.empty() ? "-" : army.c_str(), hero->lastarmyexpbonus, hero->armyexpgained, hero->lastattack);
  }
  // A separate pass keeps the food lines after the last hero line.
  for (uint32_t h = 0; h < 0xFFFF; ++h)
    if (const auto* u = KindOf<CZNUnit>(GetObjectByHandle(h))) std::printf("food %u %d\n", h, u->food);
}
