/*
 * Drives the text widget through real input on a headless 320 by 240 desktop and checks its text,
 * caret, selection, undo, clipboard and pixels. TextScene builds the dialog, the widget and its
 * buffer and gives the widget the focus. Tests then send characters, keys or mouse events through
 * the host, which flushes its queue so that posted messages have run before anything is checked.
 * Notifications land as text in a shared log, where TextWCount finds them by their hex code.
 */
#include "ui/text_w.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "ui/dialog.h"
#include "os/clipboard.h"
#include "os/display.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

using uitest::LogDialog;
using uitest::R;

namespace {

// Matching by prefix lets a bare code count its entries whatever values follow, while a code with
// " 38" appended also pins the first value.
int TextWCount(const std::vector<std::string>& log, const std::string& prefix) {
  return int(std::count_if(log.begin(), log.end(),
                           [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}
// Gives lower-case digits without 0x, as the log writes them: 0x2BABDE8 becomes "2babde8".
std::string Hex(uint32_t code) {
  char t[16];
  std::snprintf(t, sizeof t, "%x", code);
  return t;
}

// The buffer is a member filled in the initialiser list, because the widget does not own it and
// needs its memory before SetBuffer runs in the body.
struct TextScene {
  CUIHeadlessHost host{320, 240};
  uitest::BoxFont box;
  std::vector<std::string> log;
  LogDialog* dlg;
  std::vector<char16_t> buffer;
  CUITextW* text;
  TextScene(uint32_t style, int32_t size = 64, int32_t undo = 4096) : buffer(size_t(size)) {
    dlg = new LogDialog(host.Desktop(), &log);
    dlg->SetRect(R(0, 0, 319, 239), false, false);
    text = new CUITextW(dlg, nullptr, kUiVisible | style, 5, 0);
    text->SetRect(R(10, 10, 209, 59), false, false);
    text->SetBuffer(buffer.data(), size, &box.font, nullptr, undo);
    host.Desktop()->SetFocus(text);
    host.Flush();
    // Drops what setup and the focus change logged, so the counts in a test cover its own actions.
    log.clear();
  }
  // Sends characters without key presses; control characters such as \x1A for Ctrl+Z take the same
  // path.
  void Type(const std::u16string& s) {
    for (char16_t c : s) host.Char(c);
    host.Flush();
  }
  void Key(uint32_t vk) {
    host.KeyDown(vk);
    host.KeyUp(vk);
    host.Flush();
  }
  std::string Text() { return text->GetTextUtf8(); }
};

// Size 8 leaves room for 6 characters, so the seventh typed letter is refused with one notice.
// SetText meets the same limit, and its error is compared by pointer, not by spelling.
TEST(UITextW, StopsAtTheBufferLimit) {
  TextScene s(kTextEdit, 8);
  s.Type(u"abcdefg");
  EXPECT_EQ(s.Text(), "abcdef");
  EXPECT_EQ(TextWCount(s.log, Hex(kTextMsgTooLong)), 1);
  EXPECT_EQ(s.text->SetText("1234567", false), ERR_BUFFEROVERFLOW);
  EXPECT_EQ(s.text->SetText("123456", false), nullptr);
}

// The first step takes 7 to 8 and the second stays at the maximum. Typing is not clamped: "-3"
// goes in before the 8 and gives -38, which stays until ClampNumber raises it to the minimum, 0.
TEST(UITextW, NumberFieldsStepAndClamp) {
  TextScene s(kTextEdit | kTextNumber);
  s.text->SetNumberRange(0, 8);
  s.text->SetText("7", false);
  UIDeliver(s.text, kSpinMsgStep, 1, 0);
  UIDeliver(s.text, kSpinMsgStep, 1, 0);
  EXPECT_EQ(s.Text(), "8");
  s.Type(u"x-3");  // letters are not typed in a number field
  EXPECT_EQ(s.Text(), "-38");
  EXPECT_EQ(s.text->ClampNumber(), 0);
  EXPECT_EQ(s.Text(), "0");
}

// Letters typed in a row share one undo record, so a single Ctrl+Z removes "abc". Moving the caret
// closes the record, which is why "c" is undone apart from "ab".
TEST(UITextW, UndoGroupsTypingUntilTheCaretMoves) {
  TextScene s(kTextEdit | kTextUndo);
  s.Type(u"abc");
  s.Type(u"\x1A");  // Ctrl+Z
  EXPECT_EQ(s.Text(), "");
  s.Type(u"\x19");  // Ctrl+Y
  EXPECT_EQ(s.Text(), "abc");
  TextScene t(kTextEdit | kTextUndo);
  t.Type(u"ab");
  t.Key(37);  // Left
  t.Type(u"c");
  EXPECT_EQ(t.Text(), "acb");
  t.Type(u"\x1A");
  EXPECT_EQ(t.Text(), "ab");
  t.Type(u"\x1A");
  EXPECT_EQ(t.Text(), "");
  EXPECT_EQ(t.text->Undo(), ERR_CANNOTUNDO);
  EXPECT_EQ(t.text->Redo(), nullptr);
  EXPECT_EQ(t.Text(), "ab");
}

TEST(UITextW, TooSmallAnUndoBufferStillEdits) {
  // 24 bytes less the 16-byte header leave 8, or 4 characters of 2 bytes. Saving the 11 deleted
  // characters would take 16 + 22 = 38, so the deletion goes ahead without a record.
  TextScene s(kTextEdit | kTextUndo, 64, 24);  // room for a header and 4 characters
  s.text->SetText("hello world", false);
  s.text->SelectAll();
  s.Key(46);  // Delete the selection: 11 characters do not fit
  EXPECT_EQ(s.Text(), "");
  EXPECT_EQ(s.text->Undo(), ERR_CANNOTUNDO);
  s.Type(u"abcdefgh");  // one record of typing grows past the buffer
  EXPECT_EQ(s.Text(), "abcdefgh");
}

// Each round types "xy" and steps left, so the next pair goes between them and starts a new
// record. Forty rounds leave 80 characters, and each undo must take away exactly 2.
TEST(UITextW, UndoRecordsSurviveManyEdits) {
  TextScene s(kTextEdit | kTextUndo, 256, 200);
  for (int i = 0; i < 40; ++i) {
    s.Type(u"xy");
    s.Key(37);
  }
  // Old records were dropped for room: fewer undo steps than edits, each
  // one taking exactly its two characters out.
  int undone = 0;
  while (s.text->Undo() == nullptr && undone < 100) ++undone;
  EXPECT_GT(undone, 3);
  EXPECT_LT(undone, 40);
  EXPECT_EQ(s.text->GetLength(), 80 - 2 * undone);
  // A redo that could not be kept (no room to swap) is lost, never wrong.
  int redone = 0;
  while (s.text->Redo() == nullptr && redone < 100) ++redone;
  EXPECT_LE(redone, undone);
  EXPECT_EQ(s.text->GetLength(), 80 - 2 * undone + 2 * redone);
  const std::string text = s.Text();
  // Records hold whole pairs, so a half-applied one would show up as unequal counts.
  EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), std::count(text.begin(), text.end(), 'y'));
}

TEST(UITextW, DoubleClickSelectsAWordAndDragExtendsByWords) {
  TextScene s(kTextEdit);
  s.text->SetText("one two three", false);
  // The text starts at x 10 in cells 8 pixels wide, so x 53 falls in character 5, the "w".
  s.host.LDown(10 + 5 * 8 + 3, 15);  // inside "two"
  s.host.LUp(10 + 5 * 8 + 3, 15);
  s.host.LDouble(10 + 5 * 8 + 3, 15);
  EXPECT_EQ(s.text->GetSelStart(), 4);
  EXPECT_EQ(s.text->GetSelEnd(), 7);
  // The button is still down from the double click, so reaching character 9 extends the selection
  // to the end of "three", index 13, and keeps the start at 4.
  s.host.Move(10 + 9 * 8 + 2, 15);  // into "three"
  EXPECT_EQ(s.text->GetSelStart(), 4);
  EXPECT_EQ(s.text->GetSelEnd(), 13);
  s.host.LUp(10 + 9 * 8 + 2, 15);
}

TEST(UITextW, PastedLineEndsAreStoredAsLineFeedsAndCopiedAsCrLf) {
  TextScene s(kTextEdit | kTextMultiline);
  EXPECT_EQ(s.text->Paste(u"a\r\nb\rc"), nullptr);
  EXPECT_EQ(s.Text(), "a\nb\nc");
  EXPECT_EQ(s.text->GetLineCount(), 3);
  s.text->SelectAll();
  char16_t out[16];
  EXPECT_EQ(s.text->Copy(out, 16), nullptr);
  EXPECT_EQ(std::u16string(out), u"a\r\nb\r\nc");
  char16_t tiny[3];
  EXPECT_EQ(s.text->Copy(tiny, 3), ERR_BUFFERTOOSMALL);
  char narrow[32] = "a\nb";
  EXPECT_EQ(ConvertLFToCRLF(narrow, sizeof narrow), nullptr);
  EXPECT_STREQ(narrow, "a\r\nb");
  StripCR(narrow);
  EXPECT_STREQ(narrow, "a\nb");
  // "a\nb" grows to 4 characters and a terminator, 5 bytes, so a size of 4 is refused.
  EXPECT_EQ(ConvertLFToCRLF(narrow, 4), ERR_BUFFEROVERFLOW);
}

TEST(UITextW, DisabledDrawsNothingAndSecureMasks) {
  const uint32_t white = 0xFFFFFF;
  TextScene s(kTextEdit | kUiDisabled);
  s.text->SetColors(&white, nullptr, nullptr);
  s.text->SetText("ab", false);
  s.host.RepaintAll();
  // This spot in the first cell is inked when a glyph is drawn, so 0 shows that the disabled
  // widget drew no text.
  EXPECT_EQ(s.host.Pixel(13, 15), 0);
  TextScene t(kTextEdit | kTextSecure);
  t.text->SetColors(&white, nullptr, nullptr);
  t.text->SetText("a b", false);
  t.host.RepaintAll();
  EXPECT_NE(t.host.Pixel(10 + 8 + 3, 15), 0);  // the blank is drawn as '*'
  t.text->SelectAll();
  char16_t out[16];
  EXPECT_EQ(t.text->Copy(out, 16), ERR_ACCESSDENIED);
  EXPECT_EQ(t.text->Cut(out, 16), ERR_ACCESSDENIED);
  EXPECT_EQ(t.Text(), "a b");
}

TEST(UITextW, ArrowsAndFilterNotify) {
  TextScene s(kTextEdit);
  s.Key(38);
  EXPECT_EQ(TextWCount(s.log, Hex(kTextMsgUp)), 1);
  EXPECT_TRUE(s.text->SetDefaultCharFilter());
  // The 38 expected in the log is the code of '&', not the Up key sent above.
  s.Type(u"a&b");
  EXPECT_EQ(s.Text(), "ab");
  EXPECT_EQ(TextWCount(s.log, Hex(kTextMsgRefused) + " 38"), 1);
  s.Key(13);
  EXPECT_EQ(TextWCount(s.log, Hex(kTextMsgEnter)), 1);
}

// The caret starts visible, so the first tick hides it. After the focus goes, two more periods
// pass and an empty queue shows that no further tick was posted.
TEST(UITextW, CaretBlinksEvery400Ms) {
  TextScene s(kTextEdit);
  std::vector<bool> phases;
  for (int i = 0; i < 4; ++i) {
    s.host.Advance(400);
    phases.push_back((s.text->GetStyle() & kTextCursorVisible) != 0);
  }
  EXPECT_EQ(phases, (std::vector<bool>{false, true, false, true}));
  s.host.Desktop()->SetFocus(nullptr);
  s.host.Advance(800);  // without the focus the blink stops
  EXPECT_EQ(s.host.Queue()->GetCount(), 0u);
}

TEST(UITextW, LinesWrapAtTheTextWidth) {
  TextScene s(kTextEdit | kTextMultiline);
  s.text->SetTextWidth(64);
  s.text->SetText("one two three four", false);
  EXPECT_EQ(s.text->GetLineCount(), 3);  // "one two ", "three ", "four"
  EXPECT_EQ(s.text->GetLineStart(1), 8);
  EXPECT_EQ(s.text->GetLineStart(2), 14);
  s.text->SetCaretPos(9, false, false);
  s.Key(40);  // Down
  EXPECT_EQ(s.text->GetCaret(), 15);
  s.text->ReplaceRange(0, 0, u"x\n", -1, true);
  EXPECT_EQ(s.text->GetLineCount(), 4);
  EXPECT_EQ(s.text->GetLineStart(1), 2);
  EXPECT_EQ(s.text->GetLineStart(3), 16);
}

TEST(UITextW, ClipboardKeysCopyCutAndPaste) {
  // Restarting video selects the headless backend whatever state it was in before.
  os::VideoShutdown();
  ASSERT_TRUE(os::VideoInit(os::VideoBackend::Headless));
  TextScene s(kTextEdit | kTextMultiline);
  UIInstallTextClipboardKeys(s.host.Queue());
  s.Type(u"ab");
  // 17 is Ctrl and 16 is Shift; both are held across the following keys because the filter looks
  // at them as modifiers.
  s.host.Hold(17, true);
  s.Key('A');
  s.Key('C');
  EXPECT_EQ(os::GetClipboardText(), "ab");
  s.Key('X');
  EXPECT_EQ(s.Text(), "");
  os::SetClipboardText("x\r\ny");
  s.Key('V');
  s.host.Hold(17, false);
  EXPECT_EQ(s.Text(), "x\ny");
  s.host.Hold(16, true);
  s.Key(45);  // Shift+Insert pastes too
  s.host.Hold(16, false);
  EXPECT_EQ(s.Text(), "x\nyx\ny");
  s.text->SelectAll();
  s.host.Hold(17, true);
  s.Key('C');
  s.host.Hold(17, false);
  EXPECT_EQ(os::GetClipboardText(), "x\r\nyx\r\ny");
  // Taken out while the scene and its queue still exist.
  UIRemoveTextClipboardKeys(s.host.Queue());
  os::VideoShutdown();
}

TEST(UIGolden, TextWithSelectionAndCaret) {
  TextScene s(kTextEdit | kTextMultiline);
  const uint32_t ink = 0xFFFFFF, sel = 0x000000, selBk = 0xFFFF00;
  s.text->SetColors(&ink, &sel, &selBk);
  s.text->SetText("first line\nsecond", true);
  s.text->SetCaretPos(2, false, false);
  s.text->SetCaretPos(5, true, true);  // "rst" selected
  s.host.RepaintAll();
  // Surface pixels have 5 bits per colour, so yellow 0xFFFF00 reads 0x7FE0 and white 0x7FFF. The
  // band is sampled above the glyph, at y 12.
  EXPECT_EQ(s.host.Pixel(10 + 2 * 8, 12), 0x7FE0);      // selection band
  EXPECT_EQ(s.host.Pixel(10 + 2 * 8 + 3, 15), 0x0000);  // selected glyph
  EXPECT_EQ(s.host.Pixel(10 + 8 + 3, 15), 0x7FFF);      // plain glyph
  EXPECT_EQ(s.host.Pixel(10 + 3, 12 + 15), 0x7FFF);     // line 2
  s.text->SetCaretPos(4, true, false);                  // caret, no selection
  s.host.RepaintAll();
  EXPECT_EQ(s.host.Pixel(10 + 4 * 8, 10), 0x7FFF);
  // The hash covers the whole frame, so a drawing change that the single pixels miss fails here.
  uitest::ExpectFrameHash(s.host.Surface(), 0xbfeee8a1f0c79cd5ull, "golden_textw");
}

}  // namespace
