// Shared fixture of the order tests: the script host, a commands file and
// test classes in a temporary game folder, a single-player game object
// (its thread managers, players and sync generator) and a 4096 x 4096 map
// on which units are placed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/scriptapi_test_support.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/order_hooks.h"

// Lets the EXPECT_EQ family compare points and print both as "(x, y)" when they differ.
inline bool operator==(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }
inline std::ostream& operator<<(std::ostream& os, const TPoint& p) { return os << "(" << p.x << ", " << p.y << ")"; }

namespace orders_test {

// Disp, A and Z share the method Move, so only their dispatch scripts tell them apart. Train and
// Now likewise share train and differ in their flags.
inline const char kCommandsXml[] =
    "<commands>"
    " <cmd name='Move' offset='1'/>"
    " <cmd name='Attack'/>"
    " <cmd name='Stop' method='idle'/>"
    " <cmd name='Train' method='train' traincommand='yes'/>"
    " <cmd name='Research' method='research' researchcommand='yes'/>"
    " <cmd name='Disp' method='Move' groupdispatch='s/disp.vs'/>"
    " <cmd name='A' method='Move' groupdispatch='s/a.vs'/>"
    " <cmd name='Z' method='Move' groupdispatch='s/z.vs'/>"
    " <cmd name='Now' method='train' immediate='yes'/>"
    "</commands>";

// Methods with the same parameters share a script file: getitem, giveitem and putitem take an item
// and an object, while dropitem takes an item and a point. Only train has an onfinish script,
// which makes its ending visible to tests. The default commands offer Attack for a Unit target and
// Move for an empty one.
inline const char kUnitClass[] =
    "<class id='Unit' cpp_class='CZNScriptObj'>"
    " <properties radius='16'/>"
    " <method sig='idle' vs='s/idle.vs'/>"
    " <method sig='Move' vs='s/move.vs'/>"
    " <method sig='Attack' vs='s/attack.vs'/>"
    " <method sig='train' vs='s/idle.vs' onfinish='s/end.vs'/>"
    " <method sig='research' vs='s/idle.vs'/>"
    " <method sig='getitem' vs='s/item.vs'/> <method sig='giveitem' vs='s/item.vs'/>"
    " <method sig='putitem' vs='s/item.vs'/> <method sig='dropitem' vs='s/itempt.vs'/>"
    " <method sig='unboard' vs='s/unboard.vs'/>"
    " <method sig='go_talk' vs='s/attack.vs'/>"
    " <defaultcmd><cmd name='Attack' target='Unit'/><cmd name='Move' target=''/></defaultcmd>"
    "</class>";

// Fills the globals that the order code reads: the constants, the class and command registries,
// the shell's game, the current map and the hooks. SetUp builds them in order of dependence and
// TearDown takes them away again, so a test starts from the same state whatever ran before it.
class OrdersTest : public scriptapi_test::GameScriptTest {
 protected:
  void SetUp() override {
    GameScriptTest::SetUp();
    // The list methods too, so that dispatch scripts can read their list.
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterObjListMethods,
                                                  scriptapi_test::RegisterTestNotes};
    ASSERT_EQ(InitScriptHost(routines, 3, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    ASSERT_TRUE(ParseCommandSignatures());
    // The previous constants are kept aside, not deleted, and TearDown puts them back.
    savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
    g_constIni->SetInt("GamePlay", "SubdivDelta", 300);
    // The first line of these scripts is a comment that states the return type and parameters, so
    // it must match how the method is called. The empty bodies do nothing, which leaves tests to
    // look at the queues and positions that the orders themselves produce.
    dir.Write("s/idle.vs", "// void, Obj this\n{ }\n");
    dir.Write("s/move.vs", "// void, Obj this, point pt\n{ }\n");
    dir.Write("s/attack.vs", "// void, Obj this, Obj other\n{ }\n");
    // Leaves note 4 for a cancelled command and 5 for a finished one.
    dir.Write("s/end.vs", "// void, Obj This, bool bCanceled\n{ if (bCanceled) Note(4); else Note(5); }\n");
    dir.Write("s/item.vs", "// void, Obj this, Item item, Obj other\n{ }\n");
    dir.Write("s/itempt.vs", "// void, Obj this, Item item, point pt\n{ }\n");
    dir.Write("s/unboard.vs", "// void, Obj this, ObjList ol, point pt\n{ }\n");
    // Dispatch scripts have no signature line and use player, pt and objs directly. This one notes
    // the three in that order, so a test can check what the dispatch received.
    dir.Write("s/disp.vs", "{ Note(player); Note(pt.x); Note(objs.count()); }\n");
    // Notes 1 here and 2 in the next script show which of the two dispatches ran, and in which
    // order.
    dir.Write("s/a.vs", "{ Note(1); }\n");
    dir.Write("s/z.vs", "{ Note(2); }\n");
    dir.Write("data/commands.xml", kCommandsXml);
    ASSERT_EQ(CreateCommandRegistry("data/commands.xml"), nullptr);
    g_scRegistry = &classes;
    dir.Write("classes/unit.sc.xml", kUnitClass);
    // Alpha and Zeta inherit everything from Unit but name different default commands, so a mixed
    // group has members that disagree on the default.
    dir.Write("classes/alpha.sc.xml",
              "<class id='Alpha' parent='Unit' cpp_class='CZNScriptObj'>"
              "<defaultcmd><cmd name='A' target=''/></defaultcmd></class>");
    dir.Write("classes/zeta.sc.xml",
              "<class id='Zeta' parent='Unit' cpp_class='CZNScriptObj'>"
              "<defaultcmd><cmd name='Z' target=''/></defaultcmd></class>");
    ASSERT_EQ(classes.LoadAll("classes"), nullptr);
    // Resolving needs both sides ready: the commands read from commands.xml and the classes loaded
    // just above. The result must be 0.
    ASSERT_EQ(g_cmdRegistry->Resolve(&classes), 0);
    game = new CZNGameSingle();
    g_shell.game = game;
    game->SetLocalPlayer(0);
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    // The table is shared by the whole program, so it is emptied here and again in TearDown; hooks
    // filled by one test cannot reach the next.
    GetOrderObjectHooks() = OrderObjectHooks();
  }
  void TearDown() override {
    GetOrderObjectHooks() = OrderObjectHooks();
    // The map goes first, while the game, the classes and the constants still exist.
    delete map;
    SetCurrentMap(nullptr);
    g_shell.game = nullptr;
    delete game;
    DestroyCommandRegistry();
    classes.Clear();
    // The registry is a member of the fixture, so the global must not point at it once the fixture
    // is gone.
    g_scRegistry = nullptr;
    delete g_constIni;
    g_constIni = savedIni;
    GameScriptTest::TearDown();
  }
  // A unit of the class for the player at (x, y), idle.
  CZNScriptObj* NewUnit(int32_t player, int32_t x, int32_t y, const char* cls = "Unit", bool unit = true) {
    auto* o = new CZNScriptObj(classes.FindClass(cls));
    // Passing false for unit leaves the flag off, which gives a test an object of the same class
    // that does not count as a unit.
    if (unit) o->AddFlags(kMapObjUnit);
    o->SetPlayer(player);
    // Flags and player are set before Init, and the object is placed on the map only afterwards.
    o->Init();
    o->SetPos(TPoint{x, y}, false, false);
    return o;
  }
  TUCmdInfo* Info(const char* name) { return g_cmdRegistry->GetCommandInfoByName(name); }
  // The methods of the object's queue, front first.
  static std::vector<std::string> Queue(const CZNScriptObj* o) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < o->GetCommandCount(); ++i) out.push_back(o->GetCommand(static_cast<uint32_t>(i))->method);
    return out;
  }
  static TPoint FrontPoint(const CZNScriptObj* o) {
    const auto* p = KindOf<CZNCmdPoint>(o->GetCommand(0));
    // A front command of another kind yields (-1, -1), which lies off the map and so cannot be
    // mistaken for a point a test ordered.
    return p ? p->pt : TPoint{-1, -1};
  }

  CHashIni* savedIni = nullptr;
  CZNSCRegistry classes;
  CZNGameSingle* game = nullptr;
  CZNMap* map = nullptr;
};

}  // namespace orders_test
