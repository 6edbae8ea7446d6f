// The editor game: Edit::Init, Edit::Start, Edit::Play, Edit::End and
// Edit::Done over the basic game's sequence.
//
// The basic game already loads the map with its grids and objects, the view
// and the console; the editor adds the working pack (the mount operations
// are replaced, edited_game_mount.cpp), its player set-ups, the bars and
// the status lines, and keeps every simulation clock still: the frame runs
// the thread managers only up to the elapsed real time, so object
// animations move while no command tick ever starts.
#include "editor/edit_game.h"

#include "editor/explorer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/editor_bar.h"
#include "editor/edited_game_mount.h"
#include "editor/editor_key_filter.h"
#include "editor/conv_panel.h"
#include "editor/item_holders.h"
#include "editor/obj_props.h"
#include "editor/random_map_dlg.h"
#include "editor/tools/default_tool.h"
#include "editor/tools/edit_undo.h"
#include "editor/tools/template_library.h"
#include "editor/tools/tool_hooks.h"
#include "editor/tree_browser.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/tool_wnd.h"
#include "editor/tools/tools_dialog.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"
#include "game/shell/shell_services.h"
#include "foundation/translation_table.h"
#include "game/gameplay/notes.h"
#include "game/hud/action_shortcuts.h"
#include "game/hud/console.h"
#include "game/hud/user_input.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/map_edit_hooks.h"
#include "game/map/map_objects_file.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/view/decor_types.h"
#include "game/view/entity_cache.h"
#include "game/view/fog.h"
#include "game/view/game_wnd.h"
#include "game/view/minimap.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "sprites/color_routines.h"
#include "sprites/palette_shader_cache.h"
#include "persist/thread_manager.h"
#include "text/language.h"

namespace {

CUIAdvPropertyPanel* FrontExplorerPanel() {
  const std::vector<CUIAdvPropertyDlg*>& dlgs = OpenExplorerDlgs();
  for (auto it = dlgs.rbegin(); it != dlgs.rend(); ++it)
    if (*it && (*it)->GetPanel()) return (*it)->GetPanel();
  return nullptr;
}

// The properties frames showing that object alone go (a dialog of several
// objects stays and shows the others).
void CloseObjPropsOf(uint16_t handle) {
  std::vector<CObjPropsFrame*> doomed;
  for (CObjPropsFrame* frame : ObjPropsFrames()) {
    CObjPropsDlg* dlg = frame ? frame->GetDlg() : nullptr;
    if (dlg && dlg->Objects().size() == 1 && dlg->Objects().front() == handle) doomed.push_back(frame);
  }
  for (CObjPropsFrame* frame : doomed) delete frame;
}

void InstallEditorToolWiring() {
  EditorToolHooks& tools = GetEditorToolHooks();
  tools.itemHolderPlaced = [](CZNMapObj* o) { OnItemHolderPlaced(KindOf<CZNScriptObj>(o)); };
  tools.itemHolderDeleted = [](CZNMapObj* o) { OnItemHolderDeleted(KindOf<CZNScriptObj>(o)); };
  tools.selectItemHolderItem = [](CZNMapObj* o) { SelectItemHolderItem(KindOf<CZNScriptObj>(o)); };
  tools.openObjProps = [](const std::vector<uint16_t>& handles, int32_t page, int32_t) {
    if (!handles.empty()) OpenObjPropsDlg(handles, nullptr, page);
  };
  tools.closeObjPropsOf = [](CZNMapObj* o) {
    if (o) CloseObjPropsOf(o->handle);
  };
  tools.stampSettlementTemplate = [](const std::string& name, int32_t x, int32_t y, int32_t player) {
    EditorTemplateLibrary* library = GetEditorTemplateLibrary();
    return library && library->Place(name, x, y, player) == nullptr;
  };
  SetObjPropsSelectionSource(GetToolSelection);
  GetEditorWindowHooks().deleteFolderIn = DeleteExplorerFolderIn;
  GetEditorWindowHooks().checkScript = []() {
    CUIAdvPropertyPanel* panel = FrontExplorerPanel();
    return panel && RunScriptCheckAction(panel);
  };
}

void RemoveEditorToolWiring() {
  GetEditorToolHooks() = EditorToolHooks();
  SetObjPropsSelectionSource(nullptr);
  GetEditorWindowHooks().deleteFolderIn = nullptr;
  GetEditorWindowHooks().checkScript = nullptr;
}

void LogError(const char* where, const char* err) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s: %s", where, err);
}

std::string TranslateTemplate(const std::string& text) {
  return g_gameTranslation ? g_gameTranslation->Translate(text.c_str(), "map template") : text;
}

std::vector<CWindow*> g_pendingDeletes;
EditorObservers g_observers;
// The viewport at the last frame: a scroll moves the current tool's pointer
// with the view (keys scroll the view while a tool is current).
TRect g_lastViewport{0, 0, -1, -1};

void FollowViewScroll() {
  if (!g_view) return;
  const TRect vp = g_view->GetViewport();
  const bool known = g_lastViewport.right >= g_lastViewport.left;
  if (known && (vp.left != g_lastViewport.left || vp.top != g_lastViewport.top))
    if (CZNToolWnd* tool = GetCurrentMapTool()) tool->OnViewScrolled(vp.left - g_lastViewport.left, vp.top - g_lastViewport.top);
  g_lastViewport = vp;
}

void DeletePendingWindows() {
  std::vector<CWindow*> windows;
  windows.swap(g_pendingDeletes);
  for (CWindow* w : windows) delete w;
}

}  // namespace

EditorObservers& GetEditorObservers() { return g_observers; }

void ScheduleEditorWindowDelete(CWindow* window) {
  if (window && std::find(g_pendingDeletes.begin(), g_pendingDeletes.end(), window) == g_pendingDeletes.end())
    g_pendingDeletes.push_back(window);
}

bool DeleteExplorerFolderIn(CWindow* window) {
  auto* tree = dynamic_cast<CUITreeBrowser*>(window);
  if (!tree) return false;
  auto* item = dynamic_cast<CUIAdvDeleteAllBrowseable*>(tree->GetSelectedItem());
  if (!item || !item->GetAction()) return false;
  item->GetAction()(item);
  return true;
}

CZNEditGame::CZNEditGame() = default;

CZNEditGame::~CZNEditGame() {
  if (m_packService) ReleaseEditedGamePack(this);
}

CZNEditGame* GetEditGame() { return dynamic_cast<CZNEditGame*>(GetGame()); }

bool CZNEditGame::IsTemplate() const { return m_gameName == "packs/emptyadv" || m_gameName == "packs/emptyscn"; }

const char* CZNEditGame::InitGame() {
  const char* err = CZNBasicGame::InitGame();
  m_modified = false;
  // The editor's keys (window groups, tool actions) come before the game's.
  if (CSystem* system = GetAppSystem()) InstallEditorKeyFilter(system->GetQueue());
  return err;
}

const char* CZNEditGame::Start(TZNBasicGameSettings* settings) {
  if (const char* err = CZNBasicGame::Start(settings)) return err;
  LoadPlayerColors();
  for (int32_t n = 0; n < 16; ++n) m_playerSetups[n] = settings->playerdata[n];
  LoadSequenceList(1);
  // The settlement template library of the tools (template buildings and
  // the ground the brushes stamp again).
  LoadEditorTemplateLibrary();
  InstallEditorToolWiring();
  delete GetEditUndo();
  SetEditUndo(new CZNEditUndo(0x400000));
  g_lastViewport = TRect{0, 0, -1, -1};
  GetEditorWindowHooks().mapToolsDialog = []() -> CWindow* { return GetMapToolsDlg(); };
  GetEditorWindowHooks().toolTreeAction = ToolTreeAction;
  GetMapEditHooks().objectRemoved = EditorOnObjectRemoved;
  GetMapEditHooks().deleteSettlementWithBuildings = DeleteSettlementWithBuildings;
  CreateMapToolsDlg();
  if (g_gameNotes) {
    g_gameNotes->Clear();
    g_gameNotes->Load("CurrentGame/Notes.xml", true, true);
  }
  FogOfWarOff();
  if (m_fog) m_fog->ExplVisibleOff();
  if (StrICompare(m_gameName.c_str(), "packs/emptyadv") == 0 || StrICompare(m_gameName.c_str(), "packs/emptyscn") == 0)
    TranslateTemplateTexts();
  m_started = true;
  m_firstFrame = 0xFFFFFFFFu;
  // A working pack kept across a test play brings its unsaved state back.
  if (TakeKeptModifiedFlag()) m_modified = true;
  if (g_observers.started) g_observers.started(this);
  return nullptr;
}

void CZNEditGame::TranslateTemplateTexts() {
  for (CZNPlayerData& p : m_playerSetups) p.name = TranslateTemplate(p.name);
  for (int32_t n = 0; n < 16; ++n) m_players[n].playername = m_playerSetups[n].name;
  m_gameData.name = TranslateTemplate(m_gameData.name);
  m_gameData.author = TranslateTemplate(m_gameData.author);
  m_gameData.description = TranslateTemplate(m_gameData.description);
  m_mapData.name = TranslateTemplate(m_mapData.name);
  MapList maps;
  if (!EnumerateMaps("CurrentGame/Maps/", &maps)) m_mapList = std::move(maps);
}

const char* CZNEditGame::End() {
  DeletePendingWindows();
  // The tool goes first: its previews are map objects of the map that ends.
  CloseToolsDialog();
  GetEditorWindowHooks().mapToolsDialog = nullptr;
  GetEditorWindowHooks().toolTreeAction = nullptr;
  GetMapEditHooks() = MapEditHooks();
  RemoveEditorToolWiring();
  FreeEditorTemplateLibrary();
  delete GetEditUndo();
  SetEditUndo(nullptr);
  // No properties frame or random map dialog outlives the editor's objects.
  CloseAllObjPropsFrames();
  DestroyRandomMapDialog();
  const char* err = CZNBasicGame::End();
  // The explorer windows go before their items: an item is freed only once
  // no tree shows it and no panel of it is open.
  CloseAllExplorerDlgs();
  DeleteEditorTreeItems();
  m_started = false;
  return err;
}

const char* CZNEditGame::DoneGame() {
  const char* err = CZNBasicGame::DoneGame();
  if (CSystem* system = GetAppSystem()) RemoveEditorKeyFilter(system->GetQueue());
  GetActionShortcuts().Clear();
  return err;
}

void CZNEditGame::LoadSequenceList(int32_t source) {
  TZNSequenceList& list = source == 1 ? m_gameSequences : m_mapSequences;
  int32_t& state = source == 1 ? m_gameSequencesState : m_mapSequencesState;
  const char* path = SequencesFilePath(source);
  const char* err = LoadSequences(&list, source);
  state = !err ? 1 : FileExists(path) ? 2 : 0;
  if (state == 2) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s: %s; it is kept as it is", path, err);
  }
  if (err) list.clear();
}

const char* CZNEditGame::SaveSequenceList(int32_t source) {
  const TZNSequenceList& list = source == 1 ? m_gameSequences : m_mapSequences;
  const int32_t state = source == 1 ? m_gameSequencesState : m_mapSequencesState;
  if (state == 2 || (state == 0 && list.empty())) return nullptr;
  // "CurrentGame/sequences/": made when missing (a folder that exists
  // already answers an error that does not matter; the write reports one
  // that does).
  std::string folder = SequencesFilePath(source);
  folder.resize(folder.rfind('/'));
  const size_t up = folder.rfind('/');
  FileMakeDir(folder.substr(0, up + 1).c_str(), folder.substr(up + 1).c_str());
  return SaveSequences(list, source);
}

const char* CZNEditGame::Frame() {
  DeletePendingWindows();
  const uint32_t now = RealTimeNow();
  if (m_firstFrame == 0xFFFFFFFFu) m_firstFrame = now;
  const uint32_t elapsed = now - m_firstFrame;
  m_lastElapsed = elapsed;
  if (m_realThreads) m_realThreads->RunUntil(elapsed);
  if (m_localThreads) m_localThreads->RunUntil(elapsed);
  if (m_syncThreads) m_syncThreads->RunUntil(elapsed);
  FollowViewScroll();
  if (m_mapWindow) m_mapWindow->Update();
  ++m_frameCounter;
  return nullptr;
}

const char* CZNEditGame::ChangeMap(const char* mapName) {
  if (!mapName) return ERR_BADPARAMS;
  // The map being left must reach the working pack first: a failed save
  // keeps the editor on it, so nothing edited is lost.
  if (const char* err = SaveMap()) {
    LogError("Saving the map", err);
    ShellShowMessageBox("Error", "The map could not be saved: the editor stays on it.", 0);
    return err;
  }
  // The tool's previews and the undo history belong to the map that goes.
  DeleteCurrentMapTool();
  delete GetEditUndo();
  SetEditUndo(new CZNEditUndo(0x400000));
  DoneData();
  const char* err = InitData(mapName, 1, m_season ? m_season : 1);
  m_gameData.last_edited_map = mapName;
  UpdateToolStatus();
  return err;
}

const char* CZNEditGame::Save(const char* name) {
  const char* err = SaveAdventureAs(this, name);
  if (g_observers.saved) g_observers.saved(name ? name : "", err);
  return err;
}
const char* CZNEditGame::Load(const char* name) { return EditLoad(this, name); }

const char* CZNEditGame::MountGameFolder(const char* path) { return MountEditedGame(this, path); }

const char* CZNEditGame::UnmountGameFolder() {
  UnmountMap();
  const char* err = UnmountEditedGame(this);
  m_gameName.clear();
  return err;
}

const char* CZNEditGame::InitData(const std::string& startMap, int32_t loadObjects, int32_t season) {
  const char* err = CZNBasicGame::InitData(startMap, loadObjects, season);
  LoadSequenceList(0);
  if (g_mapNotes) {
    g_mapNotes->Clear();
    g_mapNotes->Load("CurrentMap/Notes.xml", true, false);
  }
  FogOfWarOff();
  if (m_fog) m_fog->ExplVisibleOff();
  return err;
}

const char* CZNEditGame::SaveMap() {
  CZNMap* map = GetCurrentMap();
  if (!m_mapMounted || !map) return ERR_NOTFOUND;
  // The notes go back in the list form they were read in: every note the
  // editor loaded is written again.
  if (g_mapNotes) {
    if (const char* err = g_mapNotes->WriteXml("CurrentMap/Notes.xml", true)) return err;
  }
  if (const char* err = SaveSequenceList(0)) return err;
  if (const char* err = m_mapData.WriteMapDescription("CurrentMap/map.xml")) return err;
  if (const char* err = map->SaveGrids("CurrentMap/terrain")) return err;
  // Preview objects of the placement tool are no part of the map.
  auto* placing = KindOf<CZNObjPlaceTool>(GetCurrentMapTool());
  if (placing) placing->TakeOffPreviews();
  const char* err = ExportObjects(map, "CurrentMap/map.obj.xml");
  if (placing) placing->PutBackPreviews();
  return err;
}

const char* CZNEditGame::CreateGameScreen() {
  if (const char* err = CZNBasicGame::CreateGameScreen()) return err;
  // The editor's own bars take the place of the game's.
  if (m_userInput) m_userInput->DestroyBars();
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return nullptr;
  const TShortRect d = desktop->Rect();
  const int32_t width = d.right - d.left + 1, height = d.bottom - d.top + 1;
  if (!m_toolLine) m_toolLine = new CZNTextLine(10, height - 30, m_consoleFont, 0);
  if (!m_brushLine) m_brushLine = new CZNTextLine(width - 100, height - 40, m_consoleFont, 0);
  if (!m_infoBar) m_infoBar = CreateEditorBar(desktop, "EditorIni/infobareditor.ini", d.bottom - 53, d.bottom);
  if (!m_commandBar) m_commandBar = CreateEditorBar(desktop, "EditorIni/cmdbareditor.ini", d.top, d.top + 79);
  if (!GetMiniMap()) new CZNMiniMap(desktop);
  return nullptr;
}

const char* CZNEditGame::DestroyGameScreen() {
  CloseMiniMap();
  delete m_commandBar;
  m_commandBar = nullptr;
  delete m_infoBar;
  m_infoBar = nullptr;
  delete m_toolLine;
  m_toolLine = nullptr;
  delete m_brushLine;
  m_brushLine = nullptr;
  return CZNBasicGame::DestroyGameScreen();
}

void CZNEditGame::SetToolLineText(const char* text) {
  if (m_toolLine) m_toolLine->SetText(text ? text : "");
}

void CZNEditGame::SetBrushLineText(const char* text) {
  if (m_brushLine) m_brushLine->SetText(text ? text : "");
}

TRect CenteredViewport(const TRect& viewport, TPoint p) {
  const int32_t w = viewport.right - viewport.left + 1, h = viewport.bottom - viewport.top + 1;
  const int32_t left = (p.x - w / 2) / 4 * 4;
  const int32_t top = p.y - h / 2;
  return TRect{left, top, left + w - 1, top + h - 1};
}

void CZNEditGame::CenterViewOnObject(const CZNScriptObj* object) {
  if (!object || !g_view) return;
  const TPoint p = object->GetPos();
  const CZNMap* map = GetCurrentMap();
  const TPoint screen{p.x, p.y * 181 / 256 - (map ? map->GetHeight(p) : 0)};
  g_view->SetViewport(CenteredViewport(g_view->GetViewport(), screen), nullptr);
}

const char* CZNEditGame::SetEditorSeason(int32_t season) {
  if (season == 0 || season == m_season) return nullptr;
  if (season < 1 || season > 3) return ERR_BADPARAMS;
  if (g_scRegistry && UseEntitySeason(season)) g_scRegistry->ResetEntities();
  delete g_paletteShaderCache;
  g_paletteShaderCache = new CPaletteShaderCache();
  m_season = season;
  m_gameData.season = season;
  const char* first = LoadGameTerrainTypes();
  if (const char* err = LoadDecors("assets/decors/decors.ini", season); err && !first) first = err;
  RefreshViewDecors();
  if (g_view) g_view->RebuildTerrain();
  return first;
}
