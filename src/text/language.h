// Language selection and the local folders of a game.
//
// The installation keeps one folder per language under "local/" (for
// example local/english/), each with its fonts in "fonts/" and the game's
// translation table "game.loc.xml". Selecting a language mounts "fonts/" on
// the language's fonts (or on "local/fonts/" when the language has none) and
// loads the game's translation table into g_gameTranslation.
//
// A game folder may carry language-dependent data ("notes.xml", per-map
// data, "adventure.loc.xml") in its own "local/<language>/" subfolder, or
// beside it in "Local/<game folder>/<language>/". MountLocalGameFolders
// mounts that folder under "LocalGameData/" and its "maps/<map>/" under
// "LocalMapData/", and loads g_localTranslation.
//
// Mounts are translating mounts of the file hooks; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "persist/persistent.h"

class CTranslationTable;

// The language choice, saved with a game. It has no class name of its own.
class LanguageSettings : public CZNPersistent {
 public:
  LanguageSettings() = default;
  ~LanguageSettings() override = default;

  // Saves "Language_index" (currentLanguage) and "Language_found" (1 when
  // a local folder was found). Loading reads both and discards them: a saved
  // game never changes the running installation's language.
  void Persist(CZNPersistStream* stream) override;

  std::vector<std::string> languages;  // lower-cased folder names under "local/"
  int32_t currentLanguage = -1;        // index into languages, -1: none
  bool localFolderFound = false;       // set by the last MountLocalGameFolders
};

extern LanguageSettings g_languageSettings;
// The game's texts and the running game's local texts; null when absent.
extern CTranslationTable* g_gameTranslation;
extern CTranslationTable* g_localTranslation;

// The running game's folder name (for example "packs/emptyadv"), set by the
// game object when its folder is mounted; null or empty when none.
typedef const char* (*RunningGameFolderFn)();
void SetRunningGameFolderHook(RunningGameFolderFn fn);

// Lists the folders under "local/" once (while the list is empty).
void ScanLanguages();
// The selected language's folder name, or null before a successful
// FindLanguageFonts.
const char* GetCurrentLanguage();
// Selects the language whose folder name equals `name` ignoring case,
// mounts "fonts/" and loads the game's translation table. False (nothing
// changed) for a null or unknown name; false when no fonts folder can be
// mounted ("Language font directory not found!" is logged).
bool FindLanguageFonts(const char* name);
// Empties the table in *holder or creates one recording missing texts in
// `recorderName`, then loads `path` into it.
void SetTranslationTable(CTranslationTable** holder, const char* recorderName, const char* path);
// The running game's local folder for the current language ("CurrentGame/
// local/<lang>/" or "Local/<game folder>/<lang>/", whichever holds
// "notes.xml"); false when neither does.
bool FindLocalFolder(std::string* path);
// Mounts the local folders for a map. False when there is no local folder,
// when the map name is not a plain folder name (empty, "..", or holding '/',
// '\\' or ':'), or when a mount fails (logged).
bool MountLocalGameFolders(const char* mapName);
// Unmounts both local mounts and deletes g_localTranslation.
void UnmountLocalGameFolders();
// A new table (owned by the caller) loaded from `path`, or null when no
// local folder is mounted or the file cannot be loaded.
CTranslationTable* LoadLocalizedXml(const char* path);
// Shutdown: unmounts "fonts/" and the local folders, deletes both tables and
// forgets the language list and choice.
void ReleaseLanguageFolders();
