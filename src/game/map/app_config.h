// The installation settings the program read from "Config.ini" (its
// [system] and [profile] values): declared in the lowest folder so that
// every folder of the game reads them; the shell fills g_config at start-up
// (ReadConfigIni, shell/config_ini.h) and defines it.
#pragma once

#include <cstdint>
#include <string>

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
