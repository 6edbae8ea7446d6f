/*
 * Loads small trees of class files and checks what the script classes and their registry make of
 * them. The fixture writes the compiled-script sources and makes its own registry the current one;
 * a test then writes class files under "classes/" or another folder, loads them by LoadAll or
 * AddClass, and compares look-ups, inherited values and log lines. Scripts report that they ran by
 * adding a number to g_notes, so the order of runs can be compared too. The global pointers for
 * the class, script and command registries are shared state: a test that changes one has to leave
 * it valid for the teardown.
 */
#include "game/scriptapi/script_class.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/map/class_props.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/scriptapi_test_support.h"
#include "game/shell/cmd_registry.h"
#include "persist/persistent.h"
#include "script/script_stack.h"

namespace {

using scriptapi_test::g_notes;

// A map object as far as class scripts see it: an object with a handle.
class TestObject : public CHandleObject {
 public:
  // Scripts receive objects by handle, so the object needs one before a runner or verifier is
  // given its address.
  TestObject() { handle = AllocSyncHandle(this); }
  void Persist(CZNPersistStream*) override {}
};

// Gives each test a fresh class registry, installed as the current one, on top of the script
// environment of the base fixture. The class files themselves are left to the tests, because one
// wrong file can make a whole load fail.
class ScriptClassTest : public scriptapi_test::GameScriptTest {
 protected:
  // The base setup comes first because the writes below go through its folder. Each noted number
  // tells one script from another: 1 idle, 2 die, 4 or 5 finish, 9 silent; "walk" notes the x it
  // was given.
  void SetUp() override {
    GameScriptTest::SetUp();
    g_scRegistry = &registry;
    dir.Write("s/idle.vs", "// void, Obj this\n{ Note(1); }\n");
    dir.Write("s/die.vs", "// void, Obj this\n{ Note(2); }\n");
    dir.Write("s/walk.vs", "// void, Obj this, point pt\n{ Note(pt.x); }\n");
    // One script tells both outcomes apart: 4 is noted for a cancelled method and 5 for one that
    // ended normally.
    dir.Write("s/finish.vs", "// void, Obj This, bool bCanceled\n{ if (bCanceled) Note(4); else Note(5); }\n");
    dir.Write("s/refuse.vs", "// bool, Obj this\n{ return false; }\n");
    dir.Write("s/allow.vs", "// bool, Obj this\n{ return true; }\n");
    // KillScript ends the run before the return, so no result is written even though the source
    // says false. The note of 9 proves that the script did start.
    dir.Write("s/silent.vs", "// bool, Obj this\n{ Note(9); KillScript(); return false; }\n");
    dir.Write("s/near.vs", "// bool, Obj this, point pt\n{ return pt.x < 10; }\n");
    dir.Write("s/other.vs", "// bool, Obj this, Obj other\n{ return other == this; }\n");
    // The first line is code and no signature, so this file cannot be entered as a method. Compare
    // the next file, whose signature is valid but whose body does not parse.
    dir.Write("s/nosig.vs", "{ Note(3); }\n");
    dir.Write("s/broken.vs", "// void, Obj this\n{ Note(; }\n");
    // These have no signature line either, yet they are accepted as behaviours: only methods,
    // verifiers and finish scripts are keyed by a signature.
    for (int i = 1; i <= 4; ++i) dir.Write("s/b" + std::to_string(i) + ".vs", "{ }\n");
  }
  void TearDown() override {
    // The member registry is destroyed only after TearDown has returned, so its classes are
    // deleted here, while the base fixture's environment is still up: their destructors release
    // icons and scripts. The global is then cleared so that it does not point into a finished
    // fixture.
    registry.Clear();
    g_scRegistry = nullptr;
    GameScriptTest::TearDown();
  }
  // Writes a class file into "classes/".
  void Class(const std::string& file, const std::string& body) { dir.Write("classes/" + file, body); }

  CZNSCRegistry registry;
};

// The root of most trees here. "walk" is given twice with different signatures and stays two
// methods, while "follow" is given twice with the same signature, so the second replaces the
// first. "broken" and "bad" name files that must not be entered. The snapdistance value is the
// unset marker written out, and the empty entity_autumn has to fall back to the default entity
// name.
const char kRoot[] =
    "<class id='Base' cpp_class='CZNScriptObj' entity='base_e' entity_autumn=''>"
    " <method sig='idle' vs='s/idle.vs'/>"
    " <method sig='ondie' vs='s/die.vs' onfinish='s/finish.vs'/>"
    " <method sig='walk' vs='s/walk.vs' verify='s/near.vs'/>"
    " <method sig='walk' vs='s/idle.vs' verify='s/refuse.vs'/>"
    " <method sig='guard' vs='s/idle.vs' verify='s/silent.vs'/>"
    " <method sig='meet' vs='s/walk.vs'/>"
    " <method sig='follow' vs='s/idle.vs'/>"
    " <method sig='follow' vs='s/die.vs'/>"
    " <method sig='hail' vs='s/walk.vs' verify='s/other.vs'/>"
    " <method sig='hail' vs='s/idle.vs'/>"
    " <method sig='broken' vs='s/nosig.vs'/>"
    " <method sig='bad' vs='s/broken.vs'/>"
    " <behavior script='s/b3.vs'/><behavior script='s/b4.vs'/>"
    " <properties damage_type='pierce' maxhealth='100' snapdistance='-15000000' interface='holder'/>"
    " <sounds die='hit' walk='step' select='sel'/>"
    " <value0 help='gold'/>"
    "</class>";

// Mixed-case element and attribute names check that matching ignores case. "Slash" is no valid
// damage type, the empty die sound means silence and not "inherit", and the two behaviours leave a
// single free place for the two of Base. The unknown element is logged, the comment element is
// not.
const char kKid[] =
    "<class id='Kid' parent='Base' cpp_class='CZNUnit' altid='Child'>"
    " <Properties Speciality='berserk,charge' interface='nothumb, items' damage_type='Slash'/>"
    " <behavior script='s/b1.vs'/><behavior script='s/b2.vs'/>"
    " <sounds die='' anim20='roar'/>"
    " <unknown/><comment anything='1'/>"
    "</class>";

// Differs from Kid's speciality list only by a blank after the comma. One half of the exit vector
// is missing, the first "cmd" stands inside a "defaultcmd" and the second does not. The cpp_class
// has the wrong case on purpose, since engine class names are matched exactly.
const char kGrandKid[] =
    "<class id='GrandKid' parent='Kid' cpp_class='czNUnit'>"
    " <properties speciality='berserk, charge' exit_vector_x='5' speed='7'/>"
    " <defaultcmd target='enemy'><cmd name='attack' ctrl='1'/></defaultcmd>"
    " <cmd name='stray'/>"
    "</class>";

// Loads the chain Base, Kid, GrandKid and follows single values down it. The upper-case extension
// of Kid's file must be accepted and readme.txt passed over.
TEST_F(ScriptClassTest, InheritanceOfValuesSoundsAndBehaviours) {
  Class("base.sc.xml", kRoot);
  Class("kid.SC.XML", kKid);
  Class("grand.sc.xml", kGrandKid);
  Class("readme.txt", "not a class");
  ASSERT_EQ(registry.LoadAll("classes"), nullptr);
  const CZNScriptClass* base = registry.FindClass("Base");
  const CZNScriptClass* kid = registry.FindClass("Kid");
  const CZNScriptClass* grand = registry.FindClass("GrandKid");
  ASSERT_TRUE(base && kid && grand);
  EXPECT_EQ(registry.FindClass("Child"), kid);
  // The listing counts names, not classes: Base, Kid, Child and GrandKid are four names for three
  // classes.
  EXPECT_EQ(registry.Classes().size(), 4u);

  // A root keeps its unset markers; a child inherits them unchanged.
  EXPECT_EQ(base->GetInt(kClassPropSpeed), CZNScriptClass::kUnsetInt);
  EXPECT_EQ(kid->GetInt(kClassPropSpeed), CZNScriptClass::kUnsetInt);
  EXPECT_EQ(base->GetInt(kClassPropSnapDistance), CZNScriptClass::kUnsetInt);
  // Base wrote the unset marker as its value, so Kid finds nothing to inherit and takes the
  // property's default. A root gets no such defaults, which is why Base still holds the marker.
  EXPECT_EQ(kid->GetInt(kClassPropSnapDistance), 1) << "default after inheritance";
  EXPECT_EQ(base->GetText(kClassPropHelp), CZNScriptClass::kUnsetText);
  EXPECT_EQ(kid->GetText(kClassPropImportSettlement), "");
  EXPECT_EQ(kid->GetInt(kClassPropMaxHealth), 100);
  // Without a blank the two names give 0x42, which is two bits. GrandKid's list, with a blank
  // after the comma, keeps only 0x2, so the blank costs it one of the names. The value is
  // GrandKid's own and is not merged with Kid's.
  EXPECT_EQ(kid->GetInt(kClassPropSpeciality), 0x42);
  EXPECT_EQ(grand->GetInt(kClassPropSpeciality), 0x2);
  EXPECT_EQ(kid->GetInt(kClassPropInterface), 0x24);
  EXPECT_EQ(base->GetInt(kClassPropInterface), 0x31);
  EXPECT_EQ(kid->GetInt(kClassPropDamageType), 1) << "an invalid type takes the parent's";
  // GrandKid gives x but no y, so its 5 is dropped and both halves are taken from the parent,
  // where they are unset as well.
  EXPECT_EQ(grand->GetInt(kClassPropExitVectorX), CZNScriptClass::kUnsetInt) << "the pair goes together";
  EXPECT_EQ(grand->GetInt(kClassPropSpeed), 7);
  EXPECT_EQ(grand->GetDepth(), 2);

  // The single "die" attribute fills the four animation slots 8 to 11. Kid's empty sound must stop
  // the inheritance for GrandKid too, and must read as an empty text, not as the internal marker.
  for (uint32_t i = 8; i < 12; ++i) {
    EXPECT_EQ(base->GetAnimSound(i), "hit");
    EXPECT_EQ(kid->GetAnimSound(i), "") << i;
    EXPECT_EQ(grand->GetAnimSound(i), "") << i;
  }
  EXPECT_EQ(kid->GetAnimSound(0), "step");
  // Attribute numbers start at 1 and slots at 0, so "anim20" lands in slot 19.
  EXPECT_EQ(kid->GetAnimSound(19), "roar");
  EXPECT_EQ(kid->GetSelectSound(), "sel");
  EXPECT_EQ(kid->GetCommandSound(), CZNScriptClass::kUnsetText);
  EXPECT_EQ(kid->GetValueDisplay(0).help, "gold");
  // An inherited display only borrows the parent's script. If this flag were 1, parent and child
  // would both release the same script.
  EXPECT_EQ(kid->GetValueDisplay(0).ownsScript, 0);

  std::string script;
  // Kid's own two come first, then b3 from Base fills the third and last place. b4 no longer fits,
  // which gives the one "Too many behavior scripts" line counted below; GrandKid has none of its
  // own and takes all three without complaint.
  ASSERT_EQ(kid->GetBehaviorCount(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(kid->GetBehaviorScript(i, &script));
    const char* const expected[] = {"s/b1.vs", "s/b2.vs", "s/b3.vs"};
    EXPECT_EQ(script, expected[i]);
  }
  EXPECT_FALSE(kid->GetBehaviorScript(3, &script));

  // Methods: inherited idle; one sig with two signatures gives two methods.
  EXPECT_STREQ(kid->FindMethod("idle", GetRunnerSignature(kRunnerSigVoidObj)), "s/idle.vs");
  EXPECT_STREQ(base->FindMethod("walk", GetRunnerSignature(kRunnerSigVoidObjPoint)), "s/walk.vs");
  EXPECT_STREQ(base->FindMethod("walk", GetRunnerSignature(kRunnerSigVoidObj)), "s/idle.vs");
  EXPECT_STREQ(base->FindMethod("follow", GetRunnerSignature(kRunnerSigVoidObj)), "s/die.vs") << "later replaces";
  EXPECT_EQ(base->FindMethod("broken", GetRunnerSignature(kRunnerSigVoidObj)), nullptr);
  EXPECT_EQ(base->FindMethod("bad", GetRunnerSignature(kRunnerSigVoidObj)), nullptr);
  for (const auto& [key, name] : base->Methods()) EXPECT_LE(key.signature.paramCount, 16u) << key.name;

  // Counts of exactly one also show that problems are reported where they are read, and not again
  // for each class that inherits from there.
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "Invalid attack type in class definition for Slash"), 1u);
  EXPECT_EQ(Count(log, "class can't inherit behavior from parent. Too many behavior scripts"), 1u);
  EXPECT_EQ(Count(log, "Compilation failed for script s/nosig.vs"), 1u);
  EXPECT_EQ(Count(log, "Compilation failed for script s/broken.vs"), 1u);
  EXPECT_EQ(Count(log, "Unrecognized tag in script class: <unknown>"), 1u);
  EXPECT_EQ(Count(log, "Unknown Command: attack"), 1u);
  EXPECT_EQ(Count(log, "'cmd' tag should apear inside a 'defaultcmd' tag.Error!"), 1u);
}

// Runs scripts through the class and checks each of the verifier's result codes 0 to 3.
TEST_F(ScriptClassTest, RunnersAndVerifiers) {
  Class("base.sc.xml", kRoot);
  ASSERT_EQ(registry.LoadAll("classes"), nullptr);
  const CZNScriptClass* base = registry.FindClass("Base");
  TestObject object, other;
  base->RunOnDie(&object);
  base->RunOnFinish("ondie", &object, true);
  base->RunOnFinish("ondie", &object, false);
  // Neither an empty method name nor a method without a finish script may run anything, so these
  // two calls leave no note.
  base->RunOnFinish("", &object, false);
  base->RunOnFinish("idle", &object, false);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{2, 4, 5}));

  g_notes.clear();
  // The signature picks the verifier: "walk" on the object alone reaches refuse.vs, while "walk"
  // at a point, further down, reaches near.vs. Near.vs tests x < 10, so x = 3 gives 0 (allowed)
  // and x = 30 gives 1 (refused).
  EXPECT_EQ(base->Verify("walk", &object), 1) << "refused";
  EXPECT_EQ(base->Verify("guard", &object), 0) << "writes nothing: allowed";
  EXPECT_EQ(g_notes, std::vector<int32_t>{9});
  EXPECT_EQ(base->Verify("idle", &object), 0) << "no verifier";
  EXPECT_EQ(base->Verify("missing", &object), 2);
  EXPECT_EQ(base->VerifyAtPoint("walk", &object, ScriptPoint{3, 0}), 0);
  EXPECT_EQ(base->VerifyAtPoint("walk", &object, ScriptPoint{30, 0}), 1);
  // "meet" takes a point but names no verifier, so the same x = 30 that "walk" refuses is allowed.
  EXPECT_EQ(base->VerifyAtPoint("meet", &object, ScriptPoint{30, 0}), 0);
  EXPECT_EQ(base->VerifyOnObject("hail", &object, &object), 0);
  EXPECT_EQ(base->VerifyOnObject("hail", &object, &other), 1);
  // A null second object answers 2, the code for a missing method, although "hail" exists and has
  // a verifier for two objects.
  EXPECT_EQ(base->VerifyOnObject("hail", &object, nullptr), 2);
  // A verifier whose script is no longer registered cannot be run.
  delete g_scriptRegistry;
  // Classes hold only the registered names of their scripts, not the compiled code, so an empty
  // registry leaves the name in the table with nothing behind it. The new registry also keeps the
  // global pointer valid for later use.
  g_scriptRegistry = new CompiledScriptRegistry();
  EXPECT_EQ(base->Verify("walk", &object), 3);
}

// Seasons are numbered 0 none, 1 spring, 2 autumn, 3 winter. DestLock is a special id: its default
// entity name is withheld, but a season's own name is still used.
TEST_F(ScriptClassTest, EntityNamesBySeason) {
  Class("base.sc.xml", kRoot);
  Class("kid.sc.xml", kKid);
  Class("lock.sc.xml",
        "<class id='DestLock' parent='Base' cpp_class='CZNMapObj' entity='lock' entity_winter='snowlock'/>");
  ASSERT_EQ(registry.LoadAll("classes"), nullptr);
  const CZNScriptClass* base = registry.FindClass("Base");
  const CZNScriptClass* lock = registry.FindClass("DestLock");
  EXPECT_EQ(base->EntityNameFor(2), "base_e") << "an empty season name falls back";
  EXPECT_EQ(base->EntityNameFor(0), "base_e");
  EXPECT_TRUE(base->HasEntity());
  EXPECT_FALSE(registry.FindClass("Kid")->HasEntity()) << "entity names are not inherited";
  EXPECT_EQ(lock->EntityNameFor(0), "") << "hidden unless VisibleDestLocks";
  EXPECT_EQ(lock->EntityNameFor(3), "snowlock");
  // An entity that does not load falls back to the parent's (none here).
  EXPECT_EQ(registry.FindClass("DestLock")->GetEntity(), nullptr);
  // The call on DestLock has already gone up to Base and failed there. Asking Base directly must
  // use that cached failure, so the log line appears once and not twice.
  EXPECT_EQ(registry.FindClass("Base")->GetEntity(), nullptr);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "Invalid entity (base_e) specified for script class Base"), 1u) << "logged once, cached";
  EXPECT_EQ(Count(log, "specified for script class DestLock"), 0u) << "its default entity is hidden";
}

TEST_F(ScriptClassTest, ClassTests) {
  Class("base.sc.xml", kRoot);
  Class("kid.sc.xml", kKid);
  Class("grand.sc.xml", kGrandKid);
  // A second root needs an idle method of its own, because it has no parent to inherit one from
  // and the load would fail with kErrNoIdle.
  Class("other.sc.xml", "<class id='Other' cpp_class='CZNDecor'><method sig='idle' vs='s/idle.vs'/></class>");
  ASSERT_EQ(registry.LoadAll("classes"), nullptr);
  const CZNScriptClass* base = registry.FindClass("Base");
  const CZNScriptClass* kid = registry.FindClass("Kid");
  const CZNScriptClass* grand = registry.FindClass("GrandKid");
  const CZNScriptClass* other = registry.FindClass("Other");
  EXPECT_TRUE(base->IsBaseOf(grand));
  EXPECT_FALSE(grand->IsBaseOf(base));
  EXPECT_FALSE(base->IsBaseOf(nullptr));
  EXPECT_TRUE(grand->DerivesFrom(kid));
  EXPECT_FALSE(grand->DerivesFrom(nullptr));
  EXPECT_EQ(grand->CommonAncestor(kid), kid);
  EXPECT_EQ(kid->CommonAncestor(kid), kid);
  // The two classes stand in separate trees, so the parent chains never meet and the answer is
  // null.
  EXPECT_EQ(grand->CommonAncestor(other), nullptr);
  EXPECT_TRUE(IsOfClass(grand, "Base"));
  // The altid counts as a name of the class in this test as well, while an unknown name or a null
  // class gives false.
  EXPECT_TRUE(IsOfClass(kid, "Child"));
  EXPECT_TRUE(IsOfClass(kid, "Kid"));
  EXPECT_FALSE(IsOfClass(kid, "GrandKid"));
  EXPECT_FALSE(IsOfClass(kid, "Nobody"));
  EXPECT_FALSE(IsOfClass(nullptr, "Base"));
}

// Failing trees: each ends LoadAll with its error and log line, and leaves
// the registry empty and not loaded, so a later call starts afresh.
TEST_F(ScriptClassTest, RegistryErrors) {
  // The classes built by the helper below have an idle method, so their trees can fail only for
  // the parent fault under test.
  const char kIdle[] = "<method sig='idle' vs='s/idle.vs'/>";
  auto cls = [&](const char* id, const char* parent) {
    return std::string("<class id='") + id + "' parent='" + parent + "' cpp_class='CZNScriptObj'>" + kIdle +
           "</class>";
  };
  // A null error accepts whatever the XML reader returns, as long as it is an error. In "tail
  // loop" A leads to B, B to C and C back to B: A is not part of the loop itself, and the log has
  // to name B, where the loop closes.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* error;
    const char* logged;
  } cases[] = {
      {"orphan", {{"o.sc.xml", cls("Orphan", "Missing")}}, kErrInvalidParent,
       "Undefined class specified for parent of class Orphan"},
      {"pair", {{"a.sc.xml", cls("Alpha", "Beta")}, {"b.sc.xml", cls("Beta", "Alpha")}}, kErrLoopInTree,
       "Script class Alpha derives from itself."},
      {"tail loop",
       {{"a.sc.xml", cls("A", "B")}, {"b.sc.xml", cls("B", "C")}, {"c.sc.xml", cls("C", "B")}},
       kErrLoopInTree, "Script class B derives from itself."},
      {"no idle", {{"r.sc.xml", "<class id='Root' cpp_class='CZNScriptObj'/>"}}, kErrNoIdle,
       "Script class Root has no idle method"},
      {"no name", {{"n.sc.xml", "<class cpp_class='CZNScriptObj'/>"}}, "INVALIDFORMAT",
       "Script class in file classes/n.sc.xml has no name"},
      {"no cpp class", {{"n.sc.xml", "<class id='Plain'/>"}}, "INVALIDFORMAT",
       "Script class Plain in file classes/n.sc.xml has no CPP class specified"},
      {"bad xml", {{"x.sc.xml", "<class id='X'"}}, nullptr, "Load of script class from file classes/x.sc.xml failed"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, since files written for an earlier case stay on disk and
    // would be loaded along with it.
    const std::string folder = "tree" + std::to_string(n++);
    for (const auto& [file, body] : c.files) dir.Write(folder + "/" + file, body);
    std::string logged = c.logged;
    // Replaces seven characters, so the slash stays: "classes/n.sc.xml" becomes "tree4/n.sc.xml"
    // for the fifth case. The loop ends because the new folder name does not contain the text
    // searched for.
    for (size_t at; (at = logged.find("classes/")) != std::string::npos;) logged.replace(at, 7, folder);
    const char* error = registry.LoadAll(folder.c_str());
    ASSERT_NE(error, nullptr);
    if (c.error) {
      EXPECT_STREQ(error, c.error);
    }
    EXPECT_FALSE(registry.IsLoaded());
    EXPECT_TRUE(registry.Classes().empty());
    EXPECT_EQ(Count(LogText(), logged), 1u) << logged;
  }
  // The same registry then loads a sound tree.
  Class("base.sc.xml", kRoot);
  ASSERT_EQ(registry.LoadAll("classes"), nullptr);
  EXPECT_TRUE(registry.IsLoaded());
  // The folder tree0 holds the orphan class and would fail if it were read. Success with the count
  // still at 1 shows that a loaded registry returns before it looks at the folder.
  EXPECT_EQ(registry.LoadAll("tree0"), nullptr) << "loaded: nothing more is read";
  EXPECT_EQ(registry.Classes().size(), 1u);
}

// The class look-ups by name keep their last answers: over a random run of
// look-ups of more names than they keep, among classes added and replaced
// under those names (some under a second name, some deriving from others),
// registries cleared, and the current registry switched, replaced or gone,
// FindScriptClass and IsOfClass answer as the current registry's own
// FindClass.
TEST_F(ScriptClassTest, ClassLookUpsAnswerAsTheCurrentRegistry) {
  // The fixed seed repeats the same engine output on each run, so a failure can be followed by its
  // step number.
  std::mt19937 random(31);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  std::vector<std::string> names;
  // Short names, and long ones alike in their first eight bytes.
  for (int32_t i = 0; i < 12; ++i) names.push_back((i < 6 ? "Name" : "SameHeadName") + std::to_string(i));
  // Classes take their names from indices 0 to 11 only, so this empty name at index 12 is asked
  // for but never defined.
  names.push_back("");
  auto other = std::make_unique<CZNSCRegistry>();
  // Numbers the class files, so that no path is written twice and a replaced class always comes
  // from a new file.
  int32_t files = 0;
  for (int32_t step = 0; step < 3000; ++step) {
    CZNSCRegistry* current = g_scRegistry;
    // Cases 0 to 3 change something and the other six values look a name up, so most changes are
    // followed by look-ups that could still hold an old answer.
    switch (pick(0, 9)) {
      case 0: {  // a class added or replaced, on the current registry or the other one
        const std::string& id = names[size_t(pick(0, 11))];
        const std::string alt = pick(0, 2) == 0 ? " altid='" + names[size_t(pick(0, 11))] + "'" : "";
        const std::string parent = pick(0, 1) ? " parent='" + names[size_t(pick(0, 11))] + "'" : "";
        const std::string file = "c" + std::to_string(files++) + ".sc.xml";
        Class(file, "<class id='" + id + "'" + alt + parent +
                        " cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/></class>");
        // The changed registry need not be the current one. A change in the other one must not
        // disturb present answers, but has to show once that registry becomes current.
        CZNSCRegistry* target = pick(0, 1) ? &registry : other.get();
        ASSERT_EQ(target->AddClass(("classes/" + file).c_str()), nullptr);
        // Parents linked where they exist, as the registry's loading links them.
        for (const auto& [key, cls] : target->Classes())
          cls->SetParent(target->FindClass(cls->GetParentName().c_str()));
        break;
      }
      case 1:
        (pick(0, 1) ? registry : *other).Clear();
        break;
      case 2: {  // another current registry, or none
        const int32_t which = pick(0, 2);
        g_scRegistry = which == 0 ? &registry : which == 1 ? other.get() : nullptr;
        break;
      }
      case 3:  // the other registry made anew
        if (pick(0, 3) == 0) {
          // Noted before the reset, while the comparison still has a live object. Freeing the old
          // registry first means the new one may get the same address, so kept answers cannot be
          // told apart by the registry's pointer alone. Nothing may look up a class until the
          // global is set again below.
          const bool wasCurrent = current == other.get();
          other.reset();
          other = std::make_unique<CZNSCRegistry>();
          if (wasCurrent) g_scRegistry = other.get();
        }
        break;
      default: {
        const std::string& name = names[size_t(pick(0, int32_t(names.size()) - 1))];
        // The expected answer comes straight from the current registry, or is null when there is
        // none.
        const CZNScriptClass* want = g_scRegistry ? g_scRegistry->FindClass(name.c_str()) : nullptr;
        ASSERT_EQ(FindScriptClass(name), want) << "step " << step << " name '" << name << "'";
        // A class of the registry asked about, derived or not.
        const CZNScriptClass* asked = nullptr;
        if (g_scRegistry && !g_scRegistry->Classes().empty()) {
          auto it = g_scRegistry->Classes().begin();
          std::advance(it, pick(0, int32_t(g_scRegistry->Classes().size()) - 1));
          asked = it->second;
        }
        // With no class to ask about, or no class of that name, the answer must be false.
        // Otherwise it is the walk up the parent chain, compared by pointer.
        const bool of = asked && want && want->IsBaseOf(asked);
        ASSERT_EQ(IsOfClass(asked, name.c_str()), of) << "step " << step << " name '" << name << "'";
        break;
      }
    }
  }
  // The second registry is destroyed when this body returns, before TearDown runs, so the global
  // must not be left pointing at it.
  g_scRegistry = &registry;
}

TEST_F(ScriptClassTest, RegistryFolderAndNames) {
  // A folder that does not exist is an error, but one that exists without class files loads as an
  // empty registry.
  EXPECT_NE(registry.LoadAll("nowhere"), nullptr);
  EXPECT_EQ(Count(LogText(), "Empty directory specified for CZNSCRegistry::Load"), 1u);
  dir.Write("empty/notes.txt", "x");
  EXPECT_EQ(registry.LoadAll("empty/"), nullptr);
  EXPECT_TRUE(registry.Classes().empty());
  registry.Clear();

  // An id replaced by a later file, an altid standing for a second name.
  Class("a1.sc.xml", "<class id='Same' altid='Alias' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
                     "</class>");
  ASSERT_EQ(registry.AddClass("classes/a1.sc.xml"), nullptr);
  Class("a2.sc.xml", "<class id='Same' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/></class>");
  ASSERT_EQ(registry.AddClass("classes/a2.sc.xml"), nullptr);
  // Replacing an id moves only that name. "Same" now gives the class from a2, while the class from
  // a1 stays alive because "Alias" still leads to it.
  EXPECT_EQ(registry.FindClass("Same")->GetCppClass(), "CZNUnit");
  EXPECT_EQ(registry.FindClass("Alias")->GetCppClass(), "CZNScriptObj");
  ASSERT_EQ(registry.LinkParents(), nullptr);
  for (const auto& [name, cls] : registry.Classes()) {
    EXPECT_EQ(cls->InheritProperties(), nullptr);
    EXPECT_EQ(cls->InheritMethods(), nullptr);
  }
  registry.Clear();  // each class deleted once (checked by the sanitizer)

  Class("base.sc.xml", kRoot);
  Class("kid.sc.xml", kKid);
  Class("grand.sc.xml", kGrandKid);
  ASSERT_EQ(registry.LoadAll("classes"), nullptr);
  // Only a non-null value to start from, never dereferenced: the check after the first call shows
  // that a failed CreateInstance sets the pointer to null.
  CZNScriptable* object = reinterpret_cast<CZNScriptable*>(&registry);
  EXPECT_STREQ(registry.CreateInstance("GrandKid", &object), "BADPARAMS") << "czNUnit is no engine class";
  EXPECT_EQ(object, nullptr);
  // An unknown script class answers NOTFOUND, whereas a known script class whose engine class
  // cannot be made answers BADPARAMS.
  EXPECT_STREQ(registry.CreateInstance("Nobody", &object), "NOTFOUND");
  EXPECT_EQ(Count(LogText(), "Attempting to instanciate an object of undefined class Nobody"), 1u);
  EXPECT_STREQ(registry.CreateInstance("Kid", &object), "BADPARAMS") << "no factory registered";
  EXPECT_STREQ(CreateNativeObject(nullptr, &object), "BADPARAMS");
  EXPECT_STREQ(RegisterNativeClassFactory("czNUnit", nullptr), "BADPARAMS");
  EXPECT_EQ(RegisterNativeClassFactory("CZNUnit", nullptr), nullptr);
}

// Finding a class by name answers what the ordered listing holds under that
// exact name, through replacements, second names and clearing.
TEST_F(ScriptClassTest, FindClassMatchesTheListing) {
  // Reads the ordered listing directly, so that FindClass is compared with an independent look-up
  // and not with itself.
  auto listed = [this](const std::string& name) -> const CZNScriptClass* {
    const auto& classes = registry.Classes();
    const auto it = classes.find(name);
    return it == classes.end() ? nullptr : it->second;
  };
  // Besides real names these are near misses: other case, a shorter or longer name, a trailing
  // blank and the empty name. None may be taken for the real one.
  const std::vector<std::string> probes = {"Same", "Alias", "Other", "same", "SAME", "Sam", "Same ", "Alias2",
                                           "",     "Base",  "Kid",   "kid",  "GrandKid", "Grand", "Child"};
  // Compares in both directions: the probes catch names found that should not be, the walk over
  // the listing catches listed names that are not found.
  auto check = [&](const char* stage) {
    for (const std::string& name : probes)
      EXPECT_EQ(registry.FindClass(name.c_str()), listed(name)) << stage << ": " << name;
    for (const auto& [name, cls] : registry.Classes()) EXPECT_EQ(registry.FindClass(name.c_str()), cls) << stage;
  };
  check("empty");
  EXPECT_EQ(registry.FindClass(nullptr), nullptr);
  Class("a1.sc.xml", "<class id='Same' altid='Alias' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
                     "</class>");
  Class("a2.sc.xml", "<class id='Same' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/></class>");
  // This id is the altid of a1. Once a2 has taken "Same" and a3 has taken "Alias", no name leads
  // to the class from a1 any more, and a look-up that still returned it would be caught here.
  Class("a3.sc.xml", "<class id='Alias' altid='Other' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/></class>");
  ASSERT_EQ(registry.AddClass("classes/a1.sc.xml"), nullptr);
  check("first");
  ASSERT_EQ(registry.AddClass("classes/a2.sc.xml"), nullptr);
  check("id replaced");
  ASSERT_NE(registry.FindClass("Same"), registry.FindClass("Alias"));
  ASSERT_EQ(registry.AddClass("classes/a3.sc.xml"), nullptr);
  check("second name replaced");
  EXPECT_EQ(registry.FindClass("Alias"), registry.FindClass("Other"));
  registry.Clear();
  check("cleared");
  Class("base.sc.xml", kRoot);
  Class("kid.sc.xml", kKid);
  Class("grand.sc.xml", kGrandKid);
  ASSERT_EQ(registry.LoadAll("classes"), nullptr);
  check("tree");
  EXPECT_NE(registry.FindClass("GrandKid"), nullptr);
}

// The bundled class tree loads, and its root has the idle method.
TEST_F(ScriptClassTest, BundledClassesLoad) {
  ScopedChdir game(std::string(DM_GAMEDATA) + "/folder");
  // Has to follow the change of folder, because the relative paths used below now mean different
  // files.
  os::ForgetPathCache();
  ASSERT_EQ(registry.LoadAll("data/classes"), nullptr);
  const CZNScriptClass* root = registry.FindClass("ScriptObj");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_STREQ(root->FindMethod("idle", GetRunnerSignature(kRunnerSigVoidObj)), "data/classes/idle.vs");
  for (const auto& [name, cls] : registry.Classes()) {
    EXPECT_TRUE(IsOfClass(cls, "ScriptObj")) << name << " is outside the tree";
  }
}

TEST_F(ScriptClassTest, ElementEdgeCases) {
  Class("base.sc.xml", kRoot);
  // Of the five behaviours the broken one takes no place, b1 to b3 fill the three places and b4 is
  // ignored. The second "properties" element adds to the first: its "maybe" is logged and leaves
  // the earlier YES standing. In " -7x" the leading blank is skipped and reading stops at the x,
  // giving -7.
  Class("edge.sc.xml",
        "<class id='Edge' parent='Base' cpp_class='CZNScriptObj'>"
        " <behavior script='s/broken.vs'/><behavior script='s/b1.vs'/><behavior script='s/b2.vs'/>"
        " <behavior script='s/b3.vs'/><behavior script='s/b4.vs'/>"
        " <value0/><VALUE1 flags='5'/>"
        " <properties auto_repair='YES' exit_vector_x='3' exit_vector_y='4' wall_set='w' maxhealth='-15000000'/>"
        " <properties auto_repair='maybe' sight='99999999999' range=' -7x'/>"
        " <method sig='idle' vs='s/idle.vs'/>"
        " <method sig='escape' vs='classes/../s/idle.vs'/><method sig='rooted' vs='/etc/hostname'/>"
        " <nodefcmdinherit/><defaultcmd/>"
        "</class>");
  Class("leaf.sc.xml", "<class id='Leaf' parent='Edge' cpp_class='CZNScriptObj'/>");
  // The count is taken directly after the load, before anything else could compile a script. The
  // check inside is an EXPECT because a fatal ASSERT returns without a value, which a lambda that
  // returns a number cannot do.
  const uint32_t compiled = [&] {
    EXPECT_EQ(registry.LoadAll("classes"), nullptr);
    return g_scriptRegistry->CompileCount();
  }();
  const CZNScriptClass* edge = registry.FindClass("Edge");
  const CZNScriptClass* leaf = registry.FindClass("Leaf");
  ASSERT_TRUE(edge && leaf);
  // A failed behaviour takes no place; a fourth is ignored.
  std::string script;
  ASSERT_EQ(edge->GetBehaviorCount(), 3u);
  ASSERT_TRUE(edge->GetBehaviorScript(2, &script));
  EXPECT_EQ(script, "s/b3.vs");
  // A display without attributes is defined, and so not inherited.
  EXPECT_EQ(edge->GetValueDisplay(0).help, "");
  EXPECT_EQ(edge->GetValueDisplay(1).flags, 5u);
  EXPECT_EQ(edge->GetValueDisplay(2).flags, 0x80000000u);
  EXPECT_EQ(edge->GetInt(kClassPropAutoRepair), 1) << "an invalid value leaves it";
  // Base's 100 comes through because a written -15000000 cannot be told from a property that was
  // not given.
  EXPECT_EQ(edge->GetInt(kClassPropMaxHealth), 100) << "the unset marker written as a value";
  EXPECT_EQ(edge->GetInt(kClassPropSight), 2147483647) << "clamped to 32 bits";
  EXPECT_EQ(edge->GetInt(kClassPropRange), -7);
  EXPECT_EQ(leaf->GetInt(kClassPropExitVectorY), 4);
  EXPECT_EQ(leaf->GetText(kClassPropWallSet), "") << "never inherited";
  EXPECT_TRUE(edge->NoDefaultCommandInheritance());
  // The shared idle file was compiled once, by the first class that named it.
  EXPECT_EQ(edge->FindMethod("idle", GetRunnerSignature(kRunnerSigVoidObj)), std::string("s/idle.vs"));
  // Base and Edge mention script files 27 times but name only 16 different paths. A limit of 20
  // therefore has room for one compile per path, but not for one per mention.
  EXPECT_LT(compiled, 20u);
  // Script paths from data stay inside the game folder.
  EXPECT_EQ(edge->FindMethod("escape", GetRunnerSignature(kRunnerSigVoidObj)), nullptr);
  EXPECT_EQ(edge->FindMethod("rooted", GetRunnerSignature(kRunnerSigVoidObj)), nullptr);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "Can't compile Behavior Script: s/broken.vs"), 1u);
  EXPECT_EQ(Count(log, "Invalid auto_repair value in class Edge"), 1u);
  EXPECT_EQ(Count(log, "'defaultcmd' tag should appear only inside 'class' tag"), 0u);
}

// Loading does not merge the command lists; InheritCommandLists does so on request, parents first,
// and only the first time. The commands are therefore added between the load and that call.
TEST_F(ScriptClassTest, CommandListsInheritOnce) {
  Class("base.sc.xml", kRoot);
  Class("kid.sc.xml", kKid);
  Class("grand.sc.xml", kGrandKid);
  ASSERT_EQ(registry.LoadAll("classes"), nullptr);
  CZNScriptClass* base = registry.FindClass("Base");
  CZNScriptClass* kid = registry.FindClass("Kid");
  CZNScriptClass* grand = registry.FindClass("GrandKid");
  for (uint32_t c : {1u, 2u, 3u, 2u}) base->AddCommand(c);
  base->AddStickyCommand(7);
  kid->AddCommand(3);
  kid->AddExcludedCommand(2);
  kid->AddExcludedCommand(7);
  grand->AddCommand(9);
  // One call on the lowest class completes Kid as well. Kid keeps its own 3, takes 1 from Base,
  // drops 2 and the sticky 7 as excluded and does not repeat 3, giving {3, 1}. GrandKid then puts
  // these after its own 9.
  grand->InheritCommandLists();
  EXPECT_EQ(base->Commands(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(kid->Commands(), (std::vector<uint32_t>{3, 1}));
  EXPECT_TRUE(kid->StickyCommands().empty());
  EXPECT_EQ(grand->Commands(), (std::vector<uint32_t>{9, 3, 1}));
  kid->InheritCommandLists();  // once only
  EXPECT_EQ(kid->Commands(), (std::vector<uint32_t>{3, 1}));
}

TEST_F(ScriptClassTest, DefaultCommandsNameRegisteredCommands) {
  CCmdRegistry commands;
  auto* attack = new TUCmdInfo();
  attack->name = "attack";
  commands.AddCommandInfo(attack);
  // Must be set before the load, because command names are checked while the class files are being
  // read.
  g_cmdRegistry = &commands;
  Class("base.sc.xml", kRoot);
  Class("kid.sc.xml", kKid);
  Class("grand.sc.xml", kGrandKid);
  // A fatal ASSERT would leave the test here and skip the next line, and the global would go on
  // pointing at a local registry that no longer exists.
  EXPECT_EQ(registry.LoadAll("classes"), nullptr);
  g_cmdRegistry = nullptr;
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "Unknown Command: attack"), 0u);
  // Registering the command cures only the unknown name. The stray "cmd" outside a "defaultcmd" is
  // still reported.
  EXPECT_EQ(Count(log, "'cmd' tag should apear inside a 'defaultcmd' tag.Error!"), 1u);
}

}  // namespace
