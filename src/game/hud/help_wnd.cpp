/*
 * Parses an XML help file into linked topic and entry records and shows one topic at a time in a
 * scrolling list with a browsing history. OpenHelp goes through OpenUpdateHelp, which creates the
 * window if there is none and has LoadHelpXml fill it; FollowLink then resolves the path,
 * ShowTopic copies the entries into m_shown and Refresh rebuilds the rows and the button states.
 * The list callbacks are plain functions and reach the entries through g_helpWindow. The history
 * and its index are globals, so they outlive the window. ShowTopic saves the old scroll position
 * under the current index, so the index may change only after it.
 */
#include "game/hud/help_wnd.h"

#include <algorithm>
#include <cstring>

#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/text_convert.h"
#include "foundation/xml_reader.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/help.h"
#include "game/shell/app_main.h"
#include "game/shell/config_ini.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "os/process.h"
#include "text/image.h"
#include "text/wide_font.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/scroll.h"
#include "ui/wrapped_text.h"

namespace {

// The list's gap between rows (the toolkit's default row spacing).
constexpr int32_t kRowGap = 2;
// The scroll bar's line step in pixels; one wheel notch moves four of them, 80 pixels.
constexpr int32_t kWheelLine = 20;

// A visited topic and the scroll position it had when it was left; the position is 0 until then.
struct HistoryEntry {
  int32_t topic = 0, position = 0;
};
std::vector<HistoryEntry> g_history;
// Index of the current entry in g_history, -1 while there is none. Entries after it are the ones
// Forward can reach.
int32_t g_historyIndex = -1;
CUIHelpWnd* g_helpWindow = nullptr;
HelpLinkOpener g_opener = nullptr;
std::string g_lastTopic;
uint32_t g_openCount = 0;

// Setting bit 0x20 folds the case of ASCII letters, so "Topic" equals "topic". The last comparison
// holds only when both strings end together, so a mere prefix does not match.
bool HelpWndSameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if ((*a | 0x20) != (*b | 0x20)) return false;
  return *a == *b;
}

// E3 80 80 is U+3000 in UTF-8. The length is tested first, so a sequence cut off by `end` is never
// read past it.
bool IsIdeographicSpace(const char* p, const char* end) {
  return end - p >= 3 && uint8_t(p[0]) == 0xE3 && uint8_t(p[1]) == 0x80 && uint8_t(p[2]) == 0x80;
}

// The length of the whitespace character at p (0 when it is none). Inside
// the text tabs are no blanks; at the ends every code up to 32 is.
size_t SpaceAt(const char* p, const char* end, bool atEnds) {
  // The unsigned cast keeps UTF-8 bytes from 0x80 up out of the `c <= 32` test, where a signed
  // char would be negative and pass as a blank.
  const uint8_t c = uint8_t(*p);
  if (c == ' ' || c == '\r' || c == '\n') return 1;
  if (atEnds && c <= 32) return 1;
  return IsIdeographicSpace(p, end) ? 3 : 0;
}

// Gives the fallback both for an absent attribute (null text) and for one that does not parse as a
// number.
int32_t ParseInt(const char* text, int32_t fallback) {
  int32_t v = 0;
  return text && !XmlParseInt(text, &v) ? v : fallback;
}

}  // namespace

// Trims both ends by moving the two pointers, then copies the rest and collapses each run of
// whitespace. For "a \n \n b" the run holds two breaks, so the blanks around them vanish and
// "a\n\nb" results.
std::string NormaliseHelpText(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  while (p < end) {
    const size_t n = SpaceAt(p, end, true);
    if (!n) break;
    p += n;
  }
  // The end: drop trailing whitespace (an ideographic space is 3 bytes).
  while (end > p) {
    if (end - p >= 3 && IsIdeographicSpace(end - 3, end)) end -= 3;
    else if (uint8_t(end[-1]) <= 32) --end;
    else break;
  }
  std::string out;
  // The result is never longer than the trimmed input, as a run shrinks to one blank or to at most
  // one byte per break; one reservation is enough.
  out.reserve(static_cast<size_t>(end - p));
  while (p < end) {
    size_t n = SpaceAt(p, end, false);
    if (!n) {
      out += *p++;
      continue;
    }
    int32_t breaks = 0;
    // One pass takes the whole run, so blanks and breaks may come in any mixture; only the number
    // of breaks decides what is written for it.
    while (p < end && (n = SpaceAt(p, end, false)) != 0) {
      if (*p == '\r' || *p == '\n') {
        ++breaks;
        // A CR LF or LF CR pair is one break.
        if (p + 1 < end && (p[1] == '\r' || p[1] == '\n') && p[1] != *p) ++p;
      }
      // For a pair, p already stands on its second character and n is 1, so this steps past both.
      // "\n\r\n" is therefore a pair and a single: two breaks.
      p += n;
    }
    if (breaks) out.append(static_cast<size_t>(breaks), '\n');
    else out += ' ';
  }
  return out;
}

// ---- the document ----

class HelpReader : public CXmlHandler {
 public:
  // The handler writes straight into the caller's document, which must outlive the parse.
  explicit HelpReader(HelpDocument* d) : doc(d) {}
  // Topics are recorded at their opening tag, so that nested topics and entries met before the
  // closing tag find their owner's index at the back of `open`.
  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    if (HelpWndSameNoCase(e->name, "help")) {
      if (const char* l = e->FindAttribute("language")) doc->language = std::string(l).substr(0, 127);
      // Entries read this value when they are recorded, so it applies to those that close after
      // this tag has been seen.
      doc->vspacing = ParseInt(e->FindAttribute("vspacing"), 10);
    } else if (HelpWndSameNoCase(e->name, "topic")) {
      HelpTopic t;
      t.id = doc->Pool(e->FindAttribute("id") ? e->FindAttribute("id") : "");
      // The parent is the innermost topic still open, or 0 at the top level. It has to be read
      // before this topic is pushed onto `open`.
      t.parent = open.empty() ? 0 : open.back();
      t.flags = Flags(e, 0);
      doc->m_topics.push_back(t);
      const int32_t index = static_cast<int32_t>(doc->m_topics.size()) - 1;
      // Both vectors grow with m_topics, so that a topic's index is valid in all three; Link
      // relies on it.
      lastChild.push_back(0), lastEntry.push_back(0);
      Link(t.parent, index);
      open.push_back(index);
    }
    return 0;
  }
  // Entries are recorded at their closing tag, where their text is taken. Closing a topic makes
  // its parent current again, so an entry after a nested topic joins the outer topic's chain.
  int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
    if (HelpWndSameNoCase(e->name, "topic") && !open.empty()) {
      open.pop_back();
    } else if (HelpWndSameNoCase(e->name, "entry") && !open.empty()) {
      // Entries outside every topic have nowhere to go: skipped.
      const int32_t topic = open.back();
      HelpEntry entry;
      const uint32_t topicFlags = doc->m_topics[size_t(topic)].flags;
      // The three-frame flag follows from the presence of image3 alone; where both image
      // attributes are given, image3 also supplies the file name.
      entry.flags = Flags(e, topicFlags) | (e->FindAttribute("image3") ? kHelpThreeFrames : 0);
      const char* font = e->FindAttribute("font");
      if (font && HelpWndSameNoCase(font, "large")) entry.flags |= kHelpLargeFont;
      entry.vspacing = ParseInt(e->FindAttribute("vspacing"), doc->vspacing);
      const char* picture = e->FindAttribute("image3") ? e->FindAttribute("image3") : e->FindAttribute("image");
      // Without an attribute the offset stays 0, which Text() turns into ""; later code tests for
      // an empty string to know that there is no picture or link.
      if (picture) entry.picture = doc->Pool(picture);
      if (const char* link = e->FindAttribute("link")) entry.link = doc->Pool(link);
      entry.text = doc->Pool(NormaliseHelpText(e->text ? e->text : "", e->text ? e->textLength : 0));
      doc->m_entries.push_back(entry);
      const int32_t index = static_cast<int32_t>(doc->m_entries.size()) - 1;
      // A value of 0 means that the topic has no entry yet, so the new one becomes firstEntry;
      // otherwise it is chained behind the last. Keeping the last index avoids walking the chain
      // for each append.
      int32_t& last = lastEntry[size_t(topic)];
      if (last) doc->m_entries[size_t(last)].next = index;
      else doc->m_topics[size_t(topic)].firstEntry = index;
      last = index;
    }
    return 0;
  }

 private:
  // vcenter and hcenter: "1" sets, any other value clears, absent inherits.
  static uint32_t Flags(XmlElement* e, uint32_t inherited) {
    // Only the centring bits are inherited, not the font or frame flags. Under a topic with
    // vcenter="1" (2), an entry with vcenter="0" and hcenter="1" goes from 2 to 0 and then to 4.
    // Topics are called with 0, so a nested topic does not take over its parent's centring.
    uint32_t flags = inherited & (kHelpVCenter | kHelpHCenter);
    if (const char* v = e->FindAttribute("vcenter")) flags = std::strcmp(v, "1") ? flags & ~kHelpVCenter : flags | kHelpVCenter;
    if (const char* h = e->FindAttribute("hcenter")) flags = std::strcmp(h, "1") ? flags & ~kHelpHCenter : flags | kHelpHCenter;
    return flags;
  }
  // Appends the topic to its parent's children, or to the top level for parent 0. With "archer"
  // and then "axeman" under "units", the first becomes firstChild of "units" and the second
  // becomes `next` of "archer".
  void Link(int32_t parent, int32_t index) {
    int32_t& last = parent ? lastChild[size_t(parent)] : lastTop;
    if (last) doc->m_topics[size_t(last)].next = index;
    else if (parent) doc->m_topics[size_t(parent)].firstChild = index;
    else doc->firstTopic = index;
    last = index;
  }

  HelpDocument* doc;
  // Indices of the topics whose closing tag has not come yet, the innermost last.
  std::vector<int32_t> open;
  // Per topic (index 0 unused): its last child and last entry so far.
  std::vector<int32_t> lastChild{0}, lastEntry{0};
  int32_t lastTop = 0;
};

// Appends the text with its terminator and returns where it starts. The pool begins with one zero
// byte, so no text gets offset 0, which means none: a first text "start" gets offset 1 and the
// next one 7.
uint32_t HelpDocument::Pool(const std::string& text) {
  const uint32_t offset = static_cast<uint32_t>(m_pool.size());
  m_pool.append(text.c_str(), text.size() + 1);
  return offset;
}

// The pointer goes into the pool itself, so it holds only until the pool grows or the document is
// loaded again.
const char* HelpDocument::Text(uint32_t offset) const {
  return offset && offset < m_pool.size() ? m_pool.c_str() + offset : "";
}

// Index 0 is the placeholder record and gives null like any index out of range, so following a
// link of 0 never yields a record.
const HelpTopic* HelpDocument::Topic(int32_t index) const {
  return index > 0 && size_t(index) < m_topics.size() ? &m_topics[size_t(index)] : nullptr;
}

const HelpEntry* HelpDocument::Entry(int32_t index) const {
  return index > 0 && size_t(index) < m_entries.size() ? &m_entries[size_t(index)] : nullptr;
}

const char* HelpDocument::Parse(const char* bytes, size_t size) {
  *this = HelpDocument();
  // The buffer takes its size as int32_t, so a larger value would not survive the cast.
  if (size > 0x7FFFFFFF) return ERR_BADPARAMS;
  CBufFile file(const_cast<char*>(bytes), static_cast<int32_t>(size));
  HelpReader handler(this);
  CXmlReader reader(&handler, CMemAllocator::Get());
  const char* err = reader.ParseFile(&file, 2048);
  // After an error the records read so far remain, but `loaded` stays false, and ShowTopic and
  // FollowLink refuse to use them.
  loaded = err == nullptr;
  return err;
}

// Starts from an empty document as Parse does, so a failed load does not leave the previous file's
// topics behind.
const char* HelpDocument::Load(const char* path) {
  *this = HelpDocument();
  HelpReader handler(this);
  CXmlReader reader(&handler, CMemAllocator::Get());
  const char* err = reader.LoadFile(path, 2048);
  loaded = err == nullptr;
  return err;
}

// Walks down one level per path component, searching the siblings of that level. For
// "units/archer" from 0 it finds "units" at the top, then takes its firstChild as the level in
// which to look for "archer".
int32_t HelpDocument::FindTopic(int32_t start, const char* path) const {
  if (!path) path = "";
  int32_t level = firstTopic;
  // A start without children, or one outside the document, gives level 0: an empty path then
  // returns 0 and any other finds nothing.
  if (start != 0 && path[0] != '/') level = Topic(start) ? Topic(start)->firstChild : 0;
  if (path[0] == '/') ++path;
  // Holds only for a path that is empty from the beginning. A trailing slash as in "units/"
  // reaches the loop with an empty component instead, which matches only an empty id.
  if (!*path) return level;
  while (true) {
    const char* slash = std::strchr(path, '/');
    const size_t n = slash ? size_t(slash - path) : std::strlen(path);
    int32_t found = 0;
    for (int32_t t = level; t; t = m_topics[size_t(t)].next) {
      const char* id = Text(m_topics[size_t(t)].id);
      // The component is not terminated in the path, so the lengths are compared first; "arch" (4)
      // therefore does not match "archer" (6).
      if (std::strlen(id) == n && std::memcmp(id, path, n) == 0) {
        found = t;
        break;
      }
    }
    // Stops at the first component that fails, or at the last one, whose topic is the answer.
    if (!found || !slash) return found;
    path = slash + 1;
    level = m_topics[size_t(found)].firstChild;
  }
}

// ---- the window ----

namespace {

// The clip window: a plain window over the list's area that hands every
// message and key to the help window unchanged and ignores the mouse.
class CHelpClip : public CWindow {
 public:
  CHelpClip(CWindow* parent, const TShortRect& rect) : CWindow(parent, &rect, kWsVisible | kWsTransparent) {}
  const char* GetClassName() const override { return "CWindow"; }
  // The list's parent is this clip window once LoadHelpXml has moved it, so its selection and
  // wheel messages reach the help window only through this forwarding.
  int32_t OnMessage(HeapMessage* msg) override { return Parent() ? Parent()->OnMessage(msg) : 0; }
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override {
    if (Parent()) Parent()->OnNotify(code, value1, value2);
  }
  void OnMouseNotify(uint32_t, TShortPoint) override {}
};

// Falls back to the list's normal font when no bold font is available.
CWideFont* EntryFont(CUISList* list, uint32_t flags) {
  return (flags & kHelpLargeFont) && list->GetBoldFont() ? list->GetBoldFont() : list->GetFont();
}

// A row's userData is its index into m_shown. Null when there is no window, no such row or no such
// entry, and both callbacks then leave the row without content.
const CUIHelpWnd::ShownEntry* ShownOf(CUISList* list, uint32_t index) {
  const UIListItem* item = list->GetItem(index);
  if (!g_helpWindow || !item || item->userData >= g_helpWindow->Shown().size()) return nullptr;
  return &g_helpWindow->Shown()[item->userData];
}

// The picture's width plus a gap of 10 pixels before the text; without a picture the text starts
// at the left edge.
int32_t PictureWidth(const CUIHelpWnd::ShownEntry& e) { return e.picture ? e.picture->GetWidth() + 10 : 0; }

// Wraps the text into the given width without a device context to learn its size. Font and layout
// arguments must stay the same as in DrawHelpItem, or the measured row would not fit the drawn
// text.
void MeasureText(CUISList* list, const CUIHelpWnd::ShownEntry& e, int32_t width, TShortPoint* size) {
  const std::u16string wide = [&] {
    // UTF-16 never needs more units than UTF-8 has bytes, so the byte count plus a terminator is
    // enough room.
    std::u16string w(e.text.size() + 1, u'\0');
    if (!Utf8ToWide(w.data(), uint32_t(w.size()), e.text.c_str(), -1)) return std::u16string();
    w.resize(std::char_traits<char16_t>::length(w.c_str()));
    return w;
  }();
  // Right edges are inclusive, so a width of 200 ends at 199; a width below 1 counts as 1. The
  // bottom of 32000 leaves the height practically open while fitting int16_t.
  const TShortRect r{0, 0, int16_t(std::max(1, width) - 1), 32000};
  *size = TShortPoint{0, 0};
  DrawWrappedTextW(r, size, EntryFont(list, e.flags), wide.c_str(), int32_t(wide.size()), nullptr, -1, -1,
                   (e.flags & kHelpHCenter) != 0, false, true, true);
}

void MeasureHelpItem(CUISList* list, uint32_t index, TShortPoint* size) {
  const CUIHelpWnd::ShownEntry* e = ShownOf(list, index);
  const int32_t width = list->Rect().right - list->Rect().left + 1;
  // Stays as the answer when the row has no entry: full width and one pixel high.
  size->x = int16_t(width), size->y = 1;
  if (!e) return;
  const int32_t p = PictureWidth(*e);
  TShortPoint text{0, 0};
  // The width left for the text must match the one DrawHelpItem computes, or the lines would wrap
  // differently there.
  MeasureText(list, *e, width - p - 1, &text);
  const int32_t picture = e->picture ? e->picture->GetHeight() : 0;
  // The taller of text and picture decides. Text of 30, a picture of 48 and a spacing of 10 give
  // 58. The clamp keeps the row at least one pixel high and within int16_t.
  size->y = int16_t(std::clamp(std::max<int32_t>(text.y, picture) + e->vspacing, 1, 32000));
}

void DrawHelpItem(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect) {
  const CUIHelpWnd::ShownEntry* e = ShownOf(list, index);
  if (!e) return;
  const int32_t p = PictureWidth(*e);
  // The spacing lies above the content, so this is the height left below it. In a row of 58 with a
  // spacing of 10 it is 48, and a vertically centred text of 30 starts (48 - 30) / 2 = 9 pixels
  // further down.
  const int32_t height = rect.bottom - rect.top + 1 - e->vspacing;
  if (e->picture) {
    const int32_t h = e->picture->GetHeight();
    const int32_t y = rect.top + e->vspacing + ((e->flags & kHelpVCenter) ? (height - h) / 2 : 0);
    e->picture->Draw(dc, rect.left, y, e->picture->GetWidth(), h, 0, 0);
  }
  TShortPoint size{0, 0};
  const int32_t width = rect.right - rect.left + 1 - p - 1;
  // Measured again because vertical centring needs the text's height before it can be drawn.
  MeasureText(list, *e, width, &size);
  std::u16string wide(e->text.size() + 1, u'\0');
  if (!Utf8ToWide(wide.data(), uint32_t(wide.size()), e->text.c_str(), -1)) return;
  wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
  const int32_t top = rect.top + e->vspacing + ((e->flags & kHelpVCenter) ? (height - size.y) / 2 : 0);
  const TShortRect r{int16_t(rect.left + p), int16_t(top), int16_t(rect.left + p + std::max(1, width) - 1),
                     rect.bottom};
  DrawWrappedTextW(r, &size, EntryFont(list, e->flags), wide.c_str(), int32_t(wide.size()), dc,
                   list->TextPixel(0), -1, (e->flags & kHelpHCenter) != 0, false, true, true);
}

// Null for an empty name or a file that does not load; the entry is then shown as text only.
std::unique_ptr<CBitmapImage> LoadPicture(const char* file, bool threeFrames) {
  if (!file || !*file) return nullptr;
  auto image = std::make_unique<CBitmapImage>();
  if (image->LoadFromFile(file, threeFrames ? 3 : 1, 1) || !image->GetBitmap()) return nullptr;
  // The top-left pixel's colour is transparent.
  image->SetProperty(IMAGE_PROP_TRANSPARENT, uintptr_t(image->GetBitmap()->GetPixel(0, 0)));
  return image;
}

}  // namespace

// Registers the window at once, since the list callbacks and OpenUpdateHelp find it through this
// pointer.
CUIHelpWnd::CUIHelpWnd(CWindow* parent) : CUITemplateDlg(parent) { g_helpWindow = this; }

CUIHelpWnd::~CUIHelpWnd() {
  // Keeps the place in the current topic, so that reopening without a path returns to the same
  // spot.
  if (g_historyIndex >= 0 && size_t(g_historyIndex) < g_history.size())
    g_history[size_t(g_historyIndex)].position = m_scroll ? m_scroll->GetPos() : m_position;
  if (g_helpWindow == this) g_helpWindow = nullptr;
}

// Makes the topic current and fills m_shown, but leaves rows, scroll bar and buttons to Refresh.
// False leaves everything as it was. For the topic already shown it returns true at once and
// ignores `position`.
bool CUIHelpWnd::ShowTopic(int32_t topic, int32_t position) {
  if (!m_document.loaded || !m_document.Topic(topic)) return false;
  if (topic == m_topic) return true;
  // g_historyIndex must still name the topic being left here, which is why callers move it only
  // after this call.
  if (g_historyIndex >= 0 && size_t(g_historyIndex) < g_history.size() && m_scroll)
    g_history[size_t(g_historyIndex)].position = m_scroll->GetPos();
  // The rows refer to m_shown by index, so they go before the entries do.
  if (m_list) m_list->DeleteItems(0, m_list->GetCount(), false);
  m_shown.clear();
  m_topic = topic;
  // Not yet limited to the topic's height; Refresh does that once the rows are measured.
  m_position = position;
  for (int32_t e = m_document.Topic(topic)->firstEntry; e; e = m_document.Entry(e)->next) {
    const HelpEntry& entry = *m_document.Entry(e);
    ShownEntry shown;
    shown.picture = LoadPicture(m_document.Text(entry.picture), entry.flags & kHelpThreeFrames);
    shown.text = m_document.Text(entry.text);
    shown.link = m_document.Text(entry.link);
    shown.vspacing = entry.vspacing;
    shown.flags = entry.flags;
    m_shown.push_back(std::move(shown));
  }
  return true;
}

void CUIHelpWnd::GoToTopic(int32_t topic) {
  if (!topic || !ShowTopic(topic, 0)) return;
  // A new visit drops what Forward could reach. With four entries and index 1, two are kept, the
  // new one becomes the third and the index 2. From -1 this empties the vector.
  g_history.resize(size_t(g_historyIndex + 1));
  g_history.push_back({topic, 0});
  ++g_historyIndex;
  Refresh();
}

// Null resumes the current history entry, or shows the first topic when there is none. Anything
// else is a web address or a topic path, and "" is a path too: the first child of the shown topic.
// False means that the shown topic did not change.
bool CUIHelpWnd::FollowLink(const char* link) {
  if (!m_document.loaded) return false;
  // The scheme is matched in lower case only and needs at least two more characters after its
  // seven. Anything else goes on as a topic path.
  if (link && std::strlen(link) > 8 && std::strncmp(link, "http://", 7) == 0) {
    (g_opener ? g_opener : os::OpenLink)(link);
    return true;
  }
  int32_t topic = 0, position = 0;
  const bool given = link != nullptr;
  const bool noHistory = g_historyIndex < 0 || size_t(g_historyIndex) >= g_history.size();
  if (given) {
    // In a new window m_topic is 0, so even a relative path starts at the top level.
    topic = m_document.FindTopic(m_topic, link);
  } else if (noHistory) {
    topic = m_document.firstTopic;
  } else {
    topic = g_history[size_t(g_historyIndex)].topic;
    position = g_history[size_t(g_historyIndex)].position;
  }
  if (!topic || !ShowTopic(topic, position)) return false;
  // Resuming returns to an entry that is already in the history, so it must not add another.
  if (given || noHistory) {
    g_history.resize(size_t(std::max(0, g_historyIndex + 1)));
    g_history.push_back({topic, 0});
    g_historyIndex = static_cast<int32_t>(g_history.size()) - 1;
  }
  Refresh();
  return true;
}

// Rebuilds the rows from m_shown, sizes the list to hold all of them, places it for m_position and
// updates the buttons. Does nothing until LoadHelpXml has set the list and the clip window.
void CUIHelpWnd::Refresh() {
  if (!m_list || !m_clip) return;
  m_list->DeleteItems(0, m_list->GetCount(), false);
  // The rows are new, so the same row number may now carry another link and must be able to fire.
  m_followed = -1;
  int32_t total = m_document.vspacing;
  for (size_t i = 0; i < m_shown.size(); ++i) {
    m_list->InsertItem(nullptr, nullptr, i, 0, m_list->GetCount(), i + 1 == m_shown.size());
    TShortPoint size{0, 0};
    MeasureHelpItem(m_list, uint32_t(i), &size);
    // With a document spacing of 6 and rows of 20 and 30 the total is 6 + 22 + 32 = 60.
    total += size.y + kRowGap;
  }
  const TShortRect clip = m_clip->Rect();
  const int32_t clipHeight = clip.bottom - clip.top + 1;
  if (m_scroll) {
    // The range ends where the last row meets the clip's bottom: a total of 900 in a clip of 300
    // scrolls up to 600, with a page of 270. Content shorter than the clip gives a range of 0.
    m_scroll->SetRange(0, std::max(0, total - clipHeight), clipHeight * 9 / 10, kWheelLine, true);
    m_scroll->SetPos(m_position, true);
    // Read back because the scroll bar limits the position to its range.
    m_position = m_scroll->GetPos();
  }
  // The list is as tall as its whole content and shifted up behind the clip: clip top 100 and
  // position 240 put its top at -140. The bottom is capped so that it fits int16_t.
  const TShortRect list{clip.left, int16_t(clip.top - m_position), clip.right,
                        int16_t(std::min(32000, clip.top - m_position + total - 1))};
  m_list->SetRect(list, true, false);
  m_list->SetItemCount(m_list->GetCount(), true);
  const HelpTopic* shown = m_document.Topic(m_topic);
  const bool back = g_historyIndex > 0 && size_t(g_historyIndex) <= g_history.size() &&
                    g_history[size_t(g_historyIndex - 1)].topic;
  const bool forward = g_historyIndex + 1 >= 1 && size_t(g_historyIndex + 1) < g_history.size() &&
                       g_history[size_t(g_historyIndex + 1)].topic;
  int32_t previous = 0;
  if (shown) {
    const int32_t first = shown->parent ? m_document.Topic(shown->parent)->firstChild : m_document.firstTopic;
    // Siblings are linked forwards only, so the previous one is found by walking from the first;
    // for the first sibling the result stays 0.
    for (int32_t t = first; t && t != m_topic; t = m_document.Topic(t)->next) previous = t;
  }
  const struct {
    uint32_t id;
    bool on;
  } buttons[] = {{kHelpBack, back},
                 {kHelpForward, forward},
                 {kHelpUp, shown && shown->parent},
                 {kHelpPrevious, previous != 0},
                 {kHelpNext, shown && shown->next},
                 {kHelpContents, m_document.firstTopic && m_document.firstTopic != m_topic}};
  // The second argument sets style bits and the third clears them, so each button gets exactly one
  // of the two.
  for (const auto& b : buttons) ModifyChildStyle(b.id, b.on ? 0 : kUiDisabled, b.on ? kUiDisabled : 0, true);
}

// Moves within the history without changing its entries. An index before the first or past the
// last is ignored, so Back and Forward need no check of their own.
void CUIHelpWnd::ShowHistory(int32_t index) {
  if (index < 0 || size_t(index) >= g_history.size()) return;
  if (!ShowTopic(g_history[size_t(index)].topic, g_history[size_t(index)].position)) return;
  g_historyIndex = index;
  Refresh();
}

// Scrolls by moving the list window behind the clip; the rows are neither rebuilt nor measured
// again.
void CUIHelpWnd::ScrollTo(int32_t position) {
  if (m_scroll) {
    m_scroll->SetPos(position, true);
    position = m_scroll->GetPos();
  }
  m_position = position;
  if (m_list && m_clip) {
    TShortRect r = m_list->Rect();
    // The difference of the inclusive edges, not the pixel height, so adding it to the new top
    // keeps the size unchanged.
    const int32_t height = r.bottom - r.top;
    r.top = int16_t(m_clip->Rect().top - position);
    r.bottom = int16_t(r.top + height);
    m_list->SetRect(r, true, false);
    m_clip->Invalidate(nullptr, true);
  }
}

void CUIHelpWnd::CloseWindow() {
  ModifyStyle(0, kUiVisible, true);
  Invalidate(nullptr, true);
  // The object is gone after this, so callers must return without touching any member.
  delete this;
}

int32_t CUIHelpWnd::OnMessage(HeapMessage* msg) {
  const uint32_t code = msg->id;
  // A notification counts the same whether it arrives directly or passed on by another window,
  // which adds kUiPassedOn to the code.
  if (code == kUiMsgNotify || code == kUiMsgNotify + kUiPassedOn) {
    const HelpTopic* shown = m_document.Topic(m_topic);
    switch (static_cast<uint32_t>(msg->param1)) {
      case kHelpClose: CloseWindow(); return 0;
      case kHelpBack: ShowHistory(g_historyIndex - 1); return 0;
      case kHelpForward: ShowHistory(g_historyIndex + 1); return 0;
      // At the top level the parent is 0, which GoToTopic ignores.
      case kHelpUp: GoToTopic(shown ? shown->parent : 0); return 0;
      case kHelpPrevious: {
        int32_t previous = 0;
        const int32_t first = shown && shown->parent ? m_document.Topic(shown->parent)->firstChild : m_document.firstTopic;
        for (int32_t t = first; shown && t && t != m_topic; t = m_document.Topic(t)->next) previous = t;
        GoToTopic(previous);
        return 0;
      }
      case kHelpNext: GoToTopic(shown ? shown->next : 0); return 0;
      case kHelpContents:
        // ShowTopic accepts the topic already shown, so without this test GoToTopic would add a
        // second history entry for it.
        if (m_document.firstTopic != m_topic) GoToTopic(m_document.firstTopic);
        return 0;
      default: break;
    }
  }
  if ((code == kListMsgSelection || code == kListMsgSelection + kUiPassedOn) && m_list) {
    // One click can report a deselection and a selection: the link follows
    // once per newly selected entry.
    const int32_t selected = m_list->GetFirstSelected();
    if (selected == m_followed) return 0;
    // Set before the link is followed, because Refresh resets it to -1 for the new topic's rows;
    // set afterwards, it would block the row with the same number there.
    m_followed = selected;
    const UIListItem* item = selected >= 0 ? m_list->GetItem(uint32_t(selected)) : nullptr;
    if (item && item->userData < m_shown.size() && !m_shown[item->userData].link.empty()) {
      // A copy is needed: ShowTopic clears m_shown while FollowLink is still running, which would
      // destroy the string under it.
      const std::string link = m_shown[item->userData].link;
      FollowLink(link.c_str());
    }
    return 0;
  }
  if (code == 0x1200 + kUiPassedOn) {
    const int32_t notches = static_cast<int32_t>(static_cast<intptr_t>(msg->param2));
    // Positive notches scroll towards the top. Three notches down (-3) add 20 * 3 * 4 = 240
    // pixels, and ScrollTo limits the result.
    ScrollTo(m_position - kWheelLine * notches * 4);
    return 0;
  }
  if ((code == kScrollMsgPage || code == kScrollMsgLine || code == kScrollMsgTrack) && m_scroll &&
      msg->sender.kind == kMsgAddrWindow && reinterpret_cast<CWindow*>(msg->sender.ptr) == m_scroll) {
    // The message carries the new position itself, not a distance.
    ScrollTo(static_cast<int32_t>(msg->param1));
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CUIHelpWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  // Closes on the release of Esc, not on the press; the key code is in the low 16 bits.
  if ((code == kUiKeyUp || code == kUiKeyUp + kUiPassedOn) && (value1 & 0xFFFF) == 27) {
    CloseWindow();
    return;
  }
  CUITemplateDlg::OnNotify(code, value1, value2);
}

// ---- opening ----

const char* LoadHelpXml(CUIHelpWnd* window, const char* helpFile) {
  if (g_config.disableHelp) return ERR_UNKNOWN;
  // The detailed error goes to the log only; the caller gets ERR_UNKNOWN for any load failure.
  if (const char* err = window->m_document.Load(helpFile)) {
    GetLog()->Error("Help %s: %s", helpFile ? helpFile : "", err);
    return ERR_UNKNOWN;
  }
  // The layout must be loaded by now, as these controls come from it. Either may be missing, and
  // later code checks for null.
  window->m_list = window->FindChildAs<CUISList>(kHelpList);
  window->m_scroll = window->FindChildAs<CUIScroll>(kHelpScroll);
  if (window->m_list) window->m_list->SetCallbacks(DrawHelpItem, MeasureHelpItem);
  ArrangeTitleOrnaments(window, kUiIdTitle, kUiIdLeftOrnament, kUiIdRightOrnament);
  if (CDesktop* desktop = window->Desktop()) desktop->SetFocus(window);
  window->OnCreate();
  if (CDesktop* desktop = window->Desktop()) {
    const TShortRect d = desktop->Rect(), r = window->Rect();
    // The shift between the two midpoints. On a desktop from 0 to 799, a window from 100 to 499
    // has its middle at 299 against 399, so it moves by 100 to 200..599.
    const int32_t dx = (d.left + d.right) / 2 - (r.left + r.right) / 2;
    const int32_t dy = (d.top + d.bottom) / 2 - (r.top + r.bottom) / 2;
    window->SetRect(TShortRect{int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx),
                               int16_t(r.bottom + dy)},
                    true, true);
  }
  if (window->m_list) {
    // Created after centring, so it takes over the list's final rectangle; the list then becomes
    // its child and can move behind it.
    window->m_clip = new CHelpClip(window, window->m_list->Rect());
    window->m_list->SetParent(window->m_clip, false);
    if (CDesktop* desktop = window->Desktop()) desktop->SetFocus(window->m_list);
  }
  return nullptr;
}

// An open window is reused with the document it has; `layout` and `helpFile` matter only when a
// new one is created.
const char* OpenUpdateHelp(const char* path, const char* layout, const char* helpFile) {
  if (!g_helpWindow) {
    CDesktop* desktop = GetAppDesktop();
    if (!desktop) return ERR_NOTFOUND;
    auto* window = new CUIHelpWnd(desktop);
    const char* err = window->LoadLayout(layout, nullptr, nullptr, GameControlRegistry);
    if (!err) err = LoadHelpXml(window, helpFile);
    if (err) {
      GetLog()->Error("Help window %s: %s", layout ? layout : "", err);
      // The destructor clears g_helpWindow, so the next call starts afresh.
      delete window;
      return err;
    }
    window->ModifyStyle(kUiVisible, 0, true);
  }
  // A path that matches nothing is retried as "". That fails too when the shown topic has no
  // children, and a window that was already open keeps its topic.
  if (!g_helpWindow->FollowLink(path) && !g_helpWindow->FollowLink("")) return ERR_UNKNOWN;
  return nullptr;
}

const char* OpenHelp(const char* topic) {
  // Recorded before the attempt, so requests that fail count as well.
  g_lastTopic = topic ? topic : "";
  ++g_openCount;
  // Empty becomes null because FollowLink resumes the history for null but takes "" as a path.
  return OpenUpdateHelp(topic && *topic ? topic : nullptr, "gameini/Help/Help.ini", "CurrentLang/help.xml");
}

CUIHelpWnd* GetHelpWindow() { return g_helpWindow; }

void ForgetHelpHistory() {
  g_history.clear();
  // An index left behind would point into an empty history, so both are reset together.
  g_historyIndex = -1;
}

int32_t GetHelpHistoryIndex() { return g_historyIndex; }

// Null is stored as it is; FollowLink picks os::OpenLink when it finds no opener.
void SetHelpLinkOpener(HelpLinkOpener opener) { g_opener = opener; }

const std::string& GetLastHelpTopic() { return g_lastTopic; }
uint32_t GetHelpOpenCount() { return g_openCount; }
void ResetHelpRecord() {
  g_lastTopic.clear();
  g_openCount = 0;
}
