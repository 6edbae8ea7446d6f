/*
 * Decides how a game ends and carries out the consequences. PlayerDefeated takes one player's loss
 * or win, has MarkPlayersLost and DeclareWinners settle the others, and calls
 * EndGameForLocalPlayer if the local player was still playing. The player status ties these steps
 * together: only a player still at kPlayerPlaying can be marked as won or lost, so a repeated call
 * does not score or announce anyone twice. Once no human is playing, the remaining computer
 * players stop, the map is revealed outside adventures and the tick limit is set.
 */
#include "game/shell/victory.h"

#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/shell/ai_hooks.h"
#include "game/gameplay/notifications.h"
#include "game/gameplay/team_status.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/objects/script_obj.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_time.h"
#include "game/shell/profile_hooks.h"
#include "game/shell/game_screen.h"
#include "game/view/fog.h"
#include "game/view/object_visuals.h"
#include "persist/object_handles.h"
#include "text/language.h"
#include "game/gameplay/conv_natives.h"
#include "game/gameplay/conv_window.h"

namespace {

constexpr int32_t kParties = 8;

CZNPlayer* Player(int32_t n) { return GetGame() ? GetGame()->GetPlayer(n) : nullptr; }

// Player 3 gives 8, the bit tested against object flags. A number outside 0 to 15 gives 0, which
// matches no object and avoids an invalid shift.
uint32_t PlayerFlagOf(int32_t n) { return n >= 0 && n < 16 ? 1u << n : 0u; }

void StopPlayerOrders(int32_t n) {
  CZNMap* map = GetCurrentMap();
  if (map) AbortPlayerCommandsInArea(map, map->rect, PlayerFlagOf(n));
}

// The player's computer player object goes (its army stays).
void StopComputerPlayer(int32_t n) {
  if (GetAIHooks().stopPlayerAI) GetAIHooks().stopPlayerAI(n);
}

// The "player lost" notification with its text (which prints it on the
// console); the line is also kept in the record of printed lines.
void Notify(const char* pattern, const std::string& name) {
  // Stands in when no game translation is loaded, so the pattern still gets its name filled in.
  static CTranslationTable s_identity;
  CTranslationTable& t = g_gameTranslation ? *g_gameTranslation : s_identity;
  char line[512];
  t.Format(line, sizeof line, pattern, name.c_str());
  GetConsoleLines().push_back(line);
  ShowUserNotification("player lost", line, -1, -1);
}

}  // namespace

// Turns numbers into player objects for the overload that judges the team. A single number without
// a player fails the whole list, while an empty list is passed on as an empty team.
bool IsTeamValid(const std::vector<int32_t>& players) {
  std::vector<CZNPlayer*> team;
  for (int32_t n : players) {
    CZNPlayer* p = Player(n);
    if (!p) return false;
    team.push_back(p);
  }
  return IsTeamValid(team);
}

// On return the list holds just the players this call changed. Numbers without a player, those
// from 8 up and players no longer playing drop out, and so does a duplicate, because its first
// occurrence has already changed the status.
void MarkPlayersLost(std::vector<int32_t>* players) {
  std::vector<int32_t> marked;
  for (int32_t n : *players) {
    CZNPlayer* p = Player(n);
    if (!p || n >= kParties || p->status != kPlayerPlaying) continue;
    // The record keeps the power of the moment of defeat.
    CZNPlayerStats& stats = GetPlayerStatsRecord(n);
    stats.ComputePowerScore();
    stats.lost = 1;
    p->status = kPlayerLost;
    StopComputerPlayer(n);
    Notify("Player %s1 lost the game", p->playername);
    StopPlayerOrders(n);
    marked.push_back(n);
  }
  players->swap(marked);
}

// The winners are the members CollectTeamMembers gives for the player. Everyone else among the
// eight parties who is still playing loses.
void DeclareWinners(int32_t player, std::vector<int32_t>* winners) {
  winners->clear();
  if (GetGame()) GetGame()->CollectTeamMembers(player, winners);
  uint32_t winnerFlags = 0;
  for (int32_t n : *winners) {
    winnerFlags |= PlayerFlagOf(n);
    CZNPlayer* p = Player(n);
    // A team member who was beaten earlier keeps that status and score, but stays in the winners
    // list and still gets the "You won." text below.
    if (p && p->status == kPlayerPlaying) {
      GetPlayerStatsRecord(n).ComputePowerScore();
      p->status = kPlayerWon;
      StopComputerPlayer(n);
    }
  }
  if (CZNTeamStatus* status = GetTeamStatus()) {
    const std::string won = g_gameTranslation ? g_gameTranslation->Translate("You won.") : std::string("You won.");
    for (int32_t n : *winners)
      if (n >= 0 && n < kParties) status->SetStatus(n, won, 1);
    RefreshTeamStatus();
  }
  std::vector<int32_t> losers;
  for (int32_t n = 0; n < kParties; ++n) {
    const CZNPlayer* p = Player(n);
    // The flag test keeps the whole winning team out of the losers, whatever status its members
    // have.
    if (p && p->status == kPlayerPlaying && !(winnerFlags & PlayerFlagOf(n))) losers.push_back(n);
  }
  MarkPlayersLost(&losers);
}

// Cancels the orders of script objects that carry the player flag and lie in the area, edges
// included. The area is first clipped to the map, and nothing happens if no part of it remains.
void AbortPlayerCommandsInArea(CZNMap* map, const TRect& area, uint32_t playerFlag) {
  if (!map || !map->slots) return;
  TRect a = area;
  if (a.left < map->rect.left) a.left = map->rect.left;
  if (a.top < map->rect.top) a.top = map->rect.top;
  if (a.right > map->rect.right) a.right = map->rect.right;
  if (a.bottom > map->rect.bottom) a.bottom = map->rect.bottom;
  if (a.left > a.right || a.top > a.bottom) return;
  const int32_t rows = static_cast<int32_t>(map->SlotRows());
  // Slots are 256 units square and stored 128 to a row. An area from x 300 to 700 visits columns 1
  // and 2, since 300 / 256 is 1 and 700 / 256 is 2.
  for (int32_t row = a.top / 256; row <= a.bottom / 256 && row < rows; ++row) {
    for (int32_t col = a.left / 256; col <= a.right / 256 && col < 128; ++col) {
      MapSlot& cell = map->slots[row * 128 + col];
      // Passes over a slot without walking its list when its combined flags lack the player, so
      // flagUnion has to cover the objects in the list.
      if (!(cell.flagUnion & playerFlag)) continue;
      // A slot wholly inside the area needs no test of each position. With x from 300 to 767,
      // column 2 (512 to 767) can be whole, but column 1 (256 to 511) starts too early, so its
      // objects are checked one by one.
      const bool whole = col * 256 >= a.left && col * 256 + 255 <= a.right && row * 256 >= a.top &&
                         row * 256 + 255 <= a.bottom;
      // Collect first: clearing orders may move or delete objects.
      std::vector<uint16_t> handles;
      for (MapSlotObj* o = cell.first; o; o = o->next) {
        if (!(o->dwFlags & playerFlag)) continue;
        if (!whole && (o->x < a.left || o->x > a.right || o->y < a.top || o->y > a.bottom)) continue;
        CZNPersistent* p = o->AsPersistent();
        CZNScriptObj* so = p ? KindOf<CZNScriptObj>(p) : nullptr;
        if (so) handles.push_back(so->handle);
      }
      for (uint16_t h : handles) {
        // Looked up afresh for each handle, because clearing an earlier object's orders may have
        // deleted this one.
        CZNScriptObj* so = KindOf<CZNScriptObj>(GetObjectByHandle(h));
        if (!so) continue;
        so->ClearCommands(false);
        so->KillCommand(0);
      }
    }
  }
}

void CZNBasicGame::EndGameForLocalPlayer() {
  ++m_endGameCount;
  // The finished game goes into the current profile, except in the editor,
  // its test play and adventures.
  const CZNPlayer* local = GetLocalPlayer();
  const ProfileHooks& profiles = GetProfileHooks();
  if (local && profiles.recordGame && !g_shell.editor && !g_shell.testPlay && !IsAdventure()) {
    // A failure to record is only logged; the conversation and the menu are still dealt with.
    if (const char* err = profiles.recordGame(GetPlayerStatsRecord(local->ID()))) {
      GetLog()->Write("\r\n ");
      GetLog()->WriteLines("The finished game was not recorded in the player profile: %s", err);
    }
  }
  // An open conversation ends and its window goes.
  if (CZNConvWindow* conversation = GetCurrentConversation()) {
    conversation->Finish();
    conversation->Invalidate(nullptr, true);
    // Must come before the delete, while the pointer is still valid.
    ForgetConvWindow(conversation);
    delete conversation;
  }
  // The game menu closes and opens again as the end-of-game menu.
  ReopenGameMenu(GetUserInput());
}

// A nonzero `lost` means the player is beaten; zero means that the player's team wins. A player
// who is no longer playing is ignored, so a second report changes nothing.
void CZNBasicGame::PlayerDefeated(int32_t index, int32_t lost) {
  CZNPlayer* beaten = GetPlayer(index);
  if (!beaten || beaten->status != kPlayerPlaying) return;
  CZNPlayer* local = GetLocalPlayer();
  // Read before any status changes, since the calls below may mark the local player and the
  // end-of-game steps must run only if that player was still in the game.
  const bool localPlaying = local && local->status == kPlayerPlaying;
  if (lost) {
    std::vector<int32_t> list{index};
    MarkPlayersLost(&list);
    std::vector<int32_t> remaining;
    for (int32_t n = 0; n < kParties; ++n)
      if (m_players[n].status == kPlayerPlaying) remaining.push_back(n);
    // The game is decided when those left form a valid team. If players 0 and 1 remain and are
    // accepted together, DeclareWinners starts from player 0 and collects the team.
    if (IsTeamValid(remaining)) {
      // Target mode ends with the game.
      CancelPendingInputCommand(GetUserInput());
      SetGameOver(true);
      if (remaining.empty()) {
        if (local) StopPlayerOrders(local->ID());
      } else {
        std::vector<int32_t> winners;
        DeclareWinners(remaining.front(), &winners);
        bool won = false;
        for (int32_t w : winners) won = won || (local && w == local->ID());
        // Covers a local player whom DeclareWinners left at playing; others keep the result
        // already set.
        if (local && local->status == kPlayerPlaying) local->status = won ? kPlayerWon : kPlayerLost;
      }
      if (localPlaying) EndGameForLocalPlayer();
    } else if (local == beaten) {
      // The others play on, but for the beaten local player the game is over.
      SetGameOver(true);
      if (localPlaying) EndGameForLocalPlayer();
    }
  } else {
    SetGameOver(true);
    std::vector<int32_t> winners;
    DeclareWinners(index, &winners);
    if (localPlaying) EndGameForLocalPlayer();
  }
  // The game goes on while a human still plays.
  for (int32_t n = 0; n < kParties; ++n)
    if (m_players[n].status == kPlayerPlaying && m_players[n].control == 0) {
      // Returning here leaves the computer players running, the map unrevealed and the tick limit
      // unchanged.
      RefreshInputBars(GetUserInput());
      return;
    }
  for (int32_t n = 0; n < kParties; ++n)
    if (m_players[n].status == kPlayerPlaying) StopComputerPlayer(n);
  if (!IsAdventure()) {
    // The end-of-game map is revealed: fog and exploration display off.
    if (m_fogOfWar) {
      if (m_fog) {
        m_fog->VisibleOff();
        m_fog->ExplVisibleOff();
        RefreshFog();
      }
      InvalidateObjectVisuals();
    }
    // Cleared only after the test above, which needs the old value to know whether a fog display
    // must be switched off.
    m_fogOfWar = 0;
    if (CZNMap* map = GetCurrentMap())
      if (map->exploration) map->exploration->ExploreAll();
  }
  // The limit becomes the current tick count, now that no human is playing.
  SetTickLimit(m_gameTime.GetTickCounter());
  if (g_config.restartOnEndGame) RequestRestart();
  RefreshInputBars(GetUserInput());
}
