#include "game/shell/game_settings.h"

#include <cstdlib>
#include <new>
#include <string>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/xml_reader.h"
#include "game/shell/startup_failure.h"
#include "persist/class_registry.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(TZNBasicGameSettings)
DM_DEFINE_CLASS(TZNEditSettings)
DM_DEFINE_CLASS(TZNGameSettings)
DM_DEFINE_CLASS(TZNGameSingleSettings)
DM_DEFINE_CLASS(TZNGameAdvSettings)
DM_DEFINE_CLASS(TZNGameMultiSettings)

namespace {

GameDescriptionLoaderFn g_descriptionLoader = nullptr;

void LogLine(const char* text) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", text);
}

}  // namespace

TZNBasicGameSettings::TZNBasicGameSettings() {
  for (int32_t i = 0; i < 16; ++i) playerdata[i].Reset(i);
}

TZNBasicGameSettings* TZNBasicGameSettings::Clone() const { return nullptr; }
TZNBasicGameSettings* TZNEditSettings::Clone() const { return new TZNEditSettings(*this); }
TZNBasicGameSettings* TZNGameSettings::Clone() const { return new TZNGameSettings(*this); }
TZNBasicGameSettings* TZNGameSingleSettings::Clone() const {
  return new TZNGameSingleSettings(*this);
}
TZNBasicGameSettings* TZNGameAdvSettings::Clone() const { return new TZNGameAdvSettings(*this); }
TZNBasicGameSettings* TZNGameMultiSettings::Clone() const {
  return new TZNGameMultiSettings(*this);
}

void TZNBasicGameSettings::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "basicgamesettings");
  s->PersistString(&gamepath, "gamepath");
  s->PersistInt(&animatedecors, "animatedecors");
  s->PersistInt(&random, "random");
  s->PersistObjectRef(rmsettings, "rmsettings");
  for (CZNPlayerData& p : playerdata) s->PersistObjectRef(p, "playerdata");
  s->PersistObjectRef(gamedata, "gamedata");
  s->PersistInt(&worldpop, "worldpop");
  s->PersistInt(&startinggold, "startinggold");
  s->PersistInt(&gamespeed, "gamespeed");
  s->PersistInt(&fogofwar, "fogofwar");
  s->PersistInt(&exploration, "exploration");
  s->PersistInt(&season, "season");
  s->PersistInt(&difficulty, "difficulty");
  s->PersistInt(&sizex, "sizex");
  s->PersistInt(&sizey, "sizey");
}

void TZNGameSettings::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "gamesettings");
  TZNBasicGameSettings::Persist(s);
  s->PersistInt(&colorize, "colorize");
  s->PersistInt(&normalseed, "normalseed");
  s->PersistInt(&syncseed, "syncseed");
  s->PersistInt(&playdemo, "playdemo");
}

void SetGameDescriptionLoader(GameDescriptionLoaderFn fn) { g_descriptionLoader = fn; }

namespace {

// The description of a game folder through the registered loader.
const char* LoadDescription(const char* path, CZNGameData* game, CZNPlayerData* players,
                            CZNMapData* map) {
  for (int32_t i = 0; i < 16; ++i) players[i].Reset(i);
  if (!g_descriptionLoader) return LoadGameDescription(path, game, players, map);
  return g_descriptionLoader(path, game, players, map);
}

template <class T>
T* NewSettings() {
  return new (std::nothrow) T();
}

}  // namespace

const char* CreateGameSettings(const char* gamePath, TZNBasicGameSettings** out, int32_t gameType,
                               CZNMapData* map) {
  if (out) *out = nullptr;
  if (!gamePath || !out) return ERR_BADPARAMS;
  CZNPlayerData players[16];
  CZNGameData game;
  if (const char* err = LoadDescription(gamePath, &game, players, map)) return err;
  TZNBasicGameSettings* s = nullptr;
  switch (gameType) {
    case kGameTypeSingle:
      s = game.adventure ? static_cast<TZNBasicGameSettings*>(NewSettings<TZNGameAdvSettings>())
                         : NewSettings<TZNGameSingleSettings>();
      break;
    case kGameTypeMulti:
      if (game.single_only) {
        LogLine("Not a multiplayer map");
        return ERR_UNKNOWN;
      }
      s = NewSettings<TZNGameMultiSettings>();
      break;
    case kGameTypeEdit:
      s = NewSettings<TZNEditSettings>();
      break;
    default:
      LogLine("Can't create game of invalid type");
      return ERR_UNKNOWN;
  }
  if (!s) return ERR_ALLOCFAIL;
  s->gamedata = game;
  for (int32_t i = 0; i < 16; ++i) s->playerdata[i] = players[i];
  s->gamepath = gamePath;
  *out = s;
  return nullptr;
}

namespace {

bool IsYes(const char* value) { return !value || StrICompare(value, "yes") == 0; }

int32_t ParseDecimal(const char* text) {
  long v = std::strtol(text, nullptr, 10);
  return static_cast<int32_t>(v);
}

// Dotted IPv4 text read from its end: the last four parts become the bytes
// from least to most significant; missing parts stay 0.
uint32_t ParseDottedAddress(const std::string& text) {
  uint32_t address = 0;
  size_t end = text.size();
  for (int32_t shift = 0; shift < 32; shift += 8) {
    size_t dot = text.rfind('.', end == 0 ? 0 : end - 1);
    size_t begin = (dot == std::string::npos || end == 0) ? 0 : dot + 1;
    std::string part = text.substr(begin, end - begin);
    address |= (static_cast<uint32_t>(ParseDecimal(part.c_str())) & 0xFF) << shift;
    if (dot == std::string::npos || begin == 0) break;
    end = dot;
  }
  return address;
}

// Reads the settings file's elements into one object of each settings kind;
// the game kind says which of them becomes the result.
class SettingsFileHandler final : public CXmlHandler {
 public:
  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    if (StrICompare(e->name, "game") == 0) return ReadGame(e);
    if (StrICompare(e->name, "settings") == 0) return ReadSettings(e);
    if (StrICompare(e->name, "player") == 0) return ReadPlayer(e);
    if (StrICompare(e->name, "thisplayer") == 0) return ReadThisPlayer(e);
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

  int32_t kind = 3;  // 0 single or adventure, 1 multi, 2 edit, 3 none
  TZNBasicGameSettings basic;
  TZNGameSettings game;
  TZNGameMultiSettings multi;
  // For the log lines on values the file gives but the game does not take.
  std::string file;
  std::string type;          // the last "game" element's type word
  int32_t games = 0;         // "game" elements read
  bool named[16] = {};       // players given by a valid "player" element
  int32_t thisPlayer = 0;    // the valid "thisplayer" id, 0 when none

 private:
  static std::string Attr(XmlElement* e, const char* name, bool* present = nullptr) {
    const char* v = e->FindAttribute(name);
    if (present) *present = v != nullptr;
    return v ? XmlUnescape(v) : std::string();
  }

  // "FILE: " + what, to the log.
  void Note(const std::string& what) const { LogLine((CutName(file) + ": " + what).c_str()); }

  int32_t ReadGame(XmlElement* e) {
    kind = 3;
    bool hasName = false;
    std::string name = Attr(e, "name", &hasName);
    if (++games == 2) Note("a second \"game\" element (name=\"" + CutName(name) + "\") replaces the first");
    if (hasName && name.empty()) {
      basic.gamepath = "randommap.bfhp";
      basic.random = 1;
    } else if (hasName) {
      basic.gamepath = name;
      basic.random = 0;
    } else {
      basic.random = 0;
    }
    type = Attr(e, "type");
    if (StrICompare(type.c_str(), "single") == 0 || StrICompare(type.c_str(), "adventure") == 0)
      kind = 0;
    else if (StrICompare(type.c_str(), "multi") == 0)
      kind = 1;
    else if (StrICompare(type.c_str(), "edit") == 0)
      kind = 2;
    return 0;
  }

  int32_t ReadSettings(XmlElement* e) {
    bool has = false;
    std::string v = Attr(e, "decoranims", &has);
    basic.animatedecors = IsYes(has ? v.c_str() : nullptr) ? 1 : 0;
    v = Attr(e, "colorize", &has);
    game.colorize = IsYes(has ? v.c_str() : nullptr) ? 1 : 0;
    v = Attr(e, "syncseed", &has);
    if (has) game.syncseed = ParseDecimal(v.c_str());
    v = Attr(e, "normseed", &has);
    if (has) game.normalseed = ParseDecimal(v.c_str());
    return 0;
  }

  int32_t ReadPlayer(XmlElement* e) {
    bool has = false;
    std::string v = Attr(e, "id", &has);
    int32_t id = has ? ParseDecimal(v.c_str()) : -1;
    int32_t rgb[3] = {0, 0, 0};
    const char* names[3] = {"red", "green", "blue"};
    bool valid = id >= 1 && id <= 16;
    for (int i = 0; i < 3; ++i) {
      v = Attr(e, names[i], &has);
      if (has) rgb[i] = ParseDecimal(v.c_str());
      if (rgb[i] < 0 || rgb[i] > 255) valid = false;
    }
    if (!valid) {
      LogLine("Invalid value parsing player colors");
      return 0;  // the element is skipped; reading goes on
    }
    std::string ai = Attr(e, "ai");
    v = Attr(e, "difficulty", &has);
    CZNPlayerData& p = basic.playerdata[id - 1];
    const std::string player = "player id=" + std::to_string(id);
    if (named[id - 1]) Note(player + " is given again: the later element is used");
    named[id - 1] = true;
    p.control = ai.empty() ? 0 : 1;
    p.AI = ai;
    p.difficulty = has ? ParseDecimal(v.c_str()) : 2;
    // The computer player plays any other value as 3 (hard); the value is
    // kept as the file gives it.
    if (!ai.empty() && (p.difficulty < 1 || p.difficulty > 3))
      Note(player + " difficulty=\"" + CutName(v) + "\" lies outside 1 to 3: the computer player plays 3");
    p.color = ((rgb[0] >> 3) << 10) + ((rgb[1] >> 3) << 5) + (rgb[2] >> 3);
    std::string ip = Attr(e, "ip");
    if (!ip.empty()) {
      if (id > 8) {
        // Only players 1 to 8 have an address entry.
        LogLine("Player address ignored: only players 1 to 8 take an ip");
      } else {
        multi.ipaddresses[id - 1] = ParseDottedAddress(ip);
      }
    }
    return 0;
  }

  int32_t ReadThisPlayer(XmlElement* e) {
    std::string v = Attr(e, "id");
    int32_t id = v.empty() ? -1 : ParseDecimal(v.c_str());
    if (id < 1 || id > 16) {
      LogLine("INVALID PLAYER NUMBER");
      Note("thisplayer id=\"" + CutName(v) + "\" is no player (1 to 16)");
    } else {
      thisPlayer = id;
    }
    return 0;
  }
};

// What the file said that the built settings show only in part, for the
// log lines written once the folder's description is known.
struct FileFacts {
  std::string file, type;
  int32_t thisPlayer = 0;
};

// Logs what of the file the game does not take as written: a "thisplayer"
// that is not the folder's start player (the game plays that one), a type
// word that the folder's adventure flag overrides, and a computer player
// whose opponent folder does not exist (it plays the shared scripts).
void NoteUnusedSettings(const FileFacts& facts, const TZNBasicGameSettings& s) {
  auto note = [&](const std::string& what) { LogLine((CutName(facts.file) + ": " + what).c_str()); };
  const int32_t start = s.gamedata.start_player + 1;
  if (facts.thisPlayer && start >= 1 && start <= 16 && facts.thisPlayer != start)
    note("thisplayer id=" + std::to_string(facts.thisPlayer) + " is not used: the game's start player (id=" +
         std::to_string(start) + ", game.xml start_player) is the local player");
  const bool single = StrICompare(facts.type.c_str(), "single") == 0;
  const bool adventure = StrICompare(facts.type.c_str(), "adventure") == 0;
  if (single && s.gamedata.adventure)
    note("type=\"single\" names an adventure (game.xml adventure=1): it starts as an adventure");
  if (adventure && !s.gamedata.adventure)
    note("type=\"adventure\" names a game that is no adventure (game.xml adventure=0): it starts as a single game");
  for (int32_t i = 0; i < 16; ++i) {
    const CZNPlayerData& p = s.playerdata[i];
    if (p.control != 1 || p.AI.empty()) continue;
    const bool plainName = p.AI.find_first_of("/\\") == std::string::npos && p.AI != "." && p.AI != "..";
    const std::string ini = "data/ai/" + p.AI + "/ai.ini";
    if (plainName && FileExists(ini.c_str())) continue;
    note("player id=" + std::to_string(i + 1) + " ai=\"" + CutName(p.AI) +
         "\" names no computer player (no " + CutName(ini) + "): it plays the shared scripts of data/ai/");
  }
}

void CopyBasicPart(TZNBasicGameSettings* to, const TZNBasicGameSettings& from) {
  to->gamepath = from.gamepath;
  to->random = from.random;
  to->animatedecors = from.animatedecors;
  for (int32_t i = 0; i < 16; ++i) to->playerdata[i] = from.playerdata[i];
}

void CopyGamePart(TZNGameSettings* to, const TZNGameSettings& from) {
  to->colorize = from.colorize;
  to->syncseed = from.syncseed;
  to->normalseed = from.normalseed;
}

// The settings object of the handler's kind. `game` is the folder's
// description read beforehand (its adventure and single_only flags).
TZNBasicGameSettings* BuildFromHandler(const SettingsFileHandler& h, const CZNGameData& game) {
  if (h.kind == 0 || h.kind == 1) {
    TZNGameSettings* s = nullptr;
    if (h.kind == 0) {
      s = game.adventure ? static_cast<TZNGameSettings*>(NewSettings<TZNGameAdvSettings>())
                         : NewSettings<TZNGameSingleSettings>();
    } else {
      if (game.single_only) return nullptr;
      TZNGameMultiSettings* m = NewSettings<TZNGameMultiSettings>();
      if (m)
        for (int i = 0; i < 8; ++i) m->ipaddresses[i] = h.multi.ipaddresses[i];
      s = m;
    }
    if (!s) return nullptr;
    CopyGamePart(s, h.game);
    CopyBasicPart(s, h.basic);
    return s;
  }
  if (h.kind == 2) {
    TZNEditSettings* s = NewSettings<TZNEditSettings>();
    if (s) CopyBasicPart(s, h.basic);
    return s;
  }
  LogLine("Invalid settings type");
  return nullptr;
}

}  // namespace

const char* LoadSettingsFile(const char* path, TZNBasicGameSettings** out) {
  if (!out) return ERR_BADPARAMS;
  *out = nullptr;
  SettingsFileHandler* handler = new (std::nothrow) SettingsFileHandler();
  if (!handler) return ERR_ALLOCFAIL;
  handler->file = path ? path : "";
  CXmlReader* reader = new (std::nothrow) CXmlReader(handler, CMemAllocator::Get());
  if (!reader) {
    delete handler;
    return ERR_UNKNOWN;
  }
  const char* parseError = reader->LoadFile(path, 2048);
  // A damaged file is named with its place and the parser's words, for the
  // message of a game that cannot start.
  if (parseError) NoteFailedFile(reader->DescribeError(path), parseError);
  delete reader;
  if (!parseError && handler->kind == 3) {
    // Nothing to build: the loop then fails with "Unknown error", which
    // says this file and why.
    NoteFailedFile(std::string(path) +
                       ": no game to start (a \"game\" element whose type is single, adventure, multi or edit)",
                   ERR_UNKNOWN);
  }

  // The kind tests read the folder's game.xml: the description is read once
  // here and used both to choose the kind and for the game and player data
  // copied below.
  CZNPlayerData players[16];
  CZNGameData game;
  const char* descError = nullptr;
  if (!parseError && handler->kind != 3)
    descError = LoadDescription(handler->basic.gamepath.c_str(), &game, players, nullptr);
  TZNBasicGameSettings* s = parseError ? nullptr : BuildFromHandler(*handler, game);
  FileFacts facts;
  facts.file = handler->file;
  facts.type = handler->type;
  facts.thisPlayer = handler->thisPlayer;
  delete handler;
  *out = s;
  if (parseError) return parseError;
  if (!s) return descError;
  if (descError) return descError;
  s->gamedata = game;
  for (int32_t i = 0; i < 16; ++i) {
    CZNPlayerData& p = s->playerdata[i];
    int32_t control = p.control, difficulty = p.difficulty, color = p.color;
    std::string ai = p.AI;
    p = players[i];
    p.control = control;
    p.AI = ai;
    p.difficulty = difficulty;
    p.color = color;
  }
  NoteUnusedSettings(facts, *s);
  return nullptr;
}

namespace {

template <class T>
CZNPersistent* MakeForLoading() {
  return new (std::nothrow) T();
}

}  // namespace

void RegisterSettingsClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(70, TZNBasicGameSettings::s_className,
                            MakeForLoading<TZNBasicGameSettings>);
  g_classRegistry->Register(71, TZNEditSettings::s_className, MakeForLoading<TZNEditSettings>);
  g_classRegistry->Register(72, TZNGameSettings::s_className, MakeForLoading<TZNGameSettings>);
  g_classRegistry->Register(73, TZNGameSingleSettings::s_className,
                            MakeForLoading<TZNGameSingleSettings>);
  g_classRegistry->Register(74, TZNGameAdvSettings::s_className,
                            MakeForLoading<TZNGameAdvSettings>);
  g_classRegistry->Register(75, TZNGameMultiSettings::s_className,
                            MakeForLoading<TZNGameMultiSettings>);
}
