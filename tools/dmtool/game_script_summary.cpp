/*
 * Reports the script-driven state of a run and carries out what scripts asked of the shell.
 * ServeScriptRequests takes its work from g_shell.requests, saving before it changes the map, so a
 * save requested together with a change still holds the old map. The other functions only read the
 * game or the view.
 */
#include "game_script_summary.h"

#include <cstdio>
#include <string>

#include "game/scriptapi/game_functions.h"
#include "game/scriptapi/store_bin.h"
#include "game/shell/game.h"
#include "game/shell/game_adv.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_time.h"
#include "game/shell/save_game.h"
#include "game/view/view.h"

void PrintScriptSummary(CZNGame* game) {
  std::printf("viewlock %d\n", game->IsViewLocked() ? 1 : 0);
  const uint16_t followed = game->GetFollowedUnit();
  if (followed == 0xFFFF) {
    std::printf("followed none\n");
  } else {
    std::printf("followed %u\n", unsigned(followed));
  }
  const auto& bin = ScriptObjStoreBin::Entries();
  std::printf("storebin %u", static_cast<unsigned>(bin.size()));
  for (uint16_t h : bin) std::printf(" %u", unsigned(h));
  std::printf("\nendgame \"%s\"\n", GetEndGameText().c_str());
}

bool GameRunHasEnded(CZNGame* game) {
  return game && game->IsGameOver() && game->GetGameTime().IsTickLimitReached();
}

bool ServeScriptRequests(CZNGame* game, uint32_t tick) {
  ShellRequests& r = g_shell.requests;
  // As the program's loop does, a save waits for an open conversation.
  if (r.save && !ConversationHoldsRequests()) {
    // While a conversation holds requests, the save flag stays set and a later call serves it.
    const std::string path = r.path;
    if (const char* err = SaveGame(path.c_str())) {
      std::printf("%s: %s\nError saving game\n", path.c_str(), err);
    } else {
      std::printf("saved %s tick %u gametime %u\n", path.c_str(), tick, game->GetGameTimeValue());
    }
    // Cleared after a failure too, so a failed save is not repeated every call.
    r.save = 0;
  }
  if (!r.changeMap) return false;
  // Copied because the request is cleared before ChangeMap uses the name.
  const std::string map = r.changeMapName;
  r.changeMap = 0;
  r.changeMapName.clear();
  game->Pause(0);
  game->HidePauseMenu();
  const char* err = game->ChangeMap(map.c_str());
  game->Resume(0);
  if (err) {
    std::printf("%s\nError changing map\n", err);
  } else {
    std::printf("changed map %s tick %u\n", map.c_str(), tick);
  }
  return true;
}

TRect FrameViewport(bool viewGiven, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!viewGiven && g_view) {
    // The frame is centred where the game's viewport is: a headless game
    // has no map window, so its viewport may have no size of its own.
    const TRect& v = g_view->GetViewport();
    // Bounds are inclusive, hence the + 1: left 0, right 1023 and width 640 give 512 - 320 = 192,
    // and the frame ends at 831.
    x = (v.left + v.right + 1) / 2 - width / 2;
    y = (v.top + v.bottom + 1) / 2 - height / 2;
  }
  return TRect{x, y, x + width - 1, y + height - 1};
}
