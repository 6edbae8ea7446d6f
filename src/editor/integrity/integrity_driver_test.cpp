/*
 * Runs the whole adventure test over small adventures written to disk and compares the recorded
 * lines, which pins the wording, order, severity and counting of findings. A test adds map
 * folders, selects a starting map where one is wanted, and calls the driver, mostly through
 * RunAll. The starting map matters because the driver mounts each map in turn and must return to
 * it at the end; failing to do so is itself a counted finding. The last two tests follow findings
 * to the console, the debug trace and the console command hook.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "editor/integrity/integrity_install.h"
#include "editor/integrity/integrity_test_support.h"
#include "foundation/log.h"
#include "game/scriptapi/debug_commands.h"
#include "game/shell/game_mount.h"

using integrity_test::IntegrityFixture;
using integrity_test::Recorder;
using Lines = std::vector<std::string>;

namespace {

// The map name "CurrentMap/" shows now, or "" when it shows nothing.
std::string MountedMapName() {
  // ReadMapNameAndDescr answers null on success, so the non-null branch is the failure and yields
  // the empty name.
  std::string name;
  return ReadMapNameAndDescr("CurrentMap/map.xml", &name) ? std::string() : name;
}

class DriverTest : public IntegrityFixture {
 protected:
  // Take empties the recorder, so a second run in the same test is compared without the lines of
  // the first.
  Lines RunAll() {
    TestAdventureIntegrity(&count, Recorder::Add, &rec);
    return Take();
  }
};

// FailingSelect has no user argument, so the folder to refuse reaches it through this global. Set
// it before the function is installed, because strcmp cannot take a null pointer.
const char* g_failingFolder = nullptr;
const char* FailingSelect(const char* folder) {
  if (std::strcmp(folder, g_failingFolder) == 0) return ERR_UNKNOWN;
  return MountMapFolder(folder);
}

}  // namespace

TEST_F(DriverTest, RunsGameFolderThenEveryMapAndRestoresTheCurrentMap) {
  // Only object 1 exists, so the group member with handle 2 dangles. The name 9lives starts with a
  // digit and gives a warning that is not counted.
  AddMap("m1", "First", "<scriptobj class='Walker' num='1'/><group name='9lives'><obj num='2'/></group>");
  AddMap("m2", "Second", "<scriptobj class='Walker' num='1' flags='134217728' x='5' y='6'/>");
  dir.Write("game/Notes.xml", "<notes><note id='n' map='Third'/></notes>");
  Select("m2");
  // Severity and counting are independent: the template finding has severity 1 yet is counted (+),
  // while the group name finding has severity 1 and is not (.). The three + lines, for the note,
  // the handle and the template unit, make up the total of 3.
  EXPECT_EQ(RunAll(),
            (Lines{"- 2 . Testing adventure integrity...",
                   "NOTE_UNKNOWN_MAP_NAME 0 + [Note] note 'n' refered to not existing map 'Third'",
                   "- 2 . Testing map 'First'",
                   "GROUP_REF_TO_BAD_HANDLE 0 + [Group] group '9lives' refered to non-existing map object (handle: 2)",
                   "NAME_NOT_IDENTIFIER 1 . Group name 9lives is not a valid identifier. You will not be able to "
                   "access this group from your sequence scripts.",
                   "- 2 . Testing map 'Second'",
                   "TEMPLATE_UNIT_WITHOUT_GROUP 1 + [Tmpl] Template unit 'Walker' at 5,6 has no group",
                   "- 2 .     3 error(s) found"}));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(MountedMapName(), "Second");
  EXPECT_EQ(GetEditedMapName(), "m2");
  // Both sets must be empty after a run. CheckNotes reports any id it cannot insert, so a leftover
  // 'n' would be reported as already used in the next run.
  EXPECT_TRUE(TestGroupNames().empty());
  EXPECT_TRUE(TestNoteIds().empty());
}

TEST_F(DriverTest, UncountedFindingsLeaveTheCountAtZero) {
  AddMap("m1", "Same", "<scriptobj class='Walker' num='1'/><group name='a b'><obj num='1'/></group>");
  AddMap("m2", "Same", "<scriptobj class='Walker' num='1'/><group name='a b'><obj num='1'/></group>");
  AddMap("m3", "Same", "<decor/>");
  Select("m1");
  // A stale start value shows that the run sets the counter rather than adding to it.
  count = 99;
  const Lines got = RunAll();
  EXPECT_EQ(count, 0);
  // These lines have error severity but are uncounted, so the total stays 0 even though errors
  // were printed.
  EXPECT_EQ(std::count(got.begin(), got.end(), "BAD_NAME 0 . There are two maps named 'Same'!"), 3);
  // The name 'a b' is in m1 and m2, and only its second appearance is a reuse, hence one line and
  // not two.
  EXPECT_EQ(
      std::count(got.begin(), got.end(), "GROUP_NAME_REUSED 1 . [Group] group name 'a b' already used in map 'Same'"),
      1);
  EXPECT_EQ(got.back(), "- 2 .     0 error(s) found");
}

TEST_F(DriverTest, WithoutMapsOnlyTheGameFolderIsTested) {
  dir.Write("game/sequences/sequences.xml", "<sequences><sequence name='S' script='CurrentGame/x.vs'/></sequences>");
  // SetUp clears the edited map name and nothing is selected here, so the driver has no map to
  // return to. That gives the MAP_RECOVER line with an empty name, which counts along with the
  // missing script file: 2 in total.
  EXPECT_EQ(RunAll(), (Lines{"- 2 . Testing adventure integrity...",
                             "ACCESS_DATA 0 + [Seq] unable to found script file 'CurrentGame/x.vs' in sequence 'S'",
                             "MAP_RECOVER 1 + Unable to recover original map to ''", "- 2 .     2 error(s) found"}));
}

TEST_F(DriverTest, AMapThatCannotBeSelectedIsSkipped) {
  AddMap("m1", "First", "<group name='g'><obj num='5'/></group>");
  AddMap("m2", "Second", "<group name='g'><obj num='5'/></group>");
  AddMap("m3", "Third", "<group name='h'><obj num='5'/></group>");
  Select("m1");
  // Refusing m2 must cost only that map. Its title line still appears, but its group 'g', also
  // present in m1, raises neither a dangling handle nor a reused name, so its contents were not
  // checked. The total of 3 is the bad handle in m1, the failed change to m2 and the bad handle in
  // m3.
  g_failingFolder = "m2";
  GetIntegrityEditorServices().selectEditedMap = FailingSelect;
  const Lines got = RunAll();
  EXPECT_EQ(got, (Lines{"- 2 . Testing adventure integrity...", "- 2 . Testing map 'First'",
                        "GROUP_REF_TO_BAD_HANDLE 0 + [Group] group 'g' refered to non-existing map object (handle: 5)",
                        "- 2 . Testing map 'Second'", "MAP_CHANGE 1 + Unable to change map to 'm2'",
                        "- 2 . Testing map 'Third'",
                        "GROUP_REF_TO_BAD_HANDLE 0 + [Group] group 'h' refered to non-existing map object (handle: 5)",
                        "- 2 .     3 error(s) found"}));
  EXPECT_EQ(MountedMapName(), "First");
  // The starting map itself fails to come back.
  g_failingFolder = "m1";
  const Lines again = RunAll();
  ASSERT_GE(again.size(), 2u);
  // The failed return is reported after the last map and just before the total, hence the second
  // line from the end.
  EXPECT_EQ(again[again.size() - 2], "MAP_RECOVER 1 + Unable to recover original map to 'm1'");
}

TEST_F(DriverTest, CountAndCallbackAreOptional) {
  AddMap("m1", "First", "<group name='g'><obj num='5'/></group>");
  TestAdventureIntegrity(nullptr, Recorder::Add, &rec);
  const Lines got = Take();
  ASSERT_FALSE(got.empty());
  // Without a counter there is no total line.
  EXPECT_EQ(got.back().find("error(s) found"), std::string::npos);
  count = 7;
  // Counting does not depend on the callback: with no one to report to, the old value 7 is still
  // replaced by the real total.
  TestAdventureIntegrity(&count, nullptr, nullptr);
  EXPECT_EQ(count, 2);  // the dangling member and the start map that is not restored
}

TEST_F(DriverTest, ConsolePrefixesAndTheTraceKeepsMessagesBare) {
  struct Sink {
    static void Print(const char* line, void* user) { static_cast<Lines*>(user)->push_back(line); }
  };
  Lines console;
  SetDebugPrintSink(Sink::Print, &console);
  // The %s and %n must come out unchanged, which shows that message text, which can hold names
  // from the adventure, is not used as a format string.
  ReportToConsole("[Seq] bad sequence name - '%s%n'", "BAD_NAME", 1, true, nullptr);
  ReportToConsole("[Area] x", "BAD_AREA", 0, true, nullptr);
  ReportToConsole("    0 error(s) found", nullptr, 2, false, nullptr);
  // The sink points at the local vector, so it is removed before the vector goes out of scope.
  SetDebugPrintSink(nullptr, nullptr);
  EXPECT_EQ(console, (Lines{"Warning: [Seq] bad sequence name - '%s%n'", "Error: [Area] x", "    0 error(s) found"}));
  // The trace gets no "Warning: " prefix for severity 1, only a line break after the message.
  ReportToDebugTrace("[Group] group '%d' x", "GROUP_BAD_NAME", 1, false, nullptr);
  EXPECT_STREQ(DebugTraceText(), "[Group] group '%d' x\n");
}

TEST_F(DriverTest, ConsoleCommandsRunTheTest) {
  AddMap("m1", "First", "<group name='g'><obj num='5'/></group>");
  Select("m1");
  InstallIntegrityTest();
  auto hook = GetDebugCommandHooks().testAdventure;
  ASSERT_NE(hook, nullptr);
  struct Seen {
    std::vector<std::pair<int32_t, std::string>> lines;
    static void Add(int32_t kind, const char* text, void* user) {
      static_cast<Seen*>(user)->lines.emplace_back(kind, text);
    }
  } seen;
  hook(Seen::Add, &seen);
  // The hook table is global, so the entry is cleared before the assertions, which may leave the
  // test early.
  GetDebugCommandHooks().testAdventure = nullptr;
  // The four lines are the opening, the map title, the finding and the total. The texts carry no
  // prefix, because the hook passes severity on as the kind and leaves prefixes to the console
  // command's printer.
  ASSERT_EQ(seen.lines.size(), 4u);
  EXPECT_EQ(seen.lines[0], std::make_pair(2, std::string("Testing adventure integrity...")));
  EXPECT_EQ(seen.lines[2],
            std::make_pair(0, std::string("[Group] group 'g' refered to non-existing map object (handle: 5)")));
  EXPECT_EQ(seen.lines[3], std::make_pair(2, std::string("    1 error(s) found")));
}
