/*
 * Carries out the editor's commands and remembers its window layout across a test play.
 * OnEditorCommand is the entry: it finds the edit game and either acts at once, opens a dialog, or
 * posts a request that is served later by the game loop. SaveEditorUIState fills g_layout and
 * RestoreEditorUIState uses it up, so each restore needs a save before it. Explorer selections are
 * stored as paths and focus as control ids, because the windows are opened anew on the way back.
 */
#include "editor/editor_commands.h"

#include "editor/tools/tools_dialog.h"

#include "editor/edit_game.h"
#include "editor/edited_game_mount.h"
#include "editor/editor_key_filter.h"
#include "editor/explorer.h"
#include "editor/file_dlg.h"
#include "editor/integrity/test_window.h"
#include "editor/obj_props.h"
#include "editor/random_map_dlg.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "game/view/zoom_picture.h"
#include "game/gameplay/player.h"
#include "game/scriptapi/environment.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "gfx/cursor_manager.h"
#include "gfx/desktop.h"
#include "game/shell/app_main.h"
#include "game/view/minimap.h"
#include "ui/control.h"
#include "ui/text_w.h"

namespace {

// The game's adventure flag picks the folder the dialog starts in; quitAfter is passed along for
// the quit that waits on this save.
void OpenSaveAs(CZNEditGame* game, bool quitAfter) {
  OpenSaveDialog(game->GetGameData().adventure ? "adventures/" : "Scenarios/", "bfhp", quitAfter);
}

void NewGame(const char* folder) {
  // Emptied before the load is asked for, so values of the present game are not carried into the
  // new one.
  if (g_environment) g_environment->Clear();
  RequestLoadGame(folder);
}

// The current map's zoom map picture, made anew into its folder.
void WriteZoomMapFile(CZNEditGame* game) {
  static const char kPath[] = "CurrentMap/zoommap.bmp";
  // The old picture is removed first, so a failed build leaves no outdated one behind.
  if (FileExists(kPath)) FileDelete(kPath);
  if (const char* err = BuildZoomMapPicture(kPath)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s: %s", kPath, err);
  }
  // Marked even when the build failed, since the old picture may already have been deleted.
  game->SetModified();
}

void TestPlay(CZNEditGame* game) {
  // A template may not be saved in place, so it is first saved under the test play folder. If that
  // fails, the test play is not started.
  if (game->IsTemplate()) {
    if (const char* err = game->Save(kTestPlayFolder)) {
      GetLog()->Write("\r\n ");
      GetLog()->WriteLines("Saving the test copy: %s", err);
      return;
    }
  }
  // The adventure integrity test first: with errors counted its window stays
  // open and its "test anyway" button asks for the test play.
  if (RunIntegrityTestWindow() == 0) RequestTestPlayToggle();
}

// An open explorer window as a test play finds it.
struct ExplorerRecord {
  TShortRect rect;
  std::string path;  // the selected item's keys below the root
  // -1 when the focus was not on a control within this explorer.
  int32_t focusId = -1;
  // -1 unless the focused control was a text field.
  int32_t caret = -1;
};

struct SavedLayout {
  // True between a save and the restore that uses it; a second restore does nothing.
  bool saved = false;
  bool miniMap = false;
  TShortRect miniMapRect;
  bool tools = false;
  TShortRect toolsRect;
  int32_t toolsCollapsed = 0;
  int16_t toolsFullHeight = 0;
  bool toolsShown = true;
  std::vector<ExplorerRecord> explorers;
};
SavedLayout g_layout;

// The path of the selected explorer item, written with the keys the path
// lookup matches (id texts, else captions) so that it finds the item again.
std::string SelectedExplorerPath(CUITreeBrowser* browser) {
  CBrowseable* item = browser ? browser->GetSelectedItem() : nullptr;
  if (!KindOf<CUIAdvBrowseable>(item)) return std::string();
  std::string path;
  // Walks from the item up and puts each key in front, stopping before the root, which has no
  // parent. An item "b" under "a" gives "b", then "a/b".
  for (; item && item->GetParent(); item = item->GetParent()) {
    const auto* adv = KindOf<CUIAdvBrowseable>(item);
    const auto* tree = KindOf<CUITreeBrowseable>(item);
    const char* key = adv && adv->GetIdText() ? adv->GetIdText() : tree && tree->GetCaption() ? tree->GetCaption() : "";
    path = path.empty() ? key : std::string(key) + "/" + path;
  }
  return path;
}

// Searches depth first, testing each child before its own children. The root itself is not tested,
// and null means no window has the id.
CWindow* FindDescendant(CWindow* root, int32_t id) {
  for (CWindow* c = root->FirstChild(); c; c = c->Next()) {
    if (c->GetId() == id) return c;
    if (CWindow* hit = FindDescendant(c, id)) return hit;
  }
  return nullptr;
}

// A window counts as inside itself, which is why SaveEditorUIState also checks that the focus is
// not the explorer window.
bool IsInside(CWindow* w, CWindow* ancestor) {
  for (; w; w = w->Parent())
    if (w == ancestor) return true;
  return false;
}

}  // namespace

void SaveEditorUIState() {
  // Windows the toggle key hid come back first, so the layout kept is the
  // whole one.
  ShowEditorWindows(kEditorGroupAll, true);
  // Starts from an empty record, so explorers from an earlier save are not opened again.
  g_layout = SavedLayout();
  g_layout.saved = true;
  if (CZNMiniMap* m = GetMiniMap()) {
    g_layout.miniMap = true;
    g_layout.miniMapRect = m->Rect();
  }
  if (CZNMapToolsDlg* tools = GetMapToolsDlg()) {
    g_layout.tools = true;
    g_layout.toolsRect = tools->Rect();
    g_layout.toolsCollapsed = tools->m_collapsed;
    g_layout.toolsFullHeight = tools->m_fullHeight;
    // Visibility is kept apart from existence, so a hidden tools dialog comes back hidden and not
    // closed.
    g_layout.toolsShown = tools->HasStyle(kWsVisible);
  }
  CDesktop* desktop = GetAppDesktop();
  CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
  for (CUIAdvPropertyDlg* w : OpenExplorerDlgs()) {
    auto* explorer = KindOf<CUIAdvExplorerDlg>(w);
    if (!explorer) continue;
    ExplorerRecord r;
    r.rect = w->Rect();
    r.path = SelectedExplorerPath(explorer->GetBrowser());
    if (focus && focus != w && IsInside(focus, w)) {
      r.focusId = focus->GetId();
      if (auto* text = KindOf<CUITextW>(focus)) r.caret = text->GetCaret();
    }
    g_layout.explorers.push_back(r);
  }
}

void RestoreEditorUIState() {
  if (!g_layout.saved) return;
  // Cleared at the start, so the layout is applied once.
  g_layout.saved = false;
  CZNMiniMap* m = GetMiniMap();
  if (!g_layout.miniMap) {
    // The map was not open when the layout was saved, so one that is open now is closed.
    CloseMiniMap();
  } else if (m) {
    const TShortRect& r = g_layout.miniMapRect;
    SetMiniMapRect(r.left, r.top, r.right, r.bottom);
  }
  if (CZNMapToolsDlg* tools = g_layout.tools ? GetMapToolsDlg() : nullptr) {
    if (g_layout.toolsCollapsed) {
      CollapseToolsDialog();
      // Height and rectangle are put back after the collapse, so that the saved values stand over
      // whatever collapsing set.
      tools->m_fullHeight = g_layout.toolsFullHeight;
    }
    tools->SetRect(g_layout.toolsRect, true, true);
    if (!g_layout.toolsShown) tools->ModifyStyle(0, kWsVisible, true);
  }
  std::vector<ExplorerRecord> records;
  // The records move to a local list, which leaves g_layout empty and keeps the loop independent
  // of it while windows open.
  records.swap(g_layout.explorers);
  for (const ExplorerRecord& r : records) {
    CUIAdvExplorerDlg* dlg = OpenExplorerDlg(r.rect.left, r.rect.top);
    if (!dlg) continue;
    dlg->SetRect(r.rect, true, true);
    CUITreeBrowser* browser = dlg->GetBrowser();
    // An empty path means nothing suitable was selected; an item that no longer exists gives no
    // selection either, and the window still opens.
    CBrowseable* item = !r.path.empty() ? FindExplorerItem(browser, r.path.c_str()) : nullptr;
    if (auto* tree = KindOf<CUITreeBrowseable>(item)) {
      browser->SelectItem(tree->Node());
      browser->RevealItem(tree->Node(), true);
    }
    if (r.focusId == -1) continue;
    CWindow* control = FindDescendant(dlg, r.focusId);
    // Without the control or a desktop, the explorer stays open but takes no focus.
    if (!control || !dlg->Desktop()) continue;
    dlg->Desktop()->SetFocus(control);
    if (auto* text = KindOf<CUITextW>(control))
      if (r.caret >= 0) text->SetCaretPos(r.caret, true, false);
  }
}

void ToggleEditorMiniMap() {
  // An existing map is only shown or hidden, so it keeps its place; a new one is made just when
  // there is none.
  if (CZNMiniMap* m = GetMiniMap()) {
    if (m->GetStyle() & kUiVisible) m->ModifyStyle(0, kUiVisible, true);
    else m->ModifyStyle(kUiVisible, 0, true);
    return;
  }
  if (CDesktop* desktop = GetAppDesktop()) new CZNMiniMap(desktop);
}

// Slots lie on a diagonal 25 pixels apart, and a corner takes one only when both coordinates fall
// in the same step. With corners (0,0) and (30,40), slots 0 and 1 are taken and the result is
// (50,50); a corner at (30,60) gives 1 and 2 and takes none.
TShortPoint NextExplorerPosition(const std::vector<TShortPoint>& openCorners) {
  bool taken[64] = {};
  for (const TShortPoint& p : openCorners) {
    const int32_t i = p.x / 25;
    if (i >= 0 && i < 64 && p.y / 25 == i) taken[i] = true;
  }
  int32_t slot = 0;
  while (slot < 64 && taken[slot]) ++slot;
  // With all 64 slots taken, slot is 64 and the window goes to (1600,1600).
  return TShortPoint{int16_t(slot * 25), int16_t(slot * 25)};
}

// Cycles 1, 2, 3 and back to 1; a value outside these also gives 1.
int32_t NextEditorSeason(int32_t season) { return season == 1 ? 2 : season == 2 ? 3 : 1; }

void OnEditorCommand(uint32_t id) {
  CZNEditGame* game = GetEditGame();
  if (!game) return;
  switch (id) {
    case kEdCmdNewScenario: NewGame("packs/emptyscn"); break;
    case kEdCmdNewAdventure: NewGame("packs/emptyadv"); break;
    case kEdCmdOpenAdventure: OpenOpenDialog("adventures/", "bfhp"); break;
    case kEdCmdOpenScenario: OpenOpenDialog("Scenarios/", "bfhp"); break;
    case kEdCmdSave:
      // Neither a template nor a read-only pack can be written in place, so Save turns into Save
      // As for them.
      if (game->IsTemplate() || game->IsPackReadOnly()) OpenSaveAs(game, false);
      else RequestSaveGame(game->GetGameName());
      break;
    case kEdCmdSaveAs: OpenSaveAs(game, false); break;
    case kEdCmdTestPlay: TestPlay(game); break;
    case kEdCmdQuit: EditorQuit(game); break;
    case kEdCmdNextSeason:
      // The wait cursor stands while the season change runs, as the call finishes before the
      // cursor is set back.
      CursorManager::SetCursor("wait");
      game->SetEditorSeason(NextEditorSeason(game->GetSeason()));
      CursorManager::SetCursor("default");
      break;
    case kEdCmdZoomMap: WriteZoomMapFile(game); break;
    case kEdCmdMiniMap: ToggleEditorMiniMap(); break;
    case kEdCmdRandomMap: ShowRandomMapDialog(); break;
    case kEdCmdToolsDialog:
      ToggleMapToolsDialog();
      break;
    case kEdCmdExplorer: {
      // The first diagonal slot that no open explorer window's corner takes.
      std::vector<TShortPoint> corners;
      if (CDesktop* desktop = GetAppDesktop())
        for (CWindow* w = desktop->FirstChild(); w; w = w->Next())
          if (KindOf<CUIAdvExplorerDlg>(w)) corners.push_back(TShortPoint{w->Rect().left, w->Rect().top});
      const TShortPoint at = NextExplorerPosition(corners);
      OpenExplorerDlg(at.x, at.y);
      break;
    }
    case kEdCmdProperties: OpenSelectionObjProps(); break;
    case kEdCmdHideAll: ToggleEditorWindows(kEditorGroupAll, true); break;
    default: break;
  }
}

void EditorQuit(CZNEditGame* game) {
  if (!game) return;
  // 0 saves, 1 quits without saving and 2 cancels. Starting at 1 lets an unmodified game quit
  // without a question.
  int32_t answer = 1;
  if (game->IsModified())
    answer = AskYesNoCancel("You have made changes which are not saved. Do you want to save the map?", "editor");
  if (answer == 2) return;
  if (answer == 0) {
    if (game->IsTemplate() || game->IsPackReadOnly()) {
      // The dialog takes over with its quit-after flag set, so this call must return without
      // quitting.
      OpenSaveAs(game, true);
      return;
    }
    // Saved now, not requested: the quit ends the loop before a request
    // would be served, and a failed save must keep the editor open.
    if (game->Save(game->GetGameName().c_str())) {
      ShowEditorMessage("EditorIni/OkMsgBox.ini", "Error saving scenario/adventure file");
      return;
    }
  }
  game->Quit();
}

void CopyEditSettingsToGame(CZNEditGame* game, TZNBasicGameSettings* settings) {
  if (!game || !settings) return;
  settings->gamepath = game->GetGameName();
  settings->animatedecors = game->GetAnimations();
  settings->gamedata = game->GetGameData();
  const CZNPlayer* local = game->GetLocalPlayer();
  // Has to follow the copy of the game data, which would overwrite it. Without a local player
  // numbered 0 to 15, the start player from the game data stays.
  if (local && local->ID() >= 0 && local->ID() <= 15) settings->gamedata.start_player = local->ID();
  for (int32_t n = 0; n < 16; ++n) settings->playerdata[n] = *game->GetEditPlayerData(n);
}
