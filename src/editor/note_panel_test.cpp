// Notes in the editor: numbering and the point a note takes from the view.
#include "editor/note_panel.h"

#include <gtest/gtest.h>

#include "game/gameplay/notes.h"

namespace {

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
  EXPECT_EQ(NoteIdText(0, 8), "gnote8");
  EXPECT_EQ(NoteIdText(1, 12), "lnote12");
}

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
