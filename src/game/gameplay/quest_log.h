// The quest log: the notes the player has been given in the running game.
//
// Mission scripts give and remove notes by id (GiveNote, RemoveNote). Giving
// copies the note's definition (notes.h: map notes first, then game notes),
// puts an animated marker on the zoom map at the note's place when the note
// belongs to the current map, explores the ground round that place for the
// local player, tells the player ("note added" and the note's text on the
// console) and refreshes the notes window. A marker keeps no pointer to its
// note: every 100 ms it looks its id up and deletes itself once the id is
// gone. The log is part of the saved game state; saves of version 120 on
// carry each note's own fields, older ones only the ids.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/gameplay/notes.h"
#include "game/scriptapi/script_rules.h"

class CZNImage;
class ScriptHost;

class CZNQuestLog : public CZNPersistent {
 public:
  CZNQuestLog() = default;
  CZNQuestLog(const CZNQuestLog&) = delete;
  CZNQuestLog& operator=(const CZNQuestLog&) = delete;

  // Ids without a definition, and ids already held, change nothing; the
  // first prints "'GiveNote': Note named '%s' not found!" while test-playing.
  // Silent gives no notification and no console text (the window is still
  // refreshed).
  void GiveNote(const char* id, bool silent);
  void RemoveNote(const char* id);
  // Empties the log: no notification, no window refresh.
  void Clear() { notes.clear(); }
  bool IsActive(const char* id) const { return Find(id) != nullptr; }
  // The active note of the id, or null.
  const CZNNote* Find(const char* id) const;
  // The marker and exploration of every active note of the current map, in
  // id order (after an adventure changed the map); removes no marker.
  void RecreateNoteIcons();
  // Section "notes"; loading first reloads both note definitions.
  void Persist(CZNPersistStream* stream) override;

  std::map<std::string, CZNNote> notes;  // ordered byte-wise by id
};

// The running game's quest log (InitGame to DoneGame), or null.
extern CZNQuestLog* g_questLog;
// Creates the quest log and both note definition containers, empty
// (replacing any); deletes the three.
void CreateQuestLog();
void DestroyQuestLog();

// FindNote: game/scriptapi/script_rules.h.

// The maker of zoom-map markers: the note id, its place and its icon image
// (the maker owns the image from then on; it deletes it when it makes no
// marker). The default puts a CZNNoteIcon on the current zoom map (none
// without one); tests put their own. Null restores the default.
typedef void (*NoteMarkerFactory)(const char* id, int32_t x, int32_t y, CZNImage* image);
void SetNoteMarkerFactory(NoteMarkerFactory factory);
// Opens a note's icon image; null when it cannot be opened. Tests replace it
// (null restores OpenZNImageFile).
typedef CZNImage* (*NoteImageOpener)(const char* path);
void SetNoteImageOpener(NoteImageOpener opener);
// The ids of the markers on the zoom map now, in making order.
std::vector<std::string> GetNoteMarkerIds();

// GiveNote, RemoveNote, ShowNotes, ClearNotes and IsNoteActive.
int32_t RegisterNoteFunctions(ScriptHost* host);
