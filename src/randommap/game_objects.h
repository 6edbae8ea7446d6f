// Game object placement of a random map: the GameObj rules of a
// PlaceGameObjects block become neutral settlements, single objects,
// groups of animals and linked teleport pairs.
//
// Rules are served in proportion to their progress (first up to their
// minimum counts, then up to their maximum counts), so that no kind runs out
// of room first. A spot is drawn inside a margin that fits the kind, must
// lie at or below the rule's influence limit (the influence map may move it
// downhill) and keep the rule's distance from its earlier spots; every
// placed object raises the influence around it. Objects with a benefit are
// sometimes placed "fairly": of up to 100 candidate spots the one that
// keeps the players' benefit sums most even wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CZNScriptObj;
class NoiseLayer;
class TemplateReader;
struct GameObjRule;
struct RmPoint;

bool TryPlaceGameObj(TemplateReader* state, NoiseLayer* layer, GameObjRule* rule, bool fair);
// True and the spot, or false after 100 failed draws (or when the map is
// too small for the rule's margin).
bool FindGameObjSpot(TemplateReader* state, NoiseLayer* layer, GameObjRule* rule, RmPoint* out);
bool PlaceGameObjAt(TemplateReader* state, NoiseLayer* layer, GameObjRule* rule, int32_t x, int32_t y,
                    CZNScriptObj** out);
// False when the start point is water for a land rule or land for a water
// rule.
bool PlaceObjectGroup(TemplateReader* state, GameObjRule* rule, int32_t x, int32_t y);
void CreateGroupMember(TemplateReader* state, GameObjRule* rule, int32_t x, int32_t y);

// The group size for the bounds: min plus a draw between 0 and
// max - min - 1 (either order).
int32_t DrawGroupSize(TemplateReader* state, int32_t minGroup, int32_t maxGroup);

// Benefit sums: one per player slot, -1 for a slot without a player.
void AddBenefit(const TemplateReader* state, float* sums, int32_t x, int32_t y, int32_t benefit);
// Standard deviation over mean of the sums that are not negative; 0 without
// any or with a mean of 0.
float BenefitImbalance(const float* sums);
// The candidate whose benefit leaves the sums most even (the earliest on a
// tie); the sums become that candidate's.
size_t ChooseFairestSpot(const TemplateReader* state, const std::vector<RmPoint>& candidates, float* sums,
                         int32_t benefit);

// The order in which the minimum phase (or the maximum phase) serves the
// rules: for step k of `total`, the rule whose progress is nearest k/total
// among those below their count; -1 when none is.
int32_t ChooseRule(const std::vector<GameObjRule*>& rules, int32_t k, int32_t total, bool maximum);
