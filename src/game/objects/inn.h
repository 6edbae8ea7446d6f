// The inn records of an adventure, kept in the environment store under
// absolute keys beginning with "/Inns/", so that every map of the adventure
// sees every inn at once and the records travel with saves and with the
// adventure's "CurrentGame/env.42".
//
//   "/Inns/"                  number of slots ever allocated
//   "/Inns/N"                 1 while slot N holds a record, 0 or missing when free
//   "/Inns/N/map_folder"      the map folder the inn stands on
//   "/Inns/N/name"            the inn's name (the town hall's object name)
//   "/Inns/N/display_name"    the name shown to the player
//   "/Inns/N/state"           1 open, 2 closed, 3 hidden (the state of a new record)
//   "/Inns/N/x", ".../y"      position on the travel map, 16-bit signed
//
// The record path of slot N is "/Inns/N/"; the empty text stands for no
// path: it reads as the empty text (state 1, position (0, 0)) and writing
// to it does nothing, so bare field names never become keys.
//
// Slots are found by walking the "/Inns/N" entries present in the
// environment, never by counting up to "/Inns/": a script may set that
// count to anything.
//
// Inns are town halls whose script class is or derives from "Inn"; the town
// hall keeps its slot number ("data", -1 for none).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/geometry.h"

class CZNTownHall;
class ScriptHost;

enum : int32_t { kInnOpen = 1, kInnClosed = 2, kInnHidden = 3 };

// The integer under "/Inns/".
int32_t GetInnCount();
// "/Inns/N/" when slot N holds a record, else the empty text.
std::string GetInnPath(int32_t slot);
// The path of the lowest used slot whose map folder and name equal the
// texts exactly, else the empty text.
std::string FindInnPath(const std::string& mapFolder, const std::string& name);
// Allocates the lowest free slot (one whose "/Inns/N" is missing or 0) and
// writes a hidden record on the map folder with empty names at (0, 0);
// "/Inns/" becomes at least the slot + 1. Returns the slot, -1 without an
// environment.
int32_t AddInnRecord(const std::string& mapFolder);
// AddInnRecord on the current map's folder, the slot stored as the town
// hall's inn number (when one is given); returns the record path.
std::string AddInn(CZNTownHall* hall);
// Frees the slot of the path and erases its six fields ("/Inns/" stays);
// the town hall's inn number becomes -1 when one is given. The empty path
// does nothing to the environment.
void RemoveInn(const std::string& path, CZNTownHall* hall);
// The record path of the town hall's inn number, or the empty text.
std::string GetInnPathOf(const CZNTownHall* hall);
// The slot number of a record path, or -1.
int32_t InnSlotOfPath(const std::string& path);
// The folder name of the running game's map (the last element of its map
// name), as records keep it; empty without a game.
std::string CurrentInnMapFolder();
// The name the game's map list gives the record's map folder, or the empty
// text when the folder is not listed.
std::string ReadInnMapTitle(const std::string& path);

std::string ReadInnName(const std::string& path);
// Also writes the display name while that is empty.
void WriteInnName(const std::string& path, const std::string& name);
std::string ReadInnDisplayName(const std::string& path);
void WriteInnDisplayName(const std::string& path, const std::string& name);
std::string ReadInnMapFolder(const std::string& path);
// Both clamp the state to 1..3.
int32_t ReadInnState(const std::string& path);
void WriteInnState(const std::string& path, int32_t state);
TPoint ReadInnPosition(const std::string& path);
void WriteInnPosition(const std::string& path, const TPoint& p);

// The check a loaded inn town hall makes of its inn number: the number
// stays when its slot is used and the record's name and map folder equal
// the town hall's object name and the current map's folder; otherwise the
// result is -1.
int32_t CheckInnNumber(int32_t slot, const std::string& objectName, const std::string& mapFolder);

// GetInnState and SetInnState by map and inn name and on an inn object, in
// their fixed order. Returns 0.
int32_t RegisterInnFunctions(ScriptHost* host);
