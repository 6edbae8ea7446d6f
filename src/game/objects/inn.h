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
// The record path of slot N is "/Inns/N/"; the empty text stands for no path
// and callers test for it before reading or writing fields.
//
// Stand-in: only the record operations that town halls read exist; the
// inn script functions (GetInnState, SetInnState) and the travel map come
// with the adventure's inns.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/geometry.h"

enum : int32_t { kInnOpen = 1, kInnClosed = 2, kInnHidden = 3 };

// The integer under "/Inns/".
int32_t GetInnCount();
// "/Inns/N/" when slot N holds a record, else the empty text.
std::string GetInnPath(int32_t slot);
// The path of the lowest used slot whose map folder and name equal the
// texts exactly, else the empty text.
std::string FindInnPath(const std::string& mapFolder, const std::string& name);
// Allocates the lowest free slot (or a new one) with a hidden record on the
// map folder, empty names and position (0, 0); returns its slot number.
int32_t AddInnRecord(const std::string& mapFolder);
// Frees the slot of the path and erases its six fields.
void RemoveInnRecord(const std::string& path);
// The slot number of a record path, or -1.
int32_t InnSlotOfPath(const std::string& path);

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
