// The developer commands (see debug_commands.h): one table of rows in
// registration order, each handler short. The commands print through
// DebugPrintf, which reaches the game's console and, in tests and tools,
// a sink.
#include "game/scriptapi/debug_commands.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/call_context.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/mem_handle.h"
#include "foundation/profiler.h"
#include "foundation/translation_table.h"
#include "game/scriptapi/input_controls.h"
#include "game/scriptapi/script_rules.h"
#include "game/map/console_print.h"
#include "game/map/exploration.h"
#include "game/map/height_edit.h"
#include "game/map/map.h"
#include "game/map/map_objects_file.h"
#include "game/map/terrain.h"
#include "game/movement/formation.h"
#include "game/movement/pathfinder.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/objects/building.h"
#include "game/objects/cmd.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_api_table.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_loop.h"
#include "game/map/game_paths.h"
#include "game/shell/random_map_hooks.h"
#include "foundation/safe_write.h"
#include "game/view/draw_item.h"
#include "game/view/game_wnd.h"
#include "game/view/visible_entity.h"
#include "game/view/highlights.h"
#include "game/view/passability.h"
#include "game/view/view.h"
#include "game/view/visible.h"
#include "game/view/zoom_picture.h"
#include "gfx/bitmap.h"
#include "gfx/cursor_manager.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "os/events.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_binary.h"
#include "persist/persist_stream_dump.h"
#include "script/compiled_script_registry.h"
#include "script/script_debug.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "sprites/palette_shader_cache.h"
#include "sprites/rle_pack.h"
#include "text/language.h"
#include "ui/dialog.h"

namespace {

// --- Process-wide debug state (never saved) ---

int32_t g_visualsFlag = 1;
// The next number to try for a screenshot. It lasts as long as the process, so later shots do not
// probe the earlier numbers again.
int32_t g_shotCounter = 0;
// Steps the position of successive explorer windows; AdvExplorer stops raising it at 10.
int32_t g_explorerCascade = 0;

// Can be null when no game exists, so the handlers test the result before using it.
CZNBasicGame* Game() { return GetGame(); }

// Gives the object behind the first selected handle. The handle is looked up at the time of the
// call, so nothing here holds on to an object between commands. An empty selection gives null.
CHandleObject* FirstSelected() {
  std::vector<uint16_t> selection;
  GetInputSelection(&selection);
  return selection.empty() ? nullptr : GetObjectByHandle(selection[0]);
}
// An empty selection and a first object of another class both end up as null, so callers need a
// single check. Later entries of the selection are not searched for a better match.
template <class T>
T* FirstSelectedAs() {
  return KindOf<T>(FirstSelected());
}

// Without the editor's hook the answer is no, so a program built without the editor behaves as the
// game.
bool InEditor() {
  auto fn = GetDebugCommandHooks().inEditor;
  return fn && fn();
}

// Re-renders the terrain image the view shows.
void RerenderTerrain() {
  if (g_view) g_view->RebuildTerrain();
}

// Marks the whole desktop for repainting; the painting itself comes later, unlike in RedrawAll,
// which also repaints at once.
void InvalidateDesktop() {
  if (CDesktop* desktop = GetAppDesktop()) desktop->Invalidate(nullptr, true);
}

// Toggles a terrain overlay and re-renders the terrain.
void ToggleOverlay(TerrainOverlayFn fn) {
  // An overlay is identified by its function pointer, so the list itself tells whether it is on
  // and no separate flag has to be kept in step.
  if (HasTerrainOverlay(fn)) {
    RemoveTerrainOverlay(fn);
  } else {
    AddTerrainOverlay(fn);
  }
  RerenderTerrain();
}

// The local player's record index, or -1.
int32_t LocalPlayerIndex() {
  // Record indexes count from 0, while scripts count players from 1; CurPlayer adds one, which
  // turns the -1 for no player into 0.
  CZNBasicGame* game = Game();
  if (!game || !game->GetLocalPlayer()) return -1;
  return game->GetLocalPlayer()->ID();
}

// The light of the whole map recomputed from its heights.
void RecomputeLight(CZNMap* map) {
  // The bounds are the first and last cell, both included, hence the minus one: 65 cells across
  // give 0 to 64. The terrain is used unchecked, so callers test HasTerrain first.
  ComputeLight(map->terrain->heights, &map->terrain->light, 0, 0, static_cast<int32_t>(map->terrain->heights.CellsX()) - 1,
               static_cast<int32_t>(map->terrain->heights.CellsY()) - 1);
}

// The check that has to come before RecomputeLight and WholeHeightRect, since both follow
// map->terrain without looking.
bool HasTerrain(CZNMap* map) { return map && map->terrain; }

// Prints each line of a text (CR, LF or CR LF ends) on its own.
void PrintLines(const std::string& text) {
  size_t at = 0;
  // Either character ends a piece, and empty pieces are skipped. In "a", CR, LF, "b" the LF forms
  // an empty piece after the CR, so just "a" and "b" are printed; blank lines vanish in the same
  // way.
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) DebugPrintf("%s", text.substr(at, end - at).c_str());
    at = end + 1;
  }
}

// --- File and console commands ---

int32_t AppendFile(ScriptStack* s, const uint8_t*) {
  // Arguments come off the script stack in reverse order of the signature, here the text before
  // the file name. Both are popped before the path check, so that a refusal leaves the stack
  // balanced. As in the other handlers, returning 0 means that the call is finished.
  const std::string text = PopScriptText(s);
  const std::string file = PopScriptText(s);
  if (CheckDeveloperPath(file.c_str())) return 0;
  // Opened for reading and writing, created when missing.
  const char* error = nullptr;
  CFile* f = FileOpen(file.c_str(), FILE_MODE_READ | FILE_MODE_WRITE, &error);
  // The create flag is used only after a plain open has failed, so an existing file is opened as
  // it is and then extended from its end.
  if (!f) f = FileOpen(file.c_str(), FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &error);
  if (!f) return 0;
  f->Seek(0, FILE_SEEK_END);
  uint32_t written = 0;
  f->Write(text.data(), static_cast<uint32_t>(text.size()), &written);
  delete f;
  return 0;
}

// Besides the console, the text goes to the current call trace when there is one. It is passed
// through "%s", so a percent sign in a script's text is printed and not interpreted.
void PrintAndTrace(const char* text) {
  DebugPrintf("%s", text);
  if (CCallTrace* trace = GetCallTrace()) trace->Append(text);
}

int32_t PrStr(ScriptStack* s, const uint8_t*) {
  // The text is an argument, never the format.
  PrintAndTrace(PopScriptText(s).c_str());
  return 0;
}
int32_t PrInt(ScriptStack* s, const uint8_t*) {
  // The longest value, -2147483648, takes eleven characters and the terminator, so sixteen bytes
  // are enough.
  char text[16];
  std::snprintf(text, sizeof text, "%d", s->PopInt());
  PrintAndTrace(text);
  return 0;
}
int32_t PrBool(ScriptStack* s, const uint8_t*) {
  PrintAndTrace(s->PopBool() ? "true" : "false");
  return 0;
}
int32_t Cls(ScriptStack*, const uint8_t*) {
  ClearGameConsole();
  return 0;
}
int32_t Quit(ScriptStack*, const uint8_t*) {
  os::PostQuit();
  return 0;
}
int32_t Switch(ScriptStack*, const uint8_t*) {
  RequestTestPlayToggle();
  return 0;
}
int32_t Black(ScriptStack*, const uint8_t*) {
  // The flag has to be set before the invalidation, so that the repaint it brings about already
  // sees it.
  g_debugBlackOnce = true;
  InvalidateDesktop();
  return 0;
}

// Creates one object of the named class at (x, y) for player id 0. The arguments are popped from
// last to first. A class that cannot be created is reported, while one without a map entity is
// quietly dropped.
int32_t Place(ScriptStack* s, const uint8_t*) {
  const int32_t y = s->PopInt();
  const int32_t x = s->PopInt();
  const std::string cls = PopScriptText(s);
  CZNScriptable* made = nullptr;
  // CreateInstance answers nonzero on failure, so the chain stops at no registry, at an error, or
  // at a call that yielded no object.
  if (!g_scRegistry || g_scRegistry->CreateInstance(cls.c_str(), &made) || !made) {
    DebugPrintf("Could not create object!");
    return 0;
  }
  CZNScriptObj* obj = KindOf<CZNScriptObj>(made);
  if (!obj || !obj->GetScriptClass() || !obj->GetScriptClass()->HasEntity()) {
    // Nothing that could stand on the map: it is not kept.
    delete made;
    return 0;
  }
  // The owner is set before the position, so the object already belongs to its player when it
  // enters the map.
  obj->SetPlayer(0);
  obj->SetPos(TPoint{x, y}, true, true);
  CZNUnit* unit = KindOf<CZNUnit>(obj);
  // A negative x means that the unit did not end up on the map, and then the computer opponent is
  // not told of it. The hook may be empty, in which case the unit simply stands there.
  if (unit && unit->GetPos().x >= 0)
    if (auto fn = GetAIHooks().registerObject) fn(unit);
  return 0;
}

int32_t InvalidateAllToggle(ScriptStack*, const uint8_t*) {
  g_invalidateAll = !g_invalidateAll;
  return 0;
}
int32_t ToggleInvRects(ScriptStack*, const uint8_t*) {
  g_debugOutlineRects = !g_debugOutlineRects;
  return 0;
}
int32_t SetCursorFn(ScriptStack* s, const uint8_t*) {
  const std::string name = PopScriptText(s);
  CursorManager::SetCursor(name.c_str());
  return 0;
}
int32_t ProfileStart(ScriptStack*, const uint8_t*) {
  if (g_profiler) g_profiler->Start();
  return 0;
}
int32_t ProfileStop(ScriptStack*, const uint8_t*) {
  if (g_profiler) g_profiler->Stop();
  return 0;
}
// Shared by the rows PerlinTest, EdgeOfForever, GenTransTables and IngameDebugSelected, so scripts
// that call these names still compile and run without effect.
int32_t Nothing(ScriptStack*, const uint8_t*) { return 0; }
int32_t ShrinkEntitiesFn(ScriptStack*, const uint8_t*) {
  int32_t written = 0;
  // A nonzero result is an error, so the count is logged only after success.
  if (!ShrinkEntitiesChecked(&written)) GetLog()->Write("\nEntities shrinked: %d\n", written);
  return 0;
}
int32_t ReloadConstIni(ScriptStack*, const uint8_t*) {
  if (!g_constIni) return 0;
  // Emptied before loading, so that an entry deleted from the file does not survive from the
  // earlier load.
  g_constIni->Clear();
  g_constIni->Load("data/znConst.ini");
  return 0;
}

// Names that reach a part of the program not built into this one.
int32_t NotAvailable(const char* name) {
  // Prints the notice and returns 0, so a script that uses such a name carries on with its next
  // statement.
  PrintNotAvailable(name);
  return 0;
}
int32_t BuildRLEMMap(ScriptStack*, const uint8_t*) {
  // Writes "rle.mmp" and a sibling per image under "assets/": a developer
  // command. Images drawn now keep the pack they were loaded from.
  if (!DeveloperCommandsAllowed()) return 0;
  RunRLEConversion();
  return 0;
}

// In each line the first figure is the current value and the one in brackets the peak. The line
// for locked handles is left out while none are locked, even if there were some earlier.
int32_t PrintMemStats(ScriptStack*, const uint8_t*) {
  const MemoryCounters c = GetMemoryCounters();
  DebugPrintf("Memory statistics:");
  DebugPrintf("Handles: %d (%d) ", static_cast<int32_t>(c.handles), static_cast<int32_t>(c.handlesPeak));
  if (c.locked > 0) DebugPrintf("Locked: %d (%d)", static_cast<int32_t>(c.locked), static_cast<int32_t>(c.lockedPeak));
  DebugPrintf("Pointers: %d (%d)", static_cast<int32_t>(c.blocks), static_cast<int32_t>(c.blocksPeak));
  // No "operator new" line: the global allocation operator is the C++
  // runtime's (the sanitizer builds replace it), so its blocks are not
  // counted here.
  return 0;
}

// DumpObj's latent state (4 bytes under the first-call flag): the number
// of its dialog (0: none).
constexpr uint16_t kDumpObjStateSize = 4;
// Runs over several calls. The byte on top of the stack says whether this is the first call, and
// the four bytes beneath hold the dialog number: with sp at 20 the flag is byte 19 and the state
// bytes 15 to 18. Returning 1 leaves both in place for the next call, and finish drops them by
// moving sp back to the state.
int32_t DumpObj(ScriptStack* s, const uint8_t*) {
  const bool first = s->sp[-1] != 0;
  uint8_t* const state = s->sp - 1 - kDumpObjStateSize;
  auto finish = [&] {
    s->sp = state;
    return 0;
  };
  DebugCommandHooks& hooks = GetDebugCommandHooks();
  if (first) {
    // Cleared at once, so that the state is defined on every path out of the first call.
    PutLE32(state, 0);
    CHandleObject* obj = FirstSelected();
    if (!obj) return finish();
    std::string text;
    {
      // The inner block ends the dump stream before its text is used. If the object fails while
      // being written, the error is added to what was listed so far, and the partial listing is
      // still shown.
      CZNPersistStreamDump dump(&text);
      try {
        obj->Persist(&dump);
      } catch (const CZNPersistException& e) {
        text += e.error;
      }
    }
    const int32_t dialog = hooks.openChooseDialog ? hooks.openChooseDialog("Selected Object", text.c_str()) : 0;
    if (dialog == 0) {
      // No desktop: the listing goes to the console and the call finishes.
      PrintLines(text);
      return finish();
    }
    PutLE32(state, static_cast<uint32_t>(dialog));
    return 1;
  }
  // Later calls arrive here. While the dialog has no answer the function returns 1 and is called
  // again; after that it closes the dialog and finishes.
  const int32_t dialog = static_cast<int32_t>(GetLE32(state));
  if (dialog == 0) return finish();
  if (hooks.chooseDialogAnswer && !hooks.chooseDialogAnswer(dialog)) return 1;
  if (hooks.closeChooseDialog) hooks.closeChooseDialog(dialog);
  return finish();
}

// --- Map grids, players and the view ---

int32_t MakePassable(ScriptStack*, const uint8_t*) {
  // Sets the interior cells of the passability grid to 0 and leaves the outermost ring as it is,
  // so a 10 by 10 grid changes in cells 1 to 8.
  CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData()) return 0;
  const uint32_t w = map->pass.CellsX(), h = map->pass.CellsY();
  // Written as y + 1 < h because the sizes are unsigned: with h at 0, h - 1 would wrap to a huge
  // number and the loop would run far outside the grid.
  for (uint32_t y = 1; y + 1 < h; ++y)
    for (uint32_t x = 1; x + 1 < w; ++x) map->pass.Set(x, y, 0);
  return 0;
}
int32_t SetPlayerFn(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  // Players are numbered 1 to 16 here; others would index past the table.
  if (player < 1 || player > 16 || !Game()) return 0;
  // Player number 1 in the script is index 0 in the game.
  Game()->SetLocalPlayer(player - 1);
  return 0;
}
int32_t CurPlayer(ScriptStack* s, const uint8_t*) {
  // Gives 1 to 16 for a local player and 0 when there is none.
  s->PushInt(LocalPlayerIndex() + 1);
  return 0;
}
int32_t ToggleFog(ScriptStack*, const uint8_t*) {
  CZNBasicGame* game = Game();
  if (!game || !game->GetLocalPlayer()) return 0;
  // The change goes through the game's command queue under the local player's name and is not made
  // here directly. The command is not deleted here after being queued.
  auto* command = new CZNCmdToggleFog();
  command->SetPlayer(game->GetLocalPlayer());
  game->QueueCommand(command);
  return 0;
}
int32_t ExploreAll(ScriptStack*, const uint8_t*) {
  CZNMap* map = GetCurrentMap();
  if (map && map->exploration) map->exploration->ExploreAll();
  return 0;
}
// Stands behind two names, "Invalidate" and "F5".
int32_t InvalidateFn(ScriptStack*, const uint8_t*) {
  RerenderTerrain();
  return 0;
}
int32_t Render(ScriptStack*, const uint8_t*) {
  if (Game() && Game()->GetMapWindow()) Game()->GetMapWindow()->Update();
  return 0;
}

// "frame%04d.bmp" of the whole window tree.
const char* TakeScreenShot() {
  // Returns an error name on refusal or failure, otherwise whatever SaveBitmapFile reports. Access
  // is checked first, so a refused call neither uses up a number nor looks at the disk.
  if (!DeveloperCommandsAllowed()) return "ACCESSDENIED";
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return "BADPARAMS";
  // The first free number: an earlier shot is never overwritten.
  char name[32];
  // The counter also moves past names that are taken: with frame0000.bmp and frame0001.bmp
  // present, the first shot becomes frame0002.bmp and the next search starts at 3.
  do {
    std::snprintf(name, sizeof name, "frame%04d.bmp", g_shotCounter++);
  } while (FileExists(name) && g_shotCounter < 10000);
  // The rectangle's edges are inclusive, so the size needs the plus one: left 0 and right 799 make
  // a bitmap 800 wide.
  const TShortRect r = desktop->Rect();
  CBitmap shot;
  if (const char* err = shot.Create(r.right - r.left + 1, r.bottom - r.top + 1, PIXEL_TYPE_555, nullptr, 1, 0)) return err;
  {
    // The block ends the drawing context before the bitmap is saved. The paint rectangle is far
    // larger than the desktop, so nothing is left out of the picture.
    CMemoryDC dc(&shot);
    const TShortRect all{0, 0, 32000, 32000};
    desktop->PaintRect(&dc, all, desktop);
  }
  return SaveBitmapFile(name, &shot, 1);
}
int32_t ScreenShot(ScriptStack*, const uint8_t*) {
  TakeScreenShot();
  return 0;
}

// Writes one log line about the first selected unit, put together in two steps: the opening
// bracket with handle, position, owner and class, then either script and source line or the note
// that no script runs. An early return between the two would leave the line open.
int32_t DebugSelected(ScriptStack*, const uint8_t*) {
  CZNUnit* unit = FirstSelectedAs<CZNUnit>();
  if (!unit) {
    DebugPrintf("The first selected object is not an unit!!!");
    return 0;
  }
  const TPoint p = unit->GetPos();
  const char* cls = unit->GetScriptClass() ? unit->GetScriptClass()->GetId().c_str() : "";
  GetLog()->Write("[Hnd:%d, Pos:(%d,%d), Plr:%d, Cls:%s", static_cast<int32_t>(unit->handle), p.x, p.y,
                  unit->GetPlayerNumber(), cls);
  ScriptThreadRecord* thread = unit->GetScriptThread(0);
  const char* name = nullptr;
  // The script's name is found through its compiled code and can be unknown, in which case an
  // empty name is logged next to the line number.
  if (thread && thread->interpreter && g_scriptRegistry)
    name = g_scriptRegistry->ScriptNameOfCode(thread->interpreter->GetCode());
  if (thread && thread->interpreter) {
    GetLog()->Write(", Scr:%s, Line:%d]\n", name ? name : "", thread->interpreter->GetSrcLine());
  } else {
    GetLog()->Write(", NO SCRIPT RUNNING!!!]\n");
  }
  return 0;
}

// The form of "Save" without arguments. "Save" and "Load" are each registered twice, and the
// argument list decides between this fixed file and a named one.
int32_t SaveTest(ScriptStack*, const uint8_t*) {
  RequestSaveGame("test.svg");
  return 0;
}
int32_t LoadTest(ScriptStack*, const uint8_t*) {
  RequestLoadGame("test.svg");
  return 0;
}
// The full name is built first and then checked, so the path rules apply to what will be written:
// "quick" is checked as "quick.svg" in the game and as "Scenarios/quick" in the editor.
int32_t SaveNamed(ScriptStack* s, const uint8_t*) {
  const std::string file = DebugSaveFileName(PopScriptText(s).c_str(), InEditor());
  if (!CheckDeveloperPath(file.c_str())) RequestSaveGame(file);
  return 0;
}
int32_t LoadNamed(ScriptStack* s, const uint8_t*) {
  const std::string file = DebugSaveFileName(PopScriptText(s).c_str(), InEditor());
  if (!CheckDeveloperPath(file.c_str())) RequestLoadGame(file);
  return 0;
}
// An empty name selects the default file, and that default passes the same path check as a name
// given by the script.
int32_t ExportObjs(ScriptStack* s, const uint8_t*) {
  std::string name = PopScriptText(s);
  if (name.empty()) name = "exported.map.obj.xml";
  CZNMap* map = GetCurrentMap();
  if (map && !CheckDeveloperPath(name.c_str())) ExportObjects(map, name.c_str());
  return 0;
}
int32_t ExportTerrain(ScriptStack* s, const uint8_t*) {
  std::string name = PopScriptText(s);
  if (name.empty()) name = "exported.map.terrain.grid";
  CZNMap* map = GetCurrentMap();
  if (map && !CheckDeveloperPath(name.c_str())) map->WriteTerrainGrid(name.c_str());
  return 0;
}
int32_t ChMap(ScriptStack* s, const uint8_t*) {
  const std::string map = PopScriptText(s);
  // A map name is a folder of the game: it stays inside.
  if (!CheckGamePath(map.c_str())) RequestChangeMap(map);
  return 0;
}
int32_t MousePos(ScriptStack*, const uint8_t*) {
  // The desktop keeps the mouse in back-buffer pixels: the window's scaling
  // is already undone.
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return 0;
  const TShortPoint p = desktop->GetMousePosition();
  DebugPrintf("Mouse position: (%d,%d)", static_cast<int32_t>(p.x), static_cast<int32_t>(p.y));
  return 0;
}
// The developer's conversation window: a second "Conv" replaces it.
int32_t Conv(ScriptStack*, const uint8_t*) {
  if (!OpenDeveloperConversation("test")) DebugPrintf("Conversation named '%s' not present!", "test");
  return 0;
}
int32_t ToggleVis(ScriptStack*, const uint8_t*) {
  // Shows (1) or hides (0) everything the map view draws, alternately.
  const int32_t show = g_visualsFlag;
  // The flag holds what the next call will do. It starts at 1, so the first call shows everything
  // and the second hides it. It flips even when there is no view.
  g_visualsFlag = g_visualsFlag ? 0 : 1;
  if (!g_view) return 0;
  g_view->ForEachItem([show](CZNDrawItem* item) {
    // Items without a visible part are passed over; the others have their hidden state set
    // outright, so ones hidden separately come back when everything is shown.
    if (item->visible) item->visible->SetHidden(show ? 0 : 1);
  });
  return 0;
}
// The numbers are side lengths: SpawnGrid places n by n units, so 3 makes nine axemen. Player id 0
// starts at x 2500 and id 1 at x 3500, and the view is then centred between them at x 3000.
int32_t Spawn(ScriptStack* s, const uint8_t*) {
  const int32_t enemy = s->PopInt();
  const int32_t our = s->PopInt();
  SpawnGrid("GAxeman", our, 0, 2500, 1700);
  SpawnGrid("GAxeman", enemy, 1, 3500, 1700);
  if (g_view) {
    const TPoint screen = g_view->ViewToScreen(TPoint{3000, 1700});
    g_view->CenterOn(screen.x, screen.y, nullptr);
  }
  return 0;
}
// Empties the decor grid and redraws the terrain image; ClearDecors does the first step alone.
int32_t RemoveDecors(ScriptStack*, const uint8_t*) {
  CZNMap* map = GetCurrentMap();
  if (!map) return 0;
  map->decor.Clear();
  RerenderTerrain();
  return 0;
}
int32_t Explorer(ScriptStack*, const uint8_t*) {
  auto fn = GetDebugCommandHooks().toggleMapTools;
  if (!fn) return NotAvailable("Explorer");
  fn();
  return 0;
}
int32_t Dlg(ScriptStack* s, const uint8_t*) {
  const std::string ini = PopScriptText(s);
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return 0;
  // A layout under test, shown over the game as it would build; the file
  // service keeps the name inside the game's folders.
  auto* dialog = new CUITemplateDlg(desktop);
  // A layout error is printed, and the window is still created and placed, with whatever was
  // loaded up to then.
  if (const char* err = dialog->LoadLayout(ini.c_str(), nullptr, nullptr, GameControlRegistry))
    DebugPrintf("Dlg: %s: %s", ini.c_str(), err);
  dialog->OnCreate();
  // Edges are inclusive, so this is a window of 320 by 200 pixels.
  dialog->SetRect(TShortRect{500, 500, 819, 699}, true, true);
  return 0;
}
// Accepts only a reference to the unit itself, with offset 0; a reference into the object or to
// something else prints nothing.
int32_t DumpStats(ScriptStack* s, const uint8_t*) {
  const ScriptRef ref = s->PopRef();
  CZNUnit* unit = KindOf<CZNUnit>(GetObjectByHandle(ref.handle));
  if (!unit || ref.offset != 0) return 0;
  DebugPrintf("Max health = %d", unit->maxhealth);
  DebugPrintf("Attack = (%d-%d)", unit->minattack, unit->maxattack);
  DebugPrintf("DefenseSlash %d", unit->defensemelee);
  DebugPrintf("DefensePierce %d", unit->defenserange);
  DebugPrintf("Experience = %d", unit->experience);
  DebugPrintf("Level = %d", LevelFromExperience(unit->experience));
  DebugPrintf("");
  return 0;
}
// Pushes the script's null handle for a null object, so the caller's expression receives a value
// in either case, as the signature promises.
void PushHandle(ScriptStack* s, const CHandleObject* obj) {
  s->PushRef(ScriptRef{obj ? obj->handle : kScriptNullHandle, 0});
}
int32_t Selu(ScriptStack* s, const uint8_t*) {
  PushHandle(s, FirstSelectedAs<CZNUnit>());
  return 0;
}
int32_t Selb(ScriptStack* s, const uint8_t*) {
  PushHandle(s, FirstSelectedAs<CZNBuilding>());
  return 0;
}
// Goes from the selected building to its settlement; without a building the script gets a null
// reference.
int32_t Sels(ScriptStack* s, const uint8_t*) {
  CZNBuilding* building = FirstSelectedAs<CZNBuilding>();
  PushHandle(s, building ? building->GetSettlement() : nullptr);
  return 0;
}
// Pushes the squad as a plain number, 0 when no unit is selected or the computer opponent's hook
// is empty. RegisterDebugCommands registers this row only if the host knows the Squad type.
int32_t Selsq(ScriptStack* s, const uint8_t*) {
  CZNUnit* unit = FirstSelectedAs<CZNUnit>();
  auto fn = GetDebugCommandHooks().unitSquad;
  s->PushInt(unit && fn ? fn(unit) : 0);
  return 0;
}
int32_t Desync(ScriptStack*, const uint8_t*) {
  // The same text a detected desync writes, for comparing two machines by
  // hand; a developer file, so only with the console or debug keys.
  CZNBasicGame* game = Game();
  if (!game || CheckDeveloperPath("desync_test.txt")) return 0;
  // The callback writes the state and returns an error text or null; the text comes back as the
  // result and is printed.
  if (const char* err = WriteFileReplacing("desync_test.txt", [game](CFile* file) { return game->DumpState(file); }))
    DebugPrintf("Desync: desync_test.txt: %s", err);
  return 0;
}
int32_t PFPersist(ScriptStack* s, const uint8_t*) {
  const bool save = s->PopBool();
  if (!g_pathfinder || CheckDeveloperPath("pfsave.sav")) return 0;
  // The stream's failure is caught and named here, so a bad file never
  // ends the script or the game.
  try {
    if (save) {
      // The inner try turns an exception into the callback's returned error text, so that nothing
      // is thrown through WriteFileReplacing. The file comes from that function, which is why the
      // stream is attached with false here. Close stands inside the try, so a failure while
      // finishing the file is reported too.
      const char* err = WriteFileReplacing("pfsave.sav", [](CFile* file) -> const char* {
        try {
          CZNPersistStreamSave stream;
          stream.Attach(file, false);
          g_pathfinder->Persist(&stream);
          stream.Close();
        } catch (const CZNPersistException& e) {
          return e.error;
        }
        return nullptr;
      });
      if (err) DebugPrintf("PFPersist: %s", err);
    } else {
      // Loading calls the same Persist as saving; the kind of stream decides the direction.
      // Exceptions from here reach the outer catch.
      CZNPersistStreamLoad stream;
      stream.Open("pfsave.sav");
      g_pathfinder->Persist(&stream);
      stream.Close();
    }
  } catch (const CZNPersistException& e) {
    DebugPrintf("PFPersist: %s", e.error);
  }
  return 0;
}
int32_t AddFD(ScriptStack*, const uint8_t*) {
  // Checked first, so that repeated AddFD calls do not enter the overlay twice and one RemFD is
  // enough to take it away.
  if (!HasTerrainOverlay(PassabilityOverlay)) AddTerrainOverlay(PassabilityOverlay);
  RerenderTerrain();
  return 0;
}
int32_t RemFD(ScriptStack*, const uint8_t*) {
  RemoveTerrainOverlay(PassabilityOverlay);
  RerenderTerrain();
  return 0;
}
int32_t RebuildPass(ScriptStack*, const uint8_t*) {
  CZNMap* map = GetCurrentMap();
  if (map) RebuildPassability(map->rect.left, map->rect.top, map->rect.right, map->rect.bottom);
  return 0;
}
// Both arguments are popped before the hook is looked at, the section first because it is declared
// last. The file has to pass the game path check before the hook sees it.
int32_t Splash(ScriptStack* s, const uint8_t*) {
  const std::string section = PopScriptText(s);
  const std::string ini = PopScriptText(s);
  auto fn = GetDebugCommandHooks().runSplash;
  if (!fn) return NotAvailable("Splash");
  if (!CheckGamePath(ini.c_str())) fn(ini.c_str(), section.c_str());
  return 0;
}
int32_t FlatTerrain(ScriptStack*, const uint8_t*) {
  CZNMap* map = GetCurrentMap();
  if (!HasTerrain(map)) return 0;
  // The order matters: the light is computed from the heights, and the terrain image is drawn from
  // both. The two blur and flat-terrain commands further down follow the same sequence.
  map->terrain->heights.Clear();
  RecomputeLight(map);
  RerenderTerrain();
  return 0;
}
int32_t PauseFn(ScriptStack*, const uint8_t*) {
  if (Game()) Game()->TogglePause(0);
  return 0;
}
// Common body of TestLoad, TestSave and LSA, whose hooks take no arguments. An empty hook is
// reported under the command's own name.
int32_t EditorCall(void (*fn)(), const char* name) {
  if (!fn) return NotAvailable(name);
  fn();
  return 0;
}
int32_t TestLoad(ScriptStack*, const uint8_t*) { return EditorCall(GetDebugCommandHooks().restoreEditorUI, "TestLoad"); }
int32_t TestSave(ScriptStack*, const uint8_t*) { return EditorCall(GetDebugCommandHooks().saveEditorUI, "TestSave"); }
int32_t Sd(ScriptStack*, const uint8_t*) {
  OpenDiplomacyDialog();
  return 0;
}
int32_t RedrawAll(ScriptStack*, const uint8_t*) {
  if (CDesktop* desktop = GetAppDesktop()) {
    // Invalidates everything and then repaints within the call, without waiting for the next
    // regular paint.
    desktop->Invalidate(nullptr, true);
    desktop->Repaint();
  }
  return 0;
}
// The decor cell (x, y) when it lies inside the decor grid.
bool DecorCell(CZNMap* map, int32_t x, int32_t y) {
  // The sign is tested before the casts, since a negative coordinate would turn into a huge
  // unsigned one. Without a map or grid data the answer is false, so callers need no check of
  // their own.
  return map && map->decor.HasData() && x >= 0 && y >= 0 && static_cast<uint32_t>(x) < map->decor.CellsX() &&
         static_cast<uint32_t>(y) < map->decor.CellsY();
}
int32_t InsDecor(ScriptStack* s, const uint8_t*) {
  const int32_t decor = s->PopInt();
  const int32_t y = s->PopInt();
  const int32_t x = s->PopInt();
  CZNMap* map = GetCurrentMap();
  if (!DecorCell(map, x, y)) return 0;
  // Only the low sixteen bits are stored, so 65537 becomes 1. A value of 0 has the same effect as
  // DelDecor.
  map->decor.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(decor) & 0xFFFF);
  InvalidateDesktop();
  return 0;
}
int32_t DelDecor(ScriptStack* s, const uint8_t*) {
  const int32_t y = s->PopInt();
  const int32_t x = s->PopInt();
  CZNMap* map = GetCurrentMap();
  if (!DecorCell(map, x, y)) return 0;
  map->decor.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
  InvalidateDesktop();
  return 0;
}
// Covers the height grid with inclusive corners. The terrain is not checked here, so HasTerrain
// has to be tested beforehand.
TRect WholeHeightRect(CZNMap* map) {
  return TRect{0, 0, static_cast<int32_t>(map->terrain->heights.CellsX()) - 1,
               static_cast<int32_t>(map->terrain->heights.CellsY()) - 1};
}
int32_t PreLitFn(ScriptStack*, const uint8_t*) {
  CZNMap* map = GetCurrentMap();
  if (!HasTerrain(map)) return 0;
  PreLit(map->terrain->heights, &map->terrain->light, WholeHeightRect(map), 16, 2, 2, 3);
  DebugPrintf("BuildLight()");
  return 0;
}
int32_t DeepWater(ScriptStack* s, const uint8_t*) {
  // The values are not used, but they must come off the stack, or the caller would find three
  // integers too many there.
  s->PopInt();
  s->PopInt();
  s->PopInt();
  DebugPrintf("DeepWater: not available in this game; nothing changed.");
  return 0;
}
// The arguments are popped in reverse, the ambient value first. X is limited before the map is
// touched, and a failure inside RayOfLight is raised as a script error, unlike the printed notice
// for X.
int32_t RayOfLightFn(ScriptStack* s, const uint8_t*) {
  const int32_t ambient = s->PopInt();
  const int32_t z = s->PopInt();
  const int32_t y = s->PopInt();
  const int32_t x = s->PopInt();
  if (x >= 17) {
    DebugPrintf("RayOfLight: X must be below 17.");
    return 0;
  }
  CZNMap* map = GetCurrentMap();
  if (!HasTerrain(map)) return 0;
  if (const char* err = RayOfLight(map->terrain->heights, &map->terrain->light, WholeHeightRect(map), ambient, x, y, z)) {
    ReportScriptError((std::string("RayOfLight: ") + err).c_str());
    return 0;
  }
  DebugPrintf("BuildLight() executed!");
  return 0;
}
int32_t DumpFuncToXML(ScriptStack*, const uint8_t*) {
  if (CheckDeveloperPath("dump_try.xml") || !GetScriptHost()) return 0;
  // A zero result is success, so "done." appears only when the dump was written.
  if (!GetScriptHost()->DumpFunctionsXml("dump_try.xml")) DebugPrintf("DumpFuncToXML: done.");
  return 0;
}
// Prints one line for each selected script object with its class and current method. Handles that
// no longer lead to such an object are skipped, so there may be fewer lines than selected entries.
int32_t USR(ScriptStack*, const uint8_t*) {
  std::vector<uint16_t> selection;
  if (!GetInputSelection(&selection) || selection.empty()) {
    DebugPrintf("UnitScriptRunning: no selection, man!");
    return 0;
  }
  for (uint16_t handle : selection) {
    CZNScriptObj* obj = KindOf<CZNScriptObj>(GetObjectByHandle(handle));
    if (!obj) continue;
    DebugPrintf("unit %u(%s) is running %s", static_cast<uint32_t>(handle),
                obj->GetScriptClass() ? obj->GetScriptClass()->GetId().c_str() : "", obj->GetMethod().c_str());
  }
  return 0;
}
int32_t ToggleLD(ScriptStack*, const uint8_t*) {
  ToggleOverlay(UnitCircleOverlay);
  return 0;
}
int32_t ChangeFormation(ScriptStack* s, const uint8_t*) {
  const std::string name = PopScriptText(s);
  CZNUnit* unit = FirstSelectedAs<CZNUnit>();
  // A unit may be in no formation, so both links are tested. The shape is set on the formation, so
  // the change concerns the whole group and not just the selected unit.
  CZNFormObj* formation = unit && unit->formLock ? unit->formLock->formation : nullptr;
  if (formation) formation->SetShapeClass(name.c_str());
  return 0;
}
int32_t UndoMemory(ScriptStack*, const uint8_t*) {
  auto fn = GetDebugCommandHooks().undoMemory;
  // Outside the editor and with an empty hook the same message is printed, and the byte count is
  // fetched only when both conditions hold.
  if (!InEditor() || !fn) {
    DebugPrintf("[error] Accessible only in *editor* mode");
    return 0;
  }
  DebugPrintf("Undo system uses %d byte(s) of memory", fn());
  return 0;
}
int32_t AdvExplorer(ScriptStack*, const uint8_t*) {
  auto fn = GetDebugCommandHooks().openExplorer;
  if (!fn) return NotAvailable("AdvExplorer");
  // Each new window opens 25 pixels further right and down, from (10, 10) and (35, 35) up to (260,
  // 260), where later ones stay so that they do not wander off the screen.
  fn(g_explorerCascade * 25 + 10, g_explorerCascade * 25 + 10);
  if (g_explorerCascade < 10) ++g_explorerCascade;
  return 0;
}
int32_t TTest(ScriptStack* s, const uint8_t*) {
  const std::string text = PopScriptText(s);
  // Without a translation table the text stands for its own translation, so the line is printed in
  // either case.
  const std::string translated = g_gameTranslation ? g_gameTranslation->Translate(text.c_str()) : text;
  DebugPrintf("Translation: [%s] -> [%s]", text.c_str(), translated.c_str());
  return 0;
}
int32_t TTestf(ScriptStack*, const uint8_t*) {
  DebugPrintf("Translatef test: This is the [s2] ([d1]) test ");
  // Zeroed, so that an empty result is printed when no translation table is loaded. The
  // placeholders carry argument numbers: %d1 is the integer passed first, %s2 to %s4 are the
  // strings after it, and the text uses them out of order on purpose.
  char result[256] = {};
  if (g_gameTranslation)
    g_gameTranslation->Format(result, sizeof result, "This is the %s2 (%d1) %s4 %s3 test", 1, "First", "Second", "Third");
  DebugPrintf("Result: [%s]", result);
  return 0;
}
int32_t SaveEdit(ScriptStack*, const uint8_t*) {
  if (Game()) Game()->Save("Scenarios/SaveEdit");
  return 0;
}
// Tells ReportFinding where to write. It travels through the hook's untyped user pointer and lives
// on the caller's stack, so it is valid only until TestAdventureWith returns.
struct FindingSink {
  bool toLog;
};
// Kind 0 is printed as an error, 1 as a warning and others without a prefix. The log form writes
// the bare text and drops the kind.
void ReportFinding(int32_t kind, const char* text, void* user) {
  if (static_cast<FindingSink*>(user)->toLog) {
    GetLog()->Write("%s\n", text);
  } else {
    DebugPrintf("%s%s", kind == 0 ? "Error: " : kind == 1 ? "Warning: " : "", text);
  }
}
int32_t TestAdventureWith(bool toLog, const char* name) {
  auto fn = GetDebugCommandHooks().testAdventure;
  if (!fn) return NotAvailable(name);
  FindingSink sink{toLog};
  fn(ReportFinding, &sink);
  return 0;
}
int32_t TestAdventure(ScriptStack*, const uint8_t*) { return TestAdventureWith(false, "TestAdventure"); }
int32_t TestAdventureDebug(ScriptStack*, const uint8_t*) { return TestAdventureWith(true, "TestAdventureDebug"); }
int32_t SettlementCount(ScriptStack*, const uint8_t*) {
  CZNMap* map = GetCurrentMap();
  if (!map) return 0;
  DebugPrintf("Settlement count: %d", static_cast<int32_t>(map->settlements.size()));
  // The total counts null entries as well, so the number of lines below it matches the total.
  for (CZNSettlement* settlement : map->settlements) {
    if (settlement) {
      DebugPrintf("  %d building(s)", settlement->buildinglist.Count());
    } else {
      DebugPrintf("  this settlement is NULL");
    }
  }
  return 0;
}
int32_t LSA(ScriptStack*, const uint8_t*) { return EditorCall(GetDebugCommandHooks().buildAreaAnalysis, "LSA"); }
int32_t GAIKAFD(ScriptStack*, const uint8_t*) {
  ToggleOverlay(AIZoneOverlay);
  return 0;
}
// The computer opponent's zone under the view's centre, or -1.
int32_t ZoneAtViewCentre() {
  auto fn = GetAIHooks().gaikaAt;
  if (!fn || !g_view) return -1;
  const TRect& v = g_view->GetViewport();
  // A copy, because ScreenRectToMap converts the rectangle in place and the view's own viewport
  // must not change.
  TRect r{v.left, v.top, v.right, v.bottom};
  g_view->ScreenRectToMap(&r);
  // The centre is taken after the conversion, in map coordinates: left 1000 and right 2000 give x
  // 1500.
  return fn((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}
int32_t ESG(ScriptStack* s, const uint8_t*) {
  const int32_t player2 = s->PopInt();
  const int32_t player1 = s->PopInt();
  auto fn = GetDebugCommandHooks().enemySquadsInZone;
  if (!fn) return NotAvailable("ESG");
  // Players count from 1 here; anything else would index past the table.
  if (player1 < 1 || player1 > 16 || player2 > 16) return 0;
  const int32_t zone = ZoneAtViewCentre();
  const int32_t count = fn(zone, player1, player2);
  // A negative count prints nothing. The zone may be -1 when there is no view or no zone hook, and
  // the hook is still asked.
  if (count >= 0) DebugPrintf("Enemy squads in GAIKA %d = %d", zone, count);
  return 0;
}
int32_t GS(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  auto fn = GetDebugCommandHooks().aiStateName;
  if (!fn) return NotAvailable("GS");
  // Player ids count from 0 here, so 0 to 15 are accepted, whereas ESG takes numbers from 1.
  if (player < 0 || player > 15) return 0;
  const int32_t zone = ZoneAtViewCentre();
  const char* name = fn(player, zone);
  DebugPrintf("GAIKA %d is running %s", zone, name ? name : "");
  return 0;
}
// One body for two variables: index 1 writes "/cvar1", another index "/cvar2". Setter and getter
// share a script name in the table and differ by their arguments. Without an environment the value
// is dropped.
template <int kIndex>
int32_t CvarSet(ScriptStack* s, const uint8_t*) {
  const int32_t value = s->PopInt();
  if (g_environment) g_environment->WriteInt(kIndex == 1 ? "/cvar1" : "/cvar2", value);
  return 0;
}
// Pushes 0 when there is no environment, so the script receives its integer in either case.
template <int kIndex>
int32_t CvarGet(ScriptStack* s, const uint8_t*) {
  s->PushInt(g_environment ? g_environment->ReadInt(kIndex == 1 ? "/cvar1" : "/cvar2") : 0);
  return 0;
}
int32_t RedrawView(ScriptStack*, const uint8_t*) {
  if (g_view) g_view->InvalidateRect(g_view->GetViewport());
  return 0;
}
// The argument is popped to keep the stack balanced and has no other effect; the command then does
// the same as RedrawView, which also serves EnablePtDraw and DisablePtDraw.
int32_t TogglePtDraw(ScriptStack* s, const uint8_t* arg) {
  s->PopInt();
  return RedrawView(s, arg);
}
int32_t GetAnimState(ScriptStack* s, const uint8_t*) {
  const ScriptRef ref = s->PopRef();
  CZNUnit* unit = KindOf<CZNUnit>(GetObjectByHandle(ref.handle));
  // Even after reporting the error a 0 is pushed, because the signature promises an integer and
  // the script continues.
  if (!unit || ref.offset != 0) {
    ReportScriptError("The function 'Unit::GetAnimState' called for an uninitialized or invalid object.");
    s->PushInt(0);
    return 0;
  }
  // A finished animation is reported by the class's animation, one still running by the unit's
  // standard one.
  s->PushInt(unit->IsAnimDone() ? unit->GetClassAnim() : unit->GetStdAnim());
  return 0;
}
int32_t ClearDecors(ScriptStack*, const uint8_t*) {
  CZNMap* map = GetCurrentMap();
  if (map) map->decor.Clear();
  return 0;
}
int32_t GetItemFn(ScriptStack* s, const uint8_t*) {
  const std::string type = PopScriptText(s);
  if (CZNUnit* unit = FirstSelectedAs<CZNUnit>()) GiveNewItem(unit, type.c_str());
  return 0;
}
// The template arguments in the table choose which relation bit is changed and whether it is set
// or cleared. Invalid pairs are left to SetPlayersRelationBit, which changes nothing for them.
template <uint32_t kBit, bool kSet>
int32_t PlayersRelation(ScriptStack* s, const uint8_t*) {
  const int32_t p2 = s->PopInt();
  const int32_t p1 = s->PopInt();
  SetPlayersRelationBit(p1, p2, kBit, kSet);
  return 0;
}
int32_t Chs(ScriptStack* s, const uint8_t*) {
  const std::string season = PopScriptText(s);
  auto fn = GetDebugCommandHooks().changeSeason;
  if (!fn) return NotAvailable("_chs");
  const int32_t parsed = ParseSeasonPrefix(season.c_str());
  // Changes the season only in the editor, and only for a text that gives a number above 0;
  // anything else is ignored, whereas SetNextSeason turns an unknown text into 0.
  if (InEditor() && parsed > 0) fn(parsed);
  return 0;
}
int32_t SetNextSeason(ScriptStack* s, const uint8_t*) {
  const int32_t season = ParseSeasonPrefix(PopScriptText(s).c_str());
  // A text that matches no season gives a negative number, which is passed on as 0.
  if (Game()) Game()->SetNextSeason(season < 0 ? 0 : season);
  return 0;
}
int32_t Gmp(ScriptStack*, const uint8_t*) {
  TPoint p;
  const bool haveInput = GetInputMouseMap(&p);
  CZNBasicGame* game = Game();
  CDesktop* desktop = GetAppDesktop();
  // Prints only while the mouse is over the map window, edges included. The window test uses the
  // desktop's mouse position, while the printed point is the map position from the input.
  if (!haveInput || !game || !game->GetMapWindow() || !desktop) return 0;
  // Both in back-buffer pixels (the window's scaling is undone).
  const TShortPoint mouse = desktop->GetMousePosition();
  const TShortRect& r = game->GetMapWindow()->Rect();
  if (mouse.x < r.left || mouse.x > r.right || mouse.y < r.top || mouse.y > r.bottom) return 0;
  DebugPrintf("%d,%d", p.x, p.y);
  return 0;
}
int32_t BlurTerrain(ScriptStack* s, const uint8_t*) {
  const int32_t radius = s->PopInt();
  auto fn = GetRandomMapHooks().smoothAllHeights;
  if (!fn) return NotAvailable("BlurTerrain");
  CZNMap* map = GetCurrentMap();
  if (!HasTerrain(map)) return 0;
  fn(map, radius);
  RecomputeLight(map);
  RerenderTerrain();
  return 0;
}
int32_t ShowFlatTerrain(ScriptStack*, const uint8_t*) {
  auto fn = GetRandomMapHooks().markFlatTerrain;
  if (!fn) return NotAvailable("ShowFlatTerrain");
  CZNMap* map = GetCurrentMap();
  if (!HasTerrain(map)) return 0;
  fn(map);
  RecomputeLight(map);
  RerenderTerrain();
  return 0;
}
int32_t Clock(ScriptStack* s, const uint8_t*) {
  const std::string text = FormatGameClock(Game() ? Game()->GetGameTimeValue() : 0);
  const ScriptStringId id = MakeScriptString(text.c_str());
  // Returning 2 reports that no string could be made. Nothing has been pushed at that point, so
  // the value must not be expected on the stack.
  if (!id) return 2;
  s->PushStr(id);
  return 0;
}
int32_t DbgSel(ScriptStack*, const uint8_t*) {
  CZNUnit* unit = FirstSelectedAs<CZNUnit>();
  if (!unit) return 0;
  // The target is kept as a handle, so one that has died or was never set comes out as null, and
  // only the unit's own danger is printed.
  CZNUnit* foe = KindOf<CZNUnit>(GetObjectByHandle(unit->target));
  if (foe) {
    // The target glows, so the pair shows on the map.
    if (foe->visual) {
      ShaderOpList& ops = foe->visual->GetDrawParams()->image.ops;
      // Emptied before the new entry is added, so that repeated commands do not pile up and
      // brighten the target further. Other shader operations on that unit are lost with it.
      ops.Clear();
      ops.Add(SHADER_OP_LIGHTEN, 8);
    }
    DebugPrintf("Danger %d, Foe danger %d", unit->danger, foe->danger);
  } else {
    DebugPrintf("Danger %d", unit->danger);
  }
  // A marker where the unit's walk is headed.
  auto* walk = KindOf<CZNCmdPoint>(unit->GetCommand(0));
  // Only a point command at the front of the unit's queue has a destination to mark; for other
  // commands the function ends here.
  if (!walk || !g_scRegistry) return 0;
  CZNScriptable* made = nullptr;
  if (g_scRegistry->CreateInstance("Feedback", &made) || !made) return 0;
  if (auto* marker = KindOf<CZNScriptObj>(made)) {
    // Given the last player id, 15, before it is put on the map, as with the other objects created
    // in this way.
    marker->SetPlayer(15);
    marker->SetPos(walk->pt, true, true);
  }
  return 0;
}

// --- The table ---


using namespace script_api_rows;

// Each row ties a handler to a script name and a signature: the return type first, then the
// parameters in the order the script writes them, which the handler pops from the back. A name may
// occur more than once with other parameters, as "pr", "Save", "Load" and the cvars do. A changed
// signature needs the same change in the handler's pops and pushes, or the stack goes out of step.
// DumpObj is entered as latent, with the size of its state.
const ScriptApiRow kRows[] = {
    Sig(AppendFile, "AppendFile", "void, str file, str string"),
    Sig(PrStr, "pr", "void, str n"),
    Sig(PrInt, "pr", "void, int n"),
    Sig(PrBool, "pr", "void, bool b"),
    Sig(Cls, "cls", "void"),
    Sig(Quit, "quit", "void"),
    Sig(Switch, "switch", "void"),
    Sig(Black, "_Black", "void"),
    Sig(Place, "_Place", "void, str cls, int x, int y"),
    Sig(InvalidateAllToggle, "_InvalidateAllToggle", "void"),
    Sig(ToggleInvRects, "_ToggleInvRects", "void"),
    Sig(SetCursorFn, "_SetCursor", "void, str name"),
    Sig(ProfileStart, "ProfileStart", "void"),
    Sig(ProfileStop, "ProfileStop", "void"),
    Sig(Nothing, "PerlinTest", "void"),
    Sig(ShrinkEntitiesFn, "ShrinkEntities", "void"),
    Sig(ReloadConstIni, "ReloadConstIni", "void"),
    Sig(BuildSPFCommand, "BuildSPF", "void"),
    Sig(BuildRLEMMap, "BuildRLEMMap", "void"),
    Sig(PrintMemStats, "PrintMemStats", "void"),
    Latent(DumpObj, "DumpObj", kDumpObjStateSize, kScriptVoid, {}),
    Sig(MakePassable, "MakePassable", "void"),
    Sig(SetPlayerFn, "SetPlayer", "void, int playerID"),
    Sig(CurPlayer, "CurPlayer", "int"),
    Sig(ToggleFog, "ToggleFog", "void"),
    Sig(ExploreAll, "ExploreAll", "void"),
    Sig(InvalidateFn, "Invalidate", "void"),
    Sig(Render, "Render", "void"),
    Sig(ScreenShot, "ScreenShot", "void"),
    Sig(DebugSelected, "DebugSelected", "void"),
    Sig(SaveTest, "Save", "void"),
    Sig(ExportObjs, "ExportObjs", "void, str name"),
    Sig(ExportTerrain, "ExportTerrain", "void, str name"),
    Sig(LoadTest, "Load", "void"),
    Sig(SaveNamed, "Save", "void, str name"),
    Sig(LoadNamed, "Load", "void, str name"),
    Sig(ChMap, "ChMap", "void, str Map"),
    Sig(MousePos, "MousePos", "void"),
    Sig(Conv, "Conv", "void"),
    Sig(ToggleVis, "ToggleVis", "void"),
    Sig(Spawn, "Spawn", "void, int our, int enemy"),
    Sig(RemoveDecors, "RemoveDecors", "void"),
    Sig(Explorer, "Explorer", "void"),
    Sig(Dlg, "Dlg", "void, str INI_name"),
    Sig(DumpStats, "DumpStats", "void, Obj unit"),
    Sig(Selu, "selu", "Unit"),
    Sig(Selb, "selb", "Building"),
    Sig(Sels, "sels", "Settlement"),
    Sig(Selsq, "selsq", "Squad"),
    Sig(Desync, "Desync", "void"),
    Sig(PFPersist, "PFPersist", "void, bool save"),
    Sig(AddFD, "AddFD", "void"),
    Sig(RemFD, "RemFD", "void"),
    Sig(RebuildPass, "RebuildPass", "void"),
    Sig(Splash, "Splash", "void, str sIni, str sSection"),
    Sig(InvalidateFn, "F5", "void"),
    Sig(FlatTerrain, "FlatTerrain", "void"),
    Sig(PauseFn, "Pause", "void"),
    Sig(TestLoad, "TestLoad", "void"),
    Sig(TestSave, "TestSave", "void"),
    Sig(Sd, "sd", "void"),
    Sig(RedrawAll, "_RedrawAll", "void"),
    Sig(InsDecor, "InsDecor", "void, int x, int y, int decor"),
    Sig(DelDecor, "DelDecor", "void, int x, int y"),
    Sig(PreLitFn, "PreLit", "void"),
    Sig(DeepWater, "DeepWater", "void, int Level, int Step, int Size"),
    Sig(RayOfLightFn, "RayOfLight", "void, int X, int Y, int Z, int Ambient"),
    Sig(DumpFuncToXML, "DumpFuncToXML", "void"),
    Sig(USR, "USR", "void"),
    Sig(ToggleLD, "ToggleLD", "void"),
    Sig(ChangeFormation, "ChangeFormation", "void, str name"),
    Sig(UndoMemory, "UndoMemory", "void"),
    Sig(AdvExplorer, "AdvExplorer", "void"),
    Sig(AdvExplorer, "ae", "void"),
    Sig(TTest, "TTest", "void, str teststr"),
    Sig(TTestf, "TTestf", "void"),
    Sig(SaveEdit, "SaveEdit", "void"),
    Sig(Nothing, "EdgeOfForever", "void"),
    Sig(TestAdventure, "TestAdventure", "void"),
    Sig(TestAdventureDebug, "TestAdventureDebug", "void"),
    Sig(SettlementCount, "SettlementCount", "void"),
    Sig(LSA, "LSA", "void"),
    Sig(GAIKAFD, "GAIKAFD", "void"),
    Sig(ESG, "ESG", "void, int idPlayer1, int idPlayer2"),
    Sig(GS, "GS", "void, int idPlayer"),
    Sig(CvarSet<1>, "cvar1", "void, int nNewValue"),
    Sig(CvarGet<1>, "cvar1", "int"),
    Sig(CvarSet<2>, "cvar2", "void, int nNewValue"),
    Sig(CvarGet<2>, "cvar2", "int"),
    Sig(TogglePtDraw, "TogglePtDraw", "void, int ptTypeToToggle"),
    Sig(RedrawView, "DisablePtDraw", "void"),
    Sig(RedrawView, "EnablePtDraw", "void"),
    Sig(GetAnimState, "Unit::GetAnimState", "int, Unit u"),
    Sig(ClearDecors, "ClearDecors", "void"),
    Sig(Nothing, "GenTransTables", "void"),
    Sig(GetItemFn, "GetItem", "void, str sItemID"),
    Sig(PlayersRelation<1, true>, "_PlayersAlly", "void, int p1, int p2"),
    Sig(PlayersRelation<0x20, true>, "_PlayersShareControl", "void, int p1, int p2"),
    Sig(PlayersRelation<0x10, true>, "_PlayersShareView", "void, int p1, int p2"),
    Sig(PlayersRelation<4, true>, "_PlayersShareSupport", "void, int p1, int p2"),
    Sig(PlayersRelation<1, false>, "_PlayersMakeEnemies", "void, int p1, int p2"),
    Sig(Chs, "_chs", "void, str season"),
    Sig(SetNextSeason, "_SetNextSeason", "void, str season"),
    Sig(Nothing, "IngameDebugSelected", "void"),
    Sig(Gmp, "gmp", "void"),
    Sig(BlurTerrain, "BlurTerrain", "void, int i"),
    Sig(ShowFlatTerrain, "ShowFlatTerrain", "void"),
    Sig(Clock, "clock", "str"),
    Sig(DbgSel, "_DbgSel", "void"),
};

// With no sink set, output goes to the console alone.
DebugPrintSink g_sink = nullptr;
void* g_sinkUser = nullptr;

}  // namespace

// Registers the rows one at a time and not as a block, so that a single row can be left out. The
// order of the table is kept.
int32_t RegisterDebugCommands(ScriptHost* host) {
  static const ScriptHandler kNoStandIn[1] = {};
  for (const ScriptApiRow& row : kRows) {
    // "selsq" answers the computer opponent's Squad type: a program without
    // the opponent leaves it out.
    if (row.signature && std::strcmp(row.signature, "Squad") == 0 && !host->FindType("Squad")) continue;
    RegisterScriptApiRows(host, &row, 1, kNoStandIn);
  }
  return 0;
}

// Gives the complete static table, including a row that registration may have skipped. The caller
// must not free it.
const ScriptApiRow* GetDebugCommandRows(size_t* count) {
  *count = std::size(kRows);
  return kRows;
}

// The object is made at first use, so other modules can fill in hooks during start-up without
// depending on initialisation order. Being static, its pointers begin as null, which the commands
// read as unavailable.
DebugCommandHooks& GetDebugCommandHooks() {
  static DebugCommandHooks hooks;
  return hooks;
}

// Replaces the earlier sink together with its user pointer; null switches it off. The pointer is
// kept, so what it refers to must last until the sink is changed.
void SetDebugPrintSink(DebugPrintSink sink, void* user) {
  g_sink = sink;
  g_sinkUser = user;
}

void DebugPrint(const char* line) {
  // The line is handed over as an argument, so text such as "100%" is printed as it stands.
  ConsolePrintf("%s", line);
  if (g_sink) g_sink(line, g_sinkUser);
}

void PrintNotAvailable(const char* name) { DebugPrintf("'%s' is not available yet", name); }

// Lists the commands whose hooks are empty, in table order. A command can be named more than once,
// since UndoMemory and GAIKAFD each depend on two hooks.
std::vector<std::string> DebugCommandsWithoutHooks() {
  const DebugCommandHooks& h = GetDebugCommandHooks();
  const AIHooks& ai = GetAIHooks();
  const struct {
    bool filled;
    const char* commands;
  } hooks[] = {
      {h.inEditor != nullptr, "UndoMemory, the editor's commands"},
      {h.toggleMapTools != nullptr, "Explorer"},
      {h.restoreEditorUI != nullptr, "TestLoad"},
      {h.saveEditorUI != nullptr, "TestSave"},
      {h.undoMemory != nullptr, "UndoMemory"},
      {h.openExplorer != nullptr, "AdvExplorer"},
      {h.changeSeason != nullptr, "_chs"},
      {h.testAdventure != nullptr, "TestAdventure"},
      {h.exportTranslations != nullptr, "GenTransGame"},
      {h.requestTestPlayToggle != nullptr, "switch"},
      {h.buildAreaAnalysis != nullptr, "LSA"},
      {h.enemySquadsInZone != nullptr, "ESG"},
      {h.aiStateName != nullptr, "GS"},
      {h.unitSquad != nullptr, "selsq"},
      {h.runSplash != nullptr, "Splash"},
      {h.openChooseDialog && h.chooseDialogAnswer && h.closeChooseDialog, "DumpObj"},
      {ai.gaikaAt != nullptr, "ESG, GS, GAIKAFD"},
      {ai.gaikaPoint != nullptr, "GAIKAFD"},
  };
  // Fifteen hooks have a row of their own and three share the DumpObj row, which makes 18; the two
  // AI hooks belong to another structure. Adding a hook stops the build until this table and the
  // number are brought up to date.
  static_assert(sizeof(DebugCommandHooks) == 18 * sizeof(void*), "every hook is listed above");
  std::vector<std::string> out;
  for (const auto& hook : hooks)
    if (!hook.filled) out.push_back(hook.commands);
  return out;
}

// Either setting is enough: the console or the debug keys.
bool DeveloperCommandsAllowed() { return g_config.console != 0 || g_config.debugKeys != 0; }

// Null means that the path may be used; otherwise the result names the refusal. Permission is
// tested before the path, so without console and debug keys even a good path gives ACCESSDENIED.
const char* CheckDeveloperPath(const char* path) {
  if (!path) return "BADPARAMS";
  if (!DeveloperCommandsAllowed()) return "ACCESSDENIED";
  return CheckGamePath(path);
}

std::string FormatGameClock(uint32_t ms) {
  // 3725000 ms are 3725 seconds and 62 minutes, shown as "1:02:05". Fractions of a second are cut
  // off, and hours are not wrapped at 24.
  const uint32_t s = ms / 1000, m = s / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u:%02u", m / 60, m % 60, s % 60);
  return text;
}

std::string DebugSaveFileName(const char* name, bool editor) {
  const std::string n = name ? name : "";
  if (editor) return "Scenarios/" + n;
  // The extension is added only when the name has no dot: "quick" becomes "quick.svg", while
  // "quick.bak" stays. In the editor the name gets the folder and no extension, and a null name
  // counts as empty.
  return n.find('.') == std::string::npos ? n + ".svg" : n;
}

// Changes one relation bit between two players in both directions. Numbers run from 1 to 16 and
// must differ; false means that nothing was changed.
bool SetPlayersRelationBit(int32_t p1, int32_t p2, uint32_t bit, bool set) {
  if (p1 < 1 || p1 > 16 || p2 < 1 || p2 > 16 || p1 == p2) return false;
  CZNPlayer* a = GetGamePlayer(p1 - 1);
  CZNPlayer* b = GetGamePlayer(p2 - 1);
  if (!a || !b) return false;
  auto apply = [&](CZNPlayer* from, CZNPlayer* to) {
    // Each side starts from its own word, so differing bits elsewhere are kept. With 0x21, setting
    // 0x10 gives 0x31, and clearing 1 gives 0x20.
    const uint32_t word = static_cast<uint32_t>(from->relations[to->ID()]);
    from->SetDiplomacy(to, static_cast<int32_t>(set ? word | bit : word & ~bit));
  };
  apply(a, b);
  apply(b, a);
  return true;
}

// Places n by n objects 55 units apart and returns how many stand. With n at 3 and x at 2500 the
// columns are at 2500, 2555 and 2610. A zero or negative n places nothing.
int32_t SpawnGrid(const char* cls, int32_t n, int32_t player, int32_t x, int32_t y) {
  int32_t placed = 0;
  if (!g_scRegistry) return 0;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      CZNScriptable* made = nullptr;
      CZNScriptObj* obj = nullptr;
      // obj stays null both when creation fails and when the class yields something other than a
      // map object, so one test below covers both.
      if (!g_scRegistry->CreateInstance(cls, &made)) obj = KindOf<CZNScriptObj>(made);
      // An object that cannot be made ends the placing.
      if (!obj) {
        // Frees an object of the wrong kind; deleting null does nothing. Objects placed before it
        // remain, and the count returned includes them.
        delete made;
        return placed;
      }
      obj->SetPlayer(player);
      // The outer index moves along x and the inner one along y, so an early end leaves complete
      // columns on the left and a partial one beside them.
      obj->SetPos(TPoint{x + 55 * i, y + 55 * j}, true, true);
      if (CZNUnit* unit = KindOf<CZNUnit>(obj))
        if (auto fn = GetAIHooks().registerObject) fn(unit);
      ++placed;
    }
  }
  return placed;
}
