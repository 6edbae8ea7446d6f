/*
 * Turns an order given to a list of object handles into commands on the single objects. A default
 * order is first cut down to what the player may order, split into nearby subgroups, sorted by
 * script class and resolved to one command per class; the dispatcher then runs a group script or
 * creates a command for each member. Subgroups share their centre through a global, which has to
 * be set before dispatching because target offsets are measured from it. Random choices come from
 * the game's sync random stream, so the number and order of draws are part of the result.
 */
#include "game/shell/group_dispatch.h"

#include <deque>
#include <map>
#include <string>

#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/objects/cmd.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/order_hooks.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"

// Centre of the group being dispatched. ExecuteGroupCommand and IssueGroupCommand set it and
// ComputeMemberTarget reads it; DispatchGroupCommand does not set it, so a direct caller must.
TPoint g_groupCentre{0, 0};

namespace {

CZNScriptObj* Obj(uint16_t h) { return KindOf<CZNScriptObj>(GetObjectByHandle(h)); }
bool IsUnit(const CZNScriptObj* o) { return o && (o->dwFlags & kMapObjUnit); }
// 0xFFFF means no holder, and is also the answer for null and for objects that are not units.
uint16_t HolderOf(CZNScriptObj* o) { return IsUnit(o) ? HookHolderOf(o) : 0xFFFF; }

// Without a game the lower bound is returned, so SyncRange(-45, 45) gives -45.
int32_t SyncRange(int32_t a, int32_t b) { return GetGame() ? GetGame()->GetSyncRandom().Range(a, b) : a; }

void RunGroupDispatchScript(const std::vector<uint16_t>& group, TUCmdInfo* info, const TPoint& point,
                            uint16_t target, int32_t replace, uint8_t modifier, int32_t player) {
  std::vector<uint16_t> list;
  for (uint16_t h : group) {
    CZNScriptObj* o = Obj(h);
    if (!o || !o->IsCommandEnabled(info->id)) continue;
    // Units are detached before the script runs, and only those for which the command is enabled.
    if (IsUnit(o)) HookDetachHero(o);
    list.push_back(h);
  }
  CmdTextScope texts(info);
  // A free-standing list for the script; ours is released after the run.
  ObjList* objs = NewHeldFreeList(list.begin(), list.end());
  if (g_scriptRegistry && objs) {
    const ScriptArg args[6] = {ObjListArg(objs),
                               ScriptArg::Point(point.x, point.y),
                               ScriptArg::Ref(ScriptRef{target, 0}),
                               ScriptArg::Bool((replace & 0xFF) != 0),
                               ScriptArg::Bool(modifier != 0),
                               ScriptArg::Int(player + 1)};
    // The script gets the player shifted by one: player 0 arrives as 1, and -1 as 0.
    g_scriptRegistry->RunScriptVarargs(info->groupDispatch.c_str(), args, 6);
  }
  ReleaseObjList(objs);
}

// A research command on a busy object: it interrupts a non-research front
// command, which stays queued behind it; otherwise it is dropped.
void InterruptForResearch(CZNScriptObj* o, CZNCmd* command) {
  // Takes ownership of the command: it is either deleted here or handed to the object.
  // OnCommandAdd is asked last, once the front command is known to be interruptible.
  CZNCmd* front = o->GetCommand(0);
  if (!front || !front->description || front->description->researchCommand || !o->OnCommandAdd(command)) {
    delete command;
    return;
  }
  o->InterruptFrontCommand(command);
}

}  // namespace

// A negative player may order any existing object. Otherwise ownership, shared control granted by
// the owner, or a building of the Stonehenge class, which any player may order, lets the order
// through.
bool PlayerMayOrder(int32_t player, const CZNScriptObj* object) {
  if (!object) return false;
  if (player < 0) return true;
  const CZNPlayer* owner = object->GetOwner();
  // Without a player record (tests, tools) the owner bit of the flags holds.
  if (owner ? owner->ID() == player : object->GetPlayerNumber() == player) return true;
  if (owner && player < 16 && (owner->relations[player] & kRelShareControl)) return true;
  return (object->dwFlags & kMapObjBuilding) && IsOfClass(object->GetScriptClass(), "Stonehenge");
}

// Keeps the order of the list and its duplicates; handles that resolve to no object drop out.
std::vector<uint16_t> OrderableBy(const std::vector<uint16_t>& list, int32_t player) {
  std::vector<uint16_t> out;
  out.reserve(list.size());
  for (uint16_t h : list)
    if (PlayerMayOrder(player, Obj(h))) out.push_back(h);
  return out;
}

// The radius grows with the square root of the count and never falls below SubdivDelta: 10 objects
// give 45 * 3 = 135. The test for zero keeps count - 1 from wrapping round.
int32_t SubdivideSpread(uint32_t count) {
  int32_t delta = 0;
  if (g_constIni) g_constIni->GetInt("GamePlay", "SubdivDelta", &delta);
  const int32_t spread = 45 * static_cast<int32_t>(IntSqrt(count ? count - 1 : 0));
  return spread > delta ? spread : delta;
}

// Picks a random seed, gathers the units near it that share its holder, and repeats with what is
// left. Distance is measured from the seed alone, so members do not chain further ones in. Each
// round removes its seed, which ends the loop even when the handle is dead.
void SubdivideGroup(const std::vector<uint16_t>& list, std::vector<std::vector<uint16_t>>* out) {
  out->clear();
  const int64_t spread = SubdivideSpread(static_cast<uint32_t>(list.size()));
  std::vector<uint16_t> remaining = list;
  while (!remaining.empty()) {
    const int32_t r = SyncRange(0, static_cast<int32_t>(remaining.size()) - 1);
    const uint16_t seedHandle = remaining[static_cast<size_t>(r)];
    remaining.erase(remaining.begin() + r);
    std::vector<uint16_t> group{seedHandle};
    CZNScriptObj* seed = Obj(seedHandle);
    if (seed) {
      // A seed that is no unit gets the key 0xFFFF and so gathers units without a holder; an
      // object that is no unit never joins another seed.
      const uint16_t key = IsUnit(seed) ? HolderOf(seed) : 0xFFFF;
      std::vector<uint16_t> rest;
      for (uint16_t h : remaining) {
        CZNScriptObj* o = Obj(h);
        bool joins = false;
        if (IsUnit(o) && HolderOf(o) == key) {
          const int64_t dx = static_cast<int64_t>(seed->x) - o->x, dy = static_cast<int64_t>(seed->y) - o->y;
          const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
          // The squared distance is capped at 32 bits before the narrowing cast; a plain cast
          // could make a far unit look near.
          joins = static_cast<int64_t>(IntSqrt(d2 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(d2))) <= spread;
        }
        (joins ? group : rest).push_back(h);
      }
      remaining.swap(rest);
    }
    // Groups are put in front, so the last one formed is handled first.
    out->insert(out->begin(), group);
  }
}

// Moves the ordered point for one member, then clamps it to the map. A held unit gets a random
// scatter; the others keep their offset from the centre: at (1100, 900) with centre (1000, 1000),
// the point (3000, 3000) becomes (3100, 2900).
void ComputeMemberTarget(uint16_t object, TPoint* point, int32_t spread) {
  CZNScriptObj* o = Obj(object);
  if (!o) return;
  if (IsUnit(o) && HolderOf(o) != 0xFFFF) {
    point->x += SyncRange(-spread, spread);
    point->y += SyncRange(-spread, spread);
  } else {
    point->x += o->x - g_groupCentre.x;
    point->y += o->y - g_groupCentre.y;
  }
  CZNMap* map = GetCurrentMap();
  if (!map) return;
  // The map rectangle under the view's scroll bounds, computed from the map
  // alone so that a machine without a view agrees.
  const TRect& r = map->rect;
  // Heights are scaled by 181/256: a map bottom of 4095 gives 2895, and 2608 after the margin.
  const TRect scroll{r.left, (r.top * 181) >> 8, r.right - 32, ((r.bottom * 181) >> 8) - 287};
  const TRect bounds = ScreenRectToMap(scroll);
  if (point->x < bounds.left) point->x = bounds.left;
  if (point->x > bounds.right) point->x = bounds.right;
  if (point->y < bounds.top) point->y = bounds.top;
  if (point->y > bounds.bottom) point->y = bounds.bottom;
}

// Returns whether the order may go on, and sets unboard when the ship has to put its load off
// first. The kinds are those of DispatchGroupCommand: 0 no argument, 1 point, 2 target.
bool CheckUnboardTarget(uint16_t ship, int32_t kind, uint16_t target, int32_t x, int32_t y, bool* unboard) {
  *unboard = false;
  if (kind == 0) return false;
  if (kind == 1) {
    *unboard = true;
    CZNMap* map = GetCurrentMap();
    if (!map || !map->terrain || !map->terrain->types.HasData()) return true;
    const int64_t tx = static_cast<int64_t>(x) + 32, ty = static_cast<int64_t>(y) + 32;
    if (tx < 0 || ty < 0 || tx >= map->terrain->types.width || ty >= map->terrain->types.height) return true;
    // Points off the terrain grid were accepted above; on it only type 13 refuses the order.
    return map->terrain->types.GetAt(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty)) != 13;
  }
  if (kind == 2) {
    CZNScriptObj* t = Obj(target);
    CZNScriptClass* cls = t ? t->GetScriptClass() : nullptr;
    if (cls && cls->GetInt(kClassPropWaterUnit) > 0) return false;
    const uint16_t holder = HolderOf(t);
    // A held target is valid only if this same ship holds it, and then nobody needs to leave.
    if (IsUnit(t) && holder != 0xFFFF) {
      CZNScriptObj* owner = HookHolderOwner(holder);
      return owner && owner->handle == ship;
    }
    *unboard = true;
    return true;
  }
  *unboard = true;
  return true;
}

// The ship is the owner of the first member's holder; without one nothing happens. Armies of
// heroes in the group are added once each, so they leave along with their hero.
void IssueUnboard(const std::vector<uint16_t>& group, int32_t x, int32_t y, int32_t replace) {
  if (group.empty()) return;
  CZNScriptObj* first = Obj(group.front());
  const uint16_t holder = HolderOf(first);
  CZNScriptObj* ship = holder != 0xFFFF ? HookHolderOwner(holder) : nullptr;
  if (!ship) return;
  std::deque<uint16_t> list(group.begin(), group.end());
  for (uint16_t h : group) {
    CZNScriptObj* o = Obj(h);
    if (!o || !(o->dwFlags & kMapObjHero)) continue;
    std::vector<uint16_t> army;
    HookHeroArmy(o, &army);
    for (uint16_t a : army) {
      bool present = false;
      for (uint16_t l : list) present = present || l == a;
      if (!present) list.push_back(a);
    }
  }
  CmdArgs args;
  args.pt = TPoint{x, y};
  args.list = &list;
  CZNCmd* command = CreateCommand(ship, "unboard", 5, args);
  if (!command) return;
  const bool given = replace ? ship->GiveCommand(command, true) : ship->AddCommand(command, false);
  // A refused command still belongs to the caller.
  if (!given) delete command;
}

void DispatchGroupCommand(const std::vector<uint16_t>& ordered, TUCmdInfo* info, const TPoint& point,
                          uint16_t target, int32_t replace, uint8_t modifier, int32_t player) {
  const std::vector<uint16_t> group = OrderableBy(ordered, player);
  if (group.empty() || !info) return;
  // The flag goes to the whole group, including members that are skipped below because the command
  // is disabled for them.
  for (uint16_t h : group)
    if (auto* u = KindOf<CZNUnit>(GetObjectByHandle(h))) u->SetUnitFlags(kUnitCommanded, true);
  if (!info->groupDispatch.empty()) {
    RunGroupDispatchScript(group, info, point, target, replace, modifier, player);
    return;
  }
  const int32_t spread = 45 * static_cast<int32_t>(IntSqrt(static_cast<uint32_t>(group.size() - 1)));
  CZNScriptObj* first = Obj(group.front());
  const uint16_t firstHolder = HolderOf(first);
  CZNScriptObj* ship = firstHolder != 0xFFFF ? HookHolderOwner(firstHolder) : nullptr;
  bool firstHandled = true, valid = true, unboard = false;
  const char* method = info->method.c_str();
  for (uint16_t h : group) {
    CZNScriptObj* o = Obj(h);
    if (!o || !o->IsCommandEnabled(info->id)) continue;
    CmdArgs args;
    int32_t kind = -1;
    CZNCmd* command = nullptr;
    // Tries the target form, then the point, then no argument, and kind records which one
    // succeeded. The point form may draw random numbers, so it is reached only when the target
    // form gave no command.
    if (target != 0xFFFF) {
      args.target = target;
      command = CreateCommand(o, method, 2, args);
      kind = 2;
    }
    if (!command) {
      TPoint pt = point;
      if (info->keepsOffsets) ComputeMemberTarget(h, &pt, spread);
      args.pt = pt;
      command = CreateCommand(o, method, 1, args);
      kind = 1;
    }
    if (!command) {
      command = CreateCommand(o, method, 0, args);
      kind = 0;
    }
    if (!command) {
      GetLog()->Write("\r\n ");
      GetLog()->WriteLines("Cmd Not resolved to method");
      continue;
    }
    command->description = info;
    // Immediate commands run here without entering the queue, and are deleted whether or not the
    // object accepts them.
    if (info->immediate) {
      if (o->OnCommandAdd(command)) {
        CmdTextScope texts(info);
        command->RunImmediate();
      }
      delete command;
      continue;
    }
    // A lone "idle" command does not count as busy.
    const bool busy = o->GetCommandCount() > 1 || (o->GetCommand(0) && o->GetCommand(0)->method != "idle");
    if (info->researchCommand && busy) {
      InterruptForResearch(o, command);
      continue;
    }
    // Despite its name, firstHandled is true until the ship check has run. The check is made once,
    // for the first member to get here, and its verdict holds for the rest. Unboarding is ordered
    // before that member's own command.
    if (firstHandled) {
      firstHandled = false;
      if (!info->researchCommand && ship) {
        valid = CheckUnboardTarget(ship->handle, kind, target, point.x, point.y, &unboard);
        if (valid && unboard) {
          if (kind == 2) {
            if (CZNScriptObj* t = Obj(target)) IssueUnboard(group, t->x, t->y, replace);
          } else if (kind == 1) {
            IssueUnboard(group, point.x, point.y, replace);
          }
        }
      }
    }
    // Training commands never replace the queue.
    if (!valid || !o->GiveCommand(command, info->trainCommand ? false : replace != 0)) delete command;
  }
}

void IssueGroupCommand(uint16_t object, TUCmdInfo* info, const TPoint& point, uint16_t target,
                       int32_t replace, uint8_t modifier, int32_t player) {
  CZNScriptObj* o = Obj(object);
  if (!o) return;
  // The object is its own centre, so no group offset is added to the point.
  g_groupCentre = o->GetPos();
  DispatchGroupCommand({object}, info, point, target, replace, modifier, player);
}

// Averages the live objects only; the sums are 64-bit, and division truncates, so x of 100 and 201
// gives 150. With no live object the result is (0, 0).
TPoint GroupCentreOf(const std::vector<uint16_t>& list) {
  int64_t sx = 0, sy = 0, n = 0;
  for (uint16_t h : list) {
    CZNScriptObj* o = Obj(h);
    if (!o) continue;
    const TPoint p = o->GetEffectivePos();
    sx += p.x;
    sy += p.y;
    ++n;
  }
  if (!n) return TPoint{0, 0};
  return TPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
}

void ExecuteGroupCommand(const std::vector<uint16_t>& ordered, const TPoint& point, uint16_t target,
                         int32_t replace, uint8_t modifier, int32_t player) {
  const std::vector<uint16_t> list = OrderableBy(ordered, player);
  if (list.empty() || !g_cmdRegistry) return;
  std::vector<std::vector<uint16_t>> subgroups;
  SubdivideGroup(list, &subgroups);
  for (const auto& subgroup : subgroups) {
    g_groupCentre = GroupCentreOf(subgroup);
    std::map<std::string, std::vector<uint16_t>> byClass;  // byte order of names
    for (uint16_t h : subgroup) {
      CZNScriptObj* o = Obj(h);
      CZNScriptClass* cls = o ? o->GetScriptClass() : nullptr;
      if (cls) byClass[cls->GetId()].push_back(h);
    }
    for (const auto& [name, group] : byClass) {
      // The first member of a class decides the default command for the whole class group.
      const TUDefaultCmd found = g_cmdRegistry->ResolveDefaultCommand(
          GetObjectByHandle(group.front()), target != 0xFFFF ? GetObjectByHandle(target) : nullptr, point,
          modifier != 0);
      if (found.info) DispatchGroupCommand(group, found.info, point, target, replace, modifier, player);
    }
  }
}
