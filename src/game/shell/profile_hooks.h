// The player profile as the game reaches it. Profiles belong to the front
// end, which fills these points at start-up; the game asks them for the
// current profile's folder (saves) and name (adventure chat lines), hands
// them the local player's record when a game ends for it, and has the
// current profile recorded as the default at the start of every game.
//
// Every hook may be null: tools and tests that run a game without the front
// end have no current profile. Main thread only.
#pragma once

#include <string>

struct CZNPlayerStats;

struct ProfileHooks {
  // The current profile's folder ("profiles/<folder name>") and name; null
  // or empty while no profile is current.
  const char* (*folder)() = nullptr;
  const char* (*name)() = nullptr;
  // Adds a finished game's record to the current profile and writes the
  // profile; null, or the error name of the add or the write ("Unknown
  // error" while no profile is current).
  const char* (*recordGame)(const CZNPlayerStats& record) = nullptr;
  // Records the current profile as the one the next start-up takes.
  void (*saveDefault)() = nullptr;
};

// The one set of hooks.
ProfileHooks& GetProfileHooks();

// The current profile's name; empty while none is current.
std::string CurrentProfileName();
