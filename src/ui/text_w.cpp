// The wide text control: lines, caret, selection, editing, undo, numbers,
// scrolling, blinking and drawing.
#include "ui/text_w.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "os/clipboard.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/palette.h"
#include "gfx/system.h"
#include "gfx/system_window.h"
#include "foundation/message_heap.h"
#include "text/wide_font.h"
#include "ui/scroll.h"

DM_DEFINE_CLASS(CUITextW)
const char ERR_CANNOTUNDO[] = "CANNOTUNDO";
const char ERR_CANNOTREDO[] = "CANNOTREDO";
const char ERR_NOFREEUNDOBUFFERSPACE[] = "NOFREEUNDOBUFFERSPACE";
const char ERR_BUFFEROVERFLOW[] = "BUFFEROVERFLOW";
const char ERR_REALLOCFAILED[] = "REALLOCFAILED";

namespace {

int32_t g_liveTexts = 0;
constexpr int32_t kLayoutChars = 2048;  // characters laid out for one line at most
// Size of a record's header in the undo buffer: four little-endian 32-bit numbers, followed by the
// saved characters at two bytes each. The numbers are the distance in bytes back to the previous
// record (0 for none), the start and end of the range in the present text, and the count of saved
// characters that belong in that range instead.
constexpr uint32_t kHeader = 16;
constexpr uint32_t kVkShift = 16, kTextWVkControl = 17;

// The characters a line may be wrapped after. IsWordBreak uses a wider set for moving and
// selecting by words.
bool TextWIsBlank(char16_t c) { return c == 0x20 || c == 0x3000 || c == '\t'; }

int32_t Strlen16(const char16_t* t) {
  int32_t n = 0;
  while (t[n]) ++n;
  return n;
}

// CR LF, LF CR, CR and LF each become one line feed.
std::u16string NormaliseLineEnds(const char16_t* text, int32_t count) {
  std::u16string out;
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const char16_t c = text[i];
    if (c == '\r' || c == '\n') {
      const char16_t other = c == '\r' ? '\n' : '\r';
      // Only two different characters form a pair, so "\r\n\r\n" gives two line feeds and "\n\n"
      // stays two.
      if (i + 1 < count && text[i + 1] == other) ++i;
      out.push_back('\n');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

int32_t CUITextW::LiveCount() { return g_liveTexts; }

CUITextW::CUITextW(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                   uint32_t targetId)
    : CUIControl(parent, rect, style | kUiTransparent | kTextCursorVisible, id, targetId,
                 nullptr) {
  ++g_liveTexts;
}

CUITextW::~CUITextW() {
  // This runs first, while the object is still a whole CUITextW with its members alive.
  RunRelease();
  --g_liveTexts;
  if (m_composing && Desktop() && Desktop()->GetMainWindow())
    Desktop()->GetMainWindow()->SetProperty(0x2001C, 0);
}

bool CUITextW::Focused() { return Desktop() && Desktop()->GetFocus() == this; }

// ---- buffer and text ----

void CUITextW::SetBuffer(char16_t* buffer, int32_t size, CWideFont* font, const char16_t* filter,
                         int32_t undoSize) {
  // A size below 1 would make the limit negative: no buffer then.
  m_text = size >= 1 ? buffer : nullptr;
  // `size` counts characters with the terminator, and the edit functions keep the length below
  // m_limit. A buffer of 10 gives a limit of 9 and a longest text of 8. The control works directly
  // in the caller's buffer, which must therefore outlive it.
  m_limit = size >= 1 ? size - 1 : 0;
  if (m_text) m_text[0] = 0;
  m_length = 0;
  m_font = font;
  if (font) font->GetMetrics(m_metrics);
  // At least 1, because the line height is a divisor in CharAt and LinesPerPage.
  m_lineHeight = std::max(1, static_cast<int32_t>(m_metrics[0] + m_metrics[4]));
  // Each call puts the number range back to 0..100, so a different range has to be set after
  // SetBuffer.
  m_minNumber = 0;
  m_maxNumber = 100;
  m_filter = filter;
  // The undo memory is sized only here. If the undo style is switched on later, the buffer is
  // still empty and RecordChange records nothing until SetBuffer runs again.
  if (GetStyle() & kTextUndo) m_undo.assign(static_cast<size_t>(std::max(undoSize, 0)), 0);
  else m_undo.clear();
  EmptyUndo();
  if (GetStyle() & kTextAutoWidth) m_textWidth = Rect().right - Rect().left + 1;
  // The line table has to exist before ScrollToCaret, which looks up the caret's line in it.
  LayoutAll();
  m_caret = m_selStart = m_selEnd = 0;
  ScrollToCaret();
  if (Has(kTextCursor) && Focused()) StartBlink();
}

const char* CUITextW::SetText(const char* utf8, bool redraw) {
  if (!utf8) utf8 = "";
  const std::u16string wide = os::Utf8ToUtf16(utf8, std::strlen(utf8));
  const int32_t n = static_cast<int32_t>(wide.size());
  if (n > m_limit - 1) return ERR_BUFFEROVERFLOW;
  // Clearing an empty text returns early, so no change message goes out and the undo records stay.
  if (n == 0 && m_length == 0) return nullptr;
  if (!m_text) return ERR_BUFFEROVERFLOW;
  // This bypasses ReplaceRange, so no undo record is made. The old records are dropped right
  // after, because their positions refer to text that is gone.
  RawReplace(0, m_length, wide.data(), n);
  EmptyUndo();
  m_caret = m_selStart = m_selEnd = 0;
  m_firstLine = 0;
  m_hOffset = 0;
  ScrollToCaret();
  if (redraw) Invalidate(nullptr, true);
  return nullptr;
}

const char* CUITextW::SetTextW(const char16_t* text, bool scroll) {
  if (!text) text = u"";
  const int32_t n = Strlen16(text);
  if (n > m_limit - 1 || !m_text) return ERR_BUFFEROVERFLOW;
  m_caret = m_selStart = m_selEnd = 0;
  RawReplace(0, m_length, text, n);
  EmptyUndo();
  // Without `scroll` the view offset and the caret rectangle are left as they were and nothing is
  // repainted. The caller then has to bring them up to date.
  if (scroll) {
    ScrollToCaret();
    Invalidate(nullptr, true);
  }
  return nullptr;
}

std::string CUITextW::GetTextUtf8() const {
  if (!m_text) return std::string();
  return os::Utf16ToUtf8(m_text, static_cast<size_t>(m_length));
}

const char* CUITextW::GetText(char* buffer, uint32_t size) {
  const std::string text = GetTextUtf8();
  // All or nothing: `size` counts UTF-8 bytes including the terminator, and a buffer that is too
  // small is not written to.
  if (!buffer || text.size() + 1 > size) return ERR_BUFFEROVERFLOW;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return nullptr;
}

const char* CUITextW::GetTextNarrow(char* buffer, uint32_t size) {
  if (!buffer || static_cast<uint32_t>(m_length) >= size) return ERR_BUFFEROVERFLOW;
  // Keeps the low byte of each character, which is exact up to U+00FF; U+0141 comes out as 0x41,
  // 'A'.
  for (int32_t i = 0; i < m_length; ++i) buffer[i] = static_cast<char>(m_text[i] & 0xFF);
  buffer[m_length] = 0;
  return nullptr;
}

const char* CUITextW::GetSelectedText(char16_t* buffer, uint32_t size, int32_t start,
                                      int32_t end) {
  if (!buffer || size == 0) return ERR_BUFFERTOOSMALL;
  start = std::clamp(start, 0, m_length);
  end = std::clamp(end, start, m_length);
  uint32_t w = 0;
  for (int32_t i = start; i < end; ++i) {
    const bool lf = m_text[i] == '\n';
    // The check leaves room for the terminator and treats CR LF as one unit, so a short buffer
    // ends in a whole line end or none. "a\nb" needs 5 places; with 3 the result is "a" and
    // ERR_BUFFERTOOSMALL.
    if (w + (lf ? 2 : 1) + 1 > size) {
      buffer[w] = 0;
      return ERR_BUFFERTOOSMALL;
    }
    if (lf) buffer[w++] = '\r';
    buffer[w++] = m_text[i];
  }
  buffer[w] = 0;
  return nullptr;
}

const char* CUITextW::Copy(char16_t* buffer, uint32_t size) {
  // A masked field never hands its text out.
  if (GetStyle() & kTextSecure) return ERR_ACCESSDENIED;
  // An empty selection is no error and leaves the buffer untouched, so callers have to test the
  // selection before they use the buffer.
  if (m_selStart == m_selEnd) return nullptr;
  return GetSelectedText(buffer, size, m_selStart, m_selEnd);
}

const char* CUITextW::Cut(char16_t* buffer, uint32_t size) {
  if (GetStyle() & kTextSecure) return ERR_ACCESSDENIED;
  if (m_selStart == m_selEnd) return nullptr;
  // Nothing is removed unless the whole selection was copied, so a buffer that is too small costs
  // no text.
  if (const char* err = Copy(buffer, size)) return err;
  const int32_t start = m_selStart;
  const char* err = ReplaceRange(m_selStart, m_selEnd, u"", 0, true);
  SetCaretPos(start, true, false);
  ScrollToCaret();
  return err;
}

const char* CUITextW::Paste(const char16_t* text) {
  if (!text) return nullptr;
  // The line ends are cleaned here, although ReplaceRange would do it too, because the caret
  // position below needs the length after cleaning.
  const std::u16string clean = NormaliseLineEnds(text, Strlen16(text));
  const int32_t start = m_selStart != m_selEnd ? m_selStart : m_caret;
  const int32_t end = m_selStart != m_selEnd ? m_selEnd : m_caret;
  // A pasted single character looks like typing to ReplaceRange. Starting a new group before and
  // after keeps it from joining the typed run on either side, so one undo takes back just the
  // paste.
  m_newGroup = true;
  if (const char* err =
          ReplaceRange(start, end, clean.c_str(), static_cast<int32_t>(clean.size()), true))
    return err;
  m_newGroup = true;
  SetCaretPos(start + static_cast<int32_t>(clean.size()), true, false);
  ScrollToCaret();
  return nullptr;
}

void CUITextW::SelectAll() {
  // The first call puts caret and both selection ends at 0, the second drags one end to the text's
  // end. With 5 characters the start becomes 5, and the swap in SetCaretPos turns 5..0 into 0..5.
  SetCaretPos(0, false, false);
  SetCaretPos(m_length, true, true);
}

void CUITextW::SetColors(const uint32_t* text, const uint32_t* selectedText,
                         const uint32_t* selectionBackground) {
  if (text) m_colors[0] = *text;
  if (selectedText) m_colors[1] = *selectedText;
  if (selectionBackground) m_colors[2] = *selectionBackground;
  // Only marks the colours as changed; Paint converts them, since that takes a device context. The
  // base SetStyle is called directly to avoid the relayout and scroll bar work of this class's own
  // SetStyle.
  CUIControl::SetStyle(GetStyle() | kUiColorUpdate, false);
  Invalidate(nullptr, true);
}

bool CUITextW::SetDefaultCharFilter() {
  // A filter already set is kept and the answer is false. In the default one the leading '-' means
  // that the characters after it are refused, see Filtered.
  if (m_filter) return false;
  m_filter = u"-&|^%<>~@#$;";
  return true;
}

int32_t CUITextW::ClampNumber() {
  if (!(GetStyle() & kTextNumber)) return -1;
  const std::string text = GetTextUtf8();
  // Text without a leading number counts as 0 before clamping. With a range of 0..100, "250"
  // becomes 100. The rewrite goes through SetText, so it also empties the undo buffer and puts the
  // caret at 0.
  int64_t v = std::strtoll(text.c_str(), nullptr, 10);
  v = std::clamp<int64_t>(v, m_minNumber, m_maxNumber);
  SetText(std::to_string(v).c_str(), true);
  return static_cast<int32_t>(v);
}

// ---- lines ----

void CUITextW::LayoutRun(int32_t from, int32_t to, std::vector<int32_t>* positions) {
  const int32_t n = std::max(0, to - from);
  // One entry more than there are characters: entry i is the left edge of character i, and the
  // last entry is the width of the run. Without a font the entries remain 0.
  positions->assign(static_cast<size_t>(n) + 1, 0);
  if (!m_font || n == 0) return;
  // A masked text is measured as asterisks, because Paint draws those; otherwise caret and clicks
  // would not match the picture.
  const bool secure = (GetStyle() & kTextSecure) != 0;
  std::vector<char16_t> chars(m_text + from, m_text + to);
  if (secure)
    for (char16_t& c : chars) c = '*';
  m_font->LayoutText(chars.data(), n, nullptr, nullptr, positions->data(), nullptr, nullptr,
                     n + 1);
  int32_t push = 0;  // each tab pushes what follows it right by the tab width
  for (int32_t i = 0; i <= n; ++i) {
    (*positions)[static_cast<size_t>(i)] += push;
    if (i < n && m_text[from + i] == '\t') push += kTabWidth;
  }
}

namespace {

// Breaks [start, end) (one paragraph, its line feed excluded) into lines no
// wider than `width` (0: never), appending their starts and widths.
template <class Layout>
void BreakParagraph(const char16_t* text, int32_t start, int32_t end, int32_t width,
                    Layout layout, std::vector<int32_t>* starts, std::vector<int32_t>* widths) {
  std::vector<int32_t> pos;
  int32_t s = start;
  for (;;) {
    // Even with wrapping off, a paragraph longer than kLayoutChars is split into several lines
    // here.
    const int32_t to = std::min(end, s + kLayoutChars);
    layout(s, to, &pos);
    const int32_t n = to - s;
    int32_t lineEnd = to;
    // k counts the characters that fit, and the break goes after the last blank among them. With
    // 10 pixels per character and a width of 45, "ab cd" has k = 4 and splits into "ab " and "cd".
    // A word without a blank is cut at k, but at least one character is taken, or the loop would
    // not advance.
    if (width > 0 && pos[static_cast<size_t>(n)] > width) {
      int32_t k = 0;
      while (k < n && pos[static_cast<size_t>(k) + 1] <= width) ++k;
      int32_t j = k - 1;
      while (j >= 0 && !TextWIsBlank(text[s + j])) --j;
      lineEnd = j >= 0 ? s + j + 1 : s + std::max(k, 1);
    }
    starts->push_back(s);
    widths->push_back(pos[static_cast<size_t>(lineEnd - s)]);
    if (lineEnd >= end) return;
    s = lineEnd;
  }
}

}  // namespace

void CUITextW::LayoutAll() {
  m_lineStarts.clear();
  m_lineWidths.clear();
  // Even without a buffer there is one empty line, because LineOf and its callers index the table
  // without asking whether it is empty. Starts and widths run in parallel and the starts are in
  // rising order.
  if (!m_text) {
    m_lineStarts.push_back(0);
    m_lineWidths.push_back(0);
    m_widest = 0;
    return;
  }
  const int32_t wrap = (GetStyle() & kTextAutoWidth) ? 0 : m_textWidth;
  auto layout = [this](int32_t a, int32_t b, std::vector<int32_t>* p) { LayoutRun(a, b, p); };
  int32_t p = 0;
  for (;;) {
    int32_t e = p;
    while (e < m_length && m_text[e] != '\n') ++e;
    BreakParagraph(m_text, p, e, wrap, layout, &m_lineStarts, &m_lineWidths);
    // The test comes after the paragraph is added, so a text that ends in a line feed gets a final
    // empty line: "a\n" has lines at 0 and 2.
    if (e >= m_length) break;
    p = e + 1;
  }
  m_widest = *std::max_element(m_lineWidths.begin(), m_lineWidths.end());
}

// Runs when m_text and m_length already hold the new text while the line table still describes the
// old one. It keeps the lines before the change, lays out anew up to the end of the paragraph the
// change ends in, and shifts the rest.
void CUITextW::Relayout(int32_t start, int32_t removed, int32_t inserted) {
  const int32_t delta = inserted - removed;
  size_t first = static_cast<size_t>(LineOf(start));
  // One line further back, because an edit at the start of a wrapped line can let its first word
  // fit on the line above.
  if (first > 0) --first;
  const int32_t from = m_lineStarts[first];
  int32_t pe = start + inserted;
  while (pe < m_length && m_text[pe] != '\n') ++pe;
  std::vector<int32_t> starts(m_lineStarts.begin(), m_lineStarts.begin() + first);
  std::vector<int32_t> widths(m_lineWidths.begin(), m_lineWidths.begin() + first);
  const int32_t wrap = (GetStyle() & kTextAutoWidth) ? 0 : m_textWidth;
  auto layout = [this](int32_t a, int32_t b, std::vector<int32_t>* p) { LayoutRun(a, b, p); };
  int32_t p = from;
  for (;;) {
    int32_t e = p;
    while (e < m_length && m_text[e] != '\n') ++e;
    BreakParagraph(m_text, p, e, wrap, layout, &starts, &widths);
    if (e >= pe) break;
    p = e + 1;
  }
  if (pe < m_length) {
    // Lines after the paragraph's line feed only move.
    const int32_t oldPe = pe - delta;
    // The old starts are compared in old positions. Inserting one character at 1 into "ab\ncd"
    // gives pe = 3 and oldPe = 2, so the old start 3 is kept and becomes 4.
    for (size_t i = first; i < m_lineStarts.size(); ++i) {
      if (m_lineStarts[i] > oldPe) {
        starts.push_back(m_lineStarts[i] + delta);
        widths.push_back(m_lineWidths[i]);
      }
    }
  }
  m_lineStarts.swap(starts);
  m_lineWidths.swap(widths);
  m_widest = *std::max_element(m_lineWidths.begin(), m_lineWidths.end());
}

int32_t CUITextW::LineOf(int32_t index) const {
  auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), index);
  return std::max<int32_t>(0, static_cast<int32_t>(it - m_lineStarts.begin()) - 1);
}

// Leaves out the line feed that closes a paragraph. A line that was only wrapped has none, so its
// end equals the start of the next line.
int32_t CUITextW::LineEnd(int32_t line) const {
  const size_t l = static_cast<size_t>(line);
  int32_t end = l + 1 < m_lineStarts.size() ? m_lineStarts[l + 1] : m_length;
  if (end > m_lineStarts[l] && m_text && m_text[end - 1] == '\n') --end;
  return end;
}

int32_t CUITextW::LineX(int32_t line) {
  int32_t x = Rect().left - m_hOffset;
  const int32_t lineWidth = m_lineWidths[static_cast<size_t>(line)];
  const uint32_t align = GetStyle() & kTextAlignCenter;
  if (align == kTextAlignCenter) x += (m_textWidth - lineWidth) / 2;
  else if (align == kTextAlignRight) x += m_textWidth - lineWidth;
  return x;
}

int32_t CUITextW::CharX(int32_t index) {
  const int32_t line = LineOf(index);
  const int32_t start = m_lineStarts[static_cast<size_t>(line)];
  std::vector<int32_t> pos;
  LayoutRun(start, LineEnd(line), &pos);
  // An index on the closing line feed yields the line's width. The result counts from the line's
  // start, so a screen position needs LineX added.
  const int32_t k = std::clamp(index - start, 0, static_cast<int32_t>(pos.size()) - 1);
  return pos[static_cast<size_t>(k)];
}

int32_t CUITextW::CharAt(TShortPoint point) {
  const int32_t rel = point.y - Rect().top;
  // Division in C++ rounds towards zero, so points above the control are handled apart to round
  // down. With a line height of 16, -1 and -16 are one line up and -17 is two, which lets a drag
  // above the text reach earlier lines.
  const int32_t line = m_firstLine + (rel < 0 ? -1 - (-rel - 1) / m_lineHeight : rel / m_lineHeight);
  if (line < 0) return 0;
  if (line >= GetLineCount()) return m_length;
  const int32_t start = m_lineStarts[static_cast<size_t>(line)];
  const int32_t end = LineEnd(line);
  std::vector<int32_t> pos;
  LayoutRun(start, end, &pos);
  const int32_t x = point.x - LineX(line);
  for (int32_t i = 0; i < end - start; ++i)
    if (x < (pos[static_cast<size_t>(i)] + pos[static_cast<size_t>(i) + 1]) / 2) return start + i;
  return end;
}

void CUITextW::GetCharPos(int32_t index, int32_t* x, int32_t* line, int32_t* column) {
  index = std::clamp(index, 0, m_length);
  const int32_t l = LineOf(index);
  if (x) *x = CharX(index);
  if (line) *line = l;
  if (column) *column = index - m_lineStarts[static_cast<size_t>(l)];
}

int32_t CUITextW::LinesPerPage() {
  // Counts whole lines only. Rectangles include their last pixel, hence the +1: 50 pixels with
  // lines of 16 give 3.
  return std::max(1, (Rect().bottom - Rect().top + 1) / m_lineHeight);
}

// ---- caret, scrolling, scroll bars ----

void CUITextW::UpdateCaretRect() {
  // This inverted rectangle is empty and stands for "no caret to draw". It stays when the control
  // lacks focus, cursor style or buffer, or when the caret's line is scrolled out of view.
  TShortRect r{1, 1, 0, 0};
  const int32_t line = LineOf(m_caret);
  if (Has(kTextCursor) && m_text && Focused() && line >= m_firstLine &&
      line < m_firstLine + LinesPerPage()) {
    const int32_t left = LineX(line) + CharX(m_caret);
    const int32_t top = Rect().top + (line - m_firstLine) * m_lineHeight;
    const int32_t width = (static_cast<int32_t>(m_metrics[2]) >> 3) + 1;
    r = {static_cast<int16_t>(left), static_cast<int16_t>(top),
         static_cast<int16_t>(left + width - 1), static_cast<int16_t>(top + m_lineHeight - 1)};
  }
  const bool changed = r.left != m_caretRect.left || r.top != m_caretRect.top ||
                       r.right != m_caretRect.right || r.bottom != m_caretRect.bottom;
  m_caretRect = r;
  if (changed && m_composing && Desktop() && Desktop()->GetMainWindow()) {
    // The input method follows the caret.
    static TShortRect s_area;
    // The rectangle's address is handed on as an integer, so it is static to remain valid after
    // this function returns.
    s_area = Rect();
    Desktop()->GetMainWindow()->SetProperty(0x2001B, reinterpret_cast<intptr_t>(&s_area));
  }
}

void CUITextW::ScrollToCaret() {
  const int32_t oldFirst = m_firstLine;
  const int32_t width = Rect().right - Rect().left + 1;
  if (width < 0x7FFF && m_text) {
    const int32_t line = LineOf(m_caret);
    const int32_t visible = LinesPerPage();
    if (line < m_firstLine) m_firstLine = line;
    else if (line > m_firstLine + visible - 1) m_firstLine = line - (visible - 1);
    const int32_t x = CharX(m_caret);
    const int32_t caretW = (static_cast<int32_t>(m_metrics[2]) >> 3) + 1;
    if (x < m_hOffset) m_hOffset = x;
    else if (x + caretW > m_hOffset + width) m_hOffset = std::max(0, x + caretW - width);
  }
  UpdateScrollBars(false);
  UpdateCaretRect();
  if (m_firstLine != oldFirst) Notify0(kTextMsgCaret);
}

void CUITextW::UpdateScrollBars(bool redraw) {
  const int32_t width = Rect().right - Rect().left + 1;
  if (m_hScroll) {
    const uint32_t align = GetStyle() & kTextAlignCenter;
    int32_t lo = 0, hi = m_widest;
    // The tight styles end the range where the last page fills the view. For 10 lines with 4 per
    // page the vertical bar stops at 6, otherwise at 9.
    if (GetStyle() & kTextTightHScroll) hi = m_widest - width;
    else if (align == kTextAlignCenter) lo = -m_textWidth, hi = m_textWidth;
    else if (align == kTextAlignRight) hi = m_textWidth;
    m_hScroll->SetRange(lo, hi, 10, 1, redraw);
    m_hScroll->SetPos(std::max(0, m_hOffset), redraw);
  }
  if (m_vScroll) {
    const int32_t perPage = LinesPerPage();
    const int32_t hi = (GetStyle() & kTextTightVScroll) ? GetLineCount() - perPage
                                                         : GetLineCount() - 1;
    m_vScroll->SetRange(0, std::max(0, hi), perPage, 1, redraw);
    m_vScroll->SetPos(m_firstLine, redraw);
  }
}

void CUITextW::SetCaretPos(int32_t position, bool redraw, bool extend) {
  // Without the cursor style this does nothing, so edits in such a control rely on RawReplace to
  // keep caret and selection inside the text.
  if (!Has(kTextCursor)) return;
  position = std::clamp(position, 0, m_length);
  const int32_t oldStart = m_selStart, oldEnd = m_selEnd;
  if (extend) {
    // The selection end the caret sits on moves, and the other one is the anchor. For a selection
    // 3..7 with the caret at 7, moving to 1 gives 3..1, which is swapped to 1..3 with the caret
    // now on the start.
    if (m_caret == m_selStart) m_selStart = position;
    else if (m_caret == m_selEnd) m_selEnd = position;
    if (m_selStart > m_selEnd) std::swap(m_selStart, m_selEnd);
  } else {
    m_selStart = m_selEnd = position;
  }
  if (m_selStart != oldStart || m_selEnd != oldEnd) Notify0(kTextMsgSelection);
  // Makes the pending blink message out of date, so it skips its toggle and the caret stays
  // visible just after a move.
  ++m_blinkCounter;
  m_caret = position;
  CUIControl::SetStyle(GetStyle() | kTextCursorVisible, false);
  UpdateCaretRect();
  // The column that up, down and the page keys aim for. MoveCaretKey puts the old value back after
  // vertical moves, so passing a short line does not lose it.
  m_desiredX = LineX(LineOf(m_caret)) + CharX(m_caret);
  Notify0(kTextMsgCaret);
  if (redraw) Invalidate(nullptr, true);
}

void CUITextW::SetCaretLineCol(int32_t line, int32_t column, bool redraw, bool extend) {
  line = std::clamp(line, 0, GetLineCount() - 1);
  const int32_t start = m_lineStarts[static_cast<size_t>(line)];
  SetCaretPos(std::min(start + std::max(column, 0), LineEnd(line)), redraw, extend);
}

void CUITextW::StartBlink() {
  m_blinkRunning = true;
  // The message carries the present counter; its handler posts the next one, which keeps the
  // blinking going.
  PostWindowMessage(this, kTextMsgBlink, m_blinkCounter, 0, kBlinkMs);
}

// ---- editing ----

void CUITextW::RawReplace(int32_t start, int32_t end, const char16_t* text, int32_t count) {
  // The bare edit: range and room must already be checked, no undo is recorded, and `text` must
  // not point into m_text, whose tail is moved before the copy.
  const int32_t removed = end - start;
  std::memmove(m_text + start + count, m_text + end,
               static_cast<size_t>(m_length - end) * sizeof(char16_t));
  if (count) std::memcpy(m_text + start, text, static_cast<size_t>(count) * sizeof(char16_t));
  m_length += count - removed;
  m_text[m_length] = 0;
  // The length has to be updated before this, because Relayout reads the new text to its end.
  Relayout(start, removed, count);
  // With automatic width the text width only grows here; SetStyle measures it afresh.
  if ((GetStyle() & kTextAutoWidth) && m_widest > m_textWidth) m_textWidth = m_widest;
  m_caret = std::min(m_caret, m_length);
  m_selStart = std::min(m_selStart, m_length);
  m_selEnd = std::min(m_selEnd, m_length);
  Notify0(kTextMsgChanged);
}

const char* CUITextW::ReplaceRange(int32_t start, int32_t end, const char16_t* text,
                                   int32_t count, bool scroll) {
  if (!m_text) return ERR_BUFFEROVERFLOW;
  // The checked way to edit: the range is clamped into the text, a null text deletes, and a
  // negative count means a terminated string.
  end = std::clamp(end, 0, m_length);
  start = std::clamp(start, 0, end);
  if (!text) text = u"", count = 0;
  if (count < 0) count = Strlen16(text);
  if (start >= end && count == 0) return nullptr;
  std::u16string clean;
  if (std::find(text, text + count, u'\r') != text + count) {
    clean = NormaliseLineEnds(text, count);
    text = clean.c_str();
    count = static_cast<int32_t>(clean.size());
  }
  // Done in 64 bits so that a huge count cannot wrap around the limit. With a limit of 9 and 8
  // characters, replacing one by one passes and inserting one more is refused.
  if (int64_t(m_length) - (end - start) + count >= m_limit) {
    Notify0(kTextMsgTooLong);
    return ERR_BUFFEROVERFLOW;
  }
  // Must come before RawReplace, as the record copies the characters about to be overwritten. The
  // edit goes ahead even when no record could be made.
  if (GetStyle() & kTextUndo) RecordChange(start, end, count, count == 1 && start == end);
  RawReplace(start, end, text, count);
  if (scroll) {
    UpdateScrollBars(true);
    Invalidate(nullptr, true);
  }
  return nullptr;
}

bool CUITextW::Filtered(char16_t c) const {
  if (!m_filter || !m_filter[0]) return false;
  // The first character sets the mode and is not part of the list. After '-' the listed characters
  // are refused; after another character only the listed ones pass, so u"+01" admits just 0 and 1.
  bool listed = false;
  for (const char16_t* f = m_filter + 1; *f; ++f) listed |= *f == c;
  return m_filter[0] == '-' ? listed : !listed;
}

void CUITextW::TypeChar(char16_t c) {
  if (Filtered(c)) {
    Notify0(kTextMsgRefused, c);
    return;
  }
  const bool sel = m_selStart != m_selEnd;
  const int32_t start = sel ? m_selStart : m_caret;
  const int32_t end = sel ? m_selEnd : m_caret;
  if (sel) m_newGroup = true;
  // On an error ReplaceRange has already sent its message, and caret and selection stay where they
  // were.
  if (ReplaceRange(start, end, &c, 1, true)) return;
  SetCaretPos(start + 1, true, false);
  ScrollToCaret();
}

// ---- undo buffer ----

bool CUITextW::ReadRecord(uint32_t at, int32_t* prev, int32_t* start, int32_t* end,
                          int32_t* count) const {
  // Checks the header first and the saved characters after it, in 64 bits, so a bad offset or
  // count gives false and no read beyond the buffer. WriteRecord has no such check and depends on
  // its callers.
  if (uint64_t(at) + kHeader > m_undo.size()) return false;
  const uint8_t* p = m_undo.data() + at;
  *prev = static_cast<int32_t>(GetLE32(p));
  *start = static_cast<int32_t>(GetLE32(p + 4));
  *end = static_cast<int32_t>(GetLE32(p + 8));
  *count = static_cast<int32_t>(GetLE32(p + 12));
  return *count >= 0 && uint64_t(at) + kHeader + 2ull * uint32_t(*count) <= m_undo.size();
}

void CUITextW::WriteRecord(uint32_t at, int32_t prev, int32_t start, int32_t end, int32_t count) {
  uint8_t* p = m_undo.data() + at;
  PutLE32(p, static_cast<uint32_t>(prev));
  PutLE32(p + 4, static_cast<uint32_t>(start));
  PutLE32(p + 8, static_cast<uint32_t>(end));
  PutLE32(p + 12, static_cast<uint32_t>(count));
}

uint32_t CUITextW::RecordSize(uint32_t at) const {
  int32_t prev, start, end, count;
  if (!ReadRecord(at, &prev, &start, &end, &count)) return 0;
  return kHeader + 2u * static_cast<uint32_t>(count);
}

void CUITextW::EmptyUndo() {
  // Records lie end to end from offset 0 up to m_writeEnd. m_current is the offset of the newest
  // change still applied, -1 for none, and the records behind it are the ones Redo can use.
  m_current = -1;
  m_writeEnd = 0;
}

// Makes room for `bytes` at *at (the end of the current record) by dropping
// the oldest records and moving the rest to the buffer start.
bool CUITextW::FreeRoom(uint32_t bytes, uint32_t* at) {
  if (uint64_t(*at) + bytes <= m_undo.size()) return true;
  if (bytes > m_undo.size()) return false;
  std::vector<uint32_t> chain;  // newest first
  for (int64_t r = m_current; r >= 0;) {
    chain.push_back(static_cast<uint32_t>(r));
    int32_t prev, s, e, c;
    if (!ReadRecord(static_cast<uint32_t>(r), &prev, &s, &e, &c) || prev <= 0) break;
    r -= prev;
  }
  uint32_t keep = *at;  // drop everything unless an older start fits
  // Goes from the oldest record on and stops at the first start from which the rest fits. In a
  // buffer of 100 with records at 0, 30 and 60 ending at 90, a need of 32 drops the first: 60+32
  // fits, and *at becomes 60.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (uint64_t(*at) - *it + bytes <= m_undo.size()) {
      keep = *it;
      break;
    }
  }
  std::memmove(m_undo.data(), m_undo.data() + keep, *at - keep);
  *at -= keep;
  if (m_current >= int64_t(keep)) {
    m_current -= keep;
    // The oldest kept record links to nothing.
    int64_t r = m_current;
    for (;;) {
      int32_t prev, s, e, c;
      if (!ReadRecord(static_cast<uint32_t>(r), &prev, &s, &e, &c)) break;
      // The links are distances, so they survive the move. Only the oldest kept record still
      // points at a dropped one, now before the buffer start, and it is cut off here.
      if (prev <= 0 || r - prev < 0) {
        WriteRecord(static_cast<uint32_t>(r), 0, s, e, c);
        break;
      }
      r -= prev;
    }
  } else {
    m_current = -1;
  }
  m_writeEnd = *at;
  return true;
}

bool CUITextW::BeginRecord(int32_t start, const char16_t* saved, int32_t count) {
  uint32_t at = 0;
  if (m_current >= 0) {
    int32_t prev, s, e, c;
    const uint32_t cur = static_cast<uint32_t>(m_current);
    if (ReadRecord(cur, &prev, &s, &e, &c) && c == 0 && s == e) {
      // An empty current record is reused.
      m_current = prev > 0 ? int64_t(cur) - prev : -1;
      at = cur;
    } else {
      at = cur + RecordSize(cur);
    }
  }
  m_writeEnd = at;  // drops the redo records
  const uint32_t need = kHeader + 2u * static_cast<uint32_t>(count);
  if (!FreeRoom(need, &at)) {
    // The change is larger than the whole buffer. It happens anyway, and the older records would
    // no longer match the text after it, so they go too.
    EmptyUndo();
    return false;
  }
  // Worked out only after FreeRoom, which may have moved both offsets. The record's end equals its
  // start for now; RecordChange sets it once the saved text is in place.
  const int32_t prev = m_current >= 0 ? static_cast<int32_t>(at - m_current) : 0;
  WriteRecord(at, prev, start, start, count);
  for (int32_t i = 0; i < count; ++i)
    PutLE16(m_undo.data() + at + kHeader + 2 * i, static_cast<uint16_t>(saved[i]));
  m_current = at;
  m_writeEnd = at + need;
  return true;
}

bool CUITextW::RecordChange(int32_t start, int32_t end, int32_t inserted, bool typed) {
  if (m_undo.empty()) return false;
  int32_t prev, s, e, c;
  // Typing straight on from the last typed character only lengthens that record's range. Typing
  // "abc" at 5 makes one record 5..6, then 5..7, then 5..8, and a single undo removes it whole.
  // The size does not change, because inserted characters live in the text and not in the record.
  if (typed && !m_newGroup && m_current >= 0 &&
      ReadRecord(static_cast<uint32_t>(m_current), &prev, &s, &e, &c) && e == start &&
      m_caret == e) {
    WriteRecord(static_cast<uint32_t>(m_current), prev, s, e + 1, c);
    m_writeEnd = static_cast<uint32_t>(m_current) + RecordSize(static_cast<uint32_t>(m_current));
    return true;
  }
  const bool ok = BeginRecord(start, m_text + start, end - start);
  if (ok) {
    const uint32_t cur = static_cast<uint32_t>(m_current);
    ReadRecord(cur, &prev, &s, &e, &c);
    WriteRecord(cur, prev, s, start + inserted, c);
  }
  // After a typed character the next one may join its record; after other changes the next one
  // starts a new record.
  m_newGroup = !typed;
  return ok;
}

// Swaps the text in the record's range with its saved characters; the record
// then describes the opposite change. Fails (changing nothing) when the
// record cannot be resized or the text would not fit.
const char* CUITextW::SwapRecord(uint32_t at) {
  int32_t prev, s, e, c;
  if (!ReadRecord(at, &prev, &s, &e, &c) || s < 0 || e < s || e > m_length)
    return ERR_INVALIDFORMAT;
  if (int64_t(m_length) - (e - s) + c >= m_limit) return ERR_BUFFEROVERFLOW;
  std::vector<char16_t> saved(static_cast<size_t>(c));
  for (int32_t i = 0; i < c; ++i)
    saved[static_cast<size_t>(i)] = static_cast<char16_t>(GetLE16(m_undo.data() + at + kHeader + 2 * i));
  const int32_t removed = e - s;
  // The record grows or shrinks by the difference in saved characters. If "ab" at 4 was replaced
  // by "xyz", the record is 4..7 with "ab"; the swap makes it 4..6 with "xyz" and adds 2 bytes.
  const int64_t delta = 2 * (int64_t(removed) - c);
  const uint32_t tail = at + kHeader + 2u * static_cast<uint32_t>(c);
  if (int64_t(m_writeEnd) + delta > int64_t(m_undo.size())) return ERR_NOFREEUNDOBUFFERSPACE;
  // Shifts the redo records behind this one before its new characters are written. Their back
  // links are not adjusted: redoing this record restores its old size before the next one becomes
  // current.
  std::memmove(m_undo.data() + tail + delta, m_undo.data() + tail, m_writeEnd - tail);
  m_writeEnd = static_cast<uint32_t>(m_writeEnd + delta);
  for (int32_t i = 0; i < removed; ++i)
    PutLE16(m_undo.data() + at + kHeader + 2 * i, static_cast<uint16_t>(m_text[s + i]));
  WriteRecord(at, prev, s, s + c, removed);
  // Comes last, since the loop above still has to save the characters that are replaced here.
  RawReplace(s, e, saved.data(), c);
  return nullptr;
}

const char* CUITextW::Undo() {
  if (!(GetStyle() & kTextUndo) || m_current < 0 || !m_text) return ERR_CANNOTUNDO;
  const uint32_t at = static_cast<uint32_t>(m_current);
  int32_t prev, s, e, c;
  if (!ReadRecord(at, &prev, &s, &e, &c)) {
    EmptyUndo();
    return ERR_CANNOTUNDO;
  }
  const int64_t before = prev > 0 ? int64_t(at) - prev : -1;
  if (c == 0 && s == e) {  // an empty record: step over it
    m_current = before;
    m_writeEnd = at;
    return Undo();
  }
  if (SwapRecord(at)) {
    // No room to keep the redo: the change is still undone, the record dropped.
    std::vector<char16_t> saved(static_cast<size_t>(c));
    for (int32_t i = 0; i < c; ++i)
      saved[static_cast<size_t>(i)] = static_cast<char16_t>(GetLE16(m_undo.data() + at + kHeader + 2 * i));
    if (int64_t(m_length) - (e - s) + c < m_limit) RawReplace(s, e, saved.data(), c);
    // Dropping this record also drops the redo records behind it, whose positions assume that this
    // change can be redone.
    m_current = before;
    m_writeEnd = at;
    m_newGroup = true;
    SetCaretPos(s, true, false);
    ScrollToCaret();
    return nullptr;
  }
  m_current = before;
  m_newGroup = true;
  // Read again because the swap rewrote it: `e` is now the end of the restored text, where the
  // caret goes.
  ReadRecord(at, &prev, &s, &e, &c);
  SetCaretPos(e, true, false);
  ScrollToCaret();
  return nullptr;
}

const char* CUITextW::Redo() {
  if (!(GetStyle() & kTextUndo) || !m_text) return ERR_CANNOTREDO;
  // The next change to redo starts where the current record ends, or at 0 when everything has been
  // undone.
  const uint32_t at = m_current >= 0 ? static_cast<uint32_t>(m_current) +
                                           RecordSize(static_cast<uint32_t>(m_current))
                                     : 0;
  if (at >= m_writeEnd) return ERR_CANNOTREDO;
  if (SwapRecord(at)) return ERR_CANNOTREDO;
  int32_t prev, s, e, c;
  ReadRecord(at, &prev, &s, &e, &c);
  m_current = at;
  m_newGroup = true;
  SetCaretPos(e, true, false);
  ScrollToCaret();
  return nullptr;
}

// ---- words ----

bool CUITextW::IsWordBreak(int32_t index) const {
  // Codes below 33 cover space, tab and the control characters. At m_length this reads the
  // terminator 0, which counts as a break too.
  const char16_t c = m_text[index];
  return c == '\n' || c < 33 || c == 0x3000;
}

int32_t CUITextW::WordStart(int32_t index) const {
  while (index > 0 && !IsWordBreak(index - 1)) --index;
  return index;
}

int32_t CUITextW::WordEnd(int32_t index) const {
  while (index < m_length && !IsWordBreak(index)) ++index;
  return index;
}

// ---- window operations ----

void CUITextW::SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) {
  CUIControl::SetRect(rect, invalidate, moveChildren);
  // Wrapping follows m_textWidth and not the rectangle, so the lines stay as they are and only the
  // caret has to move along.
  UpdateCaretRect();
}

void CUITextW::SetStyle(uint32_t style, bool redraw) {
  const uint32_t old = GetStyle();
  CUIControl::SetStyle(style | kUiTransparent, redraw);
  if ((style & kTextCursor) && !(old & kTextCursor) && Focused() && !m_blinkRunning) StartBlink();
  // LayoutAll does not wrap under this style, so the widest line is the true text width; the
  // control's own width is the minimum.
  if ((style & kTextAutoWidth) && m_text) {
    LayoutAll();
    m_textWidth = std::max(m_widest, Rect().right - Rect().left + 1);
  }
  UpdateScrollBars(redraw);
}

void CUITextW::Paint(CDC* dc, const TShortRect& clip) {
  if (!m_font || !m_text || (GetStyle() & kUiDisabled)) return;
  // The colours become pixel values on the first paint and after SetColors; -1 marks values not
  // converted yet.
  if ((GetStyle() & kUiColorUpdate) || m_pixels[0] == -1) {
    for (int i = 0; i < 3; ++i) {
      TColor c;
      c.red = static_cast<uint8_t>(m_colors[i] >> 16);
      c.green = static_cast<uint8_t>(m_colors[i] >> 8);
      c.blue = static_cast<uint8_t>(m_colors[i]);
      uint32_t v = 0;
      dc->ColorFromRGB(c, &v);
      m_pixels[i] = static_cast<int32_t>(v);
    }
    CUIControl::SetStyle(GetStyle() & ~kUiColorUpdate, false);
  }
  const bool secure = (GetStyle() & kTextSecure) != 0;
  std::vector<int32_t> pos;
  // Only the lines the clip meets are laid out: a text far taller than the
  // area being repainted (scrolling credits) costs what is visible.
  const bool clipped = clip.left <= clip.right && clip.top <= clip.bottom;
  for (int32_t line = m_firstLine; line < GetLineCount(); ++line) {
    const int32_t top = Rect().top + (line - m_firstLine) * m_lineHeight;
    if (top > Rect().bottom || (clipped && top > clip.bottom)) break;
    if (clipped && top + m_lineHeight <= clip.top) continue;
    const int32_t start = m_lineStarts[static_cast<size_t>(line)];
    const int32_t end = LineEnd(line);
    LayoutRun(start, end, &pos);
    const int32_t x0 = LineX(line);
    // The part of the selection on this line. The band's right edge is one less than the next
    // character's left, as rectangles include their last pixel.
    const int32_t a = std::max(m_selStart, start), b = std::min(m_selEnd, end);
    if (a < b) {
      const TShortRect band{static_cast<int16_t>(x0 + pos[static_cast<size_t>(a - start)]),
                            static_cast<int16_t>(top),
                            static_cast<int16_t>(x0 + pos[static_cast<size_t>(b - start)] - 1),
                            static_cast<int16_t>(top + m_lineHeight - 1)};
      dc->FillRect(band, static_cast<uint32_t>(m_pixels[2]));
    }
    for (int32_t i = start; i < end; ++i) {
      const char16_t c = secure ? u'*' : m_text[i];
      // Blanks have no glyph to draw. In a masked field they have already become asterisks and are
      // drawn.
      if (c <= 32 || c == 0x3000) continue;
      const bool selected = i >= m_selStart && i < m_selEnd;
      m_font->DrawGlyph(dc, x0 + pos[static_cast<size_t>(i - start)], top, c,
                        static_cast<uint32_t>(m_pixels[selected ? 1 : 0]));
    }
  }
  // The caret shows only while nothing is selected, and it uses the text colour.
  if (Has(kTextCursor | kTextCursorVisible) && m_selStart == m_selEnd && Focused() &&
      !m_caretRect.IsEmpty())
    dc->FillRect(m_caretRect, static_cast<uint32_t>(m_pixels[0]));
}

int32_t CUITextW::OnMessage(HeapMessage* msg) {
  switch (msg->id) {
    case 0x1200: {  // mouse wheel, in notches
      const int32_t steps = static_cast<int32_t>(static_cast<intptr_t>(msg->param2));
      m_firstLine = std::clamp(m_firstLine - steps, 0, GetLineCount() - 1);
      UpdateCaretRect();
      Invalidate(nullptr, true);
      break;
    }
    case kTextMsgBlink:
      // Not posting again is what ends the blinking. The flag is cleared so that gaining focus can
      // start it anew.
      if (!Has(kTextCursor) || !Focused()) {
        m_blinkRunning = false;
        return 0;
      }
      // The counter differs if the caret moved after this message was posted; the toggle is then
      // skipped for one round, but the blinking goes on.
      if (static_cast<uint32_t>(msg->param1) == m_blinkCounter) {
        uint32_t style = GetStyle();
        style = m_selStart != m_selEnd ? (style | kTextCursorVisible) : (style ^ kTextCursorVisible);
        CUIControl::SetStyle(style, false);
        if (!m_caretRect.IsEmpty()) Invalidate(&m_caretRect, true);
      }
      PostWindowMessage(this, kTextMsgBlink, m_blinkCounter, 0, kBlinkMs);
      return 0;
    case kUiMsgParentCreated: {
      CWindow* parent = Parent();
      if (parent && m_hScrollId) m_hScroll = KindOf<CUIScroll>(parent->FindChild(int32_t(m_hScrollId)));
      if (parent && m_vScrollId) m_vScroll = KindOf<CUIScroll>(parent->FindChild(int32_t(m_vScrollId)));
      for (CUIScroll* s : {m_hScroll, m_vScroll})
        if (s) s->ModifyStyle(kScrollAutoMove | kScrollAutoDisable, 0, false);
      break;
    }
    case kSpinMsgStep:
      if (GetStyle() & kTextNumber) {
        const std::string text = GetTextUtf8();
        // Added in 64 bits and then clamped, so in the range 0..100 a step of 5 from 99 stops at
        // 100.
        int64_t v = std::strtoll(text.c_str(), nullptr, 10) +
                    static_cast<int32_t>(static_cast<intptr_t>(msg->param1));
        v = std::clamp<int64_t>(v, m_minNumber, m_maxNumber);
        SetText(std::to_string(v).c_str(), true);
        return 0;
      }
      break;
    case kScrollMsgPage:
    case kScrollMsgLine:
    case kScrollMsgTrack:
    case kScrollMsgRelease: {
      CWindow* sender = reinterpret_cast<CWindow*>(msg->sender.ptr);
      if (msg->sender.kind == kMsgAddrWindow && sender) {
        // The sender tells the two bars apart, since both use the same messages.
        if (sender == m_hScroll) m_hOffset = static_cast<int32_t>(msg->param1);
        if (sender == m_vScroll)
          m_firstLine = std::clamp(static_cast<int32_t>(msg->param1), 0, GetLineCount() - 1);
        UpdateCaretRect();
        Invalidate(nullptr, true);
      }
      break;
    }
    default:
      return CUIControl::OnMessage(msg);
  }
  // Cases that leave the switch by break may have changed the view, so the bars are brought in
  // line before the base class sees the message.
  UpdateScrollBars(true);
  return CUIControl::OnMessage(msg);
}

void CUITextW::MoveCaretKey(uint32_t key, bool shift, bool ctrl) {
  int32_t target = m_caret;
  const int32_t line = LineOf(m_caret);
  // Saved because SetCaretPos overwrites m_desiredX.
  const int32_t desired = m_desiredX;
  bool keepDesired = false;
  switch (key) {
    case 37:
    case 39:
      m_newGroup = true;
      // An arrow without Shift drops the selection and goes to its near edge instead of moving one
      // character.
      if (!shift && m_selStart != m_selEnd) {
        target = key == 37 ? m_selStart : m_selEnd;
      } else if (key == 37) {
        target = m_caret - 1;
        if (ctrl) {
          // In "ab cd" with the caret at 3, Ctrl+Left first skips the blank back to 2 and then
          // goes to the word's start, 0. Ctrl+Right from 0 runs to the word's end, 2, and over the
          // blank to 3.
          target = m_caret;
          while (target > 0 && IsWordBreak(target - 1)) --target;
          target = WordStart(target);
        }
      } else {
        target = m_caret + 1;
        if (ctrl) {
          target = WordEnd(m_caret);
          while (target < m_length && IsWordBreak(target)) ++target;
        }
      }
      break;
    case 38:
    case 40: {
      const int32_t next = line + (key == 38 ? -1 : 1);
      if (next < 0 || next >= GetLineCount()) return;
      // Aims at the top of the neighbouring line. That may be above or below the view, which
      // CharAt allows for; ScrollToCaret then follows.
      const int16_t y = static_cast<int16_t>(Rect().top + (next - m_firstLine) * m_lineHeight);
      target = CharAt({static_cast<int16_t>(desired), y});
      keepDesired = true;
      break;
    }
    case 33:
    case 34: {
      const int32_t page = LinesPerPage();
      const int32_t screenLine = line - m_firstLine;
      // The view moves by a page and the caret keeps its row on the screen.
      m_firstLine = std::clamp(m_firstLine + (key == 33 ? -page : page), 0,
                               std::max(0, GetLineCount() - 1));
      const int16_t y = static_cast<int16_t>(Rect().top + screenLine * m_lineHeight);
      target = CharAt({static_cast<int16_t>(desired), y});
      keepDesired = true;
      break;
    }
    case 36:
      target = ctrl ? 0 : m_lineStarts[static_cast<size_t>(line)];
      break;
    case 35:
      target = ctrl ? m_length : LineEnd(line);
      break;
    default:
      return;
  }
  SetCaretPos(target, true, shift);
  if (keepDesired) m_desiredX = desired;
  ScrollToCaret();
}

void CUITextW::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  CDesktop* desktop = Desktop();
  CSystem* system = desktop ? desktop->GetSystem() : nullptr;
  const bool shiftKey = system && system->IsKeyDown(kVkShift);
  const bool ctrlKey = system && system->IsKeyDown(kTextWVkControl);
  // Shift and Ctrl count for moving and selecting only under the selection style. The plain key
  // states are kept as well, for Ctrl+Tab, Shift+Delete, Enter, Home and End.
  const bool shift = Has(kTextSelection) && shiftKey;
  const bool ctrl = Has(kTextSelection) && ctrlKey;
  const uint32_t key = static_cast<uint32_t>(value1 & 0xFFFF);
  const bool edit = Has(kTextEdit);
  switch (code) {
    case 0x210:
      if (value2) *reinterpret_cast<uint8_t*>(value2) = 1;
      // While this is set, UpdateCaretRect hands the control's rectangle to the main window;
      // 0x211, losing focus and the destructor end it.
      m_composing = true;
      UpdateCaretRect();
      return;
    case 0x211:
      m_composing = false;
      return;
    case kNotifyFocusGained:
      if (Has(kTextCursor) && !m_blinkRunning) {
        CUIControl::SetStyle(GetStyle() | kTextCursorVisible, false);
        UpdateCaretRect();
        Invalidate(nullptr, true);
        StartBlink();
        Notify0(kTextMsgFocus);
      }
      break;
    case kNotifyFocusLost:
      if (Has(kTextSelection)) m_caret = m_selStart = m_selEnd = 0;
      CUIControl::SetStyle(GetStyle() & ~kTextCursorVisible, false);
      UpdateCaretRect();
      Invalidate(nullptr, true);
      Notify0(kTextMsgFocusLost);
      if (m_composing && desktop && desktop->GetMainWindow()) {
        desktop->GetMainWindow()->SetProperty(0x2001C, 0);
        m_composing = false;
      }
      break;
    case kUiKeyUp:
      if (key == 27) Notify0(kTextMsgEsc);
      // Returning here keeps these Tab keys from the base class.
      if (key == 9 && ctrlKey) return;
      if (key == 9 && (GetStyle() & kTextAllowTab)) return;
      break;
    case kUiChar: {
      if (!edit) break;
      const char16_t c = static_cast<char16_t>(value2);
      // 26 and 25 are the control characters of Ctrl+Z and Ctrl+Y.
      if (c == 26) {
        Undo();
        return;
      }
      if (c == 25) {
        Redo();
        return;
      }
      const bool number = (GetStyle() & kTextNumber) != 0;
      // A number field takes digits and the minus sign only. Other control characters, such as
      // backspace, go to the base class, as their work is done on key down.
      const bool typed = c == '\t' || (c >= 32 && !number) || (c >= '0' && c <= '9') || c == '-';
      if (!typed) break;
      if (c == '\t' && (!(GetStyle() & kTextAllowTab) || ctrlKey)) break;
      TypeChar(c);
      return;
    }
    case kUiKeyDown:
      if (key == 9 && ctrlKey) return;
      switch (key) {
        case 13:
        case 0:
          if (Has(kTextMultiline) && edit && !ctrlKey) {
            const char16_t lf = '\n';
            const int32_t at = m_selStart != m_selEnd ? m_selStart : m_caret;
            const int32_t to = m_selStart != m_selEnd ? m_selEnd : m_caret;
            // A lone line feed would pass as typing, so a new group on both sides makes it an undo
            // step of its own.
            m_newGroup = true;
            if (!ReplaceRange(at, to, &lf, 1, true)) {
              m_newGroup = true;
              SetCaretPos(at + 1, true, false);
              ScrollToCaret();
            }
          } else {
            Notify0(kTextMsgEnter);
          }
          break;
        case 8:
        case 46:
          // Shift+Delete is left alone here because TextClipboardFilter treats it as Cut.
          if (!edit || (key == 46 && shiftKey && Has(kTextSelection))) break;
          m_newGroup = true;
          if (m_selStart != m_selEnd) {
            // Kept aside because the edit clamps the selection to the shorter text.
            const int32_t at = m_selStart;
            if (!ReplaceRange(m_selStart, m_selEnd, u"", 0, true)) SetCaretPos(at, true, false);
          } else if (key == 8 && m_caret > 0) {
            const int32_t at = m_caret - 1;
            if (!ReplaceRange(at, m_caret, u"", 0, true)) SetCaretPos(at, true, false);
          } else if (key == 46 && m_caret < m_length) {
            ReplaceRange(m_caret, m_caret + 1, u"", 0, true);
            SetCaretPos(m_caret, true, false);
          }
          m_newGroup = true;
          ScrollToCaret();
          break;
        case 38:
        case 40:
          if (!(Has(kTextMultiline) && edit)) Notify0(key == 38 ? kTextMsgUp : kTextMsgDown);
          MoveCaretKey(key, shift, ctrl);
          break;
        case 36:
        case 35:
          MoveCaretKey(key, shift, ctrlKey);
          break;
        case 37:
        case 39:
        case 33:
        case 34:
          MoveCaretKey(key, shift, ctrl);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  CUIControl::OnNotify(code, value1, value2);
}

void CUITextW::OnMouseNotify(uint32_t code, TShortPoint point) {
  CDesktop* desktop = Desktop();
  const bool captured = desktop && desktop->GetCapture() == this;
  if (GetStyle() & kUiDisabled) {
    if (captured) desktop->SetCapture(nullptr);
    CUIControl::OnMouseNotify(code, point);
    return;
  }
  CSystem* system = desktop ? desktop->GetSystem() : nullptr;
  const bool shift = Has(kTextSelection) && system && system->IsKeyDown(kVkShift);
  const bool inside = Rect().left <= point.x && point.x <= Rect().right &&
                      Rect().top <= point.y && point.y <= Rect().bottom;
  switch (code) {
    case kUiMouseMove:
      if (!captured || !m_text) break;
      if (m_dragMode == 1) {
        // After a double click the selection grows by whole words and keeps the first one. In "one
        // two six" started on "two" (4..7), dragging into "six" selects 4..11 and dragging into
        // "one" selects 0..7, with the caret on the moving side.
        const int32_t ws = WordStart(m_dragAnchor), we = WordEnd(m_dragAnchor);
        const int32_t p = CharAt(point);
        const int32_t a = p >= ws ? ws : WordStart(p);
        const int32_t b = p >= ws ? std::max(we, WordEnd(p)) : we;
        if (a != m_selStart || b != m_selEnd) {
          m_selStart = a, m_selEnd = b;
          Notify0(kTextMsgSelection);
        }
        m_caret = p >= ws ? b : a;
        UpdateCaretRect();
        Invalidate(nullptr, true);
      } else {
        SetCaretPos(CharAt(point), true, Has(kTextSelection));
      }
      ScrollToCaret();
      break;
    case kUiLDown:
      if (!Focused() || inside) {
        if (!Has(kTextCursor)) {
          UpdateScrollBars(true);
          break;
        }
        if (!Focused() && desktop) {
          m_previousFocus = desktop->GetFocus();
          // Focus is taken before the caret is placed, because UpdateCaretRect yields an empty
          // rectangle for a control without it.
          desktop->SetFocus(this);
        }
        CUIControl::SetStyle(GetStyle() | kTextCursorVisible, false);
        SetCaretPos(CharAt(point), true, shift);
        // Capture keeps the moves coming when the pointer leaves the control, so a drag can go on
        // outside it.
        if (desktop) desktop->SetCapture(this);
        m_dragMode = 0;
      } else if (desktop) {
        // A press outside the focused control gives the focus back.
        if (captured) desktop->SetCapture(nullptr);
        desktop->SetFocus(m_previousFocus);
      }
      break;
    case kUiLUp:
      if (captured) desktop->SetCapture(nullptr);
      m_dragMode = 0;
      break;
    case kUiLDouble: {
      if (!m_text || !Has(kTextCursor)) break;
      const int32_t p = CharAt(point);
      const int32_t ws = WordStart(p), we = WordEnd(p);
      // A caret outside the word under the pointer is only placed there. If it already sits in or
      // at the edge of the word, the word is selected.
      if (m_caret < ws || m_caret > we) {
        SetCaretPos(p, true, false);
      } else if (Has(kTextSelection)) {
        SetCaretPos(ws, false, false);
        SetCaretPos(we, true, true);
      }
      m_dragAnchor = p;
      if (desktop) desktop->SetCapture(this);
      m_dragMode = 1;
      break;
    }
    default:
      break;
  }
  CUIControl::OnMouseNotify(code, point);
}

// ---- line end helpers ----

const char* ConvertLFToCRLF(char* text, uint32_t size) {
  if (!text) return ERR_BADPARAMS;
  const size_t length = std::strlen(text);
  size_t lf = 0;
  for (size_t i = 0; i < length; ++i) lf += text[i] == '\n';
  // Room for one extra CR per line feed and the terminator: "a\nb" needs 5 bytes. The text should
  // hold bare line feeds, since "\r\n" would become "\r\r\n".
  if (length + lf + 1 > size) return ERR_BUFFEROVERFLOW;
  size_t w = length + lf;
  text[w] = 0;
  // Works from the end backwards, so the growing text does not overwrite characters still to be
  // read.
  for (size_t i = length; i-- > 0;) {
    text[--w] = text[i];
    if (text[i] == '\n') text[--w] = '\r';
  }
  return nullptr;
}

void StripCR(char* text) {
  if (!text) return;
  // The write position stays at or behind the read position, so the text can be packed in place.
  char* w = text;
  for (char* r = text; *r; ++r)
    if (*r != '\r') *w++ = *r;
  *w = 0;
}

// ---- the clipboard keys ----

namespace {

int32_t TextClipboardFilter(HeapMessage* msg, int32_t* result) {
  // Answers 1 for messages it leaves alone and 0 for those it has handled. Keys are addressed to
  // the desktop, so the text control is found through the focus.
  if (msg->id != kEvKeyDown || msg->target.kind != kMsgAddrWindow || !msg->target.ptr) return 1;
  CDesktop* desktop = KindOf<CDesktop>(reinterpret_cast<CWindow*>(msg->target.ptr));
  CUITextW* text = desktop ? KindOf<CUITextW>(desktop->GetFocus()) : nullptr;
  if (!text) return 1;
  const uint32_t vk = static_cast<uint32_t>((msg->param1 >> 16) & 0xFFFF);
  const bool ctrl = (msg->param2 & kEvModCtrl) != 0, shift = (msg->param2 & kEvModShift) != 0;
  const bool edit = (text->GetStyle() & kTextEditBit) != 0;
  std::vector<char16_t> buffer(kTextClipboardChars + 1);
  // 45 is Insert and 46 Delete, so the older pairs Ctrl+Insert, Shift+Delete and Shift+Insert work
  // beside C, X and V.
  if ((ctrl && vk == 'C') || (ctrl && vk == 45)) {
    // The selection is tested first, because Copy reports success for an empty one without filling
    // the buffer, and the clipboard would be overwritten with nothing. The error is compared by
    // address, not by text.
    if (text->GetSelStart() != text->GetSelEnd() &&
        text->Copy(buffer.data(), kTextClipboardChars + 1) != ERR_ACCESSDENIED)
      os::SetClipboardText16(buffer.data());
  } else if ((ctrl && vk == 'X') || (shift && vk == 46)) {
    if (!edit) return 1;
    if (text->GetSelStart() != text->GetSelEnd() &&
        text->Cut(buffer.data(), kTextClipboardChars + 1) != ERR_ACCESSDENIED)
      os::SetClipboardText16(buffer.data());
  } else if ((ctrl && vk == 'V') || (shift && vk == 45)) {
    if (!edit) return 1;
    std::u16string clip = os::GetClipboardText16();
    // Longer clipboard text is cut to the limit before pasting; Paste itself accepts the result
    // whole or refuses it.
    if (clip.size() > kTextClipboardChars) clip.resize(kTextClipboardChars);
    text->Paste(clip.c_str());
  } else if (ctrl && vk == 'A') {
    text->SelectAll();
  } else {
    return 1;
  }
  *result = 0;
  return 0;
}

}  // namespace

void UIInstallTextClipboardKeys(CMessageHeap* queue) {
  if (queue) queue->AddFilter(TextClipboardFilter, 0);
}

void UIRemoveTextClipboardKeys(CMessageHeap* queue) {
  // The filter is identified by its function, so this takes back what UIInstallTextClipboardKeys
  // added.
  if (queue) queue->RemoveFilter(TextClipboardFilter);
}
