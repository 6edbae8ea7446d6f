// Text lines over the map view and the in-game message console.
//
// A CZNTextLine is one line of white text with a black shadow, placed
// relative to the map view's screen origin (the viewport's top-left) and
// drawn by the view at depth 100000, above the fog. The console is a column
// of such lines: Printf formats a message, breaks it into lines of at most
// two thirds of the screen width and appends them at the bottom, pushing
// older lines up when the column is full. A real-time thread drops the top
// line every ConsoleScrollTime ms (while more than ConsoleNoScrolledLines
// are shown), so messages fade out also while the game is paused.
//
// Texts are UTF-8. Text from outside (chat, notes, scripts) reaches Printf
// only as an argument of "%s" (Print does that), never as the format.
#pragma once

#include <cstdint>

#include "foundation/format.h"
#include "game/view/draw_item.h"
#include "game/view/visible.h"
#include "persist/threadable.h"
#include "game/map/console_print.h"
#include "game/shell/game_screen.h"

class CDC;
class CWideFont;
class ThreadManager;

class CZNTextLine : public CZNVisible {
 public:
  static constexpr int32_t kDepth = 100000;
  static constexpr int32_t kMaxBytes = 255;
  enum : int32_t { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

  // Empty text, width 0; the rect is computed and the draw item inserted
  // into the current view's bins (none without a view). The font is not
  // owned and may be null (nothing is measured or drawn).
  CZNTextLine(int32_t x, int32_t y, CWideFont* font, int32_t alignment);
  ~CZNTextLine() override;

  // Keeps at most 255 bytes, cut before a character that would not fit
  // whole; measures, recomputes the rect and invalidates old and new rects.
  void SetText(const char* text);
  void SetPos(int32_t x, int32_t y, int32_t alignment);
  // Recomputes the rect after the view moved.
  void Refresh();
  // CZNVisible: the line follows the view and is never deleted by it (its
  // owner deletes it).
  bool OnViewChanged() override;

  // CZNVisible: draws at the visible's screen position.
  void Draw(CDC* dc, CZNDrawItem* item) override;
  // Draws at (x + dx, y + dy) relative to the context's origin.
  void DrawAt(CDC* dc, int32_t dx, int32_t dy);

  const char* GetText() const { return m_text; }
  int32_t GetCharCount() const { return m_chars; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetLineX() const { return m_lineX; }
  int32_t GetLineY() const { return m_lineY; }
  int32_t GetAlignment() const { return m_alignment; }
  CWideFont* GetFont() const { return m_font; }

 private:
  void UpdateRect(bool resort = true);
  void InvalidateOwnRect();
  void DrawText(CDC* dc, int32_t x, int32_t y);

  char m_text[kMaxBytes + 1] = {};
  int32_t m_chars = 0;
  int32_t m_width = 0;
  CZNDrawItem m_item;
  int32_t m_lineX = 0;
  int32_t m_lineY = 0;
  int32_t m_alignment = kAlignLeft;
  CWideFont* m_font = nullptr;
};

// Characters of `text` (at most `length`) that make the next console line:
// the candidate ends at the first CR or LF, `maxChars` or `length`; the
// characters whose right end lies within `width` fit; when the candidate
// does not fit whole the fit goes back to just after its last blank (a
// character below 33 or U+3000), else breaks inside the word, never between
// the two halves of a surrogate pair. The answer adds the line end (CR LF
// and LF CR count as one) when the fit reaches it. `fit` (optional) gets the
// characters to show. A text that cannot fit one character still consumes
// one, so callers always advance.
int32_t WrapConsoleLine(const char16_t* text, int32_t length, int32_t maxChars, int32_t width,
                        CWideFont* font, int32_t* fit);

// Where the game makes its console's first line, in the map window.
constexpr int32_t kConsoleX = 10;
constexpr int32_t kConsoleY = 20;

class CZNConsole : public CZNThreadable {
 public:
  static constexpr int32_t kMaxLines = 64;
  static constexpr int32_t kBufferSize = 1024;
  // Defaults when the game constants lack the keys (logged once each).
  static constexpr int32_t kDefaultScroll = 1;
  static constexpr int32_t kDefaultScrollTime = 6000;
  static constexpr int32_t kDefaultNoScrolledLines = 0;

  // Creates `lines` (1..64) text lines at (x, y + i * h * 4 / 3), h the
  // font's first metric, on the real-time thread manager `manager`; reads
  // [GamePlay] ConsoleScroll, ConsoleScrollTime, ConsoleNoScrolledLines.
  CZNConsole(ThreadManager* manager, CWideFont* font, int32_t x, int32_t y, int32_t lines);
  ~CZNConsole() override;

  // Stops the scroll thread and schedules it anew after the scroll time
  // (when scrolling is on and the period is at least 1 ms).
  void StartScroll();
  // Empties every line.
  void Clear();
  // Formats (at most 1023 bytes, longer output is cut) and appends.
  template <class... Args>
  void Printf(const char* format, const Args&... args) {
    Format(m_buffer, kBufferSize, format, args...);
    Append(m_buffer);
  }
  // Appends a text as it is (Printf("%s", text)).
  void Print(const char* text) { Printf("%s", text); }
  // DrawAt of every used line.
  void Draw(CDC* dc, int32_t dx, int32_t dy);
  // Moves the lines to (x, y + i * h * 4 / 3), as the constructor places
  // them: the game screen puts the console below a bar that covers the top
  // of the map window.
  void MoveTo(int32_t x, int32_t y);

  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }

  int32_t GetMaxLines() const { return m_maxLines; }
  int32_t GetUsedLines() const { return m_usedLines; }
  CZNTextLine* GetLine(int32_t i) const { return i >= 0 && i < m_maxLines ? m_lines[i] : nullptr; }
  int32_t GetScrollTime() const { return m_scrollTime; }

 private:
  void Append(const char* text);
  void ScrollUp();
  void ScheduleScroll();

  CZNTextLine* m_lines[kMaxLines] = {};
  int32_t m_maxLines = 0;
  int32_t m_fontStep = 0;  // the font's first metric: lines are 4/3 of it apart
  int32_t m_usedLines = 0;
  int32_t m_scroll = kDefaultScroll;
  int32_t m_scrollTime = kDefaultScrollTime;
  int32_t m_noScrolled = kDefaultNoScrolledLines;
  char m_buffer[kBufferSize] = {};
};

// The running game's console, or null (no game, or no view yet).
CZNConsole* GetGameConsole();
// ConsolePrintf and PrintOnGameConsole: game/map/console_print.h.

// The game's help line (the hint line of orders and controls), made with
// the game screen; null otherwise. CreateGameHelpLine and
// DestroyGameHelpLine: game/shell/game_screen.h.
CZNTextLine* GetGameHelpLine();
// Places the help line again where the game screen's bars leave the map
// window open (CZNView::GetOpenArea): its bottom y pixels above the command
// bar rather than above the window's bottom. Nothing without a help line.
void PlaceGameHelpLine();
