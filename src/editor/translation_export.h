// The translation tables of the edited game: every player-visible text of
// "CurrentGame/" in the translation table format, written below
// "local/" + game folder + "/" + language + "/": one table per conversation
// (with its phrases' voice names), the notes of the game and of each map,
// the custom item types, and per map "names.xml" with the display names of
// its placed objects. A rerun replaces the whole language folder.
#pragma once

#include <string>
#include <vector>

// Null, or "BADPARAMS" for a language that is empty or holds anything but
// ASCII letters, digits, "_" and "-" (nothing is then deleted or written).
const char* CheckExportLanguage(const char* language);

// The export for the game folder of the current settings; prints "Game
// translation tables are written to '%s'" on the console. Null, or the
// language's or the game folder's refusal; steps that find nothing (a
// missing conversation folder, notes file or map) just write no table.
const char* ExportTranslationTables(const char* language);
// The same for a named game folder ("adventures/NAME", "packs/NAME").
const char* ExportTranslationTablesFor(const char* gameFolder, const char* language);

// Creates every folder of `path` below its first component (which must
// exist); existing folders are kept. A missing trailing "/" is added first.
const char* MakePath(const char* path);

// The non-empty "display_name" values of the "scriptobj" elements of a map
// objects file, in file order (the last of repeated attributes counts).
const char* CollectDisplayNames(const char* mapObjFile, std::vector<std::string>* names);
// The "names.xml" bytes for those names.
std::string FormatNamesTable(const std::vector<std::string>& names);
