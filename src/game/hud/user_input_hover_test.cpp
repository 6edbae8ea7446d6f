// The hover of the input controller over resolved default commands: hint
// texts by target class, cursors of the commands, and two classes that
// resolve to different commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/player.h"
#include "game/hud/user_input.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "os/file.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "testsupport/temp_dir.h"

namespace {

// Each test builds its surroundings from files: SetUp writes scripts, commands and classes into a
// temporary directory, loads them into the global registries and starts a single-player game on a
// map. The tests then select objects, call OnHover with a point and a target, and read the hint
// and cursor back.
class UserInputHoverTest : public ::testing::Test {
 protected:
  UserInputHoverTest() : cd(dir.Path()) {}
  void SetUp() override {
    dir.Write("s/idle.vs", "// void, Obj this\n{ }\n");
    dir.Write("s/move.vs", "// void, Obj this, point pt\n{ }\n");
    // The verifier of Soldier's Move: a hover at x 1000 gives true and one at 3000 gives false,
    // which is what makes Move resolve or not in the ground test.
    dir.Write("s/near.vs", "// bool, Obj this, point pt\n{ return pt.x < 2000; }\n");
    dir.Write("s/attack.vs", "// void, Obj this, Obj other\n{ }\n");
    dir.Write("data/commands.xml",
              "<commands>"
              "<cmd name='Move' cursor='move'><cmdtext target='' text='Walk there'/></cmd>"
              "<cmd name='Gather' cursor=''><cmdtext target='' text='Gather here'/></cmd>"
              "<cmd name='Attack' cursor='attack'><cmdtext target='Soldier' text='Fight him'/></cmd>"
              "</commands>");
    // Soldiers walk (verified: x below 2000) and attack soldiers; Peasants
    // gather; Archers derive from Soldier.
    dir.Write("classes/soldier.sc.xml",
              "<class id='Soldier' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
              "<method sig='Move' vs='s/move.vs' verify='s/near.vs'/><method sig='Attack' vs='s/attack.vs'/>"
              "<defaultcmd><cmd name='Attack' target='Soldier'/><cmd name='Move' target=''/></defaultcmd></class>");
    // Archer lists no methods and no default commands of its own, so the tests that select or
    // target one depend on its parent Soldier.
    dir.Write("classes/archer.sc.xml", "<class id='Archer' parent='Soldier' cpp_class='CZNScriptObj'/>");
    dir.Write("classes/peasant.sc.xml",
              "<class id='Peasant' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
              "<method sig='Gather' vs='s/move.vs'/>"
              "<defaultcmd><cmd name='Gather' target=''/></defaultcmd></class>");
    os::ForgetPathCache();
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    GetLog()->SetErrorsEnabled(false);
    ResetHandles();
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    ParseCommandSignatures();
    g_scriptRegistry = &scripts;
    savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    // The order matters from here: the command registry must exist before Resolve is called on it,
    // and Resolve takes the loaded classes, so it follows LoadAll.
    ASSERT_EQ(CreateCommandRegistry("data/commands.xml"), nullptr);
    g_scRegistry = &classes;
    ASSERT_EQ(classes.LoadAll("classes"), nullptr);
    g_cmdRegistry->Resolve(&classes);
    game = new CZNGameSingle();
    g_shell.game = game;
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    game->GetPlayer(0)->status = kPlayerPlaying;
    input.SetPlayer(game->GetPlayer(0));
  }
  // Undoes SetUp from the users down to what they use: the selection goes while its objects still
  // exist, and the objects go before the map and the classes they were created from. The global
  // pointers are reset because the fixture's members die after this.
  void TearDown() override {
    input.ClearSelection(true);
    for (CZNScriptObj* o : objects) delete o;
    SetCurrentMap(nullptr);
    delete map;
    g_shell.game = nullptr;
    delete game;
    DestroyCommandRegistry();
    classes.Clear();
    g_scRegistry = nullptr;
    delete g_constIni;
    g_constIni = savedIni;
    g_scriptRegistry = nullptr;
    FileMountTableFree();
    ResetHandles();
  }
  // Creates a unit at y 500 from a loaded class, with its flag and player set before Init and its
  // position after. The fixture owns the object through the objects list and TearDown deletes it,
  // so a test must not.
  CZNScriptObj* New(const char* cls, int32_t player, int32_t x) {
    auto* o = new CZNScriptObj(classes.FindClass(cls));
    o->AddFlags(kMapObjUnit);
    o->SetPlayer(player);
    o->Init();
    o->SetPos(TPoint{x, 500}, false, false);
    objects.push_back(o);
    return o;
  }
  // Adds handles straight to the primary list and lets UpdateSelection work out the rest. Nothing
  // is cleared first, so a test that selects a second time calls ClearSelection before it.
  void SelectAll(std::initializer_list<CZNScriptObj*> list) {
    for (CZNScriptObj* o : list) input.primary.Add(o->handle);
    input.UpdateSelection(true);
  }

  // dir must stay above cd: members are built in declaration order, so the directory exists when
  // cd takes its path, and cd is destroyed before it.
  TempDir dir;
  ScopedChdir cd;
  CompiledScriptRegistry scripts;
  CZNSCRegistry classes;
  CHashIni* savedIni = nullptr;
  CZNGameSingle* game = nullptr;
  CZNMap* map = nullptr;
  UserInput input;
  std::vector<CZNScriptObj*> objects;
};

TEST_F(UserInputHoverTest, TheGroundShowsTheVerifiedMoveAndItsCursor) {
  SelectAll({New("Soldier", 0, 300), New("Archer", 0, 400)});
  input.OnHover(TPoint{1000, 500}, nullptr, false);
  EXPECT_STREQ(input.GetHint(), "Walk there");
  EXPECT_STREQ(input.GetCursorName(), "move");
  // Beyond the verifier's reach nothing resolves: the hint goes, the cursor
  // stays.
  input.OnHover(TPoint{3000, 500}, nullptr, false);
  EXPECT_STREQ(input.GetHint(), "");
  EXPECT_STREQ(input.GetCursorName(), "move");
}

// Attack stands before Move in Soldier's default commands and names Soldier as its target; the
// Archer fits through its parent. The hover must find both the command and its text that way.
TEST_F(UserInputHoverTest, ATargetTakesTheHintOfItsClassOrAParent) {
  SelectAll({New("Soldier", 0, 300)});
  CZNScriptObj* archer = New("Archer", 1, 900);
  input.OnHover(TPoint{900, 500}, archer, false);
  EXPECT_STREQ(input.GetHint(), "Fight him") << "the Soldier hint serves its Archer child";
  EXPECT_STREQ(input.GetCursorName(), "attack");
}

TEST_F(UserInputHoverTest, ClassesThatDisagreeClearTheHintAndShowTheFirstCursor) {
  SelectAll({New("Soldier", 0, 300), New("Peasant", 0, 400)});
  input.OnHover(TPoint{1000, 500}, nullptr, false);
  EXPECT_STREQ(input.GetHint(), "");
  EXPECT_STREQ(input.GetCursorName(), "move");
  // The first resolved command has no cursor: the other's.
  input.ClearSelection(true);
  SelectAll({New("Peasant", 0, 600), New("Soldier", 0, 700)});
  input.OnHover(TPoint{1000, 500}, nullptr, false);
  EXPECT_STREQ(input.GetCursorName(), "move");
  // Peasants alone: their Gather has a hint but no cursor: "default".
  input.ClearSelection(true);
  SelectAll({New("Peasant", 0, 800)});
  input.OnHover(TPoint{1000, 500}, nullptr, false);
  EXPECT_STREQ(input.GetHint(), "Gather here");
  EXPECT_STREQ(input.GetCursorName(), "default");
}

}  // namespace
