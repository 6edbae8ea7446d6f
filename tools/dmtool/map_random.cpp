// `dmtool map random FOLDER TEMPLATE OUTDIR`: one random map generated in
// the game folder with the synchronised generator seeded as a game would be,
// written as a map folder's files with their sizes and checksums, and
// optionally drawn as a picture.
#include "map_random.h"
#include "map_random_terrain.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "command_line_files.h"
#include "commands.h"
#include <zlib.h>
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/object.h"
#include "foundation/os_file_service.h"
#include "foundation/random.h"
#include "frontend/setup_start.h"
#include "game/map/map.h"
#include "game/map/map_objects_file.h"
#include "foundation/safe_write.h"
#include "game/map/terrain.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_settings.h"
#include "game/shell/setup_records.h"
#include "game/view/decor_types.h"
#include "game/view/entity_cache.h"
#include "game/view/terrain_type.h"
#include "persist/thread_manager.h"
#include "randommap/random_map.h"
#include "randommap/rm_util.h"
#include "randommap/towns.h"
#include "settlement_lines.h"
#include "game/objects/map_obj.h"
#include "game/scriptapi/script_class.h"
#include "game/view/slot_scan.h"

// Generates one random map by way of a game start and reports on it. The command line becomes game
// settings, which the started run takes over; its callback prints the summaries, writes the grids
// and objects, lists the output folder with checksums and, if asked, draws a bitmap. One status
// value carries the first failure past the remaining steps to a shared teardown. The working
// folder, the mounted files and the global constants have to be in place before the settings are
// checked and the run starts.
extern CHashIni* g_constIni;

namespace {

// The picture's colour of each terrain type (red, green, blue).
const uint8_t kTypeColours[16][3] = {
    {96, 160, 64},  {112, 168, 72}, {128, 176, 80}, {144, 152, 96}, {120, 120, 112}, {224, 224, 232},
    {136, 112, 96}, {0, 0, 0},      {0, 0, 0},      {216, 200, 144}, {0, 0, 0},      {0, 0, 0},
    {64, 128, 200}, {32, 72, 160},  {0, 0, 0},      {255, 0, 255}};

// Adds no line break, so a trace line has to bring its own.
void PrintTrace(const char* line) { std::fputs(line, stdout); }

// The players' towns and villages, every settlement of the map and the
// number of map objects of each class.
void PrintSettlements(CZNMap* map) {
  // Slots come from the summary kept by the generation, while the class counts below are taken
  // from the map itself.
  const SettlementSummary& sum = LastSettlementSummary();
  for (int32_t s = 0; s < 8; ++s) {
    const SettlementSummary::Slot& slot = sum.slots[s];
    if (!slot.used) continue;
    std::printf("slot %d race %d town %d,%d \"%s\" village %d,%d \"%s\"\n", s, slot.race, slot.townX, slot.townY,
                slot.town.c_str(), slot.villageX, slot.villageY, slot.village.c_str());
  }
  std::fputs(SettlementLines().c_str(), stdout);
  // Ordered by class id, so the printed order does not depend on the order in which the scan meets
  // the objects. Objects that are not map objects or have no script class are not counted.
  std::map<std::string, int32_t> classes;
  ForEachSlotObjInRect(*map, map->rect, 0xFFFFFFFFu, [&](MapSlotObj* o) {
    if (auto* m = dynamic_cast<CZNMapObj*>(o); m && m->GetScriptClass()) ++classes[m->GetScriptClass()->GetId()];
  });
  for (const auto& entry : classes) std::printf("class %s %d\n", entry.first.c_str(), entry.second);
}

const char* WriteMapFiles(CZNMap* map, const std::string& outDir) {
  auto path = [&](const char* name) { return CommandLineGamePath((std::filesystem::path(outDir) / name).string()); };
  struct Grid {
    const char* name;
    std::function<const char*(CFile*)> write;
  } grids[] = {
      {"terrain.terrain.grid", [&](CFile* f) { return map->terrain->types.Write(f); }},
      {"terrain.height.grid", [&](CFile* f) { return map->terrain->heights.Write(f); }},
      {"terrain.light.grid", [&](CFile* f) { return map->terrain->light.Write(f); }},
      {"terrain.trans.grid", [&](CFile* f) { return map->terrain->transitions.Write(f); }},
      {"terrain.decor.grid", [&](CFile* f) { return map->decor.Write(f); }},
      {"terrain.pass.grid", [&](CFile* f) { return map->pass.Write(f); }},
  };
  // Stops at the first failure, leaving the files already written in place; the objects are
  // exported only after all six grids.
  for (const Grid& g : grids)
    if (const char* err = WriteFileReplacing(path(g.name).c_str(), g.write)) return err;
  return ExportObjects(map, path("map.obj.xml").c_str());
}

// Draws the map as an uncompressed 24-bit BMP, one pixel for each 32 by 32 map units, so a map
// 8192 units wide gives 256 pixels.
int WritePicture(CZNMap* map, const std::string& file) {
  const int32_t w = map->Width() / 32, h = map->Height() / 32;
  // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and get a pitch of 16.
  const int32_t pitch = (w * 3 + 3) & ~3;
  // The pixels start after a 14-byte file header and a 40-byte info header. The zero fill also
  // supplies the row padding and the header fields not set below, such as compression.
  std::vector<uint8_t> bmp(54 + static_cast<size_t>(pitch) * h, 0);
  // Stores the value low byte first, as BMP needs, whatever the machine's own byte order.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  // One plane and 24 bits per pixel; both are 16-bit fields whose high bytes stay zero.
  bmp[26] = 1, bmp[28] = 24;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t px = static_cast<uint32_t>(x) * 32, py = static_cast<uint32_t>(y) * 32;
      uint8_t rgb[3];
      // A decoration hides the terrain: its pixel is a flat dark green that ignores the light.
      if (map->decor.GetAt(px, py) & 0xFF) {
        rgb[0] = 0, rgb[1] = 80, rgb[2] = 0;
      } else {
        const uint32_t type = map->terrain->types.GetAt(px, py) & 15;
        const uint32_t light = map->terrain->light.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        // Light 16 leaves a colour as it is. At 24 a channel of 160 becomes 240; at 32 it would be
        // 320 and is capped at 255, as the cast to a byte would otherwise wrap it.
        for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(std::min<uint32_t>(255, kTypeColours[type][i] * light / 16));
      }
      // With a positive height BMP stores the bottom row first, so map row 0 goes last in the
      // buffer. Each pixel is stored blue, green, red.
      uint8_t* p = &bmp[54 + static_cast<size_t>(h - 1 - y) * pitch + x * 3];
      p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
    }
  }
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  if (!out) return ToolFail(ERR_WRITEFAIL, file);
  return 0;
}

}  // namespace

// The options write into the fields of o when parsed, so o has to outlive the parsing. The seed's
// range matches the 32-bit field it is later cast to.
void AddRandomMapToolOptions(RandomMapToolOptions* o, std::vector<ToolOption>* options) {
  options->push_back(ToolIntegerOption("--mapsize", "N", 0, 65536, "not a map size", &o->mapsize));
  options->push_back(ToolTextOption("--slots", "LIST", &o->slots));
  options->push_back(ToolIntegerOption("--seed", "N", 0, UINT32_MAX, "not a seed", &o->seed));
  options->push_back(ToolTextOption("--no", "KIND,...", &o->no));
}

// A bare name such as "Islands" becomes "data/RandomMap/Islands.rm.xml". A word with a slash or
// with the template ending is taken as a path and kept unchanged.
std::string RandomMapTemplatePath(const std::string& word) {
  if (word.find('/') != std::string::npos || (word.size() > 7 && word.compare(word.size() - 7, 7, ".rm.xml") == 0))
    return word;
  return "data/RandomMap/" + word + ".rm.xml";
}

namespace {

// Who plays a slot: a human, or a computer player of a difficulty (the
// set-up's difficulty index: 0 easy, 1 normal, 2 hard) and a profile.
struct SlotPlayer {
  bool human = false;
  int32_t difficulty = 1;
  std::string profile = "STANDARD";
};

// "human", "easy", "normal" or "hard", then optionally ":" and an AI profile
// (a computer player's); false for anything else.
bool ParseSlotPlayer(const std::string& text, SlotPlayer* out) {
  static const char* const kLevels[] = {"easy", "normal", "hard"};
  const size_t colon = text.find(':');
  // Without a colon the position is npos, and substr then takes the whole text.
  const std::string who = text.substr(0, colon);
  if (who == "human") {
    out->human = true;
    // A human has no AI profile, so "human:X" is refused.
    return colon == std::string::npos;
  }
  bool found = false;
  for (int32_t i = 0; i < 3; ++i)
    if (who == kLevels[i]) out->difficulty = i, found = true;
  if (!found) return false;
  // "hard" keeps the default profile, but "hard:" with nothing after the colon is refused.
  if (colon != std::string::npos) {
    out->profile = text.substr(colon + 1);
    if (out->profile.empty()) return false;
  }
  return true;
}

}  // namespace

// Returns null and hands the caller the new settings, or returns an error with *out null. The text
// in why is a message for a bad option, except for the fixed word "settings", by which the caller
// recognises a failure of the settings builder.
const char* BuildRandomMapSettings(const RandomMapToolOptions& o, TZNBasicGameSettings** out, std::string* why) {
  *out = nullptr;
  // The slots: "TEAM RACE" per slot, optionally followed by ":" and who
  // plays it (SlotPlayer), or "-" for a slot without a player. A slot that
  // does not say is played by a human in slot 0 and by a computer player
  // of the middle difficulty elsewhere.
  int8_t teams[8];
  uint8_t races[8];
  SlotPlayer players[8];
  // Team -1 marks a slot without a player, and the loops below test for it.
  for (int i = 0; i < 8; ++i) teams[i] = -1, races[i] = TZNRandomMapSettings::kNoPlayer;
  players[0].human = true;
  size_t start = 0;
  int slot = 0;
  // The comparison includes the end, so an empty list or a trailing comma yields one more, empty
  // item, which is then refused as a slot. "0g,1r" gives items at 0 and 3 and stops at 6.
  while (start <= o.slots.size()) {
    size_t end = o.slots.find(',', start);
    if (end == std::string::npos) end = o.slots.size();
    std::string item = o.slots.substr(start, end - start);
    if (slot >= 8) return *why = "more than 8 slots", ERR_BADPARAMS;
    // Only the first colon splits the item: "0g:hard:P" leaves "0g" here and passes "hard:P" on to
    // the player parser.
    if (const size_t colon = item.find(':'); colon != std::string::npos && item != "-") {
      SlotPlayer who;
      if (!ParseSlotPlayer(item.substr(colon + 1), &who))
        return *why = "not a player (human, easy, normal or hard[:PROFILE]) in '" + item + "'", ERR_BADPARAMS;
      players[slot] = who;
      item.resize(colon);
    }
    if (item != "-") {
      int64_t team = 0;
      // The last character is the race and all before it the team, so "12r" is team 12 with race
      // 1.
      if (item.size() < 2 || !ParseToolInteger(item.substr(0, item.size() - 1), 0, 15, &team))
        return *why = "not a slot '" + item + "'", ERR_BADPARAMS;
      const char race = item.back();
      if (race != 'g' && race != 'r' && race != 'x') return *why = "not a race in '" + item + "'", ERR_BADPARAMS;
      teams[slot] = static_cast<int8_t>(team);
      races[slot] = race == 'g' ? 0 : (race == 'r' ? 1 : 2);
    }
    ++slot;
    start = end + 1;
  }
  TZNRandomMapSettings rm;
  rm.templ = RandomMapTemplatePath(o.templ);
  rm.mapsize = o.mapsize;
  for (int i = 0; i < 8; ++i) rm.teams[i] = teams[i], rm.race[i] = races[i];
  start = 0;
  // Unlike the slots, an empty list is valid here and means no switches, so it must not reach the
  // lookup as an empty word.
  while (!o.no.empty() && start <= o.no.size()) {
    size_t end = o.no.find(',', start);
    if (end == std::string::npos) end = o.no.size();
    const std::string kind = o.no.substr(start, end - start);
    int found = -1;
    for (int i = 0; i < TZNRandomMapSettings::kSwitchCount; ++i)
      if (kind == TZNRandomMapSettings::kSwitchSymbols[i]) found = i;
    if (found < 0) return *why = "not a kind '" + kind + "'", ERR_BADPARAMS;
    rm.switches[found] = 1;
    start = end + 1;
  }
  SetupStartInput in;
  ClearGameSetup(&in.setup);
  // The defaults go in before the fields below, which would otherwise be overwritten.
  SetDefaultGameSetup(&in.setup, 0, 8);
  in.setup.randommap = 1;
  in.setup.seed = static_cast<uint32_t>(o.seed);
  // A path too long for the fixed field is cut here; rm.templ keeps it whole.
  snprintf(in.setup.mapname, sizeof in.setup.mapname, "%s", rm.templ.c_str());
  // This machine's player is the first human one, else the first slot with
  // a player: a game of computer players alone watches the first of them
  // (this machine's player in an empty slot would be beaten at once and
  // end the game).
  in.ownRow = -1;
  // "-,0g:easy,1r:human" gives row 2 in this pass. "-,0g,1r" has no human, as only slot 0 defaults
  // to one, and the next pass gives row 1.
  for (int i = 0; i < 8; ++i)
    if (teams[i] != -1 && players[i].human && in.ownRow < 0) in.ownRow = i;
  for (int i = 0; i < 8; ++i)
    if (teams[i] != -1 && in.ownRow < 0) in.ownRow = i;
  if (in.ownRow < 0) in.ownRow = 0;
  for (int i = 0; i < 8; ++i) {
    SetupStartRow& row = in.rows[i];
    in.setup.profile[i] = 0;
    in.setup.difficulty[i] = 1;
    if (teams[i] == -1) continue;
    row.present = true;
    row.name = players[i].human ? "Player" : "Computer " + std::to_string(i);
    row.type = players[i].human ? kSetupSlotHuman : kSetupSlotComputer;
    row.colour = i;
    row.race = races[i];
    row.team = teams[i];
    if (players[i].human) continue;
    in.setup.difficulty[i] = static_cast<uint8_t>(players[i].difficulty);
    // An unknown profile is found at end(), whose index is the one push_back then gives it;
    // players naming the same profile share an entry. The index is taken first because push_back
    // can invalidate the iterator.
    const auto known = std::find(in.aiProfiles.begin(), in.aiProfiles.end(), players[i].profile);
    in.setup.profile[i] = static_cast<uint8_t>(known - in.aiProfiles.begin());
    if (known == in.aiProfiles.end()) in.aiProfiles.push_back(players[i].profile);
  }
  TZNBasicGameSettings* s = nullptr;
  if (const char* err = BuildGameSettings(in, &s)) {
    delete s;
    *why = "settings";
    return err;
  }
  // The builder was given only the set-up and the rows, so the random map's own settings are added
  // to its result.
  s->rmsettings = rm;
  *out = s;
  return nullptr;
}

int RunMapRandomCommand(const ToolArgs& args) {
  RandomMapToolOptions o;
  std::string picture;
  bool trace = false;
  std::vector<ToolOption> options;
  AddRandomMapToolOptions(&o, &options);
  options.push_back(ToolPathOption("--picture", "F.bmp", &picture));
  options.push_back(ToolFlagOption("--trace", &trace));
  ToolArgs words;
  if (int status = ParseToolArgs(args, 1, options, &words)) return status;
  if (int status = CheckPositional(words, 3, 3, "FOLDER TEMPLATE OUTDIR")) return status;
  o.templ = words[1];
  // Made absolute before the working folder changes, or a relative OUTDIR would end up inside the
  // game folder.
  const std::string outDir = ToolAbsolutePath(words[2]);
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  if (!std::filesystem::is_directory(outDir, ec)) return ToolFail(ERR_PATHNOTFOUND, words[2]);
  if (!std::filesystem::is_regular_file(std::filesystem::path(words[0]) / "data" / "znConst.ini", ec))
    return ToolFailWhy(words[0], "not a game folder (no data/znConst.ini in it)");
  std::filesystem::current_path(words[0], ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, words[0]);
  FileMountTableInit(32);
  int status = 0;
  if (const char* err = MountWin32FileService()) status = ToolFail(err, "file service");
  if (!status) MountCommandLineFiles();
  g_constIni = new CHashIni(32, 128, nullptr, false);
  if (!status) {
    if (const char* err = g_constIni->Load("data/znConst.ini")) status = ToolFail(err, "data/znConst.ini");
  }
  TZNBasicGameSettings* settings = nullptr;
  std::string why;
  if (!status) {
    // A bad --slots or --no is reported as a usage error, a failed settings build as an error
    // about the template.
    if (const char* err = BuildRandomMapSettings(o, &settings, &why))
      status = why == "settings" ? ToolFail(err, o.templ) : ToolUsageError("--slots/--no: " + why);
  }
  // What the generator would refuse, named by the template as the tool's
  // errors are; later failures are the game start's.
  if (!status) {
    const TZNRandomMapSettings& rm = settings->rmsettings;
    const char* err = CheckRandomMapSettings(rm);
    if (!err && !rm.IsEmptyTemplate() && !FileExists(rm.templ.c_str())) err = ERR_FILENOTFOUND;
    if (err) status = ToolFail(err, o.templ);
  }
  if (!status) {
    const TZNRandomMapSettings& rm = settings->rmsettings;
    int32_t players = 0;
    for (int8_t t : rm.teams) players += t != -1;
    std::printf("randommap %s size %d slots %d seed %lld\n", o.templ.c_str(), rm.mapsize, players,
                static_cast<long long>(o.seed));
    // Puts this line out before the generation starts.
    std::fflush(stdout);
    if (trace) SetRandomMapTraceSink(PrintTrace);
    // Handing over the pointer and clearing it keeps the delete at the end from freeing the
    // settings twice, while a failure before this point still frees them there. The rm reference
    // points into them and must not be used from here on.
    TZNBasicGameSettings* owned = settings;
    settings = nullptr;  // the run owns them now
    status = RunGameStart(owned, [&]() {
      // Ends the trace before the report is printed. The same call after the run covers a start
      // that never gets to this callback.
      SetRandomMapTraceSink(nullptr);
      CZNMap* map = GetCurrentMap();
      if (!map) return ToolFail(ERR_NOTFOUND, "map");
      const RandomMapSummary& sum = LastRandomMapSummary();
      if (sum.bitmap[0]) std::printf("bitmap %s transform %d\n", sum.bitmap, sum.transform);
      for (int s = 0; s < 8; ++s)
        if (sum.hasStronghold[s]) std::printf("stronghold %d %d,%d\n", s, sum.strongholdX[s], sum.strongholdY[s]);
      std::printf("ridges %d\n", sum.ridges);
      int64_t counts[16] = {};
      // Masking to four bits keeps each type inside the 16 counters.
      for (uint32_t y = 0; y < map->terrain->types.CellsY(); ++y)
        for (uint32_t x = 0; x < map->terrain->types.CellsX(); ++x) ++counts[map->terrain->types.Get(x, y) & 15];
      for (int t = 0; t < 16; ++t)
        if (counts[t]) std::printf("terrain %d %lld\n", t, static_cast<long long>(counts[t]));
      std::printf("decors %d\n", sum.decors);
      PrintSettlements(map);
      PrintRandomMapTerrainLines(map);
      // Written before the listing, so the sizes and checksums are those of the files on disk.
      if (const char* werr = WriteMapFiles(map, outDir)) return ToolFail(werr, words[2]);
      std::vector<std::filesystem::path> files;
      std::error_code listErr;
      // Takes in every regular file of OUTDIR, also those there before this run. Directory order
      // is unspecified, so the paths are sorted to keep the output comparable.
      for (const auto& entry : std::filesystem::directory_iterator(outDir, listErr))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("file %s %zu %08X\n", f.filename().string().c_str(), bytes.size(), static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
      }
      // Drawn after the listing, so a new picture placed in OUTDIR does not appear in it.
      return picture.empty() ? 0 : WritePicture(map, picture);
    });
    SetRandomMapTraceSink(nullptr);
  }
  // Every path after the mount table is set up ends here; the early returns above come before
  // there is anything to undo. The mounts are undone in reverse order.
  delete settings;
  delete g_constIni;
  g_constIni = nullptr;
  UnmountCommandLineFiles();
  UnmountWin32FileService();
  FileMountTableFree();
  return status;
}
