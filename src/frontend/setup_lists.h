// The choices the game set-up menus offer, read from the game folder:
// random-map templates with the players each allows per map size, victory
// condition scripts, scenarios of a map size, and numbered option lists of
// the game constants. Every item has a shown text and a data text (a file
// name, a path or a value) that the menus store in the settings.
//
// Folders are listed sorted by file name, so every machine lists alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CHashIni;

// One choice: the text shown and the text stored.
struct SetupListItem {
  std::string shown;
  std::string data;
};

// A list of choices with one selected item (-1: none), as the combo boxes
// and lists of the set-up menus hold them.
struct SetupList {
  std::vector<SetupListItem> items;
  int32_t selected = -1;
  bool enabled = true;

  // Selects the first item whose data text equals `text` ignoring ASCII
  // case and returns its index; when none does, selects item 0 and returns -1.
  int32_t SelectByText(const std::string& text);
  int32_t SelectByCaption(const std::string& text);
};

// Size names by index: 0 "small", 1 "medium", 2 "large".
extern const char* const kTemplateSizeNames[3];

// Parses a template file: its display name and "limit" entries. Null,
// "INVALIDFORMAT" (no "map-template" name) or the reader's error; an error
// is logged as "Could not parse random map xml <path>".
const char* LoadRandomMapTemplateInfo(const std::string& path);
// The template's display name (empty when none).
std::string GetTemplateName(const std::string& path);
// Largest number of players at size index 0-2; 0 when the template names
// no limit for that size. Reads the file first when it was not read yet.
int32_t GetTemplateMaxPlayers(const std::string& path, int32_t sizeIndex);
// Parses template text from memory into (name, size -> players); for tests
// and fuzzing. Null or an error name.
const char* ParseTemplateLimits(const char* text, size_t size, std::string* name,
                                std::vector<std::pair<std::string, int32_t>>* limits);

// Fills `list` with the templates allowing players at the size, selects the
// continent template (else item 0); `paths` receives every found path.
void ListRandomMapTemplates(SetupList* list, std::vector<std::string>* paths, int32_t sizeIndex,
                            bool hideEmpty);
// The same templates as (shown name, data) pairs, none hidden: the
// form the editor's random map dialog takes them in.
void ListRandomMapTemplatePairs(int32_t sizeIndex, std::vector<std::pair<std::string, std::string>>* out);
// The victory condition scripts of "data/GameScripts", sorted by shown text.
void ListGameScripts(SetupList* list);
// A numbered option list "<prefix>0", "<prefix>1", ... of [GamePlay].
void ReadGameConstants(const std::string& prefix, SetupList* list);
// The shown text of such a list's entry whose data text is `data`.
std::string LookupGameConstantText(const std::string& prefix, const std::string& data);
// Scenarios of "Scenarios" whose map width is `size` (-1: any).
void ListScenarios(SetupList* list, int32_t sessionType, int32_t size);

// Forgets the template list and catalogue (tests; a new game folder).
void ResetSetupLists();
// Registers the template name and limit lookups of the set-up summary.
void RegisterSetupListLookups();
