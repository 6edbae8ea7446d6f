// The kind tests keep one remembered class per class name (some kinds test
// two names), looked up in the current class registry; the registry they
// came from is remembered too, so a test never uses a class of a registry
// that was replaced.
#include "ai/ai_kinds.h"

#include <iterator>

#include "ai/global_ai.h"
#include "game/objects/building.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/cmd_registry.h"
#include "persist/object_handles.h"

namespace {

// The class names the tests look up, in the order of their slots.
const char* const kClassNames[] = {"BaseTownhall", "Townhall", "RTownhall", "BaseVillage", "Village",
                                   "RVillage",     "Outpost",  "GOutpost",  "ROutpost",    "BaseShipyard",
                                   "Barrack",      "RBarracks"};
constexpr int32_t kSlotCount = static_cast<int32_t>(std::size(kClassNames));
constexpr int32_t kSlotBarrack = 10;
constexpr int32_t kSlotRBarracks = 11;

struct KindClasses {
  const CZNSCRegistry* registry = nullptr;
  const CZNScriptClass* classes[kSlotCount] = {};
};
KindClasses g_kinds;

const CZNScriptClass* KindClass(int32_t slot) {
  if (g_kinds.registry != g_scRegistry) g_kinds = KindClasses{g_scRegistry, {}};
  if (!g_scRegistry) return nullptr;
  if (!g_kinds.classes[slot]) g_kinds.classes[slot] = g_scRegistry->FindClass(kClassNames[slot]);
  return g_kinds.classes[slot];
}

bool DerivesFromSlot(const CZNScriptClass* c, int32_t slot) {
  if (!c) return false;
  const CZNScriptClass* base = KindClass(slot);
  return base && (c == base || c->DerivesFrom(base));
}

bool ClassIsOfKind(const CZNScriptClass* c, AIKind kind) {
  switch (kind) {
    case kKindBarrack:
      return DerivesFromSlot(c, kSlotBarrack) || DerivesFromSlot(c, kSlotRBarracks);
    case kKindGaulBarrack:
      return DerivesFromSlot(c, kSlotBarrack);
    case kKindRomeBarrack:
      return DerivesFromSlot(c, kSlotRBarracks);
    default:
      return kind >= 0 && kind < kKindBarrack && DerivesFromSlot(c, kind);
  }
}

TLSA* Area(uint32_t a) {
  if (!g_globalAI || a == 0) return nullptr;
  return g_globalAI->GetLSA(a);
}

bool ValidPlayer(int32_t p) { return p >= 0 && p <= 15; }

int32_t SumShipCounts(int32_t p, uint32_t a, int32_t relationClass) {
  const TLSA* area = Area(a);
  if (!area || !ValidPlayer(p)) return 0;
  int32_t sum = 0;
  for (int32_t i = 0; i < 16; ++i)
    if (GetPlayerRelationClass(p, i) == relationClass) sum += area->shipcount[i];
  return sum;
}

// The owner of the first unit of the list that exists and has one; -1.
int32_t OwnerOfUnits(const std::vector<uint16_t>& units) {
  for (uint16_t h : units) {
    const auto* o = dynamic_cast<const CZNScriptObj*>(GetObjectByHandle(h));
    if (o && o->GetPlayerNumber() >= 0) return o->GetPlayerNumber();
  }
  return -1;
}

}  // namespace

bool IsSettlementOfKind(const CZNSettlement* settlement, AIKind kind) {
  const CZNBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
  return IsBuildingOfKind(central, kind);
}

bool IsBuildingOfKind(const CZNBuilding* building, AIKind kind) {
  return building && ClassIsOfKind(building->GetScriptClass(), kind);
}

void ResetKindClasses() { g_kinds = KindClasses{}; }

uint16_t GetZoneLSA(uint32_t zone) {
  const TGAIKA* z = g_globalAI && zone ? g_globalAI->GetGAIKA(zone) : nullptr;
  return z ? z->LSA : 0;
}

uint16_t GetLSAAtPoint(int32_t x, int32_t y) { return g_globalAI ? GetZoneLSA(g_globalAI->GetGAIKAAt(x, y)) : 0; }

uint16_t GetObjectLSA(const CZNScriptObj* object) { return object ? GetLSAAtPoint(object->x, object->y) : 0; }

int32_t GetPlayerShipCount(int32_t p, uint32_t a) {
  const TLSA* area = Area(a);
  return area && ValidPlayer(p) ? area->shipcount[p] : 0;
}

int32_t GetAllyShipCount(int32_t p, uint32_t a) { return SumShipCounts(p, a, kRelationAlly); }
int32_t GetEnemyShipCount(int32_t p, uint32_t a) { return SumShipCounts(p, a, kRelationEnemy); }

int32_t GetPlayerShipNeed(int32_t p, uint32_t a) {
  const TLSA* area = Area(a);
  return area && ValidPlayer(p) ? area->shipneed[p] : 0;
}

void ClearPlayerShipNeed(int32_t p, uint32_t a) {
  if (TLSA* area = Area(a); area && ValidPlayer(p)) area->shipneed[p] = 0;
}

void IncPlayerShipNeed(int32_t p, uint32_t a) {
  // Wraps like script arithmetic rather than overflowing.
  if (TLSA* area = Area(a); area && ValidPlayer(p))
    area->shipneed[p] = static_cast<int32_t>(static_cast<uint32_t>(area->shipneed[p]) + 1u);
}

bool CheckAICommand(const TUCmdInfo* c, const std::vector<uint16_t>& units, std::string* reason) {
  if (!c) return false;
  std::string ignored;
  std::string* out = reason ? reason : &ignored;
  if (!c->researchVerifier.empty()) {
    // Every machine runs the AI: the verifier answers for the units' owner,
    // never for the player sitting at this machine.
    const int32_t owner = OwnerOfUnits(units);
    return owner >= 0 && c->RunPlayerVerifier(owner, out);
  }
  if (c->groupVerifier.empty()) return true;
  return c->RunGroupVerifier(units, out);
}
