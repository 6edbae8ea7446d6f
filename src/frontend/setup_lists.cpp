/*
 * Reads templates, scripts, scenarios and option lists from the game folder and turns them into
 * pairs of shown and stored text. Template queries share a catalogue keyed by exact path, plus
 * g_lastName, which each successful parse overwrites, so a name has to be taken right after its
 * load. BuildTemplateList scans the folder once and its result stays until ResetSetupLists.
 * Scripts, scenarios and numbered constants are not kept: each call goes back to the files. In
 * this code a null error string means success, so a plain "if (err)" or "if (Load(...))" is the
 * failure branch.
 */
#include "frontend/setup_lists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/object.h"
#include "foundation/translation_table.h"
#include "foundation/xml_handler.h"
#include "foundation/xml_reader.h"
#include "game/gameplay/game_setup.h"
#include "game/shell/game_description.h"
#include "game/shell/game_settings.h"
#include "text/language.h"

const char* const kTemplateSizeNames[3] = {"small", "medium", "large"};

namespace {

const char kConstantsPath[] = "data/znConst.ini";
// Always the folder that is scanned for file names; it is also the path prefix when the constants
// name no TemplatesFolder.
const char kTemplateScanFolder[] = "data/RandomMap";
// Counted in bytes of UTF-8, so a name with accented letters holds fewer than 127 characters.
constexpr size_t kNameLimit = 127;

// The path is also the key into g_catalogue; the name is already translated and cut.
struct TemplateEntry {
  std::string path;
  std::string name;
};

// The template catalogue (path -> size name -> players) and the template
// list, built once per run.
std::map<std::string, std::map<std::string, int32_t>> g_catalogue;
std::vector<TemplateEntry> g_templates;
// Same order as g_templates, and independent of map size, so a caller also receives the templates
// that a size filter drops.
std::vector<std::string> g_templatePaths;
// A flag of its own, because a folder without templates leaves the list empty and would otherwise
// be scanned again on every call.
bool g_templatesBuilt = false;

// Cuts a name to the limit without splitting a UTF-8 character.
std::string CutName(std::string text) {
  if (text.size() <= kNameLimit) return text;
  // text[n] is the first byte that would be dropped. While it is a continuation byte (10xxxxxx)
  // the cut moves left to the lead byte: with a two-byte letter at 126 and 127, n goes from 127 to
  // 126 and the whole letter is dropped.
  size_t n = kNameLimit;
  while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values, which a signed char gives
    // for bytes above 127.
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  }
  return true;
}

bool EndsWithIgnoreCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  // The length is tested first, since size() - n would wrap around for a text shorter than the
  // tail.
  return text.size() >= n && EqualsIgnoreCase(text.substr(text.size() - n), tail);
}

// The file name as the lists take it: every character after the first one
// that is neither a digit nor a blank in lower case.
std::string FoldName(std::string name) {
  // "0 Empty.rm.xml" skips "0 ", keeps the 'E' and lowers the rest; "SmallLarge.rm.xml" becomes
  // "Smalllarge.rm.xml". A name of only digits and blanks comes back unchanged.
  size_t i = 0;
  while (i < name.size() && (std::isdigit(uint8_t(name[i])) || name[i] == ' ')) ++i;
  for (size_t j = i + 1; j < name.size(); ++j) name[j] = char(std::tolower(uint8_t(name[j])));
  return name;
}

// The extension: everything after the first '.'.
bool HasExtension(const std::string& name, const char* extension, std::string* stem) {
  // The first point counts, so "Continent.rm.xml" has the extension "rm.xml", while "a.b.vs" has
  // "b.vs" and is not taken as a script.
  const size_t point = name.find('.');
  if (point == std::string::npos || !EqualsIgnoreCase(name.substr(point + 1), extension)) return false;
  if (stem) *stem = name.substr(0, point);
  return true;
}

// The files (not folders) of a folder sorted by name.
std::vector<std::string> ListFiles(const char* folder) {
  std::vector<std::string> names;
  FileFindData record;
  if (!FileFindFirst(&record, folder)) {
    do {
      if (record.name && !(record.attributes & FILE_ATTR_DIRECTORY)) names.emplace_back(record.name);
    } while (!FileFindNext(&record));
  }
  // An empty folder's listing is open all the same.
  FileFindClose(&record);
  // Byte order: digits come before capitals and capitals before small letters. The order in which
  // the folder delivers its entries has no influence.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Translate(const std::string& text, const char* context = nullptr) {
  // Without a loaded translation table the text serves as its own translation.
  return g_gameTranslation ? g_gameTranslation->Translate(text.c_str(), context) : text;
}

// Collects the name and the limits while the reader walks the document; ParseTemplate decides
// afterwards whether they make a template.
class TemplateHandler : public CXmlHandler {
 public:
  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    if (std::strcmp(e->name, "map-template") == 0) {
      if (const char* n = e->FindAttribute("name")) name = n, named = true;
    } else if (std::strcmp(e->name, "limit") == 0 && e->parent && std::strcmp(e->parent->name, "map-template") == 0) {
      // Only limits directly below map-template count; an area may hold limits of its own, which
      // must not change the player numbers.
      const char* size = e->FindAttribute("map-size");
      const char* players = e->FindAttribute("max-players");
      // A limit without max-players is stored as 0, which GetTemplateMaxPlayers cannot tell from a
      // size that is not named.
      if (size) limits.emplace_back(size, players ? int32_t(std::atol(players)) : 0);
    }
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

  std::string name;
  // Separate from the text so that a missing name attribute can be told from an empty one.
  bool named = false;
  std::vector<std::pair<std::string, int32_t>> limits;
};

const char* ParseTemplate(CFile* file, std::string* name, std::vector<std::pair<std::string, int32_t>>* limits) {
  TemplateHandler handler;
  CXmlReader reader(&handler, nullptr);
  // Both outputs are written only after a complete, named parse; on an error the caller's values
  // stay as they were.
  if (const char* err = reader.ParseFile(file, 4096)) return err;
  if (!handler.named) return ERR_INVALIDFORMAT;
  *name = handler.name;
  *limits = std::move(handler.limits);
  return nullptr;
}

// Untranslated display name of the last template that parsed. A failed load leaves the previous
// name here, so test the load's result before using it.
std::string g_lastName;

const char* LoadTemplate(const std::string& path) {
  const char* err = nullptr;
  CFile* file = FileOpen(path.c_str(), FILE_MODE_READ, &err);
  std::vector<std::pair<std::string, int32_t>> limits;
  if (file) {
    err = ParseTemplate(file, &g_lastName, &limits);
    delete file;
  } else if (!err) {
    err = ERR_FILENOTFOUND;
  }
  // Creates the entry before the error is tested. A file that failed thus has an empty entry,
  // which GetTemplateMaxPlayers relies on when it uses its second find unchecked.
  auto& entry = g_catalogue[path];
  if (err) {
    GetLog()->Error("Could not parse random map xml %s", path.c_str());
    return err;
  }
  // When a size is named twice the later limit wins, and loading a path again writes over its
  // earlier numbers.
  for (const auto& [size, players] : limits) entry[size] = players;
  return nullptr;
}

std::string TemplateFolder() {
  CHashIni ini(10, 10, nullptr, false);
  CHashIni* constants = g_constIni;
  // The constants are read from disk only when no shared set is loaded; both branches end with
  // null when the file cannot be read.
  if (!constants && !ini.Load(kConstantsPath)) constants = &ini;
  const char* folder = constants ? constants->GetString("RandomMap", "TemplatesFolder") : nullptr;
  // The text is copied into the returned string before the local ini, which may own it, is
  // destroyed.
  return folder && *folder ? folder : kTemplateScanFolder;
}

void BuildTemplateList() {
  if (g_templatesBuilt) return;
  const std::string folder = TemplateFolder();
  // Names come from the scan folder but the files are opened in the configured one: with
  // TemplatesFolder=maps, data/RandomMap/Continent.rm.xml only causes maps/Continent.rm.xml to be
  // read.
  for (const std::string& file : ListFiles(kTemplateScanFolder)) {
    const std::string name = FoldName(file);
    if (!HasExtension(name, "rm.xml", nullptr)) continue;
    const std::string path = folder + "/" + name;
    if (LoadTemplate(path)) continue;
    // g_lastName belongs to this file because the load just above succeeded.
    g_templates.push_back({path, CutName(Translate(g_lastName))});
    g_templatePaths.push_back(path);
  }
  g_templatesBuilt = true;
}

std::string TemplateNameLookup(const char* path) {
  BuildTemplateList();
  for (const TemplateEntry& t : g_templates) {
    if (EqualsIgnoreCase(t.path, path)) return t.name;
  }
  // A path outside the list, such as one from a stored set-up, has its file read for the name.
  return CutName(Translate(GetTemplateName(path)));
}

std::string VictoryLimitLookup(const char* victorycond, const char* treshold) {
  if (!treshold || !*treshold) return std::string();
  // The condition serves as key prefix and its leading number is dropped there: "2 Capture"
  // searches Capture0, Capture1 and so on for the threshold.
  return LookupGameConstantText(victorycond, treshold);
}

}  // namespace

int32_t SetupList::SelectByText(const std::string& text) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (EqualsIgnoreCase(items[i].data, text)) return selected = int32_t(i);
  }
  selected = items.empty() ? -1 : 0;
  return -1;
}

// Compares the shown text, so the outcome depends on the loaded translation; among equal captions
// the first is taken.
int32_t SetupList::SelectByCaption(const std::string& text) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (EqualsIgnoreCase(items[i].shown, text)) return selected = int32_t(i);
  }
  selected = items.empty() ? -1 : 0;
  return -1;
}

const char* ParseTemplateLimits(const char* text, size_t size, std::string* name,
                                std::vector<std::pair<std::string, int32_t>>* limits) {
  // The buffer file is given writable memory, so it works on a copy, declared first to outlive it.
  // Neither the catalogue nor g_lastName is touched.
  std::string copy(text, size);
  CBufFile file(copy.data(), int32_t(copy.size()));
  return ParseTemplate(&file, name, limits);
}

const char* LoadRandomMapTemplateInfo(const std::string& path) { return LoadTemplate(path); }

std::string GetTemplateName(const std::string& path) {
  // Reads the file on every call, as the catalogue keeps player limits but no names.
  if (LoadTemplate(path)) return std::string();
  return g_lastName;
}

int32_t GetTemplateMaxPlayers(const std::string& path, int32_t sizeIndex) {
  if (sizeIndex < 0 || sizeIndex > 2) return 0;
  auto it = g_catalogue.find(path);
  if (it == g_catalogue.end()) {
    LoadTemplate(path);
    // Found even after a failed load, because LoadTemplate inserts the path first; the limit is
    // then missing and the answer is 0.
    it = g_catalogue.find(path);
  }
  const auto limit = it->second.find(kTemplateSizeNames[sizeIndex]);
  return limit == it->second.end() ? 0 : limit->second;
}

void ListRandomMapTemplates(SetupList* list, std::vector<std::string>* paths, int32_t sizeIndex, bool hideEmpty) {
  BuildTemplateList();
  list->items.clear();
  int32_t continent = -1;
  for (const TemplateEntry& t : g_templates) {
    if (hideEmpty && EndsWithIgnoreCase(t.path, "empty.rm.xml")) continue;
    const bool isDefault = EndsWithIgnoreCase(t.path, "continent.rm.xml");
    if (GetTemplateMaxPlayers(t.path, sizeIndex) > 0) {
      // Taken before the push, so the size is the index the item is about to get.
      if (isDefault) continent = int32_t(list->items.size());
      list->items.push_back({t.name, t.path});
    }
  }
  if (paths) *paths = g_templatePaths;
  list->selected = continent >= 0 ? continent : list->items.empty() ? -1 : 0;
}

void ListRandomMapTemplatePairs(int32_t sizeIndex, std::vector<std::pair<std::string, std::string>>* out) {
  SetupList list;
  ListRandomMapTemplates(&list, nullptr, sizeIndex, false);
  // Appends to what the caller's vector already holds.
  for (const SetupListItem& item : list.items) out->push_back({item.shown, item.data});
}

void ListGameScripts(SetupList* list) {
  list->items.clear();
  std::vector<SetupListItem> found;
  for (const std::string& file : ListFiles("data/GameScripts")) {
    std::string stem;
    if (!HasExtension(FoldName(file), "vs", &stem)) continue;
    const size_t blank = stem.find(' ');
    // The number in front only orders the files: "2 Capture.vs" is shown as "Capture" but stored
    // as "2 Capture".
    const std::string shown = blank == std::string::npos ? stem : stem.substr(blank + 1);
    found.push_back({CutName(Translate(shown)), stem});
  }
  // Sorts by translated text; scripts with equal captions keep their file name order.
  std::stable_sort(found.begin(), found.end(),
                   [](const SetupListItem& a, const SetupListItem& b) { return a.shown < b.shown; });
  list->items = std::move(found);
  list->selected = list->items.empty() ? -1 : 0;
}

namespace {

// The numbered entries "<prefix>N" of [GamePlay], split at their comma
// (data text, shown text with leading blanks skipped); stops at the first
// missing number. The option lists translate the whole value before
// splitting it; lookups split the value as written and translate the shown
// part only.
std::vector<SetupListItem> ConstantEntries(std::string prefix, bool logMissing, bool translateWhole) {
  CHashIni ini(100, 100, nullptr, false);
  // A failed load does not return early; lookups pass false here and stay silent.
  if (ini.Load(kConstantsPath) && logMissing) {
    GetLog()->Error("Can't open game Config file: %s", kConstantsPath);
  }
  // Keys hold no blanks: the prefix "Start Gold" reads Start_Gold0, Start_Gold1 and so on.
  std::replace(prefix.begin(), prefix.end(), ' ', '_');
  std::vector<SetupListItem> entries;
  for (int32_t n = 0;; ++n) {
    const std::string key = prefix + std::to_string(n);
    const char* value = ini.GetString("GamePlay", key.c_str());
    if (!value) break;
    const std::string text = translateWhole ? Translate(value) : std::string(value);
    const size_t comma = text.find(',');
    // A value without a comma is skipped but does not end the list, so an item's index can be
    // lower than its number: with entry 2 skipped, entry 3 becomes item 2.
    if (comma == std::string::npos) continue;
    size_t start = comma + 1;
    while (start < text.size() && text[start] == ' ') ++start;
    const std::string shown = text.substr(start);
    entries.push_back({translateWhole ? shown : Translate(shown), text.substr(0, comma)});
  }
  return entries;
}

}  // namespace

void ReadGameConstants(const std::string& prefix, SetupList* list) {
  list->items = ConstantEntries(prefix, true, true);
  list->selected = list->items.empty() ? -1 : 0;
  list->enabled = !list->items.empty();
}

std::string LookupGameConstantText(const std::string& prefix, const std::string& data) {
  const size_t blank = prefix.find(' ');
  // Everything up to the first blank is dropped, so "x Start Gold" searches "Start Gold". A prefix
  // of several words without such a lead has to be passed with underscores, or its first word is
  // lost.
  const std::string used = blank == std::string::npos ? prefix : prefix.substr(blank + 1);
  for (const SetupListItem& e : ConstantEntries(used, false, false)) {
    if (e.data == data) return e.shown;
  }
  // No entry matches: nothing to show.
  return std::string();
}

void ListScenarios(SetupList* list, int32_t sessionType, int32_t size) {
  list->items.clear();
  for (const std::string& file : ListFiles("Scenarios")) {
    std::string stem;
    if (!HasExtension(file, "bfhp", &stem)) continue;
    const std::string path = "Scenarios/" + stem;
    TZNBasicGameSettings* settings = nullptr;
    CZNMapData map;
    const char* err = CreateGameSettings(path.c_str(), &settings, sessionType, &map);
    // Adventure maps are left out whatever their size; -1 switches off only the width test.
    if (!err && settings && !settings->gamedata.adventure && (size == -1 || size == map.width)) {
      list->items.push_back({CutName(settings->gamedata.name), path});
    }
    // Runs after failures too: the settings may be null, which delete accepts, and each turn
    // starts with a new pointer.
    delete settings;
  }
  list->selected = list->items.empty() ? -1 : 0;
}

void ResetSetupLists() {
  g_catalogue.clear();
  g_templates.clear();
  g_templatePaths.clear();
  g_templatesBuilt = false;
}

void RegisterSetupListLookups() {
  SetTemplateNameLookup(TemplateNameLookup);
  SetVictoryLimitLookup(VictoryLimitLookup);
}
