// Notes in the editor: numbering and the point a note takes from the view.
#include "editor/note_panel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <climits>

#include "game/gameplay/notes.h"

namespace {

// The next number comes from the last note's key, not from how many notes there are: keys 1, 2 and
// 7 give 8, and still give 8 once the note with key 2 is gone.
TEST(NoteNumbers, GoOnFromTheLastNote) {
  CZNNotes notes;
  EXPECT_EQ(NextNoteNumber(notes), 1);
  for (int32_t key : {1, 2, 7}) {
    CZNNamedNote n;
    n.key = key;
    notes.list.push_back(n);
  }
  EXPECT_EQ(NextNoteNumber(notes), 8);
  notes.list.erase(notes.list.begin() + 1);
  EXPECT_EQ(NextNoteNumber(notes), 8);
  // The first argument picks the prefix: 0 gives "gnote" and 1 gives "lnote". The panel tests
  // below use these ids to find game notes and map notes in the explorer.
  EXPECT_EQ(NoteIdText(0, 8), "gnote8");
  // The largest key has no successor in int32_t, so the number must stay at INT32_MAX instead of
  // wrapping round to a negative one.
  notes.list.back().key = INT32_MAX;
  EXPECT_EQ(NextNoteNumber(notes), INT32_MAX);
  EXPECT_EQ(NoteIdText(1, 12), "lnote12");
}

// The point starts at the view's centre and, for each edge the view touches, moves halfway to that
// edge. A view from 0 to 1023 has its centre at 511 and gives 255. The full view starts at 2047,
// goes left to 1023, then right to (1023 + 4095) / 2 = 2559, so the order of the two steps shows
// in the result.
TEST(NoteViewPoint, MovesTowardTheEdgesTheViewTouches) {
  const TRect bounds{0, 0, 4095, 3071};
  const struct {
    TRect view;
    TPoint want;
  } cases[] = {
      {{1000, 1000, 2023, 1767}, {1511, 1383}},  // inside: the centre
      {{0, 1000, 1023, 1767}, {255, 1383}},       // left edge
      {{3072, 1000, 4095, 1767}, {3839, 1383}},   // right edge
      {{1000, 0, 2023, 767}, {1511, 191}},        // top edge
      {{1000, 2304, 2023, 3071}, {1511, 2879}},   // bottom edge
      {{0, 0, 4095, 3071}, {2559, 1919}},         // both pairs: left then right
  };
  for (const auto& c : cases) {
    const TPoint p = NoteViewPoint(c.view, bounds);
    EXPECT_EQ(p.x, c.want.x) << c.view.left << "," << c.view.top;
    EXPECT_EQ(p.y, c.want.y) << c.view.left << "," << c.view.top;
  }
}

}  // namespace

#include "editor/story_test_support.h"

namespace {

using storytest::StoryPanelTest;
using Names = std::vector<std::string>;

class NotePanelTest : public StoryPanelTest {
 protected:
  // Writes straight into the list without a panel, so the caller chooses the key and must add
  // notes in ascending order. An x and y of -1 mean that the note has no location.
  void AddNote(CZNNotes* notes, int32_t key, const char* id, const char* map, int32_t x, int32_t y) {
    CZNNamedNote n;
    n.key = key;
    n.id = id;
    n.mapname = map;
    n.x = x;
    n.y = y;
    notes->list.push_back(n);
  }
};

TEST_F(NotePanelTest, NewNotesGoOnFromTheLastNumber) {
  AddNote(g_mapNotes, 1, "one", "", -1, -1);
  AddNote(g_mapNotes, 3, "three", "", -1, -1);
  AddNote(g_mapNotes, 7, "seven", "", -1, -1);
  auto* three = Select<CUIAdvNotePanel>("CurMap/notes/lnote3");
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(TextOf(three, kNoteId), "three");
  // The deleted note is the middle one, so the number 8 checked further down shows that the freed
  // 3 is not used again.
  Click(three, kNoteDelete);
  ASSERT_EQ(g_mapNotes->list.size(), 2u);
  auto* added = Select<CUIAdvNotePanel>("CurMap/notes/New note");
  ASSERT_NE(added, nullptr);
  // The "New note" row stands for no stored note yet: selecting it leaves the list at two entries
  // and there is nothing to delete.
  EXPECT_FALSE(Enabled(added, kNoteDelete));
  EXPECT_TRUE(g_mapNotes->list.size() == 2u);
  // Two edits, the first of them empty, must leave a single new note. Its empty id is what the
  // tree shows as "Unnamed" below.
  Type(added, kNoteId, "");
  Type(added, kNoteText, "Find the well");
  ASSERT_EQ(g_mapNotes->list.size(), 3u);
  EXPECT_EQ(added->GetNumber(), 8);
  EXPECT_EQ(g_mapNotes->list.back().text, "Find the well");
  EXPECT_TRUE(Enabled(added, kNoteDelete));
  EXPECT_EQ(Children(explorer, "CurMap/notes"), (Names{"one", "seven", "Unnamed", "New note"}));
  EXPECT_TRUE(g_gameNotes->list.empty());
}

TEST_F(NotePanelTest, GoToNeedsALocationOnTheEditedMap) {
  // The bare editor game edits the map of folder "" (no map loaded).
  game->EditMapList()[""] = "Here";
  AddNote(g_mapNotes, 1, "here", "Here", 100, 200);
  AddNote(g_mapNotes, 2, "there", "Second", 100, 200);
  AddNote(g_mapNotes, 3, "nowhere", "Here", -1, -1);
  const struct {
    const char* item;
    bool enabled;
  } cases[] = {{"CurMap/notes/lnote1", true}, {"CurMap/notes/lnote2", false}, {"CurMap/notes/lnote3", false}};
  for (const auto& c : cases) {
    auto* panel = Select<CUIAdvNotePanel>(c.item);
    ASSERT_NE(panel, nullptr) << c.item;
    EXPECT_EQ(Enabled(panel, kNoteGoTo), c.enabled) << c.item;
  }
}

TEST_F(NotePanelTest, ClearingTheLocationEmptiesItsFields) {
  AddNote(g_gameNotes, 4, "", "First", 10, 20);
  auto* panel = Select<CUIAdvNotePanel>("notes/gnote4");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(Children(explorer, "notes"), (Names{"Unnamed", "New note"}));
  EXPECT_EQ(TextOf(panel, kNoteLocation), "10,20");
  Click(panel, kNoteClear);
  EXPECT_EQ(TextOf(panel, kNoteLocation), "");
  CUIComboBox* map = KindOf<CUIComboBox>(panel->FindChild(static_cast<int32_t>(kNoteMap)));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetEdit()->GetTextUtf8(), "");
  EXPECT_EQ(g_gameNotes->list[0].x, -1);
  Type(panel, kNoteId, "quest");
  // The stored id and the tree row are read only after the host has advanced, so an update that is
  // applied with a delay passes too.
  host->Advance(500);
  EXPECT_EQ(g_gameNotes->list[0].id, "quest");
  EXPECT_EQ(Children(explorer, "notes"), (Names{"quest", "New note"}));
  // Cleared first, so that the IsModified check at the end can only be met by the deletion.
  game->ClearModified();
  DeleteAllNotes(KindOf<CUIAdvBrowseable>(FindExplorerItem(explorer->GetBrowser(), "notes")));
  EXPECT_TRUE(g_gameNotes->list.empty());
  EXPECT_EQ(Children(explorer, "notes"), (Names{"New note"}));
  EXPECT_TRUE(game->IsModified());
}

}  // namespace

namespace {

// Seeded random events on note panels in two windows: typing, locations,
// new notes, deletions, ticks. Numbers stay unique and both trees list
// every note.
TEST_F(NotePanelTest, RandomEventsKeepNotesAndTreesInStep) {
  AddNote(g_mapNotes, 1, "first", "First", 10, 10);
  CUIAdvExplorerDlg* windows[2] = {OpenExplorerDlg(0, 0), OpenExplorerDlg(-1, -1)};
  ASSERT_NE(windows[0], nullptr);
  ASSERT_NE(windows[1], nullptr);
  explorer = windows[1];
  // The seed is fixed, so a failing step number can be reached again with the same events. The
  // unsigned arithmetic wraps by definition, and the upper bits are used for the draw.
  uint32_t seed = 77;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  size_t most = 0, deletions = 0;
  for (int step = 0; step < 300; ++step) {
    const size_t before = g_mapNotes->list.size();
    CUIAdvExplorerDlg* w = windows[next(2)];
    CBrowseable* node = FindExplorerItem(w->GetBrowser(), "CurMap/notes");
    ASSERT_NE(node, nullptr);
    // Collected anew in each step, because the step before may have added or removed rows. The
    // "New note" row keeps it from being empty, which next(items.size()) needs for its modulo.
    std::vector<CBrowseable*> items;
    for (CBrowseable* c = node->GetFirstChild(); c; c = c->GetNextSibling()) items.push_back(c);
    auto* panel = dynamic_cast<CUIAdvNotePanel*>(w->GetPanel());
    switch (next(7)) {
      case 0:
      case 1:
        w->GetBrowser()->SelectItem(static_cast<CUITreeBrowseable*>(items[next(items.size())])->Node());
        break;
      case 2:
        if (panel) Type(panel, next(2) ? kNoteId : kNoteText, next(4) ? ("n" + std::to_string(next(9))).c_str() : "");
        break;
      case 3:
        if (panel) TypeCombo(panel, kNoteMap, next(2) ? "First" : "Second");
        break;
      case 4:
        // A panel number of 0 marks the panel of the "New note" row, which has no stored note to
        // clear, place or delete.
        if (panel && panel->GetNumber()) Click(panel, next(2) ? kNoteClear : kNoteFromView);
        break;
      case 5:
        if (panel && panel->GetNumber() && next(3) == 0) Click(panel, kNoteDelete);
        break;
      default:
        host->Advance(500);
        break;
    }
    host->Flush();
    most = std::max(most, g_mapNotes->list.size());
    deletions += g_mapNotes->list.size() < before;
    std::vector<int32_t> keys;
    for (const CZNNamedNote& n : g_mapNotes->list) keys.push_back(n.key);
    // Strictly ascending keys are a stronger check than unique ones: they also prove that the last
    // note holds the highest number, on which NextNoteNumber relies.
    for (size_t i = 0; i < keys.size(); ++i)
      for (size_t j = i + 1; j < keys.size(); ++j) ASSERT_LT(keys[i], keys[j]) << "step " << step;
    // The one extra row is "New note". Both windows are checked, so an edit made in one must also
    // have reached the tree of the other.
    for (CUIAdvExplorerDlg* each : windows)
      ASSERT_EQ(Children(each, "CurMap/notes").size(), g_mapNotes->list.size() + 1) << "step " << step;
  }
  // The walk did make and delete notes.
  EXPECT_GT(most, 2u);
  EXPECT_GT(deletions, 0u);
}

}  // namespace
