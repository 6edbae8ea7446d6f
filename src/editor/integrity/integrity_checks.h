// The checks the integrity test driver runs, one group per file, and the
// run-wide name sets they share. Each check reports through the run and
// never stops it; what a missing or unreadable file means is each check's
// own rule (most stay silent).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editor/integrity/adventure_integrity.h"
#include "editor/sequence_store.h"

// Group and named-object names seen in this run -> the map that used the
// name last; note ids seen in this run. Empty outside a run.
std::map<std::string, std::string>& TestGroupNames();
std::set<std::string>& TestNoteIds();
void ClearTestGroupNames();
void ClearTestNoteIds();

// Groups and named objects of "CurrentMap/map.obj.xml": fills the two name
// lists (file order) and reports empty, reused and dangling names and mixed
// groups.
void CheckGroupNames(const std::string& mapName, const IntegrityRun& run, std::vector<std::string>* namedObjects,
                     std::vector<std::string>* groups);
// Checks the names against each other and the identifier rule and answers
// the map's sequence prologue (declarations and assignments, then "{").
// The lists are sorted and thinned in place.
std::string BuildScriptPrologue(std::vector<std::string>* namedObjects, std::vector<std::string>* groups,
                                const IntegrityRun& run);
// Template objects of "CurrentMap/map.obj.xml" that no group holds.
void CheckTemplateUnits(const IntegrityRun& run);

// The area links of every map of the table, read from
// "CurrentGame/Maps/FOLDER/map.obj.xml".
void CheckAreas(const std::map<std::string, std::string>& maps, const IntegrityRun& run);

// Conversations of "CurrentGame/Conversations" (level 0) or
// "CurrentMap/Conversations" (level 1).
void CheckConversationFolder(int32_t level, const IntegrityRun& run);
void CheckConversation(const std::string& path, const IntegrityRun& run);
// The ".conv.xml" files of a folder (names longer than the suffix, suffix
// without case) in listing order; null, or the listing's error.
const char* ListConvFiles(const std::string& folder, std::vector<std::string>* files);
// The "name" of a conversation file's "conversation" element; "" when it
// has none or cannot be read.
std::string ReadConversationName(const std::string& path);

// One record of a "sequences.xml".
// A sequence as the editor's store reads it.
using IntegritySequence = TZNSequenceRecord;
// Reads "CurrentGame/sequences/sequences.xml" (level 1) or the map's
// (otherwise) into the list; the reader's error or null.
const char* LoadSequences(std::vector<IntegritySequence>* list, int32_t level);
// Sequences of the game folder (level 1, empty prologue) or of the map
// (level 0, the map's prologue).
void CheckSequences(int32_t level, const IntegrityRun& run, const std::string& prologue);

// Item types of "data/items.xml" and "CurrentGame/itemsCustom.xml".
void CheckItemTypes(const IntegrityRun& run);
// Notes of "CurrentGame/Notes.xml" (level 0) or "CurrentMap/Notes.xml" (1);
// note maps are looked up by map name in the table.
void CheckNotes(int32_t level, const std::map<std::string, std::string>& maps, const IntegrityRun& run);
// Inn records of the environment store.
void CheckInns(const IntegrityRun& run);

// Chunk size of every reader of the checks.
constexpr uint32_t kIntegrityChunk = 2048;

// The editor operations the driver uses (through IntegrityEditorServices
// when the editor filled it).
void GetEditedMapTable(std::map<std::string, std::string>* maps);
std::string GetEditedMapName();
// Sets the current map name kept while no editor keeps one (nothing is mounted).
void SetEditedMapName(const std::string& folder);
const char* SelectEditedMap(const char* folder);
void ReleaseCurrentMap();
void SaveCurrentGameState();
void ApplyAllPropertyDialogs();
