// The search keeps two work arrays over the areas, reset at the start of
// every search: the hop distance from the start (0xFFFF unvisited) and the
// ship verdict of each sea area (0xFFFF untested, 1 usable ship, 0 none).
// Areas are queued first in, first out and every adjacency list is walked
// in index order, so every machine finds the same route.
#include "ai/area_route.h"

#include <deque>

#include "ai/global_ai.h"
#include "ai/squad.h"
#include "game/objects/cmd.h"
#include "game/objects/ship.h"
#include "game/scriptapi/obj_list.h"
#include "persist/object_handles.h"

namespace {

constexpr uint16_t kUnset = 0xFFFF;
constexpr int32_t kSea = 1;
constexpr int32_t kLand = 2;

std::vector<uint16_t> g_distance;
std::vector<uint16_t> g_verdict;

bool ValidArea(uint32_t a) { return g_globalAI && a != 0 && a < g_globalAI->LSACount(); }

// "advance": usable unless the squad it carries is bound for a zone where
// the player's enemies have squad strength.
bool AdvanceIsUsable(const CZNShip* ship, int32_t player) {
  const TZNSquad* squad = ship->squad ? GetSquadByRef(ship->squad) : nullptr;
  if (!squad || !g_globalAI) return true;
  const uint16_t dest = squad->GetAIDest();
  if (!g_globalAI->GetGAIKA(dest)) return true;
  int32_t strength = 0;
  SumZoneSquadStrength(dest, &strength, 0xFFFF, player, kRelationEnemy, false);
  return strength == 0;
}

bool IsUsable(const CZNShip* ship, const TBoardFilter& filter, int32_t player) {
  const CZNCmd* running = ship->GetCommand(0);
  if (!running) return false;
  const std::string& method = running->method;
  if (method == "advance") return AdvanceIsUsable(ship, player);
  if (method == "idle") return true;
  if (method == "boardunit")
    return ship->aitranssig == filter.command && ship->aitrans.x == filter.x && ship->aitrans.y == filter.y;
  return false;
}

// Predecessors from D back to S, each put in front of the route. The scan
// of the next list goes on from the position after the one that matched and
// wraps to the front of the list once.
void WalkBack(uint32_t source, uint32_t destination, std::vector<uint16_t>* route) {
  std::deque<uint16_t> chain{static_cast<uint16_t>(destination)};
  uint32_t b = destination;
  size_t start = 0;
  while (b != source) {
    const std::vector<uint16_t>& adj = g_globalAI->GetLSA(b)->adj;
    bool found = false;
    for (size_t j = start; j < adj.size(); ++j) {
      const uint16_t p = adj[j];
      if (g_distance[p] != kUnset && g_distance[b] == g_distance[p] + 1) {
        chain.push_front(p);
        b = p;
        start = j + 1;
        found = true;
        break;
      }
    }
    if (!found) {
      // A reached area always has a predecessor one hop nearer.
      if (start == 0) break;
      start = 0;
    }
  }
  route->assign(chain.begin(), chain.end());
}

}  // namespace

CZNShip* FindShipInArea(uint32_t area, const TBoardFilter& filter, int32_t player) {
  if (!ValidArea(area) || player < 0 || player > 15) return nullptr;
  ObjList* ships = g_globalAI->GetLSAShips(area);
  if (!ships) return nullptr;
  auto& handles = ships->handles;
  for (size_t i = 0; i < handles.size();) {
    CZNShip* ship = KindOf<CZNShip>(GetObjectByHandle(handles[i]));
    if (!ship || ship->IsDead()) {
      handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
    if (ship->GetPlayerNumber() != player) continue;
    if (IsUsable(ship, filter, player)) return ship;
  }
  return nullptr;
}

int32_t FindAreaRoute(uint32_t source, uint32_t destination, int32_t player, const TBoardFilter& filter,
                      std::vector<uint16_t>* route) {
  if (route) route->clear();
  if (!ValidArea(source) || !ValidArea(destination) || player < 0 || player > 15) return 0;
  if (source == destination) {
    if (route) route->push_back(static_cast<uint16_t>(source));
    return 1;
  }
  const TLSA* src = g_globalAI->GetLSA(source);
  const TLSA* dst = g_globalAI->GetLSA(destination);
  if (src->type != dst->type) return 0;

  const uint32_t count = g_globalAI->LSACount();
  g_distance.assign(count, kUnset);
  g_verdict.assign(count, kUnset);
  g_distance[source] = 0;
  std::deque<uint16_t> queue{static_cast<uint16_t>(source)};
  uint32_t candidate = 0;
  while (!queue.empty()) {
    const uint16_t v = queue.front();
    queue.pop_front();
    const TLSA* from = g_globalAI->GetLSA(v);
    const uint32_t next = g_distance[v] + 1u;
    for (uint16_t g : from->adj) {
      const TLSA* to = g_globalAI->GetLSA(g);
      if (!to || g == 0) continue;
      if (to->type == kSea) {
        if (next < g_distance[g]) {
          if (g_verdict[g] == kUnset) g_verdict[g] = FindShipInArea(g, filter, player) ? 1 : 0;
          if (g_verdict[g] == 1) {
            g_distance[g] = static_cast<uint16_t>(next);
            queue.push_back(g);
          }
        }
        if (to->shipcount[player] == 0 && (candidate == 0 || g_distance[g] < g_distance[candidate])) candidate = g;
      } else if (to->type == kLand && from->type != kLand && next < g_distance[g]) {
        g_distance[g] = static_cast<uint16_t>(next);
        queue.push_back(g);
      }
    }
  }
  if (g_distance[destination] == kUnset) {
    if (candidate) {
      int32_t& need = g_globalAI->GetLSA(candidate)->shipneed[player];
      need = static_cast<int32_t>(static_cast<uint32_t>(need) + 1u);
    }
    return 0;
  }
  std::vector<uint16_t> local;
  std::vector<uint16_t>* out = route ? route : &local;
  WalkBack(source, destination, out);
  return static_cast<int32_t>(out->size());
}
