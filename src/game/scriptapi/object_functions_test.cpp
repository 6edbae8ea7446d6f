/*
 * Runs short script bodies on objects of a test map and checks the returned text, the command
 * queues, the object's fields and the exact error texts. A test makes objects with New, passes
 * their handles through Ref to Run, and moves game time with RunUntil so that queued orders start
 * or finish. Error texts gather in errors and the values that scripts pass to Note gather in
 * g_notes; neither is emptied between two Run calls, so a test clears them before a check that
 * must see only the latest call. Expected lists are compared whole, so an extra report fails a
 * check as surely as a missing one.
 */
#include "game/scriptapi/object_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/map/exploration.h"
#include "game/map/projection.h"
#include "game/scriptapi/object_api_test_support.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/cmd_registry.h"

namespace {

using objapi_test::ObjectApiTest;
using objapi_test::Ref;
using scriptapi_test::g_notes;
using Strings = std::vector<std::string>;

// --- Orders ---

TEST_F(ObjectApiTest, AddCommandNextGoesBehindTheRunningOrder) {
  // The fourth argument of New is the owner's index from 0, taken as 0 when left out. Scripts
  // number players from 1, so index 0 reads as player 1 there.
  CZNScriptObj* o = New("Soldier", 100, 100);
  CZNScriptObj* t = New("Soldier", 300, 100);
  RunUntil(10);
  EXPECT_EQ(Queue(o), Strings{"idle"});
  // The idle order counts as a command, so an object with nothing to do answers 1 and not 0.
  EXPECT_EQ(Run("int, Obj o", "{ return o.CmdCount(); }", {Ref(o->handle)}), "1");
  Run("void, Obj o, Obj t", "{ o.SetCommand(\"attack\", t); o.AddCommand(false, \"move\", Point(7, 8)); }",
      {Ref(o->handle), Ref(t->handle)});
  // Time must pass here so that the running idle order gives way to the attack; the queue is read
  // after that.
  RunUntil(100);
  EXPECT_EQ(Queue(o), (Strings{"attack", "move"}));
  // With true the order goes in right behind the one at index 0, ahead of those already waiting:
  // attack, move becomes attack, work, move. With false it goes to the end.
  Run("void, Obj o", "{ o.AddCommand(true, \"work\"); }", {Ref(o->handle)});
  EXPECT_EQ(Queue(o), (Strings{"attack", "work", "move"}));
  EXPECT_TRUE(errors.empty());
  // An invalid target passes 0xFFFF on.
  Run("void, Obj o", "{ Obj none; o.AddCommand(false, \"attack\", none); }", {Ref(o->handle)});
  // Attack, work and move plus the new attack make four, so the order with the invalid target sits
  // at index 3. The ASSERT keeps the index below within range.
  ASSERT_EQ(o->GetCommandCount(), 4);
  auto* c = dynamic_cast<CZNCmdObject*>(o->GetCommand(3));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->target, kScriptNullHandle);
}

// Covers the two ways to give an order through g_cmdRegistry: by the command's name, and by
// letting the registry choose from the default rows of the object's class. The names in the XML
// are the registry's own; the queue shows the method behind them, so Walk appears as move and Hit
// as attack.
TEST_F(ObjectApiTest, ExecCmdAndExecDefaultCmdGoThroughTheCommandRegistry) {
  dir.Write("data/commands.xml", "<commands><cmd name='Walk' method='move' offset='1'/><cmd name='Hit' method='attack'/></commands>");
  ASSERT_EQ(CreateCommandRegistry("data/commands.xml"), nullptr);
  CZNScriptClass* soldier = g_scRegistry->FindClass("Soldier");
  g_cmdRegistry->AddDefaultCommand(soldier, "Soldier", g_cmdRegistry->GetCommandInfoByName("Hit"), false);
  g_cmdRegistry->AddDefaultCommand(soldier, "", g_cmdRegistry->GetCommandInfoByName("Walk"), false);
  // The default rows are added first and resolved against the script classes afterwards; the
  // ExecDefaultCmd calls below depend on both steps.
  g_cmdRegistry->Resolve(g_scRegistry);
  CZNScriptObj* o = New("Soldier", 100, 100);
  CZNScriptObj* t = New("Soldier", 300, 100, 1);
  RunUntil(10);
  // A command by name; the group is the object alone, centred on it.
  Run("void, Obj o", "{ Obj none; o.ExecCmd(\"Walk\", Point(700, 800), none, true); }", {Ref(o->handle)});
  EXPECT_EQ(Queue(o), Strings{"move"});
  // Walk is declared with an offset, but a group of one has its centre on the object itself, so
  // the point arrives unshifted at x 700.
  EXPECT_EQ(KindOf<CZNCmdPoint>(o->GetCommand(0))->pt.x, 700);
  Run("void, Obj o", "{ Obj none; o.ExecCmd(\"walk\", Point(1, 1), none, true); }", {Ref(o->handle)});
  // Command names are matched with their case: Walk is found and walk is not. As errors was not
  // cleared before, the single entry also shows that the first call reported nothing.
  EXPECT_EQ(errors, Strings{"Invalid command 'walk' for script function 'ExecCmd'"});
  // The default order: at a unit it attacks, on the ground it walks.
  Run("void, Obj o, Obj t", "{ o.ExecDefaultCmd(Point(300, 100), t, true, false); }", {Ref(o->handle), Ref(t->handle)});
  EXPECT_EQ(Queue(o), Strings{"attack"});
  Run("void, Obj o", "{ Obj none; o.ExecDefaultCmd(Point(50, 60), none, true, false); }", {Ref(o->handle)});
  EXPECT_EQ(Queue(o), Strings{"move"});
  // The registry is a global that outlives the fixture's objects, so it is taken down here; other
  // tests in the document count on its names being unknown.
  DestroyCommandRegistry();
}

// Checks that SetCommand drops all that is queued, including the running order when the new
// command exists, and that a name the class lacks still costs the waiting orders.
TEST_F(ObjectApiTest, SetCommandReplacesTheQueue) {
  CZNScriptObj* o = New("Soldier", 100, 100);
  RunUntil(10);
  Run("void, Obj o",
      "{ o.SetCommand(\"move\", Point(5, 5)); o.AddCommand(false, \"work\");"
      " o.AddCommand(false, \"move\", Point(6, 6)); o.AddCommand(false, \"work\"); }",
      {Ref(o->handle)});
  // The first move is still at the head at time 100, so the next SetCommand has a running order
  // and three waiting ones to replace.
  RunUntil(100);
  EXPECT_EQ(Queue(o), (Strings{"move", "work", "move", "work"}));
  // Notes left by the first move would spoil the exact comparison below. The move script notes the
  // x of its target, so 42 can come only from the new order.
  g_notes.clear();
  Run("void, Obj o", "{ o.SetCommand(\"move\", Point(42, 0)); }", {Ref(o->handle)});
  RunUntil(200);
  EXPECT_EQ(Queue(o), Strings{"move"});
  EXPECT_EQ(g_notes, std::vector<int32_t>{42}) << "the new order runs at once";
  // An unknown name still empties the queue behind the running order.
  Run("void, Obj o", "{ o.AddCommand(false, \"work\"); o.AddCommand(false, \"work\"); o.SetCommand(\"xyz\"); }",
      {Ref(o->handle)});
  EXPECT_EQ(Queue(o), Strings{"move"});
  EXPECT_EQ(errors, Strings{"SetCommand: This object does not have a 'xyz' command! Command not added.\n"});
  errors.clear();
  Run("void, Obj o", "{ o.AddCommand(false, \"xyz\"); }", {Ref(o->handle)});
  EXPECT_EQ(errors, Strings{"AddCommand: This object does not have a 'xyz' command! Command not added.\n"});
  errors.clear();
  // The report for an invalid object depends on the overload: SetCommand without a target and
  // SetCommand with an object each have their own wording. The calls run in one script, so a
  // report does not stop the script.
  Run("void", "{ Obj none; none.AddCommand(false, \"work\"); none.SetCommand(\"work\"); none.SetCommand(\"work\", none); }");
  EXPECT_EQ(errors, (Strings{"Obj::AddCommand called for invalid object", "Obj::SetCommand called for invalid object",
                             "ObjSetCommand called for invalid object"}));
}

// While g_shell.editor is set, the four order functions return without a report and leave the
// queue alone. The work order added before the switch is what shows that ClearCommands and
// KillCommand did nothing.
TEST_F(ObjectApiTest, EditorModeChangesNoQueue) {
  CZNScriptObj* o = New("Soldier", 100, 100);
  RunUntil(10);
  Run("void, Obj o", "{ o.AddCommand(false, \"work\"); }", {Ref(o->handle)});
  g_shell.editor = true;
  Run("void, Obj o",
      "{ o.AddCommand(false, \"work\"); o.SetCommand(\"move\", Point(1, 1)); o.ClearCommands(); o.KillCommand(); }",
      {Ref(o->handle)});
  // The flag is global state, so it is put back before the checks; a test that left it set would
  // make later order calls do nothing.
  g_shell.editor = false;
  EXPECT_EQ(Queue(o), (Strings{"idle", "work"}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ObjectApiTest, ProgressWaitsAndShowsItsWindow) {
  CZNScriptObj* o = New("Soldier", 100, 100);
  RunUntil(1000);
  Run("void, Obj o", "{ o.SetCommand(\"progress\"); }", {Ref(o->handle)});
  g_notes.clear();
  // Running to the same time again does not move the clock; it lets the new order start, so that
  // the wait window can be read while it is open.
  RunUntil(1000);
  ASSERT_EQ(o->GetMethod(), "progress");
  // The start is read from the object and not assumed to be 1000, and the later times are counted
  // from it. For a start of 1000 the finish is 3000: nothing is noted at 2999, and 9 is noted at
  // 3000.
  const uint32_t t = o->GetProgressStart();
  EXPECT_GE(t, 1000u);
  EXPECT_EQ(o->GetProgressFinish(), t + 2000);
  RunUntil(t + 1999);
  EXPECT_TRUE(g_notes.empty());
  RunUntil(t + 2000);
  EXPECT_EQ(g_notes, std::vector<int32_t>{9});
  // Once the wait is over the finish goes back to 0x0FFFFFFF, and the start reads as the time of
  // the check, here t + 2000.
  EXPECT_EQ(o->GetProgressFinish(), 0x0FFFFFFFu);
  EXPECT_EQ(o->GetProgressStart(), t + 2000);
}

// A negative time must count as no wait. Taken as it is, 500 - 5000 would wrap to 4294962796 in
// unsigned 32-bit time and the script would be parked far in the future.
TEST_F(ObjectApiTest, ProgressWithANegativeTimeWaitsNothing) {
  CZNScriptObj* o = New("Soldier", 100, 100);
  RunUntil(500);
  // The script below is started at index 1, beside the object's command script, so there must be
  // room for two.
  o->SetMaxScripts(2);
  uint32_t size = 0;
  uint8_t* block = CompileScriptText("{ o.Progress(-5000); Note(1); }", "void, Obj o", &size);
  ASSERT_NE(block, nullptr);
  const ScriptArg self = Ref(o->handle);
  // StartScriptCode returns null on success and an error text otherwise. The object's own handle
  // is passed as the script's argument o.
  ASSERT_EQ(o->StartScriptCode(1, block, true, 0, 100, &self, 1), nullptr);
  g_notes.clear();
  RunUntil(500);
  EXPECT_EQ(o->GetProgressStart(), 500u);
  RunUntil(600);
  EXPECT_EQ(g_notes, std::vector<int32_t>{1}) << "neither parked nor scheduled into the past";
  EXPECT_EQ(o->GetProgressFinish(), 0x0FFFFFFFu);
  EXPECT_FALSE(o->IsScriptRunning(1));
}

// --- Properties and tests ---

TEST_F(ObjectApiTest, PropertiesTable) {
  // The two positions and the radius of 10 give the distances in the table: a to b is 100 - 10 -
  // 10 = 80, a to itself is 0 - 20 = -20, and a to a point 300 away is 290, as a point has no
  // radius.
  CZNScriptObj* a = New("Soldier", 1000, 1000, 0);
  CZNScriptObj* b = New("Military", 1100, 1000, 1);
  // The third argument is the null handle, so n reaches the handlers as an invalid object and the
  // rows can check the neutral result together with its text.
  const std::vector<ScriptArg> args = {Ref(a->handle), Ref(b->handle), Ref(kScriptNullHandle)};
  // All expressions return an int, so several answers are packed into one row by weight. In the
  // row with 4 * a.IsAlive(), 1 + 0 + 4 = 5 says that n is dead and not alive while a is alive. In
  // the attack row, 37 stands for 3 and 7.
  const char kSig[] = "int, Obj a, Obj b, Obj n";
  struct Case {
    const char* expr;
    const char* result;
    const char* text;  // reported, or null
  } cases[] = {
      {"a.player()", "1", nullptr},
      {"b.player()", "2", nullptr},
      {"n.player()", "-1", "The function 'Obj::GetPlayer' called for an uninitialized or invalid object."},
      {"a.health()", "100", nullptr},
      {"n.health()", "0", "The function 'scScriptObjHealth' called for an uninitialized or invalid object."},
      {"a.maxhealth()", "100", nullptr},
      {"a.sight()", "200", nullptr},
      {"a.range()", "100", nullptr},
      {"a.min_range()", "20", nullptr},
      {"a.minattack() * 10 + a.maxattack()", "37", nullptr},
      {"a.defense_slash() * 10 + a.defense_pierce()", "45", nullptr},
      {"a.radius()", "10", nullptr},
      {"a.damage_type()", "2", nullptr},
      {"b.damage_type()", "1", nullptr},
      {"n.damage_type()", "3", "The function 'Obj::damage_type' called for an uninitialized or invalid object."},
      {"a.DistTo(a)", "-20", nullptr},
      {"a.DistTo(b)", "80", nullptr},
      {"a.DistTo(Point(1000, 1300))", "290", nullptr},
      {"a.DistTo(n)", "-1", "Parameter #1 in function 'Obj::DistTo' is uninitialized or invalid object."},
      {"n.DistTo(a)", "-1", "The function 'Obj::DistTo' called for an uninitialized or invalid object."},
      {"a.pos().x + a.pos().y", "2000", nullptr},
      {"a.GetDir().y", "1", nullptr},
      {"n.GetDir().y", "1", "The function 'Obj::GetDir' called for an uninitialized or invalid object."},
      {"a.IsHeirOf(\"Soldier\") + 2 * b.IsHeirOf(\"Soldier\") + 4 * a.IsHeirOf(\"Military\")", "3", nullptr},
      {"b.IsWaterUnit() + 2 * a.IsWaterUnit()", "1", nullptr},
      {"n.IsDead() + 2 * n.IsAlive() + 4 * a.IsAlive()", "5", nullptr},
      {"a.ClipDestToMap(Point(-10, 5000)).x", "0", nullptr},
      {"a.ClipDestToMap(Point(-10, 5000)).y", "4095", nullptr},
      {"StrLen(a.class())", "7", nullptr},
      {"StrLen(a.command())", "4", nullptr},
      {"a.IsVisible()", "1", nullptr},
  };
  // The objects need a moment to take up their idle order, which is the four-letter text that
  // a.command() is measured by.
  RunUntil(10);
  for (const Case& c : cases) {
    errors.clear();
    std::string body = std::string("{ return ") + c.expr + "; }";
    EXPECT_EQ(Run(kSig, body.c_str(), args), c.result) << c.expr;
    if (c.text) {
      EXPECT_EQ(errors, Strings{c.text}) << c.expr;
    } else {
      // The message reads errors[0] only when the check fails, which means the list has an entry;
      // on success the streamed part is not evaluated.
      EXPECT_TRUE(errors.empty()) << c.expr << ": " << errors[0];
    }
  }
}

TEST_F(ObjectApiTest, EnemiesSightAndAttackRange) {
  CZNScriptObj* a = New("Soldier", 1000, 1000, 0);
  CZNScriptObj* b = New("Soldier", 1000, 1040, 1);
  // The relations are set straight on the players, indexed by player from 0. IsEnemy reads the
  // caller's owner's entry for the other owner, and bit 0 of that entry is cease fire, so the
  // answer may differ by direction.
  CZNPlayer* p0 = game->GetPlayer(0);
  CZNPlayer* p1 = game->GetPlayer(1);
  // Each player's relation to itself carries cease fire, as the set-up
  // gives it.
  p0->relations[0] = p1->relations[1] = 53;
  a->AddFlags(kMapObjUnit);
  b->AddFlags(kMapObjUnit);
  const std::vector<ScriptArg> args = {Ref(a->handle), Ref(b->handle)};
  const char kSig[] = "bool, Obj a, Obj b";
  // Cease fire only from the other side: still an enemy for a.
  p1->relations[0] |= 1;
  EXPECT_EQ(Run(kSig, "{ return a.IsEnemy(b); }", args), "true");
  EXPECT_EQ(Run(kSig, "{ return b.IsEnemy(a); }", args), "false");
  // Now a's owner holds the cease fire as well, so a no longer sees an enemy.
  p0->relations[1] |= 1;
  EXPECT_EQ(Run(kSig, "{ return a.IsEnemy(b); }", args), "false");
  EXPECT_EQ(Run(kSig, "{ return a.IsEnemy(a); }", args), "false") << "one owner";
  // Both entries go back to 0, so that the two are enemies again for the range checks and a
  // refusal there comes from the distance.
  p0->relations[1] = 0;
  p1->relations[0] = 0;
  // Range: min 20, max 100, both radii 10: centre distances 40 and 120.
  EXPECT_EQ(Run(kSig, "{ return a.CanAttack(b); }", args), "true") << "exactly min range";
  // CanAttack measures between the edges: 120 - 10 - 10 = 100 is just the range and is allowed.
  // One unit more gives 101 and is refused.
  b->SetPos(TPoint{1000, 1120}, false, false);
  EXPECT_EQ(Run(kSig, "{ return a.CanAttack(b); }", args), "true") << "exactly range";
  b->SetPos(TPoint{1000, 1121}, false, false);
  EXPECT_EQ(Run(kSig, "{ return a.CanAttack(b); }", args), "false");
  // At 39 between the centres the gap is 19, below the minimum range of 20, so the target is too
  // close.
  b->SetPos(TPoint{1000, 1039}, false, false);
  EXPECT_EQ(Run(kSig, "{ return a.CanAttack(b); }", args), "false");
  // Far apart: the squares are summed without overflow.
  b->SetPos(TPoint{4000, 4000}, false, false);
  // The centres are now sqrt(32000000) = 5656.85 apart; less both radii and without the fraction
  // that is 5636.
  a->SetPos(TPoint{0, 0}, false, false);
  EXPECT_EQ(Run("int, Obj a, Obj b", "{ return a.DistTo(b); }", args), "5636");
  // Hidden: seen only with the owner's bit in the see mask.
  b->AddFlags(kMapObjHidden);
  EXPECT_EQ(Run(kSig, "{ return a.CanSee(b); }", args), "false");
  // The see mask holds one bit for each owner index. b belongs to index 1, so its bit is 1 << 1 =
  // 2, and it must be in the mask of a's owner.
  p0->seeflags |= 2;
  EXPECT_EQ(Run(kSig, "{ return a.CanSee(b); }", args), "true");
  errors.clear();
  // The objects are far out of range by now, yet the dead target is still reported, so a plain
  // range refusal does not hide the text.
  b->health = 0;
  EXPECT_EQ(Run(kSig, "{ return a.CanAttack(b); }", args), "false");
  EXPECT_EQ(errors, Strings{"Parameter #1 refers to dead object in function \"Unit::CanAttack\""});
}

// --- State ---

TEST_F(ObjectApiTest, SightHealthAndDamage) {
  CZNScriptObj* a = New("Soldier", 1000, 1000, 0);
  const std::vector<ScriptArg> args = {Ref(a->handle)};
  // The rows run in order on one object, so each starts with the sight the row before it left.
  // Both limits, 100 and 1024, are themselves allowed.
  struct Case {
    int32_t sight;
    int32_t stored;
    const char* text;
  } sights[] = {{100, 100, nullptr},
                {99, 100, "Obj::SetSight: Sight must no smaller than 100"},
                {1024, 1024, nullptr},
                {1025, 1024, "Obj::SetSight: Sight must no greater than 1024"}};
  for (const Case& c : sights) {
    errors.clear();
    std::string body = "{ o.SetSight(" + std::to_string(c.sight) + "); return o.sight(); }";
    EXPECT_EQ(Run("int, Obj o", body.c_str(), args), std::to_string(c.stored));
    EXPECT_EQ(errors, c.text ? Strings{c.text} : Strings{}) << c.sight;
  }
  // Healing stops at maxhealth.
  a->health = 60;
  EXPECT_EQ(Run("int, Obj o", "{ o.Heal(500); return o.health(); }", args), "100");
  // A negative amount does not turn healing into damage: health stays at 100 and does not fall to
  // 99.
  EXPECT_EQ(Run("int, Obj o", "{ o.Heal(-1); return o.health(); }", args), "100");
  // Damage returns false while the object lives on: 100 - 30 leaves 70. The negative call that
  // follows is refused, and 70 is still there for the messenger check.
  EXPECT_EQ(Run("bool, Obj o", "{ return o.Damage(30); }", args), "false");
  EXPECT_EQ(a->health, 70);
  errors.clear();
  EXPECT_EQ(Run("bool, Obj o", "{ return o.Damage(-3); }", args), "false");
  EXPECT_EQ(errors, Strings{"Negative damage in function 'Obj::Damage'"});
  // A messenger takes no damage.
  Run("void, Obj o", "{ o.SetMessengerStatus(true); }", args);
  EXPECT_EQ(Run("bool, Obj o", "{ return o.Damage(1000); }", args), "false");
  EXPECT_EQ(a->health, 70);
  Run("void, Obj o", "{ o.SetMessengerStatus(false); }", args);
  EXPECT_FALSE(a->dwFlags & kMapObjMessenger);
  errors.clear();
  // For an invalid object the neutral result is true, the opposite of the answer for a unit that
  // survives, so a script cannot take a missing object for a living one.
  EXPECT_EQ(Run("bool", "{ Obj n; return n.Damage(5); }"), "true");
  EXPECT_EQ(errors, Strings{"The function 'Obj::Damage' called for an uninitialized or invalid object."});
}

TEST_F(ObjectApiTest, LargerSightNowhereExploresNothing) {
  CZNScriptObj* a = New("Soldier", 1000, 1000, 0);
  // Off the map there is no place to look from. The new sight must be stored all the same, but no
  // cell may be marked, least of all near the origin, where the next checks look.
  a->SetPos(kNowhere, false, false);
  ASSERT_NE(map->exploration, nullptr);
  EXPECT_EQ(Run("int, Obj o", "{ o.SetSight(800); return o.sight(); }", {Ref(a->handle)}), "800");
  EXPECT_FALSE(map->exploration->IsExplored(TPoint{0, 0}, 0));
  EXPECT_FALSE(map->exploration->IsExplored(TPoint{10, 10}, 0));
  a->SetPos(TPoint{2000, 2000}, false, false);
  // The point is 990 from the object, beyond the sight of 800 and within 1000. It must be
  // unexplored beforehand, or the check after SetSight would prove nothing.
  ASSERT_FALSE(map->exploration->IsExplored(TPoint{2000, 2990}, 0));
  // Exploration follows from SetSight itself, as no game time passes before the check.
  EXPECT_EQ(Run("int, Obj o", "{ o.SetSight(1000); return o.sight(); }", {Ref(a->handle)}), "1000");
  EXPECT_TRUE(map->exploration->IsExplored(TPoint{2000, 2990}, 0));
}

// Script players run from 1 to 16. The values 17 and 0 lie just outside at either end; both are
// refused with the same text, and the owner set before stays.
TEST_F(ObjectApiTest, PlayerChangesAndTheirTexts) {
  CZNScriptObj* a = New("Soldier", 1000, 1000, 0);
  const std::vector<ScriptArg> args = {Ref(a->handle)};
  EXPECT_EQ(Run("int, Obj o", "{ o.SetPlayer(3); return o.player(); }", args), "3");
  errors.clear();
  EXPECT_EQ(Run("int, Obj o", "{ o.SetPlayer(17); o.SetPlayer(0); return o.player(); }", args), "3");
  EXPECT_EQ(errors, Strings(2, "Invalid player for function 'Obj::SetPlayer'. The value should be between 1 and 16!"));
}

TEST_F(ObjectApiTest, SetPosClampsToTheScrollArea) {
  CZNScriptObj* a = New("Soldier", 1000, 1000, 0);
  RunUntil(10);
  Run("void, Obj o", "{ o.SetPos(Point(-500, 1000)); }", {Ref(a->handle)});
  // The point is drawn in to 32 units from the map's left edge. Each axis is treated on its own,
  // so y keeps its 1000.
  EXPECT_EQ(a->x, map->rect.left + 32);
  EXPECT_EQ(a->y, 1000);
  // Inside: unchanged.
  Run("void, Obj o", "{ o.SetPosSimple(Point(777, 1234)); }", {Ref(a->handle)});
  EXPECT_EQ(a->x, 777);
  EXPECT_EQ(a->y, 1234);
}

// SetPos and Face normally abort the object's orders, because those were given for the old place.
// A command script that moves its own object must not cut itself off, so that caller is excepted;
// the selfpos order makes such a call.
TEST_F(ObjectApiTest, SetPosKeepsTheQueueOnlyFromTheOwnCommandScript) {
  CZNScriptObj* a = New("Soldier", 1000, 1000, 0);
  RunUntil(10);
  Run("void, Obj o", "{ o.SetCommand(\"selfpos\"); o.AddCommand(false, \"work\"); }", {Ref(a->handle)});
  g_notes.clear();
  RunUntil(100);
  EXPECT_EQ(g_notes, std::vector<int32_t>{5});
  EXPECT_EQ(a->x, 500);
  EXPECT_EQ(a->y, 600);
  EXPECT_EQ(Queue(a), (Strings{"selfpos", "work"}));
  // From another script every order is aborted, the running one too.
  Run("void, Obj o", "{ o.SetPos(Point(900, 900)); }", {Ref(a->handle)});
  // The abort needs game time to take effect; after it the object falls back to its idle order.
  RunUntil(200);
  EXPECT_EQ(Queue(a), Strings{"idle"});
  // Face aborts the same way.
  Run("void, Obj o", "{ o.AddCommand(false, \"work\"); o.Face(Point(900, 2000)); }", {Ref(a->handle)});
  RunUntil(300);
  EXPECT_EQ(Queue(a), Strings{"idle"});
  // The object stands at (900, 900) and faces (900, 2000), so the direction has no x part and a
  // positive y part.
  EXPECT_EQ(a->GetDirX(), 0);
  EXPECT_GT(a->GetDirY(), 0);
}

TEST_F(ObjectApiTest, DebugMarksAndPrints) {
  CZNScriptObj* a = New("Soldier", 1000, 1000, 0);
  const std::vector<ScriptArg> args = {Ref(a->handle)};
  // Printing works only for objects marked with SetDebug. The three overloads take a text, a
  // number and an object, and an object is printed by its handle. The values are unusual ones so
  // that each can be counted in the log without chance matches.
  EXPECT_EQ(Run("bool, Obj o", "{ o.SetDebug(true); o.pr(\"marked-text\"); o.pr(77123); o.pr(o); return o.GetDebug(); }",
                args),
            "true");
  std::string log = LogText();
  EXPECT_EQ(Count(log, "marked-text"), 1u);
  EXPECT_EQ(Count(log, "77123"), 1u);
  EXPECT_EQ(Count(log, "(h:" + std::to_string(a->handle) + ",o:0)"), 1u);
  // ClearDebug is called without an object and still removes this object's mark, so the print
  // after it must leave no trace in the log.
  EXPECT_EQ(Run("bool, Obj o", "{ ClearDebug(); o.pr(\"after-clear\"); return o.GetDebug(); }", args), "false");
  EXPECT_EQ(Count(LogText(), "after-clear"), 0u);
  errors.clear();
  Run("void", "{ Obj n; n.pr(\"x\"); n.SetDebug(true); }");
  EXPECT_EQ(errors, (Strings{"The function 'Obj::pr(str)' called for an uninitialized or invalid object.",
                             "The function 'Obj::SetDebug' called for an uninitialized or invalid object."}));
}

// Outside a game's data there are no registries: groups and names answer
// as empty and nothing is created.
TEST_F(ObjectApiTest, GroupsWithoutRegistriesAndTheSelection) {
  CZNScriptObj* a = New("Soldier", 1000, 1000, 0);
  game->GetLocalPlayer();
  const std::vector<ScriptArg> args = {Ref(a->handle)};
  EXPECT_EQ(Run("bool, Obj o", "{ return o.IsInGroup(\"g\"); }", args), "false");
  EXPECT_EQ(Run("int, Obj o", "{ return StrLen(o.name()); }", args), "0");
  EXPECT_TRUE(errors.empty());
  // With no group registry there is nowhere to record the name, so the call is dropped without a
  // report and the object still answers that it is not in the group.
  Run("void, Obj o", "{ o.AddToGroup(\"g\"); }", args);
  EXPECT_EQ(Run("bool, Obj o", "{ return o.IsInGroup(\"g\"); }", args), "false");
  EXPECT_TRUE(errors.empty());
  game->SetLocalPlayer(0);
  // The null handle is put in on purpose: _GetSelection copies the selection as it stands and does
  // not filter invalid entries, so the count is 2.
  game->GetLocalPlayer()->selection.handles = {a->handle, kScriptNullHandle};
  EXPECT_EQ(Run("int", "{ ObjList l; l = _GetSelection(); return l.count(); }"), "2");
}

}  // namespace

namespace {

// The texts of invalid and dead objects, function by function.
TEST_F(ObjectApiTest, InvalidAndDeadObjectTexts) {
  CZNScriptObj* dead = New("Soldier", 1000, 1000, 0);
  RunUntil(10);
  // Zero health makes the object dead while its handle still finds it. That is what separates the
  // dead texts from the invalid ones, which come when the handle finds nothing.
  dead->health = 0;
  struct Case {
    const char* call;  // on o
    const char* invalid;
    const char* dead;  // null: a dead object is served
  } cases[] = {
      {"o.CmdCount();", "The function 'Obj::CmdCount' called for an uninitialized or invalid object.",
       "The function 'Obj::CmdCount' called for a dead object"},
      {"o.ClearCommands();", "The function 'Obj::ClearCommands' called for an uninitialized or invalid object.",
       "The function 'Obj::ClearCommands' called for a dead object"},
      {"o.KillCommand();", "The function 'Obj::KillCommand' called for an uninitialized or invalid object.",
       "The function 'Obj::KillCommand' called for a dead object"},
      {"o.SetCmdEnable(false);", "The function 'Obj::SetCmdEnable' called for an uninitialized or invalid object.",
       "The function 'Obj::SetCmdEnable' called for a dead object"},
      {"o.GetCmdEnable();", "The function 'Obj::GetCmdEnable' called for an uninitialized or invalid object.",
       "The function 'Obj::GetCmdEnable' called for a dead object"},
      {"o.ExecDefaultCmd(Point(1, 1), o, true, false);",
       "The function 'Obj::ExecDefaultCmd' called for an uninitialized or invalid object.",
       "The function 'Obj::ExecDefaultCmd' called for a dead object"},
      {"o.ExecCmd(\"x\", Point(1, 1), o, true);",
       "The function 'Obj::ExecCmd' called for an uninitialized or invalid object.",
       "The function 'Obj::ExecCmd' called for a dead object"},
      {"o.Select(1);", "The function 'Obj::Select' called for an uninitialized or invalid object.",
       "The function 'Obj::Select' called for a dead object"},
      {"o.command();", "The function 'Obj::command' called for an uninitialized or invalid object.", nullptr},
      {"o.cmddelay();", "The function 'Obj::cmddelay' called for an uninitialized or invalid object.", nullptr},
      {"o.CmdDisable(\"x\");", "The function 'Obj::DisableCmd' called for an uninitialized or invalid object.", nullptr},
      {"o.CmdEnable(\"x\");", "The function 'Obj::EnableCmd' called for an uninitialized or invalid object.", nullptr},
      {"o.SetVisible(true);", "The function 'Obj::SetVisible' called for an uninitialized or invalid object.", nullptr},
      {"o.SetBlind(true);", "The function 'Unit::SetBlind' called for an uninitialized or invalid object.", nullptr},
      {"o.Heal(1);", "The function 'Obj::Heal' called for an uninitialized or invalid object.", nullptr},
      {"o.SetPos(Point(1, 1));", "The function 'Obj::SetPos' called for an uninitialized or invalid object.", nullptr},
      {"o.Face(Point(1, 1));", "The function 'Obj::Face' called for an uninitialized or invalid object.", nullptr},
      {"o.IsVisible();", "The function 'Obj::IsVisible' called for an uninitialized or invalid object.", nullptr},
      {"o.IsWaterUnit();", "Obj::IsWaterUnit called for invalid object", nullptr},
      {"o.pr(3);", "The function 'Obj::pr(int)' called for an uninitialized or invalid object.", nullptr},
      {"o.pr(o);", "The function 'Obj::pr(handle)' called for an uninitialized or invalid object.", nullptr},
      {"o.Deselect();", "The function 'Obj::Deselect(all)' called for an uninitialized or invalid object.", nullptr},
      {"o.IsValidTarget(d);", "The function 'Unit::IsValidTarget' called for an uninitialized or invalid object.",
       nullptr},
  };
  // Each row runs twice, first with o as the null handle and then with o as the dead object; d is
  // the dead object both times. All rows share that object, and those expecting a dead text stand
  // before those that are served, such as Heal, which may change it. Keep that order when adding
  // rows.
  for (const Case& c : cases) {
    const std::string body = std::string("{ ") + c.call + " }";
    errors.clear();
    Run("void, Obj o, Obj d", body.c_str(), {Ref(kScriptNullHandle), Ref(dead->handle)});
    EXPECT_EQ(errors, Strings{c.invalid}) << c.call;
    errors.clear();
    Run("void, Obj o, Obj d", body.c_str(), {Ref(dead->handle), Ref(dead->handle)});
    EXPECT_EQ(errors, c.dead ? Strings{c.dead} : Strings{}) << c.call;
  }
}

TEST_F(ObjectApiTest, CommandSwitchesAndTexts) {
  CZNScriptObj* a = New("Soldier", 1000, 1000, 0);
  RunUntil(10);
  const std::vector<ScriptArg> args = {Ref(a->handle)};
  EXPECT_EQ(Run("bool, Obj o", "{ o.SetCmdEnable(false); return o.GetCmdEnable(); }", args), "false");
  // The switch is also read from the object itself, so that a getter and setter that agree only
  // with each other would not pass.
  EXPECT_EQ(a->GetCmdEnabled(), 0);
  EXPECT_EQ(Run("bool, Obj o", "{ o.SetCmdEnable(true); return o.GetCmdEnable(); }", args), "true");
  // Names the registry lacks change nothing.
  Run("void, Obj o", "{ o.CmdDisable(\"nosuch\"); o.CmdEnable(\"nosuch\"); }", args);
  EXPECT_TRUE(errors.empty());
  // No registry command is being issued or running: both texts are empty.
  EXPECT_EQ(Run("int", "{ return StrLen(cmdparam()) + StrLen(rollover()); }"), "0");
  EXPECT_EQ(Run("int, Obj o", "{ return o.cmddelay(); }", args), "0");
  errors.clear();
  // Unlike CmdDisable and CmdEnable, which pass over an unknown name in silence, ExecCmd reports
  // it.
  Run("void, Obj o", "{ o.ExecCmd(\"nosuch\", Point(1, 1), o, true); }", args);
  EXPECT_EQ(errors, Strings{"Invalid command 'nosuch' for script function 'ExecCmd'"});
  // Visibility and the blind mark.
  EXPECT_EQ(Run("bool, Obj o", "{ o.SetVisible(false); return o.IsVisible(); }", args), "false");
  // Visibility is kept as its opposite, the hidden flag, so SetVisible(false) sets a bit and
  // SetVisible(true) clears it.
  EXPECT_TRUE(a->dwFlags & kMapObjHidden);
  EXPECT_EQ(Run("bool, Obj o", "{ o.SetVisible(true); return o.IsVisible(); }", args), "true");
  Run("void, Obj o", "{ o.SetBlind(true); }", args);
  EXPECT_TRUE(a->dwFlags & kMapObjBlind);
  Run("void, Obj o", "{ o.SetBlind(false); }", args);
  EXPECT_FALSE(a->dwFlags & kMapObjBlind);
  EXPECT_EQ(Run("bool, Obj o", "{ return o.IsInState(); }", args), "true") << "no animation scheduled";
  // Erase takes the object out of the game.
  const uint16_t h = a->handle;
  Forget(a);
  errors.clear();
  Run("void, Obj o", "{ o.Erase(); }", args);
  EXPECT_EQ(GetObjectByHandle(h), nullptr);
  // The same handle no longer finds an object, so a second Erase is reported as a call on an
  // invalid one. The single entry also shows that the first Erase reported nothing.
  Run("void, Obj o", "{ o.Erase(); }", args);
  EXPECT_EQ(errors, Strings{"The function 'Obj::Erase' called for an uninitialized or invalid object."});
}

}  // namespace
