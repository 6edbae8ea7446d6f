// The notes window: the quest log's active notes listed by title (id order)
// and, for the selected note, its text headed by the display name of the
// map it belongs to; a button centres the view on the note when it lies on
// the current map. Modal; while open it holds the game paused (the pause
// count the game and options menus share), except in a network game with
// peers. At most one exists. Opened by the notes key, the empty-selection
// bar and the script function ShowNotes (OpenNotesWindow,
// gameplay/interface_events.h); the quest log refreshes it when notes are
// given or removed.
//
// Layout "menuini/Notes.ini": 0x1002 the list (CUISList), 0x1003 the details
// (CUITextW), 0x1000 the go-to button, 0x1001 close, 0x1010 shown while the
// list is empty, 0x1007F the hover description.
#pragma once

#include <cstdint>
#include <string>

#include "game/gameplay/interface_events.h"
#include "game/shell/game_screen.h"
#include "ui/dialog.h"

class CZNNotesDlg final : public CUITemplateDlg {
 public:
  explicit CZNNotesDlg(CWindow* parent);
  // Gives the pause back, clears the in-game menu flag and hands the focus
  // back to the game's map window.
  ~CZNNotesDlg() override;

  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  // Refills the list from the quest log and selects its first item.
  void Refresh();
  // Selects the note's item and centres the view on the note.
  void GoToNote(const char* id);
  // Fills the details and the go-to button from the selected item.
  void ShowDetails();

 private:
  bool m_heldPause = false;
};

// GetNotesDlg and RefreshNotesWindow: game/gameplay/interface_events.h.
// CloseNotesWindow (the game's end): game/shell/game_screen.h.
// The title of a note: the game notes' title table when the game notes
// define the id, else the map notes'; the id itself without translation.
std::string GetNoteTitle(const char* id);
