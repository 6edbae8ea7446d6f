// Note definitions: the entries a scenario author writes for the quest log.
//
// Each game folder has "CurrentGame/Notes.xml" (the game notes, valid on
// every map of an adventure) and each map folder "CurrentMap/Notes.xml" (the
// map notes). A running game keeps both as definitions in two CZNNotes
// containers, keyed by id; scripts hand notes to the player by id (the quest
// log, quest_log.h) and the notes window shows them with titles from the
// containers' title tables. The editor and the adventure check use the list
// form of the same container: every note in file order, ids not unique.
//
// A notes file:
//   \t<notes>\r\n
//   \t\t<note\r\n
//   \t\t\tid="..."\r\n  text, icon, map, locationx, then \t\t\tlocationy="..."/>\r\n
//   \t</notes>\r\n
// Values use the attribute escape scheme (XmlEscape). Readers look only at
// elements named "note" (any case, any depth) and match attributes by name
// ignoring case, in any order.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "persist/persistent.h"

class CTranslationTable;
class CFile;

// One note. Location -1, -1 (either coordinate -1) means none. `key` is the
// note's 1-based place in its file when read in list form, 0 in map form.
class CZNNote : public CZNPersistent {
 public:
  CZNNote() = default;
  CZNNote(const CZNNote& other) = default;
  CZNNote& operator=(const CZNNote& other) = default;

  // "text", "icon", "mapname", "location", "key"; opens no section.
  void Persist(CZNPersistStream* stream) override;
  bool HasLocation() const { return x != -1 && y != -1; }

  std::string text;
  std::string icon;  // image file of the zoom-map marker; may be empty
  int32_t x = -1, y = -1;
  std::string mapname;  // compared byte for byte with the current map's name
  int32_t key = 0;
};

// A note of the list form; its id is not part of its persisted form.
class CZNNamedNote : public CZNNote {
 public:
  std::string id;
};

class CZNNotes {
 public:
  CZNNotes() = default;
  ~CZNNotes();
  CZNNotes(const CZNNotes&) = delete;
  CZNNotes& operator=(const CZNNotes&) = delete;

  // Deletes the title table and every entry of both forms.
  void Clear();
  // Reads a notes file (4096-byte chunks). List form: the list is replaced,
  // keys count from 1, no text table. Map form: the map is replaced, texts
  // are translated through "LocalGameData/Notes.xml" (game notes) or
  // "LocalMapData/Notes.xml" when such a localized table loads; a repeated
  // id keeps the values of its last note. The title table is not touched.
  // Null or the reader's error name; what was read before an error stays.
  const char* Load(const char* path, bool listForm, bool gameNotes);
  // Replaces the title table. Single file: that table, null or its load
  // error. Folder ("LocalGameData/Maps/"): every subfolder's "Notes.xml"
  // merged in (missing ones skipped); null.
  const char* LoadTranslations(const char* path, bool singleFile);
  bool Contains(const char* id) const;
  // The note of the id in the map form, or null.
  const CZNNote* Find(const char* id) const;
  // Writes a notes file from the list form or the map form (ids in order)
  // through a temporary file beside `path`, which then replaces the old one:
  // a failed write leaves the old file whole. Null or the file layer's error.
  const char* WriteXml(const char* path, bool fromList) const;
  // A table for translators, one entry per note text (map form when it has
  // entries, else the list form), through a temporary file as WriteXml.
  const char* WriteTranslationTable(const char* path) const;
  // The bytes WriteXml writes.
  std::string FormatXml(bool fromList) const;
  // The title of a note id through the title table; "" without table or
  // translation.
  std::string TranslateTitle(const char* id) const;

  std::map<std::string, CZNNote> map;
  std::deque<CZNNamedNote> list;
  CTranslationTable* titles = nullptr;  // owned
};

// The game notes and the map notes of the running game (InitGame to
// DoneGame), or null.
extern CZNNotes* g_gameNotes;
extern CZNNotes* g_mapNotes;

// Creates both containers empty (replacing any); deletes both.
void CreateNoteDefinitions();
void DestroyNoteDefinitions();
// The definitions as the game reads them: the game notes from
// "CurrentGame/Notes.xml" with the titles of "LocalGameData/Notes.xml"; the
// map notes from "CurrentMap/Notes.xml" with the titles of every map folder
// under "LocalGameData/Maps/". Errors are ignored (a game without notes
// has none).
void LoadGameNoteDefinitions();
void LoadMapNoteDefinitions();

// The note of the id among the map notes, else among the game notes, else
// null.
const CZNNote* FindNoteDefinition(const char* id);
