// The developer script functions of the second set (see debug_functions.h).
#include "game/scriptapi/debug_functions.h"

#include <cstring>
#include <iterator>

#include "foundation/file.h"
#include "game/scriptapi/input_controls.h"
#include "game/map/map.h"
#include "foundation/safe_write.h"
#include "game/scriptapi/debug_commands.h"
#include "game/scriptapi/game_functions.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_api_table.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"
#include "game/view/entity.h"
#include "game/view/highlights.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// The argument is popped before any check, so the script stack stays balanced on the early returns
// too. The language text itself is what gets checked as a path.
int32_t GenTransGame(ScriptStack* s, const uint8_t*) {
  const std::string language = PopScriptText(s);
  auto fn = GetDebugCommandHooks().exportTranslations;
  if (!fn) {
    PrintNotAvailable("GenTransGame");
    return 0;
  }
  // It writes translation files: only for developers, inside the game.
  if (CheckDeveloperPath(language.c_str())) return 0;
  fn(language.c_str());
  return 0;
}

int32_t MousePtm(ScriptStack* s, const uint8_t*) {
  // The point starts at (0, 0), which is what the script receives if the mouse call leaves it
  // unset.
  TPoint p{0, 0};
  GetInputMouseMap(&p);
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t GetGAIKA(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  auto fn = GetAIHooks().gaikaAt;
  // A result is pushed in either case, because the script expects one; without the opponent's hook
  // it is 0.
  s->PushInt(fn ? fn(p.x, p.y) : 0);
  return 0;
}

int32_t Goto(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack last first, so y is popped before x.
  const int32_t y = s->PopInt();
  const int32_t x = s->PopInt();
  const CZNMap* map = GetCurrentMap();
  // A position off the map is ignored, not clamped: on a map 4096 wide, 4095 moves the view and
  // 4096 does nothing.
  if (map && x >= 0 && y >= 0 && x < map->Width() && y < map->Height()) CenterViewOn(x, y, false);
  return 0;
}

int32_t ToggleFD(ScriptStack*, const uint8_t*) {
  // The list of overlays is itself the on/off state, so no separate flag can get out of step with
  // it. The terrain is rebuilt afterwards to bring the view in line with the new list.
  if (HasTerrainOverlay(PassabilityOverlay)) {
    RemoveTerrainOverlay(PassabilityOverlay);
  } else {
    AddTerrainOverlay(PassabilityOverlay);
  }
  if (g_view) g_view->RebuildTerrain();
  return 0;
}

// A fixed place for a debugger breakpoint.
int32_t Catch(ScriptStack* s, const uint8_t*) {
  // The handle is looked up and the result dropped, so the call has no effect on the script or the
  // game.
  const ScriptRef ref = s->PopRef();
  volatile CHandleObject* found = GetObjectByHandle(ref.handle);
  (void)found;
  return 0;
}

int32_t ClampToMap(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  const CZNMap* map = GetCurrentMap();
  // Without a map there are no bounds, so the point goes back as it came.
  s->PushPoint(map ? ClampPointToMap(p, map->Width(), map->Height()) : p);
  return 0;
}

int32_t RemakeVis(ScriptStack*, const uint8_t*) {
  RefreshViewDecors();
  return 0;
}

// Produces two results from one pass: the list of classes and entities for the file, and the
// averages per animation for the console.
int32_t HeroStats(ScriptStack*, const uint8_t*) {
  const std::vector<CZNScriptClass*> classes = SelectHeroClasses();
  std::string fileText;
  const std::vector<std::string> lines = HeroAnimationStats(classes, &fileText);
  // The file only for developers, inside the game folder; the console
  // lines either way.
  if (!CheckDeveloperPath("HeroEntities.txt")) {
    WriteFileReplacing("HeroEntities.txt", [&](CFile* file) -> const char* {
      uint32_t written = 0;
      return file->Write(fileText.data(), static_cast<uint32_t>(fileText.size()), &written);
    });
  }
  if (GetGame())
    for (const std::string& line : lines) DebugPrint(line.c_str());
  return 0;
}

int32_t EqualHeroes(ScriptStack*, const uint8_t*) {
  // The changes go to the loaded entities in memory; nothing is written to a file here.
  EqualizeHeroAnimations(SelectHeroClasses());
  return 0;
}


using namespace script_api_rows;

// A signature names the result type first and the parameters after it. Rows register from top to
// bottom, and since saved bytecode names natives by id, moving or inserting one can shift the ids
// of those behind it.
const ScriptApiRow kDebugFunctionsRows[] = {
    Sig(GenTransGame, "GenTransGame", "void, str Language"),
    Sig(MousePtm, "MousePtm", "point"),
    Sig(GetGAIKA, "point::GetGAIKA", "GAIKA, point pt"),
    Sig(Goto, "Goto", "void, int x, int y"),
    Sig(ToggleFD, "ToggleFD", "void"),
    Sig(Catch, "Catch", "void, Obj o"),
    Sig(ClampToMap, "point::ClampToMap", "point, point pt"),
    Sig(RemakeVis, "RemakeVis", "void"),
    Sig(HeroStats, "HeroStats", "void"),
    Sig(EqualHeroes, "EqualHeroes", "void"),
};

}  // namespace

// Rows are handed over one at a time so that a single one can be skipped while the rest keep their
// order.
int32_t RegisterDebugScriptFunctions(ScriptHost* host) {
  static const ScriptHandler kNoStandIn[1] = {};
  for (const ScriptApiRow& row : kDebugFunctionsRows) {
    // "point::GetGAIKA" answers the computer opponent's zone type: a
    // program without the opponent leaves it out.
    if (std::strncmp(row.signature, "GAIKA", 5) == 0 && !host->FindType("GAIKA")) continue;
    RegisterScriptApiRows(host, &row, 1, kNoStandIn);
  }
  return 0;
}

const ScriptApiRow* GetDebugFunctionRows(size_t* count) {
  *count = std::size(kDebugFunctionsRows);
  return kDebugFunctionsRows;
}

ScriptPoint ClampPointToMap(ScriptPoint p, int32_t width, int32_t height) {
  // With a width of 0 the upper bound would be -1 and push x below zero, so an empty size leaves
  // the point alone.
  if (width <= 0 || height <= 0) return p;
  if (p.x < 0) p.x = 0;
  if (p.x > width - 1) p.x = width - 1;
  if (p.y < 0) p.y = 0;
  if (p.y > height - 1) p.y = height - 1;
  return p;
}

// Scales the frames to a new total while keeping their proportions. Three frames of 100 and a
// total of 1000 give 333 each, 999 together, and the middle one takes the missing 1.
void EqualizeAnimation(CZNAnim* anim, int32_t total, int32_t actTime) {
  if (!anim || anim->frames <= 0) return;
  // The count is capped at the size of the frameDuration array, so a larger stored number cannot
  // lead past its end.
  const int32_t frames = anim->frames < CZNAnim::kMaxFrames ? anim->frames : CZNAnim::kMaxFrames;
  int64_t sum = 0;
  for (int32_t i = 0; i < frames; ++i) sum += anim->frameDuration[i];
  int64_t newSum = 0;
  // When all frames are 0 there is nothing to scale and the division is skipped; newSum stays 0
  // and the correction below hands over the whole total.
  if (sum > 0) {
    for (int32_t i = 0; i < frames; ++i) {
      if (anim->frameDuration[i] == 0) continue;
      // The product is taken in 64 bits because total times duration can exceed an int32; the
      // division cuts towards zero.
      anim->frameDuration[i] = static_cast<int32_t>(int64_t(total) * anim->frameDuration[i] / sum);
      newSum += anim->frameDuration[i];
    }
  }
  // The frame before the last takes what rounding lost (a single frame:
  // that frame), so the frames add up to the total again.
  const int32_t slot = frames >= 2 ? frames - 2 : 0;
  anim->frameDuration[slot] += static_cast<int32_t>(total - newSum);
  anim->duration = total;
  // A negative time means keep the present one.
  if (actTime >= 0) anim->actionTime = actTime;
}

std::vector<CZNScriptClass*> SelectHeroClasses() {
  std::vector<CZNScriptClass*> out;
  if (!g_scRegistry) return out;
  // The registry's map runs in ascending name order.
  for (const auto& [key, cls] : g_scRegistry->Classes()) {
    // A class is taken only under its own id, so one that is also listed under another key does
    // not appear twice.
    if (!cls || key != cls->GetId() || !IsOfClass(cls, "Hero")) continue;
    CZNEntity* entity = cls->GetEntity();
    if (entity && entity->animCount > 0) out.push_back(cls);
  }
  return out;
}

// Every class needs an entity, since it is used without a test; SelectHeroClasses guarantees that.
// Text is appended to fileText, which must not be null.
std::vector<std::string> HeroAnimationStats(const std::vector<CZNScriptClass*>& classes, std::string* fileText) {
  double frames[CZNEntity::kMaxAnims] = {}, defDuration[CZNEntity::kMaxAnims] = {},
         duration[CZNEntity::kMaxAnims] = {}, actTime[CZNEntity::kMaxAnims] = {};
  int32_t count = 0;
  char line[256];
  for (CZNScriptClass* cls : classes) {
    CZNEntity* entity = cls->GetEntity();
    std::snprintf(line, sizeof line, "class: %s   entity: %s\n", cls->GetId().c_str(), entity->name);
    *fileText += line;
    for (int32_t n = 0; n < CZNEntity::kMaxAnims; ++n) {
      const CZNAnim* anim = entity->AnimAt(n);
      if (!anim || anim->frames < 1) continue;
      frames[n] += anim->frames;
      defDuration[n] += anim->defaultDuration;
      duration[n] += anim->duration;
      actTime[n] += anim->actionTime;
    }
    ++count;
  }
  std::vector<std::string> lines;
  for (int32_t n = 0; n < CZNEntity::kMaxAnims && count > 0; ++n) {
    if (frames[n] == 0) continue;
    // The sums are divided by the number of classes, including those that lack the animation: 10
    // frames in one of two classes print as 5.00. The count > 0 in the loop keeps an empty list
    // from dividing by zero.
    std::snprintf(line, sizeof line,
                  "animation: %d   frames: %0.2f  def_duration: %0.2f  duration: %0.2f  act_time: %0.2f", n,
                  frames[n] / count, defDuration[n] / count, duration[n] / count, actTime[n] / count);
    lines.push_back(line);
  }
  return lines;
}

void EqualizeHeroAnimations(const std::vector<CZNScriptClass*>& classes) {
  struct Row {
    int32_t anim, total, act;
  };
  // Each row holds the animation number, its new total duration and its action time, where -1
  // keeps the old one. Animation 4, for example, is stretched or shrunk to 892 with the action at
  // 375.
  static const Row kDebugFunctionsRows[] = {{0, 695, -1},    {4, 892, 375},   {8, 14234, -1}, {12, 1361, -1},
                              {17, 406, -1},   {18, 380, -1},   {19, 1716, 705}};
  for (CZNScriptClass* cls : classes) {
    CZNEntity* entity = cls->GetEntity();
    if (!entity) continue;
    // An entity may lack some of these animations; EqualizeAnimation ignores a null one.
    for (const Row& r : kDebugFunctionsRows) EqualizeAnimation(entity->AnimAt(r.anim), r.total, r.act);
  }
}
