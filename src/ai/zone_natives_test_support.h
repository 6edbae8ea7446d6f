// The fixture of the zone and settlement script function tests: three
// zones in vertical bands of the 4096-square map (zones 1 and 2 on land,
// zone 3 on water; 1-2 and 2-3 adjacent), an AI for player number 2, the
// settlement and unit classes the kind tests need, and decision scripts
// that answer from their arguments.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/squad_hooks.h"
#include "ai/squad_list.h"
#include "ai/zone_natives.h"
#include "game/gameplay/player.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/gate.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "script/compiled_script_registry.h"
#include "script/script_arg.h"
#include "script/script_stack.h"

namespace ai_test {

// Player numbers of the scripts: 2 is the computer player (index 1), 1 its
// cease-fire partner, 4 an enemy.
class ZoneNativesTest : public AICoreTest {
 protected:
  void SetUp() override {
    AICoreTest::SetUp();
    for (int32_t p = 0; p < 16; ++p) game->GetPlayer(p)->army = NewArmyForPlayer(p);
    game->GetPlayer(0)->relations[1] |= kRelCeaseFire;
    game->GetPlayer(1)->relations[0] |= kRelCeaseFire;
    g_globalAI = new CZNGlobalAI();
    g_globalAI->GAIKAs.emplace_back(new TGAIKA);
    g_globalAI->LSAs.emplace_back(new TLSA);
    for (int i = 0; i < 2; ++i) g_globalAI->LSAs.emplace_back(new TLSA);
    g_globalAI->LSAs[1]->type = 1;
    g_globalAI->LSAs[2]->type = 2;
    g_globalAI->slotresx = g_globalAI->slotresy = 32;
    g_globalAI->GAIKASlots.assign(32 * 32, 0);
    const int32_t bands[3][2] = {{0, 10}, {10, 20}, {20, 32}};
    for (uint16_t z = 1; z <= 3; ++z) {
      g_globalAI->GAIKAs.emplace_back(new TGAIKA);
      TGAIKA& g = *g_globalAI->GAIKAs[z];
      g.LSA = z == 3 ? 1 : 2;
      g.ptm = TPoint{bands[z - 1][0] * 128 + 100, 2000};
      for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = bands[z - 1][0]; x < bands[z - 1][1]; ++x) g_globalAI->GAIKASlots[y * 32 + x] = z;
    }
    g_globalAI->GAIKAs[1]->adj = {2};
    g_globalAI->GAIKAs[2]->adj = {1, 3};
    g_globalAI->GAIKAs[3]->adj = {2};
    ai = new CZNAI(Sync(), 1, 4);
    SetPlayerAI(1, ai);
    scriptapi_test::g_notes.clear();
  }
  void TearDown() override {
    for (const std::string& r : reports) ADD_FAILURE() << "runtime report: " << r;
    gates.clear();
    ShutdownAI();
    for (int32_t p = 0; p < 16; ++p) {
      delete game->GetPlayer(p)->army;
      game->GetPlayer(p)->army = nullptr;
    }
    AICoreTest::TearDown();
  }
  void WriteScripts() override {
    AICoreTest::WriteScripts();
    const char* const classes[][3] = {
        {"BaseTownhall", "Dummy", "CZNBuilding"}, {"Townhall", "BaseTownhall", "CZNBuilding"},
        {"BaseVillage", "Dummy", "CZNBuilding"},  {"TTent", "BaseVillage", "CZNBuilding"},
        {"Portal", "Dummy", "CZNTeleport"},       {"Outpost", "Dummy", "CZNBuilding"},
        {"BaseRuins", "Dummy", "CZNBuilding"},
    };
    for (const auto& c : classes)
      dir.Write(std::string("classes/z_") + c[0] + ".sc.xml",
                std::string("<class id='") + c[0] + "' parent='" + c[1] + "' cpp_class='" + c[2] +
                    "'><properties maxhealth='100' inventory_size='4' is_central_building='1'/></class>");
    dir.Write("s/drill.vs", "// void, Obj this\n{ Sleep(100000); }\n");
    dir.Write("classes/z_barrack.sc.xml",
              "<class id='Barrack' parent='Dummy' cpp_class='CZNBarrack'><properties maxhealth='100'/>"
              "<method sig='drill' vs='s/drill.vs'/></class>");
    dir.Write("classes/z_tower.sc.xml", "<class id='Tower' parent='Dummy' cpp_class='CZNBuilding'/>");
    dir.Write("classes/z_bigtower.sc.xml", "<class id='BigTower' parent='Tower' cpp_class='CZNBuilding'/>");
    dir.Write("classes/z_shed.sc.xml", "<class id='Shed' parent='Dummy' cpp_class='CZNBuilding'/>");
    dir.Write("s/train.vs", "// void, Obj this\n{ Sleep(100000); }\n");
    dir.Write("s/enter.vs", "// void, Obj this, Obj target\n{ Sleep(100000); }\n");
    dir.Write("s/move.vs", "// void, Obj this, point pt\n{ Sleep(100000); }\n");
    dir.Write("classes/z_trainee.sc.xml",
              "<class id='Trainee' parent='Dummy' cpp_class='CZNUnit'><properties maxhealth='50'/>"
              "<method sig='train' vs='s/train.vs'/><method sig='enter' vs='s/enter.vs'/>"
              "<method sig='move' vs='s/move.vs'/></class>");
    dir.Write("classes/z_mage.sc.xml", "<class id='BaseMage' parent='Trainee' cpp_class='CZNUnit'/>");
    dir.Write("classes/z_soldier.sc.xml", "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/z_archer.sc.xml", "<class id='Archer' parent='Soldier' cpp_class='CZNUnit'/>");
  }
  void ExtraAIFiles() override {
    dir.Write("data/ai/ai.ini",
              "[Scripts]\nMain.vs=void\nCalcGAIKAPriority.vs=int, int idPlayer, GAIKA g\n"
              "GetArmyNeed.vs=int, GAIKA g, int idPlayer, int bMin, int own, int ally, int enemy\n"
              "GetGAIKAStrat.vs=int, GAIKA g, int idPlayer\n"
              "EvalRecruit.vs=int, Squad sq, GAIKA g, int *nSrc\nCalcMaxTake.vs=int, int idPlayer, GAIKA g\n"
              "SendSquad.vs=int, Squad sq, GAIKA g\n"
              "CheckMAIKA.vs=int, int idPlayer, int nSrc, int nDst, int nMAIKA\n");
    // Recruiting: the value is 80 for a squad of 300, else 90; the source
    // is the squad's zone; zone 3 gives up to 400; squads of 77 are not
    // sent; routes through zone 3 are refused. Each run notes 1 to 4.
    dir.Write("data/ai/EvalRecruit.vs", "{ Note(1); nSrc = sq.GAIKAIn().ID(); if (sq.Eval() == 300) return 80; return 90; }\n");
    dir.Write("data/ai/CalcMaxTake.vs", "{ Note(2); if (g == 3) return 400; return 100000; }\n");
    dir.Write("data/ai/SendSquad.vs", "{ Note(3); if (sq.Eval() == 77) return 0; return 1; }\n");
    dir.Write("data/ai/CheckMAIKA.vs", "{ Note(4); if (nMAIKA == 3) return 0; return 1; }\n");
    dir.Write("data/ai/CalcGAIKAPriority.vs", "{ if (g == 3) return -5; return idPlayer * 100 + g; }\n");
    dir.Write("data/ai/GetArmyNeed.vs", "return bMin * 10000 + own + ally * 10 + enemy * 100 + g * 1000;\n");
    dir.Write("data/ai/GetGAIKAStrat.vs", "return 65536 * 3 + g;\n");
  }
  // A settlement of the player (-1: none) whose central building of the
  // class stands at the point; its zone in the settlement-to-zone table.
  CZNSettlement* Settled(const char* cls, int32_t player, TPoint at, uint16_t zone) {
    CZNBuilding* b = KindOf<CZNBuilding>(New(cls));
    EXPECT_NE(b, nullptr) << cls;
    if (!b) return nullptr;
    if (player >= 0) b->SetPlayer(player);
    b->SetPos(at, true, true);
    const int32_t id = CZNSettlement::FirstFreeIndex(map);
    auto* st = new CZNSettlement(id, player, Class(cls), 1000, 10, 5, 0, 0, 100, 100);
    if (static_cast<size_t>(id) >= map->settlements.size()) map->settlements.resize(static_cast<size_t>(id) + 1);
    map->settlements[static_cast<size_t>(id)] = st;
    st->AddBuilding(b->handle);
    st->centralbuilding = b->handle;
    if (g_globalAI->setgaika.size() <= static_cast<size_t>(id)) g_globalAI->setgaika.resize(static_cast<size_t>(id) + 1);
    g_globalAI->setgaika[static_cast<size_t>(id)] = zone;
    if (zone) g_globalAI->GAIKAs[zone]->settlement = id;
    return st;
  }
  // A building of the class joining the settlement.
  CZNBuilding* Building(const char* cls, CZNSettlement* st, TPoint at) {
    CZNBuilding* b = KindOf<CZNBuilding>(New(cls));
    EXPECT_NE(b, nullptr) << cls;
    if (!b) return nullptr;
    b->SetPos(at, true, true);
    st->AddBuilding(b->handle);
    return b;
  }
  CZNGate* Gate(CZNSettlement* st, TPoint at) {
    gates.emplace_back(new CZNGate(at, at));
    EXPECT_TRUE(gates.back()->SetPos(at.x, at.y));
    st->buildinglist.handles.push_back(gates.back()->handle);
    return gates.back().get();
  }
  CZNUnit* Unit(int32_t player, TPoint at, const char* cls = "Soldier") {
    CZNUnit* u = KindOf<CZNUnit>(New(cls));
    EXPECT_NE(u, nullptr);
    u->SetPlayer(player);
    u->SetPos(at.x, at.y);
    return u;
  }
  // A squad of the player standing in zone `in` and bound for `dest`.
  TZNSquad* Squad(int32_t player, int32_t eval, uint16_t in, uint16_t dest, std::vector<CZNUnit*> units = {}) {
    TZNSquad* s = GetPlayerArmy(player)->NewSquad();
    for (CZNUnit* u : units) EXPECT_TRUE(s->AddUnit(u->handle));
    s->eval = eval;
    // Members may have placed it already.
    AIOnSquadZoneChanged(s->id, s->GAIKAIn, in);
    AIOnSquadDestChanged(s->id, s->DestGAIKA, dest);
    return s;
  }
  LAIKA& View(uint16_t z) { return ai->LAIKAs[ai->GAIKAMap[z]]; }
  // Runs the statements with `u` the unit and `s` the settlement of the
  // handles (g0 to g3 and g9 the zones of those numbers; a, b, c, p and l
  // declared).
  std::vector<int32_t> Run(const std::string& body, uint16_t unit = 0xFFFF, uint16_t settlement = 0xFFFF) {
    static int n = 0;
    const std::string name = "t/z" + std::to_string(++n) + ".vs";
    scriptapi_test::g_notes.clear();
    const char* err = g_scriptRegistry->CompileAndRegisterScript(
                  name.c_str(),
                  ("{ GAIKA g0; GAIKA g1; GAIKA g2; GAIKA g3; GAIKA g9; int a; int b; int c; point p; SquadList l; "
                   "g0 = GetGAIKA(0); g1 = GetGAIKA(1); g2 = GetGAIKA(2); g3 = GetGAIKA(3); g9 = GetGAIKA(9); " +
                   body + " }")
                      .c_str(),
                  "void, Unit u, Settlement s", true);
    EXPECT_EQ(err, nullptr) << (err ? err : "") << " " << (reports.empty() ? "" : reports.back()) << " " << body;
    const ScriptArg args[] = {ScriptArg::Ref(ScriptRef{unit, 0}), ScriptArg::Ref(ScriptRef{settlement, 0})};
    EXPECT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), args, 2), nullptr);
    return scriptapi_test::g_notes;
  }
  static std::string B(const std::string& call) { return "if (" + call + ") Note(1); else Note(0); "; }

  CZNAI* ai = nullptr;
  std::vector<std::unique_ptr<CZNGate>> gates;
};

}  // namespace ai_test
