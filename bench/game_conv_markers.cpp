// The talk markers and feedback objects of the local player's screen.
// - BM_MarkerRefresh: one recomputation of the talk markers with 100 selected
//   units and 200 talk requests (each unit asks for two characters it sees);
//   the 200 markers exist and stay. Goal: at most 0.5 ms a refresh.
// - BM_FeedbackFollowRound: one follow round (100 ms of local game time) of
//   500 feedback objects, each above its own unit, their animation long.
//   Goal: at most 1 ms a round.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_game_support.h"
#include "game/gameplay/conv_markers.h"
#include "game/gameplay/conv_wait_list.h"
#include "game/gameplay/feedback.h"
#include "game/gameplay/player.h"
#include "game/hud/user_input.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/view/entity.h"

namespace {

struct World : bench::BenchGame {
  World() : BenchGame("dm_game_conv_markers_bench") {
    Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    Write("classes/talker.sc.xml",
          "<class id='Talker' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
          "<properties maxhealth='10' sight='600' radius='16' desync_hash='0'/></class>");
    Write("classes/mark.sc.xml",
          "<class id='Exclamation_Mark' cpp_class='CZNMapObj'><method sig='idle' vs='s/idle.vs'/><properties desync_hash='0'/></class>");
    Write("classes/fb.sc.xml", "<class id='Fb' cpp_class='CZNFeedback'><method sig='idle' vs='s/idle.vs'/><properties desync_hash='0'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    Start(routines, 1, 8192);
  }
  ~World() {
    DeleteConvMarkerMan();
    DeleteFeedbackObjects();
    DeleteConvWaitList();
    SetUserInput(nullptr);
    delete input;
  }
  CZNScriptObj* Talker(int32_t x, int32_t y) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance("Talker", &o);
    auto* so = KindOf<CZNScriptObj>(o);
    so->SetPos(TPoint{x, y}, true, false);
    return so;
  }
  UserInput* input = nullptr;
};

void BM_MarkerRefresh(benchmark::State& state) {
  World world;
  if (world.error) {
    state.SkipWithError(world.error);
    return;
  }
  CreateConvWaitList();
  world.input = new UserInput();
  SetUserInput(world.input);
  // The local player commands its own units: all 100 go into one selection.
  CZNPlayer* local = world.game->GetPlayer(0);
  local->relations[0] |= kRelShareControl;
  world.input->SetPlayer(local);
  for (int i = 0; i < 100; ++i) {
    CZNScriptObj* u = world.Talker(200 + (i % 10) * 700, 200 + (i / 10) * 700);
    u->SetPlayer(0);
    for (int k = 0; k < 2; ++k) {
      CZNScriptObj* t = world.Talker(u->x + 100 + k * 50, u->y + 100);
      g_convWaitList->AddRequest(static_cast<uint16_t>(u->handle), static_cast<uint16_t>(t->handle));
    }
    world.input->Select(u, false);
  }
  g_convMarkerMan = new CZNCFBMan(world.game->GetLocalThreadManager());
  g_convMarkerMan->Refresh();
  if (g_convMarkerMan->markers.handles.size() != 200) {
    const std::string why = "markers " + std::to_string(g_convMarkerMan->markers.handles.size()) + " selected " +
                            std::to_string(world.input->GetSelectionCount());
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) g_convMarkerMan->Refresh();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarkerRefresh)->Unit(benchmark::kMicrosecond);

void BM_FeedbackFollowRound(benchmark::State& state) {
  World world;
  if (world.error) {
    state.SkipWithError(world.error);
    return;
  }
  RegisterFeedbackClasses();
  // One animation long enough that no object ends while measured.
  auto entity = std::make_unique<CZNEntity>();
  entity->anims[0] = new CZNAnim();
  entity->anims[0]->startState = 0;
  entity->anims[0]->endState = 0;
  entity->anims[0]->duration = 1 << 30;
  entity->animCount = 1;
  CZNScriptClass* fb = g_scRegistry->FindClass("Fb");
  fb->SetEntity(entity.get());
  for (int i = 0; i < 500; ++i) {
    CZNScriptObj* u = world.Talker(100 + (i % 25) * 300, 100 + (i / 25) * 300);
    auto* f = new CZNFeedback(fb);
    f->Init();
    f->AttachTo(u);
  }
  ThreadManager* local = world.game->GetLocalThreadManager();
  uint32_t t = local->GetCurrentTime();
  local->RunUntil(t);
  for (auto _ : state) {
    t += 100;
    local->RunUntil(t);
  }
  if (LiveFeedbackObjects().size() != 500) state.SkipWithError("feedback objects ended");
  state.SetItemsProcessed(state.iterations() * 500);
  DeleteFeedbackObjects();
  fb->SetEntity(nullptr);
}
BENCHMARK(BM_FeedbackFollowRound)->Unit(benchmark::kMicrosecond);

}  // namespace
