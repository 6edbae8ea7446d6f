// Settlement::CanResearch and Settlement::Research when a building of the
// settlement offers the upgrade: its class's command list holds the
// upgrade's command id, resolved through the command registry.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/economy_natives.h"
#include "ai/zone_natives_test_support.h"
#include "game/objects/cmd.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/environment.h"
#include "game/shell/cmd_registry.h"

namespace {

using V = std::vector<int32_t>;

// The Lab is a building whose class has a method named after each upgrade command, so a researched
// upgrade shows as that method in its queue.
class ResearchTest : public ai_test::ZoneNativesTest {
 protected:
  void WriteScripts() override {
    ZoneNativesTest::WriteScripts();
    // The long sleep keeps a started upgrade running while the busy case is tested.
    dir.Write("s/study.vs", "// void, Obj this\n{ Sleep(100000); }\n");
    dir.Write("classes/z_lab.sc.xml",
              "<class id='Lab' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='100'/>"
              "<method sig='walls' vs='s/study.vs'/><method sig='armour' vs='s/study.vs'/></class>");
  }
  void SetUp() override {
    ZoneNativesTest::SetUp();
    saved = g_cmdRegistry;
    g_cmdRegistry = &registry;
    ownEnvironment = g_environment == nullptr;
    if (ownEnvironment) CreateEnvironment();
    // The pointers are kept because the Lab's command list below needs the registered ids.
    walls = Add("walls", 100, 50, "NameSet, Walls, 1");
    armour = Add("armour", 400, 0, "NamePlr, Armour, 1");
    Add("feast", 0, 0, "");
    st = Settled("Townhall", 1, TPoint{1000, 1000}, 1);
    ASSERT_NE(st, nullptr);
    ASSERT_NE(st->GetWarehouse(), nullptr);
    st->GetWarehouse()->cur_gold = 1000;
    st->GetWarehouse()->cur_food = 1000;
    lab = Building("Lab", st, TPoint{1100, 1000});
    ASSERT_NE(lab, nullptr);
    lab->SetPlayer(1);
    // Feast is left out of the list, so that one known command is offered by no building.
    Class("Lab")->AddCommand(static_cast<uint32_t>(walls->id));
    Class("Lab")->AddCommand(static_cast<uint32_t>(armour->id));
    // Only an idle building is given research, so the tests depend on this start.
    ASSERT_EQ(lab->GetMethod(), "idle");
  }
  void TearDown() override {
    if (ownEnvironment) DestroyEnvironment();
    g_cmdRegistry = saved;
    ZoneNativesTest::TearDown();
  }
  TUCmdInfo* Add(const char* name, int32_t gold, int32_t food, const char* param) {
    auto* info = new TUCmdInfo();
    info->name = name;
    info->costgold = gold;
    info->costfood = food;
    info->param = param;
    registry.AddCommandInfo(info);
    return info;
  }
  std::string Key(const std::string& rest) { return "/" + AIEnvironmentRoot() + "/" + rest; }
  // The methods of the lab's queue in order.
  std::vector<std::string> Queue() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < lab->GetCommandCount(); ++i) out.push_back(lab->GetCommand(static_cast<uint32_t>(i))->method);
    return out;
  }
  CCmdRegistry registry;
  CCmdRegistry* saved = nullptr;
  bool ownEnvironment = false;
  CZNSettlement* st = nullptr;
  CZNBuilding* lab = nullptr;
  TUCmdInfo* walls = nullptr;
  TUCmdInfo* armour = nullptr;
};

TEST_F(ResearchTest, CanResearchWhileAnIdleBuildingOffersItAndItIsNeitherDoneNorUnderWay) {
  // Walls is a settlement upgrade and armour a player upgrade, so running the same pair after each
  // change of flags covers both kinds of key.
  const std::string both = B("IdxToSet(0).CanResearch(\"walls\")") + B("IdxToSet(0).CanResearch(\"armour\")");
  EXPECT_EQ(Run(both), (V{1, 1}));
  // Feast costs nothing, so the price cannot be what refuses it.
  EXPECT_EQ(Run(B("IdxToSet(0).CanResearch(\"feast\")")), (V{0})) << "no building offers it";
  g_environment->WriteString(Key("Settlement0/Walls").c_str(), "researching");
  g_environment->WriteString(Key("Player2/Armour").c_str(), "researched");
  EXPECT_EQ(Run(both), (V{0, 0}));
  // Only "researched" and "researching" block an upgrade; an unrelated word or an empty string
  // does not.
  g_environment->WriteString(Key("Settlement0/Walls").c_str(), "planned");
  g_environment->WriteString(Key("Player2/Armour").c_str(), "");
  EXPECT_EQ(Run(both), (V{1, 1})) << "any other flag value";
  EXPECT_TRUE(reports.empty());
}

TEST_F(ResearchTest, ResearchGivesTheIdleBuildingTheUpgradesCommandWhenAffordable) {
  // One short of the 50 food the walls cost; exactly 50 is enough below.
  st->GetWarehouse()->cur_food = 49;
  Run("IdxToSet(0).Research(\"walls\");");
  EXPECT_EQ(Queue(), (std::vector<std::string>{"idle"})) << "food short";
  st->GetWarehouse()->cur_food = 50;
  Run("IdxToSet(0).Research(\"walls\");");
  const std::vector<std::string> queue = Queue();
  // Stops the test before back() is called on an empty vector, which would be undefined.
  ASSERT_FALSE(queue.empty());
  EXPECT_EQ(queue.back(), "walls");
  // Busy now: CanResearch and a second Research find no idle building.
  RunUntil(Sync()->GetCurrentTime() + 1000);
  ASSERT_EQ(lab->GetMethod(), "walls");
  // The armour has no flag and is offered by the Lab, so the 0 comes from the building being busy.
  EXPECT_EQ(Run(B("IdxToSet(0).CanResearch(\"armour\")")), (V{0}));
  const size_t before = Queue().size();
  Run("IdxToSet(0).Research(\"armour\");");
  EXPECT_EQ(Queue().size(), before);
  EXPECT_TRUE(reports.empty());
}

TEST_F(ResearchTest, ABuildingOfAnotherSettlementDoesNotCount) {
  // This settlement has the same owner and, below, ample stock, so only its lack of a Lab can
  // refuse the walls.
  CZNSettlement* other = Settled("Townhall", 1, TPoint{1500, 1000}, 2);
  ASSERT_NE(other, nullptr);
  other->GetWarehouse()->cur_gold = 1000;
  other->GetWarehouse()->cur_food = 1000;
  EXPECT_EQ(Run(B("IdxToSet(1).CanResearch(\"walls\")")), (V{0}));
  Run("IdxToSet(1).Research(\"walls\");");
  EXPECT_EQ(Queue(), (std::vector<std::string>{"idle"}));
}

}  // namespace
