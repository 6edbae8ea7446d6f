#include "game/gameplay/quest_log.h"

#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/gameplay/interface_events.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/shell/game_loop.h"
#include "os/file.h"
#include "persist/persist_stream_binary.h"
#include "script/builtin_types.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "storage/hpfs_test_file.h"
#include "testsupport/temp_dir.h"

namespace {

using gameplay_test::GameplayTest;

// Global because the marker factory is a plain function pointer and cannot carry a reference to
// the fixture.
std::vector<std::string> g_markers;
// Only its address matters: it passes for an opened image and must not be dereferenced or deleted
// as one.
int g_image = 0;

// Ignores the image where a real factory would take ownership, since FakeImage hands out no heap
// object.
void RecordMarker(const char* id, int32_t, int32_t, CZNImage*) { g_markers.push_back(id); }
// Null for this one path plays the part of an icon that cannot be opened.
CZNImage* FakeImage(const char* path) {
  return std::string(path) == "missing.rle" ? nullptr : reinterpret_cast<CZNImage*>(&g_image);
}

struct Definition {
  const char* id;
  const char* mapname;
  int32_t x, y;
  const char* icon;
  const char* text;
};

class QuestLogTest : public GameplayTest {
 protected:
  // CreateQuestLog has to run before the definitions are added, as it also makes the containers
  // they go into. The two notification types get a sound so that Notices() can count them.
  void SetUp() override {
    GameplayTest::SetUp();
    os::ForgetPathCache();
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    m_map = new CZNMap(4096, 4096);
    SetCurrentMap(m_map);
    m_game->MountMap("vale");  // no folder here: only the map's name counts
    CreateQuestLog();
    g_userNotifications = new CZNUserNotifications();
    for (const char* id : {"note added", "note removed"}) g_userNotifications->types[id].sound = "s.wav";
    SetNoteMarkerFactory(RecordMarker);
    SetNoteImageOpener(FakeImage);
    g_markers.clear();
    const Definition defs[] = {
        {"here", "vale", 1000, 1000, "mark.rle", "Find the well"},
        {"other map", "hills", 1000, 1000, "mark.rle", "Over the hills"},
        {"nowhere", "vale", -1, -1, "mark.rle", "No place"},
        {"half", "vale", 1000, -1, "mark.rle", "Half a place"},
        {"no icon", "vale", 3000, 3000, "missing.rle", "Explored, unmarked"},
        {"percent", "", -1, -1, "", "50% done %s %d"},
    };
    for (const Definition& d : defs) Define(g_mapNotes, d);
  }
  // Null puts the real factory and opener back for later tests. The log goes before the map, and
  // the map is no longer current when it is deleted.
  void TearDown() override {
    SetNoteMarkerFactory(nullptr);
    SetNoteImageOpener(nullptr);
    g_shell.testPlay = false;
    DestroyQuestLog();
    SetCurrentMap(nullptr);
    delete m_map;
    FileMountTableFree();
    GameplayTest::TearDown();
  }
  // Writes straight into a definition container, without passing through a Notes.xml file.
  static void Define(CZNNotes* notes, const Definition& d) {
    CZNNote& n = notes->map[d.id];
    n.mapname = d.mapname;
    n.x = d.x;
    n.y = d.y;
    n.icon = d.icon;
    n.text = d.text;
  }
  bool Explored(int32_t x, int32_t y, int32_t player) { return m_map->exploration->IsExplored(TPoint{x, y}, player); }
  uint32_t Notices() { return GetNotificationCounts().sounds; }
  // The string is filled when the stream closes its file, so Close must come before the return.
  std::string Persisted() {
    std::string bytes;
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    g_questLog->Persist(&save);
    save.Close();
    return bytes;
  }
  // The load version is global and is put back only when loading succeeds. A caller that expects
  // an exception must reset it itself.
  void Restore(const std::string& bytes, uint32_t version) {
    SetPersistLoadVersion(version);
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    g_questLog->Persist(&load);
    SetPersistLoadVersion(kPersistCurrentVersion);
  }

  CZNMap* m_map = nullptr;
  // Declared before cd, so it is destroyed after it: the working directory is left before the
  // temporary folder goes.
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};

TEST_F(QuestLogTest, GivingMarksAndExploresOnlyNotesOfThisMapWithAPlace) {
  struct Case {
    const char* id;
    bool marker;
    bool explored;
  } cases[] = {
      {"here", true, true},        {"other map", false, false}, {"nowhere", false, false},
      {"half", false, false},      {"no icon", false, true},
  };
  int32_t line = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    g_markers.clear();
    const uint32_t before = Notices();
    const CZNNote* def = FindNoteDefinition(c.id);
    ASSERT_NE(def, nullptr);
    // A coordinate of -1 cannot be looked up on the map, so 1000 takes its place: "half" is
    // examined at (1000, 1000).
    const int32_t x = def->x == -1 ? 1000 : def->x, y = def->y == -1 ? 1000 : def->y;
    const bool wasExplored = Explored(x, y, 0);
    g_questLog->GiveNote(c.id, false);
    EXPECT_TRUE(g_questLog->IsActive(c.id));
    EXPECT_EQ(g_markers, c.marker ? std::vector<std::string>{c.id} : std::vector<std::string>{});
    // Ground stays explored from one case to the next. "here" uncovers (1000, 1000) first, so this
    // check applies to "here" and to "no icon" at (3000, 3000).
    if (!wasExplored) {
      EXPECT_EQ(Explored(x, y, 0), c.explored);
    }
    EXPECT_EQ(Notices(), before + 1) << "\"note added\" for every note";
    // Each give prints exactly one line, so the index advances with the cases.
    EXPECT_EQ(ConsoleLine(line++), def->text);
  }
  // The ground round the note, for the local player only.
  EXPECT_TRUE(Explored(1000 + 250, 1000, 0));
  // Giving explores a radius of 300: a point 250 away is uncovered, one 500 away is not.
  EXPECT_FALSE(Explored(1000 + 500, 1000, 0));
  EXPECT_FALSE(Explored(1000, 1000, 1));
  EXPECT_TRUE(Explored(3000, 3000, 0));
}

TEST_F(QuestLogTest, TheLocalPlayerIsTheOneThatExplores) {
  // Moving the local player to 3 must move the exploration with it and leave player 0 in the dark.
  m_game->SetLocalPlayer(3);
  g_questLog->GiveNote("here", true);
  EXPECT_TRUE(Explored(1000, 1000, 3));
  EXPECT_FALSE(Explored(1000, 1000, 0));
}

TEST_F(QuestLogTest, ASecondGiveAndUnknownIdsChangeNothing) {
  g_questLog->GiveNote("here", false);
  const uint32_t notices = Notices();
  const std::string last = ConsoleLine(0);
  g_markers.clear();
  g_questLog->GiveNote("here", false);
  EXPECT_EQ(Notices(), notices);
  EXPECT_TRUE(g_markers.empty());
  EXPECT_EQ(ConsoleLine(1), "");
  g_questLog->GiveNote("unknown", false);
  g_questLog->RemoveNote("unknown");
  g_questLog->GiveNote(nullptr, false);
  EXPECT_EQ(Notices(), notices);
  EXPECT_EQ(ConsoleLine(1), "") << "outside test play nothing is printed";
  EXPECT_EQ(g_questLog->notes.size(), 1u);
  // In test play the same failures print a message each, but still bring no notification.
  g_shell.testPlay = true;
  g_questLog->GiveNote("unknown", false);
  g_questLog->RemoveNote("gone");
  EXPECT_EQ(ConsoleLine(1), "'GiveNote': Note named 'unknown' not found!");
  EXPECT_EQ(ConsoleLine(2), "'RemoveNote': Note named 'gone' not found!");
  EXPECT_EQ(Notices(), notices);
}

TEST_F(QuestLogTest, TextsPrintAsTheyAreAndSilentGivesTellNothing) {
  g_questLog->GiveNote("percent", false);
  // The percent signs would be taken as format directives if the text were used as the format
  // itself.
  EXPECT_EQ(ConsoleLine(0), "50% done %s %d");
  const uint32_t notices = Notices();
  g_questLog->GiveNote("here", true);
  EXPECT_TRUE(g_questLog->IsActive("here"));
  EXPECT_EQ(g_markers, std::vector<std::string>{"here"}) << "silent still marks";
  EXPECT_EQ(Notices(), notices);
  EXPECT_EQ(ConsoleLine(1), "");
}

TEST_F(QuestLogTest, MapNotesComeBeforeGameNotesAndCopiesStayPut) {
  // Defines "here" a second time among the game notes, so the text found later tells which
  // container was asked first.
  Define(g_gameNotes, {"here", "vale", 5, 5, "", "game version"});
  Define(g_gameNotes, {"game note", "", -1, -1, "", "from the game"});
  g_questLog->GiveNote("here", true);
  g_questLog->GiveNote("game note", true);
  EXPECT_EQ(g_questLog->Find("here")->text, "Find the well");
  EXPECT_EQ(g_questLog->Find("game note")->text, "from the game");
  // Alters the definition after the note was given; the log's text must not follow.
  g_mapNotes->map["here"].text = "changed later";
  EXPECT_EQ(g_questLog->Find("here")->text, "Find the well") << "the log holds a copy";
  EXPECT_EQ(FindNote("here"), g_questLog->Find("here"));
  EXPECT_EQ(FindNote("percent"), nullptr) << "defined is not given";
}

TEST_F(QuestLogTest, RemoveAndClear) {
  g_questLog->GiveNote("here", true);
  g_questLog->GiveNote("other map", true);
  const uint32_t notices = Notices();
  g_questLog->RemoveNote("here");
  EXPECT_FALSE(g_questLog->IsActive("here"));
  EXPECT_EQ(Notices(), notices + 1) << "\"note removed\"";
  // The note is already gone, so the second removal finds nothing and shows no notification.
  g_questLog->RemoveNote("here");
  EXPECT_EQ(Notices(), notices + 1);
  g_questLog->Clear();
  EXPECT_FALSE(g_questLog->IsActive("other map"));
  EXPECT_EQ(Notices(), notices + 1) << "clearing tells nothing";
}

TEST_F(QuestLogTest, RecreatingMarkersFollowsTheCurrentMap) {
  g_questLog->GiveNote("here", true);
  g_questLog->GiveNote("other map", true);
  g_questLog->GiveNote("no icon", true);
  // Giving "here" has already recorded a marker, which must not be mistaken for one made by the
  // rebuild.
  g_markers.clear();
  // With "hills" current, "here" and "no icon" belong to another map, and only "other map" gets a
  // marker.
  m_game->MountMap("hills");
  g_questLog->RecreateNoteIcons();
  EXPECT_EQ(g_markers, std::vector<std::string>{"other map"});
}

TEST_F(QuestLogTest, SavesKeepEachNotesOwnFields) {
  g_questLog->GiveNote("here", true);
  g_questLog->GiveNote("percent", true);
  // Changes the held copy alone. Getting 7 back after loading proves that the field came from the
  // save and not from a definition.
  g_questLog->notes["here"].key = 7;
  const std::string bytes = Persisted();
  g_questLog->Clear();
  // Given after the save was taken, so it must be gone once loading has replaced the contents,
  // leaving two notes.
  g_questLog->GiveNote("other map", true);
  g_markers.clear();
  Restore(bytes, kPersistCurrentVersion);
  ASSERT_EQ(g_questLog->notes.size(), 2u);
  const CZNNote* here = g_questLog->Find("here");
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(here->text, "Find the well");
  EXPECT_EQ(here->icon, "mark.rle");
  EXPECT_EQ(here->mapname, "vale");
  EXPECT_EQ(here->x, 1000);
  EXPECT_EQ(here->y, 1000);
  EXPECT_EQ(here->key, 7);
  EXPECT_EQ(g_questLog->Find("percent")->text, "50% done %s %d");
  EXPECT_TRUE(g_markers.empty()) << "a full restore makes no markers by itself";
  // The definitions were reloaded from the (absent) files: the notes stay
  // as they were saved all the same.
  EXPECT_EQ(FindNoteDefinition("here"), nullptr);
  // Saving once more gives the same bytes, since the notes are written in id order and not in the
  // order they were given.
  EXPECT_EQ(Persisted(), bytes);
}

TEST_F(QuestLogTest, OlderSavesRestoreIdsFromTheDefinitions) {
  // A stream of a save before notes carried their fields: ids only.
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    {
      TPersistSection section(&save, "notes");
      // The count covers all three ids, including the one that will find no definition.
      int32_t count = 3;
      save.PersistLong(&count, "count");
      for (std::string id : {"game note", "here", "undefined"}) save.PersistString(&id, "id");
    }
    save.Close();
  }
  // Relative paths land in the temporary folder, which is the working directory during the test,
  // so loading finds these files when it reads the definitions again.
  dir.Write("CurrentGame/Notes.xml", "<notes><note id='game note' text='From the game file'/></notes>");
  // "CurrentMap/" is the current map's folder of the game.
  dir.Write("CurrentGame/Maps/vale/Notes.xml",
            "<notes><note id='here' text='From the map file' map='vale' icon='m.rle' locationx='2000' "
            "locationy='2000'/></notes>");
  // 119 is the last version below the limit of 120, so only ids are expected in the stream.
  Restore(bytes, 119);
  ASSERT_EQ(g_questLog->notes.size(), 2u) << "an id without a definition is dropped";
  EXPECT_EQ(g_questLog->Find("game note")->text, "From the game file");
  EXPECT_EQ(g_questLog->Find("here")->text, "From the map file");
  // Unlike a full restore, this path goes through GiveNote and makes markers. The game note has no
  // place and gets none.
  EXPECT_EQ(g_markers, std::vector<std::string>{"here"});
  EXPECT_TRUE(Explored(2000, 2000, 0));
  EXPECT_EQ(ConsoleLine(0), "") << "rebuilt silently";
}

TEST_F(QuestLogTest, DamagedStreamsThrowAndLeaveNoHalfNote) {
  g_questLog->GiveNote("here", true);
  const std::string bytes = Persisted();
  // Cuts the stream to nothing, to six bytes, to half, and to one byte short of complete; each
  // must end in an exception.
  for (size_t cut : {size_t(0), size_t(6), bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(Restore(bytes.substr(0, cut), kPersistCurrentVersion), CZNPersistException);
    // The exception left Restore before it could set the version back.
    SetPersistLoadVersion(kPersistCurrentVersion);
  }
}

TEST_F(QuestLogTest, ScriptFunctions) {
  ScriptHost host;
  ASSERT_EQ(RegisterBuiltins(&host), 0);
  ASSERT_EQ(RegisterNoteFunctions(&host), 0);
  // Calls a function with an optional string argument; answers its bool
  // (-1 for none).
  auto call = [&host](const char* name, const char* arg) {
    // The function is looked up by name and parameter types together, so a wrong signature fails
    // here as well as a missing name.
    const int32_t fn = arg ? host.FindFunction(name, {kScriptStr}) : host.FindFunction(name, {});
    EXPECT_GE(fn, 0) << name;
    if (fn < 0) return -1;
    uint8_t stack[64] = {};
    ScriptStack st;
    st.base = st.sp = stack;
    st.end = stack + sizeof stack;
    // The handler pops this string and releases it, so the test does not.
    if (arg) st.PushStr(MakeScriptString(arg));
    host.Handler(static_cast<uint16_t>(fn)).fn(&st, nullptr);
    // A handler must have taken its argument off the stack. Anything still above the base is
    // therefore its result, and -1 means it returned none.
    return st.sp > st.base ? int32_t(st.PopBool()) : -1;
  };
  EXPECT_EQ(call("IsNoteActive", "here"), 0);
  EXPECT_EQ(call("GiveNote", "here"), -1);
  EXPECT_EQ(call("IsNoteActive", "here"), 1);
  EXPECT_EQ(ConsoleLine(0), "Find the well");
  EXPECT_EQ(call("RemoveNote", "here"), -1);
  EXPECT_EQ(call("IsNoteActive", "here"), 0);
  call("GiveNote", "here");
  call("GiveNote", "nowhere");
  EXPECT_EQ(call("ClearNotes", nullptr), -1);
  EXPECT_TRUE(g_questLog->notes.empty());
  // The counter may already have moved, so the test compares against its value just before the
  // call.
  const uint32_t opened = GetGameScreenRequests().notes;
  EXPECT_EQ(call("ShowNotes", nullptr), -1);
  EXPECT_EQ(GetGameScreenRequests().notes, opened + 1) << "no desktop here: asked for, nothing opened";
  EXPECT_EQ(GetNotesDlg(), nullptr);
  // Without a game's quest log the functions do nothing.
  DestroyQuestLog();
  // GiveNote still pops its argument and leaves the stack empty, while IsNoteActive still pushes a
  // result, false.
  EXPECT_EQ(call("GiveNote", "here"), -1);
  EXPECT_EQ(call("IsNoteActive", "here"), 0);
}

}  // namespace
