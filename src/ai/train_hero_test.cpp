// SquadList::Train and heroes' armies: a unit sent to train leaves its
// hero's army first; a unit only sent to enter the barrack keeps it.
#include <vector>

#include <gtest/gtest.h>

#include "ai/economy_natives.h"
#include "ai/train_natives.h"
#include "ai/zone_natives_test_support.h"
#include "game/objects/cmd.h"
#include "game/objects/hero.h"
#include "game/scriptapi/environment.h"
#include "script/script_stack.h"

namespace {

// Gives player index 1 a barrack and a hero with room for followers, then runs one training step
// on a squad of those followers. Whether a unit keeps its hero depends on which group the step
// puts it in.
class TrainHeroTest : public ai_test::ZoneNativesTest {
 protected:
  void WriteScripts() override {
    ZoneNativesTest::WriteScripts();
    dir.Write("classes/z_chief.sc.xml", "<class id='Chief' parent='Dummy' cpp_class='CZNHero'/>");
  }
  void SetUp() override {
    ZoneNativesTest::SetUp();
    // An environment that already exists is used and left standing; only one created here is
    // destroyed in TearDown.
    ownEnvironment = g_environment == nullptr;
    if (ownEnvironment) CreateEnvironment();
    // Environment paths count players from 1, so Player2 is player index 1, the owner of the
    // units. A maximum below 2 would make every unit untrainable.
    g_environment->WriteInt(("/" + AIEnvironmentRoot() + "/Player2/maxtrainlevel").c_str(), 5);
    barrack = Settled("Townhall", 1, TPoint{1000, 1000}, 1);
    ASSERT_NE(barrack, nullptr);
    chief = KindOf<CZNHero>(Unit(1, TPoint{520, 500}, "Chief"));
    ASSERT_NE(chief, nullptr);
    chief->maxarmy = 10;
  }
  void TearDown() override {
    FreeSquadList(list);
    if (ownEnvironment) DestroyEnvironment();
    ZoneNativesTest::TearDown();
  }
  // A trainable unit of the chief's army, already training when asked.
  CZNUnit* Follower(bool training) {
    CZNUnit* u = Unit(1, TPoint{500, 500}, "Trainee");
    u->health = 50;
    EXPECT_TRUE(u->AttachHero(chief));
    // A queued "train" is enough to make the step count the unit as training, since it searches
    // the whole queue.
    if (training) u->AddCommand(CreateCommand(u, "train", 0, CmdArgs{}), false);
    return u;
  }
  int32_t Train(std::vector<CZNUnit*> units, int32_t stopOn) {
    TZNSquad* squad = Squad(1, 10, 1, 1, units);
    list = AllocSquadList();
    AppendSquad(list, squad->id);
    alignas(8) uint8_t buffer[64] = {};
    ScriptStack stack;
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    // Pushed in the order of the script signature: list, train state 7, enter state 8, stop
    // threshold, start threshold 1, building to enter. The handler pops them in reverse.
    stack.PushInt(list);
    stack.PushInt(7);
    stack.PushInt(8);
    stack.PushInt(stopOn);
    stack.PushInt(1);
    stack.PushRef(ScriptRef{barrack->centralbuilding, 0});
    AISquadListTrain(&stack, nullptr);
    const int32_t r = stack.PopInt();
    EXPECT_EQ(stack.sp, buffer);
    return r;
  }
  bool ownEnvironment = false;
  int32_t list = -1;
  CZNSettlement* barrack = nullptr;
  CZNHero* chief = nullptr;
};

TEST_F(TrainHeroTest, UnitsSentToTrainLeaveTheirHero) {
  CZNUnit* a = Follower(false);
  CZNUnit* b = Follower(false);
  ASSERT_EQ(chief->ArmySize(), 2);
  // Nobody is training and 2 trainable units reach the start threshold of 1, so both are sent to
  // train and detached.
  EXPECT_EQ(Train({a, b}, 5), 1) << "training starts";
  EXPECT_EQ(a->hero, 0xFFFF);
  EXPECT_EQ(b->hero, 0xFFFF);
  EXPECT_EQ(chief->ArmySize(), 0);
}

TEST_F(TrainHeroTest, UnitsSentToEnterKeepTheirHero) {
  CZNUnit* a = Follower(true);
  CZNUnit* b = Follower(false);
  // One training and one trainable unit make 2, which is not above 5, so training stops. Both go
  // to the enter group, which is never detached.
  EXPECT_EQ(Train({a, b}, 5), 3) << "together 2, not above 5: everybody enters";
  EXPECT_EQ(a->hero, chief->handle);
  EXPECT_EQ(b->hero, chief->handle);
  EXPECT_EQ(chief->ArmySize(), 2);
}

}  // namespace
