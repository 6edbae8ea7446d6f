// The AI's script interface: its three types, the rows in registration
// order with consecutive ids, every row running its own function, the two
// rows that answer their argument, and a handler given later under the same
// id.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "script/compiled_script_registry.h"

namespace {

// Checks the AI's script table from two sides: the static rows, compared with a second copy of the
// vocabulary in kExpected, and the running host, asked for the ids, types and handlers it holds.
// Ids are tested relative to that of NumSquads, the first row, so routines registered earlier can
// grow without upsetting these tests. Behaviour is tested by running small scripts through
// RunText, then reading the values they passed to Note from g_notes and the errors from reports.
// One test rebuilds the host with a Gate type, which the fixture's own host lacks.
class AIScriptTableTest : public ai_test::AICoreTest {
 protected:
  // Compiles the text as a script that returns void, then runs it with no arguments; a null from
  // either call means success. A failed ASSERT leaves this helper and not the calling test, so the
  // test goes on and its later check of g_notes shows the notes that are missing.
  void RunText(const std::string& text) {
    // Each call registers under the same path, so a test with several scripts relies on the new
    // text taking the place of the last one. The path cannot tell those scripts apart, which is
    // why the failure message prints the text.
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("t/run.vs", text.c_str(), "void", true), nullptr) << text;
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("t/run.vs", {}), nullptr);
  }
};

// Looks the types up by name and compares id, size and base. The ids must match the kScriptType
// constants in the header, because saved bytecode and other registration code refer to types by
// number.
TEST_F(AIScriptTableTest, TheTypesAreSquadGAIKAAndSquadList) {
  const ScriptHost* h = GetScriptHost();
  const struct {
    const char* name;
    uint16_t id;
    // Squad and GAIKA are based on int, SquadList on nothing (0). The base is part of the script
    // language's view of the type: with it a script can hand a Squad or GAIKA to Note, as the
    // GetGAIKA test below does.
    uint16_t base;
  } types[] = {{"SquadList", 40, 0}, {"Squad", 41, kScriptInt}, {"GAIKA", 42, kScriptInt}};
  for (const auto& t : types) {
    const ScriptTypeRecord* r = h->FindType(t.name);
    ASSERT_NE(r, nullptr) << t.name;
    EXPECT_EQ(r->id, t.id);
    EXPECT_EQ(r->size, 4);
    EXPECT_EQ(r->base, t.base) << t.name;
  }
  // A type record stores its callbacks as handler ids, with 0 for none. Ruling out 0 first
  // matters, since two types that both lacked the callback would also compare equal in the next
  // check.
  EXPECT_EQ(h->Type(41)->copyConstruct != 0, true);
  // The function pointers behind the ids are compared, not the ids, because each type may have its
  // own handler entry for the same function.
  EXPECT_EQ(h->Handler(h->Type(41)->copyConstruct).fn, h->Handler(h->Type(kScriptInt)->copyConstruct).fn)
      << "Squad takes int's callbacks";
  EXPECT_EQ(h->Type(40)->popTest, 0) << "no condition test for SquadList";
}

// Pins both the length of the two tables and the ids of chosen rows. The samples lie at the start,
// middle and end, so a row inserted, dropped or refused without using up its id shifts at least
// one of them.
TEST_F(AIScriptTableTest, RowsTakeConsecutiveIdsInTableOrder) {
  size_t count = 0, debug = 0;
  const AIScriptRow* rows = GetAIFunctionRows(&count);
  const AIScriptRow* debugRows = GetAIDebugRows(&debug);
  // Adding a row at the end of the function table changes this count and also moves the debugging
  // rows, which follow directly: the first of them has the id first + 250 just because there are
  // 250 rows before it.
  ASSERT_EQ(count, 250u);
  ASSERT_EQ(debug, 19u);
  EXPECT_STREQ(rows[0].name, "NumSquads");
  EXPECT_STREQ(rows[249].name, "NeedTraining");
  EXPECT_STREQ(debugRows[18].name, "LsaStr");
  // The first row's id is the base for the sums below. It must be above 0, since 0 is the answer
  // for a row that has no id and would make the differences meaningless.
  const uint16_t first = GetAIScriptRowId("NumSquads", nullptr);
  ASSERT_GT(first, 0);
  EXPECT_EQ(GetAIScriptRowId("NeedTraining", nullptr), first + 249);
  EXPECT_EQ(GetAIScriptRowId("SelSquad", "void"), first + 250);
  // The last of the 19 debugging rows: 250 + 18 = 268, counting from 0.
  EXPECT_EQ(GetAIScriptRowId("LsaStr", nullptr), first + 268);
  // AIStart has three overloads, at offsets 208, 209 and 210. The text picks the last one; with
  // null the lookup would accept the first row of that name.
  EXPECT_EQ(GetAIScriptRowId("AIStart", "void, int player, str profile, int difficulty"), first + 210);
  // A long parameter list with three references (int*) and a bool at the end must register like
  // any other. A refused row would answer 0 here instead of first + 61.
  EXPECT_EQ(GetAIScriptRowId("GAIKA::EvalNeighbors", nullptr), first + 61) << "seven parameters";
  // A row whose types do not exist yet ("Gate") keeps its id unused.
  EXPECT_EQ(GetAIScriptRowId("Gate::Inside", nullptr), 0);
  EXPECT_EQ(GetAIScriptRowId("Gate::Outside", nullptr), 0);
  // The two Gate rows before this one sit at offsets 224 and 225. Although both are refused they
  // use up their ids, so this row stays at 226; if refused rows were skipped it would slide down
  // to 224 and saved bytecode would call the wrong native.
  EXPECT_EQ(GetAIScriptRowId("Settlement::UpgradeBestBarrack", nullptr), first + 226);
}

// Every row registers its own function: outside an AI script AIGetPlayer
// answers 0 without an error report, and the others give their answers.
TEST_F(AIScriptTableTest, EveryRowRunsItsOwnFunction) {
  // Goes over both tables through their getter functions, which have the same signature. This
  // proves that each row has some handler; the scripts below then call a few of the handlers for
  // real.
  for (auto rows : {&GetAIFunctionRows, &GetAIDebugRows}) {
    size_t count = 0;
    const AIScriptRow* row = rows(&count);
    for (size_t i = 0; i < count; ++i) EXPECT_NE(row[i].handler, nullptr) << row[i].name << " " << row[i].text;
  }
  // Leaves four notes: the AI player, the branch taken on NeedTraining, the zone of the nearest
  // hospital and the length of the string from UType. The if also shows that a bool result works
  // as a condition.
  RunText("{ Note(AIGetPlayer()); if (NeedTraining(3)) Note(1); else Note(0); "
          "Note(NearestHospital(GetSquad(1, 1))); Note(StrLen(UType(1, true))); }");
  // These two return nothing, so they add no note; the check is that they run without an error and
  // without a report even though no AI script is active.
  RunText("{ AIO_SendSquad(1, 2, 3); AIO_Train(0, \"Hunter\", 1, 1); }");
  // In order: no AI player, NeedTraining(3) false, no hospital zone for the squad, and a
  // seven-character unit type name.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{0, 0, 0, 7}));
  // reports.front() is evaluated only when the check fails, which is when reports has an element,
  // so an empty list is not read.
  EXPECT_TRUE(reports.empty()) << reports.front();
}

// A GAIKA value is its zone number, so GetGAIKA(7) must come back as 7 from ID(), and 0 stays 0.
// The declarations without an initial value check the default callbacks of the three types.
TEST_F(AIScriptTableTest, GetGAIKAOfAnIntIsThatZone) {
  RunText("Note(GetGAIKA(7).ID());");
  RunText("Note(GetGAIKA(0));");
  RunText("{ GAIKA g; Note(g); }");
  // Adds no note, since SquadList has no int base to pass on. It still runs the default and
  // destroy callbacks on a variable that was given no list, and that must not produce a report.
  RunText("{ SquadList l; }");
  RunText("{ Squad q; Note(q); }");
  // Five scripts ran but four notes are expected: 7 from ID(), 0 from GetGAIKA(0), then 0 for the
  // default GAIKA and 0 for the default Squad.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{7, 0, 0, 0}));
  EXPECT_TRUE(reports.empty());
}

// The vocabulary as the AI's scripts know it: every row's name and its text
// (the typed form, or the signature string with its spacing), in
// registration order.
struct ExpectedRow {
  char kind;  // T typed, S signature, L latent
  const char* name;
  const char* text;
};
// The position in this array is the row's offset from NumSquads: entries 0 to 249 are the function
// rows, 250 to 268 the debugging rows. It is written out again, not derived from the table, so
// that a moved or edited row is noticed. Texts are compared character by character, uneven spaces
// included. Names repeat for overloads, but a name and text together must be unique, because the
// id lookup uses the pair.
const ExpectedRow kExpected[] = {
    {'T', "NumSquads", "int (int)"},
    {'T', "GetSquad", "Squad (int, int)"},
    {'T', "Unit::GetSquad", "Squad (Unit)"},
    {'T', "Squad::Player", "int (Squad)"},
    {'T', "Squad::No", "int (Squad)"},
    {'T', "Squad::Eval", "int (Squad)"},
    {'T', "Squad::State", "int (Squad)"},
    {'T', "Squad::SetState", "void (Squad, int)"},
    {'T', "Squad::Size", "int (Squad)"},
    {'T', "Squad::SrcGAIKA", "GAIKA (Squad)"},
    {'T', "Squad::DestGAIKA", "GAIKA (Squad)"},
    {'T', "Squad::GAIKAIn", "GAIKA (Squad)"},
    {'T', "Squad::Leader", "Unit (Squad)"},
    {'T', "Squad::Units", "ObjList (Squad)"},
    {'S', "Squad::SetState", "void, Squad sq, int nState, int nSetFlags, int nClrFlags"},
    {'S', "Squad::ClrCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags"},
    {'S', "Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd"},
    {'S', "Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, point pt"},
    {'S', "Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, Obj obj"},
    {'S', "Squad::Siege", "void, Squad sq, Obj target, int max_cats, int nSiegeState, int nAttackState"},
    {'S', "ObjList::Siege", "void, ObjList ol, Obj target, int max_cats, int nSiegeState"},
    {'T', "Squad::SendTo", "void (Squad, GAIKA, int)"},
    {'T', "Squad::AIDest", "GAIKA (Squad)"},
    {'T', "Squad::OrderDest", "GAIKA (Squad)"},
    {'T', "Squad::DelOrder", "void (Squad)"},
    {'T', "Squad::GetFlags", "int (Squad)"},
    {'T', "Squad::TestFlags", "bool (Squad, int)"},
    {'T', "Squad::SetFlags", "void (Squad, int, int)"},
    {'T', "Squad::Lock", "void (Squad)"},
    {'T', "Squad::Unlock", "void (Squad)"},
    {'T', "Squad::LastFightTime", "int (Squad)"},
    {'T', "Squad::InHolder", "bool (Squad)"},
    {'T', "Squad::pos", "point (Squad)"},
    {'T', "Squad::health", "int (Squad)"},
    {'T', "Squad::maxhealth", "int (Squad)"},
    {'T', "Squad::food", "int (Squad)"},
    {'T', "Squad::FoodComing", "int (Squad)"},
    {'T', "Squad::SendFoodWagon", "bool (Squad, int, int)"},
    {'T', "Squad::EvalAttach", "int (Squad, Unit, int)"},
    {'T', "Squad::Count", "int (Squad, str)"},
    {'T', "Squad::HasFreedom", "bool (Squad)"},
    {'T', "GAIKACount", "int ()"},
    {'T', "GetGAIKA", "GAIKA (int)"},
    {'T', "GetGAIKA", "GAIKA (Obj)"},
    {'T', "GetGAIKA", "GAIKA (point)"},
    {'T', "GetGAIKA", "GAIKA (int, int)"},
    {'T', "LAIKA", "GAIKA (int, int)"},
    {'T', "GAIKA::ID", "int (GAIKA)"},
    {'T', "GAIKA::Empty", "bool (GAIKA)"},
    {'T', "GAIKA::Type", "int (GAIKA)"},
    {'T', "GAIKA::Center", "point (GAIKA)"},
    {'T', "GAIKA::GetDestPoint", "point (GAIKA, Unit)"},
    {'T', "GAIKA::settlement", "Settlement (GAIKA)"},
    {'T', "GAIKA::GetSquads", "void (GAIKA, SquadList*)"},
    {'T', "GAIKA::GetSquads", "void (GAIKA, SquadList*, int)"},
    {'T', "GAIKA::GetSquads", "void (GAIKA, SquadList*, int, int)"},
    {'T', "GAIKA::GetSquads", "void (GAIKA, SquadList*, int, int, int)"},
    {'T', "GAIKA::Eval", "int (GAIKA, int)"},
    {'T', "GAIKA::Eval", "int (GAIKA, int, int)"},
    {'T', "GAIKA::Eval", "int (GAIKA, int, int, int)"},
    {'T', "GAIKA::Eval", "void (GAIKA, int, int, int*, int*, int*)"},
    {'T', "GAIKA::EvalNeighbors", "void (GAIKA, int, int, int*, int*, int*, bool)"},
    {'T', "GAIKA::Count", "void (GAIKA, int, int, int*, int*, int*)"},
    {'T', "GAIKA::GetPriority", "int (GAIKA, int)"},
    {'T', "GAIKA::GetLAIKA", "int (GAIKA, int)"},
    {'T', "GAIKA::CalcPriority", "int (GAIKA, int)"},
    {'T', "GAIKA::SetPriority", "void (GAIKA, int, int)"},
    {'T', "GAIKA::Prioritized", "bool (GAIKA, int)"},
    {'T', "GAIKA::Explored", "bool (GAIKA, int)"},
    {'T', "GAIKA::Explore", "void (GAIKA, int, bool)"},
    {'T', "GAIKA::CanExplore", "bool (GAIKA, int)"},
    {'T', "GAIKA::Revealed", "bool (GAIKA, int)"},
    {'T', "GAIKA::LastSeen", "int (GAIKA, int)"},
    {'T', "GAIKA::NoAttack", "bool (GAIKA, int)"},
    {'T', "GAIKA::SetNoAttack", "void (GAIKA, int, bool)"},
    {'T', "GAIKA::NoRecruit", "bool (GAIKA, int)"},
    {'T', "GAIKA::SetNoRecruit", "void (GAIKA, int, bool)"},
    {'T', "SetNoAttack", "void (str, int, bool)"},
    {'T', "SetNoRecruit", "void (str, int, bool)"},
    {'T', "GAIKA::GetDistToPlayers", "void (GAIKA, int, int*, int*, int*)"},
    {'T', "GAIKA::GetDistToArmies", "int (GAIKA, int)"},
    {'S', "GAIKA::MinNeed", "int, GAIKA g, int idPlayer, int own, int ally, int enemy"},
    {'S', "GAIKA::MaxNeed", "int, GAIKA g, int idPlayer, int own, int ally, int enemy"},
    {'S', "GAIKA::Recruit", "int, GAIKA g, int idPlayer, int nMin, int nMax, int *nAvail"},
    {'S', "GAIKA::GetStrat", "int, GAIKA g, int idPlayer"},
    {'S', "GAIKA::StratRunning", "int,  GAIKA g, int idPlayer"},
    {'S', "GAIKA::RunStrat", "void, GAIKA g, int idPlayer, int Strat"},
    {'S', "Settlement::UnitsInHolderEval", "int, Settlement s"},
    {'S', "GAIKA::AllEnemiesInHolder", "bool, GAIKA g, int idPlayer"},
    {'S', "SetMAIKA", "void, GAIKA gSrc, GAIKA gDst, GAIKA gMAIKA"},
    {'S', "DumpMAIKA", "void, int Src, int gDst, int gMAIKA"},
    {'T', "GAIKA::Count", "int (GAIKA, int, int, str)"},
    {'T', "SquadList::IsValid", "bool (SquadList)"},
    {'T', "SquadList::EOL", "bool (SquadList)"},
    {'T', "SquadList::Rewind", "bool (SquadList)"},
    {'T', "SquadList::Next", "bool (SquadList)"},
    {'T', "SquadList::Cur", "Squad (SquadList)"},
    {'T', "SquadList::Size", "int (SquadList)"},
    {'T', "SquadList::Eval", "int (SquadList)"},
    {'T', "SquadList::Lock", "void (SquadList)"},
    {'T', "SquadList::Unlock", "void (SquadList)"},
    {'T', "SquadList::Add", "void (SquadList*, Squad)"},
    {'T', "SquadList::Select", "void (SquadList, int)"},
    {'T', "Settlement::NumTowers", "int (Settlement)"},
    {'T', "Settlement::NumTowersBroken", "int (Settlement)"},
    {'T', "Settlement::NumGates", "int (Settlement)"},
    {'T', "Settlement::NumGatesBroken", "int (Settlement)"},
    {'T', "Settlement::EvalDefences", "int (Settlement)"},
    {'T', "Settlement::FindCatapultSpot", "point (Settlement, point)"},
    {'T', "Settlement::BestGate", "Gate (Settlement, point)"},
    {'T', "Settlement::OpenAllGates", "void (Settlement)"},
    {'T', "Settlement::IdleAllGates", "void (Settlement)"},
    {'T', "Building::IsVeryBroken", "bool (Building)"},
    {'T', "Settlement::CanBeCaptured", "bool (Settlement)"},
    {'S', "GAIKA::MilitaryPresence", "bool, GAIKA g, int idPlayer"},
    {'S', "Settlement::IsStronghold", "bool, Settlement s"},
    {'S', "Settlement::IsGaulStronghold", "bool, Settlement s"},
    {'S', "Settlement::IsRomeStronghold", "bool, Settlement s"},
    {'S', "Settlement::IsVillage", "bool, Settlement s"},
    {'S', "Settlement::IsGaulVillage", "bool, Settlement s"},
    {'S', "Settlement::IsRomeVillage", "bool, Settlement s"},
    {'S', "Settlement::IsOutpost", "bool, Settlement s"},
    {'S', "Settlement::IsGaulOutpost", "bool, Settlement s"},
    {'S', "Settlement::IsRomeOutpost", "bool, Settlement s"},
    {'S', "Settlement::IsShipyard", "bool, Settlement s"},
    {'S', "Settlement::IsAlly", "bool, Settlement s, int idPlayer"},
    {'S', "Settlement::IsEnemy", "bool, Settlement s, int idPlayer"},
    {'S', "Settlement::IsOwn", "bool, Settlement s, int idPlayer"},
    {'S', "Settlement::IsIndependent", "bool, Settlement s"},
    {'S', "Settlement::GetRel", "int, Settlement s, int idPlayer"},
    {'S', "Settlement::MaxPopulation", "int, Settlement s"},
    {'S', "Settlement::BestToSupply", "Settlement, Settlement s"},
    {'S', "SettlementCount", "int, point around, int dist, str class"},
    {'S', "FindRuins", "Obj, point around, int dist, int level"},
    {'S', "Unit::BestTargetInGAIKA", "Obj, Unit u"},
    {'S', "Unit::AI", "bool, Unit u"},
    {'S', "AIRun", "int, str script"},
    {'S', "AIExecCmd", "void, Obj obj, str signature"},
    {'T', "IsAIShow", "bool ()"},
    {'L', "ScrollTo", "void (point, int)"},
    {'S', "Settlement::BestBarrack", "Barrack, Settlement s, int nMinQueue"},
    {'S', "GetGaikaCenter", "point,      int nGaika"},
    {'S', "GetSquadCenter", "point,      int nPlayerID, int nSquad"},
    {'S', "Settlement::FindBuilding", "Building, Settlement s, str base_class"},
    {'S', "Building::IsBarrack", "bool,       Building b"},
    {'S', "Building::IsGaulBarrack", "bool,       Building b"},
    {'S', "Building::IsRomeBarrack", "bool,       Building b"},
    {'S', "SetToIdx", "int,        Settlement pSet"},
    {'S', "IdxToSet", "Settlement, int nSetIdx"},
    {'S', "MaxSetIdx", "int"},
    {'S', "AIH_UnitBuilt", "void,       Unit unit"},
    {'S', "AIGetPlayer", "int"},
    {'S', "AIO_SendSquad", "void, int nSquad, int nGAIKA, int nWeight"},
    {'S', "AIO_Train", "void, int nSetIdx, str UnitType, int nCount, int nWeight"},
    {'T', "ViewSlot", "point ()"},
    {'S', "Squadize", "void, ObjList ol, SquadList *sl, int nState"},
    {'S', "IsResearched", "bool, Settlement set, str research"},
    {'S', "IsResearched", "bool, int idPlayer, str research"},
    {'S', "IsResearching", "bool, Settlement set, str research"},
    {'S', "IsResearching", "bool, int idPlayer, str research"},
    {'S', "GetCmdCost", "bool, str cmd, int *gold, int *food"},
    {'S', "Settlement::CanAfford", "bool, Settlement set, int gold, int food"},
    {'S', "Settlement::CanAfford", "bool, Settlement set, str cmd"},
    {'S', "Settlement::CanAfford", "bool, Settlement set, str cmd, int nCount"},
    {'S', "Settlement::CanResearch", "bool, Settlement set, str research"},
    {'S', "Settlement::Research", "void, Settlement set, str research"},
    {'S', "Settlement::Reserve", "int, Settlement set"},
    {'S', "Settlement::StopReserving", "void, Settlement set"},
    {'S', "Settlement::ReserveFor", "bool, Settlement set, str tech, int percent"},
    {'S', "Settlement::GoldSpentOnArmy", "int, Settlement set"},
    {'S', "Settlement::SpentGoldOnArmy", "void, Settlement set, int amount"},
    {'S', "Settlement::GoldSpentOnTech", "int, Settlement set"},
    {'S', "Settlement::SpentGoldOnTech", "void, Settlement set, int amount"},
    {'S', "Settlement::CheckTechBudget", "bool, Settlement set, str tech, int budget"},
    {'S', "Settlement::WaterLsa", "int, Settlement set"},
    {'S', "Settlement::LandLsa", "int, Settlement set"},
    {'S', "SquadList::Train", "int, SquadList SL, int nTrainState, int nEnterState, int nStopOn, int nStartOn, Obj objEnter"},
    {'S', "MilUnits", "int, int idPlayer"},
    {'S', "MilEval", "int, int idPlayer"},
    {'S', "AllyMilUnits", "int, int idPlayer"},
    {'S', "AllyMilEval", "int, int idPlayer"},
    {'S', "EnemyMilUnits", "int, int idPlayer"},
    {'S', "EnemyMilEval", "int, int idPlayer"},
    {'S', "Strongholds", "int, int idPlayer"},
    {'S', "AllyStrongholds", "int, int idPlayer"},
    {'S', "EnemyStrongholds", "int, int idPlayer"},
    {'S', "Villages", "int, int idPlayer"},
    {'S', "AllyVillages", "int, int idPlayer"},
    {'S', "EnemyVillages", "int, int idPlayer"},
    {'S', "Outposts", "int, int idPlayer"},
    {'S', "AllyOutposts", "int, int idPlayer"},
    {'S', "EnemyOutposts", "int, int idPlayer"},
    {'S', "Count", "int, int idPlayer, str class"},
    {'S', "AllyCount", "int, int idPlayer, str class"},
    {'S', "EnemyCount", "int, int idPlayer, str class"},
    {'S', "GAIKA::LSA", "int, GAIKA gaika"},
    {'S', "LSA", "int, int x, int y"},
    {'S', "LSA", "int, point pt"},
    {'S', "Obj::LSA", "int, Obj obj"},
    {'S', "CheckLsaPath", "int, int lsaSrc, int lsaDst, int playerId"},
    {'S', "Ships", "int, int idPlayer, int lsa"},
    {'S', "EnemyShips", "int, int idPlayer, int lsa"},
    {'S', "AllyShips", "int, int idPlayer, int lsa"},
    {'S', "ShipNeeds", "int, int idPlayer, int lsa"},
    {'S', "ClrShipNeeds", "void, int idPlayer, int lsa"},
    {'S', "IncShipNeeds", "void, int idPlayer, int lsa"},
    {'S', "IsWaterLsa", "bool, int lsa"},
    {'S', "AIAssist", "void"},
    {'S', "AIStart", "void, int player"},
    {'S', "AIStart", "void, int player, str profile"},
    {'S', "AIStart", "void, int player, str profile, int difficulty"},
    {'S', "AIStop", "void, int player"},
    {'S', "NearestHospital", "GAIKA, Squad sq"},
    {'S', "NearestStronghold", "Settlement, point pt, int idPlayer, int fltPlayer"},
    {'S', "NearestStronghold", "Settlement, point pt, int idPlayer"},
    {'S', "NearestStronghold", "Settlement, point pt"},
    {'S', "NearestSet", "Settlement, point pt, str type, int idPlayer, int fltPlayer"},
    {'S', "NearestSet", "Settlement, point pt, str type, int idPlayer"},
    {'S', "NearestSet", "Settlement, point pt"},
    {'T', "Settlement::GetEconomyScript", "int (Settlement, int)"},
    {'T', "Settlement::RunEconomyScript", "void (Settlement, int)"},
    {'T', "Settlement::EconomyScript", "int (Settlement)"},
    {'T', "Settlement::GetGaika", "GAIKA (Settlement)"},
    {'T', "Settlement::CancelSupply", "void (Settlement)"},
    {'T', "Gate::Inside", "bool (Gate, Squad)"},
    {'T', "Gate::Outside", "bool (Gate, Squad)"},
    {'T', "Settlement::UpgradeBestBarrack", "bool (Settlement, int)"},
    {'T', "Settlement::RepairAll", "void (Settlement)"},
    {'T', "PrepareAiTransportShip", "Ship (int, int, int, str, point)"},
    {'T', "CheckLP", "void ()"},
    {'T', "SendSquadToLsaX", "void ()"},
    {'T', "GetMouseXY", "void ()"},
    {'S', "UType", "str, int nType, bool bRome"},
    {'S', "UTech", "str, int nType, bool bRome"},
    {'S', "UTrainCmd", "str, int nType, bool bRome"},
    {'S', "UEnabled", "bool, int mask, int bit"},
    {'S', "CheckUEnabled", "bool, int *mask, int idPlayer, int max, int nType, bool bRome"},
    {'S', "GAIKA::Neighbors", "int, GAIKA g"},
    {'S', "GAIKA::Neighbor", "GAIKA, GAIKA g, int idx"},
    {'S', "Squad::CalcGoAround", "bool, Squad sq"},
    {'S', "Squad::TakeNearbyItems", "bool, Squad sq, int range"},
    {'S', "Obj::HasItem", "bool, Obj obj, str name"},
    {'S', "Obj::UseItem", "bool, Obj obj, str name"},
    {'S', "FindTeleport", "Obj, int player, point ptSrc, point ptDst"},
    {'S', "Squad::UseTeleport", "bool, Squad sq, Obj tel, int state, str cmd, point pt"},
    {'S', "Squad::InvadeThroughGate", "void, Squad sq, Obj gate, int state"},
    {'S', "Eval", "void, int idPlayer, point pt, int range, int *own, int *ally, int *enemy"},
    {'S', "EvalGroup", "int, str group"},
    {'S', "Unit::BestMDPos", "point, Unit this, int MDRange, int MinRange, int MaxRange, int MinEval, bool bProtectFriendly"},
    {'T', "NeedTraining", "bool (int)"},
    {'S', "SelSquad", "void"},
    {'S', "SelSquad", "void, int nPlayerID, int nSquad"},
    {'S', "SelSquadLeader", "void"},
    {'T', "GAIKA::Dump", "void (GAIKA)"},
    {'T', "Squad::Dump", "void (Squad)"},
    {'T', "SquadList::Dump", "void (SquadList)"},
    {'T', "Breakpoint", "void ()"},
    {'T', "PrGAIKAStrat", "void (GAIKA, int)"},
    {'T', "ViewGAIKA", "GAIKA ()"},
    {'S', "vg", "void, int gaika"},
    {'S', "SS_STR", "str, int state"},
    {'S', "GS_STR", "str, int strat"},
    {'T', "Settlement::IsTeutonTent", "bool (Settlement)"},
    {'T', "AIV", "void (int)"},
    {'T', "AIV", "void (int, str)"},
    {'S', "DbgAI", "void, int idPlayer"},
    {'S', "DbgArmy", "void, int idPlayer"},
    {'S', "dp", "void, int n"},
    {'S', "LsaStr", "str, int lsa"},
};

// The host's readable text of a row: "result name(type, type*, ...)".
std::string ReadableText(const ExpectedRow& r) {
  // Works out the text the host should show for a row, from either notation. A signature such as
  // "bool, str cmd, int *gold, int *food" for GetCmdCost becomes "bool GetCmdCost(str, int*,
  // int*)": parameter names go and the star moves to the type. A typed text already has bare
  // types, so it only needs the name put in front of its parameters.
  std::string t = r.text, result;
  std::vector<std::string> params;
  auto trim = [](std::string v) {
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  };
  // In a signature the first piece is the result and each later piece one parameter. With no
  // comma, as in "int" for AIGetPlayer, find gives npos, substr takes the whole string and the
  // loop does not run, which leaves "int AIGetPlayer()".
  if (r.kind == 'S') {
    size_t at = t.find(',');
    result = trim(t.substr(0, at));
    while (at != std::string::npos) {
      const size_t next = t.find(',', at + 1);
      // Takes what lies between this comma and the next, or up to the end for the last parameter.
      // Trimming first is needed because the next step looks for a blank, and a leading one would
      // be mistaken for the gap before the name.
      std::string p = trim(t.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
      // The last blank separates the type from the parameter name. In "int *nAvail" the star is
      // attached to the name and would be lost with it, so its presence is noted before the cut:
      // "int" remains and the star is added back as "int*".
      const size_t blank = p.rfind(' ');
      const bool ref = p.find('*') != std::string::npos;
      p = trim(p.substr(0, blank));
      // Handles a star written next to the type, as in "int* x", so that it is not doubled when it
      // is added again below.
      if (!p.empty() && p.back() == '*') p = trim(p.substr(0, p.size() - 1));
      params.push_back(p + (ref ? "*" : ""));
      // After the last parameter next is npos, which ends the loop.
      at = next;
    }
  } else {
    const size_t open = t.find('(');
    result = trim(t.substr(0, open));
    // The text between the first opening and the last closing parenthesis; for "int ()" it is
    // empty, so the loop below adds no parameter. Stars stay where they are, since the typed form
    // already writes "SquadList*".
    const std::string inner = t.substr(open + 1, t.rfind(')') - open - 1);
    size_t at = 0;
    while (!trim(inner).empty() && at <= inner.size()) {
      const size_t next = inner.find(',', at);
      params.push_back(trim(inner.substr(at, next == std::string::npos ? std::string::npos : next - at)));
      if (next == std::string::npos) break;
      at = next + 1;
    }
  }
  std::string out = result + " " + r.name + "(";
  for (size_t i = 0; i < params.size(); ++i) out += (i ? ", " : "") + params[i];
  return out + ")";
}

// The gate's script type (its own routine registers it in the game).
int32_t RegisterGateType(ScriptHost* h) {
  // The building type must already be registered, because its record is read here for the
  // callbacks that Gate shares. That is why RegisterScriptTypes comes before this routine in the
  // list of the test below.
  const ScriptTypeRecord* building = h->Type(kScriptTypeBuilding);
  h->RegisterType("Gate", 43, 6, h->Handler(building->defaultConstruct).fn, h->Handler(building->copyConstruct).fn,
                  h->Handler(building->destroy).fn, h->Handler(building->popTest).fn, nullptr);
  // Makes a Gate usable as a Building. It names the type by its id, 43, so it has to follow the
  // registration.
  h->SetTypeBase(43, kScriptTypeBuilding);
  return 0;
}

// Compares the static rows with kExpected without using the host, so it also covers rows the host
// refuses.
TEST_F(AIScriptTableTest, EveryRowIsTheVocabularysRowInItsPlace) {
  size_t count = 0, debug = 0;
  const AIScriptRow* rows = GetAIFunctionRows(&count);
  const AIScriptRow* debugRows = GetAIDebugRows(&debug);
  // Stops the test if the sizes differ. The loop runs over kExpected and indexes the two tables
  // with the same counter, so a shorter table would otherwise be read past its end.
  ASSERT_EQ(count + debug, std::size(kExpected));
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    // Index 249 is the last function row and 250 becomes debugRows[0]. The messages count from 1,
    // so index 0 is reported as row 1.
    const AIScriptRow& row = i < count ? rows[i] : debugRows[i - count];
    const ExpectedRow& want = kExpected[i];
    const AIScriptRow::Kind kind = want.kind == 'S'   ? AIScriptRow::kSignature
                                   : want.kind == 'L' ? AIScriptRow::kLatent
                                                      : AIScriptRow::kTyped;
    EXPECT_STREQ(row.name, want.name) << "row " << i + 1;
    EXPECT_STREQ(row.text, want.text) << "row " << i + 1 << " " << want.name;
    EXPECT_EQ(row.kind, kind) << "row " << i + 1 << " " << want.name;
  }
}

TEST_F(AIScriptTableTest, WithEveryTypeEachRowIsRegisteredUnderConsecutiveIds) {
  // The fixture's own host has already logged the two refused Gate rows. Remembering the log's
  // length lets the last check search just what the new registration writes.
  const size_t logBefore = LogText().size();
  FreeScriptHost();
  // Order matters: the built-in types first, then Gate, which borrows from Building, and the AI
  // functions last, since a row is refused when a type in its text does not exist yet.
  static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterGateType, RegisterUnitScriptFunctions,
                                                RegisterAIScriptFunctions};
  ASSERT_EQ(InitScriptHost(routines, 4, nullptr), nullptr);
  // Fetched after InitScriptHost, because the host that existed before was freed above.
  const ScriptHost* h = GetScriptHost();
  const uint16_t first = GetAIScriptRowId("NumSquads", "int (int)");
  ASSERT_GT(first, 0);
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    const ExpectedRow& want = kExpected[i];
    const uint16_t id = GetAIScriptRowId(want.name, want.text);
    // Stricter than the samples in the earlier test: each of the 269 rows must have exactly the id
    // of its position. A refused row would give 0, and two rows with the same name and text could
    // not both match.
    EXPECT_EQ(id, first + i) << want.name << " " << want.text;
    EXPECT_EQ(h->HandlerName(id), ReadableText(want)) << "row " << i + 1;
  }
  EXPECT_EQ(GetAIScriptRowId("NeedTraining", nullptr), first + 249);
  EXPECT_EQ(GetAIScriptRowId("LsaStr", nullptr), first + 268);
  // ScrollTo is the one latent row in the table, so it stands for the whole kind: the host must
  // have stored it as latent and not as a plain handler.
  EXPECT_EQ(h->Handler(GetAIScriptRowId("ScrollTo", nullptr)).kind, ScriptHandlerKind::kLatent);
  EXPECT_EQ(LogText().find("not registered", logBefore), std::string::npos) << "no row refused";
}

// Reads the log written while the fixture set up its host. The message names the function and its
// text, which tells a maintainer which overload was refused.
TEST_F(AIScriptTableTest, ARefusedRowIsLoggedAndKeepsItsId) {
  // The fixture has no gate type: the two gate rows are refused.
  const std::string log = LogText();
  EXPECT_NE(log.find("AI script function Gate::Inside (bool (Gate, Squad)) not registered"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Gate::Outside"), std::string::npos);
  const uint16_t first = GetAIScriptRowId("NumSquads", nullptr);
  EXPECT_EQ(GetAIScriptRowId("Settlement::UpgradeBestBarrack", nullptr), first + 226);
}

// Counts the calls of the two replacement handlers, so the test can tell a 7 from a replacement
// apart from any other source, and later show that neither ran again.
int32_t g_handled = 0;
// Follows the contract of a native: take the arguments off the script stack, push the result,
// return 0 for success. The argument must be popped although its value is not used, or it would
// stay on the stack under the result.
int32_t NumSquadsSeven(ScriptStack* s, const uint8_t*) {
  ++g_handled;
  s->PopInt();
  s->PushInt(7);
  return 0;
}

// Pops nothing, as the signature "int" is a result without parameters.
int32_t AIGetPlayerSeven(ScriptStack* s, const uint8_t*) {
  ++g_handled;
  s->PushInt(7);
  return 0;
}

// Swaps two handlers after registration, runs them, then takes them back. The fingerprint and both
// ids are read before the swap, so the later comparisons show that changing the code behind a row
// leaves bytecode compiled against it valid.
TEST_F(AIScriptTableTest, AHandlerGivenLaterKeepsTheIdAndTheFingerprint) {
  const uint32_t fingerprint = GetScriptHost()->Fingerprint();
  const uint16_t id = GetAIScriptRowId("AIGetPlayer", nullptr);
  const uint16_t numSquads = GetAIScriptRowId("NumSquads", nullptr);
  ASSERT_TRUE(SetAIScriptHandler("AIGetPlayer", "int", AIGetPlayerSeven));
  ASSERT_TRUE(SetAIScriptHandler("NumSquads", "int (int)", NumSquadsSeven));
  // The name exists but the text does not match its row, so nothing is changed and the answer is
  // false; the next call fails on the name.
  EXPECT_FALSE(SetAIScriptHandler("NumSquads", "int (str)", NumSquadsSeven));
  EXPECT_FALSE(SetAIScriptHandler("NoSuchFunction", nullptr, NumSquadsSeven));
  RunText("{ Note(NumSquads(1)); Note(AIGetPlayer()); }");
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(g_handled, 2);
  EXPECT_EQ(GetScriptHost()->Fingerprint(), fingerprint);
  EXPECT_EQ(GetAIScriptRowId("AIGetPlayer", nullptr), id);
  EXPECT_EQ(GetAIScriptRowId("NumSquads", nullptr), numSquads);
  // Taking the handler back restores the row's own (player 17 has no
  // squads; outside an AI script there is no AI player).
  ASSERT_TRUE(SetAIScriptHandler("AIGetPlayer", nullptr, nullptr));
  ASSERT_TRUE(SetAIScriptHandler("NumSquads", nullptr, nullptr));
  // Emptied so that the final check covers the run with the restored handlers alone.
  reports.clear();
  RunText("{ Note(NumSquads(17)); Note(AIGetPlayer()); }");
  // g_notes keeps the two sevens of the first run; the two zeros come from the rows' own handlers.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{7, 7, 0, 0}));
  EXPECT_TRUE(reports.empty());
  // Still 2 after four calls from scripts: the last two did not reach the replacements.
  EXPECT_EQ(g_handled, 2);
}

// Calls the type callbacks directly on a small hand-made stack, with no script involved. The count
// taken before the list is allocated is the measure: it would be one higher at the end if destroy
// did not free the slot.
TEST_F(AIScriptTableTest, ASquadListVariableFreesItsListWhenItGoes) {
  const int32_t before = CountSquadListsInUse();
  const int32_t slot = AllocSquadList();
  ASSERT_GE(slot, 0);
  ScriptStack stack;
  uint8_t buffer[16] = {};
  // An empty stack has sp at base, and pushes move sp up towards end. The test keeps one value on
  // it at a time, so 16 bytes are enough.
  stack.base = stack.sp = buffer;
  stack.end = buffer + sizeof buffer;
  SquadListDefault(&stack, nullptr);
  EXPECT_EQ(stack.PopInt(), -1);
  stack.PushInt(slot);
  SquadListDestroy(&stack, nullptr);
  // Back at the start of the buffer: destroy has taken the slot number off the stack as well as
  // freeing the list.
  EXPECT_EQ(stack.sp, buffer);
  EXPECT_EQ(CountSquadListsInUse(), before);
  // -1 is what a SquadList variable holds until it is given a list. Destroying it must free
  // nothing, so the count stays the same.
  stack.PushInt(-1);
  SquadListDestroy(&stack, nullptr);
  EXPECT_EQ(CountSquadListsInUse(), before);
}

}  // namespace
