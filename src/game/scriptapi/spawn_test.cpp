/*
 * Checks spawning from templates, and the thinning and levelling of groups, mostly through script
 * calls. The tests build templates or units with the fixture, put them into named groups, run a
 * script function and then compare flags, places, names and group lists. Script errors are
 * collected in errors, which is how a silent refusal is told from a reported one. Units that were
 * spawned are handed to the fixture through Keep or spawned.
 */
#include "game/scriptapi/spawn.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/objects/settlement_test_support.h"
#include "game/scriptapi/settlement_query.h"
#include "game/scriptapi/spawn_test_support.h"

namespace {

using spawn_test::SpawnTest;
using Handles = std::deque<uint16_t>;
using Place = std::pair<int32_t, int32_t>;

Place At(const CZNMapObj* o) { return {o->x, o->y}; }


TEST_F(SpawnTest, SpawnGroupTwiceAtTheTemplatesPlaces) {
  CZNUnit* t1 = Template(1000, 1000);
  CZNUnit* t2 = Template(1200, 1000);
  // Only the first template gets a direction and a name, so the checks below can tell what each
  // clone took from its own template.
  t1->SetDir(1, 0);
  CZNGroupQuery* g = FindOrCreateGroup("T");
  g->AddObject(t1);
  g->AddObject(t2);
  // AddObject sorts by the template flag: templates go into templates, not into result, which is
  // why result later holds just the spawned units.
  ASSERT_EQ(g->templates.handles, (Handles{t1->handle, t2->handle}));
  NameTemplate(t1, "Scout");

  EXPECT_EQ(Run("int", "{ ObjList l; l = SpawnGroup(\"T\"); return l.count(); }"), "2");
  // Copied, because the next SpawnGroup clears justSpawned before it fills it again.
  const Handles first = g->justSpawned.handles;
  Keep(g->justSpawned);
  ASSERT_EQ(first.size(), 2u);
  auto* u1 = KindOf<CZNUnit>(GetObjectByHandle(first[0]));
  auto* u2 = KindOf<CZNUnit>(GetObjectByHandle(first[1]));
  ASSERT_TRUE(u1 && u2);
  EXPECT_EQ(At(u1), (Place{1000, 1000}));
  EXPECT_EQ(At(u2), (Place{1200, 1000}));
  EXPECT_EQ(u1->GetDirX(), 1);
  EXPECT_FALSE(u1->dwFlags & kMapObjTemplate);
  EXPECT_TRUE(u1->dwFlags & kMapObjUnit);
  EXPECT_EQ(g->result.handles, first) << "the new units are members";
  EXPECT_EQ(u1->GetName(), "Scout");
  EXPECT_EQ(u2->GetName(), "");
  EXPECT_EQ(At(t1), (Place{1000, 1000})) << "templates stay";

  EXPECT_EQ(Run("int", "{ ObjList l; l = SpawnGroup(\"T\"); return l.count(); }"), "2");
  Keep(g->justSpawned);
  ASSERT_EQ(g->justSpawned.handles.size(), 2u);
  // The first units still exist, so the second round must have other handles. The group then has 2
  // + 2 = 4 members, with the templates not counted.
  EXPECT_NE(g->justSpawned.handles[0], first[0]);
  EXPECT_NE(g->justSpawned.handles[1], first[1]);
  EXPECT_EQ(g->result.handles.size(), 4u);
  EXPECT_EQ(Run("int", "{ return GetGroupSize(\"T\"); }"), "4");
  CZNAQuery* named = nullptr;
  // Find returns null on success and hands the query over through its second argument.
  ASSERT_EQ(GetNamedObjectsRegistry()->Find("Scout", &named), nullptr);
  EXPECT_EQ(named->GetResult().handles, (Handles{first[0]})) << "GetNamedObj gives the first unit still";
  EXPECT_TRUE(errors.empty());
}

TEST_F(SpawnTest, GroupWithoutTemplatesAndUnknownNames) {
  // An existing group without templates is no error and gives an empty list. It also lets the
  // third case below pass the group check and fail on the settlement.
  FindOrCreateGroup("Empty");
  EXPECT_EQ(Run("int", "{ ObjList l; l = SpawnGroup(\"Empty\"); return l.count(); }"), "0");
  EXPECT_TRUE(errors.empty());
  struct Case {
    const char* signature;
    const char* body;
    const char* result;
    const char* text;
  } cases[] = {
      {"int", "{ ObjList l; l = SpawnGroup(\"None\"); return l.count(); }", "0",
       "Could not find group named 'None' in function 'SpawnGroup'. Check the spelling."},
      {"int", "{ ObjList l; l = SpawnGroupInHolder(\"None\", \"Town\"); return l.count(); }", "0",
       "Could not find group named 'None' in function 'SpawnGroupInHolder'. Check the spelling."},
      {"int", "{ ObjList l; l = SpawnGroupInHolder(\"Empty\", \"Town\"); return l.count(); }", "0",
       "Could not find settlement named 'Town' in function 'SpawnGroupInHolder'. Check the spelling."},
      {"bool", "{ Obj o; o = SpawnNamed(\"None\"); return o.IsValid(); }", "false",
       "Could not find named object named 'None' in function 'SpawnNamed'. Check the spelling."},
      {"void", "{ ReduceGroup(\"None\"); }", "",
       "Could not find group named 'None' in function 'ReduceGroup'. Check the spelling."},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the count of one error below belongs to this script alone.
    errors.clear();
    EXPECT_EQ(Run(c.signature, c.body), c.result) << c.body;
    ASSERT_EQ(errors.size(), 1u) << c.body;
    EXPECT_EQ(errors[0], c.text);
  }
  errors.clear();
  Run("void", "{ ModLevel(\"None\", 1, 1, 1); }");
  EXPECT_TRUE(errors.empty()) << "ModLevel only logs";
  EXPECT_NE(LogText().find("Invalid group name"), std::string::npos);
}

TEST_F(SpawnTest, TemplateInTwoGroupsJoinsBoth) {
  CZNUnit* t = Template(500, 500);
  FindOrCreateGroup("A")->AddObject(t);
  FindOrCreateGroup("B")->AddObject(t);
  NameTemplate(t, "Lead");
  // Only A is spawned, yet B gains the unit too, because a spawn walks all registered groups and
  // joins each one that holds the template.
  ObjList& made = SpawnGroup(FindOrCreateGroup("A"));
  Keep(made);
  ASSERT_EQ(made.handles.size(), 1u);
  const uint16_t u = made.handles[0];
  EXPECT_EQ(FindOrCreateGroup("A")->result.handles, (Handles{u}));
  EXPECT_EQ(FindOrCreateGroup("B")->result.handles, (Handles{u}));
  EXPECT_EQ(KindOf<CZNUnit>(GetObjectByHandle(u))->GetName(), "Lead");
}

TEST_F(SpawnTest, SpawnNamedAndTheOpponentSetting) {
  // A value other than 0 or 1 shows that the saved setting itself comes back, not some fixed "on"
  // value.
  g_config.aiEnabled = 7;
  CZNUnit* live = Unit(300, 300);
  NameTemplate(live, "NotATemplate");
  EXPECT_EQ(Run("bool", "{ Obj o; o = SpawnNamed(\"NotATemplate\"); return o.IsValid(); }"), "false");
  EXPECT_TRUE(errors.empty()) << "a member that is no template gives the null Obj silently";
  EXPECT_EQ(g_config.aiEnabled, 7) << "restored after a failing spawn";

  CZNUnit* t = Template(700, 800);
  NameTemplate(t, "Spy");
  // Entries are in name order, so "NotATemplate" is at 0 and "Spy" at 1.
  CZNUnit* u = SpawnNamed(KindOf<CZNNamedObjQuery>(GetTemplateNamedObjectsRegistry()->Entries()[1].second));
  ASSERT_NE(u, nullptr);
  spawned.push_back(u->handle);
  EXPECT_EQ(At(u), (Place{700, 800}));
  EXPECT_EQ(u->GetName(), "Spy");
  EXPECT_EQ(g_config.aiEnabled, 7);
  EXPECT_EQ(Run("bool", "{ Obj o; o = SpawnNamed(\"Spy\"); return o.IsValid(); }"), "true");
  CZNAQuery* named = nullptr;
  ASSERT_EQ(GetNamedObjectsRegistry()->Find("Spy", &named), nullptr);
  for (const auto& [name, q] : GetNamedObjectsRegistry()->Entries())
    if (name == "Spy") Keep(q->result);
  EXPECT_EQ(g_config.aiEnabled, 7);
}

TEST_F(SpawnTest, SpawnIntoAHolder) {
  CZNUnit* t = Template(700, 800);
  FindOrCreateGroup("H")->AddObject(t);
  const uint16_t keep = MakeListedSettlement("Town")->holder;
  EXPECT_EQ(Run("int", "{ ObjList l; l = SpawnGroupInHolder(\"H\", \"Town\"); return l.count(); }"), "1");
  Keep(FindOrCreateGroup("H")->justSpawned);
  auto* u = KindOf<CZNUnit>(GetObjectByHandle(FindOrCreateGroup("H")->justSpawned.handles.at(0)));
  ASSERT_NE(u, nullptr);
  // A clone starts with its template's holder field, which the spawn resets before entering the
  // new holder, so this shows that the unit really entered the settlement's holder.
  EXPECT_EQ(u->holder, keep);
  EXPECT_FALSE(u->IsOnMap());
}

// With six members, difficulty 0 deletes 2 * 6 / 3 = 4, difficulty 1 deletes 6 / 3 = 2 and
// difficulty 2 none. Heroes are passed over without using up the number: with heroes at 0 and 2,
// the four deleted are 1, 3, 4 and 5.
TEST_F(SpawnTest, ReduceGroupByDifficulty) {
  struct Case {
    int32_t difficulty;
    std::vector<int> heroes;  // member indices carrying the hero flag
    std::vector<int> deleted;
  } cases[] = {
      {0, {}, {0, 1, 2, 3}},
      {1, {}, {0, 1}},
      {2, {}, {}},
      {0, {0, 2}, {1, 3, 4, 5}},
      {1, {0, 1}, {2, 3}},
  };
  for (const Case& c : cases) {
    // The same group serves all cases, so each one has to leave it empty for the next to start
    // with exactly six members.
    CZNGroupQuery* g = FindOrCreateGroup("R");
    std::vector<uint16_t> handles;
    std::map<uint16_t, CZNScriptObj*> made;
    for (int i = 0; i < 6; ++i) {
      CZNUnit* u = Unit(100 + 50 * i, 100);
      for (int h : c.heroes)
        if (h == i) u->AddFlags(kMapObjHero);
      g->AddObject(u);
      handles.push_back(u->handle);
      made[u->handle] = u;
    }
    game->SetDifficulty(c.difficulty);
    Run("void", "{ ReduceGroup(\"R\"); }");
    // A deleted unit is recognised by its handle no longer resolving to an object.
    std::vector<int> gone;
    for (int i = 0; i < 6; ++i)
      if (!GetObjectByHandle(handles[static_cast<size_t>(i)])) gone.push_back(i);
    EXPECT_EQ(gone, c.deleted) << "difficulty " << c.difficulty;
    EXPECT_EQ(g->result.handles.size(), 6 - c.deleted.size());
    ForgetDeleted(made);
    // The survivors leave the group here; left in, they would raise n and change the numbers of
    // the next case.
    for (const auto& [h, o] : made)
      if (GetObjectByHandle(h)) g->RemoveObject(o);
  }
}

TEST_F(SpawnTest, ModLevelByDifficulty) {
  CZNGroupQuery* g = FindOrCreateGroup("L");
  CZNUnit* unit = Unit(100, 100);
  CZNUnit* building = Unit(300, 100);
  // Still a CZNUnit by type but without the unit flag, which is what decides whether a member is
  // levelled.
  building->RemoveFlags(kMapObjUnit);
  building->AddFlags(kMapObjBuilding);
  CZNUnit* t = Template(500, 100);
  g->AddObject(unit);
  g->AddObject(building);
  g->AddObject(t);
  for (CZNUnit* u : {unit, building, t}) u->SetExperience(ExperienceForLevel(3), true);
  ASSERT_EQ(unit->GetLevel(), 3);
  game->SetDifficulty(2);
  // The three numbers are the level changes for difficulty 0, 1 and 2. Difficulty 2 picks +2, so 3
  // becomes 5.
  Run("void", "{ ModLevel(\"L\", -1, 0, 2); }");
  EXPECT_EQ(unit->GetLevel(), 5);
  EXPECT_EQ(t->GetLevel(), 5) << "unit templates move too";
  EXPECT_EQ(building->GetLevel(), 3) << "members without the unit flag stay";
  // The experience lands exactly on the threshold of the new level, so progress within the old
  // level is not carried over.
  EXPECT_EQ(unit->experience, ExperienceForLevel(5));
  game->SetDifficulty(0);
  // Difficulty 0 picks -1, so 5 becomes 4.
  Run("void", "{ ModLevel(\"L\", -1, 0, 2); }");
  EXPECT_EQ(unit->GetLevel(), 4);
  EXPECT_EQ(t->GetLevel(), 4);
  // 5 has no matching argument, so the level stays at 4.
  game->SetDifficulty(5);
  Run("void", "{ ModLevel(\"L\", -1, 0, 2); }");
  EXPECT_EQ(unit->GetLevel(), 4) << "another difficulty changes nothing";
}

}  // namespace
