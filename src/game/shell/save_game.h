// Saved games and replays: the two files in which a running game leaves the
// program, and the state layout they share with the game object.
//
// Both files are one binary persist stream, compressed (LZIS, 131072-byte
// blocks, level 2), beginning with the magic 0x7A6E7367 ("gsnz" on disk):
//
//   save:   magic, version (121), game type (1 adventure, 2 single player),
//           "scripttable", "classtable", the settings' own Persist, the
//           season, the language, the game's PersistState, "check"
//   replay: magic, build, game type 3, "scripttable", "classtable", the
//           settings by pointer ("game_settings"), the tick history, "check"
//
// "scripttable" is the script host's function-table fingerprint,
// "classtable" the persistent class table's; "check" is the CRC-32 (zlib's)
// of every uncompressed byte before it. A loader reads the whole file and
// checks magic, version, type, build, both fingerprints and the check before
// anything of the running game changes; parsing must end exactly at the
// check. Refusals are "INVALIDFORMAT" (or the compressed file's own read
// error). Files are written to path + ".tmp", flushed and moved over the
// target in one step (WriteFileReplacing, safe_write.h), so a failed or
// interrupted save leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CBitmap;
class CZNPersistStream;
struct CZNReplayRecord;

constexpr uint32_t kSaveMagic = 0x7A6E7367;
// The build number a replay carries is app_main.h's kBuildNumber.
constexpr int32_t kSaveTypeAdventure = 1;
constexpr int32_t kSaveTypeSingle = 2;
constexpr int32_t kSaveTypeReplay = 3;
// The largest uncompressed body a save or replay may have; a file whose
// header claims more (or more than its codec can expand its stored bytes
// to) is refused with "INVALIDFORMAT" before anything is allocated.
constexpr uint32_t kMaxSaveBodySize = 256u << 20;

// Test hook: the n-th Write (1-based, counted over the next save files)
// fails with "WRITEFAIL"; 0 turns it off.
void SetSaveWriteFailure(uint32_t n);

// Registers the persistent classes of the game (engine, settings, items,
// global spells, shots, movement): the class table saves and replays are
// written with, the same in the program and in every tool.
void RegisterGameClasses();

// The "check" of a save or replay body and of a stored adventure world:
// zlib's CRC-32 of the bytes.
uint32_t SaveBodyCheck(const uint8_t* data, size_t size);

const char* SaveGame(const char* path);
const char* LoadGame(const char* path);
const char* SaveReplay(const char* path);
const char* LoadReplay(const char* path);
// The same without a file: the uncompressed body with its "check" (what
// the file holds once decompressed), so that tests and fuzzing save and
// load in memory. The body is replaced only on success.
const char* SaveGameToMemory(std::vector<uint8_t>* body);
const char* LoadGameFromMemory(const std::vector<uint8_t>& body);
const char* LoadReplayFromMemory(const std::vector<uint8_t>& body);
// Thumbnails: the screen box-filtered into a 16-bit (pixel type 3) BMP of
// 200 x 150 (WriteSaveThumbnail; a save's is written to its path + ".bmp")
// or 400 x 300 (WriteScreenImage, the crash report's "screen.bmp"). The
// screen is the main window's frame (with the game map window drawn in
// it); without one (tools, tests) "NOTFOUND" and nothing is written. The
// file is replaced in one step, so a failed write leaves the old picture.
constexpr int16_t kThumbnailWidth = 200;
constexpr int16_t kThumbnailHeight = 150;
const char* WriteSaveThumbnail(const char* path);
const char* WriteScreenImage(const char* path);
// The same from a given 16-bit (555) picture.
const char* WriteScaledPicture(CBitmap* screen, int16_t width, int16_t height, const char* path);
// SaveGame, then on success the thumbnail at path + ".bmp" (a missing
// screen is no error): the save request's operation.
const char* SaveGameWithThumbnail(const char* path);

// The game folder stored in a saved game's settings; empty when the file is
// not a readable saved game.
std::string ReadSaveGamePath(const char* path);

// The version of the last save header read (121 after SaveReplay,
// LoadReplay or a new game); the path of the last LoadGame.
int32_t GetLoadedSaveVersion();
void SetLoadedSaveVersion(int32_t version);
const std::string& GetLastLoadedSave();
// False when the last LoadGame or LoadReplay refused its file before the
// running game or the settings changed (the game may go on).
bool LastLoadChangedGame();

// The two halves of a replay body, also part of the game's own state.
// Saving the history stamps the record's saved time with `gameTime`.
void PersistTickHistory(CZNReplayRecord* record, CZNPersistStream* stream, int32_t gameTime);
void PersistGameSettingsRef(CZNReplayRecord* record, CZNPersistStream* stream);
