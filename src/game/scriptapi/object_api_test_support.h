// Fixture of the object script API tests: the script-side fixture with the
// object types, the query functions and the ObjList methods registered, a
// bare game object (players, thread managers), a flat 4096 x 4096 map as the
// current map, and the script classes of testdata/scriptapi copied into the
// test folder. Scripts run to completion through Run; the texts handed to
// ReportScriptError are collected in `errors`.
#pragma once

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_api_table.h"
#include "game/objects/hero.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/scriptapi_test_support.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_hashes.h"
#include "game/shell/game_loop.h"
#include "game/shell/shell_services.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "script/compiled_script_run.h"
#include "script/script_arg.h"
#include "script/script_compiler.h"
#include "storage/hpfs_test_file.h"

namespace objapi_test {

inline std::string ReadTestData(const std::string& rel) {
  std::ifstream in(std::string(DM_TESTDATA) + "/scriptapi/" + rel, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline ScriptArg Ref(uint16_t handle) { return ScriptArg::Ref(ScriptRef{handle, 0}); }

// The name registries' saved block (PersistNameRegistries into memory).
inline std::string SaveRegistryBlock() {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  PersistNameRegistries(&save);
  save.Close();
  return bytes;
}
// Loads a saved block into the name registries: the error name, or null.
// A failed load deletes the objects it created.
inline const char* LoadRegistryBlock(const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    PersistNameRegistries(&load);
  } catch (const CZNPersistException& e) {
    load.DestroyCreatedObjects();
    return e.error;
  }
  return nullptr;
}

class ObjectApiTest : public scriptapi_test::GameScriptTest {
 protected:
  void SetUp() override {
    GameScriptTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterQueryFunctions,
                                                  RegisterObjListMethods, scriptapi_test::RegisterTestNotes};
    ASSERT_EQ(InitScriptHost(routines, 4, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    RegisterPersistentClasses();
    RegisterMapObjectClasses();
    game = new CZNBasicGame();
    g_shell.game = game;
    for (int32_t i = 0; i < 16; ++i) game->GetPlayer(i)->SetID(i);
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    GetGameHashes().Reset();
    for (const char* f : {"classes/soldier.sc.xml", "classes/military.sc.xml", "classes/archer.sc.xml",
                          "s/idle.vs", "s/move.vs", "s/attack.vs", "s/work.vs", "s/selfpos.vs", "s/progress.vs"}) {
      dir.Write(f, ReadTestData(f));
    }
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
    SetScriptErrorSink(
        [](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); }, &errors);
    listsBefore = FreeListsInUse();
  }
  void TearDown() override {
    SetScriptErrorSink(nullptr, nullptr);
    for (CZNScriptObj* o : objects) delete o;
    objects.clear();
    SetCurrentMap(nullptr);
    delete map;
    delete g_scRegistry;
    g_scRegistry = nullptr;
    g_shell.game = nullptr;
    delete game;
    ClearNativeClassFactories();
    DestroyClassRegistry();
    EXPECT_EQ(FreeListsInUse(), listsBefore) << "object lists leaked";
    GameScriptTest::TearDown();
  }

  // A new object of the class at a point, owned by player id `player`
  // (0-based); the fixture deletes it.
  CZNScriptObj* New(const char* className, int32_t x, int32_t y, int32_t player = 0) {
    CZNScriptable* out = nullptr;
    EXPECT_EQ(g_scRegistry->CreateInstance(className, &out), nullptr);
    CZNScriptObj* o = KindOf<CZNScriptObj>(out);
    if (!o) return nullptr;
    o->SetPlayer(player);
    o->SetPos(TPoint{x, y}, false, false);
    objects.push_back(o);
    return o;
  }
  // A new hero of the class (whatever engine class the class names).
  CZNHero* NewHero(const char* className, int32_t x, int32_t y, int32_t player = 0) {
    auto* h = new CZNHero(g_scRegistry->FindClass(className));
    h->Init();
    h->SetPlayer(player);
    h->SetPos(TPoint{x, y}, false, false);
    objects.push_back(h);
    return h;
  }
  // Forgets an object the test deletes itself.
  void Forget(CZNScriptObj* o) { std::erase(objects, o); }

  // Compiles and runs a script to completion; its printed result.
  std::string Run(const char* signature, const char* body, const std::vector<ScriptArg>& args = {}) {
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(body, signature, &size);
    EXPECT_NE(block, nullptr) << body << "\n" << LogText();
    if (!block) return "";
    ScriptRunResult result;
    const char* error = RunScriptForResults(block, args, &result);
    EXPECT_EQ(error, nullptr) << body << " " << (error ? error : "") << " " << (result.error ? result.error : "");
    FreeCompiledScript(block);
    return result.values.empty() ? "" : result.values[0];
  }
  // The methods of the queue, front first.
  static std::vector<std::string> Queue(const CZNScriptObj* o) {
    std::vector<std::string> q;
    for (int32_t i = 0; i < o->GetCommandCount(); ++i) q.push_back(o->GetCommand(static_cast<uint32_t>(i))->method);
    return q;
  }
  ThreadManager* Sync() { return game->GetSyncThreadManager(); }
  void RunUntil(uint32_t t) { Sync()->RunUntil(t); }

  CZNBasicGame* game = nullptr;
  CZNMap* map = nullptr;
  std::vector<CZNScriptObj*> objects;
  std::vector<std::string> errors;
  uint32_t listsBefore = 0;
};

// The plain answer an optimised map walk is checked against: the handles of
// the map's script objects that `keep` accepts, cell by cell from the
// first, each cell's objects in their listed order.
template <class Keep>
std::deque<uint16_t> PlainMapWalk(const CZNMap* map, Keep keep) {
  std::deque<uint16_t> out;
  for (uint32_t cell = 0; cell < map->SlotRows() * 128u; ++cell)
    for (MapSlotObj* o = map->slots[cell].first; o; o = o->next) {
      auto* s = dynamic_cast<CZNScriptObj*>(o);
      if (s && keep(*s)) out.push_back(s->handle);
    }
  return out;
}
// Whether a live, placed script object is of one of `classes` or derives
// from one.
template <class Classes>
bool LiveOfClass(const CZNScriptObj& s, const Classes& classes) {
  if (s.IsDead() || (s.dwFlags & kMapObjTemplate)) return false;
  const CZNScriptClass* own = s.GetScriptClass();
  for (const CZNScriptClass* c : classes)
    if (own && (own == c || own->DerivesFrom(c))) return true;
  return false;
}

}  // namespace objapi_test
