// The adventure integrity test: reads the data files of the adventure or
// scenario mounted as "CurrentGame/" (and, map by map, "CurrentMap/") and
// reports what would break at play time: empty, reused or unusable names,
// references to maps, areas, phrases, sequences or objects that do not
// exist, and scripts that do not compile. It changes nothing but the
// "CurrentMap/" mount, which it puts back; in the editor it first writes the
// custom item types the editor holds, so the check reads what the editor
// shows.
//
// Every finding goes through one report callback with a code of the table
// below, a severity (0 error, 1 warning, 2 information) and a counted flag;
// counted findings add 1 to the caller's error count before the callback
// runs. Callers judge the outcome by the count alone: a severity says how a
// line is shown, not whether it blocks a test play.
//
// Main thread only; one run at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The report codes, in table order (the index is the code's number).
#define DM_INTEGRITY_CODES(X)                                                                              \
  X(ACCESS_DATA) X(SCRIPT_COMPILE) X(BAD_NAME) X(PREREQ_SEQUENCE_NOT_FOUND) X(SEQUENCE_NAME_REUSED)        \
  X(BAD_PREREQ_NAME) X(BAD_STARTUP_FOLLOWUP) X(UNKNOWN_STARTUP_FOLLOWUP) X(BAD_LABEL_IN_PHRASE)            \
  X(BAD_CONDITION) X(BAD_ACTION) X(BAD_RETURN) X(CONVERSATION_NAME_REUSED) X(BAD_ACTOR_NAME)               \
  X(BAD_FOLLOWUP) X(UNKNOWN_FOLLOWUP) X(MAP_CHANGE) X(MAP_RECOVER) X(NOTE_KEY_REUSED) X(NOTE_OUT_OF_MAP)   \
  X(NOTE_UNKNOWN_MAP_NAME) X(ITEM_TYPE_NAME_REUSED) X(BAD_ITEM_TYPE_NAME) X(ITEM_TYPE_BAD_TYPE)            \
  X(ITEM_TYPE_BAD_TARGET_TYPE) X(ITEM_TYPE_BAD_AMOUNT) X(ITEM_TYPE_BAD_USECOUNT) X(ITEM_TYPE_BAD_SCRIPT)    \
  X(BAD_AREA) X(BAD_AREA_NAME) X(BAD_AREA_TARGETMAP_NAME) X(BAD_AREA_TARGETAREA_NAME)                      \
  X(UNKNOWN_AREA_TARGETMAP_NAME) X(UNKNOWN_AREA_TARGETAREA_NAME) X(EMPTY_GROUP)                            \
  X(TEMPLATE_UNIT_WITHOUT_GROUP) X(TEMPLATE_OBJ_NOT_UNIT) X(GROUP_REF_TO_BAD_HANDLE)                       \
  X(GROUP_CONTENTS_MISMATCH) X(GROUP_BAD_NAME) X(GROUP_NAME_REUSED) X(BAD_CLASS_NAME) X(UNKNOWN_CLASS_NAME) \
  X(NAMEDOBJ_OVERRIDES_GROUP) X(NAME_NOT_IDENTIFIER)

enum IntegrityCode : int32_t {
#define DM_INTEGRITY_ENUM(name) kIc_##name,
  DM_INTEGRITY_CODES(DM_INTEGRITY_ENUM)
#undef DM_INTEGRITY_ENUM
      kIntegrityCodeCount
};
static_assert(kIntegrityCodeCount == 45, "the report code table has 45 codes");

// The code's name ("ACCESS_DATA" ...), the same pointer for every call;
// null outside the table.
const char* IntegrityCodeName(int32_t code);

enum : int32_t { kIntegrityError = 0, kIntegrityWarning = 1, kIntegrityInfo = 2 };

// One finding. `code` is a name of the table, an XML reader's error name
// (an objects file the area check cannot parse) or null (information).
typedef void (*IntegrityReportFn)(const char* message, const char* code, int32_t severity, bool counted,
                                  void* user);

// The report and count of one run; every check takes it.
struct IntegrityRun {
  int32_t* count = nullptr;           // may be null
  IntegrityReportFn report = nullptr;  // may be null: nothing is shown
  void* user = nullptr;
  // Adds 1 to the count when counted, then calls the callback.
  void Report(const std::string& message, const char* code, int32_t severity, bool counted) const;
  void Report(const std::string& message, int32_t code, int32_t severity, bool counted) const {
    Report(message, IntegrityCodeName(code), severity, counted);
  }
};

// What the test needs of the editor: its map table, its current map and the
// operations that switch "CurrentMap/" between maps. The editor fills these
// at start-up; a member left null uses the game's own means (see the .cpp).
struct IntegrityEditorServices {
  // Folder name -> map name of every map folder of the game, in key order.
  void (*getMapTable)(std::map<std::string, std::string>* maps) = nullptr;
  std::string (*getCurrentMap)() = nullptr;
  // Points "CurrentMap/" at the folder and makes it the current map; an
  // error name, null on success.
  const char* (*selectEditedMap)(const char* folder) = nullptr;
  void (*releaseCurrentMap)() = nullptr;
  // Writes the editor's working state into the working pack.
  void (*saveCurrentGameState)() = nullptr;
  // Applies the pending edits of every open property panel.
  void (*applyAllPropertyDialogs)() = nullptr;
};
IntegrityEditorServices& GetIntegrityEditorServices();

// Whether the editor (not its test play) runs.
bool IntegrityInEditorMode();

// The whole test: the game folder's checks, then every map of the map table
// in key order; "CurrentMap/" ends on the map that was current before. The
// count is set to 0 first; the summary "    N error(s) found" comes only
// when both a count and a callback are given.
void TestAdventureIntegrity(int32_t* count, IntegrityReportFn report, void* user);
// The checks of the game folder.
void TestAdventureData(const IntegrityRun& run);
// The checks of one map (folder under "CurrentGame/Maps/", name for messages).
void TestMapIntegrity(const std::string& folder, const std::string& mapName, const IntegrityRun& run);

// The line a window or the console shows: "Error: " or "Warning: " before
// errors and warnings, information lines bare.
std::string IntegrityLine(const char* message, int32_t severity);
// Sinks: the in-game console (prefixed lines) and the debug trace and log
// (bare messages).
void ReportToConsole(const char* message, const char* code, int32_t severity, bool counted, void* user);
void ReportToDebugTrace(const char* message, const char* code, int32_t severity, bool counted, void* user);

// Empty or blanks (0x20) only: the "bad name" test of every check.
bool IsBlankName(const std::string& text);
// The piece from *position up to the next ";" or the end (not trimmed);
// *position moves to that ";" and one past it. Callers loop while
// *position < text.size(), so a final ";" gives no empty last piece.
std::string NextListItem(const std::string& text, size_t* position);
// Compiles the text under the signature with the game's script host and
// frees the code: 1 when it compiles. Otherwise 0 with the tokenizer's line
// and column and the compiler's last message from its first colon on (the
// blank after it included).
int32_t TryCompileScript(const std::string& text, const char* signature, int32_t* line, int32_t* column,
                         std::string* error);
