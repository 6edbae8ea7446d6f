// Fixture of the wait and environment function tests: the object API
// fixture with the wait and environment functions registered, Now() (the
// synchronised game time) and Context(str) (the key context) for scripts,
// the name registries, an environment and the conversation wait list.
// Latent scripts run in slot 1 of an object (Start) while the test steps
// game time (RunUntil).
#pragma once

#include "game/objects/area.h"
#include "game/objects/settlement_test_support.h"
#include "game/scriptapi/env_functions.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_api_test_support.h"
#include "game/scriptapi/script_rules.h"
#include "game/scriptapi/wait_functions.h"
#include "script/script_interpreter.h"

namespace mission_test {

inline int32_t NowForTest(ScriptStack* s, const uint8_t*) {
  CZNBasicGame* game = GetGame();
  s->PushInt(game ? static_cast<int32_t>(game->GetSyncThreadManager()->GetCurrentTime()) : -1);
  return 0;
}
// Context(str): the running script's key context from now on.
inline int32_t ContextForTest(ScriptStack* s, const uint8_t*) {
  const ScriptStringId id = s->PopStr();
  if (RunningInterpreter) RunningInterpreter->SetContext(ScriptStringText(id));
  ReleaseScriptString(id);
  return 0;
}
inline int32_t RegisterNow(ScriptHost* h) {
  h->RegisterFunction(NowForTest, "Now", kScriptInt, {});
  h->RegisterFunction(ContextForTest, "Context", kScriptVoid, {kScriptStr});
  return 0;
}

class MissionApiTest : public objapi_test::ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterScriptTypes,   RegisterQueryFunctions,
                                                  RegisterObjListMethods, scriptapi_test::RegisterTestNotes,
                                                  RegisterWaitFunctions, RegisterEnvFunctions,
                                                  RegisterNow};
    ASSERT_EQ(InitScriptHost(routines, 7, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    // The classes again, their methods compiled against the new table.
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
    CreateNameRegistries();
    CreateEnvironment();
    CreateConvWaitList();
    scriptapi_test::g_notes.clear();
  }
  void TearDown() override {
    DeleteConvWaitList();
    DestroyEnvironment();
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
  // Compiles `body` (the object, then `more`) and starts it in slot 1 of
  // `o` now.
  void Start(CZNScriptObj* o, const std::string& body, const char* signature = "void, Obj self",
             std::vector<ScriptArg> more = {}) {
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(body.c_str(), signature, &size);
    ASSERT_NE(block, nullptr) << body << "\n" << LogText();
    if (o->GetMaxScripts() < 2) o->SetMaxScripts(2);
    more.insert(more.begin(), objapi_test::Ref(o->handle));
    const char* err = o->StartScriptCode(1, block, true, 0, 100, more.data(), static_cast<uint32_t>(more.size()));
    ASSERT_EQ(err, nullptr) << err;
  }
  CZNArea* NewArea(const char* name) {
    auto* a = new CZNArea(nullptr);
    a->Init();
    objects.push_back(a);
    a->health = a->maxhealth = 1;  // alive: a dead object leaves the name registry
    a->SetName(name);
    return a;
  }
};

}  // namespace mission_test
