#include "game/hud/console.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/text_convert.h"
#include "game/shell/basic_game.h"
#include "game/shell/display_mode.h"
#include "game/view/view.h"
#include "gfx/dc.h"
#include "text/wide_font.h"

namespace {

// The integer part of the font's first metric (its ascent-based height).
int32_t FontStep(CWideFont* font) {
  if (!font) return 0;
  float metrics[14] = {};
  font->GetMetrics(metrics);
  return static_cast<int32_t>(metrics[0]);
}

bool IsBlank(char16_t c) { return c < 33 || c == 0x3000; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Reads a [GamePlay] key; a missing key gives the default and is logged
// once per key for the program's life.
int32_t ReadConsoleKey(const char* key, int32_t fallback, bool* logged) {
  int32_t value = fallback;
  if (!g_constIni || g_constIni->GetInt("GamePlay", key, &value)) {
    value = fallback;
    if (!*logged) {
      *logged = true;
      GetLog()->Error("GamePlay %s missing: the console uses %d", key, fallback);
    }
  }
  return value;
}

}  // namespace

// --- CZNTextLine ---

CZNTextLine::CZNTextLine(int32_t x, int32_t y, CWideFont* font, int32_t alignment)
    : m_lineX(x), m_lineY(y), m_alignment(alignment), m_font(font) {
  UpdateRect();
  m_item.Insert(this, kDepth, 0);
}

CZNTextLine::~CZNTextLine() {
  InvalidateOwnRect();
  m_item.Unlink();
}

void CZNTextLine::InvalidateOwnRect() {
  if (g_view && m_rect.right >= m_rect.left) g_view->InvalidateRect(m_rect);
}

void CZNTextLine::SetText(const char* text) {
  InvalidateOwnRect();
  size_t n = text ? std::strlen(text) : 0;
  if (n > static_cast<size_t>(kMaxBytes)) {
    // Cut before the lead byte of the character that would cross the limit.
    n = kMaxBytes;
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  }
  if (n) std::memcpy(m_text, text, n);
  m_text[n] = 0;
  m_chars = static_cast<int32_t>(Utf8Length(m_text));
  m_width = m_font ? MeasureTextW(m_font, m_text, m_chars) + 2 : 0;
  UpdateRect();
  InvalidateOwnRect();
}

void CZNTextLine::SetPos(int32_t x, int32_t y, int32_t alignment) {
  InvalidateOwnRect();
  m_lineX = x;
  m_lineY = y;
  m_alignment = alignment;
  UpdateRect();
  InvalidateOwnRect();
}

void CZNTextLine::Refresh() { SetPos(m_lineX, m_lineY, m_alignment); }

bool CZNTextLine::OnViewChanged() {
  // The view is walking its items: recompute the rect, leave the order.
  // A scroll moved the frame's pixels with the map, the line's glyphs
  // among them: where they went and where the line now stands are drawn
  // again, or the text would show twice.
  if (m_text[0]) InvalidateOwnRect();
  UpdateRect(false);
  if (m_text[0]) InvalidateOwnRect();
  return false;
}

void CZNTextLine::UpdateRect(bool resort) {
  const TRect view = g_view ? g_view->GetViewport() : TRect{0, 0, -1, -1};
  const int32_t sx = view.left + m_lineX;
  const int32_t sy = view.top + m_lineY;
  int32_t h = FontStep(m_font) + 2;
  if (h < 1) h = 1;
  TRect r{sx - 1, sy - 1, sx + (m_width > 1 ? m_width : 1) - 2, sy + 2 * h - 2};
  const int32_t shift = m_alignment == kAlignRight ? m_width : m_alignment == kAlignCentre ? m_width / 2 : 0;
  r.left -= shift;
  r.right -= shift;
  SetRect(r.left, r.top, r.right, r.bottom);
  SetPosition(sx, sy);
  if (resort && m_item.IsLinked()) {
    m_item.x = sx;
    m_item.y = sy;
    m_item.Resort();
  }
}

void CZNTextLine::DrawText(CDC* dc, int32_t x, int32_t y) {
  if (!m_font || !dc || !m_text[0]) return;
  const int32_t step = FontStep(m_font);
  const char* part = m_text;
  for (;;) {
    const char* end = std::strchr(part, '\n');
    const int32_t bytes = static_cast<int32_t>(end ? end - part : std::strlen(part));
    std::string piece(part, static_cast<size_t>(bytes));
    const int32_t chars = static_cast<int32_t>(Utf8Length(piece.c_str()));
    DrawTextW(dc, m_font, x + 1, y + 1, piece.c_str(), chars, 0);
    DrawTextW(dc, m_font, x - 1, y - 1, piece.c_str(), chars, 0);
    DrawTextW(dc, m_font, x, y, piece.c_str(), chars, 0x7FFF);
    if (!end) break;
    part = end + 1;
    y += step;
  }
}

void CZNTextLine::Draw(CDC* dc, CZNDrawItem*) {
  const int32_t shift = m_alignment == kAlignRight ? m_width : m_alignment == kAlignCentre ? m_width / 2 : 0;
  DrawText(dc, m_x - shift, m_y);
}

void CZNTextLine::DrawAt(CDC* dc, int32_t dx, int32_t dy) {
  const int32_t shift = m_alignment == kAlignRight ? m_width : m_alignment == kAlignCentre ? m_width / 2 : 0;
  DrawText(dc, m_lineX + dx - shift, m_lineY + dy);
}

// --- Line division ---

int32_t WrapConsoleLine(const char16_t* text, int32_t length, int32_t maxChars, int32_t width,
                        CWideFont* font, int32_t* fit) {
  if (fit) *fit = 0;
  if (!text || length <= 0) return 0;
  int32_t candidate = 0;
  while (candidate < length && candidate < maxChars && text[candidate] != '\r' && text[candidate] != '\n')
    ++candidate;
  int32_t shown = candidate;
  if (candidate > 0) {
    std::vector<int32_t> ends(static_cast<size_t>(candidate) + 1, 0);
    std::u16string copy(text, static_cast<size_t>(candidate));
    const bool laid = font && font->LayoutText(copy.c_str(), candidate, nullptr, nullptr, nullptr, ends.data(),
                                               nullptr, candidate + 1);
    shown = 0;
    if (laid) {
      while (shown < candidate && ends[static_cast<size_t>(shown) + 1] <= width) ++shown;
    } else {
      shown = candidate;  // no font: nothing to measure, the whole candidate
    }
    if (shown < candidate) {
      int32_t blank = shown;
      while (blank > 0 && !IsBlank(text[blank - 1])) --blank;
      if (blank > 0) {
        shown = blank;
      } else if (shown > 0 && IsLowSurrogate(text[shown])) {
        --shown;  // never leave half a character at the end of a line
      }
      if (shown == 0) shown = candidate > 1 && IsLowSurrogate(text[1]) ? 2 : 1;
    }
  }
  if (fit) *fit = shown;
  int32_t used = shown;
  if (used < length && (text[used] == '\r' || text[used] == '\n')) {
    const char16_t first = text[used++];
    if (used < length && (text[used] == '\r' || text[used] == '\n') && text[used] != first) ++used;
  }
  return used;
}

// --- CZNConsole ---

CZNConsole::CZNConsole(ThreadManager* manager, CWideFont* font, int32_t x, int32_t y, int32_t lines)
    : CZNThreadable(manager, false, false) {
  AllocThreadSlots();
  m_maxLines = lines < 1 ? 1 : lines > kMaxLines ? kMaxLines : lines;
  const int32_t h = FontStep(font);
  m_fontStep = h;
  for (int32_t i = 0; i < m_maxLines; ++i)
    m_lines[i] = new CZNTextLine(x, y + i * h * 4 / 3, font, CZNTextLine::kAlignLeft);
  static bool loggedScroll = false, loggedTime = false, loggedLines = false;
  m_scroll = ReadConsoleKey("ConsoleScroll", kDefaultScroll, &loggedScroll);
  m_scrollTime = ReadConsoleKey("ConsoleScrollTime", kDefaultScrollTime, &loggedTime);
  m_noScrolled = ReadConsoleKey("ConsoleNoScrolledLines", kDefaultNoScrolledLines, &loggedLines);
}

CZNConsole::~CZNConsole() {
  KillAllThreads();
  for (CZNTextLine*& line : m_lines) {
    delete line;
    line = nullptr;
  }
}

void CZNConsole::ScheduleScroll() {
  // A period below 1 ms would run the thread again at the same time, for
  // ever: such a console does not scroll.
  if (m_scroll && m_scrollTime >= 1) Schedule(0, static_cast<uint32_t>(m_scrollTime));
}

void CZNConsole::StartScroll() {
  KillAllThreads();
  ScheduleScroll();
}

void CZNConsole::Clear() {
  for (int32_t i = 0; i < m_maxLines; ++i) m_lines[i]->SetText("");
  m_usedLines = 0;
}

void CZNConsole::ScrollUp() {
  for (int32_t i = 0; i + 1 < m_maxLines; ++i) m_lines[i]->SetText(m_lines[i + 1]->GetText());
  m_lines[m_maxLines - 1]->SetText("");
  if (m_usedLines > 0) --m_usedLines;
}

void CZNConsole::Append(const char* text) {
  char16_t wide[kBufferSize];
  if (!Utf8ToWide(wide, kBufferSize, text, -1)) wide[0] = 0;
  int32_t length = 0;
  while (wide[length]) ++length;
  // Without a display mode (tools, headless runs) the game area is the
  // default 1024 x 768 screen, as the game screen takes it.
  const TRect area = g_display.gameArea.IsEmpty() ? TRect{0, 0, 1023, 767} : g_display.gameArea;
  const int32_t wrap = (2 * (area.right - area.left) + 2) / 3;
  int32_t at = 0;
  while (at < length) {
    if (m_usedLines == m_maxLines) ScrollUp();
    CZNTextLine* line = m_lines[m_usedLines];
    int32_t fit = 0;
    const int32_t used = WrapConsoleLine(wide + at, length - at, CZNTextLine::kMaxBytes, wrap, line->GetFont(), &fit);
    char utf8[4 * CZNTextLine::kMaxBytes + 4];
    std::u16string part(wide + at, static_cast<size_t>(fit));
    if (!WideToUtf8(utf8, sizeof utf8, part.c_str(), -1)) utf8[0] = 0;
    line->SetText(utf8);
    ++m_usedLines;
    at += used > 0 ? used : 1;
  }
  ScheduleScroll();
}

void CZNConsole::MoveTo(int32_t x, int32_t y) {
  for (int32_t i = 0; i < m_maxLines; ++i) m_lines[i]->SetPos(x, y + i * m_fontStep * 4 / 3, CZNTextLine::kAlignLeft);
}

void CZNConsole::Draw(CDC* dc, int32_t dx, int32_t dy) {
  for (int32_t i = 0; i < m_usedLines; ++i) m_lines[i]->DrawAt(dc, dx, dy);
}

void CZNConsole::OnThread(ThreadRecord* record) {
  if (record->threadId != 0) {
    GetLog()->Write("Invalid thread ID: %d", static_cast<int32_t>(record->threadId));
    return;
  }
  if (m_usedLines > m_noScrolled) ScrollUp();
  if (m_scrollTime >= 1) RescheduleThread(record, static_cast<uint32_t>(m_scrollTime));
}

CZNConsole* GetGameConsole() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetConsole() : nullptr;
}

// --- The game's help line ---

namespace {
CZNTextLine* g_helpLine = nullptr;
// Where the help line was asked to be: x right of the window's left edge,
// its bottom y above the window's bottom (less what the bars cover).
int32_t g_helpX = 0, g_helpY = 0;
int32_t g_helpWindowHeight = 0;
}  // namespace

CZNTextLine* GetGameHelpLine() { return g_helpLine; }

CZNTextLine* CreateGameHelpLine(int32_t x, int32_t y, const TRect& window, CWideFont* font) {
  DestroyGameHelpLine();
  g_helpLine = new CZNTextLine(x, y, font, CZNTextLine::kAlignLeft);
  g_helpX = x;
  g_helpY = y;
  g_helpWindowHeight = window.bottom - window.top + 1;
  PlaceGameHelpLine();
  return g_helpLine;
}

void PlaceGameHelpLine() {
  if (!g_helpLine) return;
  // Lines sit relative to the view's origin, which is the window's top-left.
  const int32_t height = FontStep(g_helpLine->GetFont()) + 2;
  const int32_t covered = g_view ? g_view->GetCoveredBottom() : 0;
  g_helpLine->SetPos(g_helpX, g_helpWindowHeight - covered - height - g_helpY, CZNTextLine::kAlignLeft);
}

void DestroyGameHelpLine() {
  delete g_helpLine;
  g_helpLine = nullptr;
}
