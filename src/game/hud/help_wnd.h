// The help window: a tree of topics read from a help file (normally
// "CurrentLang/help.xml") shown in a dialog laid out by "gameini/Help/Help.ini".
//
// HelpDocument is the parsed file: topics and entries as 1-based records
// (0 = none) linked in document order, their texts in one pool. A topic holds
// entries and nested topics; an entry is an optional picture beside a wrapped
// text and may link to a topic path ("units/archer", "/units") or to a web
// page ("http://..."), which goes to the platform's link opener.
//
// CUIHelpWnd shows one topic at a time in a list that sits in a clip window
// and moves under it as the scroll bar or the wheel scrolls; it keeps a
// history (back, forward) that survives closing. At most one help window
// exists. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialog.h"

class CBitmapImage;
class CUISList;
class CUIScroll;

// Topic flags and entry flags.
constexpr uint32_t kHelpVCenter = 2;
constexpr uint32_t kHelpHCenter = 4;
constexpr uint32_t kHelpLargeFont = 1;
constexpr uint32_t kHelpThreeFrames = 8;

enum HelpControl : uint32_t {
  kHelpList = 0x1012,
  kHelpScroll = 0x1014,
  kHelpClose = 0x1011,
  kHelpBack = 0x1021,
  kHelpForward = 0x1022,
  kHelpUp = 0x1023,
  kHelpPrevious = 0x1024,
  kHelpNext = 0x1025,
  kHelpContents = 0x1026,
};

struct HelpTopic {
  uint32_t id = 0;  // text offsets into the pool (0 none)
  int32_t parent = 0, next = 0, firstChild = 0, firstEntry = 0;
  uint32_t flags = 0;
};

struct HelpEntry {
  uint32_t text = 0, picture = 0, link = 0;
  int32_t next = 0;
  int32_t vspacing = 10;
  uint32_t flags = 0;
};

// The text as the help file's entries keep it: blanks, line breaks and
// ideographic spaces trimmed at both ends; inside, a run of them becomes
// one blank, or one newline per line break (CR, LF, CR LF and LF CR each
// count once) when it holds any. Tabs stay.
std::string NormaliseHelpText(const char* text, size_t length);

class HelpDocument {
 public:
  // Reads the file (chunks of 2048 bytes). The reader's error name on a
  // parse or file error; the document is loaded only on success.
  const char* Load(const char* path);
  // The same over bytes in memory (tests, fuzzing, benchmarks).
  const char* Parse(const char* bytes, size_t size);

  // The topic of `path` ("a/b"; a leading "/" or a start of 0 searches from
  // the top level, else among start's children; ids match exactly); 0 when
  // none. An empty path gives the first topic of the starting level.
  int32_t FindTopic(int32_t start, const char* path) const;
  // A pooled text; "" for 0 or an offset outside the pool.
  const char* Text(uint32_t offset) const;
  const HelpTopic* Topic(int32_t index) const;
  const HelpEntry* Entry(int32_t index) const;
  int32_t TopicCount() const { return static_cast<int32_t>(m_topics.size()) - 1; }
  int32_t EntryCount() const { return static_cast<int32_t>(m_entries.size()) - 1; }

  int32_t firstTopic = 0;
  bool loaded = false;
  std::string language;
  int32_t vspacing = 10;

 private:
  friend class HelpReader;
  uint32_t Pool(const std::string& text);
  std::vector<HelpTopic> m_topics{HelpTopic()};
  std::vector<HelpEntry> m_entries{HelpEntry()};
  std::string m_pool{'\0'};
};

class CUIHelpWnd : public CUITemplateDlg {
 public:
  // Answers "CUIDialog" as its class name.
  const char* GetClassName() const override { return "CUIDialog"; }

  explicit CUIHelpWnd(CWindow* parent);
  // Stores the scroll position into the history and keeps the history for
  // the next window.
  ~CUIHelpWnd() override;

  bool ShowTopic(int32_t topic, int32_t position);
  bool FollowLink(const char* link);
  void GoToTopic(int32_t topic);
  void Refresh();

  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;

  HelpDocument& Document() { return m_document; }
  int32_t ShownTopic() const { return m_topic; }
  int32_t ScrollPosition() const { return m_position; }
  CUISList* List() const { return m_list; }
  CWindow* ClipWindow() const { return m_clip; }

  struct ShownEntry {
    std::unique_ptr<CBitmapImage> picture;
    std::string text, link;
    int32_t vspacing = 0;
    uint32_t flags = 0;
  };
  const std::vector<ShownEntry>& Shown() const { return m_shown; }

 private:
  friend const char* LoadHelpXml(CUIHelpWnd* window, const char* helpFile);
  void ShowHistory(int32_t index);
  void ScrollTo(int32_t position);
  void CloseWindow();

  HelpDocument m_document;
  int32_t m_topic = 0;
  int32_t m_position = 0;
  std::vector<ShownEntry> m_shown;
  CUISList* m_list = nullptr;
  CUIScroll* m_scroll = nullptr;
  CWindow* m_clip = nullptr;
  int32_t m_followed = -1;  // the list entry whose link was last followed
};

// Reads the help file into the window and finishes it (list callbacks,
// title, focus, saved history, centring, clip window). "Unknown error" with
// Config.ini [system] DisableHelp set or a file that does not load.
const char* LoadHelpXml(CUIHelpWnd* window, const char* helpFile);
// Opens the window at `path` with other files (the update notice uses
// "gameini/Help/Update.ini" and "./update.xml"); null or an error name, no
// window remaining after an error.
const char* OpenUpdateHelp(const char* path, const char* layout, const char* helpFile);
// The window, when one is open.
CUIHelpWnd* GetHelpWindow();
// The browsing history kept across openings (tests): entries and index.
void ForgetHelpHistory();
int32_t GetHelpHistoryIndex();
// Where web links go (os::OpenLink unless a test sets another); null
// restores it.
typedef bool (*HelpLinkOpener)(const char* link);
void SetHelpLinkOpener(HelpLinkOpener opener);
