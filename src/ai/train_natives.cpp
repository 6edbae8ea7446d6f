// SquadList::Train: reads the units' queues, holders, health, levels and
// classes, gives orders through the command queue and regroups the units
// with the forming rules. Random draws come from the game's generator in a
// fixed order (radius step, then angle) per unit leaving a holder.
#include "ai/train_natives.h"

#include <string>
#include <vector>

#include "ai/economy_natives.h"
#include "ai/squad.h"
#include "ai/squad_forming.h"
#include "ai/squad_list.h"
#include "foundation/format.h"
#include "foundation/random.h"
#include "game/objects/building.h"
#include "game/objects/cmd.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "persist/object_handles.h"
#include "script/script_stack.h"
#include "foundation/angle_tables.h"

// The table's cosine at 90 degrees is slightly above 0 and its sine slightly below 1, so a = 90
// and d = 164 give (0, 163).
void TrainOffset(int32_t a, int32_t d, int32_t* dx, int32_t* dy) {
  const CosSin& t = kGameDegrees[WrapDegrees(a)];
  *dx = static_cast<int32_t>(d * t.cos);
  *dy = static_cast<int32_t>(d * t.sin);
}

namespace {

// Null when the handle names no object or one that is not a unit. Handles are resolved again in
// each pass, so each use tests the result.
CZNUnit* UnitOf(uint16_t h) { return KindOf<CZNUnit>(GetObjectByHandle(h)); }

bool IsTrainingOrder(const std::string& m) { return m == "train" || m == "waitarmytrain" || m == "unittrain"; }

// Looks through the whole queue, so a unit that is still walking to its training counts as
// training.
bool HasTrainingOrder(const CZNUnit& u) {
  for (int32_t i = 0; i < u.GetCommandCount(); ++i) {
    const CZNCmd* c = u.GetCommand(static_cast<uint32_t>(i));
    if (c && IsTrainingOrder(c->method)) return true;
  }
  return false;
}

int32_t MaxTrainLevel(const CZNUnit& u) {
  char key[256];
  // The path counts players from 1: player index 1 reads Player2. Without an environment the
  // result is 0, which makes IsTrainable refuse the unit.
  Format(key, sizeof key, "/%s/Player%d/maxtrainlevel", AIEnvironmentRoot().c_str(), u.GetPlayerNumber() + 1);
  return g_environment ? g_environment->ReadInt(key) : 0;
}

bool IsTrainable(CZNUnit& u) {
  const int32_t maxLevel = MaxTrainLevel(u);
  // With a maximum of 5, a unit whose level value is 4 or more is refused. Half the health is an
  // integer division: with a maximum of 51, a health of 25 is still enough.
  if (maxLevel < 2 || u.health < u.maxhealth / 2 || LevelFromExperience(u.experience) >= maxLevel - 1) return false;
  const CZNScriptClass* c = u.GetScriptClass();
  const CZNScriptClass* mage = g_scRegistry ? g_scRegistry->FindClass("BaseMage") : nullptr;
  if (!c || (mage && c->DerivesFrom(mage))) return false;
  // Made only to learn whether the unit can be given a "train" command. It never enters a queue,
  // so it is deleted here.
  CZNCmd* probe = CreateCommand(&u, "train", 0, CmdArgs{});
  if (!probe) return false;
  delete probe;
  return true;
}

// An empty queue gives an empty string, which matches no order name.
std::string FirstMethod(const CZNUnit& u) {
  const CZNCmd* c = u.GetCommandCount() > 0 ? u.GetCommand(0) : nullptr;
  return c ? c->method : std::string();
}

bool SendToTraining(CZNUnit& u) {
  // The first training order found decides the return value, and in both cases the queue stays as
  // it is. Only a unit without such an order gets a new queue.
  for (int32_t i = 0; i < u.GetCommandCount(); ++i) {
    const CZNCmd* c = u.GetCommand(static_cast<uint32_t>(i));
    if (!c) continue;
    if (c->method == "train" || c->method == "waitarmytrain") return false;
    if (c->method == "unittrain") return true;
  }
  u.ClearCommands(false);
  if (u.holder != 0xFFFF) {
    const CZNHolder* holder = KindOf<CZNHolder>(GetObjectByHandle(u.holder));
    const CZNSettlement* st = holder ? GetSettlementByHandle(holder->settlement) : nullptr;
    CZNBasicGame* game = GetGame();
    // A unit whose holder has no settlement gets no "move", but still its "train".
    if (st && game) {
      const TPoint p = st->GetPos();
      const CZNBuilding* central = st->GetCentralBuilding();
      const CZNScriptClass* cls = central ? central->GetScriptClass() : nullptr;
      const int32_t radius = cls ? cls->GetInt(kClassPropRadius) : 0;
      // The point lies outside the central building: its radius plus the draw. With a radius of
      // 100, a draw of 64 and an angle of 90, the offset is (0, 163).
      const int32_t r = game->GetSyncRandom().Range(64, 128);
      const int32_t a = game->GetSyncRandom().Range(0, 359);
      int32_t dx = 0, dy = 0;
      TrainOffset(a, radius + r, &dx, &dy);
      CmdArgs args;
      args.pt = TPoint{p.x + dx, p.y + dy};
      if (CZNCmd* move = CreateCommand(&u, "move", 1, args)) u.AddCommand(move, false);
    }
  }
  CZNCmd* train = CreateCommand(&u, "train", 0, CmdArgs{});
  if (!train) return false;
  // Queued after the "move", so the unit walks out before it trains.
  u.AddCommand(train, false);
  return u.KillCommand(0) != 0;
}

void Regroup(const std::vector<uint16_t>& units, int32_t state) {
  if (units.empty()) return;
  ObjList list;
  list.handles.assign(units.begin(), units.end());
  // Only the new squads matter here. The list that the forming rules fill is a by-product, and
  // releasing it keeps the registry from filling up; the squads stay.
  int32_t id = -1;
  SquadizeUnits(list, &id, static_cast<uint16_t>(state));
  FreeSquadList(id);
}

}  // namespace

int32_t AISquadListTrain(ScriptStack* s, const uint8_t*) {
  const uint16_t enterHandle = s->PopRef().handle;
  const int32_t startOn = s->PopInt();
  const int32_t stopOn = s->PopInt();
  const int32_t enterState = s->PopInt();
  const int32_t trainState = s->PopInt();
  const int32_t id = s->PopInt();
  TZNSquadListSlot* slot = GetSquadList(id);
  // A list whose cursor is at the end is refused as well, before anything is changed.
  if (!slot || !slot->inUse || !slot->list || slot->cursor >= slot->list->size()) {
    s->PushInt(0);
    return 0;
  }
  slot->cursor = 0;
  std::vector<uint16_t> training, trainable, other, toTrain, toEnter;
  // Squads are re-formed further down, so all units are sorted into groups of handles first and
  // the later steps work on those alone.
  const std::vector<uint32_t> refs(slot->list->begin(), slot->list->end());
  for (uint32_t ref : refs) {
    const TZNSquad* q = GetSquadByRef(ref & 0xFFFF);
    // Units of such a squad enter no group, so they are neither counted, ordered nor regrouped.
    if (!q || (q->flags & SF_NOAI)) continue;
    for (uint16_t h : std::vector<uint16_t>(q->Units.handles.begin(), q->Units.handles.end())) {
      CZNUnit* u = UnitOf(h);
      if (!u) continue;
      // Tested first, so a unit counts once, as training, even if it would also pass as trainable.
      if (HasTrainingOrder(*u))
        training.push_back(h);
      else if (IsTrainable(*u))
        trainable.push_back(h);
      else
        other.push_back(h);
    }
  }
  int32_t result = 0;
  // Signed and 64 bits wide, so a negative threshold from a script compares as a negative number
  // and not as a huge unsigned one.
  const int64_t together = static_cast<int64_t>(training.size()) + static_cast<int64_t>(trainable.size());
  if (training.empty()) {
    if (static_cast<int64_t>(trainable.size()) >= startOn) {
      result = 1;
      toTrain = trainable;
    }
  } else if (together > stopOn) {
    // With 3 training, 2 trainable and a stop threshold of 4, 5 is above 4 and only the 2 get
    // orders. Without a trainable unit the result stays 0.
    if (!trainable.empty()) {
      result = 2;
      toTrain = trainable;
    }
  } else {
    // With a threshold of 5 the same 5 units are not above it, and all of them are sent to enter.
    result = 3;
    toEnter = training;
    toEnter.insert(toEnter.end(), trainable.begin(), trainable.end());
  }
  // Units that cannot train are sent to enter whatever was decided above.
  toEnter.insert(toEnter.end(), other.begin(), other.end());
  for (uint16_t h : toTrain)
    if (CZNUnit* u = UnitOf(h)) u->DetachHero();
  for (uint16_t h : toEnter) {
    CZNUnit* u = UnitOf(h);
    // A unit skipped here keeps its orders but is still in the group that is regrouped below.
    if (!u || u->holder != 0xFFFF || FirstMethod(*u) == "enter") continue;
    // Set only when the thresholds decided nothing, so 1 to 3 take precedence over 4.
    if (result == 0) result = 4;
    CmdArgs args;
    args.target = enterHandle;
    // Created before the queue is cleared, so a unit that cannot be given "enter" keeps its
    // orders.
    CZNCmd* enter = CreateCommand(u, "enter", 2, args);
    if (!enter) continue;
    u->ClearCommands(false);
    u->AddCommand(enter, false);
    u->KillCommand(0);
  }
  Regroup(toEnter, enterState);
  for (uint16_t h : toTrain)
    if (CZNUnit* u = UnitOf(h)) SendToTraining(*u);
  Regroup(toTrain, trainState);
  s->PushInt(result);
  return 0;
}
