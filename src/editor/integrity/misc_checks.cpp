// Item types, notes and inns. Item type ids must be unique within each of
// the two lists; a custom type that reuses a standard id replaces the
// standard type in the game, so that standard type is not checked at all.
// Note ids must be unique across the whole adventure (the run collects
// them), and inns of one map must have distinct, non-empty names.
#include <algorithm>

#include "editor/integrity/integrity_checks.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/notes.h"
#include "game/objects/inn.h"
#include "script/compiled_script_registry.h"

namespace {

// Inn slot numbers come from the environment, which a script may set to
// anything; beyond this many slots the rest are not looked at.
constexpr int32_t kMaxInnSlots = 65536;

const char* ItemScriptSignature(int32_t target) {
  switch (target) {
    case 0: return "void, Obj owner";
    case 1: return "void, Obj owner, point target";
    case 2: return "void, Obj owner, Obj target";
    default: return "!error!";
  }
}

void CheckItemPass(const CZNItemTypeList& list, const CZNItemTypeList* skip, const char* registry,
                   const IntegrityRun& run) {
  std::set<std::string> ids;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const CZNItemType* t = list.GetAt(i);
    if (!t || (skip && skip->FindIndex(t->id.c_str()) >= 0)) continue;
    if (!ids.insert(t->id).second)
      run.Report("[IType] item type id '" + t->id + "' used more than once in " + registry + " registry",
                 kIc_ITEM_TYPE_NAME_REUSED, kIntegrityError, true);
    if (t->usecount < 0)
      run.Report("[IType] item type '" + t->id + "' located in " + registry + " registry has negative use count",
                 kIc_ITEM_TYPE_BAD_USECOUNT, kIntegrityError, true);
    if (t->usecount <= 0) continue;
    int32_t line = 0, column = 0;
    std::string error;
    if (TryCompileScript(t->usescript, ItemScriptSignature(t->scripttarget), &line, &column, &error)) continue;
    run.Report("[IType] unable to compile script for item type '" + t->id + "' located in " + registry +
                   " registry: (" + std::to_string(line) + ", " + std::to_string(column) + ") " + error,
               kIc_ITEM_TYPE_BAD_SCRIPT, kIntegrityError, true);
  }
}

}  // namespace

void CheckItemTypes(const IntegrityRun& run) {
  // The lists register the use scripts they compile; they do so into a
  // registry of their own here, so that a check during play never replaces
  // the code of the running game's items.
  CompiledScriptRegistry scratch;
  CompiledScriptRegistry* const kept = g_scriptRegistry;
  g_scriptRegistry = &scratch;
  CZNItemTypeList standard, custom;
  const char* e1 = standard.Load("data/items.xml");
  const char* e2 = custom.Load("CurrentGame/itemsCustom.xml");
  g_scriptRegistry = kept;
  if (e1 && e2) return;
  CheckItemPass(standard, &custom, "standart", run);
  CheckItemPass(custom, nullptr, "custom", run);
}

void CheckNotes(int32_t level, const std::map<std::string, std::string>& maps, const IntegrityRun& run) {
  CZNNotes notes;
  if (notes.Load(level == 0 ? "CurrentGame/Notes.xml" : "CurrentMap/Notes.xml", true, level == 0)) return;
  for (const CZNNamedNote& note : notes.list) {
    if (!TestNoteIds().insert(note.id).second)
      run.Report("[Note] note key text '" + note.id + "' already used", kIc_NOTE_KEY_REUSED, kIntegrityError, true);
    if (note.mapname.empty()) continue;
    const bool known = std::any_of(maps.begin(), maps.end(), [&](const auto& m) { return m.second == note.mapname; });
    if (!known)
      run.Report("[Note] note '" + note.id + "' refered to not existing map '" + note.mapname + "'",
                 kIc_NOTE_UNKNOWN_MAP_NAME, kIntegrityError, true);
  }
}

void CheckInns(const IntegrityRun& run) {
  std::map<std::string, std::string> maps;
  GetEditedMapTable(&maps);
  struct Inn {
    std::string name, folder, title;
  };
  std::vector<Inn> inns;
  const int32_t count = std::min(GetInnCount(), kMaxInnSlots);
  for (int32_t i = 0; i < count; ++i) {
    const std::string path = GetInnPath(i);
    if (path.empty()) continue;
    Inn inn{ReadInnName(path), ReadInnMapFolder(path), std::string()};
    // The title is the map name the map table gives the inn's folder.
    auto it = maps.find(inn.folder);
    if (it != maps.end()) inn.title = it->second;
    inns.push_back(inn);
  }
  for (size_t i = 0; i < inns.size(); ++i) {
    const Inn& a = inns[i];
    if (a.name.empty()) {
      run.Report("Map '" + a.title + "' contains an inn with empty name", kIc_BAD_NAME, kIntegrityError, true);
      continue;
    }
    for (size_t j = i + 1; j < inns.size(); ++j)
      if (inns[j].folder == a.folder && inns[j].name == a.name)
        run.Report("Map '" + a.title + "' contains two inns with the same name (" + a.name + ").", kIc_BAD_NAME,
                   kIntegrityError, true);
  }
}
