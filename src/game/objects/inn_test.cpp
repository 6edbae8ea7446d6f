#include "game/objects/inn.h"

#include <gtest/gtest.h>

#include "game/scriptapi/environment.h"

namespace {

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

TEST_F(InnTest, RecordsTakeTheLowestFreeSlot) {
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
  env.SetIntValue(path + "state", 9);
  EXPECT_EQ(ReadInnState(path), 3);
  WriteInnPosition(path, TPoint{70000, -3});
  EXPECT_EQ(ReadInnPosition(path).x, static_cast<int16_t>(70000));
  EXPECT_EQ(ReadInnPosition(path).y, -3);
}

TEST_F(InnTest, NamesAndTheTownHallCheck) {
  const std::string a = GetInnPath(AddInnRecord("vale"));
  const std::string b = GetInnPath(AddInnRecord("vale"));
  WriteInnName(a, "Boar");
  WriteInnName(b, "Boar");
  EXPECT_EQ(ReadInnDisplayName(a), "Boar") << "an empty display name follows the name";
  WriteInnDisplayName(a, "The Boar");
  WriteInnName(a, "Boar");
  EXPECT_EQ(ReadInnDisplayName(a), "The Boar");
  EXPECT_EQ(FindInnPath("vale", "Boar"), a) << "the lower slot";
  EXPECT_EQ(FindInnPath("vale", "boar"), "");
  EXPECT_EQ(CheckInnNumber(0, "Boar", "vale"), 0);
  EXPECT_EQ(CheckInnNumber(0, "Boar", "hill"), -1);
  EXPECT_EQ(CheckInnNumber(0, "Stag", "vale"), -1);
  EXPECT_EQ(CheckInnNumber(5, "Boar", "vale"), -1);
  EXPECT_EQ(CheckInnNumber(-1, "Boar", "vale"), -1);
}

}  // namespace
