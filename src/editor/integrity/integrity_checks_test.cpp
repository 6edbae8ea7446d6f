/*
 * Runs each integrity check on small XML and script files written into a fixture folder and
 * compares the findings it reports. A test writes its data, selects a map where the check reads
 * the current one, runs the check and drains the findings with Take. A finding line holds the code
 * name, the severity (0 for an error, 1 for a warning), a plus or a dot for the last argument of
 * Report, and the text. The counter named count moves with the plus findings alone, whatever their
 * severity, and Take does not reset it. Name and note sets persist between calls within a run, and
 * several tests depend on that.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "editor/integrity/integrity_test_support.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "game/objects/inn.h"
#include "script/compiled_script_registry.h"
#include "script/script_compiler.h"

using integrity_test::IntegrityFixture;
using Lines = std::vector<std::string>;

// Blank means empty or made of spaces; a tab counts as content, and so does a single letter with
// spaces around it.
TEST(IntegrityHelpers, BlankNames) {
  const struct {
    const char* text;
    bool blank;
  } cases[] = {{"", true}, {"   ", true}, {" a", false}, {"\t", false}, {"a ", false}};
  for (const auto& c : cases) EXPECT_EQ(IsBlankName(c.text), c.blank) << "'" << c.text << "'";
}

// The caller's loop ends once the position reaches the text's size. That is why "a;" gives one
// piece and no empty last one, while "a;;b" and ";a" do give an empty piece, and why an empty text
// gives none at all.
TEST(IntegrityHelpers, ListItems) {
  const struct {
    const char* text;
    Lines pieces;
  } cases[] = {{"a;b", {"a", "b"}}, {"a;", {"a"}}, {"a;;b", {"a", "", "b"}},
               {";a", {"", "a"}},   {"", {}},      {"one", {"one"}}};
  for (const auto& c : cases) {
    const std::string text = c.text;
    Lines got;
    for (size_t pos = 0; pos < text.size();) got.push_back(NextListItem(text, &pos));
    EXPECT_EQ(got, c.pieces) << "'" << c.text << "'";
  }
}

// Spot checks along the table catch a code inserted or removed in the middle, which would shift
// the names after it. 44 is the last valid code; one past either end must answer null.
TEST(IntegrityHelpers, CodeTable) {
  EXPECT_STREQ(IntegrityCodeName(0), "ACCESS_DATA");
  EXPECT_STREQ(IntegrityCodeName(2), "BAD_NAME");
  EXPECT_STREQ(IntegrityCodeName(16), "MAP_CHANGE");
  EXPECT_STREQ(IntegrityCodeName(28), "BAD_AREA");
  EXPECT_STREQ(IntegrityCodeName(44), "NAME_NOT_IDENTIFIER");
  EXPECT_EQ(IntegrityCodeName(45), nullptr);
  EXPECT_EQ(IntegrityCodeName(-1), nullptr);
}

TEST_F(IntegrityFixture, CompilesScriptsAndReportsWhereTheyFail) {
  int32_t line = -1, column = -1;
  std::string error;
  // The result is 1 when the script compiles and 0 when it does not.
  EXPECT_EQ(TryCompileScript("{ int a; a = 1; }", "void", &line, &column, &error), 1);
  EXPECT_EQ(TryCompileScript("{\n  int a;\n  a = nosuch;\n}", "void", &line, &column, &error), 0);
  EXPECT_EQ(line, 3);
  EXPECT_GT(column, 1);
  const std::string& last = GetScriptCompiler()->LastMessage();
  // The returned error is the compiler's last message with everything up to and including the
  // first colon cut off. The space after that colon stays, as the check on error[0] shows.
  ASSERT_NE(last.find(':'), std::string::npos);
  EXPECT_EQ(error, last.substr(last.find(':') + 1));
  EXPECT_EQ(error[0], ' ');
  // A signature the host cannot parse (an item's unknown target kind).
  testing::internal::CaptureStdout();
  EXPECT_EQ(TryCompileScript("{ }", "!error!", &line, &column, &error), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(error, "Can't parse parameter string.");
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 1);
  // The signature is part of the compile: a bool condition must give a value.
  EXPECT_EQ(TryCompileScript("{ return 1 == 1; }", "bool, Unit prev_actor, Unit actor", nullptr, nullptr, nullptr), 1);
}

// Each case holds the objects of one map, the prologue they must give and the findings in the
// order they are reported. Findings from reading the groups come before those from building the
// prologue, because the second step works on the lists filled by the first.
TEST_F(IntegrityFixture, GroupsNamesAndPrologue) {
  AddMap("m1", "First", "");
  const struct {
    const char* objects;
    const char* prologue;
    Lines findings;
  } cases[] = {
      {"<scriptobj class='Walker' num='1'/><scriptobj class='Walker' num='2'/>"
       "<group name='A' type='0'><obj num='1'/></group><group name='g' type='1'><obj num='2'/><obj/></group>",
       "NamedObj A;Query g;A=GetNamedObj(\"A\");g=Group(\"g\");{",
       {}},
      {"<scriptobj class='Rock' num='1'/>", "{", {}},
      // A named object and a group of one name: the group loses it.
      {"<scriptobj class='Walker' num='1'/><group name='X' type='0'><obj num='1'/></group>"
       "<group name='X'><obj num='1'/></group>",
       "NamedObj X;X=GetNamedObj(\"X\");{",
       {"GROUP_NAME_REUSED 1 . [Group] group name 'X' already used in map 'First'",
        "NAMEDOBJ_OVERRIDES_GROUP 1 . Name X used for both a group and a named object. You will not be able to access "
        "the group X from your sequence scripts."}},
      // Names scripts cannot use, an empty named object, a dangling member.
      {"<scriptobj class='Walker' num='1'/><group name='9x' type='2'><obj num='1'/></group>"
       "<group name='a b'><obj num='1'/></group><group name='' type='0'><obj num='77'/></group>",
       "{",
       {"GROUP_BAD_NAME 1 . [Group] there is group with empty name",
        "GROUP_REF_TO_BAD_HANDLE 0 + [Group] group '' refered to non-existing map object (handle: 77)",
        "NAME_NOT_IDENTIFIER 1 . Object name  is not a valid identifier. You will not be able to access this named "
        "object from your sequence scripts.",
        "NAME_NOT_IDENTIFIER 1 . Group name 9x is not a valid identifier. You will not be able to access this group "
        "from your sequence scripts.",
        "NAME_NOT_IDENTIFIER 1 . Group name a b is not a valid identifier. You will not be able to access this group "
        "from your sequence scripts."}},
      // Mixed members: a unit with a building, a template with a unit.
      {"<scriptobj class='Walker' num='1'/><scriptobj class='Rock' num='2'/>"
       "<scriptobj class='Walker' num='3' flags='134217728'/>"
       "<group name='ub'><obj num='1'/><obj num='2'/></group><group name='tu'><obj num='3'/><obj num='1'/></group>",
       "Query tu;Query ub;tu=Group(\"tu\");ub=Group(\"ub\");{",
       {"GROUP_CONTENTS_MISMATCH 1 . [Group] group 'ub' contains units and non-unit script objects",
        "GROUP_CONTENTS_MISMATCH 1 . [Group] group 'tu' contains template and non-template objects"}},
      // Element and attribute names in any letter case.
      {"<ScriptObj Class='Walker' NUM='1'/><GROUP Name='Up' Type='1'><OBJ Num='1'/></GROUP>",
       "Query Up;Up=Group(\"Up\");{",
       {}},
      // A file that does not parse: nothing at all.
      {"<scriptobj class='Walker' num='1'><group name='g'>", "{", {}},
  };
  for (const auto& c : cases) {
    // Without this, a group name used by an earlier case would be reported as reused in a later
    // one.
    ClearTestGroupNames();
    // Take empties the findings but leaves the counter alone, so it is reset by hand for each
    // case.
    count = 0;
    dir.Write("game/Maps/m1/map.obj.xml", std::string("<mapobject>") + c.objects + "</mapobject>");
    Select("m1");
    Lines named, groups;
    CheckGroupNames("First", run, &named, &groups);
    EXPECT_EQ(BuildScriptPrologue(&named, &groups, run), c.prologue) << c.objects;
    EXPECT_EQ(Take(), c.findings) << c.objects;
    // Of the findings in this table, just the dangling handle is reported with the counting flag.
    // The case is recognised by its literal '77', so another case that uses that number would also
    // be expected to count 1.
    const bool dangling = std::string(c.objects).find("'77'") != std::string::npos;
    EXPECT_EQ(count, dangling ? 1 : 0);
  }
}

// The name is a plain group on the first map and a named object on the second, which shows that
// both kinds share one set. The set is deliberately not cleared between the two calls.
TEST_F(IntegrityFixture, GroupNamesAreUniqueAcrossMaps) {
  AddMap("m1", "First", "<scriptobj class='Rock' num='1'/><group name='Guards'><obj num='1'/></group>");
  AddMap("m2", "Second", "<scriptobj class='Rock' num='1'/><group name='Guards' type='0'><obj num='1'/></group>");
  Lines named, groups;
  Select("m1");
  CheckGroupNames("First", run, &named, &groups);
  Select("m2");
  CheckGroupNames("Second", run, &named, &groups);
  EXPECT_EQ(Take(), (Lines{"GROUP_NAME_REUSED 1 . [Group] group name 'Guards' already used in map 'First'"}));
  EXPECT_EQ(count, 0);
  // The entry now names the later map, so a third use would be reported against Second and not
  // First.
  EXPECT_EQ(TestGroupNames()["Guards"], "Second");
}

// Objects 4 and 9 are templates outside any group and are reported in handle order. Object 5 is
// held by a group of type 0, which counts as well. The template without a number is skipped, and
// object 6 lacks the flag. The flags 0x08800000 and 0x08000001 show that other bits beside the
// template bit do not matter.
TEST_F(IntegrityFixture, TemplateUnitsWithoutGroup) {
  AddMap("m1", "First",
         "<scriptobj class='Walker' num='4' x='10' y='20' flags='134217728'/>"
         "<scriptobj class='Rock' num='5' x='1' y='1' flags='0x08800000'/>"
         "<scriptobj class='Rock' num='9' x='2' y='2' flags='0x08000001'/>"
         "<scriptobj class='Walker' x='3' y='3' flags='134217728'/>"
         "<scriptobj class='Walker' num='6' x='7' y='8'/>"
         "<group name='N' type='0'><obj num='5'/></group>");
  Select("m1");
  CheckTemplateUnits(run);
  EXPECT_EQ(Take(), (Lines{"TEMPLATE_UNIT_WITHOUT_GROUP 1 + [Tmpl] Template unit 'Walker' at 10,20 has no group",
                           "TEMPLATE_UNIT_WITHOUT_GROUP 1 + [Tmpl] Template unit 'Rock' at 2,2 has no group"}));
  EXPECT_EQ(count, 2);
}

// Covers each way a link can be wrong, plus links that must pass. Area 7 sits in two groups and
// targets the second of them on its own map, and area 1 finds its target in a group of type 0. The
// lower-case class name shows that area classes are matched by exact case, so its unknown map
// gives no finding. An empty target map and one made of spaces give different codes.
TEST_F(IntegrityFixture, AreaLinks) {
  AddMap("a", "Alpha",
         "<scriptobj class='AdvArea' num='1' nextmap='b' targetarea='Gate'/>"  // fine
         "<scriptobj class='AdvArea' num='2' nextmap='b' targetarea='Nowhere'/>"
         "<scriptobj class='AdvArea' num='3' nextmap='zz' targetarea='Gate'/>"
         "<scriptobj class='AdvArea' num='4' nextmap='' targetarea='Gate'/>"
         "<scriptobj class='AdvArea' num='5' nextmap='b' targetarea=''/>"
         "<scriptobj class='AdvArea' num='6' nextmap='  ' targetarea='Gate'/>"
         "<scriptobj class='AdvArea' num='7' nextmap='a' targetarea='Two'/>"  // its own map
         "<scriptobj class='advarea' num='8' nextmap='zz'/>"                  // not an area
         "<group name='One'><obj num='1'/></group><group name='Miss'><obj num='2'/></group>"
         "<group name='NoMap'><obj num='3'/></group><group name='NoTarget'><obj num='4'/></group>"
         "<group name='EmptyArea'><obj num='5'/></group><group name='Blank'><obj num='6'/></group>"
         "<group name='First'><obj num='7'/></group><group name='Two'><obj num='7'/></group>");
  AddMap("b", "Beta",
         "<scriptobj class='AdvArea' num='1'/><scriptobj class='AdvArea' num='2'/>"
         "<group name='Gate' type='0'><obj num='1'/></group>");
  std::map<std::string, std::string> maps;
  GetEditedMapTable(&maps);
  // Beta's second area belongs to no group and so has no name, which gives the last finding. Its
  // first area has neither a target map nor a target area, and that is accepted.
  CheckAreas(maps, run);
  EXPECT_EQ(
      Take(),
      (Lines{"UNKNOWN_AREA_TARGETAREA_NAME 0 + [Area] target area 'Nowhere' for area 'Miss' at map 'Alpha' not found",
             "UNKNOWN_AREA_TARGETMAP_NAME 0 + [Area] target map 'zz' for area 'NoMap' at map 'Alpha' not found",
             "BAD_AREA 0 + [Area] area 'NoTarget' at map 'Alpha' has no target map but target area is present",
             "BAD_AREA_TARGETAREA_NAME 0 + [Area] area 'EmptyArea' at map 'Alpha' has bad target area name",
             "BAD_AREA_TARGETMAP_NAME 0 + [Area] area 'Blank' at map 'Alpha' has bad target map name",
             "BAD_AREA_NAME 1 + [Area] area at map 'Beta' has bad name"}));
  // All six findings count, the warning included, because the counter follows the flag and not the
  // severity.
  EXPECT_EQ(count, 6);
}

// Alpha links to an unknown map and Gamma has an area without a name, yet the sole finding is
// Beta's parse error. So links are not judged while the maps are still being read, and one
// unreadable map ends the check.
TEST_F(IntegrityFixture, AreaCheckEndsAtAnUnparsableMap) {
  AddMap("a", "Alpha", "<scriptobj class='AdvArea' num='1' nextmap='zz' targetarea='x'/>");
  AddMap("b", "Beta", "");
  // AddMap has to run first so that Beta is in the map table; its file is then replaced by one cut
  // off inside a tag.
  dir.Write("game/Maps/b/map.obj.xml", "<mapobject><scriptobj");
  AddMap("c", "Gamma", "<scriptobj class='AdvArea' num='1'/>");
  std::map<std::string, std::string> maps;
  GetEditedMapTable(&maps);
  CheckAreas(maps, run);
  const Lines got = Take();
  ASSERT_EQ(got.size(), 1u);
  // The code name before the match and the parser's message after it are left out of the
  // comparison.
  EXPECT_NE(got[0].find(" 1 + [Area] unable to parse areas in map 'Beta': "), std::string::npos) << got[0];
  EXPECT_EQ(count, 1);
}

// Five file names end in the suffix, in some letter case, but just four files are read:
// ".conv.xml" is the bare suffix with no name before it, so its conversation Hidden leaves no
// trace. The text file is ignored too.
TEST_F(IntegrityFixture, Conversations) {
  dir.Write("game/Conversations/a.conv.xml",
            "<conversation name='Talk' startup='' startup_phrases='p1;nope'>"
            "<phrase label='p1' followup_phrases='p2;;  '/>"
            "<phrase label='  ' condition='{ return nosuch; }'/>"
            "<phrase label='p2' action='{ x = 1; }' return='{ OUT = nosuch; }'/>"
            "<phrase label='p2'/>"
            "</conversation>");
  dir.Write("game/Conversations/b.conv.xml", "<conversation name='Talk'/>");
  dir.Write("game/Conversations/c.CONV.XML", "<conversation name='   '><phrase/></conversation>");
  dir.Write("game/Conversations/d.conv.xml", "<conversation name='Broken' startup='sideways'/>");
  dir.Write("game/Conversations/.conv.xml", "<conversation name='Hidden'/>");
  dir.Write("game/Conversations/notes.txt", "x");
  // Level 0 reads the game's folder, so no map needs to be selected.
  CheckConversationFolder(0, run);
  const Lines got = Take();
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0], "UNKNOWN_STARTUP_FOLLOWUP 0 + [Conv] unknown startup followup 'nope' for conversation 'Talk'");
  // The followup list "p2;;  " has three items. The first names a phrase, the empty one does not,
  // and the two spaces match the label of phrase 2, so a single unknown followup is reported.
  // Phrases are numbered from 1.
  EXPECT_EQ(got[1], "UNKNOWN_FOLLOWUP 0 + [Conv] unknown followup '' in phrase 1 in conversaion 'Talk'");
  EXPECT_EQ(got[2], "BAD_LABEL_IN_PHRASE 1 + [Conv] bad label '  ' in phrase 2 in conversation 'Talk'");
  // A search from position 0 that answers 0 is a prefix test. It leaves the compiler's column and
  // wording out of the comparison.
  EXPECT_EQ(got[3].rfind("BAD_CONDITION 0 + [Conv] unable to compile condition script in phrase 2 in conversation "
                         "'Talk', line 1, col ",
                         0),
            0u)
      << got[3];
  EXPECT_EQ(got[4].rfind("BAD_ACTION 0 + [Conv] unable to compile action script in phrase 3", 0), 0u) << got[4];
  EXPECT_EQ(got[5].rfind("BAD_RETURN 0 + [Conv] unable to compile return script in phrase 3", 0), 0u) << got[5];
  // The repeated name is found in the second file, so the names are kept across the files of a
  // folder.
  EXPECT_EQ(got[6], "CONVERSATION_NAME_REUSED 0 + [Conv] conversation name 'Talk' already used");
  EXPECT_EQ(got[7], "BAD_NAME 1 + [Conv] bad conversation name '   ' in CurrentGame/Conversations/c.CONV.XML");
  // An unknown startup value makes the whole conversation fail to load, so this is a data access
  // error and not a finding about its content.
  EXPECT_EQ(
      got[8].rfind("ACCESS_DATA 0 + [Conv] unable to load conversation 'CurrentGame/Conversations/d.conv.xml': ", 0),
      0u)
      << got[8];
  EXPECT_EQ(count, 9);
}

// Checks the game's sequences with an empty prologue first, then the map's with the prologue built
// from its groups. The game's scripts bring their own opening brace; the map's scripts have none,
// because the prologue ends with it.
TEST_F(IntegrityFixture, Sequences) {
  AddMap("m1", "First",
         "<scriptobj class='Walker' num='1'/><group name='g'><obj num='1'/></group>"
         "<group name='bad name'><obj num='1'/></group>");
  dir.Write("game/sequences/sequences.xml",
            "<sequences><sequence name='Intro' script='CurrentGame/sequences/intro.vs'/>"
            "<sequence name='UsesGroup' script='CurrentGame/sequences/group.vs'/>"
            "<sequence name='Intro' script='CurrentGame/sequences/missing.vs'><prerequisite sequencename='Intro'/>"
            "<prerequisite sequencename=''/><prerequisite sequencename='Later'/></sequence></sequences>");
  dir.Write("game/sequences/intro.vs", "{ int a; a = 1; }");
  dir.Write("game/sequences/group.vs", "{ Query q; q = g; }");
  dir.Write("game/Maps/m1/sequences/sequences.xml",
            "<sequences><sequence name='Later' script='CurrentMap/sequences/later.vs'/>"
            "<sequence name='Intro' script='/etc/passwd'/>"
            "<sequence name=' ' script='CurrentMap/sequences/bad.vs'/></sequences>");
  // Longer than the 64 KB the game's own reader holds: the fault sits at the end.
  dir.Write("game/Maps/m1/sequences/later.vs", "Query q; q = g;" + std::string(70000, ' ') + "\nint z; z = ;");
  dir.Write("game/Maps/m1/sequences/bad.vs", "Query q; q = bad name;");
  CheckSequences(1, run, std::string());
  Lines got = Take();
  ASSERT_EQ(got.size(), 7u);
  // Both sequences named Intro are reported, each at its own place in the list, which is why the
  // same line returns as the third finding.
  EXPECT_EQ(got[0], "SEQUENCE_NAME_REUSED 0 + [Seq] sequence name 'Intro' used more than once");
  // The script uses the group g, which nothing declares while the prologue is empty.
  EXPECT_EQ(got[1].rfind("SCRIPT_COMPILE 0 + [Seq] unable to compile script for sequence 'UsesGroup': ", 0), 0u);
  EXPECT_EQ(got[2], "SEQUENCE_NAME_REUSED 0 + [Seq] sequence name 'Intro' used more than once");
  // An empty prerequisite gives two findings, one because no sequence has that name and one
  // because the name itself is bad.
  EXPECT_EQ(got[3], "BAD_NAME 0 + [Seq] unknown prerequisite name - '' in sequence Intro");
  EXPECT_EQ(got[4], "BAD_PREREQ_NAME 1 + [Seq] bad prerequisite name - '' in sequence Intro");
  // "Later" belongs to the map: unknown at the game folder's level.
  EXPECT_EQ(got[5], "BAD_NAME 0 + [Seq] unknown prerequisite name - 'Later' in sequence Intro");
  EXPECT_EQ(got[6],
            "ACCESS_DATA 0 + [Seq] unable to found script file 'CurrentGame/sequences/missing.vs' in sequence 'Intro'");
  EXPECT_EQ(count, 7);

  Select("m1");
  Lines named, groups;
  CheckGroupNames("First", run, &named, &groups);
  // The group called "bad name" is left out here, so the prologue declares just g.
  const std::string prologue = BuildScriptPrologue(&named, &groups, run);
  // Throws away the findings about the group names, so that the next Take holds those of the
  // sequences alone.
  Take();
  // Still 7 from the game's level, which would upset the count expected below.
  count = 0;
  CheckSequences(0, run, prologue);
  got = Take();
  ASSERT_EQ(got.size(), 5u);
  // The use of g is covered by the prologue; what fails is the last statement, behind 70000
  // spaces, so the script must have been read to its end.
  EXPECT_EQ(got[0].rfind("SCRIPT_COMPILE 0 + [Seq] unable to compile script for sequence 'Later': ", 0), 0u) << got[0];
  // The map's file holds one Intro, so the clash is with the sequences of the game folder.
  EXPECT_EQ(got[1], "SEQUENCE_NAME_REUSED 0 + [Seq] sequence name 'Intro' used more than once");
  EXPECT_EQ(got[2], "ACCESS_DATA 0 + [Seq] unable to found script file '/etc/passwd' in sequence 'Intro'");
  EXPECT_EQ(got[3], "BAD_NAME 1 + [Seq] bad sequence name - ' '");
  // A bad name does not stop the script check: the same sequence is reported a second time for its
  // script.
  EXPECT_EQ(got[4].rfind("SCRIPT_COMPILE 0 + [Seq] unable to compile script for sequence ' ': ", 0), 0u) << got[4];
  EXPECT_EQ(count, 5);
  // Without sequences.xml nothing is checked.
  std::remove((dir.Path() + "/game/Maps/m1/sequences/sequences.xml").c_str());
  // The valid prologue is passed again, so the missing file is the one thing that changed.
  CheckSequences(0, run, prologue);
  EXPECT_TRUE(Take().empty());
}

namespace {

// A script file that opens but cannot be read.
class UnreadableFile : public CBufFile {
 public:
  UnreadableFile() : CBufFile(bytes, sizeof bytes) {}
  // Opening succeeds and the failure shows up at the first read, which is the path this class
  // exists to reach. The count is set to 0 where the caller asked for one.
  const char* Read(void*, uint32_t, uint32_t* countOut) override {
    if (countOut) *countOut = 0;
    return ERR_READFAIL;
  }
  // The text is a valid script, so a finding cannot be blamed on its content.
  char bytes[16] = "{ int a; }";
};

FileOpenFn g_integrityChecksRealOpen = nullptr;
// Replaces one path and forwards all others, since the sequence list itself must still load
// through the real function.
CFile* OpenWithUnreadable(const char* path, uint16_t mode, const char** errorOut) {
  if (std::string(path) == "CurrentGame/sequences/unreadable.vs") return new UnreadableFile();
  return g_integrityChecksRealOpen(path, mode, errorOut);
}

}  // namespace

TEST_F(IntegrityFixture, UnreadableScriptFile) {
  dir.Write("game/sequences/sequences.xml",
            "<sequences><sequence name='S' script='CurrentGame/sequences/unreadable.vs'/></sequences>");
  // The real function must be saved before the swap, because the replacement forwards to it.
  g_integrityChecksRealOpen = FileOpen;
  FileOpen = OpenWithUnreadable;
  CheckSequences(1, run, std::string());
  // Restored before the expectations, so that later tests open files normally whatever the outcome
  // here.
  FileOpen = g_integrityChecksRealOpen;
  EXPECT_EQ(Take(), (Lines{"ACCESS_DATA 0 + [Seq] unable to read from script file "
                           "'CurrentGame/sequences/unreadable.vs' in sequence 'S': READFAIL"}));
  EXPECT_EQ(count, 1);
}

// Sword has a use count of 0 and a script that is no valid code, yet it gives no finding, so that
// script is not compiled. Wand fails because a Location target is assigned to an int, while Staff
// assigns an Object target to an Obj and passes.
TEST_F(IntegrityFixture, ItemTypes) {
  dir.Write("data/items.xml",
            "<items><item id='Sword' usecount='0' usescript='broken'/><item id='Potion' usecount='1'"
            " usescript='{ }'/><item id='Potion'/><item id='Ring' usecount='-1'/>"
            "<item id='Wand' usecount='2' scripttarget='Location' usescript='{ int x; x = target; }'/></items>");
  dir.Write("game/itemsCustom.xml",
            "<items><item id='Sword'/><item id='Sword'/><item id='Staff' usecount='1' scripttarget='Object'"
            " usescript='{ Obj o; o = target; }'/></items>");
  // The game's registered item code stays as it was.
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("Potion", "{ int kept; }", "void, Obj owner", true), nullptr);
  const CompiledScriptEntry* before = g_scriptRegistry->FindCompiledScript("Potion");
  const size_t registered = g_scriptRegistry->Count();
  const uint32_t compiled = g_scriptRegistry->CompileCount();
  CheckItemTypes(run);
  // The same entry pointer, the same number of entries and the same compile counter together show
  // that the check left the registry untouched.
  EXPECT_EQ(g_scriptRegistry->FindCompiledScript("Potion"), before);
  EXPECT_EQ(g_scriptRegistry->Count(), registered);
  EXPECT_EQ(g_scriptRegistry->CompileCount(), compiled);
  const Lines got = Take();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "ITEM_TYPE_NAME_REUSED 0 + [IType] item type id 'Potion' used more than once in standart registry");
  EXPECT_EQ(got[1],
            "ITEM_TYPE_BAD_USECOUNT 0 + [IType] item type 'Ring' located in standart registry has negative use count");
  EXPECT_EQ(got[2].rfind("ITEM_TYPE_BAD_SCRIPT 0 + [IType] unable to compile script for item type 'Wand' located in "
                         "standart registry: (1, ",
                         0),
            0u)
      << got[2];
  // The custom file repeats Sword once and gets one finding. That Sword also exists in the
  // standard file adds none, so reuse is judged within each registry.
  EXPECT_EQ(got[3], "ITEM_TYPE_NAME_REUSED 0 + [IType] item type id 'Sword' used more than once in custom registry");
}

// The game's notes must be checked before the map's, since the note ids persist between the two
// calls and the map's n2 is reported against the game's. A note's map is matched by title: First
// is known, while the folder name m1 is not. An empty map name gives no finding.
TEST_F(IntegrityFixture, NotesAcrossTheGameAndItsMaps) {
  AddMap("m1", "First", "<scriptobj class='Rock' num='1'/>");
  dir.Write("game/Notes.xml", "<notes><note id='n1' map='First'/><note id='n2' map='m1'/><note id='n1'/></notes>");
  dir.Write("game/Maps/m1/Notes.xml", "<notes><note id='n2'/><note id='n3' map=''/></notes>");
  std::map<std::string, std::string> maps;
  GetEditedMapTable(&maps);
  CheckNotes(0, maps, run);
  Select("m1");
  CheckNotes(1, maps, run);
  EXPECT_EQ(Take(), (Lines{"NOTE_UNKNOWN_MAP_NAME 0 + [Note] note 'n2' refered to not existing map 'm1'",
                           "NOTE_KEY_REUSED 0 + [Note] note key text 'n1' already used",
                           "NOTE_KEY_REUSED 0 + [Note] note key text 'n2' already used"}));
  EXPECT_EQ(count, 3);
}

TEST_F(IntegrityFixture, Inns) {
  AddMap("m1", "First", "");
  // AddInnRecord answers the number of the new record, which GetInnPath turns into the path the
  // name is written to.
  auto inn = [](const char* folder, const char* name) {
    const std::string path = GetInnPath(AddInnRecord(folder));
    WriteInnName(path, name);
  };
  inn("m1", "Rest");
  inn("m1", "Rest");
  // With three inns of one name on the same map, three findings are expected.
  inn("m1", "Rest");
  inn("m2", "Rest");  // another map (unknown to the table: no title)
  inn("m2", "");
  // A name of spaces gives no finding here; the inn check complains about the empty name alone.
  inn("m1", "  ");
  // A removed record must be skipped, otherwise it would add a finding of its own to the four
  // expected.
  const int32_t freed = AddInnRecord("m1");
  RemoveInn(GetInnPath(freed), nullptr);
  CheckInns(run);
  EXPECT_EQ(Take(), (Lines{"BAD_NAME 0 + Map 'First' contains two inns with the same name (Rest).",
                           "BAD_NAME 0 + Map 'First' contains two inns with the same name (Rest).",
                           "BAD_NAME 0 + Map 'First' contains two inns with the same name (Rest).",
                           "BAD_NAME 0 + Map '' contains an inn with empty name"}));
  EXPECT_EQ(count, 4);
}
