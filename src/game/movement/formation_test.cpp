// The formation object: membership, the marching speed and sample times,
// destinations and movement slices, and its save form (round trip, old
// versions, and every kind of bad stream refused cleanly).
#include "game/movement/formation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/movement/formation_test_support.h"
#include "game/movement/path_retry.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using formation_test::FormTest;
using FormObjTest = FormTest;

// --- Membership ---

TEST_F(FormObjTest, RemovingAPendingUnitLeavesTheCounters) {
  CZNFormObj* f = Formed("Column", 2);
  CZNUnit* late = Member();
  f->AddUnit(late);
  EXPECT_EQ(f->rebuildFlag, 1);
  f->rebuildFlag = 0;
  f->RemoveUnit(late);
  EXPECT_TRUE(f->pending.empty());
  EXPECT_EQ(f->unitsAlive, 2);
  EXPECT_EQ(f->unitsDied, 0);
  EXPECT_EQ(f->rebuildFlag, 1);
  // A placed unit counts as died; its lock goes with it.
  CZNUnit* placed = f->locks[0]->unit;
  f->RemoveUnit(placed);
  EXPECT_EQ(placed->formLock, nullptr);
  EXPECT_EQ(f->locks.size(), 1u);
  EXPECT_EQ(f->unitsAlive, 1);
  EXPECT_EQ(f->unitsDied, 1);
  f->RemoveUnit(nullptr);  // nothing
  EXPECT_EQ(f->unitsAlive, 1);
}

TEST_F(FormObjTest, RemovingTheSlowestUnitAsksForANewSpeed) {
  CZNFormObj* f = Formed("Column", 2);
  CZNUnit* slow = f->locks[1]->unit;
  slow->walkStepLength = 6;
  f->RecalcMinSpeed();
  ASSERT_EQ(f->minUnit, slow);
  f->RemoveUnit(slow);
  EXPECT_EQ(f->minUnit, nullptr);
  f->UpdateMinSpeed(0);
  EXPECT_EQ(f->minUnit, f->hero);
  EXPECT_EQ(f->minStep, 24);
}

TEST_F(FormObjTest, JoiningAnotherHerosFormationLeavesTheFirst) {
  CZNFormObj* a = Formed("Column", 2);
  auto* b = new CZNFormObj(Hero(), "Column", 0, 0);
  CZNUnit* placed = a->locks[0]->unit;
  b->AddUnit(placed);
  EXPECT_EQ(placed->formLock, nullptr);
  EXPECT_EQ(a->locks.size(), 1u);
  EXPECT_EQ(b->pending, (std::vector<CZNUnit*>{placed}));
  // A hero leads its own formation and joins no other.
  a->AddUnit(b->hero);
  EXPECT_TRUE(a->pending.empty() || a->pending.back() != b->hero);
  EXPECT_EQ(b->hero->formLock, b->heroLock);
  // A unit that still waits to be placed leaves the pending list too.
  a->AddUnit(placed);
  EXPECT_TRUE(b->pending.empty());
  EXPECT_EQ(a->pending, (std::vector<CZNUnit*>{placed}));
  // A unit that goes leaves its formation.
  made.erase(std::find(made.begin(), made.end(), placed));
  delete placed;
  EXPECT_TRUE(a->pending.empty());
  CZNUnit* other = a->locks[0]->unit;
  made.erase(std::find(made.begin(), made.end(), other));
  delete other;
  EXPECT_TRUE(a->locks.empty());
}

TEST_F(FormObjTest, RadiusAndClassQueries) {
  CZNHero* h = Hero();
  CZNFormObj f(h, "Column", 0, 0);
  EXPECT_EQ(f.GetRadius(), 20) << "without army: the hero's class radius";
  EXPECT_TRUE(f.IsPathLive()) << "no destination yet";
  EXPECT_EQ(f.GetCenter(), h->GetPos());
  EXPECT_EQ(h->formLock, f.heroLock);
  EXPECT_EQ(h->heroFormation, &f);
  // An unknown class name keeps the class.
  f.SetShapeClass("Nonesuch");
  EXPECT_EQ(f.cls, forms->Find("Column"));
  EXPECT_EQ(f.rebuildFlag, 0);
  f.SetShapeClass("Front");
  EXPECT_EQ(f.cls, forms->Find("Front"));
  EXPECT_EQ(f.rebuildFlag, 1);
  // A hero stays in its own formation when told to leave.
  h->LeaveFormation();
  EXPECT_EQ(h->formLock, f.heroLock);
  // The list follows creation and destruction.
  ASSERT_FALSE(GetFormationList().empty());
  EXPECT_EQ(GetFormationList().back(), &f);
}

// --- Speed ---

TEST_F(FormObjTest, MarchingSpeed) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> members;  // step, duration
    int32_t heroDuration;
    int32_t step, duration;
  } cases[] = {
      // Float arithmetic: 0.06 * 2 / 2 * 400 is 24 exactly, not 23.99.
      {"a hero alone", {}, 400, 24, 400},
      {"a member at a quarter of the speed", {{6, 400}}, 400, 9, 400},
      {"two members stepping 24 in 300", {{24, 300}, {24, 300}}, 400, 24, 350},
      {"a hero whose step takes no time", {}, 0, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CZNHero* h = Hero();
    h->stepDuration = c.heroDuration;
    CZNFormObj f(h, "Column", 0, 0);
    for (auto [s, t] : c.members) {
      CZNUnit* u = Member();
      u->walkStepLength = s;
      u->stepDuration = t;
      f.AddUnit(u);
    }
    f.UpdateMinSpeed(0);
    EXPECT_EQ(f.minStep, c.step);
    EXPECT_EQ(f.minDuration, c.duration);
  }
}

TEST_F(FormObjTest, SampleEndIsTheAverageArrival) {
  CZNHero* h = Hero(2000, 2000);
  CZNFormObj f(h, "Column", 0, 0);
  SetGameTime(1000);
  f.heroLock->sample = TPoint{2200, 2000};
  f.UpdateSampleTime();
  // (200 - 133) * 400 / 24 = 1116 on from 1000.
  EXPECT_EQ(f.sampleStartTime, 1000);
  EXPECT_EQ(f.sampleEndTime, 2116);
  // A speed of no step divides by 1.
  f.minStep = 0;
  f.minUnit = f.maxUnit = h;
  f.UpdateSampleTime();
  EXPECT_EQ(f.sampleEndTime, 1000 + 67 * 400);
}

// --- Movement ---

TEST_F(FormObjTest, ASharpTurnForcesAReassignment) {
  // Turning by more than 90 degrees from the last step forces the units to
  // be matched to slots again; exactly 90 does not. (A hero alone keeps the
  // flag: there is no slot to reassign.)
  struct Case {
    TPoint lastDir;
    int32_t reassign;
  } cases[] = {{{-1, 0}, 1}, {{-5, 3}, 1}, {{0, 1}, 0}, {{0, -7}, 0}, {{1, 0}, 0}, {{1, 9}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lastDir);
    auto* f = new CZNFormObj(Hero(), "Column", 0, 0);
    ASSERT_EQ(f->ChangeDest(2800, 2000, 0, 0, 1), 1);
    f->reassignFlag = 0;
    f->sampleDir = c.lastDir;
    ASSERT_EQ(f->CreateNextSample(), 1);
    EXPECT_GT(f->sampleDir.x, 0);  // the march heads east
    EXPECT_EQ(f->sampleDir.y, 0);
    EXPECT_EQ(f->reassignFlag, c.reassign);
    EXPECT_EQ(f->sampleNum, 1);
    EXPECT_EQ(f->heroLock->sample, f->sampleCenter);
  }
}

TEST_F(FormObjTest, AnUnreachableDestinationDropsTheSamplePath) {
  // The hero stands walled in on its own tile.
  for (int32_t dx = -1; dx <= 1; ++dx)
    for (int32_t dy = -1; dy <= 1; ++dy)
      if (dx || dy) Block(125 + dx, 125 + dy);
  auto* f = new CZNFormObj(Hero(2008, 2008), "Column", 0, 0);
  f->AddUnit(Member());
  f->RebuildShape();
  ASSERT_EQ(f->ChangeDest(3000, 3000, 0, 0, 1), 0);
  EXPECT_EQ(f->samplePath, nullptr);
  EXPECT_TRUE(f->IsPathLive());
  EXPECT_EQ(f->sampleNum, 0);
}

TEST_F(FormObjTest, AMarchEndsAtItsDestination) {
  CZNFormObj* f = Formed("Column", 3);
  ASSERT_EQ(f->ChangeDest(2800, 2000, 0, 0, 1), 1);
  EXPECT_TRUE(f->IsPathLive());
  int samples = 0;
  while (samples < 100 && f->CreateNextSample()) ++samples;
  EXPECT_GT(samples, 0);
  EXPECT_LT(samples, 100);
  EXPECT_FALSE(f->IsPathLive());
  EXPECT_EQ(f->sampleNum, samples);
  EXPECT_LE(std::abs(f->sampleCenter.x - 2800), 16);
  for (const TZNFormLock* l : f->locks) {
    EXPECT_NE(l->unit, nullptr);
    EXPECT_LE(std::abs(l->sample.x - 2800), 80);
  }
}

TEST_F(FormObjTest, AMoveSliceAfterJoiningOrdersOnlyTheNewUnit) {
  CZNFormObj* f = Formed("Column", 2);
  ASSERT_EQ(f->ChangeDest(2800, 2000, 0, 0, 1), 1);
  ASSERT_EQ(f->CreateNextSample(), 1);
  for (TZNFormLock* l : f->locks) EXPECT_EQ(l->unit->GetMethod(), "form_move");
  std::vector<CZNUnit*> old;
  for (TZNFormLock* l : f->locks) {
    old.push_back(l->unit);
    l->unit->ClearCommands(true);
  }
  CZNUnit* late = Member();
  f->AddUnit(late);
  f->UpdateMove();
  EXPECT_EQ(f->rebuildFlag, 0);
  EXPECT_EQ(f->locks.size(), 3u);
  ASSERT_NE(late->formLock, nullptr);
  EXPECT_NE(late->formLock->sample.x, -1) << "the current sample is laid again";
  EXPECT_EQ(late->GetMethod(), "form_move");
  for (CZNUnit* u : old) EXPECT_NE(u->GetMethod(), "form_move");
}

// --- Saves ---

class FormSaveTest : public FormTest {
 protected:
  // Saves the units (hero first) and then the formation list.
  std::string Save(const std::vector<CZNUnit*>& units) {
    std::string bytes;
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    int32_t n = int32_t(units.size());
    save.PersistLong(&n, "n");
    for (CZNUnit* u : units) save.PersistObject(u, "unit");
    PersistFormations(&save);
    save.Close();
    return bytes;
  }
  // Loads what Save wrote into a fresh world; the error name or null.
  const char* Load(const std::string& bytes, std::vector<CZNUnit*>* units) {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    try {
      int32_t n = 0;
      load.PersistLong(&n, "n");
      for (int32_t i = 0; i < n; ++i) units->push_back(KindOf<CZNUnit>(load.PersistObject(nullptr, "unit")));
      PersistFormations(&load);
      if (load.GetRemainingBytes() != 0) return "TRAILING";
    } catch (const CZNPersistException& e) {
      units->clear();
      load.DestroyCreatedObjects();
      return e.error;
    }
    return nullptr;
  }
  // Forgets the live world so that a load binds the same handles.
  void DropWorld() {
    ClearFormationList();
    for (CZNUnit* u : made) delete u;
    made.clear();
  }
  // A formation mid-march with a pending unit, and its units in save order.
  CZNFormObj* Marching(std::vector<CZNUnit*>* units) {
    CZNFormObj* f = Formed("Mixed", 6);
    f->ChangeDest(3000, 2600, 0, 0, 1);
    f->CreateNextSample();
    f->CreateNextSample();
    f->AddUnit(Member("Archer"));
    f->blockingGate = 0x1234;
    *units = made;
    return f;
  }
};

TEST_F(FormSaveTest, AMarchingFormationRoundTrips) {
  std::vector<CZNUnit*> units;
  CZNFormObj* f = Marching(&units);
  const int32_t samples = f->sampleNum;
  const std::string first = Save(units);
  DropWorld();
  std::vector<CZNUnit*> loaded;
  ASSERT_EQ(Load(first, &loaded), nullptr);
  made = loaded;
  ASSERT_EQ(GetFormationList().size(), 1u);
  CZNFormObj* g = GetFormationList()[0];
  EXPECT_EQ(g->sampleNum, samples);
  EXPECT_EQ(g->blockingGate, 0x1234);
  EXPECT_EQ(g->cls, forms->Find("Mixed"));
  EXPECT_EQ(g->locks.size(), 6u);
  EXPECT_EQ(g->pending.size(), 1u);
  ASSERT_NE(g->samplePath, nullptr);
  EXPECT_EQ(g->samplePath->formation, g);
  EXPECT_EQ(g->hero->heroFormation, g);
  EXPECT_EQ(g->hero->formLock, g->heroLock);
  for (TZNFormLock* l : g->locks) EXPECT_EQ(l->unit->formLock, l);
  EXPECT_EQ(Save(loaded), first);
  // It marches on from where it was.
  EXPECT_EQ(g->CreateNextSample(), 1);
}

TEST_F(FormSaveTest, OldSavesHaveNoBlockingGate) {
  std::vector<CZNUnit*> units;
  Marching(&units);
  std::string bytes = Save(units);
  // The gate handle is the stream's last field.
  bytes.resize(bytes.size() - 2);
  DropWorld();
  SetPersistLoadVersion(115);
  std::vector<CZNUnit*> loaded;
  const char* err = Load(bytes, &loaded);
  SetPersistLoadVersion(kPersistCurrentVersion);
  ASSERT_EQ(err, nullptr);
  made = loaded;
  EXPECT_EQ(GetFormationList()[0]->blockingGate, 0xFFFF);
}

TEST_F(FormSaveTest, EveryCutOfTheStreamIsRefused) {
  std::vector<CZNUnit*> units;
  Marching(&units);
  const std::string bytes = Save(units);
  DropWorld();
  // A cut inside a value ends the stream early ("EOF"); a cut after a count
  // or a size leaves less than it announces, which the loader's checks call
  // "INVALIDFORMAT". Nothing else, and no formation is left.
  int32_t early = 0, short_ = 0;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::vector<CZNUnit*> loaded;
    const char* err = Load(bytes.substr(0, cut), &loaded);
    ASSERT_TRUE(err == ERR_EOF || err == ERR_INVALIDFORMAT) << cut << ": " << (err ? err : "no error");
    (err == ERR_EOF ? early : short_)++;
    ASSERT_TRUE(GetFormationList().empty()) << cut;
  }
  EXPECT_GT(early, 0);
  EXPECT_GT(short_, 0);
}

TEST_F(FormSaveTest, BadFormationsAreInvalid) {
  enum Fault { kHugeSize, kNoSuchUnit, kTwoLocks, kNotAHero, kWaitingTwice };
  for (Fault fault : {kHugeSize, kNoSuchUnit, kTwoLocks, kNotAHero, kWaitingTwice}) {
    SCOPED_TRACE(int(fault));
    std::vector<CZNUnit*> units;
    CZNFormObj* f = nullptr;
    if (fault == kNotAHero) {
      CZNUnit* plain = Member();
      f = new CZNFormObj(plain, "Column", 0, 0);
      units = {plain};
    } else {
      f = Formed("Column", 2);
      units = made;
    }
    CZNUnit* waiting = Member();
    f->AddUnit(waiting);
    if (fault != kNoSuchUnit) units.push_back(waiting);
    CZNUnit* second = f->locks.size() > 1 ? f->locks[1]->unit : nullptr;
    if (fault == kTwoLocks) f->locks[1]->unit = f->locks[0]->unit;
    if (fault == kWaitingTwice) {
      // A second formation whose pending list names the same unit.
      CZNHero* other = Hero();
      auto* g = new CZNFormObj(other, "Column", 0, 0);
      g->pending.push_back(waiting);
      units.insert(units.begin(), other);
    }
    std::string bytes = Save(units);
    if (fault == kTwoLocks) f->locks[1]->unit = second;
    if (fault == kHugeSize) {
      // The pending list's size: 1 followed by the waiting unit's handle.
      const char pattern[6] = {1, 0, 0, 0, char(waiting->handle & 0xFF), char(waiting->handle >> 8)};
      const size_t at = bytes.rfind(std::string(pattern, 6));
      ASSERT_NE(at, std::string::npos);
      bytes[at] = char(0xFF);
      bytes[at + 1] = char(0xFF);
    }
    DropWorld();
    std::vector<CZNUnit*> loaded;
    EXPECT_STREQ(Load(bytes, &loaded), ERR_INVALIDFORMAT);
    EXPECT_TRUE(GetFormationList().empty());
  }
}

}  // namespace

namespace {

// The bundled formation classes load over the bundled class tree, and every
// unit class has the march and the standing order.
TEST_F(FormObjTest, BundledFormationsLoad) {
  ScopedChdir game(std::string(DM_GAMEDATA) + "/folder");
  os::ForgetPathCache();
  CZNSCRegistry bundled;
  ASSERT_EQ(bundled.LoadAll("data/classes"), nullptr);
  CZNSCRegistry* mine = g_scRegistry;
  g_scRegistry = &bundled;
  CZNFCRegistry registry;
  const char* err = registry.Load("data/formations.xml");
  g_scRegistry = mine;
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(registry.GetDefaultName(), "Column");
  for (const char* name : {"Column", "Line", "Wedge"}) {
    const CZNFormationClass* c = registry.Find(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->Entries().size(), 3u) << name;
    // Bowmen meet their own entry before the soldiers'.
    EXPECT_EQ(c->Entries()[0]->scriptClass, bundled.FindClass("Ranged")) << name;
  }
  for (const char* cls : {"RomanSoldier", "GaulWorker", "RomanArcher"}) {
    const CZNScriptClass* c = bundled.FindClass(cls);
    ASSERT_NE(c, nullptr) << cls;
    EXPECT_NE(c->FindMethod("form_move", GetRunnerSignature(kRunnerSigVoidObj)), nullptr) << cls;
    EXPECT_NE(c->FindMethod("stand_position", GetRunnerSignature(kRunnerSigVoidObj)), nullptr) << cls;
    // Every unit class keeps the radius its base class gives (unit.sc.xml).
    EXPECT_EQ(c->GetInt(kClassPropFormationRadius), 14) << cls;
  }
}

}  // namespace
