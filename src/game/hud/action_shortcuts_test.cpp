/*
 * Checks the shortcut table end to end: each fixture test builds "shortcut" elements as text, the
 * fixture's Load wraps them in a root "table", writes them to a temporary folder and has the table
 * read them back through the mounted file service. Find and GetAction are then asked for action
 * numbers, with every modifier passed explicitly to Find. Failing loads are judged by error name,
 * by the emptied table and by the trace text. The two name parsers and the hash are also called
 * directly, without a file.
 */
#include "game/hud/action_shortcuts.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

class ActionShortcutsTest : public ::testing::Test {
 protected:
  ActionShortcutsTest() : cd(dir.Path()) {}
  void SetUp() override {
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
  }
  void TearDown() override {
    FileMountTableFree();
    FileHooksReset();
  }
  // Loads a table of the given shortcut elements.
  const char* Load(const std::string& elements) {
    // The same file name serves every call, so a test can load several tables in turn into the one
    // object. Null means success, as in the table's own Load.
    dir.Write("znAction.xml", "<table>" + elements + "</table>");
    return table.Load("znAction.xml");
  }

  // Declared before cd, because cd is constructed from its path; members are destroyed in the
  // reverse order.
  TempDir dir;
  ScopedChdir cd;
  CZNActionShortcuts table;
};

TEST_F(ActionShortcutsTest, KeyTextsGiveCharacterAndKeyForms) {
  // 'z' is one character and '90' is a number, the virtual key of Z. Both may be bound with Ctrl
  // because the character bit makes them different keys. '5' and '53' are the same kind of pair.
  ASSERT_EQ(Load("<shortcut key='z' ctrl='yes' action='undo'/>"
                 "<shortcut key='90' ctrl='yes' action='redo'/>"
                 "<shortcut key='5' action='tool5'/>"
                 "<shortcut key='53' action='tool3'/>"
                 "<shortcut KEY='F1' Action='UNDO'/>"
                 "<shortcut key='PageUp' shift='on' alt='1' action='nextwnd'/>"),
            nullptr);
  EXPECT_TRUE(table.IsLoaded());
  EXPECT_EQ(table.GetCount(), 6u);
  // The release of Z with Ctrl finds the character form before the key form.
  EXPECT_EQ(table.Find(kShortcutCtrl, 90, 'z'), 1);
  // Character 0 matches no character entry, so the lookup falls through to key 90.
  EXPECT_EQ(table.Find(kShortcutCtrl, 90, 0), 2);
  EXPECT_EQ(table.Find(0, 90, 'z'), 0);  // no Ctrl: neither
  // Tool N has action 8 + N: tool5 gives 13 here and tool3 gives 11 below.
  EXPECT_EQ(table.Find(0, 0, '5'), 13);
  EXPECT_EQ(table.Find(0, 53, 0), 11);
  EXPECT_EQ(table.Find(0, 0x70, 0), 1);
  // The modifier word must match exactly: Shift and Alt find Page Up, Shift alone does not.
  EXPECT_EQ(table.Find(kShortcutShift | kShortcutAlt, 0x21, 0), 23);
  EXPECT_EQ(table.Find(kShortcutShift, 0x21, 0), 0);
}

TEST_F(ActionShortcutsTest, ModifierWordsAreOnlyYesOnOrOne) {
  const struct {
    const char* value;
    bool set;
  } cases[] = {{"yes", true}, {"Yes", true}, {"ON", true}, {"1", true},
               {"true", false}, {"0", false}, {"", false}, {"yess", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // An unrecognised word is no error; the key is simply bound without Ctrl. Reloading 'a' on
    // each pass also shows that a load replaces the old entries, or the second pass would report a
    // duplicate.
    ASSERT_EQ(Load(std::string("<shortcut key='a' ctrl='") + c.value + "' action='undo'/>"), nullptr);
    EXPECT_EQ(table.Find(c.set ? kShortcutCtrl : 0, 0, 'a'), 1);
  }
}

TEST_F(ActionShortcutsTest, ActionAndKeyNames) {
  const struct {
    const char* name;
    int32_t action;
  } actions[] = {{"undo", 1}, {"ReDo", 2}, {"brushminus", 3}, {"brushplus", 4}, {"toolprev", 5},
                 {"toolnext", 6}, {"toolup", 7}, {"tooldown", 8}, {"tool1", 9}, {"tool7", 15},
                 {"tool9", 17}, {"tool10", 18}, {"tooldefault", 19}, {"delobjects", 20},
                 {"objprops", 21}, {"togglewnd", 22}, {"nextwnd", 23}, {"prevwnd", 24},
                 {"compilescript", 25}, {"yes", 26}, {"no", 27}, {"tool0", 0}, {"tool11", 0},
                 {"tool", 0}, {"toolx", 0}, {"", 0}};
  // The tool numbers stop at 10, so "tool0" and "tool11" are unknown names, as is a bare "tool".
  for (const auto& a : actions) EXPECT_EQ(ParseActionName(a.name), a.action) << a.name;
  EXPECT_EQ(ParseActionName(nullptr), 0);
  const struct {
    const char* name;
    uint16_t key;
  } keys[] = {{"f1", 0x70}, {"F10", 0x79}, {"space", 0x20}, {"Esc", 0x1B}, {"del", 0x2E},
              {"insert", 0x2D}, {"back", 0x08}, {"tab", 0x09}, {"pageup", 0x21}, {"pagedown", 0x22},
              {"enter", 0x0D}, {"up", 0x26}, {"down", 0x28}, {"left", 0x25}, {"right", 0x27},
              {"end", 0x23}, {"home", 0x24}, {"f11", 0}, {"delete", 0}};
  // Only the listed spellings count: "del" is known, "delete" is not, and function keys end at F10
  // (0x79).
  for (const auto& k : keys) EXPECT_EQ(ParseKeyName(k.name), k.key) << k.name;
}

TEST_F(ActionShortcutsTest, ABadElementFailsTheWholeFile) {
  const struct {
    const char* elements;
    const char* error;
  } cases[] = {
      {"<shortcut key='a' action='undo'/><shortcut key='b' action='redo'/><shortcut key='a' action='tool2'/>",
       "ACT_ALREADY_USED_SHORTCUT"},
      {"<shortcut key='a' action='undo'/><shortcut key='numlock' action='redo'/>", "ACT_UNKNOWN_KEY"},
      {"<shortcut key='' action='redo'/>", "ACT_UNKNOWN_KEY"},
      {"<shortcut key='a' action='jump'/>", "ACT_UNKNOWN_ACTION"},
      {"<shortcut key='a'/>", "ACT_UNKNOWN_ACTION"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements);
    const char* err = Load(c.elements);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err, c.error);
    EXPECT_FALSE(table.IsLoaded());
    // Some cases start with valid elements, so a zero count shows that entries already read are
    // dropped too.
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.Find(0, 0, 'a'), 0);
    EXPECT_EQ(std::string(DebugTraceText()), std::string("\nError loading action shortcuts - ") + c.error + "\n");
  }
}

TEST_F(ActionShortcutsTest, MissingOrMalformedFilesLeaveAnEmptyTable) {
  ASSERT_EQ(Load("<shortcut key='a' action='undo'/>"), nullptr);
  EXPECT_NE(table.Load("absent.xml"), nullptr);
  EXPECT_EQ(table.GetCount(), 0u);
  EXPECT_FALSE(table.IsLoaded());
  // The root is never closed. The shortcut before the end is complete, yet it must not survive.
  dir.Write("broken.xml", "<table><shortcut key='a' action='undo'/>");
  EXPECT_NE(table.Load("broken.xml"), nullptr);
  EXPECT_EQ(table.GetCount(), 0u);
  // Other elements are ignored; "table" is not a shortcut.
  ASSERT_EQ(Load("<note/><shortcut key='a' action='undo'><x key='b'/></shortcut>"), nullptr);
  EXPECT_EQ(table.GetCount(), 1u);
  table.Clear();
  EXPECT_EQ(table.GetCount(), 0u);
  EXPECT_FALSE(table.IsLoaded());
}

TEST_F(ActionShortcutsTest, OnlyReleasesAreLookedUp) {
  // GetAction reads the real modifier state, so these expectations need Ctrl, Alt and Shift to be
  // up.
  ASSERT_EQ(Load("<shortcut key='a' action='undo'/><shortcut key='65' action='redo'/>"), nullptr);
  EXPECT_EQ(table.GetAction(0x201, 65, 'a'), 0);
  EXPECT_EQ(table.GetAction(0x203, 65, 'a'), 0);
  EXPECT_EQ(table.GetAction(0x202, 65, 'a'), 1);
  EXPECT_EQ(table.GetAction(0x202, 65, 0), 2);
}

TEST_F(ActionShortcutsTest, TheTableGrowsPastItsBucketsAndKeepsEveryEntry) {
  std::string elements;
  // Three-digit texts are read as key numbers. Odd ones get Ctrl, which gives 300 distinct keys.
  for (int32_t k = 100; k < 400; ++k)
    elements += "<shortcut key='" + std::to_string(k) + "' ctrl='" + (k % 2 ? "yes" : "no") + "' action='undo'/>";
  ASSERT_EQ(Load(elements), nullptr);
  EXPECT_EQ(table.GetCount(), 300u);
  EXPECT_GE(table.GetBucketCount(), 300u);
  for (int32_t k = 100; k < 400; ++k) EXPECT_EQ(table.Find(k % 2 ? kShortcutCtrl : 0, k, 0), 1) << k;
  // Worked out: 2 << 8 is 512, XOR 5 is 517, and 517 modulo 101 is 12.
  EXPECT_EQ(ShortcutKeyHash(ShortcutKey{5, 2}, 101), (5u ^ (2u << 8)) % 101);
}

}  // namespace
