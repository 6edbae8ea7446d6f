// Shared fixture of the object tests: the script-side fixture plus a bare
// game object (players, synchronised generator and thread managers), a
// 4096 x 4096 map as the current map, the persistent classes, and a class
// tree written into the test folder. Entities are built in memory.
#pragma once

#include <map>
#include <string>

#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/hero.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit_natives.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/scriptapi_test_support.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_hashes.h"
#include "game/shell/game_loop.h"
#include "game/view/entity.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_arg.h"

namespace objects_test {

// An entity with the given animations: (index, start state, end state,
// duration, action time).
struct AnimSpec {
  int32_t index, startState, endState, duration, actionTime;
};
inline CZNEntity* MakeEntity(std::initializer_list<AnimSpec> anims) {
  auto* e = new CZNEntity();
  for (const AnimSpec& a : anims) {
    auto* anim = new CZNAnim();
    anim->startState = a.startState;
    anim->endState = a.endState;
    anim->duration = a.duration;
    anim->actionTime = a.actionTime;
    e->anims[a.index] = anim;
    ++e->animCount;
  }
  return e;
}

// SelfDelete (): deletes the object whose script runs.
inline int32_t SelfDelete(ScriptStack*, const uint8_t*) {
  if (CZNScriptObj* o = KindOf<CZNScriptObj>(CurrentScriptable)) o->Delete();
  return 0;
}
// Foe (obj): the object of the handle TestFoes() keeps for the object's
// handle (tests pair fighters).
inline std::map<uint16_t, uint16_t>& TestFoes() {
  static std::map<uint16_t, uint16_t> foes;
  return foes;
}
inline int32_t TestFoe(ScriptStack* s, const uint8_t*) {
  const ScriptRef r = s->PopRef();
  auto it = TestFoes().find(r.handle);
  s->PushRef(ScriptRef{it == TestFoes().end() ? kScriptNullHandle : it->second, 0});
  return 0;
}
// Meet (obj): 20 map units from the middle between the object and its foe,
// on the object's side.
inline int32_t TestMeet(ScriptStack* s, const uint8_t*) {
  const ScriptRef r = s->PopRef();
  auto it = TestFoes().find(r.handle);
  const auto* a = KindOf<CZNMapObj>(ResolveScriptObject(r));
  const auto* b = it == TestFoes().end() ? nullptr : KindOf<CZNMapObj>(GetObjectByHandle(it->second));
  ScriptPoint p{-1, -1};
  if (a && b) p = ScriptPoint{(a->x + b->x) / 2 + (a->x < b->x ? -20 : 20), (a->y + b->y) / 2};
  s->PushPoint(p);
  return 0;
}
// Now (): the game time of the object whose script runs.
inline int32_t TestNow(ScriptStack* s, const uint8_t*) {
  const auto* m = KindOf<CZNMapObj>(CurrentScriptable);
  s->PushInt(m ? static_cast<int32_t>(m->GetNow()) : 0);
  return 0;
}
inline int32_t RegisterObjectTestNatives(ScriptHost* h) {
  h->RegisterFunction(SelfDelete, "SelfDelete", kScriptVoid, {});
  h->RegisterFunction(TestFoe, "Foe", kScriptTypeObj, {kScriptTypeObj});
  h->RegisterFunction(TestMeet, "Meet", kScriptPoint, {kScriptTypeObj});
  h->RegisterFunction(TestNow, "Now", kScriptInt, {});
  return 0;
}

class ObjectsTest : public scriptapi_test::GameScriptTest {
 protected:
  void SetUp() override {
    GameScriptTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  RegisterObjectTestNatives, RegisterUnitScriptFunctions,
                                                  RegisterHeroScriptFunctions};
    ASSERT_EQ(InitScriptHost(routines, 5, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    RegisterPersistentClasses();
    RegisterMapObjectClasses();
    game = new CZNBasicGame();
    g_shell.game = game;
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    GetGameHashes().Reset();
    WriteScripts();
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
  }
  void TearDown() override {
    SetCurrentMap(nullptr);
    delete map;
    delete g_scRegistry;
    g_scRegistry = nullptr;
    g_shell.game = nullptr;
    delete game;
    delete entity;
    ClearNativeClassFactories();
    DestroyClassRegistry();
    GameScriptTest::TearDown();
  }
  virtual void WriteScripts() {
    dir.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(1000); } }\n");
    dir.Write("s/work.vs", "// void, Obj this\n{ Note(10); Sleep(500); Note(11); }\n");
    dir.Write("s/walk.vs", "// void, Obj this, point pt\n{ Note(pt.x); Sleep(500); }\n");
    dir.Write("s/carry.vs", "// void, Obj this, Item item, point pt\n{ Note(pt.y); Sleep(500); }\n");
    dir.Write("s/gather.vs", "// void, Obj this, ObjList ol, point pt\n{ Note(pt.x); Sleep(500); }\n");
    dir.Write("s/finish.vs", "// void, Obj This, bool bCanceled\n{ if (bCanceled) Note(-1); else Note(-2); }\n");
    dir.Write("s/die.vs", "// void, Obj this\n{ Note(99); }\n");
    dir.Write("s/beh.vs", "// void, Obj this\n{ Note(50); Sleep(100); Note(51); }\n");
    dir.Write("s/nap.vs", "// void, Obj this\n{ Sleep(100); }\n");
    dir.Write("s/playanim.vs", "// void, Obj this\n{ Note(1); this.PlayAnim(1, Point(300, 300)); Note(2); Sleep(100000); }\n");
    dir.Write("s/selfdelete.vs", "// void, Obj this\n{ Note(7); SelfDelete(); Note(8); Sleep(100000); }\n");
    dir.Write("classes/dummy.sc.xml",
              "<class id='Dummy' cpp_class='CZNScriptObj'>"
              " <method sig='idle' vs='s/idle.vs'/>"
              " <method sig='ondie' vs='s/die.vs'/>"
              " <method sig='work' vs='s/work.vs' onfinish='s/finish.vs'/>"
              " <method sig='walk' vs='s/walk.vs'/>"
              " <method sig='carry' vs='s/carry.vs'/>"
              " <method sig='gather' vs='s/gather.vs'/>"
              " <method sig='playanim' vs='s/playanim.vs'/>"
              " <method sig='selfdelete' vs='s/selfdelete.vs'/>"
              " <properties maxhealth='75' sight='400' radius='16' desync_hash='1' inventory_size='0'"
              "  damage_type='slash'/>"
              "</class>");
    dir.Write("classes/busy.sc.xml",
              "<class id='Busy' parent='Dummy' cpp_class='CZNScriptObj'>"
              " <behavior script='s/beh.vs'/><behavior script='s/nap.vs'/><behavior script='s/nap.vs'/>"
              "</class>");
    dir.Write("s/quick.vs", "// void, Obj this\n{ Note(5); }\n");
    dir.Write("classes/quick.sc.xml", "<class id='Quick' cpp_class='CZNScriptObj'><method sig='idle' vs='s/quick.vs'/></class>");
    dir.Write("classes/unitlike.sc.xml", "<class id='Walker' parent='Dummy' cpp_class='CZNScriptObj'/>");
    dir.Write("classes/animal.sc.xml", "<class id='Animal' parent='Dummy' cpp_class='CZNScriptObj'/>");
    dir.Write("classes/wolf.sc.xml", "<class id='Wolf' parent='Animal' cpp_class='CZNScriptObj'/>");
  }

  CZNScriptClass* Class(const char* name) { return g_scRegistry->FindClass(name); }
  // A new initialised object of the class, through the registry.
  CZNScriptObj* New(const char* className) {
    CZNScriptable* out = nullptr;
    EXPECT_EQ(g_scRegistry->CreateInstance(className, &out), nullptr);
    return KindOf<CZNScriptObj>(out);
  }
  // Gives the class an in-memory entity (owned by the fixture).
  void GiveEntity(const char* className, CZNEntity* e) {
    delete entity;
    entity = e;
    Class(className)->SetEntity(e);
  }
  // Starts `body` ("void, Obj this", compiled under a new name) as the
  // object's order script in slot 0, after clearing its commands and
  // stopping what slot 0 ran.
  void Order(CZNScriptObj* o, const std::string& body) {
    static int n = 0;
    const std::string name = "order" + std::to_string(++n);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), body.c_str(), "void, Obj this", false),
              nullptr)
        << body;
    o->ClearCommands(true);
    o->StopScript(0, false, true);
    const ScriptArg self = ScriptArg::Ref(ScriptRef{o->handle, 0});
    ASSERT_EQ(o->StartScript(0, name.c_str(), 1, 0, &self, 1), nullptr);
  }
  ThreadManager* Sync() { return game->GetSyncThreadManager(); }
  void RunUntil(uint32_t t) { Sync()->RunUntil(t); }

  CZNBasicGame* game = nullptr;
  CZNMap* map = nullptr;
  CZNEntity* entity = nullptr;
};

}  // namespace objects_test
