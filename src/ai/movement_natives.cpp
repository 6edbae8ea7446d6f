// Squad movement functions: detours, item trips, item use, teleports, gate
// assaults and transport ships. They order units only through object
// commands created by name (CreateCommand), so a member whose class lacks
// a command simply does not get it.
#include "ai/movement_natives.h"

#include <vector>

#include "game/gameplay/feedback.h"
#include "ai/ai.h"
#include "ai/ai_runners.h"
#include "ai/area_route.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/unit_type_natives.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/cmd.h"
#include "game/objects/item_holder.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/objects/ship.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "foundation/int_math.h"

namespace {

// Turns script calls into orders for squads, items, teleports and ships. The handlers at the end
// pop their arguments last one first, resolve squads and objects, and call the functions in the
// middle, which give up with false, null or no object when a condition fails. Those functions look
// up zones and areas through g_globalAI, build orders with NewCommand and hand them over through
// Queue, which settles who owns them. A squad's members are re-ordered under SquadLock, and the
// loop stops after a hero.
constexpr uint16_t kNone = 0xFFFF;  // no object


// Leaves out the square root, since the callers just compare. The 64-bit widening matters: a
// difference of 65536 already squares to 2^32.
uint64_t SquaredDistance(TPoint a, TPoint b) {
  const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
  return static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
}

uint64_t Distance(TPoint a, TPoint b) { return IntDistance(int64_t{a.x} - b.x, int64_t{a.y} - b.y); }

// Keeps the low 16 bits of the script value, so 0x10012 names the same squad as 0x12.
TZNSquad* SquadOf(int32_t value) { return GetSquadByRef(static_cast<uint32_t>(value) & 0xFFFF); }

CZNScriptObj* ObjOf(uint16_t handle) {
  return handle == kNone ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(handle));
}

// Zone 0 is the placeholder and counts as no zone, so callers can use 0 for "none" and need a
// single null check.
TGAIKA* MovementNativesZone(uint32_t g) { return g_globalAI && g ? g_globalAI->GetGAIKA(g) : nullptr; }

// The low four bits of the squad id are the player index, 0 to 15: squad 0x25 belongs to player 5.
int32_t SquadPlayer(const TZNSquad* squad) { return squad->id & 0xF; }

bool IsHero(const CZNScriptObj* o) { return (o->dwFlags & kMapObjHero) != 0; }

// A copy of the member list: orders may change the membership.
std::vector<uint16_t> Members(const TZNSquad* squad) {
  return std::vector<uint16_t>(squad->Units.handles.begin(), squad->Units.handles.end());
}

// Holds the squad's lock bit while the members are re-ordered and puts the
// previous flag word back at the end.
class SquadLock {
 public:
  // The whole flag word is saved, not just the lock bit. Locks can therefore nest, but any other
  // flag changed while the lock is held is also put back.
  explicit SquadLock(TZNSquad* squad) : m_squad(squad), m_saved(squad->flags) { squad->flags |= SF_LOCK; }
  ~SquadLock() { m_squad->flags = m_saved; }
  SquadLock(const SquadLock&) = delete;
  SquadLock& operator=(const SquadLock&) = delete;

 private:
  TZNSquad* m_squad;
  uint16_t m_saved;
};

// The kind must fit the method's argument: 0 for none, 1 for a point, 2 for an object. The result
// can be null, which Queue accepts; callers that would disturb the running order first test for
// it.
CZNCmd* NewCommand(CZNScriptObj* o, const char* method, int32_t kind, TPoint pt = TPoint{0, 0},
                   uint16_t target = kNone) {
  CmdArgs args;
  args.pt = pt;
  args.target = target;
  return CreateCommand(o, method, kind, args);
}

// Appends an order; one the object refuses stays ours and is deleted.
void Queue(CZNScriptObj* o, CZNCmd* c) {
  // A null order is passed over, so the result of NewCommand can be handed in untested.
  if (c && !o->AddCommand(c, false)) delete c;
}

// A new order equal to the running one (same method and argument), or null
// for no running order, another kind, or an object target that is gone.
CZNCmd* CopyOfRunning(CZNScriptObj* o) {
  const CZNCmd* r = o->GetCommand(0);
  if (!r) return nullptr;
  if (dynamic_cast<const CZNCmdVoid*>(r)) return NewCommand(o, r->method.c_str(), 0);
  if (const auto* p = dynamic_cast<const CZNCmdPoint*>(r)) return NewCommand(o, r->method.c_str(), 1, p->pt);
  if (const auto* t = dynamic_cast<const CZNCmdObject*>(r)) {
    if (!GetObjectByHandle(t->target)) return nullptr;
    return NewCommand(o, r->method.c_str(), 2, TPoint{0, 0}, t->target);
  }
  return nullptr;
}

// The detour: `detour` runs at once, then the interrupted order again;
// orders queued behind the interrupted one are dropped.
void InsertDetour(CZNScriptObj* o, CZNCmd* detour) {
  // The copy has to come first, because the calls below end the running order. With "advance"
  // running and "capture" queued behind it, a "getitems" detour leaves "getitems" and then
  // "advance".
  CZNCmd* resume = CopyOfRunning(o);
  o->ClearCommands(false);
  Queue(o, detour);
  Queue(o, resume);
  o->KillCommand(0);
}

// The line function through p and d: its sign tells the side of q.
int64_t Side(TPoint p, TPoint d, TPoint q) {
  // For p (0,0) and d (10,0), the point (5,3) gives -30 and (5,-3) gives 30. Points on the line
  // give 0, and so does every q when p equals d.
  return (int64_t{d.y} - p.y) * q.x + (int64_t{p.x} - d.x) * q.y + (int64_t{p.y} * d.x - int64_t{d.y} * p.x);
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// The item holder with items within the range of the centre whose
// effective position is nearest to `from` (the first of equally near ones
// in the order of the AI's circle query).
struct NearestHolder {
  TPoint from;
  CZNItemHolder* best = nullptr;
  uint64_t bestD = 0;

  static void Visit(MapSlotObj* object, void* user) {
    auto* self = static_cast<NearestHolder*>(user);
    auto* holder = dynamic_cast<CZNItemHolder*>(object);
    if (!holder || holder->GetItemCount() < 1) return;
    const uint64_t d = SquaredDistance(holder->GetEffectivePos(), self->from);
    // The test for an earlier find is needed because bestD starts at 0; without it no holder could
    // ever be nearer.
    if (self->best && d >= self->bestD) return;
    self->best = holder;
    self->bestD = d;
  }
};

// False just when the player's AI has a record for the zone and that record says unexplored. A
// missing AI or record counts as explored, so it does not rule a zone out. GAIKAMap turns the
// global zone index into a position in LAIKAs, where 0 means no record.
bool ZoneExploredBy(int32_t player, uint16_t zone) {
  CZNAI* ai = player >= 0 && player < 16 ? GetPlayerAI(player) : nullptr;
  if (!ai || zone >= ai->GAIKAMap.size()) return true;
  const uint16_t position = ai->GAIKAMap[zone];
  if (position == 0 || position >= ai->LAIKAs.size()) return true;
  return LAIKA::IsExplored(ai->LAIKAs[position]);
}

TPoint PointOf(ScriptPoint p) { return TPoint{p.x, p.y}; }

}  // namespace

// Gives the point c units past p on the line from q through p. With q (0,0), p (100,0) and c 50, d
// is 100 and k is 150, so the result is (150,0); a c of -50 gives (50,0). Equal points have no
// direction and would divide by zero, so p itself is returned.
TPoint PointBeyond(TPoint p, TPoint q, int32_t c) {
  const int64_t d = static_cast<int64_t>(Distance(p, q));
  if (d == 0) return p;
  const int64_t k = int64_t{c} + d;
  return TPoint{static_cast<int32_t>(q.x + (int64_t{p.x} - q.x) * k / d),
                static_cast<int32_t>(q.y + (int64_t{p.y} - q.y) * k / d)};
}

// Sends the squad on through a neighbouring zone that lies across the line from the leader to the
// destination. Returns true once a zone is chosen and the orders are given; every failed condition
// leaves the squad as it was.
bool SquadCalcGoAround(TZNSquad* squad) {
  CZNScriptObj* leader = squad ? squad->GetLeader() : nullptr;
  const TGAIKA* c = squad ? MovementNativesZone(squad->GAIKAIn) : nullptr;
  if (!leader || !c || c->adj.empty()) return false;
  const uint16_t dest = squad->GetAIDest();
  const TGAIKA* d = MovementNativesZone(dest);
  if (!d || squad->GAIKAIn == dest) return false;
  const TPoint p = leader->GetEffectivePos();
  // The side of the line from the leader to the destination's centre on which the current zone's
  // centre lies.
  const int64_t s = Side(p, d->ptm, c->ptm);
  const int32_t player = SquadPlayer(squad);
  uint16_t choice = 0;
  int64_t chosenG = 0;
  const std::vector<uint16_t> neighbours = c->adj;
  for (uint16_t n : neighbours) {
    const TGAIKA* nz = MovementNativesZone(n);
    if (!nz) continue;
    // Drops neighbours on the same side as the current zone. A neighbour exactly on the line
    // counts with the positive side, and when the current zone's own centre is on the line no
    // neighbour is dropped here.
    if (s != 0 && (Side(p, d->ptm, nz->ptm) < 0) == (s < 0)) continue;
    // The size of the dot product of the two centres as seen from the leader, smallest when they
    // lie at right angles. With the current centre at (100,0), a neighbour at (20,90) scores 2000
    // and beats one at (80,10) with 8000.
    const int64_t g = Abs64((int64_t{nz->ptm.x} - p.x) * (int64_t{c->ptm.x} - p.x) +
                            (int64_t{nz->ptm.y} - p.y) * (int64_t{c->ptm.y} - p.y));
    if (choice && g > chosenG) continue;
    // Tested before the choice is recorded, so a neighbour refused here cannot displace an
    // earlier, accepted one. Among equal scores the later accepted neighbour wins.
    if (AICheckMAIKA(player, squad->SrcGAIKA, dest, n) == 0) continue;
    choice = n;
    chosenG = g;
  }
  if (!choice || choice == squad->SrcGAIKA || choice == dest) return false;
  // Recorded as the zone the squad comes from, so a repeated call that settles on the same zone
  // stops at the check above instead of ordering the detour again.
  squad->SrcGAIKA = choice;
  const TPoint centre = MovementNativesZone(choice)->ptm;
  SquadLock lock(squad);
  for (uint16_t h : Members(squad)) {
    CZNScriptObj* o = ObjOf(h);
    if (!o) continue;
    // The order is created before the queue is touched, so a member that cannot move keeps the
    // orders it has.
    if (CZNCmd* move = NewCommand(o, "move", 1, centre)) InsertDetour(o, move);
    if (IsHero(o)) break;  // its army follows it
  }
  return true;
}

// Sends the hero leading the squad to the nearest holder of items and then back to his order; the
// other members get no orders. Having fewer than two commands is a condition because InsertDetour
// drops whatever is queued behind the running one.
bool SquadTakeNearbyItems(TZNSquad* squad, int32_t range) {
  CZNScriptObj* leader = squad ? squad->GetLeader() : nullptr;
  if (!leader || !IsHero(leader) || leader->GetCommandCount() >= 2) return false;
  const uint16_t orderDest = squad->GetOrderDest();
  // A squad ordered to a zone other than its current destination is not held up; 0 means there is
  // no such order.
  if (orderDest != 0 && orderDest != squad->DestGAIKA) return false;
  // A fetch already under way would otherwise be restarted by each call.
  if (const CZNCmd* running = leader->GetCommand(0); running && running->method == "getitems") return false;
  if (leader->GetItemCount() >= leader->GetInventorySize()) return false;
  NearestHolder nearest;
  nearest.from = leader->GetEffectivePos();
  // The circle is centred on the leader's position, while nearness is measured from his effective
  // position.
  ScanAICircle(leader->GetPos(), range, 0, NearestHolder::Visit, &nearest);
  CZNItemHolder* holder = nearest.best;
  if (!holder) return false;
  CZNCmd* fetch = NewCommand(leader, "getitems", 2, TPoint{0, 0}, static_cast<uint16_t>(holder->handle));
  if (!fetch) return false;
  InsertDetour(leader, fetch);
  return true;
}

bool ObjUseItemByName(CZNScriptObj* object, const char* name) {
  if (!object) return false;
  const int32_t index = object->FindItemByName(name);
  CZNItem* item = index >= 0 ? object->GetItem(static_cast<uint32_t>(index)) : nullptr;
  // Restricted to items that need no target, since the use below passes no object and no point.
  if (!item || !item->type || item->type->scripttarget != kItemTargetNone) return false;
  // The use may consume the item and, in the end, its owner: keep the handle.
  const uint16_t owner = item->owner ? static_cast<uint16_t>(item->owner->handle) : kNone;
  // UseItem returns null on success, so any other result means the item was not used.
  if (UseItem(item, kNone, -1, -1) != nullptr) return false;
  // A hidden owner shows itself again.
  if (CZNScriptObj* o = ObjOf(owner); o && (o->dwFlags & kMapObjHidden)) ShowFeedback(o, true);
  return true;
}

// Picks the teleport with the shortest walk from src to its entrance plus from its exit to dst.
// The entrance must lie in the area of src, in a zone that does not count as unexplored for the
// player, and the exit in the area of dst.
uint16_t FindTeleportFor(int32_t player, TPoint src, TPoint dst) {
  const CZNMap* map = GetCurrentMap();
  if (!g_globalAI || !map) return kNone;
  const uint16_t a = g_globalAI->GetLSAAt(src.x, src.y);
  const uint16_t b = g_globalAI->GetLSAAt(dst.x, dst.y);
  const uint64_t length = Distance(src, dst);
  if ((length < 2000 && a == b) || map->settlements.empty()) return kNone;
  // Within one area the trip must cost less than two thirds of the direct way: for a length of
  // 3000 the limit is 2000, so 1999 passes and 2000 does not. Between areas any cost will do.
  // Same-area trips under 2000 have already been turned away above.
  uint64_t limit = a == b ? 2 * length / 3 : UINT64_MAX;
  uint16_t found = kNone;
  for (const CZNSettlement* st : map->settlements) {
    if (!st) continue;
    const auto* tel = dynamic_cast<const CZNTeleport*>(GetObjectByHandle(st->centralbuilding));
    if (!tel) continue;
    const uint16_t zone = g_globalAI->GetObjectGAIKA(tel);
    const TGAIKA* z = MovementNativesZone(zone);
    if (!z || z->LSA != a || !ZoneExploredBy(player, zone)) continue;
    const auto* exit = dynamic_cast<const CZNTeleport*>(GetObjectByHandle(tel->GetDestination()));
    if (!exit || g_globalAI->GetLSAAt(exit->x, exit->y) != b) continue;
    const uint64_t cost = Distance(src, tel->GetPos()) + Distance(dst, exit->GetPos());
    if (cost >= limit) continue;
    // The limit drops to the best cost so far, so a later teleport must be strictly cheaper and
    // the first of equals is kept.
    limit = cost;
    found = static_cast<uint16_t>(tel->handle);
  }
  return found;
}

bool SquadUseTeleport(TZNSquad* squad, uint16_t teleport, uint16_t state, const char* cmd, TPoint pt) {
  auto* tel = dynamic_cast<CZNTeleport*>(GetObjectByHandle(teleport));
  CZNScriptObj* leader = squad ? squad->GetLeader() : nullptr;
  if (!tel || !leader) return false;
  // The exit points are computed on first use and must be ready before exitLand is read below.
  if (!tel->pointsready) tel->ComputeExitPoints();
  const TPoint from = leader->GetEffectivePos();
  // Aims at the land exit point nearest the leader, or at the teleport itself if there is none,
  // and then shifts that point by the exit vector. Every member walks to this same point.
  TPoint approach = tel->exitLand.Points().empty() ? tel->GetPos() : tel->exitLand.FindNearest(from.x, from.y);
  approach.x += tel->GetExitVector().x;
  approach.y += tel->GetExitVector().y;
  const std::string method = cmd;
  // These three commands are also used for the way to the teleport. With "advance" a member
  // advances to the approach point, teleports and advances to pt; with another command it gets the
  // teleport order first.
  const bool walk = method == "move" || method == "advance" || method == "sneak";
  squad->state = state;
  SquadLock lock(squad);
  for (uint16_t h : Members(squad)) {
    CZNScriptObj* o = ObjOf(h);
    if (!o) continue;
    o->ClearCommands(false);
    if (walk) Queue(o, NewCommand(o, cmd, 1, approach));
    Queue(o, NewCommand(o, "teleport", 2, TPoint{0, 0}, teleport));
    Queue(o, NewCommand(o, cmd, 1, pt));
    o->KillCommand(0);
    if (IsHero(o)) break;
  }
  return true;
}

void SquadInvadeThroughGate(TZNSquad* squad, uint16_t gate, uint16_t state) {
  auto* g = dynamic_cast<CZNBuilding*>(GetObjectByHandle(gate));
  // The gate must be below a twentieth of its full health, in whole numbers: with 1000 the limit
  // is 50, so 49 passes and 50 does not.
  if (!g || !(g->dwFlags & kMapObjBuilding) || g->health >= g->maxhealth / 20) return;
  if (!squad || (squad->flags & SF_NOAI)) return;
  // Set before the settlement is looked up, so the squad takes the new state even when there is
  // nothing to capture and no orders follow.
  squad->state = state;
  SquadLock lock(squad);
  const CZNSettlement* st = g->GetSettlement();
  CZNScriptObj* target = st ? ObjOf(st->centralbuilding) : nullptr;
  // The lock is already held here; its destructor restores the flags on this early return too.
  if (!target) return;
  const uint16_t capture = static_cast<uint16_t>(target->handle);
  for (uint16_t h : Members(squad)) {
    CZNScriptObj* o = ObjOf(h);
    if (!o) continue;
    o->ClearCommands(false);
    // Members advance to the gate's position first and then capture the settlement's central
    // building, not the gate.
    Queue(o, NewCommand(o, "advance", 1, g->GetPos()));
    Queue(o, NewCommand(o, "capture", 2, TPoint{0, 0}, capture));
    o->KillCommand(0);
    if (IsHero(o)) break;
  }
}

CZNShip* PrepareTransportShip(uint32_t lsaSrc, uint32_t lsaDst, int32_t idPlayer, const char* cmd, TPoint pt) {
  TBoardFilter filter;
  filter.command = cmd;
  filter.x = pt.x;
  filter.y = pt.y;
  std::vector<uint16_t> route;
  // The route needs two entries because the ship is looked for in its second area. The filter
  // carries the same command and point that the ship is then given as its transport order.
  if (FindAreaRoute(lsaSrc, lsaDst, PlayerIndexOf(idPlayer), filter, &route) != 3 || route.size() < 2) return nullptr;
  CZNShip* ship = FindShipInArea(route[1], filter, PlayerIndexOf(idPlayer));
  if (ship) ship->SetTransportOrder(cmd, pt.x, pt.y);
  return ship;
}

// --- handlers ---

int32_t AISquadCalcGoAround(ScriptStack* s, const uint8_t*) {
  s->PushBool(SquadCalcGoAround(SquadOf(s->PopInt())));
  return 0;
}

int32_t AISquadTakeNearbyItems(ScriptStack* s, const uint8_t*) {
  const int32_t range = s->PopInt();
  s->PushBool(SquadTakeNearbyItems(SquadOf(s->PopInt()), range));
  return 0;
}

int32_t AIObjHasItem(ScriptStack* s, const uint8_t*) {
  // PoppedText takes the string off the stack as it is constructed, so its place among the
  // declarations is part of the pop order.
  PoppedText name(s);
  const auto* o = PopScriptObj(s);
  s->PushBool(o && o->FindItemByName(name.Text()) >= 0);
  return 0;
}

int32_t AIObjUseItem(ScriptStack* s, const uint8_t*) {
  PoppedText name(s);
  auto* o = PopScriptObj(s);
  s->PushBool(ObjUseItemByName(o, name.Text()));
  return 0;
}

int32_t AIFindTeleport(ScriptStack* s, const uint8_t*) {
  const TPoint dst = PointOf(s->PopPoint());
  const TPoint src = PointOf(s->PopPoint());
  // Scripts count players from 1 and the AI from 0, so 1 becomes 0 and 16 becomes 15.
  const int32_t idPlayer = s->PopInt();
  // The scripts' player numbers are 1-16; any other names nobody.
  s->PushRef(ScriptRef{IsScriptPlayerNumber(idPlayer) ? FindTeleportFor(idPlayer - 1, src, dst) : kNone, 0});
  return 0;
}

int32_t AISquadUseTeleport(ScriptStack* s, const uint8_t*) {
  const TPoint pt = PointOf(s->PopPoint());
  PoppedText cmd(s);
  const int32_t state = s->PopInt();
  const ScriptRef tel = s->PopRef();
  TZNSquad* squad = SquadOf(s->PopInt());
  const CHandleObject* object = ResolveScriptObject(tel);
  // All arguments are off the stack before the object is tested, so an unresolved reference still
  // leaves the stack balanced and pushes false.
  s->PushBool(object && SquadUseTeleport(squad, static_cast<uint16_t>(object->handle), static_cast<uint16_t>(state),
                                         cmd.Text(), pt));
  return 0;
}

int32_t AISquadInvadeThroughGate(ScriptStack* s, const uint8_t*) {
  const int32_t state = s->PopInt();
  const ScriptRef gate = s->PopRef();
  TZNSquad* squad = SquadOf(s->PopInt());
  // This handler pushes no result, whether or not the gate resolves.
  if (const CHandleObject* object = ResolveScriptObject(gate))
    SquadInvadeThroughGate(squad, static_cast<uint16_t>(object->handle), static_cast<uint16_t>(state));
  return 0;
}

int32_t AIPrepareAiTransportShip(ScriptStack* s, const uint8_t*) {
  const TPoint pt = PointOf(s->PopPoint());
  PoppedText cmd(s);
  const int32_t idPlayer = s->PopInt();
  const int32_t lsaDst = s->PopInt();
  const int32_t lsaSrc = s->PopInt();
  // The signs are checked before the casts, as -1 would turn into a huge unsigned index; area 0
  // stands for no area.
  CZNShip* ship = lsaSrc > 0 && lsaDst > 0 ? PrepareTransportShip(static_cast<uint32_t>(lsaSrc),
                                                                  static_cast<uint32_t>(lsaDst), idPlayer,
                                                                  cmd.Text(), pt)
                                           : nullptr;
  s->PushRef(ScriptRef{ship ? static_cast<uint16_t>(ship->handle) : kScriptNullHandle, 0});
  return 0;
}
