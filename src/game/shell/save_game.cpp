#include "game/shell/save_game.h"

#include "game/shell/ai_hooks.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "game/gameplay/arrow_shot.h"
#include "game/gameplay/conv_markers.h"
#include "game/gameplay/feedback.h"
#include "game/gameplay/catapult_shot.h"
#include "game/gameplay/global_spells.h"
#include "game/gameplay/player_bonus.h"
#include "game/gameplay/team_status.h"
#include "game/gameplay/item.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "foundation/safe_write.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/system_window.h"
#include "sprites/color_routines.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/game.h"
#include "game/shell/game_adv.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_mount.h"
#include "game/shell/game_settings.h"
#include "game/view/fog.h"
#include "game/view/game_wnd.h"
#include "game/view/view.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/lzis_file.h"
#include "text/language.h"
#include "foundation/determinism_guard.h"

namespace {

int32_t g_loadedVersion = kSaveVersion;
std::string g_lastLoaded;
uint32_t g_failWriteAt = 0;
uint32_t g_writeCount = 0;
bool g_loadChanged = false;

// An in-memory file that grows on write: the uncompressed body of a save,
// appended to the caller's buffer (whose room is kept from one save to the
// next, so a save of about the same size touches no new memory).
class CGrowFile : public CFile {
 public:
  explicit CGrowFile(std::vector<uint8_t>* bytes) : data(*bytes) { data.clear(); }
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    const auto* b = static_cast<const uint8_t*>(buffer);
    data.insert(data.end(), b, b + count);
    if (countOut) *countOut = count;
    return nullptr;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(data.size()); }
  uint32_t Tell() override { return static_cast<uint32_t>(data.size()); }
  std::vector<uint8_t>& data;
};

// The body SaveGame wrote last; its buffer serves the next save.
std::vector<uint8_t> g_saveBody;

// Passes writes to its base; the configured write fails (tests of a save
// interrupted part-way).
class CFailingFile : public CFile {
 public:
  explicit CFailingFile(CFile* base) : CFile(base, false) {
    m_open = 1;
    m_openMode = base->GetOpenMode();
  }
  const char* Read(void* b, uint32_t n, uint32_t* out) override { return m_base->Read(b, n, out); }
  const char* Write(const void* b, uint32_t n, uint32_t* out) override {
    if (g_failWriteAt && ++g_writeCount == g_failWriteAt) return ERR_WRITEFAIL;
    return m_base->Write(b, n, out);
  }
  const char* Seek(int32_t o, uint16_t m) override { return m_base->Seek(o, m); }
  uint32_t GetSize() override { return m_base->GetSize(); }
  uint32_t Tell() override { return m_base->Tell(); }
  const char* Flush() override { return m_base->Flush(); }
  const char* Truncate() override { return m_base->Truncate(); }
};

uint32_t ScriptFingerprint() {
  ScriptHost* host = GetScriptHost();
  return host ? host->Fingerprint() : 0;
}

// The fingerprints after the game type: "scripttable", then "classtable".
void PersistFingerprints(CZNPersistStream* stream) {
  uint32_t mine = ScriptFingerprint();
  uint32_t value = mine;
  stream->PersistDword(&value, "scripttable");
  if (stream->IsLoading() && value != mine) throw CZNPersistException(ERR_INVALIDFORMAT);
  PersistClassFingerprint(stream);
}

// Appends "check" to a body.
void AppendCheck(std::vector<uint8_t>* body) {
  const uint32_t check = SaveBodyCheck(body->data(), body->size());
  for (int i = 0; i < 4; ++i) body->push_back(static_cast<uint8_t>(check >> (8 * i)));
}

// Writes a body (check included) compressed through the replacing helper.
const char* WriteSaveFile(const char* path, std::vector<uint8_t>* body) {
  g_writeCount = 0;
  return WriteFileReplacing(path, [&](CFile* stored) -> const char* {
    CFailingFile failing(stored);
    CLzisFile* writer = new (std::nothrow) CLzisFile(&failing, kLzisSaveBlockSize, kLzisSaveLevel, false);
    if (!writer) return ERR_NOTENOUGHMEM;
    if (!writer->IsOpen()) {
      delete writer;
      return ERR_OPENFAIL;
    }
    uint32_t done = 0;
    const char* err = writer->Write(body->data(), static_cast<uint32_t>(body->size()), &done);
    if (!err && done != body->size()) err = ERR_WRITEFAIL;
    if (!err) err = writer->Flush();
    delete writer;
    return err;
  });
}

// Checks the check of a body read whole (check included) and cuts it off.
const char* CheckBody(std::vector<uint8_t>* body) {
  const size_t size = body->size();
  if (size < 16) return ERR_INVALIDFORMAT;
  const uint8_t* c = body->data() + size - 4;
  const uint32_t stored32 = c[0] | (c[1] << 8) | (c[2] << 16) | (static_cast<uint32_t>(c[3]) << 24);
  body->resize(size - 4);
  if (SaveBodyCheck(body->data(), body->size()) != stored32) return ERR_INVALIDFORMAT;
  return nullptr;
}

// Reads a save or replay file whole, uncompressed, and checks its "check":
// *body then holds the bytes before it. A compressed file's header claims
// the body's size; the claim is checked before the body is allocated: a
// save is written in one pass, so every block holds stored bytes, and no
// block expands more than the codec can (kLzisMaxExpansion); nor is any
// body larger than kMaxSaveBodySize.
const char* ReadCheckedFile(const char* path, std::vector<uint8_t>* body) {
  const char* err = ERR_FILENOTFOUND;
  CFile* stored = path ? FileOpen(path, FILE_MODE_READ, &err) : nullptr;
  if (!stored) return err ? err : ERR_FILENOTFOUND;
  std::unique_ptr<CFile> file(stored);
  uint8_t head[4] = {};
  uint32_t got = 0;
  if ((err = stored->Read(head, 4, &got))) return err;
  const uint32_t storedSize = stored->GetSize();
  if (got == 4 && std::memcmp(head, "LZIS", 4) == 0) {
    if ((err = stored->Seek(0, FILE_SEEK_SET))) return err;
    file.release();
    auto* lzis = new (std::nothrow) CLzisFile(stored, true);
    if (!lzis) {
      delete stored;
      return ERR_NOTENOUGHMEM;
    }
    file.reset(lzis);
    if (!lzis->IsOpen()) return lzis->GetOpenError() ? lzis->GetOpenError() : ERR_INVALIDFORMAT;
    if (uint64_t{lzis->GetSize()} > uint64_t{storedSize} * kLzisMaxExpansion) {
      GetLog()->Error("%s: the header claims %u bytes from a file of %u", path, lzis->GetSize(), storedSize);
      return ERR_INVALIDFORMAT;
    }
  } else if ((err = stored->Seek(0, FILE_SEEK_SET))) {
    return err;
  }
  const uint32_t size = file->GetSize();
  if (size < 16 || size > kMaxSaveBodySize) return ERR_INVALIDFORMAT;
  body->resize(size);
  got = 0;
  if ((err = file->Read(body->data(), size, &got))) return err;
  if (got != size) return ERR_EOF;
  return CheckBody(body);
}

int32_t SaveTypeOf(CZNBasicGame* game) {
  if (game && KindOf<CZNGameAdv>(game)) return kSaveTypeAdventure;
  if (game && KindOf<CZNGameSingle>(game)) return kSaveTypeSingle;
  // A network game is saved as a single-player one once no peer is left.
  if (game && KindOf<CZNGameMultiplayer>(game) && !MultiplayerHasPeers()) return kSaveTypeSingle;
  throw CZNPersistException(ERR_WHATAMESS);
}

// The adventure store carried by a type 1 save ("filesize", then the
// bytes), read into memory and checked whole before it replaces the store
// file.
void ReadStoreBlob(CZNPersistStream* stream, std::vector<uint8_t>* out) {
  uint32_t size = 0;
  stream->PersistDword(&size, "filesize");
  stream->CheckCount(size, 1);
  out->resize(size);
  if (size) stream->PersistMemory(out->data(), size, "data");
}

const char* WriteStoreFile(const std::vector<uint8_t>& bytes) { return ReplaceAdventureStore(bytes); }

// The settings class of a save type.
TZNGameSettings* NewSettingsOfType(int32_t type) {
  if (type == kSaveTypeAdventure) return new TZNGameAdvSettings();
  if (type == kSaveTypeSingle) return new TZNGameSingleSettings();
  throw CZNPersistException(ERR_INVALIDFORMAT);
}

// Header of a save: magic, version, type, fingerprints, settings, season.
// Loading checks each and returns the new settings (owned by the caller).
TZNGameSettings* PersistSaveHeader(CZNPersistStream* stream, int32_t* type,
                                   TZNBasicGameSettings* current) {
  uint32_t magic = kSaveMagic;
  int32_t version = kSaveVersion;
  stream->PersistDword(&magic, "magic");
  if (stream->IsLoading() && magic != kSaveMagic) throw CZNPersistException(ERR_INVALIDFORMAT);
  stream->PersistLong(&version, "version");
  if (stream->IsLoading() && (version > kSaveVersion || version < 1))
    throw CZNPersistException(ERR_INVALIDFORMAT);
  stream->PersistLong(type, "gametype");
  if (stream->IsLoading() && *type != kSaveTypeAdventure && *type != kSaveTypeSingle)
    throw CZNPersistException(ERR_INVALIDFORMAT);
  PersistFingerprints(stream);
  if (!stream->IsLoading()) {
    current->Persist(stream);
    int32_t season = GetGame() ? GetGame()->GetSeason() : current->gamedata.season;
    stream->PersistLong(&season, nullptr);
    return nullptr;
  }
  g_loadedVersion = version;
  SetPersistLoadVersion(static_cast<uint32_t>(version));
  std::unique_ptr<TZNGameSettings> settings(NewSettingsOfType(*type));
  settings->Persist(stream);
  if (version >= 115) {
    int32_t season = 0;
    stream->PersistLong(&season, nullptr);
    settings->gamedata.season = season;
  }
  return settings.release();
}

}  // namespace

void SetSaveWriteFailure(uint32_t n) {
  g_failWriteAt = n;
  g_writeCount = 0;
}

int32_t GetLoadedSaveVersion() { return g_loadedVersion; }
void SetLoadedSaveVersion(int32_t version) { g_loadedVersion = version; }
const std::string& GetLastLoadedSave() { return g_lastLoaded; }
bool LastLoadChangedGame() { return g_loadChanged; }

void PersistTickHistory(CZNReplayRecord* record, CZNPersistStream* stream, int32_t gameTime) {
  int32_t count = static_cast<int32_t>(record->ticks.size());
  stream->PersistLong(&count, "count");
  if (stream->IsLoading()) {
    if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream->CheckCount(static_cast<uint32_t>(count), 8);
    while (record->ticks.size() > static_cast<size_t>(count)) {
      delete record->ticks.back();
      record->ticks.pop_back();
    }
    while (record->ticks.size() < static_cast<size_t>(count)) record->ticks.push_back(new NetTick());
    for (NetTick* tick : record->ticks) {
      tick->DeleteCommands();
      for (auto& list : tick->lists) list.clear();
    }
  }
  for (NetTick* tick : record->ticks) {
    CZNCmdPump::PersistQueues(tick, stream);
    stream->PersistLong(&tick->tickExecTime, "tick_exec_time");
    stream->PersistDword(&tick->hash, "hash");
  }
  if (!stream->IsLoading()) record->savedTime = gameTime;
  stream->PersistLong(&record->savedTime, "saved_time");
}

void PersistGameSettingsRef(CZNReplayRecord* record, CZNPersistStream* stream) {
  CZNPersistent* object = stream->PersistObject(record->settings, "game_settings");
  if (!stream->IsLoading()) return;
  auto* settings = KindOf<TZNGameSettings>(object);
  if (object && !settings) {
    // Not a game's settings: refused and freed (never cloned).
    delete object;
    throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  if (record->settings != settings) delete record->settings;
  record->settings = settings;
}

void RegisterGameClasses() {
  RegisterPersistentClasses();
  RegisterSettingsClasses();
  RegisterItemClasses();
  RegisterGlobalSpellsClasses();
  RegisterPlayerBonusClasses();
  RegisterTeamStatusClass();
  RegisterCatapultShotClasses();
  RegisterArrowShotClasses();
  RegisterFeedbackClasses();
  RegisterConvMarkerClasses();
  RegisterMovementClasses();
  RegisterFogClass();
  if (GetAIHooks().registerClasses) GetAIHooks().registerClasses();
}

namespace {

// Saves the running game into `bytes` (emptied first; its room is reused)
// and appends the check. On failure `bytes` holds part of a body.
const char* SaveGameBody(std::vector<uint8_t>* bytes) {
  CZNBasicGame* game = GetGame();
  TZNBasicGameSettings* current = g_shell.settings;
  if (!game || !current) return ERR_WHATAMESS;
  CGrowFile body(bytes);
  CZNPersistStreamSave stream;
  try {
    stream.Attach(&body, false);
    int32_t type = SaveTypeOf(game);
    if (CZNMap* map = GetCurrentMap()) {
      current->sizex = map->Width();
      current->sizey = map->Height();
    }
    PersistSaveHeader(&stream, &type, current);
    if (auto* adventure = KindOf<CZNGameAdv>(game)) adventure->PersistAdventureStore(&stream);
    g_languageSettings.Persist(&stream);
    const bool paused = game->IsPaused();
    const bool menuShown = game->IsPauseMenuShown();
    if (paused) game->Resume(0);
    game->PersistState(&stream);
    if (paused) {
      game->Pause(0);
      if (!menuShown) game->HidePauseMenu();
    }
    stream.Close();
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  AppendCheck(bytes);
  return nullptr;
}

}  // namespace

const char* SaveGameToMemory(std::vector<uint8_t>* out) {
  std::vector<uint8_t> body;
  if (const char* err = SaveGameBody(&body)) return err;
  out->swap(body);
  return nullptr;
}

const char* SaveGame(const char* path) {
  if (const char* err = SaveGameBody(&g_saveBody)) return err;
  return WriteSaveFile(path, &g_saveBody);
}

namespace {

// Loads a save body whose check has been verified (`err`: the reason it
// could not be read, null when it could).
const char* LoadGameBody(std::vector<uint8_t>* bytes, const char* err) {
  const bool wasLoading = g_shell.loading;
  g_shell.loading = true;
  g_loadChanged = false;
  std::unique_ptr<TZNGameSettings> settings;
  std::vector<uint8_t> store;
  int32_t type = 0;
  CBufFile file(bytes->data(), static_cast<int32_t>(bytes->size()));
  file.SetEndIsEof(true);  // a body cut short ends too early ("EOF")
  CZNPersistStreamLoad stream;
  // First everything that can be refused without touching the game.
  if (!err) {
    try {
      stream.Attach(&file, false);
      settings.reset(PersistSaveHeader(&stream, &type, nullptr));
      if (type == kSaveTypeAdventure) ReadStoreBlob(&stream, &store);
      LanguageSettings language;
      language.Persist(&stream);
      if (type == kSaveTypeAdventure) err = CheckAdventureStore(store);
      // The store goes in place while the running game still stands: on a
      // full disk the load is refused and that game goes on with its own
      // store. The running game's open store keeps the file it opened.
      if (!err && type == kSaveTypeAdventure) err = WriteStoreFile(store);
    } catch (const CZNPersistException& e) {
      err = e.error;
    }
  }
  if (err) {
    // Nothing the header made is kept (settings cut part-way included).
    settings.reset();
    stream.DestroyCreatedObjects();
    g_shell.loading = wasLoading;
    return err;
  }
  // From here the running game is replaced.
  g_loadChanged = true;
  try {
    settings->restoring = 1;
    delete g_shell.settings;
    g_shell.settings = settings.release();
    const bool hadGame = g_shell.game != nullptr;
    if (hadGame) {
      g_shell.game->End();
      delete g_shell.game;
      g_shell.game = nullptr;
    }
    CZNGame* game = nullptr;
    if (type == kSaveTypeAdventure) {
      game = new CZNGameAdv();
    } else {
      game = new CZNGameSingle();
    }
    g_shell.game = game;
    if (!hadGame) {
      if (const char* e = game->InitGame()) throw CZNPersistException(e);
    }
    if (const char* e = game->Start(g_shell.settings)) throw CZNPersistException(e);
    game->PersistState(&stream);
    if (stream.GetRemainingBytes() != 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream.Close();
    // Scripts compiled while the state loaded are prepared before play too.
    if (g_scriptRegistry) g_scriptRegistry->PrepareScripts();
  } catch (const CZNPersistException& e) {
    err = e.error;
    // The half-loaded game lets go of what it holds; whatever the stream
    // made that no owner took (an object cut off part-way) goes with it.
    if (auto* game = KindOf<CZNGame>(g_shell.game)) {
      game->End();
      game->GetReplayRecord().Clear();
    }
    stream.DestroyCreatedObjects();
  }
  if (g_shell.settings) g_shell.settings->restoring = 0;
  g_shell.loading = wasLoading;
  return err;
}

}  // namespace

const char* LoadGame(const char* path) {
  g_lastLoaded = path ? path : "";
  std::vector<uint8_t> bytes;
  const char* err = ReadCheckedFile(path, &bytes);
  return LoadGameBody(&bytes, err);
}

const char* LoadGameFromMemory(const std::vector<uint8_t>& body) {
  g_lastLoaded.clear();
  std::vector<uint8_t> bytes(body);
  const char* err = CheckBody(&bytes);
  return LoadGameBody(&bytes, err);
}

const char* SaveReplay(const char* path) {
  auto* game = KindOf<CZNGame>(GetGame());
  if (!game) return nullptr;
  g_loadedVersion = kSaveVersion;
  std::vector<uint8_t> bytes;
  CGrowFile body(&bytes);
  CZNPersistStreamSave stream;
  try {
    stream.Attach(&body, false);
    uint32_t magic = kSaveMagic, build = kBuildNumber;
    int32_t type = kSaveTypeReplay;
    stream.PersistDword(&magic, "magic");
    stream.PersistDword(&build, "build");
    stream.PersistLong(&type, "gametype");
    PersistFingerprints(&stream);
    PersistGameSettingsRef(&game->GetReplayRecord(), &stream);
    PersistTickHistory(&game->GetReplayRecord(), &stream,
                       static_cast<int32_t>(game->GetGameTimeValue()));
    stream.Close();
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  AppendCheck(&bytes);
  return WriteSaveFile(path, &bytes);
}

namespace {

// Loads a replay body whose check has been verified.
const char* LoadReplayBody(std::vector<uint8_t>& bytes) {
  CBufFile file(bytes.data(), static_cast<int32_t>(bytes.size()));
  file.SetEndIsEof(true);  // a body cut short ends too early ("EOF")
  CZNPersistStreamLoad stream;
  auto record = std::make_unique<CZNReplayRecord>();
  TZNGameSettings* copy = nullptr;
  try {
    stream.Attach(&file, false);
    uint32_t magic = 0, build = 0;
    int32_t type = 0;
    stream.PersistDword(&magic, "magic");
    stream.PersistDword(&build, "build");
    if (magic != kSaveMagic || build != kBuildNumber) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream.PersistLong(&type, "gametype");
    if (type != kSaveTypeReplay) throw CZNPersistException(ERR_INVALIDFORMAT);
    PersistFingerprints(&stream);
    PersistGameSettingsRef(record.get(), &stream);
    if (!record->settings) throw CZNPersistException(ERR_INVALIDFORMAT);
    std::unique_ptr<TZNBasicGameSettings> clone(record->settings->Clone());
    copy = KindOf<TZNGameSingleSettings>(clone.get());
    if (!copy) throw CZNPersistException(ERR_INVALIDFORMAT);
    // The recorded game must be one that can start again: its game folder
    // with its start map (a folderless game has no map to look for).
    if (!copy->gamepath.empty() && CheckGameMap(copy->gamepath.c_str(), copy->gamedata.start_map.c_str())) {
      GetLog()->Error("Replay of map \"%s\" of %s: no such map", copy->gamedata.start_map.c_str(),
                      copy->gamepath.c_str());
      throw CZNPersistException(ERR_INVALIDFORMAT);
    }
    clone.release();
  } catch (const CZNPersistException& e) {
    // A settings object cut off part-way was never handed to the record:
    // whatever the stream made is freed.
    record->Clear();
    stream.DestroyCreatedObjects();
    return e.error;
  }
  // Everything the header can refuse has been checked (the "check" covers
  // the ticks); from here the running game is replaced.
  g_loadChanged = true;
  copy->playdemo = 1;
  copy->restoring = 0;
  delete g_shell.settings;
  g_shell.settings = copy;
  const bool hadGame = g_shell.game != nullptr;
  if (hadGame) {
    g_shell.game->End();
    delete g_shell.game;
    g_shell.game = nullptr;
  }
  auto* game = new CZNGameSingle();
  g_shell.game = game;
  if (!hadGame) {
    if (const char* err = game->InitGame()) return err;
  }
  if (const char* err = game->Start(copy)) return err;
  // The commands name the new game's players: the ticks are read now.
  CZNReplayRecord& mine = game->GetReplayRecord();
  try {
    PersistTickHistory(&mine, &stream, 0);
    if (stream.GetRemainingBytes() != 0) throw CZNPersistException(ERR_INVALIDFORMAT);
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  mine.currentTick = 0;
  // Player 9 watches: every player's view, input blocked, no fog.
  game->FogOfWarOff();
  if (CZNPlayer* recorded = game->GetLocalPlayer()) {
    if (CZNPlayer* viewer = game->GetPlayer(9)) viewer->race = recorded->race;
  }
  game->SetLocalPlayer(9);
  CZNPlayer* viewer = game->GetPlayer(9);
  viewer->allied = 1;
  for (int32_t n = 0; n < 8; ++n) {
    viewer->relations[n] = 53;
    game->GetPlayer(n)->relations[9] = 53;
  }
  return nullptr;
}

}  // namespace

const char* LoadReplay(const char* path) {
  g_loadedVersion = kSaveVersion;
  SetPersistLoadVersion(kSaveVersion);
  g_loadChanged = false;
  std::vector<uint8_t> bytes;
  if (const char* err = ReadCheckedFile(path, &bytes)) return err;
  return LoadReplayBody(bytes);
}

const char* LoadReplayFromMemory(const std::vector<uint8_t>& body) {
  g_loadedVersion = kSaveVersion;
  SetPersistLoadVersion(kSaveVersion);
  g_loadChanged = false;
  std::vector<uint8_t> bytes(body);
  if (const char* err = CheckBody(&bytes)) return err;
  return LoadReplayBody(bytes);
}

std::string ReadSaveGamePath(const char* path) {
  std::vector<uint8_t> bytes;
  if (ReadCheckedFile(path, &bytes)) return std::string();
  CBufFile file(bytes.data(), static_cast<int32_t>(bytes.size()));
  file.SetEndIsEof(true);  // a body cut short ends too early ("EOF")
  CZNPersistStreamLoad stream;
  try {
    stream.Attach(&file, false);
    int32_t type = 0;
    std::unique_ptr<TZNGameSettings> settings(PersistSaveHeader(&stream, &type, nullptr));
    return settings->gamepath;
  } catch (const CZNPersistException&) {
    return std::string();
  }
}

// --- Thumbnails ---

const char* WriteScaledPicture(CBitmap* screen, int16_t width, int16_t height, const char* path) {
  if (!screen || !path || screen->GetPixelType() != 3 || screen->GetWidth() < 1 || screen->GetHeight() < 1)
    return ERR_BADPARAMS;
  CBitmap picture;
  if (const char* err = picture.Create(width, height, 3, nullptr, -1, 0)) return err;
  TShortPoint topLeft;
  topLeft.x = 0;
  topLeft.y = 0;
  TShortPoint bottomRight;
  bottomRight.x = static_cast<int16_t>(width - 1);
  bottomRight.y = static_cast<int16_t>(height - 1);
  StretchBitmapFiltered(&picture, topLeft, bottomRight, screen, screen->GetRect(), picture.GetRect());
  return WriteFileReplacing(path, [&](CFile* f) { return WriteBitmap(f, &picture, -1); });
}

namespace {

const char* WriteScreen(const char* path, int16_t width, int16_t height) {
  CSystemWindow* window = GetAppMainWindow();
  CBitmap* frame = window ? window->GetBackBuffer() : nullptr;
  if (!frame) return ERR_NOTFOUND;
  return WriteScaledPicture(frame, width, height, path);
}

}  // namespace

// The thumbnail shows the game, not the menu that asked for the save: the
// game map window paints itself over a copy of the frame, within the area
// the game screen's bars leave open (the bars stay as they are).
const char* WriteSaveThumbnail(const char* path) {
  CSystemWindow* window = GetAppMainWindow();
  CBitmap* frame = window ? window->GetBackBuffer() : nullptr;
  CZNBasicGame* game = GetGame();
  CZNGameWnd* map = game ? game->GetMapWindow() : nullptr;
  if (!frame || !map || !map->GetView() || frame->GetPixelType() != 3)
    return WriteScreen(path, kThumbnailWidth, kThumbnailHeight);
  CBitmap copy;
  if (const char* err = copy.Create(frame->GetWidth(), frame->GetHeight(), 3, nullptr, 1, 0)) return err;
  {
    CMemoryDC dc(&copy);
    CMemoryDC source(frame);
    source.CopyToBitmap(&copy, 0, 0, frame->GetWidth(), frame->GetHeight(), 0, 0);
    TShortRect area = map->Rect();
    area.top = static_cast<int16_t>(area.top + map->GetView()->GetCoveredTop());
    area.bottom = static_cast<int16_t>(area.bottom - map->GetView()->GetCoveredBottom());
    if (CDesktop* desktop = map->Desktop()) {
      const TShortPoint origin = desktop->GetOrigin();
      dc.OffsetOrigin(static_cast<int16_t>(-origin.x), static_cast<int16_t>(-origin.y));
    }
    dc.SetClipRect(area);
    if (area.bottom >= area.top) map->Paint(&dc, area);
  }
  return WriteScaledPicture(&copy, kThumbnailWidth, kThumbnailHeight, path);
}

const char* WriteScreenImage(const char* path) { return WriteScreen(path, 400, 300); }

const char* SaveGameWithThumbnail(const char* path) {
  if (const char* err = SaveGame(path)) return err;
  const std::string picture = std::string(path) + ".bmp";
  const char* err = WriteSaveThumbnail(picture.c_str());
  if (err && err != ERR_NOTFOUND) GetLog()->Error("Thumbnail %s: %s", picture.c_str(), err);
  return nullptr;
}

uint32_t SaveBodyCheck(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}
