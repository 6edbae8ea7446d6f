// SquadList::Train: the truncated offsets of the walk out of a holder, and the training decisions over a list of squads: start,
// continue, stop with everybody entering, units that cannot train, and
// lists that are not live.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/economy_natives.h"
#include "ai/train_natives.h"
#include "ai/zone_natives_test_support.h"
#include "game/objects/cmd.h"
#include "game/objects/holder.h"
#include "game/scriptapi/environment.h"
#include "script/script_stack.h"

namespace {

// Pi taken as 3.1415 leaves 90 degrees just short of the axis; angles outside
// 0..359 wrap.
TEST(TrainDirections, OffsetsTruncateTowardZero) {
  // At 359 degrees and 228 units the exact sine would give -3.98, cut to -3; with 3.1415 the
  // product is about -4.02, cut to -4. At 270 degrees 10000 units are needed before the small
  // cosine error shows as -1. The angles -1 and 719 must give the same as 359.
  const struct {
    int32_t a, d, dx, dy;
  } cases[] = {{90, 164, 0, 163},  {180, 164, -163, 0}, {359, 228, 227, -4}, {0, 100, 100, 0},
               {45, 1000, 707, 707}, {-1, 228, 227, -4}, {719, 228, 227, -4}, {270, 10000, -1, -9999}};
  for (const auto& c : cases) {
    int32_t dx = 0, dy = 0;
    TrainOffset(c.a, c.d, &dx, &dy);
    EXPECT_EQ(dx, c.dx) << c.a;
    EXPECT_EQ(dy, c.dy) << c.a;
  }
}

// Runs single training steps for player index 1 on hand-made squads and compares the returned code
// and the units' queues with what the thresholds ask for. The list belongs to the fixture, which
// releases it in TearDown.
class TrainNativesTest : public ai_test::ZoneNativesTest {
 protected:
  void SetUp() override {
    ZoneNativesTest::SetUp();
    ownEnvironment = g_environment == nullptr;
    if (ownEnvironment) CreateEnvironment();
    SetMaxLevel(5);
    barrack = Settled("Townhall", 1, TPoint{1000, 1000}, 1);
    ASSERT_NE(barrack, nullptr);
  }
  void TearDown() override {
    FreeSquadList(list);
    if (ownEnvironment) DestroyEnvironment();
    ZoneNativesTest::TearDown();
  }
  // The environment counts players from 1, so the units of player index 1 read their limit from
  // Player2.
  void SetMaxLevel(int32_t level) {
    g_environment->WriteInt(("/" + AIEnvironmentRoot() + "/Player2/maxtrainlevel").c_str(), level);
  }
  CZNUnit* Trainee(bool training = false, const char* cls = "Trainee") {
    CZNUnit* u = Unit(1, TPoint{500, 500}, cls);
    if (!u) return nullptr;
    // Enough health to pass the half-health test; WhoCanTrain sets other values afterwards.
    u->health = 50;
    if (training) {
      CZNCmd* c = CreateCommand(u, "train", 0, CmdArgs{});
      EXPECT_NE(c, nullptr);
      u->AddCommand(c, false);
    }
    return u;
  }
  void List(std::vector<TZNSquad*> squads) {
    // Releases the list of an earlier call, so a test may build several in turn and only the last
    // is left for TearDown.
    FreeSquadList(list);
    list = AllocSquadList();
    for (TZNSquad* q : squads) AppendSquad(list, q->id);
  }
  // Takes the stop threshold first, as the script signature does. The squad states 7 and 8 are
  // fixed, since only the decision and the orders are checked.
  int32_t Train(int32_t stopOn, int32_t startOn) {
    alignas(8) uint8_t buffer[64] = {};
    ScriptStack stack;
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    stack.PushInt(list);
    stack.PushInt(7);
    stack.PushInt(8);
    stack.PushInt(stopOn);
    stack.PushInt(startOn);
    stack.PushRef(ScriptRef{barrack->centralbuilding, 0});
    AISquadListTrain(&stack, nullptr);
    const int32_t r = stack.PopInt();
    // Six arguments were popped and one int was pushed, which is already taken off, so the stack
    // is empty again.
    EXPECT_EQ(stack.sp, buffer);
    return r;
  }
  // The method names from the front of the queue to its back; the order given last is at the back.
  static std::vector<std::string> Queue(const CZNUnit* u) {
    std::vector<std::string> q;
    for (int32_t i = 0; i < u->GetCommandCount(); ++i) q.push_back(u->GetCommand(static_cast<uint32_t>(i))->method);
    return q;
  }
  bool ownEnvironment = false;
  int32_t list = -1;
  CZNSettlement* barrack = nullptr;
};

TEST_F(TrainNativesTest, ContinueOrStopByTheThresholds) {
  // Three training and two trainable units make 5. That is above 4, so training continues (2), but
  // not above 5, so it stops (3).
  for (int32_t stopOn : {4, 5}) {
    std::vector<CZNUnit*> units;
    for (int i = 0; i < 3; ++i) units.push_back(Trainee(true));
    for (int i = 0; i < 2; ++i) units.push_back(Trainee());
    List({Squad(1, 10, 1, 1, {units[0], units[1], units[2], units[3], units[4]})});
    const int32_t result = Train(stopOn, 1);
    if (stopOn == 4) {
      EXPECT_EQ(result, 2);
      // Only the two units that were not training yet get a new order.
      for (int i = 3; i < 5; ++i) EXPECT_EQ(Queue(units[i]).back(), "train") << i;
    } else {
      EXPECT_EQ(result, 3);
      // On a stop, the units in training are sent to enter along with the trainable ones.
      for (CZNUnit* u : units) EXPECT_EQ(Queue(u).back(), "enter");
    }
    EXPECT_EQ(GetSquadList(list)->cursor, 0u);
  }
}

TEST_F(TrainNativesTest, WhoCanTrain) {
  // A health of 24 is just under half of the maximum and 25 just reaches it. BaseMage is refused
  // by its class, and maximum levels of 1 and 0 are below the least useful one, 2.
  const struct {
    int32_t health;
    const char* cls;
    int32_t maxLevel;
    bool trains;
  } cases[] = {{24, "Trainee", 5, false}, {25, "Trainee", 5, true}, {50, "BaseMage", 5, false},
               {50, "Trainee", 1, false}, {50, "Trainee", 0, false}, {50, "Soldier", 5, false}};
  for (const auto& c : cases) {
    SetMaxLevel(c.maxLevel);
    CZNUnit* u = Trainee(false, c.cls);
    ASSERT_NE(u, nullptr);
    u->health = c.health;
    List({Squad(1, 10, 1, 1, {u})});
    // A unit that cannot train is sent to enter instead.
    EXPECT_EQ(Train(0, 1), c.trains ? 1 : 4) << c.health << " " << c.cls;
    if (c.trains) {
      EXPECT_EQ(Queue(u).back(), "train");
    }
    // For the Soldier only the returned 4 is checked, not its queue.
    if (!c.trains && std::string(c.cls) != "Soldier") {
      EXPECT_EQ(Queue(u).back(), "enter");
    }
  }
}

TEST_F(TrainNativesTest, ListsThatAreNotLiveChangeNothing) {
  CZNUnit* u = Trainee();
  TZNSquad* q = Squad(1, 10, 1, 1, {u});
  const std::vector<std::string> before = Queue(u);
  list = -1;
  EXPECT_EQ(Train(0, 1), 0);
  List({q});
  // The list has one entry, so a cursor of 1 is at the end and the step returns before it reads
  // any squad.
  GetSquadList(list)->cursor = 1;
  EXPECT_EQ(Train(0, 1), 0);
  EXPECT_EQ(Queue(u), before);
  q->flags |= SF_NOAI;
  // Live again, so the 0 now comes from the flag: the squad is skipped, no unit is counted, and 0
  // trainable units stay below the start threshold of 1.
  GetSquadList(list)->cursor = 0;
  EXPECT_EQ(Train(0, 1), 0) << "an SF_NOAI squad is not touched";
  EXPECT_EQ(Queue(u), before);
}

TEST_F(TrainNativesTest, ATraineeInAHolderWalksOutFirst) {
  CZNUnit* inside = Trainee();
  CZNUnit* outside = Trainee();
  ASSERT_NE(barrack->GetHolder(), nullptr);
  inside->EnterHolder(barrack->GetHolder(), true);
  ASSERT_NE(inside->holder, 0xFFFF);
  List({Squad(1, 10, 1, 1, {inside, outside})});
  // Two trainable units just reach the start threshold of 2; the one inside counts like the one
  // outside.
  EXPECT_EQ(Train(0, 2), 1);
  const std::vector<std::string> q = Queue(inside);
  ASSERT_GE(q.size(), 2u);
  // Counted from the back, since an earlier command may still stand in front of the two new ones.
  EXPECT_EQ(q[q.size() - 2], "move");
  EXPECT_EQ(q.back(), "train");
  const std::vector<std::string> out = Queue(outside);
  // A unit that is in no holder has nothing to leave and goes straight to its training.
  EXPECT_EQ(std::count(out.begin(), out.end(), std::string("move")), 0);
  EXPECT_EQ(out.back(), "train");
}

TEST_F(TrainNativesTest, UnitsInsideOrAlreadyEnteringAreNotOrderedAgain) {
  SetMaxLevel(0);  // nobody can train: everybody is sent to enter
  CZNUnit* inside = Trainee();
  inside->EnterHolder(barrack->GetHolder(), true);
  CZNUnit* entering = Trainee();
  CmdArgs args;
  args.target = barrack->centralbuilding;
  CZNCmd* enter = CreateCommand(entering, "enter", 2, args);
  ASSERT_NE(enter, nullptr);
  // The same sequence that the step itself uses, so "enter" ends up at the front of the queue, the
  // only place the step looks for it.
  entering->ClearCommands(false);
  entering->AddCommand(enter, false);
  entering->KillCommand(0);
  ASSERT_EQ(Queue(entering).front(), "enter");
  const std::vector<std::string> insideBefore = Queue(inside), enteringBefore = Queue(entering);
  List({Squad(1, 10, 1, 1, {inside, entering})});
  // One unit is in a holder and the other already has "enter" in front, so both are skipped and
  // the result stays 0.
  EXPECT_EQ(Train(0, 1), 0);
  EXPECT_EQ(Queue(inside), insideBefore);
  EXPECT_EQ(Queue(entering), enteringBefore);
  // One more outside: it is sent, and the result becomes 4.
  CZNUnit* outside = Trainee();
  List({Squad(1, 10, 1, 1, {inside, entering, outside})});
  // The two skipped units do not hold back the third.
  EXPECT_EQ(Train(0, 1), 4);
  EXPECT_EQ(Queue(outside).back(), "enter");
}

}  // namespace

