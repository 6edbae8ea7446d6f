/*
 * Shows notes as explorer items and edits one note per panel, working directly on the note
 * containers in memory. A user's edit arrives in OnMessage, which announces the change or, for the
 * "New note" item, first creates the note; Apply moves the field contents into the note and
 * Refresh moves them back out. A panel finds its note by a cached index that is checked against
 * the note's key. After a deletion the "reind_notes" message makes the remaining panels look their
 * index up again.
 */
#include "editor/note_panel.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "editor/conv_panel.h"
#include "editor/edit_game.h"
#include "game/gameplay/notes.h"
#include "game/map/projection.h"
#include "game/view/view.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/text_w.h"

using namespace panelfields;

namespace {

constexpr uint32_t kApplyInterval = 500;
const char kLayout[] = "EditorIni/AdvNotes.ini";

std::string CaptionOf(const std::string& id) { return id.empty() ? Tr("Unnamed") : id; }

// The null caption is never used: number 0 makes the constructor choose "New note" and leave out
// the id text.
CUIAdvNoteBrowseable* NewNoteItem(int32_t mapFlag) {
  auto* item = new CUIAdvNoteBrowseable(nullptr, mapFlag, 0);
  RegisterEditorTreeItem(item);
  return item;
}

std::string EditedMapFolder() {
  CZNEditGame* game = GetEditGame();
  return game ? game->GetMapName() : std::string();
}

}  // namespace

CZNNotes* NoteContainer(int32_t mapFlag) { return mapFlag ? g_mapNotes : g_gameNotes; }

const char* NoteNodePath(int32_t mapFlag) { return mapFlag ? "CurMap/notes" : "notes"; }

// The prefix keeps the scopes apart: number 7 is "lnote7" for the map and "gnote7" for the
// adventure.
std::string NoteIdText(int32_t mapFlag, int32_t number) {
  return std::string(mapFlag ? "l" : "g") + "note" + std::to_string(static_cast<uint32_t>(number));
}

// Looks at the last entry alone, so it counts on new notes being appended. A last key of 7 gives
// 8; an empty list or a last key below 1 gives 1. INT32_MAX is returned unchanged rather than
// overflowing.
int32_t NextNoteNumber(const CZNNotes& notes) {
  if (notes.list.empty()) return 1;
  const int32_t last = notes.list.back().key;
  return last < 1 ? 1 : last < INT32_MAX ? last + 1 : INT32_MAX;
}

// With a viewport from 0 to 800 in bounds from 0 to 2000, x starts at 400 and the touched left
// edge pulls it to 200. If the bounds also end at 800, the right edge then moves it to 500, so the
// result is not the centre when both edges touch.
TPoint NoteViewPoint(const TRect& v, const TRect& b) {
  int32_t x = (v.left + v.right) / 2;
  if (v.left == b.left) x = (x + v.left) / 2;
  if (v.right == b.right) x = (v.right + x) / 2;
  int32_t y = (v.top + v.bottom) / 2;
  if (v.top == b.top) y = (y + v.top) / 2;
  if (v.bottom == b.bottom) y = (v.bottom + y) / 2;
  return TPoint{x, y};
}

std::string FindMapNameOfFolder(const std::string& folder) {
  CZNEditGame* game = GetEditGame();
  if (!game) return std::string();
  auto it = game->EditMapList().find(folder);
  return it == game->EditMapList().end() ? std::string() : it->second;
}

std::string FindMapFolderOfName(const std::string& name) {
  CZNEditGame* game = GetEditGame();
  if (!game) return std::string();
  for (const auto& [folder, mapName] : game->EditMapList())
    if (mapName == name) return folder;
  return std::string();
}

// ---- items ----

CUIAdvNoteBrowseable::CUIAdvNoteBrowseable(const char* caption, int32_t mapFlag, int32_t number)
    : CUIAdvBrowseable(number ? caption : Tr("New note").c_str(), kLayout,
                       number ? NoteIdText(mapFlag, number).c_str() : nullptr, true),
      m_mapFlag(mapFlag), m_number(number) {}

// Uses the item's present number, so a "New note" item that SaveNewNote has turned into a real one
// opens as that note from then on.
CUIAdvPropertyPanel* CUIAdvNoteBrowseable::CreatePanel(CWindow* parent) {
  return new CUIAdvNotePanel(parent, this, m_mapFlag, m_number);
}

void BuildNotesBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t mapFlag) {
  if (!browser || !parent) return;
  auto* node = new CUIAdvDeleteAllBrowseable("Notes", "notes", DeleteAllNotes);
  RegisterEditorTreeItem(node);
  browser->InsertItem(node, parent, kInsertFirstChild);
  if (CZNNotes* notes = NoteContainer(mapFlag)) {
    for (const CZNNamedNote& n : notes->list) {
      auto* item = new CUIAdvNoteBrowseable(CaptionOf(n.id).c_str(), mapFlag, n.key);
      RegisterEditorTreeItem(item);
      browser->InsertItem(item, node, kInsertLastChild);
    }
  }
  // Added even when the container is null, so the branch still offers a "New note".
  browser->InsertItem(NewNoteItem(mapFlag), node, kInsertLastChild);
  SortExplorerItemChildren(node, true);
}

void DeleteAllNotes(CUIAdvBrowseable* node) {
  CUIAdvBrowseable* parent = node ? KindOf<CUIAdvBrowseable>(node->GetParent()) : nullptr;
  // The node's own id is "notes" in both scopes, so the scope is read from its parent: "CurMap"
  // means the map's notes, anything else the adventure's.
  const int32_t mapFlag = parent && parent->GetIdText() && std::string(parent->GetIdText()) == "CurMap" ? 1 : 0;
  if (CZNNotes* notes = NoteContainer(mapFlag)) notes->list.clear();
  EmptyExplorerNode(NoteNodePath(mapFlag));
  if (CZNEditGame* game = GetEditGame()) game->SetModified();
}

// ---- panel ----

CUIAdvNotePanel::CUIAdvNotePanel(CWindow* parent, CBrowseable* owner, int32_t mapFlag, int32_t number)
    : CUIAdvPropertyPanel(parent, owner, kApplyInterval), m_number(number), m_mapFlag(mapFlag) {
  FindIndex();
}

void CUIAdvNotePanel::FindIndex() {
  CZNNotes* notes = NoteContainer(m_mapFlag);
  // The list's size stands for "not found", which Note rejects as out of range.
  m_index = notes ? notes->list.size() : 0;
  if (!notes || m_number == 0) return;
  for (size_t i = 0; i < notes->list.size(); ++i) {
    if (notes->list[i].key == m_number) {
      m_index = i;
      return;
    }
  }
}

// The key check guards against an index gone stale. With keys 1, 2, 3 and a panel on 2, deleting 1
// leaves key 3 at the cached index 1, so this returns null until FindIndex has run. The pointer
// leads into the list itself; fetch it again after a note is added or erased.
CZNNamedNote* CUIAdvNotePanel::Note() {
  CZNNotes* notes = NoteContainer(m_mapFlag);
  if (!notes || m_deleted || m_number == 0 || m_index >= notes->list.size()) return nullptr;
  CZNNamedNote* note = &notes->list[m_index];
  return note->key == m_number ? note : nullptr;
}

void CUIAdvNotePanel::OnCreate() {
  CUIAdvPropertyPanel::OnCreate();
  // These buttons need a stored note; SaveNewNote enables clear and delete once there is one.
  if (m_number == 0)
    for (uint32_t id : {kNoteDelete, kNoteClear, kNoteGoTo}) Enable(this, id, false);
  std::vector<std::string> names;
  if (CZNEditGame* game = GetEditGame())
    for (const auto& entry : game->EditMapList()) names.push_back(entry.second);
  // The text is read before the combo is filled and put back afterwards, so that filling does not
  // lose the note's map.
  const std::string map = ComboText(this, kNoteMap);
  FillCombo(this, kNoteMap, names);
  m_fields.Put(this, kNoteMap, map);
  UpdateGoToLocationButton();
  // Drops the events that the fills above caused, which would otherwise arrive like edits.
  DiscardControlEvents();
}

void CUIAdvNotePanel::Refresh() {
  if (CZNNamedNote* note = Note()) {
    m_fields.Put(this, kNoteId, note->id);
    m_fields.Put(this, kNoteText, note->text);
    m_fields.Put(this, kNoteIcon, note->icon);
    if (CUITextW* loc = Child<CUITextW>(this, kNoteLocation)) {
      char buffer[32] = "";
      if (note->HasLocation()) std::snprintf(buffer, sizeof buffer, "%d,%d", int(note->x), int(note->y));
      loc->SetText(buffer, true);
    }
    // A note without a location shows no map, though its stored mapname is left as it is.
    m_fields.Put(this, kNoteMap, note->HasLocation() ? note->mapname : std::string());
    UpdateGoToLocationButton();
  }
  CUIAdvPropertyPanel::Refresh();
}

const char* CUIAdvNotePanel::Apply() {
  CUIAdvPropertyPanel::Apply();
  CZNNamedNote* note = Note();
  if (!note) return nullptr;
  // Works on a copy so the old id is still there to compare: the tree is renamed and sorted only
  // for a real change.
  std::string id = note->id;
  if (m_fields.Take(this, kNoteId, &id) && id != note->id) {
    note->id = id;
    // The path is built from the note's number, not its id, so it still finds the item after the
    // id has changed.
    RenameExplorerItem((std::string(NoteNodePath(m_mapFlag)) + "/" + IdText()).c_str(), CaptionOf(id).c_str());
    if (CBrowseable* owner = GetOwner())
      if (CBrowseable* parent = owner->GetParent()) SortExplorerItemChildren(parent, true);
    NotifyChange("SortNotes");
  }
  m_fields.Take(this, kNoteText, &note->text);
  m_fields.Take(this, kNoteIcon, &note->icon);
  m_fields.Take(this, kNoteMap, &note->mapname);
  UpdateGoToLocationButton();
  return nullptr;
}

void CUIAdvNotePanel::UpdateGoToLocationButton() {
  const std::string map = ComboText(this, kNoteMap);
  CZNNamedNote* note = Note();
  // Going there makes sense only inside the edited map: a note on another map keeps the button off
  // even with a location. Only -1 in both coordinates means no location, so -1,5 still counts as
  // one.
  const bool on = !map.empty() && note && (note->x != -1 || note->y != -1) &&
                  FindMapFolderOfName(map) == EditedMapFolder();
  Enable(this, kNoteGoTo, on);
}

// Needs a stored note, which is why OnMessage saves a new one first. Without a view the map name
// is still set and the old coordinates stay.
void CUIAdvNotePanel::SetNoteLocationFromView() {
  CZNNamedNote* note = Note();
  if (!note) return;
  note->mapname = FindMapNameOfFolder(EditedMapFolder());
  if (g_view) {
    const TPoint screen = NoteViewPoint(g_view->GetViewport(), g_view->GetScrollBounds());
    const TPoint at = ScreenToMap(screen);
    note->x = at.x;
    note->y = at.y;
  }
  Refresh();
  NotifyChange(IdText());
  UpdateGoToLocationButton();
  // Refresh has just filled the fields, and those events must not be taken for edits.
  DiscardControlEvents();
}

void CUIAdvNotePanel::GoToLocation() {
  CZNNamedNote* note = Note();
  if (!note || !note->HasLocation() || !g_view) return;
  const TPoint screen = MapToScreen(TPoint{note->x, note->y});
  g_view->SetViewport(CenteredViewport(g_view->GetViewport(), screen), nullptr);
}

void CUIAdvNotePanel::ClearLocation() {
  CZNNamedNote* note = Note();
  if (!note) return;
  // Both at -1 is the mark for "no location". The map name stays in the note although Refresh now
  // shows the field blank.
  note->x = note->y = -1;
  Refresh();
  NotifyChange(IdText());
  UpdateGoToLocationButton();
  DiscardControlEvents();
}

// Turns the "New note" item into the item of a stored note. The order matters: the note is
// appended, then the trees get their items, and Apply comes after both because it needs a note to
// write to and finds the item by its new id.
void CUIAdvNotePanel::SaveNewNote() {
  CZNNotes* notes = NoteContainer(m_mapFlag);
  if (!notes) return;
  m_number = NextNoteNumber(*notes);
  // Taken before the append, so it is the index the new note will have.
  m_index = notes->list.size();
  CZNNamedNote note;
  note.key = m_number;
  note.x = note.y = -1;
  notes->list.push_back(note);
  Enable(this, kNoteClear, true);
  Enable(this, kNoteDelete, true);
  UpdateGoToLocationButton();
  // Read from the field, because the note itself stays empty until Apply runs below.
  const std::string id = FieldMirror::Now(this, kNoteId);
  const std::string caption = CaptionOf(id);
  const int32_t mapFlag = m_mapFlag, number = m_number;
  CUITreeBrowser* ownBrowser = nullptr;
  if (auto* item = dynamic_cast<CUIAdvNoteBrowseable*>(GetOwner())) {
    item->SetIdText(IdText().c_str());
    item->SetNumber(number);
    item->SetCaption(caption.c_str());
    ownBrowser = item->GetBrowser() ? item->GetBrowser()->AsTreeBrowser() : nullptr;
    if (ownBrowser && item->GetParent()) {
      // The item that was "New note" now stands for the stored note, so its branch gets a fresh
      // one.
      ownBrowser->InsertItem(NewNoteItem(mapFlag), item->GetParent(), kInsertLastChild);
      ownBrowser->RecalcWidest();
    }
  }
  InsertExplorerItem(
      NoteNodePath(mapFlag),
      [ownBrowser, caption, mapFlag, number](CBrowseable* parent) -> CBrowseable* {
        // The panel's own tree already has its converted item; a second one would show the note
        // twice.
        if (ownBrowser && parent->GetBrowser() == static_cast<CBrowser*>(ownBrowser)) return nullptr;
        return RegisterEditorTreeItem(new CUIAdvNoteBrowseable(caption.c_str(), mapFlag, number));
      },
      3);
  // Every window keeps its list sorted, with or without a panel to listen.
  SortExplorerItemsByPath(NoteNodePath(mapFlag), true);
  Apply();
  if (CBrowseable* owner = GetOwner())
    if (CBrowseable* parent = owner->GetParent()) SortExplorerItemChildren(parent, true);
  if (CZNEditGame* game = GetEditGame()) game->SetModified();
}

void CUIAdvNotePanel::DeleteNote() {
  if (CZNNotes* notes = NoteContainer(m_mapFlag)) {
    // Searches by key instead of trusting the cached index, so a stale index cannot erase a
    // neighbour.
    for (size_t i = 0; i < notes->list.size(); ++i) {
      if (notes->list[i].key == m_number) {
        notes->list.erase(notes->list.begin() + i);
        break;
      }
    }
  }
  // Set before the tree and the other panels are told, so that from here on Note returns null and
  // OnChange does nothing on this panel.
  m_deleted = true;
  RemoveExplorerItem((std::string(NoteNodePath(m_mapFlag)) + "/" + IdText()).c_str(), false);
  // The notes behind the erased one have moved down by one, so the other panels must find their
  // index again.
  BroadcastChange(this, "reind_notes");
}

int32_t CUIAdvNotePanel::OnMessage(HeapMessage* msg) {
  if (m_deleted) return CUIAdvPropertyPanel::OnMessage(msg);
  const uint32_t id = SenderId(msg);
  // Only what the user changed counts: the panel's own fills report too.
  const bool edited = m_fields.Changed(this, kNoteId) || m_fields.Changed(this, kNoteText) ||
                      m_fields.Changed(this, kNoteIcon) || m_fields.Changed(this, kNoteMap);
  // The location field is left out because the panel writes it itself. The first real edit on a
  // "New note" panel creates the note; later ones announce the change.
  if (((msg->id == kTextMsgChanged && id != kNoteLocation) || msg->id == kComboMsgSelection ||
       msg->id == kComboMsgText) &&
      edited) {
    if (m_number != 0) {
      NotifyChange(IdText());
      if (msg->id == kComboMsgSelection) UpdateGoToLocationButton();
    } else {
      SaveNewNote();
    }
  } else if (msg->id == kUiMsgNotify) {
    switch (msg->param1) {
      case kNoteFromView:
        if (m_number == 0) SaveNewNote();
        SetNoteLocationFromView();
        break;
      case kNoteGoTo:
        GoToLocation();
        break;
      case kNoteClear:
        ClearLocation();
        break;
      case kNoteDelete:
        if (m_number != 0) DeleteNote();
        // Skips the base handler, as the panel's item has just been removed from the tree.
        return 0;
      default:
        break;
    }
  }
  return CUIAdvPropertyPanel::OnMessage(msg);
}

void CUIAdvNotePanel::OnChange(const std::string& text) {
  if (m_deleted) return;
  // A panel without a stored note has no id of its own to answer to. The scope prefix keeps
  // "gnote7" from refreshing a panel on "lnote7".
  if (m_number != 0 && text == IdText()) Refresh();
  else if (text == "reind_notes") FindIndex();
  else if (text == "SortNotes")
    if (CBrowseable* owner = GetOwner())
      if (CBrowseable* parent = owner->GetParent()) SortExplorerItemChildren(parent, true);
}
