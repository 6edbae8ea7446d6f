/*
 * Drives a druid sacrifice site through direct calls and through scripts, and pins the arithmetic
 * of its consumptions. The first test checks the pure split function on a table; the others share
 * a fixture that starts the script host, writes small test classes and places one site at (1000,
 * 1000). A druid and its site refer to each other, so the tests look at both the site's list and
 * the druid's own handle. Script results arrive in the global g_notes, while script errors arrive
 * in the fixture's reports.
 */
#include "game/gameplay/sacrifice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/druid.h"
#include "game/objects/objects_test_support.h"
#include "game/scriptapi/obj_list.h"
#include "game/shell/script_api_registrations.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using scriptapi_test::g_notes;

// Checks how an amount is divided among capacities, and what is returned as the rest. A share
// never exceeds its capacity, and what a small one cannot give passes to the others: 60 from {10,
// 100} is 10 and 50. Only when all are exhausted does a rest remain: 100 from {10, 20} leaves 70.
TEST(SacrificeSplitTest, FairSharesWithTheRemainderMovingRound) {
  struct Case {
    std::vector<int32_t> capacities;
    int32_t amount, consumecount;
    std::vector<int32_t> shares;
    int32_t rest;
  };
  // The consumption count decides who pays the odd point. For 100 from three equal druids it falls
  // on the last at count 1, the middle one at 2 and the first at 3, so three rounds cost each of
  // them exactly 100. Empty capacities return the whole amount, and an amount of 0 still yields
  // one share per capacity.
  const Case cases[] = {
      {{50, 50, 50}, 100, 1, {33, 33, 34}, 0},
      {{50, 50, 50}, 100, 2, {33, 34, 33}, 0},
      {{50, 50, 50}, 100, 3, {34, 33, 33}, 0},
      {{10, 100}, 60, 1, {10, 50}, 0},
      {{100, 10}, 60, 1, {50, 10}, 0},
      {{10, 20}, 100, 1, {10, 20}, 70},
      {{5, 50, 50}, 40, 1, {5, 17, 18}, 0},
      {{50, 50, 50}, 2, 1, {1, 0, 1}, 0},
      {{}, 30, 1, {}, 30},
      {{30}, 0, 1, {0}, 0},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> shares;
    EXPECT_EQ(SplitSacrifice(c.capacities, c.amount, c.consumecount, &shares), c.rest) << c.amount;
    EXPECT_EQ(shares, c.shares) << c.amount << " after " << c.consumecount;
  }
}

// Fixture with a running script host, one site and a collector for script errors. A test may
// delete the site itself, but must then not use the pointer again.
class SacrificeTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives,
                                                  RegisterUnitScriptFunctions, RegisterObjListMethods,
                                                  RegisterSacrificeFunctions};
    // The 6 is the length of the routines array and has to change with it. A null result means
    // success here and in the signature parsing.
    ASSERT_EQ(InitScriptHost(routines, 6, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    SetScriptErrorSink(Sink, this);
    site = Site(TPoint{1000, 1000});
    // The notes are global and outlive a test, so what an earlier one left must go before anything
    // is compared.
    g_notes.clear();
  }
  void TearDown() override {
    // The sink holds a raw pointer to this fixture, so it is detached before the base class tears
    // down.
    SetScriptErrorSink(nullptr, nullptr);
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/druid.sc.xml",
              "<class id='TestDruid' parent='Dummy' cpp_class='CZNDruid'><properties maxhealth='500'/></class>");
    dir.Write("classes/site.sc.xml",
              "<class id='Stones' parent='Dummy' cpp_class='CZNSacrifice'><properties range='300'/></class>");
    // HIDE differs from Stones only by its class name, so the invisibility test below depends on
    // the name alone.
    dir.Write("classes/hide.sc.xml", "<class id='HIDE' parent='Stones' cpp_class='CZNSacrifice'/>");
    dir.Write("classes/fighter.sc.xml",
              "<class id='Fighter' parent='Dummy' cpp_class='CZNUnit'><properties maxhealth='200'/></class>");
  }
  // The sink is a plain function pointer, hence static; the fixture comes back through the user
  // pointer given in SetUp.
  static void Sink(const char* text, void* self) { static_cast<SacrificeTest*>(self)->reports.push_back(text); }
  CZNSacrifice* Site(TPoint at, const char* cls = "Stones") {
    auto* s = KindOf<CZNSacrifice>(New(cls));
    EXPECT_NE(s, nullptr);
    if (s) s->SetPos(at, true, true);
    return s;
  }
  // Every druid stands at (1100, 1000), 100 from the default site. With a maximum health of 500,
  // the tenth it keeps is 50.
  CZNDruid* Druid(int32_t health = 500) {
    auto* d = KindOf<CZNDruid>(New("TestDruid"));
    EXPECT_NE(d, nullptr);
    d->SetPos(TPoint{1100, 1000}, true, true);
    d->SetHealth(health);
    return d;
  }
  // Compiles the body as a script with one object parameter and runs it at once on the handle. The
  // static counter gives each script a name of its own. A failed ASSERT leaves only this helper,
  // not the calling test.
  void Run(const std::string& body, uint16_t handle) {
    static int n = 0;
    const std::string name = "s" + std::to_string(++n);
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), body.c_str(), "void, Obj this", false),
              nullptr)
        << body;
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), {ScriptArg::Ref(ScriptRef{handle, 0})}), nullptr);
  }
  CZNSacrifice* site = nullptr;
  std::vector<std::string> reports;
};

// Follows three druids through consumptions limited by the amount, by throughput and time, and by
// the tenth of health each keeps.
TEST_F(SacrificeTest, ConsumptionsTakeFairlyAndKeepATenth) {
  ASSERT_EQ(site->throughput, CZNSacrifice::kDefaultThroughput);
  CZNDruid* d[3] = {Druid(), Druid(), Druid()};
  for (CZNDruid* x : d) EXPECT_TRUE(site->AddDruid(x, 100000));
  EXPECT_EQ(d[0]->GetSacrifice(), site->handle);
  // Three rounds of 100 from 500 health each: the shares 33, 33, 34, then 33, 34, 33, then 34, 33,
  // 33 bring all of them to 400.
  const std::vector<std::vector<int32_t>> expected = {{467, 467, 466}, {434, 433, 433}, {400, 400, 400}};
  for (const auto& health : expected) {
    EXPECT_EQ(site->Consume(100, 5000), 100);  // at most 50 a druid
    EXPECT_EQ((std::vector<int32_t>{d[0]->health, d[1]->health, d[2]->health}), health);
  }
  // throughput 20 over 1500 ms: 30 a druid.
  site->throughput = 20;
  EXPECT_EQ(site->Consume(1000, 1500), 90);
  // A druid close to its tenth gives only what lies above it.
  d[1]->SetHealth(60);
  // Two druids give 30 each, the weakened one only 60 - 50 = 10, together 70.
  EXPECT_EQ(site->Consume(1000, 1500), 70);
  EXPECT_EQ(d[1]->health, 50);
  // At exactly a tenth it is dropped at the next consumption.
  EXPECT_EQ(site->Consume(30, 1500), 30);
  EXPECT_EQ(site->GetDruids().size(), 2u);
  EXPECT_EQ(d[1]->GetSacrifice(), 0xFFFF);
  // A duration too short for one health point takes nothing.
  EXPECT_EQ(site->Consume(30, 10), 0);
}

// Covers the ways a druid stops counting: its time runs out, it joins another site, its own handle
// changes, or it is deleted.
TEST_F(SacrificeTest, EntriesExpireLeaveAndMoveToAnotherSite) {
  CZNDruid* a = Druid();
  CZNDruid* b = Druid();
  CZNDruid* c = Druid();
  site->AddDruid(a, 500);
  site->AddDruid(b, 100000);
  site->AddDruid(c, 100000);
  site->AddDruid(a, 400);  // a new time, not a second entry
  EXPECT_EQ(site->GetDruids().size(), 3u);
  CZNSacrifice* other = Site(TPoint{1300, 1000});
  other->AddDruid(b, 100000);
  EXPECT_EQ(site->GetDruids().size(), 2u);
  EXPECT_EQ(b->GetSacrifice(), other->handle);
  site->RemoveDruid(b);  // not this site's: nothing
  EXPECT_EQ(b->GetSacrifice(), other->handle);
  // A druid whose own field no longer names the site does not count.
  c->sacrifice_handle = 0xFFFF;
  // The druid a had until 400 at most, so its entry is past its time here; expiry alone does not
  // touch the list.
  RunUntil(1000);
  EXPECT_EQ(site->empty, 0) << "not empty until a consumption prunes";
  EXPECT_EQ(site->Consume(10, 1000), 0);
  EXPECT_EQ(site->empty, 1);
  EXPECT_EQ(a->GetSacrifice(), 0xFFFF);
  EXPECT_EQ(c->health, 500);
  // A deleted druid leaves its site.
  delete b;
  EXPECT_TRUE(other->GetDruids().empty());
}

// A struck unit remembers the site in damage_magic, and that mark blocks other sites until it
// lapses. The fighter is 100 away from both sites, within their range of 300; the far one is out
// of reach.
TEST_F(SacrificeTest, MistStrikesOnceWithin500msOfAnotherSite) {
  CZNSacrifice* second = Site(TPoint{1200, 1000});
  auto* u = KindOf<CZNUnit>(New("Fighter"));
  ASSERT_NE(u, nullptr);
  u->SetPos(TPoint{1100, 1000}, true, true);
  auto* far = KindOf<CZNUnit>(New("Fighter"));
  far->SetPos(TPoint{3000, 3000}, true, true);
  site->MistAction(10);
  EXPECT_EQ(u->health, 190);
  EXPECT_EQ(u->damage_magic, site->handle);
  second->MistAction(10);
  EXPECT_EQ(u->health, 190) << "struck by another site moments ago";
  site->MistAction(10);
  EXPECT_EQ(u->health, 180) << "the same site strikes again";
  EXPECT_EQ(far->health, 200);
  // 600 ms exceeds the 500 ms life of the mark, so the second site may strike now.
  RunUntil(Sync()->GetCurrentTime() + 600);
  EXPECT_EQ(u->damage_magic, 0xFFFF);
  second->MistAction(10);
  EXPECT_EQ(u->health, 170);
  // A deleted site clears its marks.
  delete second;
  EXPECT_EQ(u->damage_magic, 0xFFFF);
}

// Runs the script functions on a valid site, on an invisibility site, and on an object that is no
// site at all.
TEST_F(SacrificeTest, ScriptFunctionsAndTheirInvalidSites) {
  CZNDruid* d = Druid();
  Run("{ Sacrifice s; Druid d; s = this.AsSacrifice(); d = Foe(this).AsDruid();"
      "  if (s.AddDruid(d, 5000)) Note(1); if (s.IsEmpty()) Note(2); Note(s.Druids().count());"
      "  Note(s.Consume(20, 2000, false)); if (s.IsInvisibility()) Note(3); s.RemoveDruid(d);"
      "  Note(s.Druids().count()); }",
      (objects_test::TestFoes()[site->handle] = d->handle, site->handle));
  // Notes 2 and 3 are absent because the site is neither empty nor invisible. The rest are: added,
  // one druid, 20 consumed, none left after the removal.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 1, 20, 0}));
  EXPECT_EQ(d->health, 480);
  EXPECT_TRUE(reports.empty());
  CZNSacrifice* hide = Site(TPoint{500, 500}, "HIDE");
  g_notes.clear();
  Run("{ Sacrifice s; s = this.AsSacrifice(); if (s.IsInvisibility()) Note(3); }", hide->handle);
  EXPECT_EQ(g_notes, std::vector<int32_t>{3});
  g_notes.clear();
  // Here the object is a druid, so AsSacrifice gives an invalid site. Each call still returns a
  // default: not added, empty, not invisible, 0 consumed, no druids. Consume and Druids return
  // theirs without a report.
  Run("{ Sacrifice s; Druid d; s = this.AsSacrifice(); if (s.AddDruid(d, 1)) Note(1); else Note(0);"
      "  if (s.IsEmpty()) Note(1); else Note(0); s.MistAction(5); if (s.IsInvisibility()) Note(1); else Note(0);"
      "  s.RemoveDruid(d); Note(s.Consume(5, 5, false)); Note(s.Druids().count()); }",
      d->handle);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0, 1, 0, 0, 0}));
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "The function 'Sacrifice::AddDruid' called for an uninitialized or invalid object.",
                         "The function 'Sacrifice::IsEmpty' called for an uninitialized or invalid object.",
                         "The function 'Sacrifice::MistAction' called for an uninitialized or invalid object.",
                         "The function 'Sacrifice::IsInvisibility' called for an uninitialized or invalid object.",
                         "The function 'Sacrifice::RemoveDruid' called for an uninitialized or invalid object.",
                     }));
  objects_test::TestFoes().clear();
}

// With the wait flag the script sleeps for the duration, and the points are taken from the druid
// by the time it resumes: 1000 ms lie between the two time notes.
TEST_F(SacrificeTest, WaitingConsumptionSleepsFirst) {
  CZNDruid* d = Druid();
  site->AddDruid(d, 100000);
  Order(site, "{ Sacrifice s; s = this.AsSacrifice(); Note(Now()); Note(s.Consume(10, 1000, true)); Note(Now()); }");
  RunUntil(Sync()->GetCurrentTime() + 2000);
  ASSERT_EQ(g_notes.size(), 3u);
  EXPECT_EQ(g_notes[1], 10);
  EXPECT_EQ(g_notes[2] - g_notes[0], 1000);
  EXPECT_EQ(d->health, 490);
}

// Saves a druid while it still belongs to the site, deletes the site, then loads the saved bytes
// cut short.
TEST_F(SacrificeTest, DeletedSiteFreesItsDruidsAndATruncatedDruidIsRefused) {
  CZNDruid* d = Druid();
  site->AddDruid(d, 7777);
  site->Consume(10, 1000);
  d->stonehenge_handle = 12;
  d->last_attacker = 34;
  std::string druidBytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&druidBytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    d->Persist(&save);
    save.Close();
  }
  // Kept by value because the saved bytes still name the site after it is gone.
  const uint16_t siteHandle = site->handle;
  delete site;
  site = nullptr;
  EXPECT_EQ(d->GetSacrifice(), 0xFFFF) << "a deleted site lets its druids go";
  {
    auto* loaded = KindOf<CZNDruid>(static_cast<CZNPersistent*>(g_classRegistry->CreateObject(41)));
    ASSERT_NE(loaded, nullptr);
    CZNPersistStreamLoad load;
    // Six bytes hold exactly the three 16-bit handles, so the load fails at the first read after
    // them and the handles are already set.
    load.Attach(new CTestMemFile(druidBytes.substr(0, 6)), true);
    // The druid's own handles come first, then the unit, which is cut off.
    EXPECT_THROW(loaded->Persist(&load), CZNPersistException);
    EXPECT_EQ(loaded->sacrifice_handle, siteHandle);
    EXPECT_EQ(loaded->stonehenge_handle, 12);
    EXPECT_EQ(loaded->last_attacker, 34);
    delete loaded;
  }
}

}  // namespace
