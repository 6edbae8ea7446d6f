// CUITextW: the toolkit's text widget over a buffer of UTF-16 characters: a
// static label, a one-line entry field or a multi-line editor, chosen by
// style bits. It keeps the text broken into lines (at line feeds and where a
// line would pass the text width), a caret and a selection, filters typed
// characters, can hold a number clamped to a range (stepped by 0x1A000000
// from a spin button), records edits in a fixed-size undo buffer, and
// scrolls through optional scroll bars found by id.
//
// Texts handed in and out as bytes are UTF-8. The buffer is given by
// SetBuffer and holds at most size - 2 characters (a change that would reach
// size - 1 is refused with 0x2BABDE8 and "BUFFEROVERFLOW"). SECURE draws
// every character as '*' and refuses Copy and Cut.
//
// Undo records live in a byte area of UndoBufSize bytes, back to back in the
// order they were made: a 16-byte header (previous: byte offset back to the
// record before, 0 none; start; end; count), then `count` 16-bit characters,
// all little-endian and read and written field by field with their offsets
// checked. Records after the current one were undone and can be redone; a
// new record drops them; old records are dropped from the front for room.
//
// Notifications to the target: 0x2BABDE1 text changed, 0x2BABDE2 selection
// changed, 0x2BABDE3 caret moved or first line changed, 0x2BABDE4 Enter,
// 0x2BABDE5 Esc released, 0x2BABDE6 / 0x2BABDE7 focus gained / lost,
// 0x2BABDE8 change refused for length, 0x2BABDE9 character refused by the
// filter (p1 the character), 0x2BABDEA / 0x2BABDEB Up / Down outside a
// multi-line editor. The caret blinks by posted ticks 0x2BABDFE every 400 ms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/control.h"

class CWideFont;

constexpr uint32_t kTextSecure = 0x10000;
constexpr uint32_t kTextTightHScroll = 0x20000;
constexpr uint32_t kTextTightVScroll = 0x40000;
constexpr uint32_t kTextSelection = 0x80000;
constexpr uint32_t kTextCursor = 0x100000;
constexpr uint32_t kTextCursorVisible = 0x200000;
constexpr uint32_t kTextEdit = 0x580000;
constexpr uint32_t kTextEditBit = 0x400000;
constexpr uint32_t kTextMultiline = 0x800000;
constexpr uint32_t kTextAlignLeft = 0x1000000;
constexpr uint32_t kTextAlignRight = 0x2000000;
constexpr uint32_t kTextAlignCenter = 0x3000000;
constexpr uint32_t kTextNumber = 0x4000000;
constexpr uint32_t kTextAutoWidth = 0x8000000;
constexpr uint32_t kTextUndo = 0x20000000;
constexpr uint32_t kTextAllowTab = 0x40000000;

constexpr uint32_t kTextMsgChanged = 0x2BABDE1;
constexpr uint32_t kTextMsgSelection = 0x2BABDE2;
constexpr uint32_t kTextMsgCaret = 0x2BABDE3;
constexpr uint32_t kTextMsgEnter = 0x2BABDE4;
constexpr uint32_t kTextMsgEsc = 0x2BABDE5;
constexpr uint32_t kTextMsgFocus = 0x2BABDE6;
constexpr uint32_t kTextMsgFocusLost = 0x2BABDE7;
constexpr uint32_t kTextMsgTooLong = 0x2BABDE8;
constexpr uint32_t kTextMsgRefused = 0x2BABDE9;
constexpr uint32_t kTextMsgUp = 0x2BABDEA;
constexpr uint32_t kTextMsgDown = 0x2BABDEB;
constexpr uint32_t kTextMsgBlink = 0x2BABDFE;
constexpr uint32_t kSpinMsgStep = 0x1A000000;

// The control's error names.
extern const char ERR_CANNOTUNDO[];
extern const char ERR_CANNOTREDO[];
extern const char ERR_NOFREEUNDOBUFFERSPACE[];
extern const char ERR_BUFFEROVERFLOW[];
extern const char ERR_REALLOCFAILED[];

class CUIScroll;

class CUITextW : public CUIControl {
  DM_DECLARE_CLASS(CUITextW, CUIControl)

 public:
  static constexpr uint32_t kBlinkMs = 400;
  static constexpr int32_t kTabWidth = 16;

  CUITextW(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
           uint32_t targetId);
  ~CUITextW() override;

  void SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) override;
  void SetStyle(uint32_t style, bool redraw) override;
  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // The buffer (not owned) of `size` characters; the font (not owned); the
  // filter (not owned; "-..." forbids the characters after the minus, any
  // other allows only the characters after its first); the undo size in
  // bytes (with UNDO).
  void SetBuffer(char16_t* buffer, int32_t size, CWideFont* font, const char16_t* filter,
                 int32_t undoSize);
  const char* SetText(const char* utf8, bool redraw);
  const char* SetTextW(const char16_t* text, bool scroll);
  const char* GetText(char* buffer, uint32_t size);
  std::string GetTextUtf8() const;
  const char* GetTextNarrow(char* buffer, uint32_t size);
  // Characters start .. end - 1 with line feeds as CR LF; "BUFFERTOOSMALL"
  // when cut (still terminated).
  const char* GetSelectedText(char16_t* buffer, uint32_t size, int32_t start, int32_t end);
  const char* Copy(char16_t* buffer, uint32_t size);
  const char* Cut(char16_t* buffer, uint32_t size);
  const char* Paste(const char16_t* text);
  void SelectAll();
  void SetCaretPos(int32_t position, bool redraw, bool extend);
  void SetCaretLineCol(int32_t line, int32_t column, bool redraw, bool extend);
  void GetCharPos(int32_t index, int32_t* x, int32_t* line, int32_t* column);
  int32_t GetLineCount() const { return static_cast<int32_t>(m_lineStarts.size()); }
  // Colours as 0x00RRGGBB, each optional.
  void SetColors(const uint32_t* text, const uint32_t* selectedText,
                 const uint32_t* selectionBackground);
  bool SetDefaultCharFilter();
  // Replaces the character filter (not owned; the forms of SetBuffer's).
  void SetCharFilter(const char16_t* filter) { m_filter = filter; }
  int32_t ClampNumber();
  void SetNumberRange(int32_t minimum, int32_t maximum) { m_minNumber = minimum, m_maxNumber = maximum; }
  void SetTextWidth(int32_t width) { m_textWidth = width; }
  void SetScrollIds(uint32_t h, uint32_t v) { m_hScrollId = h, m_vScrollId = v; }
  const char* ReplaceRange(int32_t start, int32_t end, const char16_t* text, int32_t count,
                           bool scroll);
  const char* Undo();
  const char* Redo();

  int32_t GetLength() const { return m_length; }
  const char16_t* GetBuffer() const { return m_text; }
  uint32_t GetTextColor() const { return m_colors[0]; }  // 0x00RRGGBB
  char16_t* Buffer() const { return m_text; }
  int32_t GetCaret() const { return m_caret; }
  int32_t GetSelStart() const { return m_selStart; }
  int32_t GetSelEnd() const { return m_selEnd; }
  int32_t GetFirstLine() const { return m_firstLine; }
  int32_t GetLineStart(int32_t line) const { return m_lineStarts[static_cast<size_t>(line)]; }
  const TShortRect& GetCaretRect() const { return m_caretRect; }
  CWideFont* GetFont() const { return m_font; }
  // Owned by whoever made the buffer; the loader's release frees it.
  static int32_t LiveCount();

 private:
  bool Has(uint32_t bits) { return (GetStyle() & bits) == bits; }
  bool Focused();
  void Relayout(int32_t start, int32_t removed, int32_t inserted);
  void LayoutAll();
  // Lays out characters [from, to) of the text from x 0 with tab stops;
  // positions of each and the end.
  void LayoutRun(int32_t from, int32_t to, std::vector<int32_t>* positions);
  int32_t LineEnd(int32_t line) const;  // index after the line's last character (LF excluded)
  int32_t LineOf(int32_t index) const;
  int32_t LineX(int32_t line);  // x origin of a line on the screen
  int32_t CharX(int32_t index);  // x of a character within its line
  int32_t CharAt(TShortPoint point);
  int32_t LinesPerPage();
  void UpdateCaretRect();
  void ScrollToCaret();
  void UpdateScrollBars(bool redraw);
  void StartBlink();
  bool IsWordBreak(int32_t index) const;
  int32_t WordStart(int32_t index) const;
  int32_t WordEnd(int32_t index) const;
  void MoveCaretKey(uint32_t key, bool shift, bool ctrl);
  void TypeChar(char16_t c);
  bool Filtered(char16_t c) const;
  void Notify0(uint32_t code, uintptr_t p1 = 0) { NotifyTarget(code, p1, 0); }
  // Undo buffer.
  bool RecordChange(int32_t start, int32_t end, int32_t inserted, bool typed);
  bool BeginRecord(int32_t start, const char16_t* saved, int32_t count);
  bool FreeRoom(uint32_t bytes, uint32_t* at);
  void EmptyUndo();
  bool ReadRecord(uint32_t at, int32_t* prev, int32_t* start, int32_t* end, int32_t* count) const;
  void WriteRecord(uint32_t at, int32_t prev, int32_t start, int32_t end, int32_t count);
  uint32_t RecordSize(uint32_t at) const;
  const char* SwapRecord(uint32_t at);
  void RawReplace(int32_t start, int32_t end, const char16_t* text, int32_t count);

  CWideFont* m_font = nullptr;
  float m_metrics[14] = {};
  bool m_newGroup = true;
  char16_t* m_text = nullptr;
  std::vector<int32_t> m_lineStarts{0};
  std::vector<int32_t> m_lineWidths{0};
  int32_t m_length = 0;
  int32_t m_limit = 0;
  int32_t m_firstLine = 0;
  int32_t m_textWidth = 32000;
  int32_t m_hOffset = 0;
  int32_t m_lineHeight = 12;
  uint32_t m_hScrollId = 0, m_vScrollId = 0;
  CUIScroll* m_hScroll = nullptr;
  CUIScroll* m_vScroll = nullptr;
  uint32_t m_colors[3] = {0, 0xFFFFFF, 0};
  int32_t m_pixels[3] = {-1, -1, -1};
  int32_t m_caret = 0, m_selStart = 0, m_selEnd = 0;
  int32_t m_desiredX = 0;
  int32_t m_dragMode = 0, m_dragAnchor = 0;
  TShortRect m_caretRect{1, 1, 0, 0};
  uint32_t m_blinkCounter = 0;
  bool m_blinkRunning = false;
  bool m_composing = false;
  const char16_t* m_filter = nullptr;
  int32_t m_widest = 0;
  std::vector<uint8_t> m_undo;
  int64_t m_current = -1;  // offset of the current record, -1 none
  uint32_t m_writeEnd = 0;
  int32_t m_minNumber = 0, m_maxNumber = 100;
  CWindow* m_previousFocus = nullptr;
};

// Expands each line feed of a zero-terminated UTF-8 text to CR LF in place;
// "BUFFEROVERFLOW" (nothing changed) when it would not fit `size` bytes.
const char* ConvertLFToCRLF(char* text, uint32_t size);
// Removes every carriage return in place.
void StripCR(char* text);

class CMessageHeap;

// The application's keyboard filter for text controls: on the focused
// CUITextW, Ctrl+C and Ctrl+Insert copy, Ctrl+X and Shift+Delete cut (EDIT
// only), Ctrl+V and Shift+Insert paste (EDIT only), Ctrl+A selects all.
// Clipboard text passes through kTextClipboardChars characters. The keys it
// takes do not reach the control.
constexpr uint32_t kTextClipboardChars = 10240;
void UIInstallTextClipboardKeys(CMessageHeap* queue);
void UIRemoveTextClipboardKeys(CMessageHeap* queue);
