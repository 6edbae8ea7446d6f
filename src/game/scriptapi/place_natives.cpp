#include "game/scriptapi/place_natives.h"

#include <string>

#include "foundation/format.h"
#include "game/map/map.h"
#include "game/objects/holder.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/sc_registry.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "foundation/determinism_guard.h"

namespace {

void PushNone(ScriptStack* s) { s->PushRef(ScriptRef{kScriptNullHandle, 0}); }

// Reports `fmt` with its one "%s" filled with `arg`.
void Report(const char* fmt, const std::string& arg) {
  char text[512];
  Format(text, sizeof text, fmt, arg.c_str());
  ReportScriptError(text);
}

// The first settlement of the map's table (index order) named `name`
// exactly, or null.
CZNSettlement* SettlementNamed(const std::string& name) {
  if (const CZNMap* map = GetCurrentMap())
    for (CZNSettlement* s : map->settlements)
      if (s && s->name == name) return s;
  return nullptr;
}

// Stand-in: until the computer opponent's registration point exists, a
// placed unit is not announced to it.
void AnnounceToOpponent(CZNScriptObj*) {}

}  // namespace

namespace place_fn {

int32_t Place(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const ScriptPoint pt = s->PopPoint();
  const ScriptStringId clsId = s->PopStr();
  const std::string cls = ScriptStringText(clsId);
  ReleaseScriptString(clsId);
  if (player < 1 || player > 16) {
    ReportScriptError("Function \"Place\": Player number should be between 1 and 16");
    PushNone(s);
    return 0;
  }
  const CZNMap* map = GetCurrentMap();
  const bool nowhere = pt.x == -1 && pt.y == -1;
  const bool inside = map && pt.x >= map->rect.left && pt.x <= map->rect.right && pt.y >= map->rect.top &&
                      pt.y <= map->rect.bottom;
  if (!nowhere && !inside) {
    ReportScriptError("Function Place used with invalid position");
    PushNone(s);
    return 0;
  }
  CZNScriptable* made = nullptr;
  if (!g_scRegistry || g_scRegistry->CreateInstance(cls.c_str(), &made) || !made) {
    Report("Could not find class named '%s' in function 'Place'. Check the spelling.", cls);
    PushNone(s);
    return 0;
  }
  auto* o = KindOf<CZNScriptObj>(made);
  if (!o) {
    Report("Function Place used to create a map object (%s), and returned empty value", cls);
    if (auto* m = KindOf<CZNMapObj>(made)) m->SetPos(TPoint{pt.x, pt.y}, true, true);
    PushNone(s);
    return 0;
  }
  o->SetPlayer(player - 1);
  o->SetPos(TPoint{pt.x, pt.y}, true, true);
  if (KindOf<CZNUnit>(o) && pt.x >= 0) AnnounceToOpponent(o);
  s->PushRef(ScriptRef{o->handle, 0});
  return 0;
}

int32_t PlaceInHolder(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const ScriptStringId nameId = s->PopStr();
  const ScriptStringId clsId = s->PopStr();
  const std::string name = ScriptStringText(nameId);
  const std::string cls = ScriptStringText(clsId);
  ReleaseScriptString(nameId);
  ReleaseScriptString(clsId);
  if (player < 1 || player > 16) {
    ReportScriptError("Function \"PlaceInHolder\": Player number should be between 1 and 16");
    PushNone(s);
    return 0;
  }
  CZNSettlement* settlement = SettlementNamed(name);
  CZNHolder* holder = settlement ? settlement->GetHolder() : nullptr;
  if (!holder) {
    Report("Could not find settlement named '%s' in function 'PlaceInHolder'. Check the "
                                 "spelling.", name);
    PushNone(s);
    return 0;
  }
  CZNScriptable* made = nullptr;
  if (!g_scRegistry || g_scRegistry->CreateInstance(cls.c_str(), &made) || !made) {
    Report("Could not find class named '%s' in function 'PlaceInHolder'. Check the "
                                 "spelling.", cls);
    PushNone(s);
    return 0;
  }
  auto* o = KindOf<CZNScriptObj>(made);
  auto* unit = KindOf<CZNUnit>(made);
  if (!unit) {
    Report(o ? "Function PlaceInHolder could not create a non-unit object (%s), and "
                                     "returned empty value"
                                   : "Function PlaceInHolder could not create a map object (%s), and returned "
                                     "empty value", cls);
    if (o) {
      o->Delete();
    } else {
      delete made;
    }
    PushNone(s);
    return 0;
  }
  unit->SetPlayer(player - 1);
  unit->EnterHolder(holder, true);
  AnnounceToOpponent(unit);
  s->PushRef(ScriptRef{unit->handle, 0});
  return 0;
}

int32_t PlaceEx(ScriptStack*, const uint8_t*) { return 0; }
int32_t PlaceBlockEx(ScriptStack*, const uint8_t*) { return 0; }
int32_t PlaceBlockExGroup(ScriptStack*, const uint8_t*) { return 0; }
int32_t Summon(ScriptStack*, const uint8_t*) { return 0; }

}  // namespace place_fn

uint16_t SummonObject(const char*, int32_t, const TPoint&) { return 0xFFFF; }
