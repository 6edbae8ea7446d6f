/*
 * Drives a running editor game through the session fixture and checks what saves, mounts, map
 * changes, frames, season switches and quit questions leave behind. Results are read two ways: Raw
 * and Listing look at the files in the test folder, while ReadMounted looks through the mounted
 * CurrentGame and CurrentMap folders, where unsaved edits already show. A test can put
 * OpenWithFailures in place of FileOpen, and files matching g_failPath then come wrapped in
 * FailingFile. That hook, its settings and the recorded questions are globals, so the fixture
 * resets them around each game. The EditorView tests at the end need no game, only plain geometry.
 */
#include "editor/edit_game.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/edited_game_mount.h"
#include "editor/editor_commands.h"
#include "editor/file_dlg.h"
#include "game/shell/game_session_test_support.h"
#include "os/events.h"
#include "os/message_question.h"

namespace {

using session_test::GameSessionTest;

// A file that passes everything to the real one but fails from its n-th
// write on, as a full disk would.
class FailingFile : public CFile {
 public:
  // Takes ownership of an already open file, which the destructor deletes; m_open is set here
  // because no open call is made on the wrapper itself.
  FailingFile(CFile* inner, uint32_t failAt) : m_inner(inner), m_failAt(failAt) { m_open = 1; }
  ~FailingFile() override { delete m_inner; }
  const char* Read(void* b, uint32_t n, uint32_t* got) override { return m_inner->Read(b, n, got); }
  const char* Write(const void* b, uint32_t n, uint32_t* put) override {
    // The count starts at 1 and belongs to one opened file: with failAt 3, writes 1 and 2 reach
    // the inner file, and the third and later ones fail without touching it. Reads, seeks and
    // flushes keep working after a failure.
    if (++m_writes >= m_failAt) {
      if (put) *put = 0;
      return ERR_WRITEFAIL;
    }
    return m_inner->Write(b, n, put);
  }
  const char* Seek(int32_t o, uint16_t m) override { return m_inner->Seek(o, m); }
  uint32_t GetSize() override { return m_inner->GetSize(); }
  uint32_t Tell() override { return m_inner->Tell(); }
  const char* Flush() override { return m_inner->Flush(); }
  const char* Truncate() override { return m_inner->Truncate(); }

 private:
  CFile* m_inner;
  uint32_t m_failAt;
  uint32_t m_writes = 0;
};

// The function FileOpen held before the test; OpenWithFailures calls it directly, because calling
// FileOpen while the hook is in place would recurse.
FileOpenFn g_realOpen = nullptr;
std::string g_failPath;  // files whose path holds this fail
uint32_t g_failAt = 0;
// Counts the files wrapped since a test last reset it, which shows that a failing save really met
// the injected failure.
int g_failingOpened = 0;

CFile* OpenWithFailures(const char* path, uint16_t mode, const char** err) {
  CFile* f = g_realOpen(path, mode, err);
  // An empty g_failPath has to be tested separately, since find with an empty string matches every
  // path. A failed open and a file opened without write mode also pass through unwrapped.
  if (!f || g_failPath.empty() || std::string(path).find(g_failPath) == std::string::npos || !(mode & FILE_MODE_WRITE))
    return f;
  ++g_failingOpened;
  return new FailingFile(f, g_failAt);
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // The directory iterator gives names in no fixed order, so they are sorted before being compared
  // with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads a whole file through the file service. A file that cannot be read gives an empty string,
// so a search for expected text in it fails the test rather than crashing.
std::string ReadMounted(const char* path) {
  const char* err = nullptr;
  uint32_t size = 0;
  char* bytes = FileReadAll(path, &err, &size);
  if (!bytes) return std::string();
  std::string out(bytes, size);
  // The string above holds its own copy, so the buffer can go back to the allocator here.
  CMemAllocator::Get()->Free(bytes);
  return out;
}

std::vector<std::string> g_questions;
// Layout name and text are joined in one string, so a test can tell which kind of box was shown by
// searching for its layout.
void Record(const char* layout, const char* text) { g_questions.push_back(std::string(layout) + " " + text); }

class EditGameTest : public GameSessionTest {
 protected:
  CZNBasicGame* MakeGame() override { return new CZNEditGame(); }
  void AddPackFiles(std::map<std::string, std::string>* files) override {
    (*files)["Notes.xml"] = "<notes><note id='gamenote' text='G'/></notes>";
    (*files)["Maps/m1/Notes.xml"] = "<notes><note id='mapnote' text='M' locationx='5' locationy='6'/></notes>";
  }
  void BeforeStart() override {
    setenv("DM_HEADLESS", "1", 1);
    g_shell.editor = true;
    // Has to be taken before a test installs its hook: TearDown puts this value back.
    g_realOpen = FileOpen;
    g_failPath.clear();
    g_questions.clear();
    SetEditorMessageObserver(Record);
  }
  void TearDown() override {
    // The real open function returns before the base teardown, so ending the game does not run
    // into injected write failures.
    FileOpen = g_realOpen;
    g_failPath.clear();
    SetEditorMessageObserver(nullptr);
    os::ClearMessageBoxAnswers();
    os::Event e;
    // Events are drained because a Quit left in the queue would be the first event polled by a
    // later test.
    while (os::PollEvent(&e)) {
    }
    GameSessionTest::TearDown();
    // Comes after the base teardown, so that a working pack kept while the game goes down is
    // dropped too and cannot reach the next test.
    DropKeptPack();
    g_shell.editor = false;
  }
  // The unchecked cast relies on MakeGame, which creates a CZNEditGame for this fixture.
  CZNEditGame* Ed() { return static_cast<CZNEditGame*>(g_shell.game); }
  std::string Raw(const std::string& rel) { return dir.Read(rel); }
  // EditGameData gives direct access to the data and marks nothing, so the modified flag has to be
  // set by hand.
  void Change(const char* name) {
    Ed()->EditGameData().name = name;
    Ed()->SetModified();
  }
};

TEST_F(EditGameTest, ChangesLiveInTheScratchFileUntilSavedInPlaceUnderAnotherCase) {
  const std::string before = Raw("packs/g.bfhp");
  Change("Renamed");
  ASSERT_EQ(SaveCurrentGameState(Ed()), nullptr);
  // Comparing inside EXPECT_TRUE keeps the raw bytes of the pack out of a failure message.
  EXPECT_TRUE(Raw("packs/g.bfhp") == before);
  EXPECT_FALSE(Raw(kScratchFile).empty());
  EXPECT_NE(ReadMounted("CurrentGame/game.xml").find("Renamed"), std::string::npos);

  ASSERT_EQ(Ed()->Save("PACKS/G"), nullptr);
  EXPECT_FALSE(Ed()->IsModified());
  EXPECT_EQ(Ed()->GetGameName(), "packs/g");
  // One pack, replaced; nothing left beside it; the scratch file emptied.
  EXPECT_EQ(Listing(dir.Sub("packs")), (std::vector<std::string>{".keep", "g.bfhp"}));
  EXPECT_FALSE(Raw("packs/g.bfhp") == before);
  EXPECT_EQ(Raw("packs/g.bfhp").substr(0, 4), "HPFS");
  EXPECT_TRUE(Raw(kScratchFile).empty());
  EXPECT_NE(ReadMounted("CurrentGame/game.xml").find("Renamed"), std::string::npos);
}

// Every note the editor read is written back: a save loses none.
TEST_F(EditGameTest, NotesOfTheGameAndTheMapSurviveASave) {
  Change("Notes");
  ASSERT_EQ(Ed()->Save("packs/g"), nullptr);
  EXPECT_NE(ReadMounted("CurrentGame/Notes.xml").find("gamenote"), std::string::npos);
  const std::string map = ReadMounted("CurrentMap/Notes.xml");
  EXPECT_NE(map.find("mapnote"), std::string::npos) << map;
  EXPECT_NE(map.find("locationx"), std::string::npos) << map;
}

TEST_F(EditGameTest, SaveAsLeavesTheOldPackAndContinuesOnTheNewOne) {
  const std::string before = Raw("packs/g.bfhp");
  Change("Copy");
  ASSERT_EQ(Ed()->Save("packs/t1"), nullptr);
  EXPECT_TRUE(Raw("packs/g.bfhp") == before);
  EXPECT_EQ(Ed()->GetGameName(), "packs/t1");
  EXPECT_FALSE(Ed()->IsModified());
  const std::string saved = Raw("packs/t1.BFHP");
  EXPECT_EQ(saved.substr(0, 4), "HPFS");
  // Saving as another name again leaves t1 as it was.
  ASSERT_EQ(Ed()->Save("packs/t2"), nullptr);
  EXPECT_EQ(Raw("packs/t2.BFHP").substr(0, 4), "HPFS");
  EXPECT_TRUE(Raw("packs/t1.BFHP") == saved);
  EXPECT_NE(ReadMounted("CurrentGame/game.xml").find("Copy"), std::string::npos);
}

// A write failing at the 1st, 2nd, ... write of the new pack: an error, the
// target as it was, nothing left behind, the changes still unsaved; then
// the save succeeds.
TEST_F(EditGameTest, AFailedWriteLeavesTheTargetAsItWasAndTheChangesUnsaved) {
  // This first save creates the target and makes packs/t the current game, so the saves in the
  // loop replace an existing pack.
  ASSERT_EQ(Ed()->Save("packs/t"), nullptr);
  const std::string target = Raw("packs/t.BFHP");
  Change("Later");
  FileOpen = OpenWithFailures;
  g_failPath = ".BFHP.tmp";
  const char* err = nullptr;
  uint32_t n = 1;
  // Each round lets one more write through. If a save needed 7 writes, rounds 1 to 7 would fail
  // and round 8 would succeed and leave the loop. The limit of 200 ends a save that keeps failing,
  // and the check on err after the loop then reports it.
  for (; n < 200; ++n) {
    g_failAt = n;
    g_failingOpened = 0;
    err = Ed()->Save("packs/t");
    if (!err) break;
    ASSERT_EQ(g_failingOpened, 1);
    EXPECT_TRUE(Raw("packs/t.BFHP") == target) << "write " << n;
    EXPECT_EQ(Listing(dir.Sub("packs")), (std::vector<std::string>{".keep", "g.bfhp", "t.BFHP"})) << "write " << n;
    EXPECT_TRUE(Ed()->IsModified());
    EXPECT_NE(ReadMounted("CurrentGame/game.xml").find("Later"), std::string::npos);
  }
  EXPECT_EQ(err, nullptr);
  // Without at least one failed round the checks inside the loop would never have run.
  EXPECT_GT(n, 1u);
  EXPECT_FALSE(Ed()->IsModified());
  EXPECT_FALSE(Raw("packs/t.BFHP") == target);
}

TEST_F(EditGameTest, TemplatesAndReadOnlyPacksAreNotSavedInPlace) {
  Change("x");
  Ed()->m_readOnly = true;
  EXPECT_EQ(Ed()->Save("packs/g"), ERR_ACCESSDENIED);
  EXPECT_TRUE(Ed()->IsModified());
  // Save As still writes a new pack, which is writable.
  ASSERT_EQ(Ed()->Save("packs/mine"), nullptr);
  EXPECT_FALSE(Ed()->IsPackReadOnly());
  // Changes only the stored name; the mounted pack stays the same. IsTemplate compares that name
  // exactly.
  Ed()->SetGameName("packs/emptyscn");
  EXPECT_TRUE(Ed()->IsTemplate());
  EXPECT_EQ(Ed()->Save("packs/emptyscn"), ERR_ACCESSDENIED);
  EXPECT_EQ(Ed()->Save("../outside"), ERR_ACCESSDENIED);
  EXPECT_EQ(Ed()->Save(""), ERR_BADPARAMS);
}

// A pack that cannot be mounted is refused before the working pack in use
// is touched.
TEST_F(EditGameTest, MountErrorsKeepTheWorkingPack) {
  dir.Write("packs/bad.bfhp", "NOPE and more");
  Change("Kept");
  ASSERT_EQ(SaveCurrentGameState(Ed()), nullptr);
  struct Case {
    const char* name;
    const char* err;
  } cases[] = {{"packs/none", ERR_FILENOTFOUND}, {"packs/bad", ERR_UNKNOWN}, {"../packs/g", ERR_ACCESSDENIED},
               {"/etc/passwd", ERR_ACCESSDENIED}};
  for (const Case& c : cases) {
    // Comparing const char pointers checks their addresses, so the very same error constant must
    // come back, not merely equal text.
    EXPECT_EQ(MountEditedGame(Ed(), c.name), c.err) << c.name;
    EXPECT_EQ(Ed()->GetGameName(), "packs/g");
    EXPECT_NE(ReadMounted("CurrentGame/game.xml").find("Kept"), std::string::npos) << c.name;
  }
}

TEST_F(EditGameTest, ATestPlayRunsOnACopyAndTheWorkingPackComesBack) {
  const std::string before = Raw("packs/g.bfhp");
  Ed()->GetEditPlayerData(1)->name = "Renamed player";
  Change("Tested");
  ASSERT_EQ(PrepareTestPlayPack(Ed()), nullptr);
  EXPECT_TRUE(Raw("packs/g.bfhp") == before);
  EXPECT_EQ(Raw("packs/temp000.BFHP").substr(0, 4), "HPFS");
  // The editor game goes; its working pack is kept, unmounted.
  ASSERT_EQ(Ed()->UnmountGameFolder(), nullptr);
  EXPECT_FALSE(FileExists("CurrentGame/game.xml"));
  ASSERT_EQ(Ed()->MountGameFolder("packs/g"), nullptr);
  // Start normally takes this flag; only the mount is repeated here, so the test takes it itself.
  EXPECT_TRUE(TakeKeptModifiedFlag());
  EXPECT_NE(ReadMounted("CurrentGame/game.xml").find("Tested"), std::string::npos);
  EXPECT_NE(ReadMounted("CurrentGame/player1.xml").find("Renamed player"), std::string::npos);
  EXPECT_TRUE(Raw("packs/g.bfhp") == before);
}

TEST_F(EditGameTest, AMapThatCannotBeSavedIsNotLeft) {
  FileOpen = OpenWithFailures;
  g_failPath = "CurrentMap/";
  g_failAt = 1;
  // ChangeMap saves even when asked for the map already open. The failed save returns before
  // DoneData, so the current map is still loaded afterwards.
  EXPECT_NE(Ed()->ChangeMap("m1"), nullptr);
  EXPECT_EQ(Ed()->GetMapName(), "m1");
  EXPECT_NE(GetCurrentMap(), nullptr);
  // With an empty path the installed hook passes every file through, so the same call can now
  // succeed.
  g_failPath.clear();
  EXPECT_EQ(Ed()->ChangeMap("m1"), nullptr);
  EXPECT_EQ(Ed()->GetGameData().last_edited_map, "m1");
}

TEST_F(EditGameTest, TheFirstFrameStartsTheClockAtZero) {
  session_test::g_now = 1234;
  ASSERT_EQ(Ed()->Frame(), nullptr);
  EXPECT_EQ(Ed()->GetFirstFrameTime(), 1234u);
  EXPECT_EQ(Ed()->GetLastElapsed(), 0u);
  // The second frame runs at 1284, and 1284 - 1234 gives 50.
  session_test::g_now += 50;
  ASSERT_EQ(Ed()->Frame(), nullptr);
  EXPECT_EQ(Ed()->GetLastElapsed(), 50u);
  // No command tick ever starts in the editor.
  EXPECT_EQ(Ed()->GetGameTime().GetTickCounter(), 0u);
}

TEST_F(EditGameTest, SeasonsCycleAndZeroOrTheSameDoNothing) {
  std::vector<int32_t> seen = {Ed()->GetSeason()};
  for (int i = 0; i < 3; ++i) {
    // The result is ignored on purpose-free grounds of order: m_season is set before terrain types
    // and decors load, so a loading error does not disturb the cycle.
    Ed()->SetEditorSeason(NextEditorSeason(Ed()->GetSeason()));
    seen.push_back(Ed()->GetSeason());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 1}));
  EXPECT_EQ(NextEditorSeason(0), 1);
  EXPECT_EQ(NextEditorSeason(7), 1);
  EXPECT_EQ(Ed()->SetEditorSeason(0), nullptr);
  EXPECT_EQ(Ed()->SetEditorSeason(1), nullptr);
  EXPECT_EQ(Ed()->GetSeason(), 1);
  // The range check comes before anything is reloaded, so a refused season leaves the current one
  // in place.
  EXPECT_EQ(Ed()->SetEditorSeason(4), ERR_BADPARAMS);
  EXPECT_EQ(Ed()->GetSeason(), 1);
}

TEST_F(EditGameTest, QuitAsksOnlyWithChangesAndCancelStays) {
  os::Event e;
  EditorQuit(Ed());
  EXPECT_TRUE(g_questions.empty());
  ASSERT_TRUE(os::PollEvent(&e));
  EXPECT_EQ(e.type, os::EventType::Quit);

  Change("x");
  os::QueueMessageBoxAnswer(os::MessageAnswer::Cancel);
  EditorQuit(Ed());
  ASSERT_EQ(g_questions.size(), 1u);
  EXPECT_NE(g_questions[0].find("yesnocancelmsgbox"), std::string::npos);
  // The Quit of the first call was already polled above, so an empty queue here means the
  // cancelled call posted none.
  EXPECT_FALSE(os::PollEvent(&e));
  EXPECT_TRUE(Ed()->IsModified());

  // Yes saves in place before quitting.
  os::QueueMessageBoxAnswer(os::MessageAnswer::Yes);
  EditorQuit(Ed());
  EXPECT_FALSE(Ed()->IsModified());
  ASSERT_TRUE(os::PollEvent(&e));
  EXPECT_EQ(e.type, os::EventType::Quit);
}

TEST_F(EditGameTest, SaveChangesAnswersCancelWhenTheSaveFails) {
  // In the cases below, 3 comes back when there is nothing to save or the answer is No, and 2 when
  // the user cancels or the save does not go through.
  EXPECT_EQ(AskSaveChanges(), 3);  // nothing modified: no question
  EXPECT_TRUE(g_questions.empty());
  Change("x");
  Ed()->m_readOnly = true;
  os::QueueMessageBoxAnswer(os::MessageAnswer::Yes);
  EXPECT_EQ(AskSaveChanges(), 2);
  EXPECT_TRUE(Ed()->IsModified());
  ASSERT_EQ(g_questions.size(), 2u);  // the question, then the failure
  EXPECT_NE(g_questions[1].find("OkMsgBox"), std::string::npos);
  os::QueueMessageBoxAnswer(os::MessageAnswer::No);
  EXPECT_EQ(AskSaveChanges(), 3);
  // Answering No leaves the flag set, so the next call asks again.
  EXPECT_TRUE(Ed()->IsModified());
  // A template asks for a name instead of saving over itself.
  Ed()->m_readOnly = false;
  Ed()->SetGameName("packs/emptyadv");
  os::QueueMessageBoxAnswer(os::MessageAnswer::Yes);
  EXPECT_EQ(AskSaveChanges(), 2);
  Ed()->SetGameName("packs/g");
  // No answer queued: a headless box cancels.
  EXPECT_EQ(AskSaveChanges(), 2);
}

// The edits are copied straight from the editor's memory: no save happens before the settings are
// filled.
TEST_F(EditGameTest, SettingsHandedToATestPlay) {
  Ed()->GetEditPlayerData(3)->name = "Third";
  Ed()->GetEditPlayerData(3)->relations[5] = 7;
  Ed()->EditGameData().last_edited_map = "m1";
  TZNGameSingleSettings settings;
  CopyEditSettingsToGame(Ed(), &settings);
  EXPECT_EQ(settings.gamepath, "packs/g");
  EXPECT_EQ(settings.playerdata[3].name, "Third");
  EXPECT_EQ(settings.playerdata[3].relations[5], 7);
  EXPECT_EQ(settings.gamedata.last_edited_map, "m1");
  CopyEditSettingsToGame(Ed(), nullptr);  // nothing happens
  EXPECT_EQ(Ed()->GetEditPlayerData(16), nullptr);
  EXPECT_EQ(Ed()->GetEditPlayerData(-1), nullptr);
}

TEST(EditorView, ExplorersOpenInTheFirstFreeDiagonalSlot) {
  std::vector<TShortPoint> corners;
  EXPECT_EQ(NextExplorerPosition(corners).x, 0);
  // Slots are 25 pixels apart, and a corner anywhere inside a slot's square takes it: slot 2 is
  // taken by (53, 74), as both divide down to 2. With slots 0 to 63 full, the answer is 64 * 25 =
  // 1600.
  for (int16_t i = 0; i < 64; ++i) corners.push_back(TShortPoint{int16_t(i * 25 + 3), int16_t(i * 25 + 24)});
  const TShortPoint all = NextExplorerPosition(corners);
  EXPECT_EQ(all.x, 1600);
  EXPECT_EQ(all.y, 1600);
  // A window off the diagonal or beyond slot 63 occupies nothing.
  corners[5] = TShortPoint{125, 150};
  corners.push_back(TShortPoint{1600, 1600});
  // (125, 150) divides to 5 and 6, which is off the diagonal, so slot 5 is free again at 5 * 25 =
  // 125.
  EXPECT_EQ(NextExplorerPosition(corners).x, 125);
  corners[5] = TShortPoint{-10, -10};  // slot 0 by truncation toward zero, already taken
  EXPECT_EQ(NextExplorerPosition(corners).x, 125);
}

TEST(EditorView, CenteringCutsTheLeftEdgeToAMultipleOfFour) {
  // The view is 1024 wide, so left is (x - 512) / 4 * 4. For 5001 that is 4489, cut to 4488. For
  // 99 it is -413, which becomes -412 because integer division cuts toward zero; rounding down
  // would give -416.
  struct Case {
    int32_t x, left;
  } cases[] = {{5001, 4488}, {512, 0}, {515, 0}, {516, 4}, {519, 4}, {99, -412}};
  for (const Case& c : cases) {
    const TRect r = CenteredViewport(TRect{0, 0, 1023, 767}, TPoint{c.x, 1000});
    EXPECT_EQ(r.left, c.left) << c.x;
    EXPECT_EQ(r.right - r.left, 1023);
    EXPECT_EQ(r.top, 1000 - 384);
  }
}

}  // namespace
