// The explorer's notes (quest log entries): a branch per scope (the
// adventure's notes, the current map's notes, both the list form of the
// game's note containers) with an item per note and a last "New note",
// and the panel that edits one note's id, text, icon, map and location.
//
// Notes carry a number inside their container (their key) that the items'
// id texts ("gnoteN" / "lnoteN") use; a new note takes the last note's
// number plus one, so numbers are never reused while the editor runs. The
// containers are written by the editor's save; the panel only changes them
// in memory.
#pragma once

#include <cstdint>
#include <string>

#include "editor/explorer.h"
#include "editor/panel_fields.h"
#include "foundation/geometry.h"

class CZNNotes;
class CZNNamedNote;

enum : int32_t { kNoteScopeGame = 0, kNoteScopeMap = 1 };

enum : uint32_t {
  kNoteId = 0x6001,
  kNoteText = 0x6002,
  kNoteMap = 0x6003,
  kNoteLocation = 0x6004,
  kNoteIcon = 0x6005,
  kNoteFromView = 0x6006,
  kNoteGoTo = 0x6007,
  kNoteClear = 0x6008,
  kNoteDelete = 0x6009,
};

// The container of a scope (null outside a game) and its explorer node.
CZNNotes* NoteContainer(int32_t mapFlag);
const char* NoteNodePath(int32_t mapFlag);
// "gnoteN" or "lnoteN".
std::string NoteIdText(int32_t mapFlag, int32_t number);
// The number a new note of the container gets.
int32_t NextNoteNumber(const CZNNotes& notes);
// The screen point a note takes from the view: the viewport's centre, moved
// halfway toward each edge of the scroll bounds the viewport touches.
TPoint NoteViewPoint(const TRect& viewport, const TRect& bounds);
// Lookups in the editor's map table: the name of a folder, the first
// folder of a name; empty when nothing matches.
std::string FindMapNameOfFolder(const std::string& folder);
std::string FindMapFolderOfName(const std::string& name);

class CUIAdvNoteBrowseable : public CUIAdvBrowseable {
 public:
  // Number 0 makes the "New note" item.
  CUIAdvNoteBrowseable(const char* caption, int32_t mapFlag, int32_t number);
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
  void SetNumber(int32_t number) { m_number = number; }

 private:
  int32_t m_mapFlag;
  int32_t m_number;
};

class CUIAdvNotePanel : public CUIAdvPropertyPanel {
 public:
  CUIAdvNotePanel(CWindow* parent, CBrowseable* owner, int32_t mapFlag, int32_t number);

  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnChange(const std::string& text) override;
  void Refresh() override;
  const char* Apply() override;

  void UpdateGoToLocationButton();
  void SetNoteLocationFromView();
  void GoToLocation();
  void ClearLocation();
  void SaveNewNote();
  void DeleteNote();

  int32_t GetNumber() const { return m_number; }
  size_t GetIndex() const { return m_index; }
  // The panel's note, or null.
  CZNNamedNote* Note();

 private:
  void FindIndex();
  std::string IdText() const { return NoteIdText(m_mapFlag, m_number); }

  size_t m_index = 0;
  int32_t m_number;
  int32_t m_mapFlag;
  bool m_deleted = false;
  panelfields::FieldMirror m_fields;
};

void BuildNotesBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t mapFlag);
void DeleteAllNotes(CUIAdvBrowseable* node);
