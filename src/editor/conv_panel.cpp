/*
 * Lists the conversation files of the adventure and of the current map in the explorer, and keeps
 * an edited record, its file and the trees of several open windows in step. Choosing an item makes
 * a panel, which loads its record in Refresh, turns control messages into record changes in
 * OnMessage and writes them in Apply. A panel without a file gets one from SaveNewConversation at
 * its first real change; from then on its path identifies it in change texts and tree paths.
 * m_deleted goes up before the files are removed, so that a late Apply cannot write one again.
 */
#include "editor/conv_panel.h"

#include <algorithm>
#include <map>

#include "editor/conv_file.h"
#include "editor/edit_game.h"
#include "editor/integrity/integrity_checks.h"
#include "editor/note_panel.h"
#include "editor/sequence_panel.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/object.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/text_w.h"

using namespace panelfields;

namespace {

constexpr uint32_t kApplyInterval = 500;
// Also the key under which a window remembers the panel's last page, so the destructor and
// OnCreate have to pass the same text.
const char kLayout[] = "EditorIni/AdvConverse.ini";

// Only the caption gets the substitute; the record and the file keep the empty name.
std::string CaptionOf(const std::string& name) { return name.empty() ? Tr("Unnamed") : name; }

// With a null path the constructor ignores the caption and uses the translated one, so null is
// fine for both here.
CUIAdvConversationBrowseable* NewConversationItem(int32_t scope) {
  auto* item = new CUIAdvConversationBrowseable(nullptr, nullptr, scope);
  RegisterEditorTreeItem(item);
  return item;
}

// A word's position is the mode's value, since the combo selection is stored as the mode directly.
// The bound 7 has to agree with the range checks in ShowConversationProperties and ReadControls.
std::vector<std::string> ModeWords() {
  std::vector<std::string> words;
  for (int32_t m = 0; m < 7; ++m) words.push_back(Tr(ConvModeWord(m)));
  return words;
}

}  // namespace

const char* ConvFolder(int32_t scope) {
  return scope == kConvScopeMap ? "CurrentMap/Conversations" : "CurrentGame/Conversations";
}

// A path in the explorer tree, not on disk. An item's id is its file path, so the full path of one
// is for example "CurMap/Conversations/CurrentMap/Conversations/cnv1.conv.xml".
const char* ConvNodePath(int32_t scope) { return scope == kConvScopeMap ? "CurMap/Conversations" : "Conversations"; }

// Gaps are filled first: with cnv0 and cnv2 present, n = 0 is taken and n = 1 gives cnv1.
std::string FirstFreeNumberedPath(const std::string& folder, const char* prefix, const char* suffix) {
  for (uint32_t n = 0; n < 0x1000000; ++n) {
    std::string path = folder + "/" + prefix + std::to_string(n) + suffix;
    if (!FileExists(path.c_str())) return path;
  }
  return std::string();
}

// ---- items ----

CUIAdvConversationBrowseable::CUIAdvConversationBrowseable(const char* caption, const char* path, int32_t scope)
    : CUIAdvBrowseable(path ? caption : Tr("New conversation").c_str(), kLayout, path, true), m_scope(scope) {}

CUIAdvPropertyPanel* CUIAdvConversationBrowseable::CreatePanel(CWindow* parent) {
  return new CUIAdvConversationPanel(parent, this, GetIdText(), m_scope);
}

// ---- branch ----

void BuildConversationsBranch(int32_t scope, CUITreeBrowser* browser, CBrowseable* parent) {
  if (!browser || !parent) return;
  auto* node = new CUIAdvDeleteAllBrowseable("Conversations", "Conversations", DeleteAllConversations);
  RegisterEditorTreeItem(node);
  browser->InsertItem(node, parent, kInsertFirstChild);
  const std::string folder = ConvFolder(scope);
  std::vector<std::string> files;
  const char* err = ListConvFiles(folder, &files);
  for (const std::string& file : files) {
    const std::string path = folder + "/" + file;
    const std::string name = ReadConversationName(path);
    // A file without a name is not a conversation the game can find.
    if (name.empty()) continue;
    auto* item = new CUIAdvConversationBrowseable(name.c_str(), path.c_str(), scope);
    RegisterEditorTreeItem(item);
    browser->InsertItem(item, node, kInsertLastChild);
  }
  // This item has to be the last child: EmptyExplorerNode spares whatever stands last. It goes in
  // even when the folder could not be read, so a conversation can still be started.
  browser->InsertItem(NewConversationItem(scope), node, kInsertLastChild);
  if (err) DebugTrace("[ERROR]: unable to read %s directory", folder.c_str());
  else SortExplorerItemChildren(node, true);
}

namespace {

// The scope's node in one window's tree, or null.
CBrowseable* FindScopeNode(CUITreeBrowser* browser, const char* path) {
  return browser ? FindExplorerItem(browser, path) : nullptr;
}

// Tells the scope by the id of the parent node. Whatever does not sit under "CurMap", a null node
// included, counts as the adventure's scope.
int32_t ScopeOfNode(CUIAdvBrowseable* node) {
  CUIAdvBrowseable* parent = node ? KindOf<CUIAdvBrowseable>(node->GetParent()) : nullptr;
  const char* id = parent ? parent->GetIdText() : nullptr;
  return id && std::string(id) == "CurMap" ? 1 : 0;
}

}  // namespace

void EmptyExplorerNode(const char* path) {
  // Walks a copy of the window list, so the loop stays valid if that list changes while items are
  // removed.
  for (CUIAdvPropertyDlg* w : std::vector<CUIAdvPropertyDlg*>(OpenExplorerDlgs())) {
    CUIAdvExplorerDlg* explorer = KindOf<CUIAdvExplorerDlg>(w);
    CUITreeBrowser* browser = explorer ? explorer->GetBrowser() : nullptr;
    CBrowseable* node = FindScopeNode(browser, path);
    if (!node) continue;
    // Takes the first child until one without a next sibling is left. With A, B and "New
    // conversation", A goes, then B, and the third ends the loop. A child that refuses to go ends
    // it too, as it would otherwise repeat forever.
    for (;;) {
      CBrowseable* child = node->GetFirstChild();
      if (!child || !child->GetNextSibling()) break;
      if (browser->GetSelectedItem() == child)
        if (CUITreeBrowseable* n = KindOf<CUITreeBrowseable>(node)) browser->SelectItem(n->Node());
      browser->RemoveItem(child);
      if (node->GetFirstChild() == child) break;  // would not go
    }
    browser->Invalidate(nullptr, true);
  }
}

void DeleteAllConversations(CUIAdvBrowseable* node) {
  const int32_t scope = ScopeOfNode(node) == 1 ? kConvScopeMap : kConvScopeGame;
  const std::string folder = ConvFolder(scope);
  // Pending edits are written first and every panel of the scope forgets its
  // file, so that closing a panel cannot bring a deleted file back.
  ApplyAllExplorerPanels();
  // Panels without a file are left unmarked, so an open "New conversation" panel can still save
  // its first edit.
  for (CUIAdvPropertyPanel* p : OpenPropertyPanels())
    if (auto* panel = dynamic_cast<CUIAdvConversationPanel*>(p))
      if (panel->m_scope == scope && panel->m_hasFile) panel->m_deleted = true;
  std::vector<std::string> files;
  // Listed after the pending edits are written. The list comes from the folder, not from the tree,
  // so files without a name, which have no item, are deleted as well.
  ListConvFiles(folder, &files);
  for (const std::string& file : files) FileDelete((folder + "/" + file).c_str());
  EmptyExplorerNode(ConvNodePath(scope));
  if (CZNEditGame* game = GetEditGame()) game->SetModified();
}

// ---- panel ----

CUIAdvConversationPanel::CUIAdvConversationPanel(CWindow* parent, CBrowseable* owner, const char* path,
                                                 int32_t scope)
    : CUIAdvPropertyPanel(parent, owner, kApplyInterval), m_path(path ? path : ""), m_hasFile(path != nullptr),
      m_scope(scope) {}

CUIAdvConversationPanel::~CUIAdvConversationPanel() {
  // A panel that has no file starts on the settings page by itself, so its page is not worth
  // remembering and would replace the one used for real conversations.
  if (m_hasFile && !m_deleted && Parent()) {
    RememberPanelPage(Parent(), kLayout, GetCurrentPage());
  }
}

void CUIAdvConversationPanel::OnCreate() {
  const char* parentFolder = m_scope == kConvScopeMap ? "CurrentMap/" : "CurrentGame/";
  // The map's folder too: a map without conversations has none yet, and
  // the first write needs it.
  if (!FileExists(ConvFolder(m_scope))) FileMakeDir(parentFolder, "Conversations");
  // The words must be in the combos before a mode is selected, because selection goes by index.
  const std::vector<std::string> words = ModeWords();
  FillCombo(this, kPhraseFollowupMode, words);
  FillCombo(this, kConvStartupMode, words);
  SetupPhraseList(this);
  m_current = 0;
  if (!m_hasFile) {
    // Record and combo get the same default, so the first ReadControls finds no difference here
    // and does not mistake the default for an edit.
    m_conv.m_startupMode = kConvFirst;
    if (CUIComboBox* c = Child<CUIComboBox>(this, kConvStartupMode)) c->SetCurSel(kConvFirst, false);
    Enable(this, kConvDelete, false);
  }
  CUIAdvPropertyPanel::OnCreate();
  if (CUISList* list = Child<CUISList>(this, kConvPhraseList))
    if (list->GetCount() > 0) list->SelectOnly(0, false, true);
  Show(this, kConvPhraseTab, !m_conv.m_phrases.empty());
  SetPositionText();
  DiscardControlEvents();
  uint32_t page = 3;
  if (m_hasFile) {
    page = RememberedPanelPage(Parent(), kLayout, 1);
    // Page 2 edits the current phrase, so a page remembered from another conversation falls back
    // to the list when this one has no phrases.
    if (page == 2 && m_conv.m_phrases.empty()) page = 1;
  }
  SelectPage(page);
  UpdatePhraseNavButtons();
}

void CUIAdvConversationPanel::Refresh() {
  // Without a file the record is left alone, which preserves the startup mode that OnCreate put
  // there.
  if (m_hasFile && !m_deleted) {
    // A file that does not parse loads partly; what was read is shown.
    m_conv.LoadConversation(m_path.c_str(), 0, nullptr, kConvUnboundedError);
    RefreshPhraseList();
    ShowCurrentPhrase();
    ShowConversationProperties();
  }
  CUIAdvPropertyPanel::Refresh();
}

const char* CUIAdvConversationPanel::Apply() {
  CUIAdvPropertyPanel::Apply();
  if (!m_hasFile || m_deleted) return nullptr;
  // The controls are read once more before writing, so the file gets their present content and not
  // just what the last message brought. A null result means there was nothing to write or no
  // error.
  ReadControls();
  return WriteConversationFile(m_conv, m_path.c_str());
}

void CUIAdvConversationPanel::ShowConversationProperties() {
  m_fields.Put(this, kConvName, m_conv.m_name);
  m_fields.Put(this, kConvComments, m_conv.m_comments);
  m_fields.Put(this, kConvStartupPhrases, m_conv.m_startupPhrases);
  std::string actors;
  for (size_t i = 0; i < m_conv.m_actors.size(); ++i) actors += (i ? "; " : "") + m_conv.m_actors[i];
  if (CUITextW* t = Child<CUITextW>(this, kConvActors)) {
    // Setting the text would lose the caret, so it is put back, cut to the new length: caret 8 in
    // "Ann; Bob" becomes 3 when only "Ann" remains.
    const int32_t caret = t->GetCaret();
    t->SetText(actors.c_str(), true);
    t->SetCaretPos(std::min(caret, t->GetLength()), true, false);
  }
  // A mode outside 0 to 6 shows as no selection. ReadControls takes over only 0 to 6, so such a
  // mode stays in the record when other fields are edited.
  if (CUIComboBox* c = Child<CUIComboBox>(this, kConvStartupMode))
    c->SetCurSel(m_conv.m_startupMode >= 0 && m_conv.m_startupMode < 7 ? m_conv.m_startupMode : -1, false);
  SetChecked(this, kConvRestoreView, m_conv.m_restoreView != 0);
  // Drops the events caused by filling the controls, which would otherwise come back as edits.
  DiscardControlEvents();
}

void CUIAdvConversationPanel::ReadControls() {
  // With no phrases there is no current phrase that page 2 could be read into.
  if (!m_conv.m_phrases.empty()) ReadPhraseControls();
  m_fields.Take(this, kConvName, &m_conv.m_name);
  const int32_t mode = ComboSelection(this, kConvStartupMode);
  if (mode >= 0 && mode < 7) m_conv.m_startupMode = mode;
  m_fields.Take(this, kConvStartupPhrases, &m_conv.m_startupPhrases);
  m_fields.Take(this, kConvComments, &m_conv.m_comments);
  // Without the button the stored flag is kept instead of being read as off.
  if (Child<CUIButton>(this, kConvRestoreView)) m_conv.m_restoreView = IsChecked(this, kConvRestoreView) ? 1 : 0;
}

void CUIAdvConversationPanel::NotifyConv() { NotifyChangeF("conv%s", m_path.c_str()); }

void CUIAdvConversationPanel::SortSiblings() {
  if (CBrowseable* owner = GetOwner())
    if (CBrowseable* parent = owner->GetParent()) SortExplorerItemChildren(parent, true);
}

int32_t CUIAdvConversationPanel::OnMessage(HeapMessage* msg) {
  if (m_deleted) return CUIAdvPropertyPanel::OnMessage(msg);
  if (OnPhraseMessage(msg)) return CUIAdvPropertyPanel::OnMessage(msg);
  const uint32_t id = SenderId(msg);
  if (msg->id == kUiMsgNotify && msg->param1 == kConvDelete) {
    if (m_hasFile) {
      DeleteConversation();
      // Returns at once: removing the explorer item can close this panel, so nothing here may use
      // it afterwards.
      return 0;
    }
    return CUIAdvPropertyPanel::OnMessage(msg);
  }
  const bool textChange = msg->id == kTextMsgChanged;
  // The three excluded texts are filled by the panel and are not input: the check result, the list
  // of actors and the phrase position.
  const bool edit = (textChange && id != kPhraseStatus && id != kConvActors && id != kConvPosition) ||
                    msg->id == kComboMsgText || msg->id == kComboMsgSelection ||
                    (msg->id == kUiMsgNotify && msg->param1 == kConvRestoreView);
  if (!edit) return CUIAdvPropertyPanel::OnMessage(msg);
  // The status tells about the script as it was when checked, so it goes as soon as a script
  // changes.
  if (textChange && (id == kPhraseCondition || id == kPhraseAction || id == kPhraseReturn)) SetStatus("");
  // Controls report what the panel itself put into them too (a combo's
  // text arrives after its selection was set): only a change of the record
  // is an edit.
  const std::string before = FormatConversationXml(m_conv);
  const std::string oldName = m_conv.m_name;
  ReadControls();
  if (FormatConversationXml(m_conv) == before) return CUIAdvPropertyPanel::OnMessage(msg);
  if (!m_hasFile) {
    SaveNewConversation();
    return CUIAdvPropertyPanel::OnMessage(msg);
  }
  if (m_conv.m_name != oldName) {
    const std::string path = std::string(ConvNodePath(m_scope)) + "/" + m_path;
    // The item is found by its file path, which a rename does not alter; just the caption changes.
    // The new caption may belong elsewhere in the order, hence the sorting here and, through
    // "SortConv", in the other panels.
    RenameExplorerItem(path.c_str(), CaptionOf(m_conv.m_name).c_str());
    NotifyChange("SortConv");
    SortSiblings();
  }
  RefreshPhraseList();
  // Skipped while typing, so the edit in use is not filled from the record under the user's hands.
  if (!textChange) ShowConversationProperties();
  NotifyConv();
  return CUIAdvPropertyPanel::OnMessage(msg);
}

void CUIAdvConversationPanel::OnChange(const std::string& text) {
  // The comparison is case-sensitive, so "SortConv" is not taken for "conv" plus a path.
  if (text.compare(0, 4, "conv") == 0 && text.compare(4, std::string::npos, m_path) == 0 && m_hasFile) Refresh();
  else if (text == "SortConv") SortSiblings();
}

const char* CUIAdvConversationPanel::SaveNewConversation() {
  ReadControls();
  const std::string path = FirstFreeNumberedPath(ConvFolder(m_scope), "cnv", ".conv.xml");
  // Leaves before anything has changed, so the panel still has no file and the next edit tries
  // again.
  if (path.empty()) return ERR_UNKNOWN;
  Enable(this, kConvDelete, true);
  auto* item = KindOf<CUIAdvBrowseable>(GetOwner());
  const std::string caption = CaptionOf(m_conv.m_name);
  m_path = path;
  m_hasFile = true;
  // The panel's own item turns into the file's item, and a fresh "New conversation" takes its old
  // place at the end. The browser is kept so that the insertion below can pass over this window.
  CUITreeBrowser* ownBrowser = nullptr;
  if (item) {
    item->SetCaption(caption.c_str());
    item->SetIdText(path.c_str());
    ownBrowser = item->GetBrowser() ? item->GetBrowser()->AsTreeBrowser() : nullptr;
    CBrowseable* parent = item->GetParent();
    if (ownBrowser && parent) {
      ownBrowser->InsertItem(NewConversationItem(m_scope), parent, kInsertLastChild);
      SortExplorerItemChildren(parent, true);
      ownBrowser->RecalcWidest();
      ownBrowser->Invalidate(nullptr, true);
    }
  }
  NotifyChange("SortConv");
  // If writing fails the error is returned, but panel and item stay tied to the path, so a later
  // Apply writes to the same file.
  const char* err = WriteConversationFile(m_conv, m_path.c_str());
  const int32_t scope = m_scope;
  InsertExplorerItem(
      ConvNodePath(scope),
      [ownBrowser, caption, path, scope](CBrowseable* parent) -> CBrowseable* {
        // This window already has the item; null adds none.
        if (ownBrowser && parent->GetBrowser() == static_cast<CBrowser*>(ownBrowser)) return nullptr;
        auto* other = new CUIAdvConversationBrowseable(caption.c_str(), path.c_str(), scope);
        return RegisterEditorTreeItem(other);
      },
      3);
  // Every window keeps its list sorted, with or without a panel to listen.
  SortExplorerItemsByPath(ConvNodePath(scope), true);
  return err;
}

void CUIAdvConversationPanel::DeleteConversation() {
  // Panels on this file in other windows close with its item; none of them
  // may write it back.
  for (CUIAdvPropertyPanel* p : OpenPropertyPanels())
    if (auto* other = dynamic_cast<CUIAdvConversationPanel*>(p))
      if (other->m_hasFile && other->m_path == m_path) other->m_deleted = true;
  FileDelete(m_path.c_str());
  // From here on nothing may write the file again, however the panel goes.
  m_deleted = true;
  const std::string path = std::string(ConvNodePath(m_scope)) + "/" + m_path;
  // Comes last, with the path in a local, because this panel can close along with its item.
  RemoveExplorerItem(path.c_str(), false);
}

// The casts give null for a null panel, which therefore ends in false. A sequence panel is first
// brought to its script page; a conversation panel keeps its page, as the focus decides there.
bool RunScriptCheckAction(CUIAdvPropertyPanel* panel) {
  if (auto* conv = dynamic_cast<CUIAdvConversationPanel*>(panel)) {
    conv->CheckFocusedScript();
    return true;
  }
  if (auto* seq = dynamic_cast<CUIAdvSequencePanel*>(panel)) {
    if (seq->GetCurrentPage() != 2) seq->SelectPage(2);
    seq->CheckSequenceScript();
    return true;
  }
  return false;
}

// ---- the branches of every scope ----

void InstallStoryBranches() {
  SetExplorerBranchBuilder(kBranchMapConversations, [](CUITreeBrowser* b, CBrowseable* p, int32_t) {
    BuildConversationsBranch(kConvScopeMap, b, p);
  });
  SetExplorerBranchBuilder(kBranchGameConversations, [](CUITreeBrowser* b, CBrowseable* p, int32_t) {
    BuildConversationsBranch(kConvScopeGame, b, p);
  });
  // The scope numbers differ by kind: sequences take 0 for the map and 1 for the adventure.
  SetExplorerBranchBuilder(kBranchMapSequences,
                           [](CUITreeBrowser* b, CBrowseable* p, int32_t) { BuildSequencesBranch(b, p, 0); });
  SetExplorerBranchBuilder(kBranchGameSequences,
                           [](CUITreeBrowser* b, CBrowseable* p, int32_t) { BuildSequencesBranch(b, p, 1); });
  // Notes count the other way round from sequences: 1 is the map, 0 the adventure.
  SetExplorerBranchBuilder(kBranchMapNotes, [](CUITreeBrowser* b, CBrowseable* p, int32_t) { BuildNotesBranch(b, p, 1); });
  SetExplorerBranchBuilder(kBranchGameNotes, [](CUITreeBrowser* b, CBrowseable* p, int32_t) { BuildNotesBranch(b, p, 0); });
}
