// The talk requests, the talk markers' manager and the feedback objects in a
// saved game: what a load brings back, in order.
#include "game/shell/game_session_test_support.h"

#include "game/gameplay/conv_wait_list.h"
#include "persist/object_handles.h"
#include "persist/thread_dispatch.h"

namespace {

using namespace session_test;
using ConvSaveTest = GameSessionTest;

TEST_F(ConvSaveTest, RequestsManagerAndFeedbackObjectsComeBackInOrder) {
  RunFrames(10);
  ASSERT_NE(g_convWaitList, nullptr);
  ASSERT_NE(g_convMarkerMan, nullptr);
  g_convWaitList->AddRequest(40, 41);
  g_convWaitList->AddRequest(0xFFFF, 12);
  g_convWaitList->AddRequest(40, 41);
  // A feedback object standing still (no animation thread: it stays).
  auto* f = new CZNFeedback(static_cast<CZNScriptClass*>(nullptr));
  f->SetPos(TPoint{300, 400}, true, false);
  f->following_unit = 7;
  f->time_end = 9000;
  const uint16_t fh = static_cast<uint16_t>(f->handle);
  ASSERT_GE(fh, kFirstAsyncHandle);
  ASSERT_EQ(SaveGame("c.sav"), nullptr);
  const std::vector<WaitInfo> entries = g_convWaitList->Entries();
  const std::string feedback = FeedbackSummaryLines();
  const GameHashes hashes = GetGameHashes();
  // What changes after the save goes with the load.
  g_convWaitList->RemoveRequest(40, 41);
  delete f;
  ASSERT_EQ(LoadGame("c.sav"), nullptr);
  ASSERT_NE(g_convWaitList, nullptr);
  ASSERT_EQ(g_convWaitList->Entries().size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const WaitInfo& a = entries[i];
    const WaitInfo& b = g_convWaitList->Entries()[i];
    EXPECT_EQ(std::tie(a.cango, a.querysrc, a.querytarget, a.objsource, a.objtarget),
              std::tie(b.cango, b.querysrc, b.querytarget, b.objsource, b.objtarget))
        << i;
  }
  EXPECT_EQ(FeedbackSummaryLines(), feedback);
  ASSERT_EQ(LiveFeedbackObjects().size(), 1u);
  EXPECT_EQ(LiveFeedbackObjects()[0]->handle, fh);
  EXPECT_EQ(LiveFeedbackObjects()[0]->time_end, 9000u);
  // The manager came back and refreshes again; nothing of it is synchronised.
  ASSERT_NE(g_convMarkerMan, nullptr);
  EXPECT_NE(g_convMarkerMan->FindThread(kThreadCFBManUpdate), nullptr);
  EXPECT_TRUE(GetGameHashes() == hashes);
  Game()->Resume(0);
  RunFrames(10);
}

}  // namespace
