// Mounting a game folder's pack as "CurrentGame/" and listing its maps.
//
// A game folder is a block file named by its path plus ".BFHP" (any case on
// disk). Paths come from settings and data and must stay inside the game's
// folders ("ACCESSDENIED").
#pragma once

#include <map>
#include <string>

// Mounts path + ".BFHP" as "CurrentGame/", read-write when it can be opened
// so, else read-only (*readOnly set). "FILENOTFOUND" when it cannot be
// opened, "Unknown error" when it does not start with "HPFS", the pack's
// own error ("INVALIDFORMAT", "EOF", "READFAIL" ...) when it is damaged,
// "ALLOCFAIL" when it cannot be mounted. A refused pack is logged and noted
// by name for the message of a game that cannot start (NoteFailedFile).
const char* MountCurrentGame(const char* path, bool* readOnly = nullptr);
// Unmounts "CurrentGame/" (writing the pack back); its error.
const char* UnmountCurrentGame();
// Whether the game folder `path` has the map folder `mapName` with a
// "map.xml", looked up in its pack opened read-only beside whatever is
// mounted (nothing is mounted or written): lets a loader refuse a game that
// cannot start before it ends the running one. Null when it has; the
// errors of MountCurrentGame for the pack, MountMapFolder's "ACCESSDENIED"
// for a name that is not one folder name, "NOTFOUND" for a missing map.
const char* CheckGameMap(const char* path, const char* mapName);

// Mounts "CurrentGame/Maps/<name>/" as "CurrentMap/". The name is one
// folder name ("ACCESSDENIED" otherwise); "Unknown error" (logged "Game not
// found!") when it cannot be mounted.
const char* MountMapFolder(const char* name);
void UnmountMapFolder();
// A path under "CurrentGame/" or "CurrentMap/" as the player knows it: the
// pack last mounted and the file inside it ("packs/m2.BFHP: Maps/m2/map.xml");
// any other path unchanged.
std::string NameInGamePack(const std::string& path);

// Folder name -> map name, ordered by folder name.
using MapList = std::map<std::string, std::string>;
// Lists the map folders of `folder` ("CurrentGame/Maps/"): every directory
// whose "map.xml" names a map. A folder of 1024 characters or more, or an
// entry path beyond 1024, gives "BADPARAMS" ("Path too long"); an unreadable
// map.xml is logged ("Error in map enumeration") and skipped.
const char* EnumerateMaps(const char* folder, MapList* maps);
// The "name" of the "map" element of a map.xml.
const char* ReadMapNameAndDescr(const char* path, std::string* name, std::string* descr = nullptr);
