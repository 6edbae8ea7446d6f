// Fuzz entry point: the environment functions and the wait functions
// called with arbitrary arguments, in a world of two settlements (one with
// a building), a group query, a few upgrade commands and an environment
// whose entries come from the input. Each call takes the function from a
// byte and every argument from the following bytes: numbers biased to the
// small ones, texts that are often keys, scoped fragments or command names,
// object references that sometimes name a settlement, the building or
// nothing, queries that are the group or null, references into the stack or
// nowhere. A latent function is entered once with a fresh block: done, it
// has popped its arguments and pushed its result; not done (or stopped), the
// block sits right above its arguments and the call is dropped as the
// interpreter drops a killed script's. No crash, no write outside the
// stack, no leak once the world is cleared.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fresh_handles.h"
#include "game/gameplay/conv_wait_list.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/env_functions.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/script_api_table.h"
#include "game/scriptapi/wait_functions.h"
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
  uint16_t block;  // latent: state and flag bytes; 0 otherwise
};

struct World {
  World() {
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterEnvFunctions, RegisterWaitFunctions};
    if (InitScriptHost(routines, 3, nullptr)) std::abort();
    SetScriptErrorSink(IgnoreReport, nullptr);
    RegisterPersistentClasses();
    RegisterMapObjectClasses();
    game = new CZNBasicGame();
    g_shell.game = game;
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    const ScriptHost* h = GetScriptHost();
    for (const NativeFunctionRecord& f : h->Functions()) {
      const std::string name = f.name;
      if (name.rfind("Env", 0) != 0 && name.rfind("Wait", 0) != 0 && name != "_ClearEnv" &&
          name != "EndConvSetup" && name.rfind("Register", 0) != 0)
        continue;
      targets.push_back(Target{h->Handler(f.id).fn, f.returnType,
                               std::vector<uint16_t>(f.params, f.params + f.paramCount),
                               static_cast<uint16_t>(f.latent ? f.latentBlockSize : 0)});
    }
    if (targets.size() != 40) std::abort();
    g_cmdRegistry = &commands;
    const struct {
      const char* name;
      const char* method;
      const char* param;
    } kCommands[] = {{"walls", "upgrade", "NameSet, Walls, 1,SetsSet,Level,2"},
                     {"armour", "research", "NamePlr, Armour, 1,,SetsPlr"},
                     {"mixed", "research", "SetsPlr,a,1,NameSet,b"},
                     {"empty", "upgrade", ""}};
    for (const auto& c : kCommands) {
      auto* info = new TUCmdInfo();
      info->name = c.name;
      info->method = c.method;
      info->param = c.param;
      commands.AddCommandInfo(info);
    }
  }
  CCmdRegistry commands;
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
    const uint8_t kind = Byte();
    switch (kind & 3) {
      case 0: return static_cast<int8_t>(Byte());
      case 1: return Word();
      case 2: return static_cast<int32_t>(Word() | (static_cast<uint32_t>(Word()) << 16));
      default: return -1;
    }
  }
  std::string Text() {
    static const char* const kWords[] = {"/Gold", "Gold", "/Inns/", "Tower", "walls", "armour", "mixed",
                                         "empty", "",      "Camp",   "/",     "5",     " 12abc", "-7"};
    const uint8_t pick = Byte();
    if (pick & 1) return kWords[(pick >> 1) % std::size(kWords)];
    std::string text;
    for (uint8_t i = 0; i < (pick >> 1) % 12; ++i) text += static_cast<char>(Byte());
    return text;
  }
};

void PushArgument(ScriptStack* s, uint16_t type, Bytes* in, uint32_t cells, const std::vector<uint16_t>& handles,
                  CZNAQuery* group) {
  if (type & kScriptRefFlag) {
    const uint8_t pick = in->Byte();
    const int32_t offset = (pick & 0x80) ? static_cast<int32_t>(in->Word()) : static_cast<int32_t>(pick % cells) * 6;
    s->PushRef(ScriptRef{(pick & 0x40) ? in->Word() : s->handle, offset});
    return;
  }
  switch (type) {
    case kScriptInt: s->PushInt(in->Int()); break;
    case kScriptStr: {
      // Sometimes the null string.
      const std::string text = in->Text();
      s->PushStr(text.empty() && (in->Byte() & 1) ? 0 : MakeScriptString(text.c_str()));
      break;
    }
    case kScriptTypeQuery:
      if (in->Byte() & 1) {
        group->AddRef();
        PushQueryValue(s, group, kScriptTypeQuery);
      } else {
        PushQueryValue(s, nullptr, kScriptTypeQuery);
      }
      break;
    default: {
      const uint8_t pick = in->Byte();
      const uint16_t h = (pick & 1) ? handles[(pick >> 1) % handles.size()] : static_cast<uint16_t>(in->Word());
      s->PushRef(ScriptRef{h, 0});
      break;
    }
  }
}

void PopResult(ScriptStack* s, uint16_t type) {
  if (type == kScriptStr) {
    ReleaseScriptString(s->PopStr());
  } else {
    s->Drop(GetScriptHost()->ValueSize(type));
  }
}

void CallLatent(const Target& t, ScriptStack* s, uint8_t* before) {
  uint8_t* args = s->sp;
  std::memset(s->sp, 0, t.block);
  s->sp += t.block;
  s->sp[-1] = 1;
  uint8_t* const co = s->co;
  if (t.fn(s, nullptr) == 0) return;
  if (s->sp != args + t.block) std::abort();
  s->co = co;  // the interpreter puts the chain back while a call waits
  s->sp = args;
  for (size_t i = t.params.size(); i-- > 0;) PopScriptArgument(s, t.params[i]);
  if (s->sp != before) std::abort();
  PushScriptDefault(s, t.returnType);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size > (1u << 16)) return 0;
  fuzz::FreshHandles();
  CreateEnvironment();
  CreateNameRegistries();
  CreateConvWaitList();
  Bytes in{data, data + size};
  const int32_t entries = in.Byte() % 8;
  for (int32_t i = 0; i < entries; ++i) g_environment->SetValue(in.Text(), in.Text());
  std::vector<uint16_t> handles;
  for (int32_t i = 0; i < 2; ++i) {
    auto* st = new CZNSettlement(in.Int(), in.Byte() % 18, 1, 10, 10, 1, 0, 0, 0, 0, "");
    st->name = i ? "Town" : "Camp";
    world.map->settlements.push_back(st);
    handles.push_back(st->handle);
  }
  auto* building = new CZNBuilding(nullptr);
  building->settlement = (in.Byte() & 1) ? handles[0] : 0xFFFF;
  handles.push_back(building->handle);
  handles.push_back(0xFFFF);
  CZNGroupQuery* group = FindOrCreateGroup("G");
  group->AddRef();
  if (in.Byte() & 1) group->AddObject(building);

  constexpr uint32_t kCells = 4;
  alignas(8) uint8_t buffer[2048] = {};
  ScriptStack s;
  s.base = s.sp = buffer;
  s.end = buffer + sizeof buffer;
  s.handle = 0x7777;
  for (uint32_t i = 0; i < kCells; ++i) s.PushRef(ScriptRef{0xFFFF, 0});
  for (int call = 0; call < 48 && in.p < in.end; ++call) {
    const Target& t = world.targets[in.Byte() % world.targets.size()];
    uint8_t* before = s.sp;
    for (uint16_t type : t.params) PushArgument(&s, type, &in, kCells, handles, group);
    if (t.block) {
      CallLatent(t, &s, before);
    } else {
      t.fn(&s, nullptr);
    }
    if (s.sp != before + GetScriptHost()->ValueSize(t.returnType)) std::abort();
    PopResult(&s, t.returnType);
  }
  if (s.co) std::abort();  // every owned argument left the chain
  group->Release();
  delete building;
  for (CZNSettlement* st : world.map->settlements) delete st;
  world.map->settlements.clear();
  DeleteConvWaitList();
  DestroyAllQueries();
  DestroyEnvironment();
  FreeAllScriptStrings();
  world.game->GetSyncThreadManager()->KillAll();
  return 0;
}
