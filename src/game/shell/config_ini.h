// The installation settings of `Config.ini` and the packs mounted at start.
//
// ReadConfigIni loads the file, mounts the packs ("update.pak" at
// "update/"; the [Patches] packs and then "assets.pak" as one multi service
// at "assets/", so a patch overrides a file of the same name), runs the
// [mount] lines and stores the [system] and [profile] values in g_config
// (map/app_config.h). UnmountConfigPacks undoes the mounts at shutdown (the
// "update/" mount stays until the mount table is freed).
//
// Error names: the ini loader's (the file cannot be read) or "INVALIDFORMAT"
// (CheckIniFile: no ini file), after the fatal message box "Fatal Error" /
// "Error reading Config.ini file", to which the folder looked in and the
// reason are added. Problems that are not fatal (a pack that is missing or
// invalid, a [mount] line that fails) are logged, each with its file.
#pragma once

#include <cstdint>

#include "game/map/app_config.h"

class CHashIni;

// Reads the number key [section] key of `ini` into *value, which holds its
// default: an absent key leaves it. A value that is no number (optional
// sign, decimal or "0x" hexadecimal, 32 bits) or lies outside min to max
// leaves the default too and is logged with the file, section, key, value
// and the value used ("Config.ini [NetWork] TransPort=99999999: outside 1 to
// 65535; 40447 is used"); the value is cut in the line when long.
void ReadConfigInt(CHashIni* ini, const char* file, const char* section, const char* key, int32_t min, int32_t max,
                   int32_t* value);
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
