/*
 * Lists the scripts in the bonus folder and, when a game starts, runs the one chosen for each
 * player. StartBonusScripts uses the bonus number in the settings as an index into the list from
 * ListBonusScripts and passes the path to RunBonusScript, which compiles the script and starts it
 * in that player's slot. The names of compiled scripts collect in m_compiled; Persist saves them
 * and compiles them again on load before the base class restores its own state. Nothing starts
 * unless g_playerBonus is set first.
 */
#include "game/gameplay/player_bonus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/game_settings.h"
#include "persist/class_registry.h"
#include "persist/persist_stream.h"
#include "script/compiled_script_registry.h"
#include "script/script_arg.h"
#include "text/language.h"

DM_DEFINE_CLASS(CZNPlayerBonus)

CZNPlayerBonus* g_playerBonus = nullptr;

namespace {

void CopyText(char* out, size_t size, const std::string& text) {
  // Text longer than the buffer is cut, and the result is still terminated.
  std::snprintf(out, size, "%s", text.c_str());
}

// Upper-case letters after the first character become lower case unless a
// space comes before them ("FIRE STORM" gives "Fire Storm").
std::string Capitalise(std::string name) {
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] >= 'A' && name[i] <= 'Z' && name[i - 1] != ' ') name[i] = char(name[i] - 'A' + 'a');
  }
  return name;
}

bool TakesFile(const char* name, std::string* stem) {
  // The first point counts, so "a.b.vs" is refused: what follows it is "b.vs", not two letters.
  // Setting bit 0x20 makes the comparison ignore case.
  const char* point = std::strchr(name, '.');
  if (!point) return false;
  const char* ext = point + 1;
  if (std::strlen(ext) != 2 || (ext[0] | 0x20) != 'v' || (ext[1] | 0x20) != 's') return false;
  stem->assign(name, size_t(point - name));
  return true;
}

const std::string kPrefix = std::string(kBonusScriptFolder) + "/";

// A saved name must be a bonus script of the folder itself.
bool IsBonusScriptPath(const std::string& path) {
  // The name must go on after the prefix and hold no further separator or "..", so a loaded name
  // cannot lead out of the folder or into a subfolder.
  return path.size() > kPrefix.size() && path.compare(0, kPrefix.size(), kPrefix) == 0 &&
         path.find("..") == std::string::npos && path.find('/', kPrefix.size()) == std::string::npos &&
         path.find('\\') == std::string::npos;
}

const char* Compile(const std::string& path) {
  // Null means success here; any other result is an error text, which callers treat as true.
  if (!g_scriptRegistry) return ERR_WHATAMESS;
  return g_scriptRegistry->LoadScriptFile(path.c_str(), path.c_str(), kBonusScriptSignature, false);
}

CZNPersistent* PlayerBonusMakeForLoading() { return new (std::nothrow) CZNPlayerBonus(); }

}  // namespace

void ListBonusScripts(std::vector<BonusScriptEntry>* list) {
  list->clear();
  struct Found {
    std::string name, path;
  };
  std::vector<Found> found;
  FileFindData record;
  if (!FileFindFirst(&record, kBonusScriptFolder)) {
    // FileFindFirst has already filled the record, so the body runs before the next one is
    // fetched. Both calls return zero on success.
    do {
      if (record.attributes & FILE_ATTR_DIRECTORY) continue;
      std::string stem;
      if (!record.name || !TakesFile(record.name, &stem)) continue;
      found.push_back({Capitalise(stem), kPrefix + record.name});
    } while (!FileFindNext(&record));
    FileFindClose(&record);
  }
  // Names are compared byte by byte, so "10 A" sorts before "2 B". A player's bonus number is a
  // position in this order, so changing the sort or the filter changes which script a number
  // selects.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  for (Found& f : found) {
    // A leading word sets the order and is not shown ("01 Gold Rush").
    const size_t space = f.name.find(' ');
    if (space != std::string::npos) f.name.erase(0, space + 1);
    BonusScriptEntry e;
    if (g_gameTranslation) {
      g_gameTranslation->Format(e.name, sizeof e.name, "%s1", f.name.c_str());
    } else {
      CopyText(e.name, sizeof e.name, f.name);
    }
    CopyText(e.path, sizeof e.path, f.path);
    list->push_back(e);
  }
}

CZNPlayerBonus::CZNPlayerBonus(ThreadManager* manager) : CZNScriptable(manager, false, false, true) {
  // No handle: bonus scripts run without a "this", and a new game's map
  // objects keep the handles they would have without the bonus object.
  SetMaxScripts(kSlots);
}

void CZNPlayerBonus::RunBonusScript(int32_t i, const char* path, CZNSettlement* settlement) {
  if (i < 0 || i >= kSlots || !path) return;
  const std::string name = path;
  // A script that fails to compile is logged and neither remembered nor started.
  if (Compile(name)) {
    GetLog()->Write("\r\n ");
    GetLog()->Write("Error compiling bonus script %s", path);
    return;
  }
  // Kept once per name even if several players chose the same script, so a load compiles it a
  // single time.
  if (std::find(m_compiled.begin(), m_compiled.end(), name) == m_compiled.end()) m_compiled.push_back(name);
  // The script receives the settlement, or the null handle when there is none, and the player
  // number counted from 1: slot 0 passes 1.
  const ScriptArg args[2] = {
      ScriptArg::Ref(ScriptRef{settlement ? settlement->handle : kScriptNullHandle, 0}),
      ScriptArg::Int(i + 1)};
  if (const char* err = StartScript(i, path, 0, 100, args, 2))
    GetLog()->Error("Bonus script %s of player %d: %s", path, i, err);
}

void CZNPlayerBonus::Persist(CZNPersistStream* stream) {
  {
    TPersistSection section(stream, "compiledscripts");
    int32_t count = int32_t(m_compiled.size());
    {
      TPersistSection properties(stream, "properties");
      stream->PersistInt(&count, "count");
    }
    if (stream->IsLoading()) {
      // Tested before the cast, which would turn -1 into 4294967295.
      if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
      stream->CheckCount(uint32_t(count), 4);
      std::vector<std::string> names;
      for (int32_t i = 0; i < count; ++i) {
        TPersistSection object(stream, "object");
        std::string name;
        stream->PersistString(&name, "bonusscript");
        names.push_back(name);
      }
      // All names are read before any is compiled, and m_compiled is replaced only after the last
      // one passes, so a throw leaves the old list in place.
      for (const std::string& name : names) {
        if (!IsBonusScriptPath(name) || Compile(name)) throw CZNPersistException(ERR_INVALIDFORMAT);
      }
      m_compiled = names;
    } else {
      for (std::string& name : m_compiled) {
        TPersistSection object(stream, "object");
        stream->PersistString(&name, "bonusscript");
      }
    }
  }
  CZNScriptable::Persist(stream);
}

void StartBonusScripts(TZNBasicGameSettings* settings) {
  if (!settings || !g_playerBonus) return;
  std::vector<BonusScriptEntry> list;
  ListBonusScripts(&list);
  const auto bonusOf = [&](int32_t p) -> const BonusScriptEntry* {
    // A number outside the list, such as -1, means no bonus script.
    const int32_t b = settings->playerdata[p].bonus;
    return (b >= 0 && b < int32_t(list.size())) ? &list[size_t(b)] : nullptr;
  };
  bool decided[CZNPlayerBonus::kSlots] = {};
  if (CZNMap* map = GetCurrentMap()) {
    for (CZNSettlement* s : map->settlements) {
      if (!s) continue;
      const int32_t p = s->GetPlayerNumber();
      if (p < 0 || p >= CZNPlayerBonus::kSlots || decided[p]) continue;
      CZNBuilding* main = s->GetCentralBuilding();
      if (!main || !IsOfClass(main->GetScriptClass(), "BaseTownhall")) continue;
      // Set even when the player has no bonus, so the first settlement with a town hall settles
      // the matter and the second pass skips the player.
      decided[p] = true;
      if (const BonusScriptEntry* e = bonusOf(p)) g_playerBonus->RunBonusScript(p, e->path, s);
    }
  }
  // A set-up record is in use when it is marked real.
  for (int32_t p = 0; p < CZNPlayerBonus::kSlots; ++p) {
    // Catches players in use for whom no town hall was found; their script runs without a
    // settlement.
    if (decided[p] || !settings->playerdata[p].real) continue;
    if (const BonusScriptEntry* e = bonusOf(p)) g_playerBonus->RunBonusScript(p, e->path, nullptr);
  }
}

void RegisterPlayerBonusClasses() {
  if (g_classRegistry) g_classRegistry->Register(81, CZNPlayerBonus::s_className, PlayerBonusMakeForLoading);
}
