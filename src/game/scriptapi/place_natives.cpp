#include "game/scriptapi/place_natives.h"

#include <algorithm>
#include <string>

#include "foundation/format.h"
#include "foundation/log.h"
#include "game/map/console_print.h"
#include "game/map/map.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/ai_hooks.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// How far inside the map rectangle _PlaceEx puts its object.
constexpr int32_t kPlaceExMargin = 48;

void PushNone(ScriptStack* s) { s->PushRef(ScriptRef{kScriptNullHandle, 0}); }

// Reports `fmt` with its one "%s" filled with `arg`.
void Report(const char* fmt, const std::string& arg) {
  char text[512];
  Format(text, sizeof text, fmt, arg.c_str());
  ReportScriptError(text);
}

// Player numbers are 1..16; another one is reported under the function's
// name and must not reach the player records.
bool PlaceNativesPlayerInRange(const char* function, int32_t player) {
  if (player >= 1 && player <= 16) return true;
  char text[160];
  Format(text, sizeof text, "Function \"%s\": Player number should be between 1 and 16", function);
  ReportScriptError(text);
  return false;
}

// A new object of the script class, or null.
CZNScriptable* MakeInstance(const std::string& cls) {
  CZNScriptable* made = nullptr;
  if (!g_scRegistry || g_scRegistry->CreateInstance(cls.c_str(), &made)) return nullptr;
  return made;
}

// The entity of the new object's script class.
const CZNEntity* EntityOf(CZNScriptable* made, const std::string& cls) {
  if (auto* m = KindOf<CZNMapObj>(made)) return m->GetEntity();
  CZNScriptClass* c = g_scRegistry ? g_scRegistry->FindClass(cls.c_str()) : nullptr;
  return c ? c->GetEntity() : nullptr;
}

// Deletes an object just made that is not wanted.
void Discard(CZNScriptable* made) {
  if (auto* o = KindOf<CZNScriptObj>(made)) {
    o->Delete();
  } else {
    delete made;
  }
}

// A new object that is no script object: a map object is put at the point;
// anything else could stand nowhere and nothing would ever free it, so it is
// deleted.
void PutOther(CZNScriptable* made, const TPoint& pt) {
  if (auto* m = KindOf<CZNMapObj>(made)) {
    m->SetPos(pt, true, true);
  } else {
    delete made;
  }
}

// The first settlement of the map's table (index order) named `name`
// exactly, or null.
CZNSettlement* SettlementNamed(const std::string& name) {
  if (const CZNMap* map = GetCurrentMap())
    for (CZNSettlement* s : map->settlements)
      if (s && s->name == name) return s;
  return nullptr;
}

// A unit placed on the map comes into play for the computer opponent.
void AnnounceToOpponent(CZNScriptObj* o) { AIHookRegisterObject(KindOf<CZNUnit>(o)); }

// The common last steps of a new script object: owner (id 0..15), position
// and, for a unit standing on the map, the computer opponent's notice.
void PlaceScriptObj(CZNScriptObj* o, int32_t id, const TPoint& pt) {
  o->SetPlayer(id);
  o->SetPos(pt, true, true);
  if (KindOf<CZNUnit>(o) && pt.x >= 0) AnnounceToOpponent(o);
}

}  // namespace

namespace place_fn {

int32_t Place(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const ScriptPoint pt = s->PopPoint();
  const std::string cls = PopScriptText(s);
  if (!PlaceNativesPlayerInRange("Place", player)) {
    PushNone(s);
    return 0;
  }
  const CZNMap* map = GetCurrentMap();
  const bool nowhere = pt.x == kNowhere.x && pt.y == kNowhere.y;
  const bool inside = map && pt.x >= map->rect.left && pt.x <= map->rect.right && pt.y >= map->rect.top &&
                      pt.y <= map->rect.bottom;
  if (!nowhere && !inside) {
    ReportScriptError("Function Place used with invalid position");
    PushNone(s);
    return 0;
  }
  CZNScriptable* made = MakeInstance(cls);
  if (!made) {
    Report("Could not find class named '%s' in function 'Place'. Check the spelling.", cls);
    PushNone(s);
    return 0;
  }
  auto* o = KindOf<CZNScriptObj>(made);
  if (!o) {
    Report("Function Place used to create a map object (%s), and returned empty value", cls);
    PutOther(made, TPoint{pt.x, pt.y});
    PushNone(s);
    return 0;
  }
  PlaceScriptObj(o, player - 1, TPoint{pt.x, pt.y});
  s->PushRef(ScriptRef{o->handle, 0});
  return 0;
}

int32_t PlaceInHolder(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const std::string name = PopScriptText(s);
  const std::string cls = PopScriptText(s);
  if (!PlaceNativesPlayerInRange("PlaceInHolder", player)) {
    PushNone(s);
    return 0;
  }
  CZNSettlement* settlement = SettlementNamed(name);
  CZNHolder* holder = settlement ? settlement->GetHolder() : nullptr;
  if (!holder) {
    Report("Could not find settlement named '%s' in function 'PlaceInHolder'. Check the spelling.", name);
    PushNone(s);
    return 0;
  }
  CZNScriptable* made = MakeInstance(cls);
  if (!made) {
    Report("Could not find class named '%s' in function 'PlaceInHolder'. Check the spelling.", cls);
    PushNone(s);
    return 0;
  }
  auto* unit = KindOf<CZNUnit>(made);
  if (!unit) {
    Report(KindOf<CZNScriptObj>(made)
               ? "Function PlaceInHolder could not create a non-unit object (%s), and returned empty value"
               : "Function PlaceInHolder could not create a map object (%s), and returned empty value",
           cls);
    Discard(made);
    PushNone(s);
    return 0;
  }
  unit->SetPlayer(player - 1);
  unit->EnterHolder(holder, true);
  AnnounceToOpponent(unit);
  s->PushRef(ScriptRef{unit->handle, 0});
  return 0;
}

int32_t PlaceEx(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t y = s->PopInt();
  const int32_t x = s->PopInt();
  const std::string cls = PopScriptText(s);
  const CZNMap* map = GetCurrentMap();
  if (!PlaceNativesPlayerInRange("_PlaceEx", player) || !map) {
    PushNone(s);
    return 0;
  }
  CZNScriptable* made = MakeInstance(cls);
  if (!made) {
    ConsolePrintf("PlaceEx cannot create object '%s'!", cls.c_str());
    PushNone(s);
    return 0;
  }
  // Lower bound first, then upper: on a map narrower than 96 units the
  // point ends at the upper bound.
  TPoint pt{x, y};
  pt.x = std::min(std::max(pt.x, map->rect.left + kPlaceExMargin), map->rect.right - kPlaceExMargin);
  pt.y = std::min(std::max(pt.y, map->rect.top + kPlaceExMargin), map->rect.bottom - kPlaceExMargin);
  auto* o = KindOf<CZNScriptObj>(made);
  if (!o) {
    ConsolePrintf("MapObj created (%s)", cls.c_str());
    PutOther(made, pt);
    PushNone(s);
    return 0;
  }
  PlaceScriptObj(o, player - 1, pt);
  s->PushRef(ScriptRef{o->handle, 0});
  return 0;
}

namespace {

// The block of _PlaceBlockEx, outer loop over x, inner over y. Stops at the
// first object that cannot be made or whose class has no entity (what is
// placed stays). It also stops at a script object that got no handle (the
// synchronised handles ran out), so a block of any size ends.
void PlaceBlock(const std::string& cls, int32_t player, int32_t x, int32_t y, int32_t nx, int32_t ny,
                int32_t deltax, int32_t deltay, CZNGroupQuery* group) {
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j < ny; ++j) {
      CZNScriptable* made = MakeInstance(cls);
      const auto* so = KindOf<CZNScriptObj>(made);
      if (!made || !EntityOf(made, cls) || (so && so->handle == kNoHandle)) {
        GetLog()->Error("Coulnd't instantiate class %s", cls.c_str());
        if (made) Discard(made);
        return;
      }
      auto* o = KindOf<CZNScriptObj>(made);
      if (!o) {
        // Left as made.
        continue;
      }
      // Script arithmetic wraps in 32 bits.
      const auto px = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(i) * static_cast<uint32_t>(deltax));
      const auto py = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(j) * static_cast<uint32_t>(deltay));
      PlaceScriptObj(o, player - 1, TPoint{px, py});
      if (group) group->AddObject(o);
    }
  }
}

// Pops the common arguments of both forms (after the group, if any) and
// places the block.
int32_t PlaceBlockCommon(ScriptStack* s, const char* name, const std::string* groupName) {
  const int32_t deltay = s->PopInt();
  const int32_t deltax = s->PopInt();
  const int32_t ny = s->PopInt();
  const int32_t nx = s->PopInt();
  const int32_t y = s->PopInt();
  const int32_t x = s->PopInt();
  const int32_t player = s->PopInt();
  const std::string cls = PopScriptText(s);
  if (!PlaceNativesPlayerInRange(name, player)) return 0;
  // The group exists from here on, even when no object results.
  CZNGroupQuery* group = groupName ? FindOrCreateGroup(*groupName) : nullptr;
  PlaceBlock(cls, player, x, y, nx, ny, deltax, deltay, group);
  return 0;
}

}  // namespace

int32_t PlaceBlockEx(ScriptStack* s, const uint8_t*) { return PlaceBlockCommon(s, "_PlaceBlockEx", nullptr); }

int32_t PlaceBlockExGroup(ScriptStack* s, const uint8_t*) {
  const std::string group = PopScriptText(s);
  return PlaceBlockCommon(s, "_PlaceBlockEx", &group);
}

int32_t Summon(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t y = s->PopInt();
  const int32_t x = s->PopInt();
  const std::string cls = PopScriptText(s);
  if (!PlaceNativesPlayerInRange("_Summon", player)) return 0;
  CZNBasicGame* game = GetGame();
  if (!game) return 0;
  auto* command = new CZNCmdSummonObject();
  command->SetPlayer(game->GetLocalPlayer());
  command->summonPlayer = player - 1;
  command->point = TPoint{x, y};
  command->className = cls;
  // The pump refuses (and deletes) a command without a player.
  game->QueueCommand(command);
  return 0;
}

}  // namespace place_fn

uint16_t SummonObject(const char* cls, int32_t id, const TPoint& pt) {
  if (id < 0 || id > 15 || !cls) return kScriptNullHandle;
  CZNScriptable* made = MakeInstance(cls);
  if (!made) return kScriptNullHandle;
  auto* o = KindOf<CZNScriptObj>(made);
  if (!o) {
    PutOther(made, pt);
    return kScriptNullHandle;
  }
  PlaceScriptObj(o, id, pt);
  return o->handle;
}
