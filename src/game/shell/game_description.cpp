/*
 * Reads, writes, persists and compares the game and map descriptions, and loads a game folder's
 * descriptions in one pass. The XML reader calls OnElementStart for the elements it meets, and the
 * handlers copy known attributes into their fields and leave the others as they were.
 * LoadGameDescription drives the load: it mounts the pack, reads game.xml, uses its start_map to
 * find map.xml, then reads the player files. The "CurrentGame/" paths resolve only while the pack
 * is mounted, so those reads come before the unmount, and each failure in between unmounts before
 * returning.
 */
#include "game/shell/game_description.h"

#include <cstdio>
#include <memory>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/translation_table.h"
#include "foundation/xml_reader.h"
#include "foundation/safe_write.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_mount.h"
#include "game/map/game_paths.h"
#include "game/shell/player_data.h"
#include "game/shell/startup_failure.h"
#include "game/map/xml_out.h"
#include "persist/persist_stream.h"
#include "script/compiled_script_registry.h"
#include "text/language.h"

namespace {

// XmlParseInt returns zero or null on success, hence the negation. A text it refuses leaves the
// field with its earlier value, so defaults survive a bad attribute.
void ReadInt(const char* text, int32_t* field) {
  int32_t v = 0;
  if (!XmlParseInt(XmlUnescape(text).c_str(), &v)) *field = v;
}

// Folds any non-zero number to 1, so "5" is stored as 1 and "0" as 0. A refused text leaves the
// field unchanged.
void ReadFlag(const char* text, int32_t* field) {
  int32_t v = 0;
  if (!XmlParseInt(XmlUnescape(text).c_str(), &v)) *field = v != 0 ? 1 : 0;
}

bool Is(const char* a, const char* b) { return StrICompare(a, b) == 0; }

// The signature handed to LoadScriptFile when a victory script is compiled.
const char* const kVictorySignature = "void, int player, str param";

}  // namespace

// The handler is filled while the parse runs, so after an error it can already hold part of the
// file's values.
const char* LoadDescriptionFile(CXmlHandler* handler, const char* path) {
  CXmlReader reader(handler, CMemAllocator::Get());
  return reader.LoadFile(path, 2048);
}

// Attributes missing from the element keep the object's current values, except season, so start
// from a fresh object when defaults are wanted. Unknown attributes are ignored.
int32_t CZNGameData::OnElementStart(CXmlReader*, XmlElement* element) {
  if (!Is(element->name, "properties")) return 0;
  // Preset with a word instead of the current season: an element without the attribute ends as 1,
  // whatever the object held before.
  std::string seasonWord = "spring";
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const char* key = element->attributes[i].name;
    const char* raw = element->attributes[i].value;
    if (Is(key, "adventure")) ReadFlag(raw, &adventure);
    else if (Is(key, "single_only")) ReadFlag(raw, &single_only);
    else if (Is(key, "start_player")) ReadInt(raw, &start_player);
    else if (Is(key, "user_interface")) ReadInt(raw, &user_interface);
    else if (Is(key, "name")) name = XmlUnescape(raw);
    else if (Is(key, "author")) author = XmlUnescape(raw);
    else if (Is(key, "description")) description = XmlUnescape(raw);
    else if (Is(key, "last_edited_map")) last_edited_map = XmlUnescape(raw);
    else if (Is(key, "start_map")) start_map = XmlUnescape(raw);
    else if (Is(key, "victory_condition")) victory_condition = XmlUnescape(raw);
    else if (Is(key, "victory_threshold")) victory_threshold = XmlUnescape(raw);
    else if (Is(key, "season")) seasonWord = XmlUnescape(raw);
  }
  // Runs after the loop, so it applies the preset too when no season attribute was met.
  season = ParseSeasonPrefix(seasonWord.c_str());
  return 0;
}

// The write calls are not checked one by one; the error is asked for once at the end and handed to
// WriteFileReplacing, which decides about the old file.
const char* CZNGameData::WriteXml(const char* path) const {
  return WriteFileReplacing(path, [&](CFile* file) {
    XmlOut out(file);
    out.Raw("\t<game>\r\n").Raw("\t\t<properties\r\n");
    out.Attr(3, "adventure", adventure).Raw("\r\n");
    out.Attr(3, "name", name).Raw("\r\n");
    out.Attr(3, "author", author).Raw("\r\n");
    out.Attr(3, "description", description).Raw("\r\n");
    out.Attr(3, "last_edited_map", last_edited_map).Raw("\r\n");
    out.Attr(3, "start_map", start_map).Raw("\r\n");
    out.Attr(3, "victory_condition", victory_condition).Raw("\r\n");
    out.Attr(3, "victory_threshold", victory_threshold).Raw("\r\n");
    out.Attr(3, "single_only", single_only).Raw("\r\n");
    out.Attr(3, "start_player", start_player).Raw("\r\n");
    // Season 0 is written as "invalid". Its first three letters match no season, so it reads back
    // as 0 and not as the spring of a missing attribute.
    out.Attr(3, "season", SeasonName(season)).Raw("\r\n");
    // The last attribute also closes the element, so a new one belongs above this line.
    out.Attr(3, "user_interface", user_interface).Raw("/>\r\n");
    out.Raw("\t</game>\r\n");
    return out.Error();
  });
}

void CZNGameData::Persist(CZNPersistStream* s) {
  TPersistXmlSection section(s, "gamedata");
  s->PersistInt(&adventure, "adventure");
  s->PersistString(&name, "gamename");
  s->PersistString(&author, "gameauthor");
  s->PersistString(&description, "gamedescr");
  s->PersistString(&last_edited_map, "lastedited");
  s->PersistString(&start_map, "startmap");
  s->PersistString(&victory_condition, "victorycond");
  // Has to follow the PersistString of victory_condition, which supplies the name when loading.
  // Without a registry the name is still loaded but no script is compiled.
  if (s->IsLoading() && !victory_condition.empty() && g_scriptRegistry) {
    // "conquest" becomes "data/GameScripts/conquest.vs".
    std::string file = "data/GameScripts/" + victory_condition + ".vs";
    // A non-null result means the name is refused. That is logged and the rest of the section
    // still loads, with victory_condition unchanged.
    if (CheckGamePath(victory_condition.c_str())) {
      GetLog()->Error("Victory condition %s refused", victory_condition.c_str());
    } else if (!g_scriptRegistry->FindCompiledScript(file.c_str())) {
      // Reached when the registry has no script under this path, so one already compiled is not
      // loaded again. A compile error is logged and does not stop the load.
      if (const char* err = g_scriptRegistry->LoadScriptFile(file.c_str(), file.c_str(), kVictorySignature, false)) {
        GetLog()->Error("Error compiling victory condition script %s (%s)", file.c_str(), err);
      }
    }
  }
  s->PersistString(&victory_threshold, "victorythresh");
  s->PersistInt(&single_only, "singleonly");
  s->PersistInt(&user_interface, "ui");
  s->PersistInt(&start_player, "startplayer");
  s->PersistInt(&season, "season");
}

// Covers all twelve data fields. A new field has to be added here too, or a round trip that loses
// it would still compare equal.
bool CZNGameData::operator==(const CZNGameData& o) const {
  return adventure == o.adventure && name == o.name && author == o.author &&
         description == o.description && last_edited_map == o.last_edited_map &&
         start_map == o.start_map && victory_condition == o.victory_condition &&
         victory_threshold == o.victory_threshold && single_only == o.single_only &&
         user_interface == o.user_interface && start_player == o.start_player && season == o.season;
}

// Elements are told apart by name alone; their nesting is not checked.
int32_t CZNMapData::OnElementStart(CXmlReader*, XmlElement* element) {
  const char* n = element->name;
  auto each = [&](auto fn) {
    for (uint32_t i = 0; i < element->attributeCount; ++i) fn(element->attributes[i].name, element->attributes[i].value);
  };
  if (Is(n, "map")) {
    each([&](const char* k, const char* v) {
      if (Is(k, "name")) name = XmlUnescape(v);
      else if (Is(k, "displayname")) displayname = XmlUnescape(v);
      else if (Is(k, "descr")) descr = XmlUnescape(v);
    });
  } else if (Is(n, "size")) {
    // Cleared first so that a missing x or y cannot leave an old value behind: with only y="8192"
    // the width is 0 and the element is refused. A map without a size element keeps the size it
    // had.
    width = height = 0;
    each([&](const char* k, const char* v) {
      if (Is(k, "x")) ReadInt(v, &width);
      else if (Is(k, "y")) ReadInt(v, &height);
    });
    // Non-square sizes are answered with an error the reader does not act
    // on; Map.Load checks the size it will build.
    if (width == 0 || width != height) return -1;
  } else if (Is(n, "user_art")) {
    each([&](const char* k, const char* v) {
      if (Is(k, "explored")) explored = XmlUnescape(v);
    });
  } else if (Is(n, "expl")) {
    each([&](const char* k, const char* v) {
      if (Is(k, "NoFog")) ReadFlag(v, &NoFog);
      else if (Is(k, "NoExplore")) ReadFlag(v, &NoExplore);
    });
  } else if (Is(n, "start_pt")) {
    each([&](const char* k, const char* v) {
      if (Is(k, "x")) ReadInt(v, &startx);
      else if (Is(k, "y")) ReadInt(v, &starty);
    });
  }
  return 0;
}

// Unlike the game's properties, the map element stays open after its attributes, because the size,
// art, exploration and start point elements are its children.
const char* CZNMapData::WriteMapDescription(const char* path) const {
  return WriteFileReplacing(path, [&](CFile* file) {
    XmlOut out(file);
    out.Raw("\t<map\r\n");
    out.Attr(2, "name", name).Raw("\r\n");
    out.Attr(2, "displayname", displayname).Raw("\r\n");
    out.Attr(2, "descr", descr).Raw(">\r\n");
    out.Raw("\t\t<size\r\n").Attr(3, "x", width).Raw("\r\n").Attr(3, "y", height).Raw("/>\r\n");
    out.Raw("\t\t<user_art\r\n").Attr(3, "explored", explored).Raw("/>\r\n");
    // Written as 1 or 0, so a field holding 5 comes back as 1 and the reloaded object no longer
    // equals the original.
    out.Raw("\t\t<expl\r\n").Attr(3, "NoFog", NoFog ? 1 : 0).Raw("\r\n");
    out.Attr(3, "NoExplore", NoExplore ? 1 : 0).Raw("/>\r\n");
    out.Raw("\t\t<start_pt\r\n").Attr(3, "x", startx).Raw("\r\n").Attr(3, "y", starty).Raw("/>\r\n");
    out.Raw("\t</map>\r\n");
    return out.Error();
  });
}

bool CZNMapData::operator==(const CZNMapData& o) const {
  return width == o.width && height == o.height && name == o.name && displayname == o.displayname &&
         descr == o.descr && explored == o.explored && NoFog == o.NoFog && NoExplore == o.NoExplore &&
         startx == o.startx && starty == o.starty;
}

namespace {

// The array must have sixteen entries. Gaps are allowed: player0.xml and player7.xml may exist
// without those between. On an error the earlier records are already filled and the later ones
// untouched.
const char* LoadPlayerFiles(CZNPlayerData* players) {
  for (int32_t i = 0; i < 16; ++i) {
    char path[64];
    std::snprintf(path, sizeof path, "CurrentGame/player%d.xml", i);
    // Error texts are compared by address below, so FileOpen has to report the shared ERR_
    // constants. A null file with no error also counts as missing.
    const char* err = nullptr;
    CFile* file = FileOpen(path, FILE_MODE_READ | FILE_MODE_SHARE_READ, &err);
    if (!file) {
      // Only a missing file means "no player file"; one that is there but
      // cannot be opened (a damaged pack) is the game's error.
      if (err && err != ERR_NOTFOUND && err != ERR_FILENOTFOUND && err != ERR_PATHNOTFOUND) return err;
      players[i].SetDefaultIdentity(i);
      continue;
    }
    CXmlReader reader(&players[i], CMemAllocator::Get());
    err = reader.ParseFile(file, 2048);
    // Released before the error is looked at, so both outcomes free the file.
    delete file;
    if (err) {
      // Named with its place in the pack for the message of a game that
      // cannot start.
      GetLog()->Error("Error Loading CZNPlayerData\n");
      NoteFailedFile(reader.DescribeError(NameInGamePack(path).c_str()), err);
      return err;
    }
  }
  return nullptr;
}

// The start map's map.xml; when it fails while a running game lists maps,
// the first listed map instead. `fallback` tells which one was read.
const char* LoadStartMap(const CZNGameData& game, CZNMapData* map, bool* fallback) {
  *fallback = false;
  // A refused name is treated like a failed load: no file is opened for it, and the fallback still
  // gets its chance.
  const char* err = CheckGamePath(game.start_map.c_str());
  if (!err) err = LoadDescriptionFile(map, ("CurrentGame/Maps/" + game.start_map + "/map.xml").c_str());
  if (!err) return nullptr;
  // A running game whose folder listed maps falls back to the first of them.
  CZNBasicGame* running = GetGame();
  // With no running game or an empty list, the caller gets the start map's own error.
  if (!running || running->GetMapList().empty()) return err;
  // The key of the list is the folder name, which the path needs; the value is the map's name.
  const std::string first = running->GetMapList().begin()->first;
  if (const char* again = LoadDescriptionFile(map, ("CurrentGame/Maps/" + first + "/map.xml").c_str())) return again;
  *fallback = true;
  return nullptr;
}

}  // namespace

// The players array must hold sixteen records; `map` may be null, which skips the start map and
// leaves the fallback unused.
const char* LoadGameDescription(const char* gamePath, CZNGameData* game, CZNPlayerData* players16,
                                CZNMapData* map) {
  if (!gamePath || !game || !players16) return ERR_BADPARAMS;
  if (const char* err = CheckGamePath(gamePath)) return err;
  auto table = std::make_unique<CTranslationTable>();
  if (const char* err = MountCurrentGame(gamePath)) return err;
  const char* language = GetCurrentLanguage();
  if (language) {
    // The result is not checked: a game without a table for this language is normal, and the entry
    // count decides later what to do.
    table->Load((std::string("CurrentGame/local/") + language + "/adventure.loc.xml").c_str());
  }
  if (const char* err = LoadDescriptionFile(game, "CurrentGame/game.xml")) {
    // The unmount's own result is dropped so that the caller sees the error that ended the load.
    UnmountCurrentGame();
    return err;
  }
  bool fallback = false;
  if (map) {
    if (const char* err = LoadStartMap(*game, map, &fallback)) {
      UnmountCurrentGame();
      return err;
    }
  }
  // When the fallback map was read, the player files are skipped and the caller's records stay as
  // they were passed in.
  if (!fallback) {
    if (const char* err = LoadPlayerFiles(players16)) {
      UnmountCurrentGame();
      return err;
    }
  }
  if (const char* err = UnmountCurrentGame()) return err;
  // Tried only when the pack's table gave no entries. For "packs/g" the path is "local/packs/g/",
  // then the language, then the file name, outside the mounted pack.
  if (language && table->GetEntryCount() == 0) {
    table->Load((std::string("local/") + gamePath + "/" + language + "/adventure.loc.xml").c_str());
  }
  if (table->GetEntryCount() > 0) {
    // Only these three texts are translated. start_map and victory_condition are used to build
    // paths and must stay as written.
    for (std::string* text : {&game->description, &game->author, &game->name}) {
      std::string t = table->Translate(text->c_str(), "");
      if (t != *text) *text = t;
    }
  }
  return nullptr;
}
