// Fixture of the spawning tests: the object API fixture with the Scout unit
// class (scriptapi testdata), the name registries, templates and units of
// it, and the units a spawn made (Keep), deleted at the end with the
// opponent's setting given back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/objects/unit.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_api_test_support.h"
#include "game/shell/config_ini.h"
#include "persist/object_handles.h"

namespace spawn_test {

class SpawnTest : public objapi_test::ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    dir.Write("classes/scout.sc.xml", objapi_test::ReadTestData("classes/scout.sc.xml"));
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
    CreateNameRegistries();
    savedAI = g_config.aiEnabled;
  }
  void TearDown() override {
    DestroyAllQueries();
    // Units the spawns made (the fixture deletes the ones it made).
    for (uint16_t h : spawned)
      if (auto* u = KindOf<CZNUnit>(GetObjectByHandle(h))) delete u;
    g_config.aiEnabled = savedAI;
    for (CZNScriptObj* o : objects) delete o;
    objects.clear();
    ObjectApiTest::TearDown();
  }
  // A unit template of class Scout at a point (the map reader's form: the
  // template flag without the unit flag).
  CZNUnit* Template(int32_t x, int32_t y) {
    auto* t = KindOf<CZNUnit>(New("Scout", x, y, 2));
    t->RemoveFlags(kMapObjUnit);
    t->AddFlags(kMapObjTemplate);
    return t;
  }
  CZNUnit* Unit(int32_t x, int32_t y) {
    auto* u = KindOf<CZNUnit>(New("Scout", x, y, 2));
    u->AddFlags(kMapObjUnit);
    return u;
  }
  static CZNNamedObjQuery* NameTemplate(CZNMapObj* t, const std::string& name) {
    auto* q = new CZNNamedObjQuery(nullptr);
    q->Start();
    GetTemplateNamedObjectsRegistry()->AddNamedObject(q, name);
    q->AddObject(t);
    return q;
  }
  void Keep(const ObjList& list) {
    for (uint16_t h : list.handles) spawned.push_back(h);
  }
  // Drops the fixture's pointers to objects that no longer exist.
  void ForgetDeleted(const std::map<uint16_t, CZNScriptObj*>& made) {
    for (const auto& [h, o] : made)
      if (!GetObjectByHandle(h)) Forget(o);
  }

  std::vector<uint16_t> spawned;
  int32_t savedAI = 0;
};

}  // namespace spawn_test
