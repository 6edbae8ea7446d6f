// The working pack of the editor and the saves that write it out.
//
// An adventure or scenario is one block file: its folder path + ".BFHP".
// The editor never writes that file while editing: MountEditedGame mounts it
// as "CurrentGame/" through a shadow file whose every write lands in the
// scratch file "tempadv.sdw" (in the game folder), so the pack stays as it
// was until a save. Both saves copy the whole working content into
// NAME.BFHP.tmp, move it over NAME.BFHP in one step and open it; only then
// are the changes dropped from the scratch file and the working pack
// continues on the new file. A failed save leaves the target as it was, no
// ".tmp" behind, the changes and the modified flag in place.
//
// A test play runs on a copy of the working pack ("packs/temp000"); the
// working pack itself (with its unsaved changes and modified flag) is kept,
// unmounted, until the editor comes back and mounts it again. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

class CFile;
class CZNEditGame;

// The folder a test play runs on.
constexpr const char kTestPlayFolder[] = "packs/temp000";
constexpr const char kScratchFile[] = "tempadv.sdw";

// Mounts name + ".BFHP" as "CurrentGame/" over the scratch file (emptied),
// read-only when the pack cannot be opened for writing; then the game's
// folder name becomes `name` and its map list is rebuilt. A working pack
// kept across a test play for the same name is mounted again instead.
// Errors: "ACCESSDENIED" (a path leaving the game folder), the scratch
// file's open error, "FILENOTFOUND", "Unknown error" (not "HPFS"),
// "ALLOCFAIL".
const char* MountEditedGame(CZNEditGame* game, const char* name);
// Unmounts "CurrentGame/" and frees the working pack (its unsaved changes
// go), unless it is being kept for a test play. Always succeeds.
const char* UnmountEditedGame(CZNEditGame* game);
// Frees a working pack still attached to the game (its destructor).
void ReleaseEditedGamePack(CZNEditGame* game);

// Writes the whole current state into the working pack: the map (notes,
// description, grids, objects), "game.xml", "Notes.xml", "itemsCustom.xml",
// the 16 player files and "env.42". Every step runs; the first error is
// returned.
const char* SaveCurrentGameState(CZNEditGame* game);
// The game's Save: in place when `name` is the game folder's name in any
// case ("ACCESSDENIED" on a read-only or template pack), else Save As to
// name + ".BFHP". The modified flag is cleared on success.
const char* SaveAdventureAs(CZNEditGame* game, const char* name);
// The game's Load: ends the editor game, builds editor settings for `name`
// into the running settings and starts again.
const char* EditLoad(CZNEditGame* game, const char* name);

// Copies `source` from its start into `target` in 64 KiB pieces; "WRITEFAIL"
// for a short write, else the first read or write error.
const char* CopyWholeFile(CFile* source, CFile* target);
// Writes the working content to path (through path + ".tmp").
const char* WriteWorkingCopy(CZNEditGame* game, const char* path);

// Test play: writes the state into the working pack, copies it to
// kTestPlayFolder and keeps the working pack for the return.
const char* PrepareTestPlayPack(CZNEditGame* game);
// Whether a kept working pack came back with unsaved changes (read once by
// Edit::Start).
bool TakeKeptModifiedFlag();
// Frees a kept working pack (a test play that could not start).
void DropKeptPack();
