// The economy functions of the AI scripts: upgrade flags of settlements and
// players, command costs, the reserve and its reservation rules, the
// affordability forms with and without the reserve, the technology budget,
// and the reports for missing settlements, commands and upgrades.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/economy_natives.h"
#include "ai/zone_natives_test_support.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/env_functions.h"
#include "game/scriptapi/environment.h"
#include "game/shell/cmd_registry.h"

namespace {

using V = std::vector<int32_t>;

// Each test gets a command registry of its own behind g_cmdRegistry and one settlement with script
// index 0. The keys number its owner in two ways: upgrade flags lie below Player2, while the gold
// counters end in 1.
class EconomyNativesTest : public ai_test::ZoneNativesTest {
 protected:
  void SetUp() override {
    ZoneNativesTest::SetUp();
    saved = g_cmdRegistry;
    g_cmdRegistry = &registry;
    // An environment that already exists is used as it is; only one created here is destroyed in
    // TearDown.
    ownEnvironment = g_environment == nullptr;
    if (ownEnvironment) CreateEnvironment();
    Add("barracks", 300, 20, 2, "");
    // The flag is kept under the name after NamePlr, below the player's key: Player2/Armour, not
    // armour.
    Add("armour", 400, 0, 0, "SetsPlr, x, 1, NamePlr, Armour, 1");
    // NameSet places the flag below the settlement's key. The blanks around the words test that
    // they are trimmed, since the tests write Settlement0/Walls.
    Add("walls", 100, 50, 0, " NameSet , Walls , 1");
    // Without a NameSet or NamePlr entry the command has no flag to look up, so IsResearched
    // answers 0 for it without a report.
    Add("feast", 0, 80, 0, "SetsSet, y, 2");
    st = Settled("Townhall", 1, TPoint{1000, 1000}, 1);
    ASSERT_NE(st, nullptr);
    ASSERT_NE(st->GetWarehouse(), nullptr);
    st->population = 5;
  }
  // Undoes SetUp in reverse: the global must let go of the registry before the fixture, which
  // holds it as a member, is destroyed.
  void TearDown() override {
    if (ownEnvironment) DestroyEnvironment();
    g_cmdRegistry = saved;
    ZoneNativesTest::TearDown();
  }
  void Add(const char* name, int32_t gold, int32_t food, int32_t pop, const char* param) {
    auto* info = new TUCmdInfo();
    info->name = name;
    info->costgold = gold;
    info->costfood = food;
    info->costpop = pop;
    info->param = param;
    registry.AddCommandInfo(info);
  }
  std::string Key(const std::string& rest) { return "/" + AIEnvironmentRoot() + "/" + rest; }
  void Stock(int32_t gold, int32_t food) {
    st->GetWarehouse()->cur_gold = gold;
    st->GetWarehouse()->cur_food = food;
  }
  CCmdRegistry registry;
  CCmdRegistry* saved = nullptr;
  bool ownEnvironment = false;
  CZNSettlement* st = nullptr;
};

const char kS[] = "IdxToSet(0)";

// The first argument may be a settlement or a player number. For a player upgrade such as armour,
// the settlement form answers from its owner's key, so the flag at Player2 makes the first call 1.
TEST_F(EconomyNativesTest, UpgradeFlagsOfSettlementsAndPlayers) {
  g_environment->WriteString(Key("Player2/Armour").c_str(), "researched");
  g_environment->WriteString(Key("Player3/Armour").c_str(), "researching");
  g_environment->WriteString(Key("Settlement0/Walls").c_str(), "researching");
  EXPECT_EQ(Run(B("IsResearched(IdxToSet(0), \"armour\")") + B("IsResearching(IdxToSet(0), \"armour\")") +
                B("IsResearched(IdxToSet(0), \"walls\")") + B("IsResearching(IdxToSet(0), \"walls\")") +
                B("IsResearched(IdxToSet(0), \"feast\")") + B("IsResearched(2, \"armour\")") +
                B("IsResearching(3, \"armour\")") + B("IsResearched(3, \"armour\")")),
            (V{1, 0, 0, 1, 0, 1, 1, 0}));
  EXPECT_TRUE(reports.empty());
  // Each of these calls adds one report, in call order: a settlement upgrade asked of a player, an
  // unknown name, a settlement index that does not exist, and an unknown name again.
  EXPECT_EQ(Run(B("IsResearched(2, \"walls\")") + B("IsResearched(IdxToSet(0), \"nothing\")") +
                B("IsResearching(IdxToSet(9), \"walls\")") + B("IsResearching(2, \"nothing\")")),
            (V{0, 0, 0, 0}));
  EXPECT_EQ(reports, (std::vector<std::string>{"Walls is not player upgrade", "No such upgrade nothing",
                                               "Parameter #1 in function 'IsResearching' is uninitialized or invalid object.",
                                               "No such upgrade nothing"}));
  reports.clear();
}

// The AI's keys begin with the current map's name, as the game's own player
// keys do: an upgrade flag the game's scripts wrote is the one the AI reads.
TEST_F(EconomyNativesTest, KeysBeginWithTheMapName) {
  game->MountMap("Hills");  // no such folder: only the name counts
  EXPECT_EQ(AIEnvironmentRoot(), "Hills");
  // The key comes from the game's PlayerEnvKey rather than from Key, so the test fails if the two
  // ways of building it diverge.
  g_environment->WriteString(PlayerEnvKey(2, "Armour").c_str(), "researched");
  EXPECT_EQ(Run(B("IsResearched(2, \"armour\")")), (V{1}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(EconomyNativesTest, CostsAndSpendingCounters) {
  // The 7 and 8 show that the call writes its outputs: they become 300 and 20. The unknown command
  // then leaves both variables as they were. Spending adds up with its sign, so 1500 and -200 give
  // 1300.
  EXPECT_EQ(Run("a = 7; b = 8; " + B("GetCmdCost(\"barracks\", a, b)") + "Note(a); Note(b); " +
                B("GetCmdCost(\"nothing\", a, b)") + "Note(a); Note(b); " +
                std::string(kS) + ".SpentGoldOnArmy(1500); " + kS + ".SpentGoldOnArmy(-200); " + kS +
                ".SpentGoldOnTech(70); Note(" + kS + ".GoldSpentOnArmy()); Note(" + kS + ".GoldSpentOnTech());"),
            (V{1, 300, 20, 0, 300, 20, 1300, 70}));
  EXPECT_EQ(g_environment->ReadInt(Key("Settlement0/GoldSpentOnArmy1").c_str()), 1300);
  EXPECT_TRUE(reports.empty()) << "an unknown command costs silently";
}

TEST_F(EconomyNativesTest, ReserveAndAffordability) {
  // Reserve 20 since 1000, the army at 1500: 100 set aside.
  g_environment->WriteInt(Key("Settlement0/GoldSpentOnArmy1").c_str(), 1000);
  // ReserveFor notes the spending so far, 1000, as its start, so the reserve is 0 at first. After
  // 500 more it is 20 percent of 1500 - 1000, that is 100; counting from zero would give 300.
  EXPECT_EQ(Run(B(std::string(kS) + ".ReserveFor(\"walls\", 20)") + "Note(" + kS + ".Reserve()); " + kS +
                ".SpentGoldOnArmy(500); Note(" + kS + ".Reserve());"),
            (V{1, 0, 100}));
  // With 100 of the 150 gold set aside, 50 is free for plain amounts. The walls may use their own
  // reserve, so their 100 is held against the full 150, while two walls need 200.
  Stock(150, 60);
  const struct {
    std::string call;
    bool expected;
  } cases[] = {
      {"CanAfford(100, 0)", false}, {"CanAfford(50, 0)", true},    {"CanAfford(0, 0)", true},
      {"CanAfford(0, 61)", false},  {"CanAfford(\"walls\")", true}, {"CanAfford(\"walls\", 2)", false},
      {"CanAfford(\"barracks\")", false}, {"CanAfford(\"feast\")", false}, {"CanAfford(\"feast\", 0)", true},
      // The same percentage again, then another command while one runs.
      {"ReserveFor(\"walls\", 20)", true}, {"ReserveFor(\"barracks\", 20)", false},
      // With a budget of 100 the tech fits as long as army + gold covers the reserve.
      {"CheckTechBudget(\"armour\", 100)", true}, {"CheckTechBudget(\"armour\", 0)", false},
      // The reserve of 100 covers the walls' 100.
      {"CheckTechBudget(\"walls\", 0)", true},
  };
  // The rows share one settlement and run in order, so the ReserveFor rows must leave the walls'
  // reservation standing for the budget rows after them.
  for (const auto& c : cases) EXPECT_EQ(Run(B(std::string(kS) + "." + c.call)), V{c.expected ? 1 : 0}) << c.call;
  EXPECT_EQ(g_environment->ReadInt(Key("Settlement0/ReservedAt1").c_str()), 1000) << "an adjusting call keeps it";
  // Another percentage for the same command keeps the start.
  EXPECT_EQ(Run(B(std::string(kS) + ".ReserveFor(\"walls\", 40)") + "Note(" + kS + ".Reserve());"), (V{1, 200}));
  // A new reservation after stopping starts empty.
  EXPECT_EQ(Run(std::string(kS) + ".StopReserving(); Note(" + kS + ".Reserve()); " +
                B(std::string(kS) + ".ReserveFor(\"barracks\", 50)") + "Note(" + kS + ".Reserve()); " + kS +
                ".SpentGoldOnArmy(100); Note(" + kS + ".Reserve());"),
            (V{0, 1, 0, 50}));
  EXPECT_EQ(g_environment->ReadString(Key("Settlement0/ReserveFor1").c_str()), "barracks");
  EXPECT_TRUE(reports.empty());
}

TEST_F(EconomyNativesTest, TechBudgetArithmetic) {
  // army 1000, tech spent 200, gold 300, no reserve: (200 + 400) <= (1000 + 300 + 200 + 400) * b / 100.
  g_environment->WriteInt(Key("Settlement0/GoldSpentOnArmy1").c_str(), 1000);
  g_environment->WriteInt(Key("Settlement0/GoldSpentOnTech1").c_str(), 200);
  // The 300 gold is less than the armour's 400: the budget check weighs shares of spending and
  // does not ask whether the price can be paid now.
  Stock(300, 0);
  // The left side is 600 and the total 1900. A budget of 32 allows 608 and passes, 31 allows 589
  // and fails; 0 and below allow nothing.
  const struct {
    int32_t budget;
    bool expected;
  } cases[] = {{32, true}, {31, false}, {100, true}, {0, false}, {-5, false}};
  for (const auto& c : cases)
    EXPECT_EQ(Run(B(std::string(kS) + ".CheckTechBudget(\"armour\", " + std::to_string(c.budget) + ")")),
              V{c.expected ? 1 : 0})
        << c.budget;
}

TEST_F(EconomyNativesTest, MissingSettlementsAndCommandsAreReported) {
  const std::string s9 = "IdxToSet(9)";
  // Calls that return a value note 0; those that return nothing show only in the reports. The last
  // call names a known settlement and upgrade, and is 0 without a report because no building
  // offers the walls.
  EXPECT_EQ(Run(B(s9 + ".CanAfford(1, 1)") + B(s9 + ".CanAfford(\"walls\")") + B(s9 + ".CanAfford(\"walls\", 2)") +
                B(s9 + ".CanResearch(\"walls\")") + "Note(" + s9 + ".Reserve()); " + s9 + ".StopReserving(); " +
                B(s9 + ".ReserveFor(\"walls\", 5)") + s9 + ".Research(\"walls\"); Note(" + s9 +
                ".GoldSpentOnArmy()); " + s9 + ".SpentGoldOnArmy(5); Note(" + s9 + ".GoldSpentOnTech()); " + s9 +
                ".SpentGoldOnTech(5); " + B(s9 + ".CheckTechBudget(\"walls\", 5)") +
                B(std::string(kS) + ".CanAfford(\"nothing\")") + B(std::string(kS) + ".ReserveFor(\"nothing\", 5)") +
                B(std::string(kS) + ".CheckTechBudget(\"nothing\", 5)") + B(std::string(kS) + ".CanResearch(\"nothing\")") +
                std::string(kS) + ".Research(\"nothing\"); " + B(std::string(kS) + ".CanResearch(\"walls\")")),
            (V{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const std::string p = "Parameter #1 in function '";
  const std::string q = "' is uninitialized or invalid object.";
  EXPECT_EQ(reports, (std::vector<std::string>{
                         p + "CanAfford" + q, p + "CanAfford" + q, p + "CanAfford" + q, p + "CanResearch" + q,
                         p + "Settlement::Reserve" + q, p + "Settlement::StopReserving" + q,
                         p + "Settlement::ReserveFor" + q, p + "Settlement::Research" + q,
                         p + "Settlement::GoldSpentOnArmy" + q, p + "Settlement::SpentGoldOnArmy" + q,
                         p + "Settlement::GoldSpentOnTech" + q, p + "Settlement::SpentGoldOnTech" + q,
                         p + "Settlement::CheckTechBudget" + q, "No such command nothing", "No such command nothing",
                         "No such command nothing", "No such upgrade nothing", "No such upgrade nothing"}));
  reports.clear();
}

}  // namespace
