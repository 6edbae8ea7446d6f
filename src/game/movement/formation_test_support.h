// Fixture of the formation tests: the object fixture (a game, a 4096 x 4096
// map, units made from script classes) with a hero class of radius 20,
// unit classes of formation size 12, formation classes written in the test,
// and a seeded generator for the shape's jitter.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "game/movement/formation.h"
#include "game/movement/formation_class.h"
#include "game/movement/path_coop.h"
#include "game/movement/pathfinder.h"
#include "game/objects/gate.h"
#include "game/objects/hero.h"
#include "game/objects/objects_test_support.h"

namespace formation_test {

// Sets up the world a formation test runs in and takes it down again. The units made through Hero
// and Member are gathered in one list that owns them, while the formation registry and the random
// generator belong to the fixture and are published through globals for the game code to find.
// Formed joins these parts: it makes a hero, builds a formation of a named class around it, adds
// members and has the shape rebuilt.
class FormTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterMovementClasses();
    // A fixed seed makes the jitter repeat from run to run. Once set, this generator is preferred
    // by GetPathRandom to the game's own, so path code draws from the same sequence.
    random.SetSeed(11);
    SetPathRandom(&random);
    CreatePathfinder(false);
    dir.Write("f.xml",
              "<formations><Default Name='Column'/>"
              "<FormationClass Name='Column'><Class Name='Sword' CentralBlock='1'/>"
              "<Class Name='Archer' CentralBlock='1'/></FormationClass>"
              "<FormationClass Name='Front' Width='3' Height='1'><Class Name='Sword' FrontLine='1'/></FormationClass>"
              "<FormationClass Name='Mixed'><Class Name='Sword' CentralBlock='1' FrontLine='1' Wings='2'/>"
              "</FormationClass>"
              "<FormationClass Name='Wings'><Class Name='Sword' Wings='1'/></FormationClass>"
              "<FormationClass Name='Quad'><Class Name='Sword' CentralBlock='1'/><Class Name='Archer' FrontLine='1'/>"
              "<Class Name='Worker' Wings='1'/><Class Name='Rider' CentralBlock='1'/></FormationClass>"
              "</formations>");
    forms = new CZNFCRegistry();
    // A failed load leaves SetUp here, before the global is set; TearDown still runs and deletes
    // the registry.
    ASSERT_EQ(forms->Load("f.xml"), nullptr);
    g_formationClasses = forms;
  }
  // Units go while the pathfinder and the formation registry still exist, and each global is
  // cleared before the object behind it dies.
  void TearDown() override {
    ClearFormationList();
    // The list owns its units: a test that deletes one itself must also take it out of the list,
    // or it is deleted twice here.
    for (CZNUnit* u : made) delete u;
    made.clear();
    SetGatesForPaths({});
    DestroyPathfinder();
    SetPathRandom(nullptr);
    g_formationClasses = nullptr;
    delete forms;
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("s/formmove.vs", "// void, Obj this\n{ Note(70); Sleep(100000); }\n");
    dir.Write("classes/chief.sc.xml",
              "<class id='Chief' parent='Dummy' cpp_class='CZNHero'>"
              "<properties max_army='300' sight='5000' radius='20' formation_radius='12'/></class>");
    // The four classes differ in name only, so differences in their placement come from the
    // formation class and not from their properties.
    for (const char* name : {"Sword", "Archer", "Worker", "Rider"})
      dir.Write(std::string("classes/") + name + ".sc.xml",
                std::string("<class id='") + name +
                    "' parent='Dummy' cpp_class='CZNUnit'><method sig='form_move' vs='s/formmove.vs'/>"
                    "<properties radius='12' formation_radius='12' formation_priority='1'/></class>");
    dir.Write("classes/elite.sc.xml",
              "<class id='Elite' parent='Sword' cpp_class='CZNUnit'><properties formation_priority='5'/></class>");
  }
  CZNHero* Hero(int32_t x = 2000, int32_t y = 2000) {
    auto* h = KindOf<CZNHero>(New("Chief"));
    EXPECT_NE(h, nullptr);
    // The tests build the formation they study: the hero's own goes.
    delete h->heroFormation;
    h->SetPos(x, y);
    h->walkStepLength = 24;
    h->stepDuration = 400;
    made.push_back(h);
    return h;
  }
  CZNUnit* Member(const char* cls = "Sword", int32_t x = 2000, int32_t y = 2000) {
    auto* u = KindOf<CZNUnit>(New(cls));
    EXPECT_NE(u, nullptr);
    u->SetPos(x, y);
    u->walkStepLength = 24;
    u->stepDuration = 400;
    made.push_back(u);
    return u;
  }
  // A hero's formation of the class with n members of `unitClass`, rebuilt.
  CZNFormObj* Formed(const char* formClass, int32_t n, const char* unitClass = "Sword", int32_t chaos = 0) {
    CZNHero* h = Hero();
    auto* f = new CZNFormObj(h, formClass, 0, chaos);
    // All members start on the hero's point, (2000, 2000), and the shape is rebuilt once, after
    // the last one has joined.
    for (int32_t i = 0; i < n; ++i) f->AddUnit(Member(unitClass));
    f->RebuildShape();
    return f;
  }
  static std::vector<TPoint> Origins(const CZNFormObj* f) {
    std::vector<TPoint> out;
    for (const TZNFormLock* l : f->locks) out.push_back(l->orig);
    return out;
  }
  void SetGameTime(uint32_t t) {
    // The whole state is read and written back, so only the game time changes.
    GameTimeState s = game->GetGameTime().State();
    s.gameTime = t;
    game->GetGameTime().SetState(s);
  }
  // Marks the pass-grid tile impassable (or free again).
  void Block(int32_t tx, int32_t ty, uint32_t bit = 1) { map->pass.Set(uint32_t(tx), uint32_t(ty), bit); }

  CZNFCRegistry* forms = nullptr;
  CLcgRandom random;
  std::vector<CZNUnit*> made;
};

}  // namespace formation_test

// Both operators stand outside the namespace, beside TPoint, so that argument-dependent lookup
// finds them when vectors of points are compared or gtest prints one.
inline bool operator==(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }
inline std::ostream& operator<<(std::ostream& o, const TPoint& p) { return o << "(" << p.x << "," << p.y << ")"; }
