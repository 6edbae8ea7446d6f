// Inn records in the environment (slots, states, names, the walk over the
// slot entries present) and the inn script functions by names and on
// objects.
#include "game/objects/inn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/building_kinds.h"
#include "game/objects/objects_test_support.h"
#include "game/scriptapi/environment.h"
#include "game/shell/game_adv.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"

namespace {

// Gives each test an environment of its own by pointing g_environment at a member, since the inn
// functions reach the store through that global. The test framework builds a new fixture for each
// test, so each one begins without keys. TearDown must put the saved pointer back before env is
// destroyed, or the global would dangle.
class InnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = g_environment;
    g_environment = &env;
  }
  void TearDown() override { g_environment = saved; }
  CZNEnvironment env;
  CZNEnvironment* saved = nullptr;
};

// Slots 0 and 1 are taken, 0 is freed and then taken again. The count stays 2 at the end because
// an allocation never lowers it: reusing slot 0 asks for at least 1, which 2 already meets.
TEST_F(InnTest, RecordsTakeTheLowestFreeSlot) {
  EXPECT_EQ(GetInnPath(0), "") << "an empty environment has no record";
  EXPECT_EQ(AddInnRecord("vale"), 0);
  EXPECT_EQ(env.GetValue("/Inns/"), "1");
  EXPECT_EQ(env.GetValue("/Inns/0"), "1");
  EXPECT_EQ(GetInnPath(0), "/Inns/0/");
  EXPECT_EQ(ReadInnState("/Inns/0/"), kInnHidden);
  EXPECT_EQ(ReadInnMapFolder("/Inns/0/"), "vale");
  EXPECT_EQ(AddInnRecord("hill"), 1);
  RemoveInn("/Inns/0/", nullptr);
  EXPECT_EQ(GetInnPath(0), "");
  EXPECT_EQ(env.GetValue("/Inns/0/state"), "");
  EXPECT_EQ(AddInnRecord("moor"), 0) << "the freed slot is reused";
  EXPECT_EQ(GetInnCount(), 2);
  EXPECT_EQ(InnSlotOfPath("/Inns/12/"), 12);
  // Neither a slot that is not a number nor the bare count key is a record path.
  EXPECT_EQ(InnSlotOfPath("/Inns/x/"), -1);
  EXPECT_EQ(InnSlotOfPath("/Inns/"), -1);
}

TEST_F(InnTest, StatesAreClampedBothWays) {
  const std::string path = GetInnPath(AddInnRecord("vale"));
  const std::pair<int32_t, int32_t> cases[] = {{7, 3}, {0, 1}, {-5, 1}, {2, 2}};
  for (const auto& [written, stored] : cases) {
    WriteInnState(path, written);
    EXPECT_EQ(env.GetIntValue(path + "state"), stored) << written;
    EXPECT_EQ(ReadInnState(path), stored);
  }
  // Written straight into the store, past WriteInnState, so that the clamp on reading is tested
  // alone.
  env.SetIntValue(path + "state", 9);
  EXPECT_EQ(ReadInnState(path), 3);
  WriteInnPosition(path, TPoint{70000, -3});
  // Positions keep 16 bits: 70000 - 65536 = 4464 comes back for x, while -3 fits and returns
  // unchanged.
  EXPECT_EQ(ReadInnPosition(path).x, static_cast<int16_t>(70000));
  EXPECT_EQ(ReadInnPosition(path).y, -3);
}

// Two records may share a map folder and a name, so the lookup has to settle on one of them by
// slot order.
TEST_F(InnTest, NamesAndTheTownHallCheck) {
  const std::string a = GetInnPath(AddInnRecord("vale"));
  const std::string b = GetInnPath(AddInnRecord("vale"));
  WriteInnName(a, "Boar");
  WriteInnName(b, "Boar");
  EXPECT_EQ(ReadInnDisplayName(a), "Boar") << "an empty display name follows the name";
  WriteInnDisplayName(a, "The Boar");
  // The display name is no longer empty here, so writing the name again must leave it alone.
  WriteInnName(a, "Boar");
  EXPECT_EQ(ReadInnDisplayName(a), "The Boar");
  EXPECT_EQ(FindInnPath("vale", "Boar"), a) << "the lower slot";
  EXPECT_EQ(FindInnPath("vale", "boar"), "");
  EXPECT_EQ(CheckInnNumber(0, "Boar", "vale"), 0);
  // The remaining checks each break one condition: another map, another name, an unused slot, and
  // -1, the number of a hall without an inn.
  EXPECT_EQ(CheckInnNumber(0, "Boar", "hill"), -1);
  EXPECT_EQ(CheckInnNumber(0, "Stag", "vale"), -1);
  EXPECT_EQ(CheckInnNumber(5, "Boar", "vale"), -1);
  EXPECT_EQ(CheckInnNumber(-1, "Boar", "vale"), -1);
}

TEST_F(InnTest, TheEmptyPathReadsEmptyAndWritesNothing) {
  WriteInnName("", "Boar");
  WriteInnDisplayName("", "The Boar");
  WriteInnState("", 2);
  WriteInnPosition("", TPoint{5, 6});
  RemoveInn("", nullptr);
  // Without the empty-path rule the calls above would have stored keys such as "name" and "state"
  // outside "/Inns/".
  EXPECT_EQ(env.Count(), 0u) << "no bare field name became a key";
  EXPECT_EQ(ReadInnName(""), "");
  EXPECT_EQ(ReadInnMapFolder(""), "");
  EXPECT_EQ(ReadInnState(""), kInnOpen) << "a missing state reads 0, clamped to 1";
  EXPECT_EQ(ReadInnPosition("").x, 0);
  EXPECT_EQ(FindInnPath("", ""), "");
}

TEST_F(InnTest, SlotsComeFromTheEntriesPresentNotFromTheCount) {
  // A script may write any count; only the "/Inns/N" entries are walked.
  env.SetValue("/Inns/", "2147483647");
  // As text "/Inns/10" sorts before "/Inns/2", so this set shows whether slots are ordered as
  // numbers.
  for (const char* slot : {"/Inns/0", "/Inns/1", "/Inns/2", "/Inns/10"}) env.SetValue(slot, "1");
  env.SetValue("/Inns/1", "0");      // freed
  env.SetValue("/Inns/007", "1");    // no slot key: leading zeros
  env.SetValue("/Inns/x", "1");
  env.SetValue("/Inns/10/map_folder", "vale");
  env.SetValue("/Inns/10/name", "Boar");
  env.SetValue("/Inns/2/map_folder", "vale");
  env.SetValue("/Inns/2/name", "Boar");
  EXPECT_EQ(FindInnPath("vale", "Boar"), "/Inns/2/") << "slot 2 before slot 10";
  // Slot 1 is free because its entry is "0". Once it is taken, 0, 1 and 2 are in use and 3 is the
  // next gap.
  EXPECT_EQ(AddInnRecord("hill"), 1);
  EXPECT_EQ(AddInnRecord("hill"), 3);
  EXPECT_EQ(env.GetValue("/Inns/"), "2147483647") << "the count is not lowered or overflowed";
  // A count below the slots in use: the next record takes a free slot, not
  // one of theirs, and the count covers it.
  env.SetValue("/Inns/", "0");
  // Slots 0 to 3 and 10 are in use, so 4 is the lowest gap and the count becomes 4 + 1 = 5. Slot
  // 10 lies above that, so the count is no upper bound for the slots in use.
  EXPECT_EQ(AddInnRecord("moor"), 4);
  EXPECT_EQ(GetInnCount(), 5);
  EXPECT_EQ(ReadInnName("/Inns/2/"), "Boar") << "no used record was overwritten";
}

ScriptArg Ref(const CZNScriptObj* o) { return ScriptArg::Ref(ScriptRef{o->handle, 0}); }

// An adventure game whose map table and current map the test sets.
class InnGame : public CZNGameAdv {
 public:
  void AddMap(const std::string& folder, const std::string& name) { m_mapList[folder] = name; }
  void SetMap(const std::string& folder) { m_mapName = folder; }
};

// Runs the inn functions against a game with two listed maps, folder "a" titled "Vale A" and
// folder "b" titled "Vale B", with "a" as the current one. Script errors are collected in a
// vector, so a test can compare the exact reports as well as the results.
class InnScriptTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The current map is detached while the game object is exchanged and set again once both
    // globals point at the new game.
    SetCurrentMap(nullptr);
    delete game;
    inns = new InnGame();
    // inns and game are one object; the derived pointer only gives access to the two setters.
    game = inns;
    g_shell.game = game;
    SetCurrentMap(map);
    inns->AddMap("a", "Vale A");
    inns->AddMap("b", "Vale B");
    inns->SetMap("a");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives,
                                                  RegisterUnitScriptFunctions, RegisterInnFunctions};
    ASSERT_EQ(InitScriptHost(routines, std::size(routines), nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    savedEnv = g_environment;
    g_environment = &env;
    // The sink holds a raw pointer to the errors member, so TearDown has to unset it before the
    // fixture goes away.
    SetScriptErrorSink([](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
                       &errors);
  }
  // The objects are deleted while the test environment and the base fixture's world still exist;
  // only then are the environment pointer and the base state given back.
  void TearDown() override {
    SetScriptErrorSink(nullptr, nullptr);
    for (CZNScriptObj* o : made) delete o;
    g_environment = savedEnv;
    ObjectsTest::TearDown();
  }
  // All three classes build a CZNTownHall, but Keep does not derive from Inn. That separates the
  // rule on the script class from the C++ type, and BoarInn shows that a derived class counts.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/inn.sc.xml", "<class id='Inn' parent='Dummy' cpp_class='CZNTownHall'/>");
    dir.Write("classes/boar.sc.xml", "<class id='BoarInn' parent='Inn' cpp_class='CZNTownHall'/>");
    dir.Write("classes/keep.sc.xml", "<class id='Keep' parent='Dummy' cpp_class='CZNTownHall'/>");
  }
  CZNTownHall* Hall(const char* cls) {
    auto* h = KindOf<CZNTownHall>(New(cls));
    EXPECT_NE(h, nullptr);
    made.push_back(h);
    return h;
  }
  CZNScriptObj* Make(const char* cls) {
    CZNScriptObj* o = New(cls);
    made.push_back(o);
    return o;
  }
  // Compiles the body, runs it and returns the first result as text, or the empty text when there
  // is none. The explicit null check is needed because the framework's ASSERT macros cannot be
  // used in a function that returns a value. The compiled block is the caller's and is freed here
  // after the run.
  std::string Run(const char* signature, const char* body, const std::vector<ScriptArg>& args = {}) {
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(body, signature, &size);
    EXPECT_NE(block, nullptr) << body << "\n" << LogText();
    if (!block) return "";
    ScriptRunResult result;
    EXPECT_EQ(RunScriptForResults(block, args, &result), nullptr) << body;
    FreeCompiledScript(block);
    return result.values.empty() ? "" : result.values[0];
  }

  InnGame* inns = nullptr;
  CZNEnvironment env;
  CZNEnvironment* savedEnv = nullptr;
  std::vector<CZNScriptObj*> made;
  std::vector<std::string> errors;
};

TEST_F(InnScriptTest, AddInnRecordsTheCurrentMapAndTheSlotInTheTownHall) {
  CZNTownHall* boar = Hall("BoarInn");
  EXPECT_EQ(AddInn(boar), "/Inns/0/");
  EXPECT_EQ(boar->data, 0);
  EXPECT_EQ(GetInnPathOf(boar), "/Inns/0/");
  EXPECT_EQ(ReadInnMapFolder("/Inns/0/"), "a");
  EXPECT_EQ(ReadInnMapTitle("/Inns/0/"), "Vale A");
  env.SetValue("/Inns/0/map_folder", "gone");
  EXPECT_EQ(ReadInnMapTitle("/Inns/0/"), "") << "a folder the list does not have";
  RemoveInn(GetInnPathOf(boar), boar);
  EXPECT_EQ(boar->data, -1);
  EXPECT_EQ(GetInnPathOf(boar), "");
  // Removing leaves the slot's own key with the value 0, which marks it as free for the next
  // record.
  EXPECT_EQ(env.GetValue("/Inns/0"), "0");
}

TEST_F(InnScriptTest, StatesByMapAndInnName) {
  const std::string boarA = GetInnPath(AddInnRecord("a"));
  const std::string boarB = GetInnPath(AddInnRecord("b"));
  WriteInnName(boarA, "Boar");
  WriteInnName(boarB, "Boar");
  WriteInnState(boarB, kInnOpen);
  // The rows run in order on the same records, so a state set in one is seen by the next. A null
  // report means that no error may be raised. The functions take the map's title, not its folder:
  // "b" is a folder and fails. A failed lookup by names answers 3, hidden.
  struct Case {
    const char* body;
    const char* result;
    const char* report;
  } cases[] = {
      {"{ return GetInnState(\"Vale B\", \"Boar\"); }", "1", nullptr},
      {"{ return GetInnState(\"Vale A\", \"Boar\"); }", "3", nullptr},
      {"{ return GetInnState(\"b\", \"Boar\"); }", "3", "GetInnState: Cannot find a map named b"},
      {"{ return GetInnState(\"Vale A\", \"Stag\"); }", "3", "GetInnState called for nonexisting inn (Vale A, Stag)"},
      {"{ SetInnState(\"Vale A\", \"Boar\", 9); return GetInnState(\"Vale A\", \"Boar\"); }", "3", nullptr},
      {"{ SetInnState(\"Vale A\", \"Boar\", 2); return GetInnState(\"Vale A\", \"Boar\"); }", "2", nullptr},
      {"{ SetInnState(\"Nowhere\", \"Boar\", 1); return 0; }", "0", "SetInnState: Cannot find a map named Nowhere"},
      {"{ SetInnState(\"Vale B\", \"Stag\", 1); return 0; }", "0",
       "SetInnState called for nonexisting inn (Vale B, Stag)"},
  };
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_EQ(Run("int", c.body), c.result) << c.body;
    EXPECT_EQ(errors, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{}) << c.body;
  }
  EXPECT_EQ(GetInnCount(), 2) << "names never create records";
}

TEST_F(InnScriptTest, StatesOnInnObjectsCreateTheirRecord) {
  CZNTownHall* boar = Hall("BoarInn");
  CZNTownHall* keep = Hall("Keep");
  CZNScriptObj* dummy = Make("Dummy");
  // The arguments follow the order of the signature below; the last one is a null handle, for an
  // object that does not exist.
  const std::vector<ScriptArg> args = {Ref(boar), Ref(keep), Ref(dummy),
                                       ScriptArg::Ref(ScriptRef{kScriptNullHandle, 0})};
  const char* sig = "int, Obj inn, Obj keep, Obj dummy, Obj none";
  // The state -5 is clamped to 1 on writing. The hall had no record before, so the call also
  // allocates slot 0 for it.
  EXPECT_EQ(Run(sig, "{ SetInnState(inn, -5); return GetInnState(inn); }", args), "1");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(boar->data, 0) << "the record was made for the inn";
  EXPECT_EQ(ReadInnMapFolder("/Inns/0/"), "a");
  EXPECT_EQ(ReadInnName("/Inns/0/"), "") << "a new record has empty names";
  // On objects a failed GetInnState answers 2, unlike the 3 of the lookup by names. The
  // SetInnState bodies return 2 themselves, so one expectation serves all rows.
  const std::pair<const char*, const char*> bad[] = {
      {"{ return GetInnState(keep); }", "GetInnState called for object that is not an inn!"},
      {"{ return GetInnState(dummy); }", "GetInnState called for object that is not an inn!"},
      {"{ return GetInnState(none); }", "The function 'GetInnState' called for an uninitialized or invalid object."},
      {"{ SetInnState(keep, 1); return 2; }", "SetInnState called for object that is not an inn!"},
      {"{ SetInnState(none, 1); return 2; }", "The function 'SetInnState' called for an uninitialized or invalid object."},
  };
  for (const auto& [body, report] : bad) {
    errors.clear();
    EXPECT_EQ(Run(sig, body, args), "2") << body;
    EXPECT_EQ(errors, std::vector<std::string>{report}) << body;
  }
  EXPECT_EQ(keep->data, -1);
  EXPECT_EQ(GetInnCount(), 1);
  // A fresh inn gets the next slot, hidden until set.
  CZNTownHall* other = Hall("Inn");
  // Reading alone is enough to allocate a record for an inn that has none, here slot 1 in the
  // initial state 3.
  EXPECT_EQ(Run("int, Obj inn", "{ return GetInnState(inn); }", {Ref(other)}), "3");
  EXPECT_EQ(other->data, 1);
}

}  // namespace
