/*
 * Tests the bonus table by itself first, then through scripts run on a real unit. The table tests
 * apply additions and removals, and pass the saved bytes through a round trip or damage them on
 * purpose. The script fixture sets up a script host, the global table and one unit, whose combat
 * values are compared before and after each call. Expected lists come in two orders: the stored
 * one with maxhealth third, and the script's one with maxhealth after the defenses.
 */
#include "game/gameplay/unit_bonuses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"
#include "game/shell/script_api_registrations.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

// Follows the stored order, with maxhealth third, not the argument order of the script functions.
struct Amounts {
  int32_t minattack, maxattack, maxhealth, slash, pierce;
};
TZNUnitBonuses B(const Amounts& a) { return TZNUnitBonuses(a.minattack, a.maxattack, a.maxhealth, a.slash, a.pierce); }
// A missing entry becomes an empty list, so "no entry" and "these amounts" can be checked with the
// same comparison.
std::vector<int32_t> V(const TZNUnitBonuses* b) {
  if (!b) return {};
  return {b->minattack, b->maxattack, b->maxhealth, b->defense_slash, b->defense_pierce};
}

// Sequences of additions (+) and removals (-) on one handle and the entry
// they leave (empty: no entry).
TEST(UnitBonusTableTest, AddAndSubtract) {
  struct Step {
    char op;
    Amounts amounts;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int32_t> expected;
  };
  // In "partly removed", minattack 2 - 5 stops at 0, maxattack 4 - 1 leaves 3, and the rest is
  // untouched. In "more removed than held" all five fields stop at 0, so the entry itself
  // disappears.
  const Case cases[] = {
      {"twice", {{'+', {2, 4, 50, 0, 0}}, {'+', {2, 4, 50, 0, 0}}}, {4, 8, 100, 0, 0}},
      {"more removed than held", {{'+', {2, 4, 50, 0, 0}}, {'-', {5, 5, 60, 1, 1}}}, {}},
      {"partly removed", {{'+', {2, 4, 50, 3, 3}}, {'-', {5, 1, 0, 0, 0}}}, {0, 3, 50, 3, 3}},
      {"negative kept by another removal", {{'+', {-5, 0, 10, 0, 0}}, {'-', {0, 0, 10, 0, 0}}}, {-5, 0, 0, 0, 0}},
      {"negative lowered further", {{'+', {-5, 0, 0, 0, 0}}, {'-', {2, 0, 0, 0, 0}}}, {-7, 0, 0, 0, 0}},
      {"negative removal raises", {{'+', {1, 1, 1, 1, 1}}, {'-', {-3, 0, 0, 0, 0}}}, {4, 1, 1, 1, 1}},
      {"removal without entry", {{'-', {1, 1, 1, 1, 1}}}, {}},
      {"negative removal without entry", {{'-', {-1, 0, 0, 0, 0}}}, {}},
      {"exact removal", {{'+', {1, 2, 3, 4, 5}}, {'-', {1, 2, 3, 4, 5}}}, {}},
  };
  for (const Case& c : cases) {
    CZNUnitBonuses table;
    table.Add(9, B({7, 7, 7, 7, 7}));  // another handle stays untouched
    for (const Step& s : c.steps) {
      if (s.op == '+') table.Add(40, B(s.amounts));
      else table.Subtract(40, B(s.amounts));
    }
    EXPECT_EQ(V(table.Find(40)), c.expected) << c.name;
    EXPECT_EQ(V(table.Find(9)), (std::vector<int32_t>{7, 7, 7, 7, 7})) << c.name;
  }
}

std::string UnitBonusesSave(CZNUnitBonuses& table) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  table.Persist(&save);
  // Closing the stream delivers the data to bytes, so it has to happen before the return.
  save.Close();
  return bytes;
}

// Returns the error name of a refused load, or null when the load went through.
const char* UnitBonusesLoad(CZNUnitBonuses* table, const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    table->Persist(&load);
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TEST(UnitBonusTableTest, SavedTableLoadsInPlaceOfTheOld) {
  CZNUnitBonuses table;
  // Handle 300 does not fit in one byte, so both bytes of the handle must survive. Handle 7 brings
  // a negative amount.
  table.Add(300, B({1, 2, 3, 4, 5}));
  table.Add(7, B({-1, 0, 0, 0, 9}));
  const std::string bytes = UnitBonusesSave(table);
  CZNUnitBonuses loaded;
  loaded.Add(55, B({1, 1, 1, 1, 1}));  // replaced by the load
  ASSERT_EQ(UnitBonusesLoad(&loaded, bytes), nullptr);
  EXPECT_EQ(loaded.Count(), 2u);
  EXPECT_EQ(loaded.Find(55), nullptr);
  EXPECT_EQ(V(loaded.Find(300)), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(V(loaded.Find(7)), (std::vector<int32_t>{-1, 0, 0, 0, 9}));
  // An empty table round-trips as well.
  CZNUnitBonuses none, back;
  ASSERT_EQ(UnitBonusesLoad(&back, UnitBonusesSave(none)), nullptr);
  EXPECT_EQ(back.Count(), 0u);
}

TEST(UnitBonusTableTest, DamagedStreamsAreRefused) {
  CZNUnitBonuses table;
  table.Add(3, B({1, 2, 3, 4, 5}));
  table.Add(4, B({1, 2, 3, 4, 5}));
  const std::string bytes = UnitBonusesSave(table);
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // The saved bytes are a 4-byte count, lowest byte first, followed by 22 bytes per entry. With
  // two entries that makes 48 bytes; the first handle is at offset 4 and the second at 4 + 22 =
  // 26.
  std::string negative = bytes, repeated = bytes, huge = bytes;
  negative[3] = '\x80';  // count below 0
  // The second handle written as the first (handle, then five ints each).
  repeated[4 + 22] = bytes[4];
  repeated[4 + 23] = bytes[5];
  // The count 2 becomes 0x007F0002, which is 8323074 and still positive, so the size check has to
  // catch it and not the sign check.
  huge[2] = '\x7f';  // far more entries than the stream holds
  // The truncated stream keeps 45 bytes, 41 of them after the count, while two entries need 44. It
  // therefore fails at the count check. Two bytes alone cannot even supply the count, which gives
  // the end-of-file error instead.
  const Case cases[] = {
      {"truncated", bytes.substr(0, bytes.size() - 3), "INVALIDFORMAT"},
      {"no count", bytes.substr(0, 2), "EOF"},
      {"negative count", negative, "INVALIDFORMAT"},
      {"repeated handle", repeated, "INVALIDFORMAT"},
      {"count beyond the stream", huge, "INVALIDFORMAT"},
  };
  for (const Case& c : cases) {
    CZNUnitBonuses loaded;
    const char* err = UnitBonusesLoad(&loaded, c.bytes);
    // A load that wrongly succeeds returns null, which is compared as an empty text and so fails
    // the check with the case's name.
    EXPECT_STREQ(err ? err : "", c.error) << c.name;
  }
}

class UnitBonusScriptTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives,
                                                  RegisterUnitScriptFunctions, RegisterUnitBonusFunctions};
    // The 5 is the length of routines and must change along with that list.
    ASSERT_EQ(InitScriptHost(routines, 5, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    SetScriptErrorSink(Sink, this);
    // The table has to exist before a script runs, because the bonus functions do nothing without
    // one.
    CreateUnitBonuses();
    u = KindOf<CZNUnit>(New("Fighter"));
    ASSERT_NE(u, nullptr);
    u->SetPos(TPoint{1000, 1000}, true, true);
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, so it is taken out before the fixture goes away.
    SetScriptErrorSink(nullptr, nullptr);
    ObjectsTest::TearDown();
    // The table goes last, so that a unit deleted during the base class's clean-up can still
    // remove its entry from it.
    DestroyUnitBonuses();
  }
  void WriteScripts() override {
    // The base class writes its scripts first; Fighter is added to them and names Dummy as its
    // parent.
    ObjectsTest::WriteScripts();
    dir.Write("classes/fighter.sc.xml",
              "<class id='Fighter' parent='Dummy' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' minattack='3' maxattack='6' defense_slash='2' defense_pierce='1'/>"
              "</class>");
  }
  static void Sink(const char* text, void* self) { static_cast<UnitBonusScriptTest*>(self)->reports.push_back(text); }
  void Run(const std::string& body, uint16_t handle) {
    // The counter outlives the single test, so each script is registered under a name of its own:
    // b1, b2 and so on.
    static int n = 0;
    const std::string name = "b" + std::to_string(++n);
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), body.c_str(), "void, Obj this", false),
              nullptr)
        << body;
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), {ScriptArg::Ref(ScriptRef{handle, 0})}), nullptr);
  }
  // Script order with the current health added at the end. The slash amount shows up in
  // defensemelee, the pierce amount in defenserange.
  std::vector<int32_t> Values() const {
    return {u->minattack, u->maxattack, u->defensemelee, u->defenserange, u->maxhealth, u->health};
  }
  CZNUnit* u = nullptr;
  std::vector<std::string> reports;
};

TEST_F(UnitBonusScriptTest, BonusesChangeTheUnitsValuesUntilRemoved) {
  EXPECT_EQ(Values(), (std::vector<int32_t>{3, 6, 2, 1, 50, 50}));
  // Script order: minattack, maxattack, defense_slash, defense_pierce, maxhealth.
  Run("{ Unit v; v = this.AsUnit(); v.AddBonus(2, 4, 1, 3, 50); }", u->handle);
  // Class values plus bonus: 3 + 2, 6 + 4, 2 + 1, 1 + 3 and 50 + 50. The current health rises from
  // 50 to 100 along with the maximum.
  EXPECT_EQ(Values(), (std::vector<int32_t>{5, 10, 3, 4, 100, 100}));
  EXPECT_EQ(V(g_unitBonuses->Find(u->handle)), (std::vector<int32_t>{2, 4, 50, 1, 3}));
  // The entry's minattack becomes 2 - 4 = -2, so the unit has 3 - 2 = 1.
  Run("{ Unit v; v = this.AsUnit(); v.AddBonus(-4, 0, 0, 0, 0); }", u->handle);
  EXPECT_EQ(u->minattack, 1);
  // The entry holds -2 for minattack, which is already negative and so drops on to -4, giving the
  // unit 3 - 4 = -1. The other amounts stop at 0 even though 9 is more than they held.
  Run("{ Unit v; v = this.AsUnit(); v.RemoveBonus(2, 9, 9, 9, 50); }", u->handle);
  // The negative minattack stays; everything else is back.
  EXPECT_EQ(Values(), (std::vector<int32_t>{-1, 6, 2, 1, 50, 50}));
  // Removing -4 from -4 gives 0. That was the last amount left, so the entry goes too.
  Run("{ Unit v; v = this.AsUnit(); v.RemoveBonus(-4, 0, 0, 0, 0); }", u->handle);
  EXPECT_EQ(g_unitBonuses->Find(u->handle), nullptr);
  EXPECT_EQ(Values(), (std::vector<int32_t>{3, 6, 2, 1, 50, 50}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(UnitBonusScriptTest, InvalidUnitIsReportedAndNothingChanges) {
  // Dummy is not a CZNUnit, so the functions find no unit behind the reference. The report does
  // not end the script: the second call still runs and makes its own report.
  CZNScriptObj* plain = New("Dummy");
  plain->SetPos(TPoint{500, 500}, true, true);
  Run("{ Unit v; v = this.AsUnit(); v.AddBonus(1, 1, 1, 1, 1); v.RemoveBonus(1, 1, 1, 1, 1); }", plain->handle);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "The function 'Unit::AddBonus' called for an uninitialized or invalid object.");
  EXPECT_EQ(reports[1], "The function 'Unit::RemoveBonus' called for an uninitialized or invalid object.");
  EXPECT_EQ(g_unitBonuses->Count(), 0u);
}

TEST_F(UnitBonusScriptTest, DeletedUnitLeavesNoEntryForItsHandle) {
  // Deleted at once, or removed from the game first (which frees the handle).
  CZNUnit* other = KindOf<CZNUnit>(New("Fighter"));
  ASSERT_NE(other, nullptr);
  for (CZNUnit* x : {u, other}) Run("{ Unit v; v = this.AsUnit(); v.AddBonus(2, 2, 2, 2, 2); }", x->handle);
  // The handles are copied now because the objects cannot be asked for them once they are deleted
  // or removed.
  const uint16_t h = u->handle, h2 = other->handle;
  ASSERT_NE(g_unitBonuses->Find(h), nullptr);
  ASSERT_NE(g_unitBonuses->Find(h2), nullptr);
  delete u;
  u = nullptr;
  EXPECT_EQ(g_unitBonuses->Find(h), nullptr);
  // Remove has to drop the entry by itself, while the object still exists, because the handle may
  // be given to another object before the delete.
  other->Remove();
  EXPECT_EQ(g_unitBonuses->Find(h2), nullptr);
  delete other;
}

}  // namespace
