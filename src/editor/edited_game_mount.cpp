/*
 * Keeps the editor's pack mounted as CurrentGame/ and carries saves, loads and test plays through
 * it. On a save, game state is written into the mounted folder, the block file is flushed, and the
 * shadow file beneath it is copied whole to the target pack. The game object holds the service and
 * shadow file while they are mounted; g_kept holds the same pair while a test play runs.
 * PrepareTestPlayPack has to run before the unmount it is meant for, since all it does is arm that
 * unmount to keep the pack.
 */
#include "editor/edited_game_mount.h"

#include <cstring>

#include "editor/edit_game.h"
#include "editor/explorer.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/notes.h"
#include "game/map/map.h"
#include "foundation/safe_write.h"
#include "game/scriptapi/environment.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_mount.h"
#include "game/map/game_paths.h"
#include "game/shell/game_settings.h"
#include "game/view/passability.h"
#include "storage/bfhp.h"
#include "storage/hpfs.h"

namespace {

const char kCurrentGame[] = "CurrentGame/";
constexpr uint32_t kCopyPiece = 0x10000;

// The working pack kept unmounted while a test play runs.
struct KeptPack {
  // Owned while set: DropKeptPack deletes it, and a remount hands it back to the game.
  CHPFS* service = nullptr;
  // Goes with the service and is not deleted separately here, so both pointers must be set and
  // cleared together.
  CShadowFile* file = nullptr;
  std::string name;
  bool readOnly = false;
  bool modified = false;
  bool keepNext = false;  // the next unmount keeps the pack
  // Copy of the modified flag made when the kept pack is mounted again, waiting for
  // TakeKeptModifiedFlag to collect it.
  bool modifiedToTake = false;
};
KeptPack g_kept;

// FileMount reports failure with a nonzero result, which becomes an error text here; null means
// mounted.
const char* MountService(CHPFS* service) {
  return FileMount(kCurrentGame, service, 0) ? ERR_ALLOCFAIL : nullptr;
}

// Opens name + ".BFHP" and checks that it is a block file; a missing or
// foreign pack is refused before anything mounted is touched.
const char* OpenPackFile(const char* name, CFile** out, bool* readOnly) {
  const std::string path = std::string(name) + ".BFHP";
  *readOnly = false;
  // Write access is tried first; only when that fails is the pack opened for reading alone, and
  // readOnly then tells the saves to refuse writing in place.
  CFile* pack = FileOpen(path.c_str(), FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_SHARE_READ, nullptr);
  if (!pack) {
    pack = FileOpen(path.c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, nullptr);
    *readOnly = true;
  }
  if (!pack) return ERR_FILENOTFOUND;
  char magic[4] = {};
  uint32_t got = 0;
  // The final Seek puts the position back to the start after the four magic bytes, so the next
  // user of the file begins at offset 0. A file shorter than four bytes fails on the got check.
  if (pack->Read(magic, 4, &got) || got != 4 || std::memcmp(magic, "HPFS", 4) != 0 || pack->Seek(0, FILE_SEEK_SET)) {
    delete pack;
    return ERR_UNKNOWN;
  }
  *out = pack;
  return nullptr;
}

// Builds the working pack over the scratch file (emptied) and mounts it;
// the pieces go to the game. The pack file is taken.
const char* OpenWorkingPack(CZNEditGame* game, CFile* pack, bool readOnly) {
  const char* err = nullptr;
  CFile* scratch = FileOpen(kScratchFile, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
  if (!scratch) {
    // The pack was handed over by the caller, so it has to be freed on this early exit too.
    delete pack;
    return err ? err : ERR_FILENOTFOUND;
  }
  auto* shadow = new CShadowFile(scratch, pack, 1, true);
  CFileService* service = nullptr;
  if (HpfsServiceFromFile(shadow, &service) || !service) return ERR_ALLOCFAIL;  // shadow taken
  auto* hpfs = KindOf<CHPFS>(service);
  if (!hpfs) {
    delete service;
    return ERR_ALLOCFAIL;
  }
  if (const char* mountErr = MountService(hpfs)) {
    // Deleting the service is enough here, as it took the shadow file when it was created.
    delete service;
    return mountErr;
  }
  game->m_packService = hpfs;
  game->m_workingFile = shadow;
  game->m_readOnly = readOnly;
  return nullptr;
}

// Gives null when nothing is mounted or the pool is of another kind; WriteWorkingCopy then goes on
// without a flush.
CBFHP* BlockFile(CZNEditGame* game) {
  return game->m_packService ? KindOf<CBFHP>(game->m_packService->GetPool()) : nullptr;
}

}  // namespace

const char* MountEditedGame(CZNEditGame* game, const char* name) {
  if (!game || !name) return ERR_BADPARAMS;
  if (const char* err = CheckGamePath(name)) return err;
  // Compared without regard to case, so a return under a different spelling still finds the kept
  // pack with its unsaved changes.
  const bool kept = g_kept.service && StrICompare(g_kept.name.c_str(), name) == 0;
  CFile* pack = nullptr;
  bool readOnly = false;
  if (!kept) {
    // Opened before the current pack is unmounted, so a missing or foreign file returns with the
    // present game still in place.
    if (const char* err = OpenPackFile(name, &pack, &readOnly)) return err;
  }
  if (game->m_packService) UnmountEditedGame(game);
  if (kept) {
    if (const char* err = MountService(g_kept.service)) return err;
    game->m_packService = g_kept.service;
    game->m_workingFile = g_kept.file;
    game->m_readOnly = g_kept.readOnly;
    // Moved to its own field because the flag is collected later, after this mount has finished.
    g_kept.modifiedToTake = g_kept.modified;
    // Ownership is now the game's. Left set, these pointers would let a later DropKeptPack delete
    // the service that is mounted.
    g_kept.service = nullptr;
    g_kept.file = nullptr;
  } else {
    // A pack kept under another name is given up before the scratch file is emptied for the new
    // one.
    DropKeptPack();
    if (const char* err = OpenWorkingPack(game, pack, readOnly)) return err;
  }
  game->SetGameName(name);
  game->MarkFolderMounted(true);
  MapList& maps = game->EditMapList();
  maps.clear();
  return EnumerateMaps("CurrentGame/Maps/", &maps);
}

const char* UnmountEditedGame(CZNEditGame* game) {
  if (!game || !game->m_packService) return nullptr;
  FileUnmount(kCurrentGame);
  // The service leaves the file layer before it is either kept or deleted, so CurrentGame/ no
  // longer resolves to it.
  FileDetachService(game->m_packService);
  if (g_kept.keepNext) {
    // Good for one unmount only; the next one frees its pack unless PrepareTestPlayPack arms it
    // again.
    g_kept.keepNext = false;
    delete g_kept.service;
    // Name and modified flag are not copied here, since PrepareTestPlayPack has stored them
    // already.
    g_kept.service = game->m_packService;
    g_kept.file = game->m_workingFile;
    g_kept.readOnly = game->m_readOnly;
  } else {
    delete game->m_packService;
  }
  game->m_packService = nullptr;
  game->m_workingFile = nullptr;
  game->MarkFolderMounted(false);
  return nullptr;
}

void ReleaseEditedGamePack(CZNEditGame* game) {
  // Disarmed first, so that the unmount below deletes the pack instead of moving it to g_kept.
  g_kept.keepNext = false;
  UnmountEditedGame(game);
}

bool TakeKeptModifiedFlag() {
  const bool m = g_kept.modifiedToTake;
  g_kept.modifiedToTake = false;
  return m;
}

void DropKeptPack() {
  g_kept.keepNext = false;
  delete g_kept.service;
  g_kept.service = nullptr;
  g_kept.file = nullptr;
  g_kept.name.clear();
  g_kept.modified = false;
}

const char* SaveCurrentGameState(CZNEditGame* game) {
  if (!game) return ERR_BADPARAMS;
  // Edits typed into explorer panels since their last apply tick go in too.
  ApplyAllExplorerPanels();
  const char* first = nullptr;
  auto step = [&first](const char* err) {
    if (err && !first) first = err;
  };
  step(game->SaveMap());
  step(game->EditGameData().WriteXml("CurrentGame/game.xml"));
  if (g_gameNotes) step(g_gameNotes->WriteXml("CurrentGame/Notes.xml", true));
  if (CZNItemTypeList* custom = CustomItemTypes()) step(custom->WriteXml("CurrentGame/itemsCustom.xml"));
  step(game->SaveSequenceList(1));
  // The records are gathered by value into one array because WritePlayerFiles takes all 16 players
  // at once.
  CZNPlayerData records[16];
  for (int32_t n = 0; n < 16; ++n) records[n] = *game->GetEditPlayerData(n);
  step(WritePlayerFiles(records));
  if (g_environment) step(SaveEnvironmentFile(*g_environment, "CurrentGame/env.42"));
  return first;
}

const char* CopyWholeFile(CFile* source, CFile* target) {
  if (!source || !target) return ERR_BADPARAMS;
  if (const char* err = source->Seek(0, FILE_SEEK_SET)) return err;
  // The size is taken once, so exactly this many bytes are copied. For 0x18000 bytes the loop
  // reads 0x10000, then 0x8000; for an empty source it does not run and the result is null.
  const uint32_t size = source->GetSize();
  uint8_t* buffer = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(kCopyPiece));
  if (!buffer) return ERR_ALLOCFAIL;
  const char* result = nullptr;
  for (uint32_t copied = 0; copied < size;) {
    uint32_t got = 0;
    const char* err = source->Read(buffer, kCopyPiece < size - copied ? kCopyPiece : size - copied, &got);
    // Only a read that brings no bytes ends the copy. Stopping short of the size is an error even
    // at end of file, so a truncated copy is not taken for a whole one.
    if (got == 0) {
      if (err && err != ERR_EOF) result = err;
      else if (copied < size) result = ERR_READFAIL;
      break;
    }
    uint32_t put = 0;
    err = target->Write(buffer, got, &put);
    if (err || put != got) {
      result = err ? err : ERR_WRITEFAIL;
      // A short write is reported as ERR_WRITEFAIL whatever error came with it.
      if (put != got && err != ERR_WRITEFAIL) result = ERR_WRITEFAIL;
      break;
    }
    copied += got;
  }
  CMemAllocator::Get()->Free(buffer);
  return result;
}

const char* WriteWorkingCopy(CZNEditGame* game, const char* path) {
  if (!game || !game->m_workingFile) return ERR_NOTFOUND;
  if (CBFHP* block = BlockFile(game)) {
    // The copy below reads the shadow file directly, beneath the block file, so anything the block
    // file still holds has to be written down first.
    if (const char* err = block->Flush()) return err;
  }
  CShadowFile* working = game->m_workingFile;
  return WriteFileReplacing(path, [working](CFile* out) { return CopyWholeFile(working, out); });
}

const char* SaveAdventureAs(CZNEditGame* game, const char* name) {
  if (!game || !name || !*name) return ERR_BADPARAMS;
  if (const char* err = CheckGamePath(name)) return err;
  const bool inPlace = StrICompare(name, game->GetGameName().c_str()) == 0;
  // A template is never written over, and a pack opened read-only cannot be.
  if (inPlace && (game->IsPackReadOnly() || game->IsTemplate())) return ERR_ACCESSDENIED;
  // Done before the state is written, so that whatever the rebuild changes is part of this save.
  if (CZNMap* map = GetCurrentMap())
    RebuildPassability(map->rect.left, map->rect.top, map->rect.right, map->rect.bottom);
  if (const char* err = SaveCurrentGameState(game)) return err;
  // In place, the game's own spelling of the name is used, not the caller's: saving "MYMAP" over a
  // game named "MyMap" writes MyMap.BFHP.
  const std::string target = (inPlace ? game->GetGameName() : std::string(name)) + ".BFHP";
  if (const char* err = WriteWorkingCopy(game, target.c_str())) return err;
  const char* err = nullptr;
  CFile* file = FileOpen(target.c_str(), FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_SHARE_READ, &err);
  if (!file) return err ? err : ERR_FILENOTFOUND;
  // Only now, with the new pack open, are the changes dropped.
  game->m_workingFile->Discard();
  if ((err = game->m_workingFile->SetBase(file, true))) {
    delete file;
    return err;
  }
  // The new base was opened for writing, so a game that began read-only can be saved in place
  // after a successful Save As.
  game->m_readOnly = false;
  if (!inPlace) game->SetGameName(name);
  game->ClearModified();
  return nullptr;
}

const char* EditLoad(CZNEditGame* game, const char* name) {
  if (!game || !name) return ERR_BADPARAMS;
  if (game->HasStarted()) {
    if (const char* err = game->End()) return err;
  }
  TZNBasicGameSettings* fresh = nullptr;
  if (const char* err = CreateGameSettings(name, &fresh, kGameTypeEdit, nullptr)) {
    delete fresh;
    return err;
  }
  // Start is given the shell's own settings object, so the fresh settings only lend their path,
  // game data and player data; other fields of the running settings stay as they were.
  TZNBasicGameSettings* running = g_shell.settings;
  if (!running) {
    delete fresh;
    return ERR_UNKNOWN;
  }
  running->gamepath = fresh->gamepath;
  running->gamedata = fresh->gamedata;
  for (int32_t n = 0; n < 16; ++n) running->playerdata[n] = fresh->playerdata[n];
  delete fresh;
  return game->Start(running);
}

const char* PrepareTestPlayPack(CZNEditGame* game) {
  if (!game || !game->m_workingFile) return ERR_NOTFOUND;
  // Read before the save steps run, so the flag kept is the one the user's edits left.
  const bool modified = game->IsModified();
  if (const char* err = SaveCurrentGameState(game)) return err;
  const std::string target = std::string(kTestPlayFolder) + ".BFHP";
  if (const char* err = WriteWorkingCopy(game, target.c_str())) return err;
  // Set only after the copy has succeeded; a failed preparation leaves the next unmount an
  // ordinary one.
  g_kept.keepNext = true;
  g_kept.name = game->GetGameName();
  g_kept.modified = modified;
  return nullptr;
}
