// Game settings: the object a game is started from. Its class is the game's
// kind (the loop over games creates the game object by testing the class):
//
//   TZNBasicGameSettings            id 70, the common fields
//     TZNEditSettings               id 71, the editor
//     TZNGameSettings               id 72, + colorize, seeds, playdemo
//       TZNGameSingleSettings       id 73, single player
//         TZNGameMultiSettings      id 75, + eight IPv4 addresses (not persisted)
//       TZNGameAdvSettings          id 74, adventure
//
// A multiplayer settings object also answers to the single-player class, so
// whoever chooses by class tests TZNGameMultiSettings first.
//
// Settings come from CreateGameSettings (front end, editor), LoadSettingsFile
// ("data/settings.xml" when the main menu is off) or a saved game's stream.
// Both creators describe the game folder through the game description loader
// (the game and map description files: LoadGameDescription, which tests may
// replace through SetGameDescriptionLoader).
//
// Error names: "ALLOCFAIL", the generic "Unknown error", "Not implemented
// yet" (no description loader registered), the XML reader's errors and the
// description loader's errors.
#pragma once

#include <cstdint>
#include <string>

#include "game/shell/setup_records.h"
#include "persist/persistent.h"

class CZNPersistStream;
class CZNMapData;

class TZNBasicGameSettings : public virtual CZNPersistent {
  DM_DECLARE_CLASS(TZNBasicGameSettings, CZNPersistent)
 public:
  // The defaults; player record i is reset for slot i.
  TZNBasicGameSettings();
  TZNBasicGameSettings(const TZNBasicGameSettings&) = default;
  TZNBasicGameSettings& operator=(const TZNBasicGameSettings&) = default;
  // A new object of the same class with every field copied; null here.
  virtual TZNBasicGameSettings* Clone() const;
  // Section "basicgamesettings"; restoring is not written.
  void Persist(CZNPersistStream* stream) override;

  std::string gamepath;
  int32_t animatedecors = 1;
  int32_t random = 0;
  TZNRandomMapSettings rmsettings;
  CZNPlayerData playerdata[16];
  CZNGameData gamedata;
  int32_t worldpop = 100;
  int32_t startinggold = -1;
  int32_t gamespeed = -1;
  int32_t fogofwar = 1;
  int32_t exploration = 1;
  int32_t season = 1;
  int32_t difficulty = 1;
  int32_t restoring = 0;
  int32_t sizex = -1;
  int32_t sizey = -1;
};

class TZNEditSettings : public TZNBasicGameSettings {
  DM_DECLARE_CLASS(TZNEditSettings, TZNBasicGameSettings)
 public:
  TZNBasicGameSettings* Clone() const override;
};

class TZNGameSettings : public TZNBasicGameSettings {
  DM_DECLARE_CLASS(TZNGameSettings, TZNBasicGameSettings)
 public:
  TZNBasicGameSettings* Clone() const override;
  // Section "gamesettings": the basic section, then colorize, normalseed,
  // syncseed, playdemo.
  void Persist(CZNPersistStream* stream) override;

  int32_t colorize = 0;
  int32_t syncseed = 111;
  int32_t normalseed = 22;
  int32_t playdemo = 0;
};

class TZNGameSingleSettings : public TZNGameSettings {
  DM_DECLARE_CLASS(TZNGameSingleSettings, TZNGameSettings)
 public:
  TZNBasicGameSettings* Clone() const override;
};

class TZNGameAdvSettings : public TZNGameSettings {
  DM_DECLARE_CLASS(TZNGameAdvSettings, TZNGameSettings)
 public:
  TZNBasicGameSettings* Clone() const override;
};

class TZNGameMultiSettings : public TZNGameSingleSettings {
  DM_DECLARE_CLASS(TZNGameMultiSettings, TZNGameSingleSettings)
 public:
  TZNBasicGameSettings* Clone() const override;

  // Players 0 to 7; first octet in the most significant byte; 0 for none.
  uint32_t ipaddresses[8] = {};
};

// Reads the game folder's description (game.xml, the sixteen player files
// and, when `map` is not null, the start map's map.xml).
typedef const char* (*GameDescriptionLoaderFn)(const char* gamePath, CZNGameData* game,
                                               CZNPlayerData* players16, CZNMapData* map);
// Replaces the description files' reader (LoadGameDescription) for tests;
// null restores it.
void SetGameDescriptionLoader(GameDescriptionLoaderFn fn);

// Game types of CreateGameSettings.
enum : int32_t { kGameTypeSingle = 0, kGameTypeMulti = 1, kGameTypeEdit = 2 };

// A new settings object for the game folder; *out is null on failure.
const char* CreateGameSettings(const char* gamePath, TZNBasicGameSettings** out, int32_t gameType,
                               CZNMapData* map);

// Builds the settings object a settings file describes. *out is set to null
// first. An object built before a failure of the description loader stays in
// *out (the caller deletes it).
const char* LoadSettingsFile(const char* path, TZNBasicGameSettings** out);

// Registers the six settings classes (ids 70 to 75) with the class registry.
void RegisterSettingsClasses();
