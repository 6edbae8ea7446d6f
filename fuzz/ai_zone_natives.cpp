// Fuzz entry point: every AI script function of the AI's script table
// called with arbitrary arguments, in a world with a few commands and
// upgrades and a fresh environment per input. The input first builds a
// global AI of up to five zones in vertical bands of the map (areas,
// neighbours and centres from the bytes), settlements in map order (owner,
// name, zone, some without one), squads of players 0 to 3 placed in and
// bound for arbitrary zones, a few registry lists, the zone views of an AI
// for player 1 (flags, priorities and the remembered enemies from the
// bytes) and some routes; then it calls the functions one after another:
// each call takes the function's row from two bytes and every argument from
// the following bytes (numbers biased to the small ones, zones beyond the
// list, object references that mostly name nothing, strings (half of
// them command, class or script names), variables
// passed by reference or references that name nothing). Every handler must
// pop exactly its arguments and push exactly its result (a latent one, its
// arguments and block while it waits); no crash, no write outside a
// buffer, no leak once the world is cleared.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_records.h"
#include "ai/ai_script_table.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/squad_hooks.h"
#include "ai/squad_list.h"
#include "fresh_handles.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/script_api_table.h"
#include "game/scriptapi/environment.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_loop.h"
#include "persist/class_registry.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

void IgnoreReport(const char*, void*) {}

struct Target {
  ScriptHandler fn;
  uint16_t returnType;
  std::vector<uint16_t> params;
  bool latent;
  const char* name;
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
    // Every row of the AI's script table that the host registered (a row
    // whose types do not exist yet has no id), with its own handler.
    const ScriptHost* h = GetScriptHost();
    std::map<uint16_t, const NativeFunctionRecord*> byId;
    for (const NativeFunctionRecord& f : h->Functions()) byId[f.id] = &f;
    size_t functions = 0, debug = 0;
    const AIScriptRow* const tables[] = {GetAIFunctionRows(&functions), GetAIDebugRows(&debug)};
    const size_t counts[] = {functions, debug};
    for (int table = 0; table < 2; ++table) {
      for (size_t i = 0; i < counts[table]; ++i) {
        const AIScriptRow& r = tables[table][i];
        const auto f = byId.find(GetAIScriptRowId(r.name, r.text));
        if (f == byId.end()) continue;
        const NativeFunctionRecord& rec = *f->second;
        targets.push_back(Target{h->Handler(rec.id).fn, rec.returnType,
                                 std::vector<uint16_t>(rec.params, rec.params + rec.paramCount), rec.latent != 0,
                                 r.name});
      }
    }
    if (targets.size() < 250) std::abort();
    for (int32_t p = 0; p < 16; ++p)
      for (int32_t q = 0; q < 16; ++q) relations[p][q] = game->GetPlayer(p)->relations[q];
    // Commands and upgrades for the economy functions, and the environment
    // that keeps their flags and reserves.
    g_cmdRegistry = &commands;
    const struct {
      const char* name;
      int32_t gold, food;
      const char* param;
    } kCommands[] = {{"walls", 100, 50, "NameSet, Walls, 1"}, {"armour", 400, 0, "NamePlr, Armour, 1"},
                     {"feast", 0, 80, "SetsSet, y, 2"},        {"train", 10, 0, ""}};
    for (const auto& c : kCommands) {
      auto* info = new TUCmdInfo();
      info->name = c.name;
      info->costgold = c.gold;
      info->costfood = c.food;
      info->param = c.param;
      commands.AddCommandInfo(info);
    }
  }
  CCmdRegistry commands;
  int32_t relations[16][16] = {};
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
      // Half the texts name a command, a class, a script or an AI prefix.
      static const char* const kWords[] = {"walls", "armour", "feast", "train", "Catapult", "TTent",
                                           "Main.vs", "aimv_", "idle", "attack"};
      const uint8_t pick = in->Byte();
      std::string text;
      if (pick & 1) {
        text = kWords[(pick >> 1) % std::size(kWords)];
      } else {
        for (uint8_t i = 0; i < (pick >> 1) % 8; ++i) text += static_cast<char>('a' + in->Byte() % 26);
      }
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


// A latent row (ScrollTo): its first entry with a zeroed block. Not done
// yet, the block and flag must sit above exactly its arguments; the call is
// then dropped as the interpreter drops a killed script's call.
void CallLatent(const Target& t, ScriptStack* s, uint8_t* before) {
  uint8_t* args = s->sp;
  const uint32_t block = 12;
  std::memset(s->sp, 0, block);
  s->sp += block;
  *s->sp++ = 1;
  if (t.fn(s, nullptr) == 0) return;
  if (s->sp != args + block + 1) std::abort();
  s->sp = args;
  for (size_t i = t.params.size(); i-- > 0;) PopScriptArgument(s, t.params[i]);
  if (s->sp != before) std::abort();
  PushScriptDefault(s, t.returnType);
}

void BuildZones(Bytes* in) {
  g_globalAI = new CZNGlobalAI();
  g_globalAI->GAIKAs.emplace_back(new TGAIKA);
  g_globalAI->LSAs.emplace_back(new TLSA);
  for (int i = 0; i < 2; ++i) g_globalAI->LSAs.emplace_back(new TLSA);
  g_globalAI->LSAs[1]->type = 1;
  g_globalAI->LSAs[2]->type = 2;
  g_globalAI->slotresx = g_globalAI->slotresy = 32;
  g_globalAI->GAIKASlots.assign(32 * 32, 0);
  const uint16_t zones = static_cast<uint16_t>(in->Byte() % 6);
  for (uint16_t z = 1; z <= zones; ++z) {
    g_globalAI->GAIKAs.emplace_back(new TGAIKA);
    TGAIKA& g = *g_globalAI->GAIKAs[z];
    g.LSA = static_cast<uint16_t>(1 + in->Byte() % 2);
    g.ptm = TPoint{in->Int(), in->Int()};
    const uint8_t adj = in->Byte();
    for (uint16_t n = 1; n <= zones; ++n)
      if (n != z && (adj >> n & 1)) g.adj.push_back(n);
    const int32_t x0 = (z - 1) * 32 / zones, x1 = z * 32 / zones;
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = x0; x < x1; ++x) g_globalAI->GAIKASlots[y * 32 + x] = z;
  }
  const int32_t routes = in->Byte() % 4;
  for (int32_t r = 0; r < routes; ++r) g_globalAI->MAIKAs.push_back(TMAIKA{in->Byte(), in->Byte(), in->Byte()});
}

void BuildSettlements(Bytes* in) {
  const int32_t count = in->Byte() % 4;
  const uint32_t zones = g_globalAI->GAIKACount();
  for (int32_t i = 0; i < count; ++i) {
    auto* st = new CZNSettlement(i, static_cast<int8_t>(in->Byte()) % 18, in->Byte() % 4, 10, 10, 1, 0, 0, 0, 0, "");
    st->name = std::string(1, static_cast<char>('a' + in->Byte() % 3));
    GetCurrentMap()->settlements.push_back(st);
    const uint16_t zone = static_cast<uint16_t>(in->Byte() % (zones + 1));
    g_globalAI->setgaika.push_back(zone < zones ? zone : 0);
    if (zone && zone < zones) g_globalAI->GAIKAs[zone]->settlement = i;
  }
}

void BuildSquads(Bytes* in) {
  for (int32_t p = 0; p < 16; ++p) delete GetGame()->GetPlayer(p)->army;
  for (int32_t p = 0; p < 16; ++p) GetGame()->GetPlayer(p)->army = NewArmyForPlayer(p);
  for (int32_t p = 0; p < 4; ++p) {
    GetGame()->GetPlayer(p)->relations[in->Byte() % 16] ^= kRelCeaseFire;
    CZNArmy* army = GetPlayerArmy(p);
    const int32_t squads = in->Byte() % 5;
    for (int32_t i = 0; i < squads; ++i) {
      TZNSquad* q = army->NewSquad();
      if (!q) break;
      q->flags = in->Word();
      q->eval = 1 + in->Word();  // not free: the next NewSquad appends
      const int32_t members = in->Byte() % 4;
      for (int32_t m = 0; m < members; ++m) q->Units.handles.push_back(in->Handle());
      AIOnSquadZoneChanged(q->id, q->GAIKAIn, in->Byte() % 8);
      AIOnSquadDestChanged(q->id, q->DestGAIKA, in->Byte() % 8);
    }
  }
  const int32_t lists = in->Byte() % 3;
  for (int32_t l = 0; l < lists; ++l) {
    const int32_t id = AllocSquadList();
    const int32_t n = in->Byte() % 4;
    for (int32_t i = 0; i < n; ++i) AppendSquad(id, in->Word());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size > (1u << 16)) return 0;
  fuzz::FreshHandles();
  CreateEnvironment();  // a fresh one: each input starts from the same state
  Bytes in{data, data + size};
  BuildZones(&in);
  BuildSettlements(&in);
  BuildSquads(&in);
  auto* ai = new CZNAI(world.game->GetSyncThreadManager(), 1, g_globalAI->GAIKACount());
  for (LAIKA& r : ai->LAIKAs) {
    r.flags = in.Byte();
    r.priority = static_cast<int8_t>(in.Byte());
    r.enemies = in.Word();
  }
  SetPlayerAI(1, ai);
  constexpr uint32_t kCells = 4;
  alignas(8) uint8_t buffer[1024] = {};
  ScriptStack s;
  s.base = s.sp = buffer;
  s.end = buffer + sizeof buffer;
  s.handle = 0x7777;
  for (uint32_t i = 0; i < kCells; ++i) s.PushInt(in.Byte() % 3 ? -1 : in.Byte() % 8);
  for (int call = 0; call < 64 && in.p < in.end; ++call) {
    const Target& t = world.targets[in.Word() % world.targets.size()];
    uint8_t* before = s.sp;
    for (uint16_t type : t.params) PushArgument(&s, type, &in, kCells);
    if (t.latent) CallLatent(t, &s, before);
    else t.fn(&s, nullptr);
    const uint32_t result = GetScriptHost()->ValueSize(t.returnType);
    if (s.sp != before + result) std::abort();
    PopResult(&s, t.returnType);
  }
  for (uint32_t i = 0; i < kCells; ++i) FreeSquadList(static_cast<int32_t>(GetLE32(buffer + 4 * i)));
  SetPlayerAI(1, nullptr);
  for (int32_t p = 0; p < 16; ++p) {
    delete world.game->GetPlayer(p)->army;
    world.game->GetPlayer(p)->army = nullptr;
    for (int32_t q = 0; q < 16; ++q) world.game->GetPlayer(p)->relations[q] = world.relations[p][q];
  }
  for (CZNSettlement* st : world.map->settlements) delete st;
  world.map->settlements.clear();
  delete g_globalAI;
  g_globalAI = nullptr;
  FreeAllSquadLists();
  DeleteAllFreeLists();
  FreeAllScriptStrings();
  world.game->GetSyncThreadManager()->KillAll();
  return 0;
}
