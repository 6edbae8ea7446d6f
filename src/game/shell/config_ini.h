// The installation settings of `Config.ini` and the packs mounted at start.
//
// ReadConfigIni loads the file, mounts the packs ("update.pak" at
// "update/"; the [Patches] packs and then "assets.pak" as one multi service
// at "assets/", so a patch overrides a file of the same name), runs the
// [mount] lines and stores the [system] and [profile] values below in
// g_config. UnmountConfigPacks undoes the mounts at shutdown (the "update/"
// mount stays until the mount table is freed).
//
// Error names: the ini loader's (the file cannot be read) or "INVALIDFORMAT"
// (CheckIniFile: no ini file), after the fatal message box "Fatal Error" /
// "Error reading Config.ini file", to which the folder looked in and the
// reason are added. Problems that are not fatal (a pack that is missing or
// invalid, a [mount] line that fails) are logged, each with its file.
#pragma once

#include <cstdint>
#include <string>

class CHashIni;

struct AppConfig {
  bool splash = false;  // [system] NoSplash present and 0
  int32_t noException = 0;
  int32_t formationLog = 0;
  int32_t visibleDestLocks = 0;
  int32_t newPF = 0;
  std::string scriptCompileStats;
  int32_t mainMenu = 0;
  int32_t debugKeys = 1;
  int32_t console = 1;
  std::string singleplayerMap;
  int32_t invalidTerrains = 0;
  int32_t restartOnEndGame = 0;
  int32_t gameSpyButton = 1;
  int32_t gameSpyInGame = 0;
  int32_t disableHelp = 0;
  int32_t aiEnabled = 0;
  std::string logFile;  // empty: no log file
  std::string defaultPlayerName = "noname";
  std::string globalLogPath;
  int32_t clickSelectDebug = 0;
  // [profile]
  std::string profileFile;
  bool profileSmart = false;
  int32_t profileStart = 0;
  int32_t frameTimeTriggerOn = 0;
  int32_t frameTimeTriggerOff = 0;
  int32_t frameTimeTriggerOffStreak = 0;
};
extern AppConfig g_config;

// Reads the file (see above). On failure nothing is stored or mounted.
const char* ReadConfigIni(const char* path);
// Null when the file is an ini file the loader reads fully: text without
// control bytes, at least one section header "[name]", no header cut off
// and no key before the first header. "INVALIDFORMAT" otherwise (an empty
// file too), or the file layer's error when it cannot be read.
const char* CheckIniFile(const char* path);
// Mounts the packs named above; missing or invalid packs are skipped and
// logged (without "assets.pak" neither patches nor "assets/" are mounted; a
// missing "update.pak" is normal and not logged).
void MountPacks(CHashIni* ini);
// Shutdown: reads the file again, undoes its [mount] lines, unmounts
// "assets/" and deletes the patch packs and the assets pack.
void UnmountConfigPacks(const char* path);
// Number of patch packs mounted (tests).
uint32_t MountedPatchCount();
