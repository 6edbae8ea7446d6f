// The integrity test driver. A run is: the game folder's checks (sequences,
// conversations, notes, item types, the area links of all maps, inns), a
// line for each pair of maps sharing a name, then per map of the map table
// (in folder-name order) the map's checks with "CurrentMap/" pointing at it:
// group and named-object names (which also give the prologue that map
// sequences are compiled behind), sequences, conversations, notes and
// template units. Group names and note ids are collected across the whole
// run, so a name reused on a later map is reported there.
//
// The checks live beside this file (group_checks, area_check, conv_checks,
// seq_checks, misc_checks); the sinks and the test window shown before a
// test play are here and in test_window.cpp.
#include "editor/integrity/adventure_integrity.h"

#include <iterator>
#include <map>
#include <set>

#include "editor/integrity/integrity_checks.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "game/gameplay/item_type.h"
#include "game/scriptapi/debug_commands.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_mount.h"
#include "game/shell/sequences.h"
#include "script/script_compiler.h"
#include "script/script_host.h"
#include "script/token_generator.h"

namespace {

const char* const kCodeNames[] = {
#define DM_INTEGRITY_NAME(name) #name,
    DM_INTEGRITY_CODES(DM_INTEGRITY_NAME)
#undef DM_INTEGRITY_NAME
};

std::map<std::string, std::string> g_testGroupNames;
std::set<std::string> g_testNoteIds;
IntegrityEditorServices g_services;
// The current map while no editor keeps one.
std::string g_currentMap;

}  // namespace

const char* IntegrityCodeName(int32_t code) {
  return code >= 0 && code < kIntegrityCodeCount ? kCodeNames[code] : nullptr;
}

void IntegrityRun::Report(const std::string& message, const char* code, int32_t severity, bool counted) const {
  if (counted && count) ++*count;
  if (report) report(message.c_str(), code, severity, counted, user);
}

std::map<std::string, std::string>& TestGroupNames() { return g_testGroupNames; }
std::set<std::string>& TestNoteIds() { return g_testNoteIds; }
void ClearTestGroupNames() { g_testGroupNames.clear(); }
void ClearTestNoteIds() { g_testNoteIds.clear(); }

IntegrityEditorServices& GetIntegrityEditorServices() { return g_services; }

bool IntegrityInEditorMode() { return g_shell.editor && !g_shell.testPlay; }

// The editor's map table (its service); without one, the map folders of the
// mounted game as the game lists them.
void GetEditedMapTable(std::map<std::string, std::string>* maps) {
  maps->clear();
  if (g_services.getMapTable) {
    g_services.getMapTable(maps);
    return;
  }
  EnumerateMaps("CurrentGame/Maps/", maps);
}

// The current map: the editor's when it fills the service, else the running
// game's (the editor game is one too), else the one this module selected
// last while no game runs (`dmtool editor test`).
std::string GetEditedMapName() {
  if (g_services.getCurrentMap) return g_services.getCurrentMap();
  if (CZNBasicGame* game = GetGame()) return game->GetMapName();
  return g_currentMap.empty() ? GetRunningMapName() : g_currentMap;
}

void SetEditedMapName(const std::string& folder) { g_currentMap = folder; }

// Points "CurrentMap/" at the map folder through the running game's own
// map selection, which also records the folder as its current map; with no
// game running the prefix is mounted directly.
const char* SelectEditedMap(const char* folder) {
  if (g_services.selectEditedMap) return g_services.selectEditedMap(folder);
  if (CZNBasicGame* game = GetGame()) return game->MountMap(folder);
  const char* err = MountMapFolder(folder);
  if (!err) g_currentMap = folder;
  return err;
}

// Releases "CurrentMap/" the same way it was selected.
void ReleaseCurrentMap() {
  if (g_services.releaseCurrentMap) {
    g_services.releaseCurrentMap();
    return;
  }
  if (CZNBasicGame* game = GetGame()) {
    game->UnmountMap();
    return;
  }
  UnmountMapFolder();
}

// The editor's SaveCurrentGameState (its service); without the editor there
// is no working state to write.
void SaveCurrentGameState() {
  if (g_services.saveCurrentGameState) g_services.saveCurrentGameState();
}

// The explorer's ApplyAllPropertyDialogs (its service); without the editor
// there are no property panels to apply.
void ApplyAllPropertyDialogs() {
  if (g_services.applyAllPropertyDialogs) g_services.applyAllPropertyDialogs();
}

void TestAdventureData(const IntegrityRun& run) {
  if (IntegrityInEditorMode()) {
    ApplyAllPropertyDialogs();
    if (const char* err = CustomItemTypes()->WriteXml("CurrentGame/itemsCustom.xml"))
      GetLog()->Error("CurrentGame/itemsCustom.xml: %s", err);
  }
  CheckSequences(1, run, std::string());
  CheckConversationFolder(0, run);
  std::map<std::string, std::string> maps;
  GetEditedMapTable(&maps);
  CheckNotes(0, maps, run);
  CheckItemTypes(run);
  CheckAreas(maps, run);
  CheckInns(run);
}

void TestMapIntegrity(const std::string& folder, const std::string& mapName, const IntegrityRun& run) {
  ReleaseCurrentMap();
  if (SelectEditedMap(folder.c_str())) {
    run.Report("Unable to change map to '" + folder + "'", kIc_MAP_CHANGE, kIntegrityWarning, true);
    return;
  }
  std::vector<std::string> named, groups;
  CheckGroupNames(mapName, run, &named, &groups);
  const std::string prologue = BuildScriptPrologue(&named, &groups, run);
  CheckSequences(0, run, prologue);
  CheckConversationFolder(1, run);
  std::map<std::string, std::string> maps;
  GetEditedMapTable(&maps);
  CheckNotes(1, maps, run);
  CheckTemplateUnits(run);
  ReleaseCurrentMap();
}

void TestAdventureIntegrity(int32_t* count, IntegrityReportFn report, void* user) {
  IntegrityRun run;
  run.count = count;
  run.report = report;
  run.user = user;
  run.Report("Testing adventure integrity...", nullptr, kIntegrityInfo, false);
  if (count) *count = 0;
  ClearTestNoteIds();
  ClearTestGroupNames();
  const std::string startMap = GetEditedMapName();
  TestAdventureData(run);
  std::map<std::string, std::string> maps;
  GetEditedMapTable(&maps);
  for (auto a = maps.begin(); a != maps.end(); ++a)
    for (auto b = std::next(a); b != maps.end(); ++b)
      if (a->second == b->second)
        run.Report("There are two maps named '" + a->second + "'!", kIc_BAD_NAME, kIntegrityError, false);
  for (const auto& entry : maps) {
    run.Report("Testing map '" + entry.second + "'", nullptr, kIntegrityInfo, false);
    TestMapIntegrity(entry.first, entry.second, run);
  }
  if (SelectEditedMap(startMap.c_str())) {
    run.Report("Unable to recover original map to '" + startMap + "'", kIc_MAP_RECOVER, kIntegrityWarning, true);
    // The name stays the starting map's even though nothing is mounted.
    if (!g_services.selectEditedMap) g_currentMap = startMap;
  }
  if (count && report) {
    char line[64];
    Format(line, sizeof line, "    %d error(s) found", *count);
    run.Report(line, nullptr, kIntegrityInfo, false);
  }
  ClearTestNoteIds();
  ClearTestGroupNames();
}

std::string IntegrityLine(const char* message, int32_t severity) {
  if (severity == kIntegrityError) return std::string("Error: ") + message;
  if (severity == kIntegrityWarning) return std::string("Warning: ") + message;
  return message;
}

void ReportToConsole(const char* message, const char*, int32_t severity, bool, void*) {
  // As an argument: a name holding "%" is printed, not formatted.
  DebugPrint(IntegrityLine(message, severity).c_str());
}

void ReportToDebugTrace(const char* message, const char*, int32_t, bool, void*) {
  DebugTrace("%s\n", message);
  GetLog()->Write("%s\n", message);
}

bool IsBlankName(const std::string& text) {
  for (char c : text)
    if (c != ' ') return false;
  return true;
}

std::string NextListItem(const std::string& text, size_t* position) {
  size_t start = *position;
  if (start > text.size()) start = text.size();
  size_t end = text.find(';', start);
  if (end == std::string::npos) end = text.size();
  *position = end < text.size() ? end + 1 : end;
  return text.substr(start, end - start);
}

int32_t TryCompileScript(const std::string& text, const char* signature, int32_t* line, int32_t* column,
                         std::string* error) {
  ScriptCompiler* compiler = GetScriptCompiler();
  ScriptHost* host = GetScriptHost();
  // A host built before the compiler was linked in has no token table yet.
  if (host && compiler->GetError() == ERR_NOINIT && !host->GetError()) compiler->InitKeywords(host);
  TokenGenerator generator(text.c_str(), false, 1);
  // A signature the host cannot parse fails as the compiler would fail it,
  // without the compiler's note on standard output (it would land in the
  // middle of a printed report).
  ScriptSignature record;
  if (host && !ParseSignature(*host, &record, signature ? signature : "")) {
    uint32_t l = 0, c = 0;
    generator.GetPosition(&l, &c);
    if (line) *line = static_cast<int32_t>(l);
    if (column) *column = static_cast<int32_t>(c);
    if (error) *error = "Can't parse parameter string.";
    return 0;
  }
  uint32_t size = 0;
  uint8_t* block = CompileWithSignature(compiler, &generator, &size, host ? host->GetStatsFile() : nullptr,
                                        signature);
  if (block) {
    FreeCompiledScript(block);
    return 1;
  }
  uint32_t l = 0, c = 0;
  generator.GetPosition(&l, &c);
  if (line) *line = static_cast<int32_t>(l);
  if (column) *column = static_cast<int32_t>(c);
  if (error) {
    const std::string& last = compiler->LastMessage();
    const size_t colon = last.find(':');
    *error = colon == std::string::npos ? last : last.substr(colon + 1);
    while (!error->empty() && (error->back() == '\n' || error->back() == '\r')) error->pop_back();
  }
  return 0;
}
