// The computer player's order queue (see execution_ai.h).
#include "ai/execution_ai.h"

#include "ai/ai.h"
#include "ai/ai_profiles.h"
#include "ai/army.h"
#include "ai/squad.h"
#include "ai/squad_hooks.h"
#include "ai/squad_list.h"
#include "foundation/int_math.h"
#include "foundation/byte_order.h"
#include "foundation/geometry.h"
#include "game/objects/script_obj.h"
#include "persist/persist_stream.h"
#include "script/script_arg.h"

namespace {

constexpr int32_t kMaxSlots = 0x7FFF;  // slot indices are 16-bit signed

struct OrderScript {
  const char* name;       // resolved under "data/ai/"
  const char* path;
  const char* signature;
};
// Run picks the row by kind - 1, so the rows must keep the order of the order kinds, and each
// signature must match the arguments Run builds for it.
const OrderScript kOrderScripts[] = {
    {"AIOSendSquad.vs", "data/ai/AIOSendSquad.vs", "void, SquadList l, GAIKA g"},
    {"AIOTrain.vs", "data/ai/AIOTrain.vs", "void, int nSetIdx, str UnitType, int nCount"},
    {"AIOUpgradeSet.vs", "data/ai/AIOUpgradeSet.vs", "void, int nSetIdx"},
    {"AIOSupplySet.vs", "data/ai/AIOSupplySet.vs", "void, int nSetSrc, int nSetDst"},
    {"AIOSupplySquad.vs", "data/ai/AIOSupplySquad.vs", "void, int nSetSrc, int nSquad"},
};

int64_t Sq(int64_t v) { return v * v; }

// Widened to 64 bits before subtracting: 50000 apart on one axis already squares to 2500000000,
// beyond 32 bits signed. The root is not needed for comparing.
int64_t Distance2(TPoint a, TPoint b) { return Sq(int64_t{a.x} - b.x) + Sq(int64_t{a.y} - b.y); }


void Encode(const AIOrder& o, uint8_t* r) {
  PutLE16(r, o.kind);
  PutLE16(r + 2, static_cast<uint16_t>(o.first));
  // Bytes 4-7: the second argument (a training order's name is saved apart).
  PutLE32(r + 4, o.kind == kOrderTrain ? 0 : static_cast<uint32_t>(o.second));
  r[8] = o.count;
  r[9] = 0;
  PutLE16(r + 10, static_cast<uint16_t>(o.weight));
}

// Reads back by kind what Encode wrote. Destinations and squad numbers are unsigned, so 40000
// stays 40000; a settlement index is signed, so a stored FFFF becomes -1 again.
void Decode(const uint8_t* r, AIOrder* o) {
  o->kind = GetLE16(r);
  o->first = static_cast<int16_t>(GetLE16(r + 2));
  switch (o->kind) {
    case kOrderSendSquad:
    case kOrderSupplySquad:
      o->second = GetLE16(r + 4);
      break;
    case kOrderSupplySet:
      o->second = static_cast<int16_t>(GetLE16(r + 4));
      break;
    default:
      o->second = 0;
  }
  o->count = o->kind == kOrderTrain ? r[8] : 0;
  o->weight = static_cast<int16_t>(GetLE16(r + 10));
}

[[noreturn]] void Invalid() { throw CZNPersistException(ERR_INVALIDFORMAT); }

}  // namespace

CExecutionAI::CExecutionAI(CZNAI* owner) : m_owner(owner) {}

CExecutionAI::~CExecutionAI() = default;

// Returns the slot, or -1 for an unknown kind, a missing squad or a full table. Slots are reused
// but never moved, so the index a squad holds stays valid until its order is removed.
int32_t CExecutionAI::AddOrder(int32_t weight, uint16_t kind, int32_t first, int32_t second, int32_t count,
                               const char* unitType) {
  if (kind < kOrderSendSquad || kind > kOrderSupplySquad) return -1;
  AIOrder o;
  o.kind = kind;
  o.first = static_cast<int16_t>(first);
  o.weight = static_cast<int16_t>(weight);
  TZNSquad* squad = nullptr;
  switch (kind) {
    case kOrderSendSquad:
      // A send order names a squad of the owner's army; none, nothing queued.
      squad = first >= 1 && m_owner ? GetAISquad(m_owner->player, first) : nullptr;
      if (!squad) return -1;
      // A squad has at most one send order. Once removed, the old slot heads the free list, so the
      // new order takes it and does not need room at the end of the table.
      if (squad->order >= 0) RemoveOrder(squad->order);
      o.second = static_cast<uint16_t>(second);
      break;
    case kOrderTrain:
      o.unitType = unitType ? unitType : "";
      o.count = static_cast<uint8_t>(count);
      break;
    case kOrderSupplySet:
      o.second = static_cast<int16_t>(second);
      break;
    case kOrderSupplySquad:
      o.second = static_cast<uint16_t>(second);
      break;
    default:
      break;
  }
  int32_t slot = FirstFree;
  if (slot >= 0 && slot < SlotCount()) {
    // The link to the next free slot lies in the slot itself and must be read before the order
    // overwrites it.
    FirstFree = orders[slot].first;
    orders[slot] = std::move(o);
  } else {
    if (SlotCount() >= kMaxSlots) return -1;
    slot = SlotCount();
    FirstFree = -1;
    orders.push_back(std::move(o));
  }
  if (squad) {
    squad->order = static_cast<int16_t>(slot);
    // The hook gets the old and the new destination, 0 meaning none. Replacing an order therefore
    // calls it twice: from the old one to 0 in RemoveOrder, then from 0 to the new one.
    AIOnOrderDestChanged(squad->id, 0, static_cast<uint16_t>(orders[slot].second));
  }
  return slot;
}

void CExecutionAI::RemoveOrder(int32_t slot) {
  // A slot already free is left alone; linking it a second time would make the free list loop.
  if (slot < 0 || slot >= SlotCount() || orders[slot].kind == kOrderFree) return;
  AIOrder& o = orders[slot];
  if (o.kind == kOrderSendSquad && m_owner) {
    TZNSquad* squad = GetAISquad(m_owner->player, o.first);
    if (squad && squad->order == slot) {
      AIOnOrderDestChanged(squad->id, static_cast<uint16_t>(o.second), 0);
      squad->order = -1;
    }
  }
  // Cleared before the link is stored in its first field. Removing 2 and then 5 with no other free
  // slot gives the list 5, 2, -1, and the next order takes 5.
  o = AIOrder{};
  o.first = FirstFree;
  FirstFree = static_cast<int16_t>(slot);
}

void CExecutionAI::ReleaseAll() {
  for (int32_t i = 0; i < SlotCount(); ++i) RemoveOrder(i);
}

bool CExecutionAI::DeleteSquadOrder(int32_t squadIndex) {
  TZNSquad* squad = m_owner && squadIndex >= 1 ? GetAISquad(m_owner->player, squadIndex) : nullptr;
  if (!squad || squad->order < 0) return false;
  const int32_t slot = squad->order;
  RemoveOrder(slot);
  // RemoveOrder does not touch the squad when the slot was already free or out of range, so the
  // index is cleared here too.
  squad->order = -1;
  return true;
}

const AIOrder* CExecutionAI::GetOrder(int32_t slot) const {
  return slot >= 0 && slot < SlotCount() ? &orders[slot] : nullptr;
}

uint16_t CExecutionAI::GetOrderDest(int32_t slot) const {
  const AIOrder* o = GetOrder(slot);
  return o && o->kind == kOrderSendSquad ? static_cast<uint16_t>(o->second) : 0;
}

namespace {

// The position of a send order's squad leader; (-1, -1) for anything else.
TPoint LeaderPos(const CZNAI* owner, const AIOrder& o) {
  if (o.kind != kOrderSendSquad || !owner) return TPoint{-1, -1};
  const TZNSquad* squad = o.first >= 1 ? GetAISquad(owner->player, o.first) : nullptr;
  const CZNScriptObj* leader = squad ? squad->GetLeader() : nullptr;
  return leader ? leader->GetEffectivePos() : TPoint{-1, -1};
}

}  // namespace

bool CExecutionAI::IsBetter(int32_t x, int32_t y) const {
  const AIOrder* a = GetOrder(x);
  const AIOrder* b = GetOrder(y);
  if (!a || a->weight < 1) return false;
  if (!b) return true;
  // Weights compare in bands of five: 10 and 14 are equal and the distance to the view decides,
  // while 15 beats 14. A full tie is not better, so Step keeps the lower slot.
  if (a->weight / 5 != b->weight / 5) return a->weight / 5 > b->weight / 5;
  const TPoint view{viewX, viewY};
  return Distance2(LeaderPos(m_owner, *a), view) < Distance2(LeaderPos(m_owner, *b), view);
}

void CExecutionAI::Step() {
  int32_t best = -1;
  for (int32_t i = 0; i < SlotCount(); ++i) {
    if (orders[i].kind == kOrderFree || orders[i].weight <= 0) continue;
    if (best < 0 || IsBetter(i, best)) best = i;
  }
  if (best >= 0) Run(best);
  // Slot 0 loses one weight per step, down to 1, even when Run could not start anything.
  if (!orders.empty() && orders[0].weight > 1) --orders[0].weight;
}

void CExecutionAI::Run(int32_t slot) {
  // One order script runs at a time. Returning before the weight is cleared leaves the order
  // waiting for a later Step.
  if (!m_owner || m_owner->GetScriptThread(CZNAI::kOrderSlot)) return;
  AIOrder& o = orders[slot];
  o.weight = 0;
  const OrderScript& script = kOrderScripts[o.kind - 1];
  const int32_t player = m_owner->player;
  switch (o.kind) {
    case kOrderSendSquad: {
      const int32_t list = AllocSquadList();
      const TPoint at = LeaderPos(m_owner, o);
      const uint16_t dest = static_cast<uint16_t>(o.second);
      if (TZNSquad* squad = GetAISquad(player, o.first)) {
        AppendSquad(list, squad->id);
        squad->SrcGAIKA = squad->GAIKAIn;
      }
      // Waiting send orders to the same destination join this run if their leader stands within
      // kOrderGatherDistance of this order's leader. The distance is not chained from one joined
      // squad to the next.
      for (int32_t j = 0; j < SlotCount(); ++j) {
        AIOrder& other = orders[j];
        if (j == slot || other.kind != kOrderSendSquad || other.weight <= 0 || other.second != o.second) continue;
        const TPoint leader = LeaderPos(m_owner, other);
        if (IntDistance(int64_t{leader.x} - at.x, int64_t{leader.y} - at.y) >= kOrderGatherDistance) continue;
        if (TZNSquad* squad = GetAISquad(player, other.first)) {
          AppendSquad(list, squad->id);
          squad->SrcGAIKA = squad->GAIKAIn;
        }
        // Consumed by this run, so Step does not start it again; the slot and the squad's link to
        // it remain.
        other.weight = 0;
      }
      const ScriptArg args[] = {ScriptArg::Int(list), ScriptArg::Int(dest)};
      // A started script owns the list through its argument; one that did
      // not start leaves it to be freed here.
      if (m_owner->RunScript(script.name, script.signature, CZNAI::kOrderSlot, args, 2) < 0) FreeSquadList(list);
      break;
    }
    case kOrderTrain: {
      // Copied, and the arguments built, before RemoveOrder, which empties the slot's text and
      // turns its first field into a free-list link.
      const std::string unitType = o.unitType;
      const ScriptArg args[] = {ScriptArg::Int(o.first), ScriptArg::Text(unitType.c_str()), ScriptArg::Int(o.count)};
      // The slot goes once its script was tried: with weight 0 it would
      // never run again.
      RemoveOrder(slot);
      m_owner->RunScript(script.name, script.signature, CZNAI::kOrderSlot, args, 3);
      break;
    }
    case kOrderUpgradeSet: {
      const ScriptArg arg = ScriptArg::Int(o.first);
      m_owner->RunScript(script.name, script.signature, CZNAI::kOrderSlot, &arg, 1);
      break;
    }
    default: {
      const ScriptArg args[] = {ScriptArg::Int(o.first), ScriptArg::Int(o.second)};
      m_owner->RunScript(script.name, script.signature, CZNAI::kOrderSlot, args, 2);
      break;
    }
  }
}

void CExecutionAI::Persist(CZNPersistStream* stream) {
  // An empty free list, -1, is saved as 65535 and turned back by the signed cast on loading.
  uint16_t first = static_cast<uint16_t>(FirstFree);
  stream->PersistWord(&first, "FirstFree");
  TPoint view{viewX, viewY};
  stream->PersistPoint(&view, "View");
  TPersistSection todo(stream, "Todo");
  int32_t count = SlotCount();
  {
    TPersistXmlSection props(stream, "properties");
    stream->PersistLong(&count, "count");
  }
  const bool loading = stream->IsLoading();
  if (loading) {
    if (count < 0 || count > kMaxSlots) Invalid();
    stream->CheckCount(static_cast<uint32_t>(count), kOrderRecordSize);
    FirstFree = static_cast<int16_t>(first);
    viewX = view.x;
    viewY = view.y;
    orders.assign(static_cast<size_t>(count), AIOrder{});
  }
  for (AIOrder& o : orders) {
    TPersistXmlSection object(stream, "object");
    uint8_t record[kOrderRecordSize];
    if (!loading) Encode(o, record);
    stream->PersistMemory(record, kOrderRecordSize, "order");
    if (loading) {
      Decode(record, &o);
      // Run indexes the script table by kind, so a larger value must not get in.
      if (o.kind > kOrderSupplySquad) Invalid();
    }
    if (o.kind == kOrderTrain) stream->PersistString(&o.unitType, "unittype");
  }
  if (!loading) return;
  // The free list: inside the table, no loop, exactly the free slots.
  int32_t freeSlots = 0;
  for (const AIOrder& o : orders) freeSlots += o.kind == kOrderFree;
  int32_t walked = 0;
  for (int32_t s = FirstFree; s != -1; s = orders[s].first) {
    // The bounds are tested before the slot is read. Counting the steps ends a loop: two free
    // slots that link to each other fail at the third step.
    if (s < 0 || s >= count || orders[s].kind != kOrderFree || ++walked > freeSlots) Invalid();
  }
  if (walked != freeSlots) Invalid();
}

void CExecutionAI::CheckSquadOrders() {
  const CZNArmy* army = m_owner ? GetPlayerArmy(m_owner->player) : nullptr;
  if (!army) return;
  for (int32_t i = 1; i < army->SquadCount(); ++i) {
    TZNSquad* squad = army->GetSquad(i);
    if (squad->order < 0) continue;
    const AIOrder* o = GetOrder(squad->order);
    // The order must name this squad in return; otherwise the index is stale and the squad counts
    // as having none.
    if (!o || o->kind != kOrderSendSquad || o->first != i) squad->order = -1;
  }
}

bool CompileOrderScripts() {
  bool ok = true;
  // The compile call stands before ok, so a failure does not keep the remaining scripts from being
  // compiled.
  for (const OrderScript& s : kOrderScripts) ok = CompileAIScript(s.path, s.signature) && ok;
  return ok;
}
