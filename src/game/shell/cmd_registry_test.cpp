/*
 * Feeds small command files and script classes, written into a temporary game folder, through the
 * global command registry and checks what comes out: descriptions, source tables, compiled
 * verifiers, checksum, log lines and default commands. The base fixture owns the folder and the
 * script class registry, and reading a file replaces the global registry. The derived fixture goes
 * further: it reads the commands, loads class files that refer to them by name, and then resolves
 * the two against each other. That order matters, because the default commands of a class point at
 * descriptions that must already exist.
 */
#include "game/shell/cmd_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/geometry.h"
#include "foundation/sort_search.h"
#include "game/shell/cmd_base.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/scriptapi_test_support.h"
#include "persist/object_handles.h"

namespace {

// The commands file and the script classes, in a temporary game folder.
class CommandsFileTest : public scriptapi_test::GameScriptTest {
 protected:
  void SetUp() override {
    GameScriptTest::SetUp();
    g_scRegistry = &classes;
  }
  // The command registry goes first because its tables and hints hold pointers to the script
  // classes, which Clear then gives up. The global class pointer is reset before the base fixture
  // tears down, so it does not outlive this test's member.
  void TearDown() override {
    DestroyCommandRegistry();
    classes.Clear();
    g_scRegistry = nullptr;
    GameScriptTest::TearDown();
  }
  // Reads `body` as "data/commands.xml".
  const char* Read(const std::string& body) {
    dir.Write("data/commands.xml", body);
    // An earlier registry is deleted here together with its descriptions, so a TUCmdInfo pointer
    // taken before a second Read must not be used after it.
    return CreateCommandRegistry("data/commands.xml");
  }
  // Needs a Read before it, since the global registry is null until then. Answers null for an
  // unknown name; the registry keeps ownership of the result.
  TUCmdInfo* Info(const char* name) { return g_cmdRegistry->GetCommandInfoByName(name); }

  CZNSCRegistry classes;
};

TEST_F(CommandsFileTest, DescriptionsAsATable) {
  // Each element covers different defaults and spellings: Move has nothing but a name, Train gives
  // both costs and an upper-case YES, and Twice gives one attribute in two letter cases.
  ASSERT_EQ(Read("<commands>"
                 " <cmd name='Move'/>"
                 " <cmd name='Train' costgold='50' costfood='20' rollover='Train' key='t' description='D'"
                 "      priority='70000' sticky='x' traincommand='Yes' mod='YES'/>"
                 " <cmd name='Eat' costfood='20' description='F' method='eat' mod='no' researchcommand='no'/>"
                 " <cmd name='Plain' rollover='Go' description='Far' priority='-3' offset='1' immediate='1'/>"
                 " <cmd name='Twice' param='a' PARAM='b'/>"
                 "</commands>"),
            nullptr);
  ASSERT_EQ(g_cmdRegistry->GetCommandCount(), 5);
  struct Row {
    const char* name;
    const char* method;
    const char* rollover;
    int32_t priority;
    int16_t mod;
  };
  // Priority 70000 comes back as 70000 - 65536 = 4464, while -3 stays negative and 17 is the
  // default. In the rollover text the hotkey is shown in upper case, gold is named and food left
  // out when both costs are set, and the line break before the description is there even when both
  // sides are empty.
  const Row rows[] = {
      {"Move", "Move", "\n", 17, 2},
      {"Train", "Train", "Train (Hotkey : T) (50 gold)\nD", 4464, 1},
      {"Eat", "eat", " (20 food)\nF", 17, 0},
      {"Plain", "Plain", "Go\nFar", -3, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TUCmdInfo* info = Info(r.name);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->method, r.method);
    EXPECT_EQ(info->rolloverText, r.rollover);
    EXPECT_EQ(info->priority, r.priority);
    EXPECT_EQ(info->mod, r.mod);
  }
  EXPECT_EQ(Info("Train")->key, "t");
  EXPECT_TRUE(Info("Train")->trainCommand);
  EXPECT_FALSE(Info("Eat")->researchCommand);
  EXPECT_TRUE(Info("Plain")->keepsOffsets);
  EXPECT_TRUE(Info("Plain")->immediate);
  EXPECT_EQ(Info("Twice")->param, "b");  // the last of two stays
  EXPECT_EQ(g_cmdRegistry->FindCommandId("move"), -1);
  EXPECT_EQ(g_cmdRegistry->FindCommandId("Move"), 0);
  // Ids count from 0 in file order: Move 0, Train 1, Eat 2.
  EXPECT_EQ(Info("Eat")->id, 2);
}

TEST_F(CommandsFileTest, SourcesTextsAndMisplacedElements) {
  // Early stands before any cmd, so there is no description to attach it to. The cmd inside group
  // is refused, and its src must be dropped with it rather than fall to A, the last accepted
  // description.
  ASSERT_EQ(Read("<commands>"
                 " <src obj='Early'/>"
                 " <cmd name='A'>"
                 "  <src obj='K0' sticky='No'/> <src obj='K1' sticky='yes'/> <src obj='K2' sticky='1'/>"
                 "  <nsrc obj='K3'/>"
                 "  <cmdtext target='T' text='first'/> <cmdtext target='T' text='second'/>"
                 "  <wrong/>"
                 " </cmd>"
                 " <group><cmd name='Lost'><src obj='L'/></cmd></group>"
                 " <cmd name='B'/>"
                 "</commands>"),
            nullptr);
  const auto& src = g_cmdRegistry->SourceTable();
  EXPECT_EQ(src.count("Early"), 0u);
  EXPECT_EQ(src.count("L"), 0u);
  // The inner key 0 is the id of A. The kind is 0 for a src whose sticky is No, 1 for yes or 1,
  // and 2 for an nsrc.
  EXPECT_EQ(src.at("K0").at(0), 0);
  EXPECT_EQ(src.at("K1").at(0), 1);
  EXPECT_EQ(src.at("K2").at(0), 1);
  EXPECT_EQ(src.at("K3").at(0), 2);
  // For a repeated target the first hint stays, the opposite of a repeated attribute, where the
  // last one wins.
  EXPECT_EQ(Info("A")->textsByName.at("T").first, "first");
  // Ids count accepted elements only.
  EXPECT_EQ(g_cmdRegistry->GetCommandCount(), 2);
  // B gets id 1 directly after A, since the refused Lost used up no id.
  EXPECT_EQ(Info("B")->id, 1);
  EXPECT_FALSE(Info("Lost"));
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "'cmd' tag should appear ONLY inside 'commands' tag"), 1u);
  EXPECT_EQ(Count(log, "Unrecognized tag in commands file: <wrong>"), 1u);
  EXPECT_EQ(Count(log, "Unrecognized tag in commands file: <group>"), 1u);
}

// A script that is missing or does not compile costs only that script: the read still succeeds,
// the registered name stays empty and the log gets a line.
TEST_F(CommandsFileTest, ScriptsMissingBrokenAndCompiled) {
  dir.Write("v/ok.vs", "{ if (player == 1) return true; reasonText = \"busy\"; return false; }\n");
  dir.Write("v/bad.vs", "{ return ; }\n");
  ASSERT_EQ(Read("<commands>"
                 " <cmd name='A' researchverifier='v/none.vs' groupverifier='v/none.vs'"
                 "      groupdispatch='v/none.vs' onaddremovescript='v/none.vs'/>"
                 " <cmd name='B' researchverifier='v/bad.vs'/>"
                 " <cmd name='C' researchverifier='v/ok.vs'/>"
                 "</commands>"),
            nullptr);
  EXPECT_TRUE(Info("A")->researchVerifier.empty());
  EXPECT_TRUE(Info("A")->groupDispatch.empty());
  EXPECT_FALSE(Info("A")->hasGroupDispatch);
  EXPECT_TRUE(Info("B")->researchVerifier.empty());
  EXPECT_EQ(Info("C")->researchVerifier, "v/ok.vs");
  std::string reason;
  // Without a compiled verifier the answer is true for whatever player is asked about.
  EXPECT_TRUE(Info("A")->RunPlayerVerifier(5, &reason));
  // Player 0 reaches the script as 1 and is accepted; player 1 below arrives as 2 and is refused
  // with the script's reason.
  EXPECT_TRUE(Info("C")->RunPlayerVerifier(0, &reason));  // player number + 1
  EXPECT_TRUE(reason.empty());
  EXPECT_FALSE(Info("C")->RunPlayerVerifier(1, &reason));
  EXPECT_EQ(reason, "busy");
  const std::string log = LogText();
  // "Add/Remove Verifier not found" holds the research verifier's line too.
  EXPECT_EQ(Count(log, "Verifier not found: v/none.vs"), 2u);
  // "Group verifier" has a small v, so its line does not add to the count of two above.
  for (const char* line : {"Group verifier not found: v/none.vs",
                           "Group dispatch not found: v/none.vs", "Add/Remove Verifier not found: v/none.vs",
                           "Can't compile verifier v/bad.vs"})
    EXPECT_EQ(Count(log, line), 1u) << line;
}

TEST_F(CommandsFileTest, GroupVerifierGetsTheListAndGivesItsReason) {
  // The group verifier takes an ObjList and calls count() on it, so the script types and list
  // methods have to be registered before Read compiles the script.
  static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterObjListMethods};
  ASSERT_EQ(InitScriptHost(routines, 2, nullptr), nullptr);
  ASSERT_EQ(ParseRunnerSignatures(), nullptr);
  dir.Write("v/group.vs", "{ if (objs.count() == 2) return true; reasonText = \"empty\"; return false; }\n");
  ASSERT_EQ(Read("<commands><cmd name='G' groupverifier='v/group.vs'/></commands>"), nullptr);
  // Taken before the runs and compared after a refusal and an acceptance: the list made for each
  // run must be given back either way.
  const uint32_t lists = FreeListsInUse();
  std::string reason;
  EXPECT_FALSE(Info("G")->RunGroupVerifier({}, &reason));
  EXPECT_EQ(reason, "empty");
  // Emptied so that the check after the next run shows that an accepted list leaves no reason
  // behind.
  reason.clear();
  // The handles 7 and 8 need not belong to real objects, because the script only counts them.
  EXPECT_TRUE(Info("G")->RunGroupVerifier({7, 8}, &reason));
  EXPECT_TRUE(reason.empty());
  EXPECT_EQ(FreeListsInUse(), lists);
}

TEST_F(CommandsFileTest, BadFilesFailWithTheClassesRegistered) {
  // The registry exists even when its file cannot be read, and the class factories are already in
  // place, so creating a command by id still works.
  EXPECT_NE(CreateCommandRegistry("data/none.xml"), nullptr);
  std::unique_ptr<CZNCmdBase> surrender(g_cmdRegistry->CreateCommandObject(19));
  EXPECT_TRUE(surrender);
  // The cmd element is never closed, so this fails in the XML itself; with the missing file above
  // that makes two failure lines in the log.
  EXPECT_NE(Read("<commands><cmd name='A'></commands>"), nullptr);
  EXPECT_EQ(Count(LogText(), "FAIL to register CMDs"), 2u);
}

TEST_F(CommandsFileTest, MissingButtonsAreLogged) {
  ASSERT_EQ(Read("<commands><cmd name='A' button='a.bmp'/><cmd name='B'/></commands>"), nullptr);
  // The log line names the button as the description gives it, without the folder prefix, and the
  // bitmap pointer stays null.
  g_cmdRegistry->LoadButtons("gameres/cmdbar/");
  EXPECT_EQ(Info("A")->buttonBitmap, nullptr);
  EXPECT_EQ(Count(LogText(), "Cannot load button 'a.bmp'"), 1u);
}

TEST_F(CommandsFileTest, ChecksumOfTheMethods) {
  ASSERT_EQ(Read("<commands><cmd name='Move'/><cmd name='Stop' method='idle'/></commands>"), nullptr);
  // The methods are hashed, not the names: Stop enters as idle, while Move, which gives no method,
  // enters under its own name.
  const uint32_t sum = 2u * HashName16("Move", 0) + 2u * HashName16("idle", 0);
  EXPECT_EQ(g_cmdRegistry->GetChecksum(), ~sum ^ 2u);
}

// Test classes: Unit (with Soldier and Guard below it) and Ground.
const char kCommands[] =
    "<commands>"
    " <cmd name='Move' offset='1'><cmdtext target='' text='go'/><cmdtext target='Nobody' text='x'/></cmd>"
    " <cmd name='Attack'><cmdtext target='Unit' text='hit'/></cmd>"
    " <cmd name='Stop' method='idle'><src obj='Unit'/><nsrc obj='Guard'/></cmd>"
    " <cmd name='Ctrl' method='Move'/>"
    "</commands>";

// Adds script classes on top of a read commands file and resolves both, so that each test starts
// with finished default lists, hints and command sets.
class DefaultCommandTest : public CommandsFileTest {
 protected:
  void SetUp() override {
    CommandsFileTest::SetUp();
    // The three method scripts take no target, a point and an object, which is what the kinds 0, 1
    // and 2 in the results reflect.
    dir.Write("s/idle.vs", "// void, Obj this\n{ }\n");
    dir.Write("s/move.vs", "// void, Obj this, point pt\n{ }\n");
    dir.Write("s/attack.vs", "// void, Obj this, Obj other\n{ }\n");
    // Verifies Move for Unit: a point with x = 5 passes, x = 5000 is refused.
    dir.Write("s/near.vs", "// bool, Obj this, point pt\n{ return pt.x < 1000; }\n");
    ASSERT_EQ(Read(kCommands), nullptr);
    dir.Write("classes/unit.sc.xml",
              "<class id='Unit' cpp_class='CZNScriptObj'>"
              " <method sig='idle' vs='s/idle.vs'/>"
              " <method sig='Move' vs='s/move.vs' verify='s/near.vs'/>"
              " <method sig='Attack' vs='s/attack.vs'/>"
              " <defaultcmd><cmd name='Attack' target='Unit'/><cmd name='Move' target=''/></defaultcmd>"
              " <defaultcmd ctrl='1'><cmd name='Ctrl' target=''/></defaultcmd>"
              "</class>");
    dir.Write("classes/soldier.sc.xml", "<class id='Soldier' parent='Unit' cpp_class='CZNScriptObj'/>");
    dir.Write("classes/guard.sc.xml",
              "<class id='Guard' parent='Unit' cpp_class='CZNScriptObj'><nodefcmdinherit/></class>");
    dir.Write("classes/ground.sc.xml",
              "<class id='Ground' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
              " <defaultcmd><cmd name='Move' target='Nobody'/><cmd name='Stop' target=''/></defaultcmd>"
              "</class>");
    ASSERT_EQ(classes.LoadAll("classes"), nullptr);
    // Runs only after all classes are loaded, since it looks up target names and walks parent
    // chains. The count is kept for a test to check, because one unknown name is planted on
    // purpose.
    problems = g_cmdRegistry->Resolve(&classes);
    source.handle = AllocSyncHandle(&source);
    enemy.handle = AllocSyncHandle(&enemy);
  }
  // Asks for owner player 0 and a point with y = 0. A null targetClass stands for no class, as
  // with a click on the ground.
  TUDefaultCmd Resolve(const char* sourceClass, CHandleObject* target, const char* targetClass, int32_t x,
                       bool ctrl = false) {
    return g_cmdRegistry->ResolveDefaultCommandFor(classes.FindClass(sourceClass), 0, &source,
                                                   targetClass ? classes.FindClass(targetClass) : nullptr,
                                                   target, TPoint{x, 0}, ctrl);
  }

  int32_t problems = 0;
  CHandleObject source, enemy;
};

TEST_F(DefaultCommandTest, EnemyUnitGroundAndInheritance) {
  EXPECT_EQ(problems, 1);  // "Nobody" names no class
  EXPECT_EQ(Count(LogText(), "Can't find class named Nobody when resolving cmd texts"), 1u);
  struct Row {
    const char* source;
    bool withTarget;
    const char* targetClass;
    int32_t x;
    bool ctrl;
    const char* command;
    int32_t kind;
  };
  // Soldier as target has no entry of its own and matches through its parent Unit. Ctrl has the
  // method Move, so it takes a point and passes the same verifier at x = 5.
  const Row rows[] = {
      {"Unit", true, "Soldier", 5, false, "Attack", 2},  // an enemy unit: its class's ancestor
      {"Unit", false, nullptr, 5, false, "Move", 1},     // the ground
      {"Unit", false, nullptr, 5000, false, nullptr, 0},  // the verifier refuses the point
      {"Soldier", true, "Unit", 5, false, "Attack", 2},  // inherited from the parent
      {"Guard", false, nullptr, 5, false, nullptr, 0},   // "nodefcmdinherit" stops at the class
      {"Unit", false, nullptr, 5, true, "Ctrl", 1},      // the ctrl list
      {"Ground", false, nullptr, 5, false, "Stop", 0},   // no target kind: "idle" without target
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.source) + " " + std::to_string(r.x));
    const TUDefaultCmd found = Resolve(r.source, r.withTarget ? &enemy : nullptr, r.targetClass, r.x, r.ctrl);
    // A null info is compared as an empty name, so the rows that expect no command need no
    // separate branch.
    EXPECT_EQ(found.info ? found.info->name : std::string(), r.command ? std::string(r.command) : std::string());
    EXPECT_EQ(found.kind, r.kind);
  }
  // The texts published while verifiers ran must be gone once resolving has returned.
  EXPECT_TRUE(CurrentCmdParam().empty());
  EXPECT_TRUE(CurrentCmdRollover().empty());
}

TEST_F(DefaultCommandTest, TextsAndCommandSetsResolved) {
  const TUCmdInfo* move = Info("Move");
  // The names are emptied even though Nobody matched no class; that hint is dropped, and the one
  // with the empty target moves under the null class.
  EXPECT_TRUE(move->textsByName.empty());
  ASSERT_EQ(move->textsByClass.count(nullptr), 1u);
  EXPECT_EQ(move->textsByClass.at(nullptr).first, "go");
  EXPECT_EQ(Info("Attack")->textsByClass.at(classes.FindClass("Unit")).first, "hit");
  const uint32_t stop = static_cast<uint32_t>(Info("Stop")->id);
  // Only Unit is named as a source of Stop, so Soldier has it through the parent chain.
  EXPECT_EQ(classes.FindClass("Soldier")->Commands(), (std::vector<uint32_t>{stop}));
  EXPECT_TRUE(classes.FindClass("Guard")->Commands().empty());  // excluded, not inherited
}

TEST_F(DefaultCommandTest, EmptyAndUnknownTargetsLandUnderNoClassEmptyFirst) {
  // Ground lists Move for "Nobody" and Stop for "": both under no class,
  // "" first.
  const std::vector<TUCmdInfo*>* list = g_cmdRegistry->DefaultList(classes.FindClass("Ground"), false, nullptr);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // The class file lists Move before Stop, so this order comes from the target names and not from
  // the file.
  EXPECT_EQ((*list)[0]->name, "Stop");
  EXPECT_EQ((*list)[1]->name, "Move");
}

}  // namespace
