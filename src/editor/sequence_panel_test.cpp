// The sequence panel: new records and script files, the autorun controls,
// writing on the tick, deletion across windows, paths outside the folder.
#include "editor/sequence_panel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "editor/story_test_support.h"
#include "game/hud/action_shortcuts.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/shell/script_api_registrations.h"
#include "script/script_host.h"

namespace {

using storytest::StoryPanelTest;
using Names = std::vector<std::string>;

// Works on the current map's sequences. The placeholder file makes the scripts folder exist while
// it holds no script.
class SequencePanelTest : public StoryPanelTest {
 protected:
  void SetUp() override {
    StoryPanelTest::SetUp();
    dir.Write("CurrentMap/sequences/.keep", "");
  }
  // Adds a record straight to the map's list, bypassing the panel. A null body leaves the script
  // file missing, while "" creates an empty one. The returned reference is good until the next
  // record is added.
  TZNSequenceRecord& Add(const char* name, const char* script, const char* body) {
    TZNSequenceRecord r;
    r.name = name;
    r.script = script;
    if (body) dir.Write(script, body);
    game->MapSequences().push_back(r);
    return game->MapSequences().back();
  }
  // The whole script path follows the branch path, so the folder appears in it as well.
  static std::string ItemPath(const char* script) { return std::string("CurMap/Sequences/") + script; }
};

// With seq0 and seq1 on disk, the new script becomes seq2, although the list itself is empty: the
// files decide which number is free.
TEST_F(SequencePanelTest, ANewSequenceTakesTheNextFreeFileAndWritesAnEmptyScript) {
  dir.Write("CurrentMap/sequences/seq0.vs", "a");
  dir.Write("CurrentMap/sequences/seq1.vs", "b");
  auto* panel = Select<CUIAdvSequencePanel>("CurMap/Sequences/New sequence");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetCurrentPage(), 1u);
  EXPECT_FALSE(Enabled(panel, kSeqDelete));
  // Opening the panel must not create a record; the first typed name does.
  EXPECT_TRUE(game->MapSequences().empty());
  Type(panel, kSeqName, "Intro");
  ASSERT_EQ(game->MapSequences().size(), 1u);
  const TZNSequenceRecord& r = game->MapSequences()[0];
  EXPECT_EQ(r.name, "Intro");
  EXPECT_EQ(r.script, "CurrentMap/sequences/seq2.vs");
  EXPECT_EQ(r.autorunallowed, 1);
  EXPECT_TRUE(dir.Exists("CurrentMap/sequences/seq2.vs"));
  // The file exists though no script was typed, because a new sequence forces one write.
  EXPECT_EQ(dir.Read("CurrentMap/sequences/seq2.vs"), "");
  EXPECT_TRUE(Enabled(panel, kSeqDelete));
  // The old "New sequence" item now carries the name, and a fresh one stands behind it.
  EXPECT_EQ(Children(explorer, "CurMap/Sequences"), (Names{"Intro", "New sequence"}));
}

TEST_F(SequencePanelTest, TypingWritesTheScriptOnceASecond) {
  Add("Intro", "CurrentMap/sequences/s.vs", "old();");
  auto* panel = Select<CUIAdvSequencePanel>(ItemPath("CurrentMap/sequences/s.vs").c_str());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetCurrentPage(), 2u);
  EXPECT_EQ(TextOf(panel, kSeqScript), "old();");
  Type(panel, kSeqScript, "n");
  Type(panel, kSeqScript, "new();");
  // Half of the 1000 ms interval: the file must still hold the old text. The second half completes
  // it, and the last of the two typed texts is written.
  host->Advance(500);
  EXPECT_EQ(dir.Read("CurrentMap/sequences/s.vs"), "old();");
  host->Advance(500);
  EXPECT_EQ(dir.Read("CurrentMap/sequences/s.vs"), "new();");
  Type(panel, kSeqName, "");
  host->Advance(1000);
  // The empty name is stored as it is, and the tree alone shows "Unnamed".
  EXPECT_EQ(game->MapSequences()[0].name, "");
  EXPECT_EQ(Children(explorer, "CurMap/Sequences"), (Names{"Unnamed", "New sequence"}));
}

TEST_F(SequencePanelTest, AutorunHidesThePrerequisitesAndKeepsThem) {
  Add("B", "CurrentMap/sequences/b.vs", "").prerequisites = "a;c";
  auto* panel = Select<CUIAdvSequencePanel>(ItemPath("CurrentMap/sequences/b.vs").c_str());
  ASSERT_NE(panel, nullptr);
  panel->SelectPage(1);
  // The panel opened on page 2, where the prerequisites stay hidden, so their visibility is worked
  // out again for page 1.
  panel->UpdateAutorunControls();
  EXPECT_TRUE(Visible(panel, kSeqPrereq));
  Check(panel, kSeqAutorun, false);
  EXPECT_FALSE(Visible(panel, kSeqPrereq));
  EXPECT_FALSE(Visible(panel, kSeqPrereqLabel));
  host->Advance(1000);
  EXPECT_EQ(game->MapSequences()[0].autorunallowed, 0);
  // Hiding the field must not clear it, even after an apply has run with autorun off.
  EXPECT_EQ(game->MapSequences()[0].prerequisites, "a;c");
  Check(panel, kSeqAutorun, true);
  EXPECT_TRUE(Visible(panel, kSeqPrereq));
}

// Two windows show neighbouring records, and the first record is deleted. B moves from index 1 to
// 0, so its panel has to find it again instead of using the old index.
TEST_F(SequencePanelTest, ADeletionLeavesAnotherWindowOnItsOwnSequence) {
  Add("A", "CurrentMap/sequences/a.vs", "");
  Add("B", "CurrentMap/sequences/b.vs", "");
  auto* b = Select<CUIAdvSequencePanel>(ItemPath("CurrentMap/sequences/b.vs").c_str());
  CUIAdvExplorerDlg* second = nullptr;
  // The null window pointer is filled in with the second explorer, whose tree is compared below.
  auto* a = SelectIn<CUIAdvSequencePanel>(&second, ItemPath("CurrentMap/sequences/a.vs").c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetRecordIndex(), 1u);
  Click(a, kSeqDelete);
  EXPECT_FALSE(dir.Exists("CurrentMap/sequences/a.vs"));
  ASSERT_EQ(game->MapSequences().size(), 1u);
  // Record searches by path when the index no longer fits, so it must return B and not null.
  ASSERT_NE(b->Record(), nullptr);
  EXPECT_EQ(b->Record()->name, "B");
  EXPECT_EQ(Children(explorer, "CurMap/Sequences"), (Names{"B", "New sequence"}));
  EXPECT_EQ(Children(second, "CurMap/Sequences"), (Names{"B", "New sequence"}));
}

// Both windows show A, and the second holds unsaved edits when the first deletes it. After that,
// index 0 belongs to B, so a late apply through the old index would rename B or bring a.vs back.
TEST_F(SequencePanelTest, APendingEditOnADeletedSequenceGoesNowhere) {
  Add("A", "CurrentMap/sequences/a.vs", "a();");
  Add("B", "CurrentMap/sequences/b.vs", "b();");
  const std::string item = ItemPath("CurrentMap/sequences/a.vs");
  auto* panel = Select<CUIAdvSequencePanel>(item.c_str());
  CUIAdvExplorerDlg* second = nullptr;
  auto* other = SelectIn<CUIAdvSequencePanel>(&second, item.c_str());
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(other, nullptr);
  Type(other, kSeqName, "renamed");
  Type(other, kSeqScript, "typed();");
  Click(panel, kSeqDelete);
  // Two full apply intervals, enough for a pending edit to be written if the panel still tried.
  host->Advance(2000);
  ASSERT_EQ(game->MapSequences().size(), 1u);
  EXPECT_EQ(game->MapSequences()[0].name, "B");
  EXPECT_EQ(dir.Read("CurrentMap/sequences/b.vs"), "b();");
  EXPECT_FALSE(dir.Exists("CurrentMap/sequences/a.vs"));
}

// The ".." piece puts the first record's script outside the folder, though the path starts with
// the folder's name. The file exists, so a read, write or deletion would show.
TEST_F(SequencePanelTest, AScriptOutsideTheFolderIsNeitherWrittenNorDeleted) {
  dir.Write("CurrentMap/outside.vs", "keep");
  Add("Evil", "CurrentMap/sequences/../outside.vs", nullptr);
  Add("Missing", "CurrentMap/sequences/gone.vs", nullptr);
  auto* panel = Select<CUIAdvSequencePanel>(ItemPath("CurrentMap/sequences/../outside.vs").c_str());
  ASSERT_NE(panel, nullptr);
  // Empty although the file says "keep": the script was not read.
  EXPECT_EQ(TextOf(panel, kSeqScript), "");
  Type(panel, kSeqScript, "bad();");
  host->Advance(1000);
  EXPECT_EQ(dir.Read("CurrentMap/outside.vs"), "keep");
  Click(panel, kSeqDelete);
  EXPECT_EQ(dir.Read("CurrentMap/outside.vs"), "keep");
  // A missing script shows empty and is written only after an edit.
  auto* missing = Select<CUIAdvSequencePanel>(ItemPath("CurrentMap/sequences/gone.vs").c_str());
  ASSERT_NE(missing, nullptr);
  // Only the name changes, so the apply must update the record without creating the missing script
  // file.
  Type(missing, kSeqName, "Still missing");
  host->Advance(1000);
  EXPECT_FALSE(dir.Exists("CurrentMap/sequences/gone.vs"));
  // Index 0, since the record before it was deleted above.
  EXPECT_EQ(game->MapSequences()[0].name, "Still missing");
  // The node itself is passed, because the scope is derived from its parent, "CurMap".
  DeleteAllSequences(KindOf<CUIAdvBrowseable>(FindExplorerItem(explorer->GetBrowser(), "CurMap/Sequences")));
  EXPECT_TRUE(game->MapSequences().empty());
  EXPECT_EQ(Children(explorer, "CurMap/Sequences"), (Names{"New sequence"}));
}

// The first panel creates the store file. It is then given other content, and a second panel must
// leave that alone, because it only checks that the file exists.
TEST_F(SequencePanelTest, AGameSequencePanelMakesTheStoreFileOnlyWhenMissing) {
  auto* panel = Select<CUIAdvSequencePanel>("Sequences/New sequence");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(dir.Read("CurrentGame/Sequences/Sequences.xml"), "<sequences></sequences>");
  dir.Write("CurrentGame/Sequences/Sequences.xml", "<sequences><sequence name='kept'/></sequences>");
  CUIAdvExplorerDlg* second = nullptr;
  ASSERT_NE(SelectIn<CUIAdvSequencePanel>(&second, "Sequences/New sequence"), nullptr);
  EXPECT_EQ(dir.Read("CurrentGame/Sequences/Sequences.xml"), "<sequences><sequence name='kept'/></sequences>");
  Type(panel, kSeqName, "Game wide");
  ASSERT_EQ(game->GameSequences().size(), 1u);
  // The game scope has its own folder and numbering, so its first script is seq0 whatever the map
  // holds.
  EXPECT_EQ(game->GameSequences()[0].script, "CurrentGame/sequences/seq0.vs");
  EXPECT_TRUE(game->MapSequences().empty());
  // The second window was open before the sequence was made, so its tree must have been updated
  // from outside.
  EXPECT_EQ(Children(second, "Sequences"), (Names{"Game wide", "New sequence"}));
}

TEST(SequencePaths, StayInsideTheirFolder) {
  // The accepted cases cover a folder written in another case and a subfolder. The rejected ones
  // are the bare folder, a "..", an empty piece, backslashes, the other scope's folder, an
  // absolute path, a colon and an empty path.
  const struct {
    const char* path;
    int32_t scope;
    bool inside;
  } cases[] = {
      {"CurrentMap/sequences/a.vs", kSeqScopeMap, true},   {"currentmap/Sequences/a.vs", kSeqScopeMap, true},
      {"CurrentMap/sequences/sub/a.vs", kSeqScopeMap, true}, {"CurrentMap/sequences/", kSeqScopeMap, false},
      {"CurrentMap/sequences/../a.vs", kSeqScopeMap, false}, {"CurrentMap/sequences//a.vs", kSeqScopeMap, false},
      {"CurrentMap/sequences\\..\\a.vs", kSeqScopeMap, false}, {"CurrentGame/sequences/a.vs", kSeqScopeMap, false},
      {"CurrentGame/sequences/a.vs", kSeqScopeGame, true},  {"/etc/passwd", kSeqScopeGame, false},
      {"CurrentGame/sequences/c:x.vs", kSeqScopeGame, false}, {"", kSeqScopeGame, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSequencePathInScope(c.path, c.scope), c.inside) << c.path;
}

TEST_F(SequencePanelTest, TheCheckCompilesAsTheGameWill) {
  // The compiler needs the registered script functions and the parsed signatures before a script
  // can be checked.
  ASSERT_EQ(InitScriptHost(GetScriptApiRegistrations(), kScriptApiRoutineCount, nullptr), nullptr);
  ASSERT_EQ(ParseRunnerSignatures(), nullptr);
  // Frees the script host on every way out, including an ASSERT that returns early.
  struct HostGoes {
    ~HostGoes() { FreeScriptHost(); }
  } hostGoes;
  Add("S", "CurrentMap/sequences/s.vs", "int a;\na = 1;");
  auto* panel = Select<CUIAdvSequencePanel>(ItemPath("CurrentMap/sequences/s.vs").c_str());
  ASSERT_NE(panel, nullptr);
  // The key of the script check (F7 in the shortcut table), passed on to the
  // panel by the control that had it, on page 1.
  dir.Write("keys.xml", "<shortcuts><shortcut key=\"f7\" action=\"compilescript\"/></shortcuts>");
  ASSERT_EQ(GetActionShortcuts().Load("keys.xml"), nullptr);
  // Starts on page 1 to show that the shortcut switches to the script page by itself.
  panel->SelectPage(1);
  // The passed-on flag marks a key another control had first; the panel masks it out. The key code
  // 0x76 goes in the upper half of the parameter.
  UIDeliver(panel, kUiKeyUp + kUiPassedOn, uintptr_t(0x76) << 16, 0);
  // The shortcut table is shared, so it is emptied before other tests can see the binding.
  GetActionShortcuts().Clear();
  EXPECT_EQ(panel->GetCurrentPage(), 2u);
  EXPECT_EQ(TextOf(panel, kSeqStatus), "Compiled successfully");
  CUITextW* script = KindOf<CUITextW>(panel->FindChild(static_cast<int32_t>(kSeqScript)));
  ASSERT_NE(script, nullptr);
  Type(panel, kSeqScript,
       "{ Conversation c; EnvWriteString(\"e2e/seq\", \"ran\"); GiveNote(\"n\"); c.Init(\"t\"); c.Run(); }");
  EXPECT_TRUE(panel->CheckSequenceScript()) << TextOf(panel, kSeqStatus);
  for (const auto& c : {std::make_pair("zz = 1;", 0), std::make_pair("int a;\n\na = nosuch;", 2)}) {
    Type(panel, kSeqScript, c.first);
    // Typing clears the previous result, so the text found after the check is new.
    EXPECT_EQ(TextOf(panel, kSeqStatus), "");
    EXPECT_FALSE(panel->CheckSequenceScript()) << c.first;
    EXPECT_NE(TextOf(panel, kSeqStatus), "");
    // The status must hold the bare message, without the ") : " of a position prefix.
    EXPECT_EQ(TextOf(panel, kSeqStatus).find(") : "), std::string::npos);
    int32_t x = 0, line = -1, column = -1;
    script->GetCharPos(script->GetCaret(), &x, &line, &column);
    // The caret has to land on the faulty line of the script, not on a line of the generated
    // source.
    EXPECT_EQ(line, c.second) << c.first;
  }
}

}  // namespace

namespace {

// Seeded random events on sequence panels in two windows: typing, autorun,
// new sequences, deletions, ticks. Records, files and both trees stay in
// step throughout.
TEST_F(SequencePanelTest, RandomEventsKeepRecordsFilesAndTreesInStep) {
  Add("Base", "CurrentMap/sequences/base.vs", "x();");
  CUIAdvExplorerDlg* windows[2] = {OpenExplorerDlg(0, 0), OpenExplorerDlg(-1, -1)};
  ASSERT_NE(windows[0], nullptr);
  ASSERT_NE(windows[1], nullptr);
  // Points the fixture at one of the two windows opened here, in place of its own.
  explorer = windows[1];
  uint32_t seed = 2024;
  // A small linear congruential generator with a fixed seed, so a failing step can be repeated. It
  // returns the upper 16 bits modulo n, as the low bits of such a generator vary least.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  size_t most = 0, deletions = 0;
  for (int step = 0; step < 300; ++step) {
    const size_t before = game->MapSequences().size();
    CUIAdvExplorerDlg* w = windows[next(2)];
    CBrowseable* node = FindExplorerItem(w->GetBrowser(), "CurMap/Sequences");
    ASSERT_NE(node, nullptr);
    // Collected anew in every step, since the last one may have added or removed items.
    std::vector<CBrowseable*> items;
    for (CBrowseable* c = node->GetFirstChild(); c; c = c->GetNextSibling()) items.push_back(c);
    auto* panel = dynamic_cast<CUIAdvSequencePanel*>(w->GetPanel());
    // Of seven equal draws, two select an item and one each types a name, types a script, sets
    // autorun, tries a deletion or lets time pass.
    switch (next(7)) {
      case 0:
      case 1:
        w->GetBrowser()->SelectItem(static_cast<CUITreeBrowseable*>(items[next(items.size())])->Node());
        break;
      case 2:
        // One draw in three gives an empty name, and the others pick from s0 to s4, so equal names
        // are common. Items must be told apart by path.
        if (panel) Type(panel, kSeqName, next(3) ? ("s" + std::to_string(next(5))).c_str() : "");
        break;
      case 3:
        if (panel) Type(panel, kSeqScript, next(2) ? "a();\nb();" : "");
        break;
      case 4:
        if (panel) Check(panel, kSeqAutorun, next(2) != 0);
        break;
      case 5:
        // Thinned out to one in three, so that the list can grow between deletions.
        if (panel && panel->HasPath() && next(3) == 0) Click(panel, kSeqDelete);
        break;
      default:
        // Half an apply interval, so edits are often still pending when the next event arrives.
        host->Advance(500);
        break;
    }
    host->Flush();
    const TZNSequenceList& list = game->MapSequences();
    most = std::max(most, list.size());
    // Adds one when the list got shorter in this step.
    deletions += list.size() < before;
    for (size_t i = 0; i < list.size(); ++i) {
      ASSERT_TRUE(IsSequencePathInScope(list[i].script, kSeqScopeMap)) << list[i].script;
      // The path identifies a sequence, so two records must never share one.
      for (size_t j = i + 1; j < list.size(); ++j) ASSERT_NE(list[i].script, list[j].script);
    }
    // Both trees must show one item per record and the "New sequence" item, hence the plus one.
    for (CUIAdvExplorerDlg* each : windows)
      ASSERT_EQ(Children(each, "CurMap/Sequences").size(), list.size() + 1) << "step " << step;
  }
  // Two intervals let pending edits be written before the files are checked.
  host->Advance(2000);
  for (const TZNSequenceRecord& r : game->MapSequences()) EXPECT_TRUE(dir.Exists(r.script)) << r.script;
  // The walk did make and delete sequences.
  EXPECT_GT(most, 2u);
  EXPECT_GT(deletions, 0u);
}

}  // namespace
