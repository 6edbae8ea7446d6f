/*
 * Turns a set-up menu's record and its eight rows into a settings object and hands that to the
 * menu frame. StartSetupGame drives the sequence: it checks for the map file, has
 * CollectSetupStartInput copy the menu's state, tests the seats' addresses and then calls
 * BuildGameSettings. A failure shows a message, switches the frame to another menu and returns the
 * error. The message box behind those failures is a replaceable function pointer, the one piece of
 * changeable state kept here.
 */
#include "frontend/setup_start.h"

#include <algorithm>
#include <cstdio>

#include "foundation/file_service.h"
#include "frontend/frontend_internal.h"
#include "frontend/main_menu.h"
#include "frontend/multiplayer_lobby.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "gfx/palette.h"
#include "net/game_shell.h"
#include "net/net_shell.h"
#include "sprites/color_routines.h"
#include "ui/message_box.h"

const char kRandomMapGameFolder[] = "Packs/RandomMap";

namespace {

void DefaultMessageBox(const char* text) {
  CDesktop* desktop = FrontEndDesktop();
  // Without a front-end desktop the modal box has no parent, so the text is dropped and the caller
  // simply carries on.
  if (!desktop) return;
  RunModalMessageBox(desktop, "menuini/okmsgbox.ini", text, 4098, nullptr, nullptr, GameControlRegistry, nullptr);
}

SetupMessageBoxFn g_messageBox = DefaultMessageBox;

// Diplomacy bits of allied players.
constexpr int32_t kCeaseFire = 0x1, kShareSupport = 0x4, kShareView = 0x10, kShareControl = 0x20;

}  // namespace

// Null falls back to the default, so g_messageBox is never null and ShowSetupMessage can call it
// unchecked.
void SetSetupMessageBox(SetupMessageBoxFn fn) { g_messageBox = fn ? fn : DefaultMessageBox; }

void ShowSetupMessage(const char* text) { g_messageBox(text); }

std::string MissingMapMessage(const std::string& name) {
  std::string text =
      frontend::Translate("You don't have the map file '%s1.bfhp' and can't participate in this game.", "");
  // The name goes in after translation, because a translated sentence may put the placeholder
  // elsewhere. It is a plain text replacement, so a percent sign in a map name does no harm; a
  // translation without the placeholder is shown as it is.
  const size_t at = text.find("%s1");
  if (at != std::string::npos) text.replace(at, 3, name);
  return text;
}

int32_t SetupPlayerColour(int32_t index) {
  const TColor& c = g_playerColors[(index >= 0 && index <= 12) ? index : 0];
  // Each component keeps its top five bits: red 255, green 128 and blue 8 become 31, 16 and 1,
  // which pack to 31744 + 512 + 1 = 32257.
  return ((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3);
}

void CollectSetupStartInput(const CZNUIMultiplayerGame& menu, SetupStartInput* out) {
  out->setup = menu.Setup();
  out->ownRow = menu.OwnRow();
  out->network = menu.HasShell();
  out->aiProfiles = menu.AIProfiles();
  for (int32_t r = 0; r < 8; ++r) {
    SetupStartRow& row = out->rows[r];
    row = SetupStartRow();
    row.present = menu.GetSlot(r, &row.name, &row.type, &row.colour, nullptr, &row.race, &row.team, &row.bonus);
    // A second reset drops whatever GetSlot may have written before it answered false, so an
    // absent row holds exactly the defaults of SetupStartRow.
    if (!row.present) row = SetupStartRow();
    if (CNGameShell* shell = menu.Shell()) {
      // Rows and session slots are numbered separately; indexmap leads from the row to the slot,
      // and the mask keeps the result within 0 to 7.
      const uint16_t slot = menu.Setup().indexmap[r] & 7;
      // Family 2 is AF_INET. A row whose slot has another family, or lies beyond the session's
      // slots, keeps address 0.
      if (row.present && slot < shell->SlotCount() && shell->Record(slot).address.Family() == 2) {
        CTCPAddr a;
        a.SetSockAddr(shell->Record(slot).address);
        row.address = a.GetHost();
      }
    }
  }
  // The own seat is where the other players reach it: the address the
  // session saw (it may be another of this machine's addresses than the
  // first), else the first one.
  if (CNGameShell* shell = menu.Shell()) out->ownAddress = shell->OwnSeatHost();
  if (menu.HasShell() && !out->ownAddress)
    if (CSockShell* net = GetNetShell())
      if (!net->LocalAddresses().empty()) out->ownAddress = net->LocalAddresses().front();
}

bool SetupSeatsReachable(const SetupStartInput& in) {
  if (!in.network) return true;
  uint32_t hosts[8] = {};
  for (int32_t r = 0; r < 8; ++r) {
    const SetupStartRow& row = in.rows[r];
    // The own seat uses ownAddress rather than its row's address, the same choice
    // BuildGameSettings makes when it fills ipaddresses. Computer, closed and absent rows stay 0.
    if (row.present && row.type == kSetupSlotHuman) hosts[r] = r == in.ownRow ? in.ownAddress : row.address;
  }
  return UnreachableSeats(hosts) == 0;
}

const char* BuildGameSettings(const SetupStartInput& in, TZNBasicGameSettings** out) {
  *out = nullptr;
  const TZNGameSetup& setup = in.setup;
  const std::string folder = setup.randommap ? kRandomMapGameFolder : setup.mapname;
  TZNBasicGameSettings* s = nullptr;
  if (const char* err = CreateGameSettings(folder.c_str(), &s, in.network ? kGameTypeMulti : kGameTypeSingle,
                                           nullptr)) {
    // The call may have left an object behind along with its error; it is freed here, and *out is
    // still null from the start.
    delete s;
    return err;
  }
  // Neither an error nor an object counts as an error too, so a null return from this function
  // comes with a usable *out.
  if (!s) return ERR_UNKNOWN;
  s->gamedata.adventure = 0;
  s->gamedata.single_only = 1;
  s->gamedata.victory_condition = setup.victorycond;
  s->gamedata.victory_threshold = setup.victorytreshold;
  s->gamedata.season = setup.season;
  s->animatedecors = 1;
  s->random = setup.randommap ? 1 : 0;
  s->gamepath = folder;
  s->worldpop = setup.worldpop;
  s->startinggold = setup.startinggold;
  s->gamespeed = setup.gamespeed;
  // The record stores these two options as negatives, so they are inverted: nofogofwar 0 gives
  // fogofwar 1.
  s->fogofwar = setup.nofogofwar == 0 ? 1 : 0;
  s->exploration = setup.noexploration == 0 ? 1 : 0;
  if (auto* g = KindOf<TZNGameSettings>(s)) {
    g->colorize = 0;
    g->syncseed = static_cast<int32_t>(setup.seed);
    g->normalseed = 0;
  }
  // The random map's template, size (8192 doubled per index step) and the
  // features the set-up turned off; decorations, shipyards and trees always
  // stay on. Each seated player's team and race follow below.
  TZNRandomMapSettings& rm = s->rmsettings;
  if (setup.randommap) rm.templ = setup.mapname;
  // The clamp bounds the shift: indices 0, 1 and 2 give 8192, 16384 and 32768, and an index of 7
  // counts as 2.
  rm.mapsize = 8192 << std::clamp(setup.mapsize, 0, 2);
  static constexpr struct {
    int32_t which;
    uint32_t bit;
  } kFeatureSwitches[] = {
      {TZNRandomMapSettings::kNoItemholders, 0x200}, {TZNRandomMapSettings::kNoOutposts, 0x20},
      {TZNRandomMapSettings::kNoRuins, 0x10},        {TZNRandomMapSettings::kNoStonehenge, 0x8},
      {TZNRandomMapSettings::kNoStrongholds, 0x80},  {TZNRandomMapSettings::kNoTeleports, 0x2},
      {TZNRandomMapSettings::kNoTeutontents, 0x4},   {TZNRandomMapSettings::kNoVillages, 0x40},
      {TZNRandomMapSettings::kNoWildlife, 0x100},
  };
  for (int32_t& sw : rm.switches) sw = 0;
  // A switch receives the masked bit itself, not 1: flags 0x22 set the outposts switch to 0x20 and
  // the teleports switch to 0x2. Code that reads a switch must test for nonzero.
  for (const auto& f : kFeatureSwitches) rm.switches[f.which] = static_cast<int32_t>(setup.randommapflags & f.bit);
  // These are the values of a seat nobody takes; the player loop below overwrites them only for
  // seats held by a human or a computer from the rows.
  for (int32_t k = 0; k < 8; ++k) {
    rm.teams[k] = -1;
    rm.race[k] = TZNRandomMapSettings::kNoPlayer;
  }

  int32_t teams[16];
  // 0xFF means no team. Entries 8 to 15, closed seats and computer players fixed by the map keep
  // it, so the relations loop never allies them.
  for (int32_t& t : teams) t = 0xFF;
  // Counts set-up rows separately from the player index k, because a computer player fixed by the
  // map uses up no row. If player 0 is such a one, row 0 seats player 1, and an own row of 0 makes
  // start_player 1.
  int32_t row = 0;
  for (int32_t k = 0; k < 8; ++k) {
    CZNPlayerData& p = s->playerdata[k];
    if (p.control == 1) {
      // A computer player fixed by the map keeps its settings.
      p.bonus = -1;
      continue;
    }
    if (row == in.ownRow) s->gamedata.start_player = k;
    const SetupStartRow& slot = in.rows[row & 7];
    const bool present = slot.present;
    const int32_t type = present ? slot.type : kSetupSlotClosed;
    p.id = k;
    p.name = present ? slot.name : std::string();
    p.color = SetupPlayerColour(present ? (slot.colour > 12 ? 0 : slot.colour) : 0);
    // The nobonus option counts only in a network game; a single-player set-up keeps the bonus of
    // each row.
    p.bonus = (setup.nobonus && in.network) ? -1 : (present ? slot.bonus : -1);
    const int32_t race = present ? slot.race : 0xFF;
    // A race outside 0 to 2 leaves the one the created settings already had.
    if (race >= 0 && race <= 2) p.race = race;
    if (type == kSetupSlotComputer) {
      p.control = 1;
      p.difficulty = setup.difficulty[row & 7] + 1;
      const size_t profile = setup.profile[row & 7];
      // A profile index past the end of the list gives an empty AI name instead of reading outside
      // the vector.
      p.AI = profile < in.aiProfiles.size() ? in.aiProfiles[profile] : std::string();
    } else if (type == kSetupSlotHuman) {
      p.control = 0;
    } else {
      p.control = 4;
    }
    // Control 4 covers closed and absent rows and any type that is neither human nor computer.
    // Such a seat gets race 2 whatever was set above, and no team.
    if (p.control == 4) {
      p.race = 2;
    } else {
      teams[k] = present ? slot.team : 0xFF;
      // The narrowing turns team 0xFF into -1, the same value an empty seat has in rm.teams.
      rm.teams[k] = static_cast<int8_t>(teams[k]);
      rm.race[k] = static_cast<uint8_t>(race);
      p.real = 1;
    }
    if (auto* multi = KindOf<TZNGameMultiSettings>(s); multi && p.control == 0) {
      const uint32_t ip = row == in.ownRow ? in.ownAddress : slot.address;
      multi->ipaddresses[k] = ip;
      char line[64];
      std::snprintf(line, sizeof line, "\nAdded player: %u.%u.%u.%u\n", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255,
                    ip & 255);
      frontend::Log("%s", line);
    }
    ++row;
  }

  // Allies get cease-fire and shared view in every case, which is 0x11; with shared control and
  // shared support both on, the mask is 0x35.
  const int32_t allied = kCeaseFire | kShareView | (setup.sharedcontrol ? kShareControl : 0) |
                         (setup.sharedsupport ? kShareSupport : 0);
  for (int32_t i = 0; i < 16; ++i) {
    for (int32_t j = i + 1; j < 16; ++j) {
      CZNPlayerData& a = s->playerdata[i];
      CZNPlayerData& b = s->playerdata[j];
      // Each pair is visited once and written in both directions, which keeps the relations
      // symmetric. Teams 0 and 0xFF ally nobody: with teams 2, 0, 2, 0, players 0 and 2 become
      // allies while 1 and 3 do not.
      if (i < 8 && j < 8 && teams[i] == teams[j] && teams[i] != 0 && teams[i] != 0xFF) {
        a.relations[j] = allied, b.relations[i] = allied;
        a.allied = 1, b.allied = 1;
      } else {
        a.relations[j] = 0, b.relations[i] = 0;
      }
    }
  }
  *out = s;
  return nullptr;
}

const char* StartSetupGame(CZNUIMultiplayerGame* menu) {
  const TZNGameSetup& setup = menu->Setup();
  const std::string map = setup.mapname;
  const char* err = nullptr;
  // The set-up's map name carries no extension, so it is added here. For a random map the name is
  // a template, and no such file is looked for.
  if (!setup.randommap && !FileExists((map + ".bfhp").c_str())) err = ERR_FILENOTFOUND;
  TZNBasicGameSettings* settings = nullptr;
  if (!err) {
    SetupStartInput in;
    CollectSetupStartInput(*menu, &in);
    if (!SetupSeatsReachable(in)) {
      // A seat no datagram could reach: no game, and the way out. The
      // host's repeated start messages are not answered again meanwhile.
      menu->SetStarting();
      frontend::Log("The game cannot start: %s", "two of its players share one address");
      ShowSetupMessage(SeatAddressMessage().c_str());
      if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIMultiplayerLobby(g_menuFrame));
      return NET_ERR_SEATADDRESS;
    }
    err = BuildGameSettings(in, &settings);
  }
  if (err) {
    // A map this machine lacks, or settings that cannot be built, start
    // nothing: the player is told and goes back to the main menu.
    ShowSetupMessage(MissingMapMessage(setup.randommap ? kRandomMapGameFolder : map).c_str());
    if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
    return err;
  }
  // With no frame to take the settings they are freed here, and the call still returns null.
  if (g_menuFrame) g_menuFrame->StartGame(settings);
  else delete settings;
  g_shell.editor = false;
  menu->SetStarting();
  return nullptr;
}
