// Language selection and the local folders of a game.
#include "text/language.h"

#include "foundation/file_service.h"
#include "storage/mount_lines.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"
#include "foundation/translation_table.h"
#include "persist/persist_stream.h"

LanguageSettings g_languageSettings;
CTranslationTable* g_gameTranslation = nullptr;
CTranslationTable* g_localTranslation = nullptr;

namespace {

constexpr char kFontsPrefix[] = "fonts/";
constexpr char kLocalGamePrefix[] = "LocalGameData/";
constexpr char kLocalMapPrefix[] = "LocalMapData/";

RunningGameFolderFn g_gameFolderHook = nullptr;

// FileUnmount hands back the object that served the prefix, and it is deleted here. A null result
// is fine for delete.
void UnmountAndDelete(const char* prefix) {
  delete FileUnmount(prefix);
}

// Mounts prefix on target after removing what was mounted there.
const char* Remount(const char* prefix, const std::string& target) {
  // The old mount goes first and is not restored when the new one fails.
  UnmountAndDelete(prefix);
  return MountTranslated(prefix, target.c_str());
}

// True when a listing of dirPath starts (it is closed again).
bool CanList(const char* dirPath) {
  FileFindData record;
  const char* err = FileFindFirst(&record, dirPath);
  // The search is closed whenever a service holds it, whatever err says.
  if (record.service) FileFindClose(&record);
  return err == nullptr;
}

// A map name is used as one folder name inside the game's folder.
bool IsPlainName(const char* name) {
  // "." is refused as well, since "maps/./" would name the maps folder itself. "m1" passes;
  // "../m1" fails at the '/'.
  if (!name || !*name || StrCompare(name, "..") == 0 || StrCompare(name, ".") == 0) return false;
  for (const char* p = name; *p; p++) {
    if (*p == '/' || *p == '\\' || *p == ':') return false;
  }
  return true;
}

}  // namespace

void SetRunningGameFolderHook(RunningGameFolderFn fn) { g_gameFolderHook = fn; }

void LanguageSettings::Persist(CZNPersistStream* stream) {
  ScanLanguages();
  if (stream->IsLoading()) {
    // The locals take the saved values, so the stream moves past both fields and whatever follows
    // is read from the right place.
    int32_t index = 0, found = 0;
    stream->PersistLong(&index, "Language_index");
    stream->PersistInt(&found, "Language_found");
  } else {
    int32_t found = localFolderFound ? 1 : 0;
    stream->PersistLong(&currentLanguage, "Language_index");
    stream->PersistInt(&found, "Language_found");
  }
  // With 3 languages an index of 7 becomes 0, while -1 (none) stays as it is.
  if (currentLanguage >= int32_t(languages.size())) currentLanguage = 0;
}

void ScanLanguages() {
  std::vector<std::string>& list = g_languageSettings.languages;
  // A filled list is never listed again, so an index into it keeps its meaning. An empty result is
  // tried again at the next call.
  if (!list.empty()) return;
  FileFindData record;
  const char* err = FileFindFirst(&record, "local/");
  for (; !err; err = FileFindNext(&record)) {
    if (!(record.attributes & FILE_ATTR_DIRECTORY) || !record.name) continue;
    std::string name = record.name;
    // Lowers ASCII letters only. The lowered name later becomes part of paths, so opening those
    // relies on file lookup that ignores case.
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    list.push_back(name);
  }
  if (record.service) FileFindClose(&record);
}

// The pointer refers to a string in the list and is valid until ReleaseLanguageFolders clears it.
const char* GetCurrentLanguage() {
  const LanguageSettings& s = g_languageSettings;
  if (s.currentLanguage < 0 || s.currentLanguage >= int32_t(s.languages.size())) return nullptr;
  return s.languages[size_t(s.currentLanguage)].c_str();
}

// An existing table is emptied and filled in place, so pointers to it stay valid and recorderName
// has no effect. The result of Load is dropped: a missing file is not reported to the caller.
void SetTranslationTable(CTranslationTable** holder, const char* recorderName, const char* path) {
  if (!holder) return;
  if (*holder) {
    (*holder)->Clear();
  } else {
    *holder = new CTranslationTable(recorderName);
  }
  (*holder)->Load(path);
}

bool FindLanguageFonts(const char* name) {
  if (!name) return false;
  ScanLanguages();
  LanguageSettings& s = g_languageSettings;
  int32_t index = -1;
  for (size_t i = 0; i < s.languages.size() && index < 0; i++) {
    if (StrICompare(s.languages[i].c_str(), name) == 0) index = int32_t(i);
  }
  if (index < 0) return false;
  // The choice is made before the fonts are mounted and stands even when that fails.
  s.currentLanguage = index;
  const std::string folder = "local/" + s.languages[size_t(index)] + "/";
  // A mount can succeed on a folder that does not exist, so a listing is tried too. For "german"
  // without fonts it fails, and the second Remount puts "local/fonts/" in place of the first
  // mount.
  if (Remount(kFontsPrefix, folder + "fonts/") || !CanList(kFontsPrefix)) {
    if (Remount(kFontsPrefix, "local/fonts/")) {
      GetLog()->Error("Language font directory not found!");
      return false;
    }
  }
  // The local texts belong to the previous language; MountLocalGameFolders loads them again.
  delete g_localTranslation;
  g_localTranslation = nullptr;
  SetTranslationTable(&g_gameTranslation, "logs/game.loc.xml", (folder + "game.loc.xml").c_str());
  return true;
}

bool FindLocalFolder(std::string* path) {
  const char* language = GetCurrentLanguage();
  if (!path || !language) return false;
  *path = std::string("CurrentGame/local/") + language + "/";
  // The game's own folder wins over the one beside it. *path is overwritten even when the result
  // is false.
  if (FileExists((*path + "notes.xml").c_str())) return true;
  const char* game = g_gameFolderHook ? g_gameFolderHook() : nullptr;
  if (!game || !*game) return false;
  *path = std::string("Local/") + game + "/" + language + "/";
  return FileExists((*path + "notes.xml").c_str());
}

bool MountLocalGameFolders(const char* mapName) {
  std::string path;
  // The name is checked first, so a bad one never reaches the file system.
  g_languageSettings.localFolderFound = IsPlainName(mapName) && FindLocalFolder(&path);
  if (!g_languageSettings.localFolderFound) return false;
  if (Remount(kLocalGamePrefix, path)) {
    GetLog()->Error("Unable to mount local game folder");
    return false;
  }
  if (Remount(kLocalMapPrefix, path + "maps/" + mapName + "/")) {
    GetLog()->Error("Unable to mount local map folder");
    return false;
  }
  // The local table records nothing: missing local texts fall back to the
  // game's own texts.
  if (g_localTranslation) {
    g_localTranslation->Clear();
  } else {
    g_localTranslation = new CTranslationTable;
  }
  // The path goes through the mount made above, so the load has to follow it.
  g_localTranslation->Load("LocalGameData/adventure.loc.xml");
  return true;
}

void UnmountLocalGameFolders() {
  UnmountAndDelete(kLocalGamePrefix);
  UnmountAndDelete(kLocalMapPrefix);
  delete g_localTranslation;
  g_localTranslation = nullptr;
}

CTranslationTable* LoadLocalizedXml(const char* path) {
  if (!g_languageSettings.localFolderFound || !path) return nullptr;
  CTranslationTable* table = new CTranslationTable;
  // Load returns null on success, so a non-null result means the new table is of no use and is
  // deleted.
  if (table->Load(path)) {
    delete table;
    return nullptr;
  }
  return table;
}

void ReleaseLanguageFolders() {
  UnmountLocalGameFolders();
  UnmountAndDelete(kFontsPrefix);
  delete g_gameTranslation;
  g_gameTranslation = nullptr;
  // The list and the index are reset together, since an index means nothing without its list. The
  // next ScanLanguages then reads the folders afresh.
  g_languageSettings.languages.clear();
  g_languageSettings.currentLanguage = -1;
  g_languageSettings.localFolderFound = false;
}
