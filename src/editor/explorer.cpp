/*
 * Opens and runs the editor's explorer windows and the property panels inside them, around two
 * shared lists: the open panels and the open windows. An item creates its panel in the window that
 * holds its tree; the panel fills its controls, reports itself to that window, and from then on
 * its own repeating tick writes edits back and passes their change texts to the other listed
 * panels. A window's tree is put together from a root item, a map item and a table of branch
 * builders, so makers and builders take effect only if they are set before the tree is built. The
 * path functions look up a slash-joined path separately in each window's tree and skip windows
 * where it leads nowhere.
 */
#include "editor/explorer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "editor/adventure_panel.h"
#include "editor/curmap_panel.h"
#include "editor/edit_game.h"
#include "editor/editor_key_filter.h"
#include "foundation/message_heap.h"
#include "foundation/translation_table.h"
#include "game/hud/game_control_registry.h"
#include "game/objects/script_obj.h"
#include "persist/object_handles.h"
#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "text/language.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/control.h"
#include "ui/text_w.h"

const char CUIAdvBrowseable::s_className[] = "CUIAdvBrowseable";
const char CUIAdvPropertyDlg::s_className[] = "CUIAdvPropertyDlg";
const char CUIAdvExplorerDlg::s_className[] = "CUIAdvExplorerDlg";

namespace {

// The two placeholders are the controls a panel docks at, one for each mode of the explorer
// window; TogglePanel moves the panel between them.
constexpr uint32_t kNormalPlaceholder = 0x1007F, kCompactPlaceholder = 0x1007E;
constexpr uint32_t kTreeId = 0x100FA, kTitleId = 0x100BB, kModeButton = 0x5000;
constexpr uint32_t kNormalOnly[] = {0x4002, 0x4003, 0x4004, kTreeId, 0x5001};
constexpr uint32_t kCompactOnly = 0x5002;
constexpr uint32_t kPressLeft = 273, kPressRight = 289;
// Control events that filling a panel's controls leaves in the queue.
constexpr uint32_t kControlEvents[] = {0x2BABDE1, 0x1A000004, 0x1A000003, 0xD, 0xE, 0xB};
// Window size limits used while there is no panel, and also when the placeholder needed for the
// calculation is missing or does not stretch.
constexpr int16_t kNoPanelMinW = 320, kNoPanelMinH = 200, kNoPanelMaxW = 1024, kNoPanelMaxH = 768;

// Filled by the panel constructor and emptied by LeaveLists, so a retired panel is already out of
// it before it is deleted.
std::vector<CUIAdvPropertyPanel*> g_panels;
std::vector<CUIAdvPropertyDlg*> g_explorerExplorers;
ExplorerBranchBuilder g_builders[kBranchCount] = {};
// Null makers fall back to DefaultRoot and DefaultMapItem at the moment a tree is built.
ExplorerItemMaker g_rootMaker = nullptr;
ExplorerItemMaker g_mapItemMaker = nullptr;
// Offsets for the next window opened at (-1, -1); OpenExplorerDlg steps them.
int32_t g_cascade[2] = {20, 20};

void MarkModified() {
  if (CZNEditGame* game = GetEditGame()) game->SetModified();
}

// A press counts both with its plain code and with kUiPassedOn added to it.
bool IsPress(uint32_t code) {
  return code == kPressLeft || code == kPressRight || code == kPressLeft + kUiPassedOn ||
         code == kPressRight + kUiPassedOn;
}

// Compares addresses only and never looks into the panel, so it can be asked about a pointer from
// an older copy of the list whose panel may be gone.
bool IsOpenPanel(CUIAdvPropertyPanel* panel) {
  return std::find(g_panels.begin(), g_panels.end(), panel) != g_panels.end();
}

// OnChange of every open panel but `sender`, each still open when its turn comes
// (a receiver may close panels, such as a map switch rebuilding the trees).
void SendToOthers(CUIAdvPropertyPanel* sender, const std::string& text) {
  // The loop walks a copy because a receiver can add to or remove from g_panels; panels opened
  // during the loop are not called for this text.
  const std::vector<CUIAdvPropertyPanel*> panels = g_panels;
  for (CUIAdvPropertyPanel* p : panels)
    if (p != sender && IsOpenPanel(p)) p->OnChange(text);
}

CUIControl* ControlOf(CWindow* window, uint32_t id) {
  CWindow* w = window->FindChild(static_cast<int32_t>(id));
  return w ? KindOf<CUIControl>(w) : nullptr;
}

// Rectangles include their right and bottom edges, hence the + 1: left 10 and right 19 make a
// width of 10. Code that builds a rectangle from a size subtracts 1 in turn.
int16_t Width(const TShortRect& r) { return static_cast<int16_t>(r.right - r.left + 1); }
int16_t Height(const TShortRect& r) { return static_cast<int16_t>(r.bottom - r.top + 1); }

std::string TranslateText(const std::string& text, const char* context) {
  return g_gameTranslation ? g_gameTranslation->Translate(text.c_str(), context) : text;
}

// The text an item answers to in a path: its id text if it has one, otherwise its caption,
// otherwise an empty string. Changing the caption of an item without id text therefore changes its
// path.
const char* KeyOf(CBrowseable* item) {
  if (CUIAdvBrowseable* adv = KindOf<CUIAdvBrowseable>(item))
    if (adv->GetIdText()) return adv->GetIdText();
  CUITreeBrowseable* tree = KindOf<CUITreeBrowseable>(item);
  return tree && tree->GetCaption() ? tree->GetCaption() : "";
}

CUITreeBrowser* BrowserOf(CUIAdvPropertyDlg* dlg) {
  CUIAdvExplorerDlg* explorer = KindOf<CUIAdvExplorerDlg>(dlg);
  return explorer ? explorer->GetBrowser() : nullptr;
}

CUIAdvBrowseable* DefaultRoot(int32_t rootKind) { return MakeAdventureRootItem(rootKind); }

CUIAdvBrowseable* DefaultMapItem(int32_t rootKind) { return MakeCurMapItem(rootKind); }

void Build(ExplorerBranch branch, CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind) {
  if (g_builders[branch]) g_builders[branch](browser, parent, rootKind);
}

// Order ignores case, and a missing caption sorts as an empty one, ahead of the others.
int CompareCaptions(UITreeItem* a, UITreeItem* b) {
  return strcasecmp(a->caption ? a->caption : "", b->caption ? b->caption : "");
}

}  // namespace

// ---- items ----

CUIAdvBrowseable::CUIAdvBrowseable(const char* caption, const char* layout, const char* idText,
                                   bool noTranslate)
    : CUIPanelBrowseable(caption, layout, !noTranslate) {
  SetIdText(idText);
}

// A virtual call from a destructor stays in this class, so an override of ClosePanel in a derived
// item does not run here.
CUIAdvBrowseable::~CUIAdvBrowseable() { ClosePanel(); }

// Null and empty are kept apart: after null, GetIdText answers null and KeyOf falls back to the
// caption, while an empty text is still an id.
void CUIAdvBrowseable::SetIdText(const char* text) {
  m_hasId = text != nullptr;
  m_id = text ? text : "";
}

void CUIAdvBrowseable::SetIdNumber(uint16_t number) { SetIdText(std::to_string(number).c_str()); }

// Needs an item that already sits in a tree whose browser has a parent window, since that window
// becomes the panel's parent; otherwise nothing opens. A panel still open is closed first so that
// its edits are written and sent. The layout has to be loaded before OnCreate, because OnCreate
// refreshes the controls. With an empty layout name the panel exists but OnCreate is not called,
// so it is neither refreshed nor handed to the window.
void CUIAdvBrowseable::OpenPanel() {
  CUITreeBrowser* tree = GetBrowser() ? GetBrowser()->AsTreeBrowser() : nullptr;
  CWindow* holder = tree ? tree->Parent() : nullptr;
  if (!holder) return;
  if (m_panel) ClosePanel();
  CUIAdvPropertyPanel* panel = CreatePanel(holder);
  if (!panel) return;
  m_panel = panel;
  if (m_layout[0] == 0) return;
  panel->LoadLayout(m_layout, nullptr, nullptr, GameControlRegistry);
  panel->OnCreate();
}

void CUIAdvBrowseable::OpenObjectPanel() {
  // "x" is not a number, so an item without id text yields 0xFFFF and the map view stays where it
  // is. An empty string would not do, as it parses to handle 0.
  const uint16_t handle = ParseHandleText(GetIdText() ? GetIdText() : "x");
  if (handle != 0xFFFF)
    if (CZNScriptObj* obj = KindOf<CZNScriptObj>(GetObjectByHandle(handle)))
      if (CZNEditGame* game = GetEditGame()) game->CenterViewOnObject(obj);
  // The qualified call skips overrides, so a derived OpenPanel can call OpenObjectPanel without
  // calling itself again.
  CUIAdvBrowseable::OpenPanel();
}

// The apply step has to come before the base call: once Retire has cleared the dirty flag and the
// pending texts, ApplyStep has nothing left to write or send.
void CUIAdvBrowseable::ClosePanel() {
  if (m_panel) m_panel->ApplyPending();
  CUIPanelBrowseable::ClosePanel();
}

// ---- panels ----

CUIAdvPropertyPanel::CUIAdvPropertyPanel(CWindow* parent, CBrowseable* owner, uint32_t interval)
    : CUIBrowseablePanel(parent, owner, kNormalPlaceholder, 3), m_interval(interval) {
  // Starts the tick chain. Each handled tick posts the next one, so only one may be started per
  // panel; an interval of 0 means no ticks and immediate applying.
  if (m_interval) PostWindowMessage(this, kExplorerApplyTick, 0, 0, m_interval);
  g_panels.push_back(this);
}

CUIAdvPropertyPanel::~CUIAdvPropertyPanel() { LeaveLists(); }

// Runs from Retire and again from the destructor. The second run finds the panel gone from the
// list and the window no longer pointing at it. The GetPanel check keeps an old panel from
// clearing a newer one that has taken its place in the window.
void CUIAdvPropertyPanel::LeaveLists() {
  g_panels.erase(std::remove(g_panels.begin(), g_panels.end(), this), g_panels.end());
  if (CUIAdvPropertyDlg* dlg = Parent() ? KindOf<CUIAdvPropertyDlg>(Parent()) : nullptr)
    if (dlg->GetPanel() == this) dlg->SetPanel(nullptr);
}

// Unsent edits are dropped here, not applied. A tick still in the queue does nothing when it
// arrives: the dirty flag is clear and the zero interval posts no successor.
void CUIAdvPropertyPanel::Retire() {
  m_interval = 0;  // no more ticks
  m_pending.clear();
  m_dirty = 0;
  LeaveLists();
  CUIBrowseablePanel::Retire();
}

// The window learns of the panel last, after the refresh; for an explorer window SetPanel then
// recomputes the size limits from this panel.
void CUIAdvPropertyPanel::OnCreate() {
  CUIBrowseablePanel::OnCreate();
  Refresh();
  if (CUIAdvPropertyDlg* dlg = Parent() ? KindOf<CUIAdvPropertyDlg>(Parent()) : nullptr)
    dlg->SetPanel(this);
}

int32_t CUIAdvPropertyPanel::OnMessage(HeapMessage* msg) {
  if (msg->id == kExplorerApplyTick) {
    ApplyStep();
    // The interval is read after the step, so a panel that was retired during it does not post
    // another tick.
    if (m_interval) PostWindowMessage(this, kExplorerApplyTick, 0, 0, m_interval);
    return 0;
  }
  return CUIBrowseablePanel::OnMessage(msg);
}

// With an interval of 0 the edit is applied and sent on the spot. Otherwise it only waits for the
// next tick: three edits that each report "GameProps" between two ticks leave one pending text,
// and lead to one Apply and one message to each other panel.
const char* CUIAdvPropertyPanel::NotifyChange(const std::string& text) {
  MarkModified();
  if (m_interval == 0) {
    Apply();
    SendToOthers(this, text);
    return nullptr;
  }
  // A text already pending still marks the panel dirty: a Refresh or an
  // early Apply between two edits clears the flag but not the texts.
  m_dirty = 1;
  if (std::find(m_pending.begin(), m_pending.end(), text) == m_pending.end()) m_pending.push_back(text);
  return nullptr;
}

// The whole formatted text is sent however long it is: long paths must
// still match the panels that know them.
const char* CUIAdvPropertyPanel::NotifyChangeF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first vsnprintf only measures and uses up its argument list, so it gets a copy and the
  // original is kept for the real formatting. For "%d" with 1234 it returns 4, the string gets 4
  // characters, and the size + 1 leaves room for the terminator. If formatting fails, an empty
  // text is passed on.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(&text[0], text.size() + 1, format, args);
  va_end(args);
  return NotifyChange(text);
}

// The shared end of a refresh: an override fills its controls first and then calls this, since
// events queued after the discard would stay in the queue. Clearing the flag keeps the next tick
// from writing freshly loaded values back. Pending texts are kept and go out with the next edit.
void CUIAdvPropertyPanel::Refresh() {
  m_dirty = 0;
  DiscardControlEvents();
}

const char* CUIAdvPropertyPanel::Apply() {
  m_dirty = 0;
  return nullptr;
}

// Queued messages are found by the address of the window they are meant for. Besides the panel
// itself, the drop-down lists of its combo boxes are covered, because each list is a window with
// events of its own. Only direct children of the panel are searched.
void CUIAdvPropertyPanel::DiscardControlEvents() {
  CMessageHeap* queue = Desktop() ? Desktop()->GetQueue() : nullptr;
  if (!queue) return;
  auto discard = [queue](CWindow* w) {
    for (uint32_t code : kControlEvents) queue->CancelByHandler(reinterpret_cast<uintptr_t>(w), code);
  };
  discard(this);
  for (CWindow* c = FirstChild(); c; c = c->Next())
    if (CUIComboBox* combo = KindOf<CUIComboBox>(c))
      if (CWindow* list = combo->GetList()) discard(list);
}

// Apply comes before the sending so that receivers read the new data. The flag is cleared before
// Apply, so an edit reported during Apply marks the panel dirty again for the next tick. The texts
// are swapped out first because a receiver may cause this panel to report a change, which must not
// alter the list being walked.
void CUIAdvPropertyPanel::ApplyStep() {
  if (!m_dirty) return;
  m_dirty = 0;
  Apply();
  std::vector<std::string> pending;
  pending.swap(m_pending);
  for (const std::string& text : pending) SendToOthers(this, text);
}

const std::vector<CUIAdvPropertyPanel*>& OpenPropertyPanels() { return g_panels; }

// For changes made outside a panel's own apply cycle: the text goes out at once and the sender's
// Apply is not run. A null sender leaves no panel out.
void BroadcastChange(CUIAdvPropertyPanel* sender, const std::string& text) {
  MarkModified();
  SendToOthers(sender, text);
}

// Unlike BroadcastChange this does not mark the game as modified, so it suits changes that are not
// edits.
void BroadcastToPropertyDialogs(const std::string& text) { SendToOthers(nullptr, text); }

// One panel's step can close others, so each entry of the copy is checked against the live list
// before it is used.
void ApplyAllExplorerPanels() {
  const std::vector<CUIAdvPropertyPanel*> panels = g_panels;
  for (CUIAdvPropertyPanel* p : panels)
    if (IsOpenPanel(p) && p->IsDirty()) p->ApplyStep();
}

bool IsHandleText(const char* text) {
  if (!text) return false;
  uint32_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(*c - '0');
    // Checking after every digit also keeps the sum from overflowing: value is at most 65535
    // before the next digit, so at most 655359 after it. "65536" fails on its last digit.
    if (value > 0xFFFF) return false;
  }
  return true;
}

// 0xFFFF doubles as the answer for "no handle", so "65535" cannot be told apart from a text that
// is not a number. An empty text gives 0.
uint16_t ParseHandleText(const char* text) {
  if (!IsHandleText(text)) return 0xFFFF;
  uint32_t value = 0;
  for (const char* c = text; *c; ++c) value = value * 10 + static_cast<uint32_t>(*c - '0');
  return static_cast<uint16_t>(value);
}

// ---- object-list panels ----

CUIAdvObjListPanel::CUIAdvObjListPanel(CWindow* parent, CBrowseable* owner, uint16_t handle)
    : CUIAdvPropertyPanel(parent, owner, 500), m_objects{handle} {}

CUIAdvObjListPanel::CUIAdvObjListPanel(CWindow* parent, CBrowseable* owner,
                                       const std::vector<uint16_t>& handles, int32_t value1,
                                       int32_t value2)
    : CUIAdvPropertyPanel(parent, owner, 500), m_objects(handles), m_values{value1, value2} {}

// Word texts are ignored; only a handle in this panel's own list reaches OnObjectChanged.
void CUIAdvObjListPanel::OnChange(const std::string& text) {
  if (!IsHandleText(text.c_str())) return;
  const uint16_t handle = ParseHandleText(text.c_str());
  if (ContainsObject(handle)) OnObjectChanged(handle);
}

void CUIAdvObjListPanel::NotifyObjectChanged(uint16_t handle) { NotifyChangeF("%d", handle); }

// Each object gets its own text, because receivers look for one handle per text. Handles listed
// twice are merged while they wait in the pending list.
void CUIAdvObjListPanel::NotifyAllObjectsChanged() {
  for (uint16_t h : m_objects) NotifyChangeF("%d", h);
}

// 0xFFFF means no object, so it is refused even if the list holds it.
bool CUIAdvObjListPanel::ContainsObject(uint16_t handle) const {
  return handle != 0xFFFF && std::find(m_objects.begin(), m_objects.end(), handle) != m_objects.end();
}

// ---- delete-all items ----

namespace {

// Holds no data to refresh, so change texts are ignored. A notify message from whichever control
// runs the action, without a look at which one sent it. The cast of the owner holds because the
// constructor accepts nothing but a CUIAdvBrowseable.
class DeleteAllPanel : public CUIAdvPropertyPanel {
 public:
  DeleteAllPanel(CWindow* parent, CUIAdvBrowseable* owner, CUIAdvDeleteAllBrowseable::Action action)
      : CUIAdvPropertyPanel(parent, owner, 500), m_action(action) {}
  void OnChange(const std::string&) override {}
  int32_t OnMessage(HeapMessage* msg) override {
    if (msg->id == kUiMsgNotify) {
      if (m_action) m_action(static_cast<CUIAdvBrowseable*>(GetOwner()));
      return 0;
    }
    return CUIAdvPropertyPanel::OnMessage(msg);
  }

 private:
  CUIAdvDeleteAllBrowseable::Action m_action;
};

}  // namespace

CUIAdvDeleteAllBrowseable::CUIAdvDeleteAllBrowseable(const char* caption, const char* idText,
                                                     Action action)
    : CUIAdvBrowseable(caption, "EditorIni/AdvDeleteAll.ini", idText, false), m_action(action) {}

CUIAdvPropertyPanel* CUIAdvDeleteAllBrowseable::CreatePanel(CWindow* parent) {
  return new DeleteAllPanel(parent, this, m_action);
}

// ---- explorer windows ----

CUIAdvPropertyDlg::CUIAdvPropertyDlg(CWindow* parent, CUIAdvPropertyPanel* panel, int32_t rootKind)
    : CUITemplateDlg(parent), m_panel(panel), m_rootKind(rootKind) {
  g_explorerExplorers.push_back(this);
  AddExplorerWindow(this);
}

CUIAdvPropertyDlg::~CUIAdvPropertyDlg() {
  g_explorerExplorers.erase(std::remove(g_explorerExplorers.begin(), g_explorerExplorers.end(), this), g_explorerExplorers.end());
  RemoveExplorerWindow(this);
}

void CUIAdvPropertyDlg::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (IsPress(code) && Parent()) Parent()->BringToFront(this, true);
  CUITemplateDlg::OnMouseNotify(code, point);
}

CUIAdvExplorerDlg::CUIAdvExplorerDlg(CWindow* parent, int32_t rootKind)
    : CUIAdvPropertyDlg(parent, nullptr, rootKind) {}

// Compact mode has to be left while m_panel still points to the old panel, since TogglePanel
// returns at once without one. Skipping this would leave a window with neither panel nor tree
// showing. The limits are computed again afterwards for the new state.
void CUIAdvExplorerDlg::SetPanel(CUIAdvPropertyPanel* panel) {
  if (!panel && m_compact) TogglePanel(false);
  m_panel = panel;
  UpdateSizeLimits();
}

int32_t CUIAdvExplorerDlg::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify && msg->param1 == kModeButton) {
    TogglePanel(!m_compact);
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

// Does nothing without a panel or if either placeholder is missing, so the mode never changes
// halfway.
void CUIAdvExplorerDlg::TogglePanel(bool compact) {
  if (compact == m_compact || !m_panel) return;
  CUIControl* normal = ControlOf(this, kNormalPlaceholder);
  CUIControl* small = ControlOf(this, kCompactPlaceholder);
  if (!normal || !small) return;
  TShortRect r = Rect();
  const TShortRect& c = small->Rect();
  auto restyle = [this](uint32_t id, bool visible) {
    if (CWindow* w = FindChild(static_cast<int32_t>(id))) {
      if (visible) w->ModifyStyle(kUiVisible, kUiDisabled, true);
      else w->ModifyStyle(kUiDisabled, kUiVisible, true);
    }
  };
  if (compact) {
    // Shrinks the window around the panel's minimum size with the right edge fixed. With the left
    // edge at 100, a placeholder 400 wide and a minimum width of 300, the left edge moves to 200.
    // The gap below the placeholder is kept: bottom 700, placeholder from 50 to 650 and minimum
    // height 200 give 50 + 200 - 1 + 50 = 299.
    const int32_t below = r.bottom - c.bottom;
    r.left = static_cast<int16_t>(r.left + Width(c) - m_panel->MinWidth());
    r.bottom = static_cast<int16_t>(c.top + m_panel->MinHeight() - 1 + below);
  } else {
    // Only the left edge moves, by the distance between the two placeholders. The height is left
    // to UpdateSizeLimits, which enlarges the window if it is below the new minimum.
    r.left = static_cast<int16_t>(r.left + (c.left - normal->Rect().left));
  }
  for (uint32_t id : kNormalOnly) restyle(id, !compact);
  restyle(kCompactOnly, compact);
  SetRect(r, true, true);
  m_panel->DockAt(compact ? kCompactPlaceholder : kNormalPlaceholder);
  // Must be set before UpdateSizeLimits, which picks its formula by this flag.
  m_compact = compact;
  UpdateSizeLimits();
}

void CUIAdvExplorerDlg::UpdateSizeLimits() {
  int32_t minW = kNoPanelMinW, minH = kNoPanelMinH, maxW = kNoPanelMaxW, maxH = kNoPanelMaxH;
  if (m_panel) {
    const TShortRect& win = Rect();
    if (m_compact) {
      if (CUIControl* c = ControlOf(this, kCompactPlaceholder)) {
        // Whatever the window has beyond the placeholder is treated as a fixed frame: a window 340
        // wide with a placeholder of 300 adds 40, so a panel minimum of 200 gives a window minimum
        // of 240.
        const int32_t extraW = Width(win) - Width(c->Rect()), extraH = Height(win) - Height(c->Rect());
        minW = m_panel->MinWidth() + extraW, maxW = m_panel->MaxWidth() + extraW;
        minH = m_panel->MinHeight() + extraH, maxH = m_panel->MaxHeight() + extraH;
      }
    } else if (CUIControl* p = ControlOf(this, kNormalPlaceholder)) {
      const int16_t* h = p->GetHAlign();
      const int16_t* v = p->GetVAlign();
      // A placeholder that does not stretch leaves the no-panel limits
      // rather than dividing by a zero weight.
      if (h[1] != 0 && v[1] != 0) {
        // The placeholder receives h[1] of every sumH units the window grows, so the panel's extra
        // need is scaled up by sumH / h[1]. With weights 1, 3, 0, a reference width of 300, a
        // layout width of 738 and a panel minimum of 360, the result is 4 * 60 / 3 + 738 = 818.
        const int32_t sumH = h[0] + h[1] + h[2], sumV = v[0] + v[1] + v[2];
        const TShortRect& ref = p->GetAnchorRect();
        const TShortRect& layout = GetLayoutRect();
        minW = sumH * (m_panel->MinWidth() - Width(ref)) / h[1] + Width(layout);
        maxW = sumH * (m_panel->MaxWidth() - Width(ref)) / h[1] + Width(layout);
        minH = sumV * (m_panel->MinHeight() - Height(ref)) / v[1] + Height(layout);
        maxH = sumV * (m_panel->MaxHeight() - Height(ref)) / v[1] + Height(layout);
      }
    }
  }
  SetSizeLimits(static_cast<int16_t>(minW), static_cast<int16_t>(minH), static_cast<int16_t>(maxW),
                static_cast<int16_t>(maxH));
  TShortRect r = Rect();
  const int32_t w = Width(r), h = Height(r);
  // Brings the present size inside the new limits with the top left corner fixed. If the limits
  // contradict each other, the minimum wins.
  const int32_t nw = std::max(minW, std::min(w, maxW)), nh = std::max(minH, std::min(h, maxH));
  if (nw != w || nh != h) {
    r.right = static_cast<int16_t>(r.left + nw - 1);
    r.bottom = static_cast<int16_t>(r.top + nh - 1);
    SetRect(r, true, true);
  }
}

const std::vector<CUIAdvPropertyDlg*>& OpenExplorerDlgs() { return g_explorerExplorers; }

namespace {

std::map<std::pair<const CWindow*, std::string>, uint32_t>& PanelPages() {
  static std::map<std::pair<const CWindow*, std::string>, uint32_t> pages;
  return pages;
}

// Runs before each read and write of the pages. Window pointers serve as plain keys and are not
// followed, so entries of deleted windows can be checked. A page stored for a window that is not
// in the explorer list is dropped at the next call.
void ForgetClosedWindowPages() {
  auto& pages = PanelPages();
  const auto& open = OpenExplorerDlgs();
  for (auto it = pages.begin(); it != pages.end();) {
    if (std::find(open.begin(), open.end(), it->first.first) == open.end()) it = pages.erase(it);
    else ++it;
  }
}

}  // namespace

uint32_t RememberedPanelPage(const CWindow* window, const char* kind, uint32_t fallback) {
  ForgetClosedWindowPages();
  const auto it = PanelPages().find({window, kind});
  return it == PanelPages().end() ? fallback : it->second;
}

void RememberPanelPage(const CWindow* window, const char* kind, uint32_t page) {
  ForgetClosedWindowPages();
  PanelPages()[{window, kind}] = page;
}

// Passing null takes the branch out of trees built later; values outside the table are ignored.
void SetExplorerBranchBuilder(ExplorerBranch branch, ExplorerBranchBuilder builder) {
  if (branch >= 0 && branch < kBranchCount) g_builders[branch] = builder;
}
void SetExplorerRootMaker(ExplorerItemMaker maker) { g_rootMaker = maker; }
void SetExplorerMapItemMaker(ExplorerItemMaker maker) { g_mapItemMaker = maker; }

// Each branch goes in as its parent's first child, so the tree reads in reverse order of the
// calls: under the root, players end up above diplomacy, then the map item, then the item types.
// The map item has to be in the tree before its own branches are built under it. The game-wide
// branches exist only for root kind 0, an adventure.
void BuildCurMapTree(CUITreeBrowser* browser, int32_t rootKind) {
  CBrowseable* root = browser ? browser->GetRootItem() : nullptr;
  if (!root) return;
  Build(kBranchItemTypes, browser, root, rootKind);
  CUIAdvBrowseable* map = (g_mapItemMaker ? g_mapItemMaker : DefaultMapItem)(rootKind);
  RegisterEditorTreeItem(map);
  browser->InsertItem(map, root, kInsertFirstChild);
  for (ExplorerBranch b : {kBranchMapNotes, kBranchMapConversations, kBranchMapSequences, kBranchGroups,
                           kBranchNamedUnits, kBranchSettlements, kBranchItemsLocator, kBranchAreas})
    Build(b, browser, map, rootKind);
  Build(kBranchPlayersDiplomacy, browser, root, rootKind);
  Build(kBranchPlayers, browser, root, rootKind);
  if (rootKind == 0)
    for (ExplorerBranch b : {kBranchGameNotes, kBranchGameConversations, kBranchGameSequences})
      Build(b, browser, root, rootKind);
  if (CUITreeBrowseable* m = KindOf<CUITreeBrowseable>(map)) {
    browser->RevealItem(m->Node(), false);
    browser->ExpandItem(m->Node(), false, false);
  }
  browser->Invalidate(nullptr, true);
}

CUIAdvExplorerDlg* CreateExplorerDlg(int32_t x, int32_t y, const char* layout, int32_t rootKind,
                                     CUITreeBrowser** browser) {
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return nullptr;
  CUIAdvBrowseable* root = (g_rootMaker ? g_rootMaker : DefaultRoot)(rootKind);
  RegisterEditorTreeItem(root);
  auto* dlg = new CUIAdvExplorerDlg(desktop, rootKind);
  CUITreeBrowser* tree = nullptr;
  // Both edges are included, so the starting size is 739 by 653.
  const TShortRect rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + 738),
                        static_cast<int16_t>(y + 652)};
  SetupTreeBrowserDialog(dlg, rect, &tree, layout, root);
  // The path functions reach a tree through GetBrowser, so until this is set they pass over the
  // new window.
  dlg->SetBrowser(tree);
  if (browser) *browser = tree;
  BuildCurMapTree(tree, rootKind);
  return dlg;
}

CUIAdvExplorerDlg* OpenExplorerDlg(int32_t x, int32_t y) {
  ShowEditorWindows(~0u, true);
  if (x == -1 && y == -1) {
    x = g_cascade[0], y = g_cascade[1];
    // Both offsets run 20, 30, 40, 50, 60 and then return to 20, so the sixth window lands on the
    // first one's place.
    for (int32_t& v : g_cascade) {
      v += 10;
      if (v >= 70) v = 20;
    }
  }
  CZNEditGame* game = GetEditGame();
  // Without a game the window is built as an adventure.
  const int32_t rootKind = game && !game->IsAdventure() ? 1 : 0;
  CUITreeBrowser* browser = nullptr;
  CUIAdvExplorerDlg* dlg = CreateExplorerDlg(x, y, "EditorIni/AdvExplorerDlg.ini", rootKind, &browser);
  if (!dlg) return nullptr;
  if (CUITextW* title = dlg->FindChildAs<CUITextW>(kTitleId)) {
    std::string path = game ? game->GetGameName() : std::string();
    // Only the part after the last slash is shown: "maps/first" becomes "first".
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) path = path.substr(slash + 1);
    const std::string text = TranslateText(rootKind == 0 ? "Adventure" : "Scenario", nullptr) + " - " + path;
    title->SetText(TranslateText(text, "editor").c_str(), true);
  }
  if (CDesktop* desktop = GetAppDesktop()) {
    const TShortRect& d = desktop->Rect();
    TShortRect r = dlg->Rect();
    // x and y turn out to be offsets from the centred position: on a desktop 1024 wide, a window
    // of 739 with x = 20 starts at 20 + 142 = 162. The size is read back from the window, as the
    // layout may have changed it.
    const int32_t left = x + (Width(d) - Width(r)) / 2, top = y + (Height(d) - Height(r)) / 2;
    r = {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + Width(r) - 1),
         static_cast<int16_t>(top + Height(r) - 1)};
    dlg->SetRect(r, true, true);
  }
  return dlg;
}

// Each destructor takes its window off the list, which is what ends the loop; newest windows go
// first.
void CloseAllExplorerDlgs() {
  while (!g_explorerExplorers.empty()) delete g_explorerExplorers.back();
}

void ShowAllExplorerDlgs() {
  for (CUIAdvPropertyDlg* d : g_explorerExplorers) d->ModifyStyle(kUiVisible, 0, true);
}

// Hidden windows stay in the list, so path operations keep their trees up to date.
void HideAllExplorerDlgs() {
  for (CUIAdvPropertyDlg* d : g_explorerExplorers) d->ModifyStyle(0, kUiVisible, true);
}

void ResetExplorerCascade() { g_cascade[0] = g_cascade[1] = 20; }

// ---- item paths ----

CBrowseable* FindExplorerItem(CBrowser* browser, const char* path) {
  CBrowseable* current = browser ? browser->GetRootItem() : nullptr;
  // An empty or null path means the root itself.
  if (!current || !path || !*path) return current;
  const char* at = path;
  while (*at) {
    CBrowseable* match = nullptr;
    size_t keyLength = 0;
    for (CBrowseable* c = current->GetFirstChild(); c; c = c->GetNextSibling()) {
      const char* key = KeyOf(c);
      const size_t n = std::strlen(key);
      // The key must be followed by a slash or the end of the path, so key "12" does not match
      // "123/4". Whole keys are compared, so a key may itself contain a slash. Among siblings with
      // equal keys the first one wins.
      if (std::strncmp(at, key, n) == 0 && (at[n] == '/' || at[n] == 0)) {
        match = c, keyLength = n;
        break;
      }
    }
    if (!match) return nullptr;
    current = match;
    at += keyLength;
    if (*at == '/') ++at;
  }
  return current;
}

void RemoveExplorerItem(const char* path, bool selectParent) {
  const std::vector<CUIAdvPropertyDlg*> windows = g_explorerExplorers;
  for (CUIAdvPropertyDlg* w : windows) {
    CUITreeBrowser* browser = BrowserOf(w);
    CBrowseable* item = browser ? FindExplorerItem(browser, path) : nullptr;
    if (!item) continue;
    // The selection moves away before the item is removed. Of children A, B, C with B selected, A
    // is chosen; for A, or with selectParent, the parent is chosen.
    if (browser->GetSelectedItem() == item) {
      CBrowseable* parent = item->GetParent();
      CBrowseable* choice = parent;
      if (!selectParent && parent && parent->GetFirstChild() != item) {
        choice = parent->GetFirstChild();
        while (choice && choice->GetNextSibling() != item) choice = choice->GetNextSibling();
      }
      if (CUITreeBrowseable* next = KindOf<CUITreeBrowseable>(choice)) browser->SelectItem(next->Node());
    }
    browser->RemoveItem(item);
    MarkModified();
  }
}

void RemoveExplorerItemById(const char* path, uint16_t id, bool selectParent) {
  RemoveExplorerItem(FormatItemPath(path, id).c_str(), selectParent);
}

void InsertExplorerItem(const char* path, const ExplorerItemFactory& factory, int32_t mode) {
  if (mode < 1 || mode > 3) return;
  const std::vector<CUIAdvPropertyDlg*> windows = g_explorerExplorers;
  for (CUIAdvPropertyDlg* w : windows) {
    CUITreeBrowser* browser = BrowserOf(w);
    CBrowseable* parent = browser ? FindExplorerItem(browser, path) : nullptr;
    if (!parent) continue;
    CBrowseable* item = factory ? factory(parent) : nullptr;
    if (!item) continue;
    CBrowseable* first = parent->GetFirstChild();
    if (mode == 1) {
      // In mode 3 with fewer than two children the first place is also the place before the last
      // child, so the next branch covers it. With children A, B, C, mode 3 gives A, B, new, C.
      browser->InsertItem(item, parent, kInsertLastChild);
    } else if (mode == 2 || !first || !first->GetNextSibling()) {
      browser->InsertItem(item, parent, kInsertFirstChild);
    } else {
      CBrowseable* last = first;
      while (last->GetNextSibling()) last = last->GetNextSibling();
      browser->InsertItem(item, last, kInsertBefore);
    }
    MarkModified();
  }
}

// The id text is left alone, so the path of an item that has one stays valid; an item known by its
// caption gets a new path. The widest row is measured again because the caption's length may have
// changed.
void RenameExplorerItem(const char* path, const char* caption) {
  for (CUIAdvPropertyDlg* w : g_explorerExplorers) {
    CUITreeBrowser* browser = BrowserOf(w);
    CUITreeBrowseable* item = browser ? KindOf<CUITreeBrowseable>(FindExplorerItem(browser, path)) : nullptr;
    if (!item) continue;
    item->SetCaption(caption);
    browser->RecalcWidest();
    browser->Invalidate(nullptr, true);
    MarkModified();
  }
}

void RenameExplorerItemById(const char* path, uint16_t id, const char* caption) {
  RenameExplorerItem(FormatItemPath(path, id).c_str(), caption);
}

void VisitExplorerItems(const char* path, const ExplorerVisitor& visitor) {
  const std::vector<CUIAdvPropertyDlg*> windows = g_explorerExplorers;
  for (CUIAdvPropertyDlg* w : windows) {
    CUITreeBrowser* browser = BrowserOf(w);
    CBrowseable* item = browser ? FindExplorerItem(browser, path) : nullptr;
    if (!item) continue;
    const int32_t go_on = visitor(item);
    browser->Invalidate(nullptr, true);
    // An answer of 0 also ends the walk over the remaining windows, but the tree just visited has
    // been redrawn by then.
    if (go_on == 0) return;
  }
}

// The number is written as SetIdNumber writes it, so "players" and 3 give "players/3", which finds
// the item with that id. Results longer than 1023 characters are cut off.
std::string FormatItemPath(const char* path, uint16_t id) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, "%s/%d", path ? path : "", static_cast<int32_t>(id));
  return buffer;
}

// A window that already has the item selected is simply brought to the front. Otherwise a new
// window is opened, even if others are open, so their selections stay as they are. If the path is
// not found, the new window stays open without a selection made here.
void SelectExplorerItem(const char* path) {
  for (CUIAdvPropertyDlg* w : g_explorerExplorers) {
    CUITreeBrowser* browser = BrowserOf(w);
    CBrowseable* item = browser ? FindExplorerItem(browser, path) : nullptr;
    if (item && browser->GetSelectedItem() == item) {
      if (w->Parent()) w->Parent()->BringToFront(w, true);
      return;
    }
  }
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(-1, -1);
  CUITreeBrowser* browser = dlg ? dlg->GetBrowser() : nullptr;
  if (!browser) return;
  if (CUITreeBrowseable* item = KindOf<CUITreeBrowseable>(FindExplorerItem(browser, path))) {
    browser->SelectItem(item->Node());
    browser->RevealItem(item->Node(), true);
  }
}

void SortExplorerItemChildren(CBrowseable* item, bool keepLast) {
  CUITreeBrowseable* tree = KindOf<CUITreeBrowseable>(item);
  CUITreeBrowser* browser = tree && tree->GetBrowser() ? tree->GetBrowser()->AsTreeBrowser() : nullptr;
  if (!browser) return;
  UITreeItem* selected = browser->GetSelected();
  // Sorting can move the selected child to another row, so its distance from the top of the view
  // is noted first and restored afterwards. With top row 10 and the child on row 14, it is asked
  // to appear 4 rows down again.
  const bool childSelected = selected && selected->parent == tree->Node();
  const int32_t rowInView = childSelected ? browser->RowOfItem(selected) - browser->GetTopRow() : 0;
  browser->SortChildren(tree->Node(), CompareCaptions, keepLast);
  if (childSelected) browser->ScrollToItem(selected, rowInView, true);
  browser->Invalidate(nullptr, true);
}

void SortExplorerItemsByPath(const char* path, bool keepLast) {
  for (CUIAdvPropertyDlg* w : g_explorerExplorers) {
    CUITreeBrowser* browser = BrowserOf(w);
    if (CBrowseable* item = browser ? FindExplorerItem(browser, path) : nullptr)
      SortExplorerItemChildren(item, keepLast);
  }
}

namespace {

// Works from the leaves upwards, so an item is removed only after its children. A child that is
// still first after its removal was not taken out, and stopping there prevents an endless loop.
void RemoveExplorerSubtree(CUITreeBrowser* browser, CBrowseable* item) {
  while (CBrowseable* child = item->GetFirstChild()) {
    RemoveExplorerSubtree(browser, child);
    if (item->GetFirstChild() == child) return;  // not in this tree
  }
  browser->RemoveItem(item);
}

}  // namespace

// The root item stays, so BuildCurMapTree can fill the same browser again.
void ClearExplorerTree(CUITreeBrowser* browser) {
  CBrowseable* root = browser ? browser->GetRootItem() : nullptr;
  if (!root) return;
  while (CBrowseable* child = root->GetFirstChild()) {
    RemoveExplorerSubtree(browser, child);
    if (root->GetFirstChild() == child) return;
  }
}
