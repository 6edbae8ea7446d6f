/*
 * Edits the scripted sequences of one scope, game or map, in the editor's explorer. A record in
 * the scope's list holds name, prerequisites and autorun flag, while the script text lives in a
 * file the record points to; that file's path also ties tree item, panel and record together.
 * Control messages arrive in OnMessage, which announces a change or, on an item that has no path
 * yet, creates the record. Apply later moves the fields into the record and an edited script to
 * disk. Several windows may show one sequence, so change texts tell the other panels to refresh,
 * sort or look up their record index again.
 */
#include "editor/sequence_panel.h"

#include <algorithm>
#include <map>
#include <memory>

#include "editor/conv_panel.h"
#include "editor/edit_game.h"
#include "editor/integrity/adventure_integrity.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"
#include "foundation/object.h"
#include "game/hud/action_shortcuts.h"
#include "foundation/safe_write.h"
#include "game/scriptapi/name_registry.h"
#include "game/shell/sequences.h"
#include "gfx/desktop.h"
#include "ui/button.h"
#include "ui/control.h"
#include "ui/text_w.h"

using namespace panelfields;

namespace {

// Milliseconds between two applies, handed to the base panel: typing within one interval ends in a
// single write.
constexpr uint32_t kApplyInterval = 1000;
// Must equal the number the shortcut table returns for its "compilescript" action, since OnMessage
// compares the two.
constexpr int32_t kActionCompileScript = 25;
// Doubles as the key under which the last open page is remembered, so sequence panels below the
// same parent share that page.
const char kLayout[] = "EditorIni/AdvSequence.ini";

// The fallback is for display; the record keeps its empty name.
std::string CaptionOf(const std::string& name) { return name.empty() ? Tr("Unnamed") : name; }

// The null path marks the item as new, and the constructor then supplies the caption, so the null
// caption is not used.
CUIAdvSequenceBrowseable* NewSequenceItem(int32_t scope) {
  auto* item = new CUIAdvSequenceBrowseable(nullptr, nullptr, scope);
  RegisterEditorTreeItem(item);
  return item;
}

// Callers log, skip the file access and carry on, so a path outside the folder is not reported as
// an error.
void LogOutside(const std::string& path) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("Sequence script outside its folder ignored: %s", path.c_str());
}

// The whole file, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text) {
  std::unique_ptr<CFile> file(FileOpen(path.c_str(), FILE_MODE_READ, nullptr));
  if (!file) return false;
  // Sized up front because Read fills the buffer in place. A read that fails or comes up short
  // returns false with text already changed, so the caller has to clear it, as Refresh does.
  text->assign(file->GetSize(), '\0');
  uint32_t got = 0;
  if (file->Read(text->data(), static_cast<uint32_t>(text->size()), &got) || got != text->size()) return false;
  return true;
}

// Returns null on success, otherwise the error text. The lambda's result becomes the outcome of
// the replacing write.
const char* WriteWholeFile(const std::string& path, const std::string& text) {
  return WriteFileReplacing(path.c_str(), [&text](CFile* file) -> const char* {
    // An empty script is a valid one: null reports success and leaves an empty file.
    if (text.empty()) return nullptr;
    uint32_t written = 0;
    const char* err = file->Write(text.data(), static_cast<uint32_t>(text.size()), &written);
    // A short write without an error of its own still has to fail, or a cut script would pass as
    // saved.
    if (!err && written != text.size()) err = ERR_WRITEFAIL;
    return err;
  });
}

}  // namespace

// Has no trailing slash; IsSequencePathInScope adds it. Values other than kSeqScopeGame count as
// the map.
const char* SequenceFolder(int32_t scope) {
  return scope == kSeqScopeGame ? "CurrentGame/sequences" : "CurrentMap/sequences";
}

// Place of the branch in the explorer tree. An item's path is this, a slash and the whole script
// path, as in "CurMap/Sequences/CurrentMap/sequences/a.vs".
const char* SequenceNodePath(int32_t scope) { return scope == kSeqScopeGame ? "Sequences" : "CurMap/Sequences"; }

// The list belongs to the edit game. Adding or removing records can move them, so fetch a record
// again after such a change.
TZNSequenceList* SequenceList(int32_t scope) {
  CZNEditGame* game = GetEditGame();
  if (!game) return nullptr;
  return scope == kSeqScopeGame ? &game->GameSequences() : &game->MapSequences();
}

bool IsSequencePathInScope(const std::string& path, int32_t scope) {
  const std::string folder = std::string(SequenceFolder(scope)) + "/";
  // The prefix is compared without regard to case, and the size test turns down the bare folder.
  if (path.size() <= folder.size() || StrNICompare(path.c_str(), folder.c_str(), folder.size()) != 0) return false;
  // These two could give a path a meaning that the split at "/" below does not see, such as
  // "c:x.vs".
  if (path.find('\\') != std::string::npos || path.find(':') != std::string::npos) return false;
  size_t start = folder.size();
  // The bound is inclusive so that a trailing slash is caught. For "CurrentMap/sequences/a/" the
  // size is 23: the piece "a" starts at 21, the next start is 23, and the empty piece found there
  // rejects the path.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string piece = path.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    start = end + 1;
  }
  return true;
}

// Puts the declarations for registered names ahead of the script, which lets a script refer to
// them. A registry that is null adds no names, and preludeLength may be null when the caller has
// no positions to convert.
std::string SequenceSourceOf(const std::string& script, size_t* preludeLength) {
  std::vector<std::string> named, groups;
  for (NameRegistry* r : {GetNamedObjectsRegistry(), GetTemplateNamedObjectsRegistry()})
    if (r)
      for (const auto& entry : r->Entries()) named.push_back(entry.first);
  if (NameRegistry* r = GetGroupsRegistry())
    for (const auto& entry : r->Entries()) groups.push_back(entry.first);
  std::string source = BuildSequenceSource(named, groups, script);
  // The source ends with the script and "\n}".
  if (preludeLength) *preludeLength = source.size() - script.size() - 2;
  return source;
}

// ---- items ----

CUIAdvSequenceBrowseable::CUIAdvSequenceBrowseable(const char* caption, const char* path, int32_t scope)
    : CUIAdvBrowseable(path ? caption : Tr("New sequence").c_str(), kLayout, path, true), m_scope(scope) {}

// The item's id text is its script path. SaveNewSequence sets it on a former "New sequence" item,
// so a panel opened from that item later finds the record.
CUIAdvPropertyPanel* CUIAdvSequenceBrowseable::CreatePanel(CWindow* parent) {
  return new CUIAdvSequencePanel(parent, this, GetIdText(), m_scope);
}

void BuildSequencesBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t scope) {
  if (!browser || !parent) return;
  auto* node = new CUIAdvDeleteAllBrowseable(Tr("Sequences", "editor").c_str(), "Sequences", DeleteAllSequences);
  RegisterEditorTreeItem(node);
  browser->InsertItem(node, parent, kInsertFirstChild);
  // Without an edit game there is no list, and the branch holds just the "New sequence" item.
  if (TZNSequenceList* list = SequenceList(scope)) {
    for (const TZNSequenceRecord& r : *list) {
      auto* item = new CUIAdvSequenceBrowseable(CaptionOf(r.name).c_str(), r.script.c_str(), scope);
      RegisterEditorTreeItem(item);
      browser->InsertItem(item, node, kInsertLastChild);
    }
  }
  // Stays last through the sort: even a sequence shown as "Unnamed" comes before "New sequence".
  browser->InsertItem(NewSequenceItem(scope), node, kInsertLastChild);
  SortExplorerItemChildren(node, true);
}

// The scope follows from where the node hangs: below "CurMap" it is the map's, and in every other
// case, a null node included, the game's.
void DeleteAllSequences(CUIAdvBrowseable* node) {
  CUIAdvBrowseable* parent = node ? KindOf<CUIAdvBrowseable>(node->GetParent()) : nullptr;
  const bool map = parent && parent->GetIdText() && std::string(parent->GetIdText()) == "CurMap";
  const int32_t scope = map ? kSeqScopeMap : kSeqScopeGame;
  // Pending edits go first, so that no panel writes a script back later.
  ApplyAllExplorerPanels();
  // Files go before the list is cleared, because the records hold their paths. An empty path has
  // no file and is passed over without a log entry.
  if (TZNSequenceList* list = SequenceList(scope)) {
    for (const TZNSequenceRecord& r : *list) {
      if (IsSequencePathInScope(r.script, scope)) FileDelete(r.script.c_str());
      else if (!r.script.empty()) LogOutside(r.script);
    }
    list->clear();
  }
  EmptyExplorerNode(SequenceNodePath(scope));
  // The records reach the store file when the adventure is saved, so the change must be flagged.
  if (CZNEditGame* game = GetEditGame()) game->SetModified();
}

// ---- panel ----

CUIAdvSequencePanel::CUIAdvSequencePanel(CWindow* parent, CBrowseable* owner, const char* path, int32_t scope)
    : CUIAdvPropertyPanel(parent, owner, kApplyInterval), m_path(path ? path : ""), m_hasPath(path != nullptr),
      m_scope(scope) {}

// The page is kept for sequences that still exist; OnCreate reads it back for the next panel. A
// "New sequence" panel that was never saved leaves the remembered page alone.
CUIAdvSequencePanel::~CUIAdvSequencePanel() {
  if (m_hasPath && !m_deleted && Parent()) {
    RememberPanelPage(Parent(), kLayout, GetCurrentPage());
  }
}

// Checks the cached index against the path on each call and searches again when they disagree. Use
// the pointer at once: it does not outlive a change to the list.
TZNSequenceRecord* CUIAdvSequencePanel::Record() {
  TZNSequenceList* list = SequenceList(m_scope);
  if (!list || m_deleted) return nullptr;
  // Records move when another is removed: a stale index is looked up again
  // rather than writing into another sequence's record.
  if (m_index >= list->size() || (*list)[m_index].script != m_path) FindRecord();
  return m_index < list->size() ? &(*list)[m_index] : nullptr;
}

void CUIAdvSequencePanel::FindRecord() {
  // Stands for "no record": it fails the size checks in Record and DeleteSequence as long as the
  // list is no longer than 65535.
  m_index = 0xFFFF;
  TZNSequenceList* list = SequenceList(m_scope);
  if (!list || !m_hasPath) return;
  for (size_t i = 0; i < list->size(); ++i) {
    // An exact comparison, unlike the folder check, which ignores case in the folder part.
    if ((*list)[i].script == m_path) {
      m_index = static_cast<uint32_t>(i);
      return;
    }
  }
}

void CUIAdvSequencePanel::OnCreate() {
  // Only a missing file is made: whatever answers for a folder, an existing
  // store file is never replaced here.
  if (m_scope == kSeqScopeGame && !FileExists("CurrentGame/Sequences/Sequences.xml")) {
    if (!FileExists("CurrentGame/Sequences")) FileMakeDir("CurrentGame/", "Sequences");
    static const char kEmpty[] = "<sequences></sequences>";
    const char* err = WriteFileReplacing("CurrentGame/Sequences/Sequences.xml", [](CFile* f) -> const char* {
      // The minus one leaves out the terminating zero: 24 bytes in the array, 23 in the file.
      uint32_t written = 0;
      const char* e = f->Write(kEmpty, sizeof kEmpty - 1, &written);
      return e ? e : written != sizeof kEmpty - 1 ? ERR_WRITEFAIL : nullptr;
    });
    if (err) return;
  }
  // The map's script folder, which a map without sequences lacks.
  if (m_scope == kSeqScopeMap && !FileExists("CurrentMap/sequences")) FileMakeDir("CurrentMap/", "sequences");
  if (m_hasPath) {
    FindRecord();
  } else {
    // Nothing can be deleted before a record exists; SaveNewSequence turns the button on.
    Enable(this, kSeqDelete, false);
    // A new record allows autorun; the box says so from the start.
    SetChecked(this, kSeqAutorun, true);
  }
  CUIAdvPropertyPanel::OnCreate();
  // Drops events queued while the controls were being set up. An autorun notification that reached
  // OnMessage on a panel without a path would create a sequence nobody asked for.
  DiscardControlEvents();
  UpdateAutorunControls();
  uint32_t page = 1;
  if (m_hasPath) {
    // Falls back to the script page when no page is remembered, while a new sequence starts on
    // page 1, where its name is typed.
    page = RememberedPanelPage(Parent(), kLayout, 2);
  }
  SelectPage(page);
  if (page == 2)
    if (CUITextW* t = Child<CUITextW>(this, kSeqScript))
      if (Desktop()) Desktop()->SetFocus(t);
}

// Loads record and script file into the controls. A panel with no record skips the filling, so
// what stands in a new sequence's controls survives.
void CUIAdvSequencePanel::Refresh() {
  if (TZNSequenceRecord* r = m_hasPath ? Record() : nullptr) {
    // Put also notes the text as the panel's own, which lets Changed and Take tell it from typing.
    m_fields.Put(this, kSeqName, r->name);
    m_fields.Put(this, kSeqPrereq, r->prerequisites);
    SetChecked(this, kSeqAutorun, r->autorunallowed != 0);
    m_script.clear();
    if (IsSequencePathInScope(m_path, m_scope)) {
      // A missing script shows empty and is written only after an edit.
      if (!ReadWholeFile(m_path, &m_script)) m_script.clear();
    } else {
      LogOutside(m_path);
    }
    m_fields.Put(this, kSeqScript, m_script);
    m_scriptEdited = false;
    UpdateAutorunControls();
  }
  CUIAdvPropertyPanel::Refresh();
}

// Take reports text the user changed. Until then m_script keeps what was read, even if the control
// shows less of it.
void CUIAdvSequencePanel::SyncScript() {
  if (m_fields.Take(this, kSeqScript, &m_script)) m_scriptEdited = true;
}

// Runs on the apply interval and at the end of SaveNewSequence. Having no record is not an error:
// there is nothing to store, so it returns null. The name and the tree are updated even if the
// script write failed, and that error is returned at the end.
const char* CUIAdvSequencePanel::Apply() {
  CUIAdvPropertyPanel::Apply();
  TZNSequenceRecord* r = m_hasPath ? Record() : nullptr;
  if (!r) return nullptr;
  const char* err = nullptr;
  m_fields.Take(this, kSeqPrereq, &r->prerequisites);
  // Read only from a box that is there; otherwise the record keeps its flag.
  if (Child<CUIButton>(this, kSeqAutorun)) r->autorunallowed = IsChecked(this, kSeqAutorun) ? 1 : 0;
  SyncScript();
  if (m_scriptEdited || m_forceWrite) {
    if (IsSequencePathInScope(m_path, m_scope)) {
      err = WriteWholeFile(m_path, m_script);
      // Cleared after a successful write only, so a failed one is tried again on the next Apply.
      if (!err) m_scriptEdited = m_forceWrite = false;
    } else {
      LogOutside(m_path);
      // Cleared although nothing was written, or each later Apply would log the same path again.
      m_scriptEdited = m_forceWrite = false;
    }
  }
  m_fields.Take(this, kSeqName, &r->name);
  const std::string caption = CaptionOf(r->name);
  // The item is found by its script path, so two sequences may share a name. The sort follows
  // because the caption may have changed.
  RenameExplorerItem((std::string(SequenceNodePath(m_scope)) + "/" + m_path).c_str(), caption.c_str());
  if (CBrowseable* owner = GetOwner())
    if (CBrowseable* parent = owner->GetParent()) SortExplorerItemChildren(parent, true);
  return err;
}

void CUIAdvSequencePanel::UpdateAutorunControls() {
  const bool on = IsChecked(this, kSeqAutorun);
  // Hidden controls of another page stay with their page.
  const bool pageShown = GetCurrentPage() == 0 || GetCurrentPage() == 1;
  // Visibility alone changes. The text stays in the field, so the prerequisites survive while
  // autorun is off.
  for (uint32_t id : {kSeqPrereq, kSeqPrereqLabel, kSeqPrereqBack}) Show(this, id, on && pageShown);
}

bool CUIAdvSequencePanel::CheckSequenceScript() {
  // Takes in typing that has not been applied yet, so the check sees what is on screen and not
  // what is on disk.
  SyncScript();
  size_t prelude = 0;
  const std::string source = SequenceSourceOf(m_script, &prelude);
  int32_t line = 0, column = 0;
  std::string error;
  CUITextW* status = Child<CUITextW>(this, kSeqStatus);
  if (TryCompileScript(source, "void", &line, &column, &error)) {
    if (status) status->SetText(Tr("Compiled successfully").c_str(), true);
    return true;
  }
  if (!error.empty() && error[0] == ' ') error.erase(0, 1);
  if (status) status->SetText(Tr(error.c_str()).c_str(), true);
  // On the first line the prelude stands before the script.
  int32_t caretColumn = column - 1;
  if (line <= 1) caretColumn -= static_cast<int32_t>(prelude);
  PutCaret(this, kSeqScript, line - 1, std::max(caretColumn, 0));
  return false;
}

void CUIAdvSequencePanel::ShowCaretPosition() {
  CUITextW* script = Child<CUITextW>(this, kSeqScript);
  CUITextW* caret = Child<CUITextW>(this, kSeqCaret);
  if (!script || !caret) return;
  int32_t x = 0, line = 0, column = 0;
  script->GetCharPos(script->GetCaret(), &x, &line, &column);
  const std::string text = std::to_string(line + 1) + "," + std::to_string(column + 1);
  if (caret->GetTextUtf8() != text) caret->SetText(text.c_str(), true);
}

int32_t CUIAdvSequencePanel::OnMessage(HeapMessage* msg) {
  // Such a panel may live on for a while; its messages must no longer save anything or create a
  // record.
  if (m_deleted) return CUIAdvPropertyPanel::OnMessage(msg);
  const uint32_t id = SenderId(msg);
  if (msg->id == kTextMsgChanged) {
    if (id == kSeqScript)
      if (CUITextW* status = Child<CUITextW>(this, kSeqStatus)) status->SetText("", true);
    // Only what the user changed counts: the panel's own fills report too.
    const bool edited = m_fields.Changed(this, kSeqName) || m_fields.Changed(this, kSeqPrereq) ||
                        m_fields.Changed(this, kSeqScript);
    // The status and caret texts are written by the panel itself. On a new item the first real
    // edit creates the sequence, and later ones announce a change.
    if (id != kSeqStatus && id != kSeqCaret && edited) {
      if (m_hasPath) NotifyChangeF("seq%s", m_path.c_str());
      else SaveNewSequence();
    }
  } else if (msg->id == kUiMsgNotify) {
    if (msg->param1 == kSeqDelete) {
      if (m_hasPath) DeleteSequence();
      // The item is gone after a deletion, so the base handler is not called.
      return 0;
    }
    if (msg->param1 == kSeqAutorun) {
      UpdateAutorunControls();
      if (m_hasPath) NotifyChangeF("seq%s", m_path.c_str());
      else SaveNewSequence();
    } else if (msg->param1 == kSeqCheck) {
      CheckSequenceScript();
    }
  } else if ((msg->id & ~kUiPassedOn) == kUiKeyUp) {
    // The upper half of the parameter is the key and the lower half the character: 0x76 << 16
    // means key 0x76 with character 0.
    const uint32_t key = static_cast<uint32_t>(msg->param1 >> 16) & 0xFFFF;
    const uint32_t character = static_cast<uint32_t>(msg->param1) & 0xFFFF;
    if (GetActionShortcuts().GetAction(kUiKeyUp, key, character) == kActionCompileScript) {
      // The status line and the caret that the check sets are on page 2.
      if (GetCurrentPage() != 2) SelectPage(2);
      CheckSequenceScript();
      return 0;
    }
  } else if (msg->id != kExplorerApplyTick) {
    // The caret can move without the text changing, so messages not handled above update the
    // display, apart from the apply tick.
    ShowCaretPosition();
  }
  return CUIAdvPropertyPanel::OnMessage(msg);
}

void CUIAdvSequencePanel::OnChange(const std::string& text) {
  if (m_deleted) return;
  // A change text is "seq" and the script path. The prefix test comes first, so the comparison
  // from position 3 never starts past the end of a shorter text.
  if (m_hasPath && text.compare(0, 3, "seq") == 0 && text.compare(3, std::string::npos, m_path) == 0) {
    Refresh();
  } else if (text == "reidx_seq") {
    FindRecord();
  } else if (text == "SortSeq") {
    if (CBrowseable* owner = GetOwner())
      if (CBrowseable* parent = owner->GetParent()) SortExplorerItemChildren(parent, true);
  }
}

// Turns the "New sequence" item into a real one: claims a path, adds the record, brings the trees
// of all windows in line, then applies. The path must be set before Apply, which does nothing
// without one.
const char* CUIAdvSequencePanel::SaveNewSequence() {
  TZNSequenceList* list = SequenceList(m_scope);
  if (!list) return ERR_UNKNOWN;
  const std::string path = FirstFreeNumberedPath(SequenceFolder(m_scope), "seq", ".vs");
  if (path.empty()) return ERR_UNKNOWN;
  list->push_back(TZNSequenceRecord());
  m_index = static_cast<uint32_t>(list->size() - 1);
  TZNSequenceRecord& r = list->back();
  r.name = FieldMirror::Now(this, kSeqName);
  r.script = path;
  m_path = path;
  m_hasPath = true;
  const std::string caption = CaptionOf(r.name);
  CUITreeBrowser* ownBrowser = nullptr;
  if (auto* item = KindOf<CUIAdvBrowseable>(GetOwner())) {
    // The item under this panel becomes the sequence's own, so a fresh "New sequence" item is
    // inserted after it.
    item->SetIdText(path.c_str());
    item->SetCaption(caption.c_str());
    ownBrowser = item->GetBrowser() ? item->GetBrowser()->AsTreeBrowser() : nullptr;
    if (ownBrowser && item->GetParent()) {
      ownBrowser->InsertItem(NewSequenceItem(m_scope), item->GetParent(), kInsertLastChild);
      ownBrowser->RecalcWidest();
    }
  }
  const int32_t scope = m_scope;
  InsertExplorerItem(
      SequenceNodePath(scope),
      [ownBrowser, caption, path, scope](CBrowseable* parent) -> CBrowseable* {
        // This window already shows the converted item; a second one would be a duplicate.
        if (ownBrowser && parent->GetBrowser() == static_cast<CBrowser*>(ownBrowser)) return nullptr;
        return RegisterEditorTreeItem(new CUIAdvSequenceBrowseable(caption.c_str(), path.c_str(), scope));
      },
      3);
  // Every window keeps its list sorted, with or without a panel to listen.
  SortExplorerItemsByPath(SequenceNodePath(scope), true);
  if (CBrowseable* owner = GetOwner())
    if (CBrowseable* parent = owner->GetParent()) SortExplorerItemChildren(parent, true);
  NotifyChange("SortSeq");
  Enable(this, kSeqDelete, true);
  // Makes Apply write the file even when the script is empty. The file also occupies its number,
  // so the next new sequence gets another.
  m_forceWrite = true;
  return Apply();
}

void CUIAdvSequencePanel::DeleteSequence() {
  // Panels on this sequence in other windows close with its item; none of
  // them may write it back.
  for (CUIAdvPropertyPanel* p : OpenPropertyPanels())
    if (auto* other = dynamic_cast<CUIAdvSequencePanel*>(p))
      if (other != this && other->m_scope == m_scope && other->m_hasPath && other->m_path == m_path)
        other->m_deleted = true;
  if (IsSequencePathInScope(m_path, m_scope)) FileDelete(m_path.c_str());
  else LogOutside(m_path);
  TZNSequenceList* list = SequenceList(m_scope);
  // Later records move down by one: after index 0 is erased, the former record 1 is record 0. The
  // "reidx_seq" broadcast makes other panels search again.
  if (list && m_index < list->size()) list->erase(list->begin() + m_index);
  // Set before the item is removed, so that closing the panel can neither write the script back
  // nor remember its page.
  m_deleted = true;
  RemoveExplorerItem((std::string(SequenceNodePath(m_scope)) + "/" + m_path).c_str(), false);
  BroadcastChange(this, "reidx_seq");
}
