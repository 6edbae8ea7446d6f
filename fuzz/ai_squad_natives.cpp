// Fuzz entry point: the AI's squad and squad-list script functions called
// with arbitrary arguments. The input first builds squads (for players 0 to
// 3: flags, state, strength and member handles taken from the bytes, most
// of them naming nothing) and a few registry lists of arbitrary references,
// gives player 1 an AI context with its order queue, then calls the
// functions one after another: each call takes the function's row from a
// byte and every argument from the following bytes (numbers biased to the
// interesting small ones, object references, new object lists, strings,
// variables passed by reference or references that name nothing). Every
// handler must pop exactly its arguments and push exactly its result; no
// crash, no write outside a buffer, no leak once the world is cleared.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_records.h"
#include "ai/ai_script_table.h"
#include "ai/army.h"
#include "ai/squad.h"
#include "ai/squad_list.h"
#include "fresh_handles.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "persist/class_registry.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

void IgnoreReport(const char*, void*) {}

// The functions under test: the squad run, the squad-list run and Squadize.
struct Target {
  ScriptHandler fn;
  uint16_t returnType;
  std::vector<uint16_t> params;
};

struct World {
  World() {
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterAIScriptFunctions};
    if (InitScriptHost(routines, 2, nullptr)) std::abort();
    SetScriptErrorSink(IgnoreReport, nullptr);
    RegisterPersistentClasses();
    RegisterAIRecordClasses();
    RegisterAIClass();
    game = new CZNBasicGame();
    g_shell.game = game;
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    const ScriptHost* h = GetScriptHost();
    size_t count = 0;
    const AIScriptRow* rows = GetAIFunctionRows(&count);
    for (size_t i = 0; i < count; ++i) {
      const std::string name = rows[i].name;
      const bool wanted =
          i < 41 || (name.rfind("SquadList::", 0) == 0 && name != "SquadList::Train") || name == "Squadize";
      const uint16_t id = wanted ? GetAIScriptRowId(rows[i].name, rows[i].text) : 0;
      if (!id) continue;
      for (const NativeFunctionRecord& f : h->Functions()) {
        if (f.id != id) continue;
        targets.push_back(Target{h->Handler(id).fn, f.returnType, std::vector<uint16_t>(f.params, f.params + f.paramCount)});
      }
    }
    if (targets.size() != 41 + 11 + 1) std::abort();
  }
  CZNBasicGame* game = nullptr;
  CZNMap* map = nullptr;
  std::vector<Target> targets;
};

struct Bytes {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Byte() { return p < end ? *p++ : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  int32_t Int() {
    // Mostly small numbers and squad references; sometimes any 32 bits.
    const uint8_t kind = Byte();
    switch (kind & 3) {
      case 0: return static_cast<int8_t>(Byte());
      case 1: return Word();
      case 2: return static_cast<int32_t>(Word() | (static_cast<uint32_t>(Word()) << 16));
      default: return (Byte() & 15) | ((Byte() & 7) << 4);
    }
  }
  uint16_t Handle() {
    const uint8_t kind = Byte();
    return (kind & 1) ? 0xFFFF : static_cast<uint16_t>(Byte() % 64);
  }
};

void BuildSquads(Bytes* in) {
  for (int32_t p = 0; p < 16; ++p) delete GetGame()->GetPlayer(p)->army;
  for (int32_t p = 0; p < 16; ++p) GetGame()->GetPlayer(p)->army = NewArmyForPlayer(p);
  for (int32_t p = 0; p < 4; ++p) {
    CZNArmy* army = GetPlayerArmy(p);
    const int32_t squads = in->Byte() % 5;
    for (int32_t i = 0; i < squads; ++i) {
      TZNSquad* q = army->NewSquad();
      if (!q) break;
      q->flags = in->Word();
      q->state = in->Word();
      q->DestGAIKA = in->Byte();
      q->eval = 1 + in->Byte();  // not free: the next NewSquad appends
      const int32_t members = in->Byte() % 4;
      for (int32_t m = 0; m < members; ++m) q->Units.handles.push_back(in->Handle());
    }
  }
  const int32_t lists = in->Byte() % 3;
  for (int32_t l = 0; l < lists; ++l) {
    const int32_t id = AllocSquadList();
    const int32_t n = in->Byte() % 4;
    for (int32_t i = 0; i < n; ++i) AppendSquad(id, in->Word());
    if (TZNSquadListSlot* slot = GetSquadList(id)) slot->cursor = in->Byte() % 6;
  }
}

// Pushes one argument of the type; by-reference arguments name a cell of
// `cells` at the bottom of the stack, or nothing.
void PushArgument(ScriptStack* s, uint16_t type, Bytes* in, uint32_t cells) {
  if (type & kScriptRefFlag) {
    const uint8_t pick = in->Byte();
    const int32_t offset = (pick & 0x80) ? static_cast<int32_t>(in->Word()) : static_cast<int32_t>(pick % cells) * 4;
    s->PushRef(ScriptRef{(pick & 0x40) ? in->Word() : s->handle, offset});
    return;
  }
  switch (type) {
    case kScriptBool: s->PushBool(in->Byte() & 1); break;
    case kScriptPoint: s->PushPoint(ScriptPoint{in->Int(), in->Int()}); break;
    case kScriptStr: {
      const uint8_t n = in->Byte() % 8;
      std::string text;
      for (uint8_t i = 0; i < n; ++i) text += static_cast<char>('a' + in->Byte() % 26);
      s->PushStr(MakeScriptString(text.c_str()));
      break;
    }
    case kScriptTypeObjList: {
      if (in->Byte() & 1) {
        std::deque<uint16_t> handles;
        const int32_t n = in->Byte() % 4;
        for (int32_t i = 0; i < n; ++i) handles.push_back(in->Handle());
        PushNewObjList(s, &handles);
      } else {
        PushObjListValue(s, nullptr);
      }
      break;
    }
    default:
      if (GetScriptHost()->ValueSize(type) == kScriptRefSize) {
        s->PushRef(ScriptRef{in->Handle(), 0});
      } else {
        s->PushInt(in->Int());
      }
      break;
  }
}

void PopResult(ScriptStack* s, uint16_t type) {
  if (type == kScriptTypeObjList) {
    ReleaseObjList(PopObjListValue(s));
  } else if (type == kScriptStr) {
    ReleaseScriptString(s->PopStr());
  } else {
    s->Drop(GetScriptHost()->ValueSize(type));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size > (1u << 16)) return 0;
  fuzz::FreshHandles();
  Bytes in{data, data + size};
  BuildSquads(&in);
  SetPlayerAI(1, new CZNAI(world.game->GetSyncThreadManager(), 1, 1));
  // The variables that by-reference arguments name: squad-list ids.
  constexpr uint32_t kCells = 4;
  alignas(8) uint8_t buffer[1024] = {};
  ScriptStack s;
  s.base = s.sp = buffer;
  s.end = buffer + sizeof buffer;
  s.handle = 0x7777;
  for (uint32_t i = 0; i < kCells; ++i) s.PushInt(in.Byte() % 3 ? -1 : in.Byte() % 8);
  for (int call = 0; call < 64 && in.p < in.end; ++call) {
    const Target& t = world.targets[in.Byte() % world.targets.size()];
    uint8_t* before = s.sp;
    for (uint16_t type : t.params) PushArgument(&s, type, &in, kCells);
    t.fn(&s, nullptr);
    const uint32_t result = GetScriptHost()->ValueSize(t.returnType);
    if (s.sp != before + result) std::abort();
    PopResult(&s, t.returnType);
  }
  // The variables release their lists as the script's destroy would.
  for (uint32_t i = 0; i < kCells; ++i) FreeSquadList(static_cast<int32_t>(GetLE32(buffer + 4 * i)));
  SetPlayerAI(1, nullptr);
  for (int32_t p = 0; p < 16; ++p) {
    delete world.game->GetPlayer(p)->army;
    world.game->GetPlayer(p)->army = nullptr;
  }
  FreeAllSquadLists();
  DeleteAllFreeLists();
  FreeAllScriptStrings();
  world.game->GetSyncThreadManager()->KillAll();
  return 0;
}
