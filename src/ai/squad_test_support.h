// The fixture of the squad, hook and order queue tests: the AI core fixture
// with an army for every player, unit classes of the three kinds the
// forming rules tell apart (a soldier, a druid and a ship) and the order
// scripts, which note what they were given.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "ai/army.h"
#include "ai/execution_ai.h"
#include "ai/squad.h"
#include "ai/squad_forming.h"
#include "ai/squad_list.h"
#include "game/gameplay/player.h"
#include "game/objects/unit.h"

namespace ai_test {

class SquadTest : public AICoreTest {
 protected:
  void SetUp() override {
    AICoreTest::SetUp();
    for (int32_t p = 0; p < 16; ++p) game->GetPlayer(p)->army = NewArmyForPlayer(p);
  }
  void TearDown() override {
    ShutdownAI();
    AIInitted = 0;
    // The squads' threads go before the game's thread managers.
    for (int32_t p = 0; p < 16; ++p) {
      delete game->GetPlayer(p)->army;
      game->GetPlayer(p)->army = nullptr;
    }
    AICoreTest::TearDown();
  }
  void WriteScripts() override {
    AICoreTest::WriteScripts();
    dir.Write("classes/soldier.sc.xml", "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/priest.sc.xml", "<class id='Priest' parent='Dummy' cpp_class='CZNDruid'/>");
    dir.Write("classes/boat.sc.xml", "<class id='Boat' parent='Dummy' cpp_class='CZNShip'/>");
    dir.Write("classes/hound.sc.xml", "<class id='Hound' parent='Wolf' cpp_class='CZNUnit'/>");
  }
  void ExtraAIFiles() override {
    dir.Write("data/ai/AIOSendSquad.vs", "{ Note(g); Sleep(1000); }\n");
    dir.Write("data/ai/AIOTrain.vs", "{ Note(nSetIdx); Note(nCount); }\n");
    dir.Write("data/ai/AIOUpgradeSet.vs", "{ Note(nSetIdx); }\n");
    dir.Write("data/ai/AIOSupplySet.vs", "{ Note(nSetSrc); Note(nSetDst); }\n");
    dir.Write("data/ai/AIOSupplySquad.vs", "{ Note(nSetSrc); Note(nSquad); }\n");
  }
  // A unit of the class for the player at (x, y) (the hooks are not
  // installed in the tests, so nothing registers it).
  CZNUnit* Make(const char* cls, int32_t player, int32_t x = 1000, int32_t y = 1000) {
    CZNUnit* u = KindOf<CZNUnit>(New(cls));
    EXPECT_NE(u, nullptr) << cls;
    if (!u) return nullptr;
    u->SetPlayer(player);
    u->SetPos(x, y);
    return u;
  }
  CZNArmy* Army(int32_t p) { return GetPlayerArmy(p); }
  static int32_t Index(const TZNSquad* s) { return s ? s->id >> 4 : -1; }
  static std::vector<uint16_t> Members(const TZNSquad* s) {
    return s ? std::vector<uint16_t>(s->Units.handles.begin(), s->Units.handles.end()) : std::vector<uint16_t>();
  }
  static std::vector<uint32_t> ListOf(int32_t list) {
    const TZNSquadListSlot* slot = GetSquadList(list);
    return slot && slot->list ? std::vector<uint32_t>(slot->list->begin(), slot->list->end())
                              : std::vector<uint32_t>();
  }
  // A player AI with its order queue, without a global AI.
  CZNAI* GiveAI(int32_t p) {
    auto* ai = new CZNAI(Sync(), p, 1);
    SetPlayerAI(p, ai);
    return ai;
  }
};

}  // namespace ai_test
