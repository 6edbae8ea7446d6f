/*
 * Finds network games, lists them and turns a choice into a set-up menu with a connected game
 * shell. Two locators search in rounds, one on the local network and one at a typed address, and
 * LocatorEvent passes their events to the lobby while it is the current menu. Joining makes the
 * set-up menu first and keeps it pending until the joined event brings its shell; hosting makes
 * menu and shell in one go. The command-line functions take the same two routes without a lobby,
 * with their own event callback and, for a join, their own loop. Both routes start the front-end
 * network before they make a locator or shell.
 */
#include "frontend/multiplayer_lobby.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/hash_ini.h"
#include "foundation/object.h"
#include "frontend/arcade_launch.h"
#include "frontend/frontend_internal.h"
#include "frontend/listing_menu.h"
#include "frontend/main_menu.h"
#include "frontend/profile.h"
#include "frontend/profile_store.h"
#include "frontend/setup_menu.h"
#include "frontend/setup_start.h"
#include "game/gameplay/game_setup.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/shell_services.h"
#include "game/shell/startup_failure.h"
#include "net/game_locator.h"
#include "net/host_setup_check.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/text_w.h"

const char CZNUIMultiplayerLobby::s_className[] = "CZNUIMultiplayerLobby";

namespace {

// The rows' texts come from strdup, so they must be released with free. Lists filled here need
// this callback set before their rows are deleted.
void MultiplayerLobbyFreeItemText(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

// A value of the game folder's Config.ini.
std::string ConfigValue(const char* section, const char* key, const char* def) {
  // Read afresh on each call. A load error or a missing key gives the default, and the value is
  // copied out because the ini goes at return.
  CHashIni ini(8, 64, nullptr, false);
  if (ini.Load("Config.ini")) return def;
  const char* v = ini.GetString(section, key);
  return v ? v : def;
}

// The callback receives no lobby pointer, so it asks the frame for its current menu. Once another
// menu is current, events other than a finished join are dropped.
int32_t LocatorEvent(CNGameLocator* locator, int32_t event, intptr_t value, int32_t) {
  auto* lobby = g_menuFrame ? KindOf<CZNUIMultiplayerLobby>(g_menuFrame->GetCurrentMenu()) : nullptr;
  if (lobby) {
    lobby->OnLocatorEvent(locator, event, value);
  } else if (event == kLocatorEvJoined) {
    // Nobody waits for the shell any more.
    delete reinterpret_cast<CNGameShell*>(value);
  }
  return 0;
}

// The set-up record of a new hosted game: the current profile's last
// set-up or the defaults, a seed from the clock, its check value.
TZNGameSetup NewHostSetup(uint32_t nowMs) {
  TZNGameSetup setup;
  ClearGameSetup(&setup);
  CZNUIMultiplayerGame::PrepareSingleGameSetup(&setup, nowMs);
  return setup;
}

}  // namespace

std::string SeatAddressMessage() {
  return frontend::Translate(
      "Two players of this game would share one network address. Start each copy of the game with its own "
      "-bind address, for example -bind 127.0.61.1 for the host and -bind 127.0.62.1 for the other.",
      "");
}

std::string RefusedSeatMessage(uint32_t host) {
  std::string text = frontend::Translate(
      "A player at %s1 was refused: that address already holds a player of this game. Start each copy of the "
      "game with its own -bind address.",
      "");
  char address[20];
  std::snprintf(address, sizeof address, "%u.%u.%u.%u", host >> 24, (host >> 16) & 255, (host >> 8) & 255,
                host & 255);
  const size_t at = text.find("%s1");
  // A translation without the placeholder is shown as it stands.
  if (at != std::string::npos) text.replace(at, 3, address);
  return text;
}

CZNUIMultiplayerLobby::CZNUIMultiplayerLobby(CZNUIMenuFrame* frame) : CZNUIMenu(frame) {
  StartFrontEndNetwork();
  uint32_t broadcast = 0xFFFFFFFFu;
  NetSockAddr a;
  a.SetFamily(2);
  const std::string text = ConfigValue("Network", "BroadcastAddress", "255.255.255.255");
  if (!NetStringToAddress(&a, text.c_str())) {
    CTCPAddr t;
    t.SetSockAddr(a);
    broadcast = t.GetHost();
  } else {
    ShellStartupLine("Config.ini [Network] BroadcastAddress=" + CutName(text) +
                     ": not an IPv4 address; 255.255.255.255 is used");
  }
  // Set before the first search, which starts in OnCreate.
  SetNetBroadcastAddress(broadcast);
  // Two locators let the local search and the address search run side by side; their results are
  // merged when both have ended.
  m_lan = new CTCPGameLocator(LocatorEvent, CZNUIMultiplayerGame::ShellEvent);
  m_address = new CTCPGameLocator(LocatorEvent, CZNUIMultiplayerGame::ShellEvent);
}

CZNUIMultiplayerLobby::~CZNUIMultiplayerLobby() {
  if (CHashIni* ini = g_menuFrame ? g_menuFrame->GetOptionsIni() : nullptr) {
    // Removing the section first drops entries beyond the present count. Numbering starts at Host0
    // without gaps, because OnCreate stops reading at the first missing number.
    ini->DeleteSection("Hosts");
    for (size_t i = 0; i < m_recent.size() && i < kLobbyRecentHosts; ++i)
      ini->SetString("Hosts", ("Host" + std::to_string(i)).c_str(), m_recent[i].c_str());
  }
  delete m_lan;
  delete m_address;
  ClearGames();
  // The set-up menu of a join still under way is a window of the frame too:
  // when the frame deleted it first, it is no longer the pending menu (its
  // destructor saw to that).
  if (m_pending && PendingSetupMenu() == m_pending) {
    SetPendingSetupMenu(nullptr);
    delete m_pending;
  }
}

void CZNUIMultiplayerLobby::ClearGames() {
  // Each entry owns the address made for it by CreateNetAddr, so clearing the vector alone would
  // leak them.
  for (Game& g : m_games) delete g.address;
  m_games.clear();
}

const char* CZNUIMultiplayerLobby::LoadMenuLayout() {
  const char* err = LoadLayout("menuini/mpmenu.ini", nullptr, nullptr, GameControlRegistry);
  if (err) frontend::Log("menuini/mpmenu.ini: %s", err);
  return err;
}

void CZNUIMultiplayerLobby::OnCreate() {
  if (FixedMenuBackground) frontend::ChildStyle(this, 0xCA10, 0, kUiVisible);
  CUITemplateDlg::OnCreate();
  if (CHashIni* ini = g_menuFrame ? g_menuFrame->GetOptionsIni() : nullptr) {
    for (size_t i = 0; i < kLobbyRecentHosts; ++i) {
      const char* host = ini->GetString("Hosts", ("Host" + std::to_string(i)).c_str());
      if (!host) break;
      m_recent.push_back(host);
    }
  }
  if (auto* list = FindChildAs<CUISList>(kLobbyGames)) {
    list->SetFreeCallback(MultiplayerLobbyFreeItemText);
    list->DeleteItems(0, list->GetCount(), true);
    // The placeholder row carries -1 where a game's row carries its session id.
    list->InsertItem(strdup(frontend::Translate("Searching for games...", "lobby").c_str()), nullptr,
                     static_cast<uintptr_t>(-1), 0, 0, true);
  }
  // The listing button: the LAN listing menu, or an external client that
  // must be configured and present.
  std::vector<std::string> arcade;
  // A setting of 0 hides and disables the button. Otherwise it stays visible but is disabled when
  // the in-game listing is off and no command line for the external client can be built.
  if (ConfigValue("system", "GameSpyButton", "1") == "0")
    frontend::ChildStyle(this, kLobbyGameSpy, kUiDisabled, kUiVisible);
  else if (ConfigValue("system", "GameSpyInGame", "0") == "0" && !BuildArcadeCommandLine(&arcade))
    frontend::ChildStyle(this, kLobbyGameSpy, kUiDisabled, 0);
  FillHostCombo();
  RestartSearches();
  // Starts a message that repeats itself: OnMessage polls the network and posts it again with the
  // same delay.
  PostWindowMessage(this, kSetupMsgNetPoll, 0, 0, kNetPollMs);
}

// Rebuilds the drop-down from m_recent, which keeps the latest host first, so selecting row 0
// offers the host used last.
void CZNUIMultiplayerLobby::FillHostCombo() {
  auto* combo = FindChildAs<CUIComboBox>(kLobbyHost);
  CUISList* list = combo ? combo->GetList() : nullptr;
  if (!list) return;
  list->SetFreeCallback(MultiplayerLobbyFreeItemText);
  list->DeleteItems(0, list->GetCount(), true);
  for (size_t i = 0; i < m_recent.size() && i < kLobbyRecentHosts; ++i)
    list->InsertItem(strdup(m_recent[i].c_str()), nullptr, i, 0, list->GetCount(), true);
  if (!m_recent.empty()) combo->SetCurSel(0, false);
}

// Both searches are stopped before either starts again. The address search runs only when a host
// was given. OnLocatorEvent calls this after each finished round, so the lobby keeps looking while
// it is open.
void CZNUIMultiplayerLobby::RestartSearches() {
  m_lan->StopSearch();
  m_address->StopSearch();
  m_lan->StartSearch(nullptr, static_cast<int32_t>(kLobbySearchMs));
  if (!m_hostText.empty()) m_address->StartSearch(m_hostText.c_str(), static_cast<int32_t>(kLobbySearchMs));
}

bool CZNUIMultiplayerLobby::GameSetup(const NSessionDesc& desc, TZNGameSetup* out) {
  // Counted once, at the first call, so profiles added later in the same run are not noticed.
  static const int32_t profiles = static_cast<int32_t>(ListAIProfileNames().size());
  // The bytes come from the host's session description; a null answer means they passed the check.
  // Callers should use `out` only after true.
  return CheckHostSetup(desc.data.data(), desc.data.size(), profiles, out) == nullptr;
}

std::string CZNUIMultiplayerLobby::GameText(const NSessionDesc& desc) {
  TZNGameSetup setup;
  // Longer texts are cut at 199 characters. A readable game called Alpha with humans 2 and free 4
  // shows as "Alpha 2/4".
  char text[200];
  if (GameSetup(desc, &setup))
    std::snprintf(text, sizeof text, "%s %d/%d", desc.name, setup.humans, setup.free);
  else
    std::snprintf(text, sizeof text, "%s (%s)", desc.name, frontend::Translate("different game version", "").c_str());
  return text;
}

void CZNUIMultiplayerLobby::FillGameList() {
  auto* list = FindChildAs<CUISList>(kLobbyGames);
  if (!list) return;
  // The selection is remembered by session id, since a new search can move a game to another row.
  // If id 7 was in row 2 and is now in row 0, row 0 is selected; if it has gone, row 0 is selected
  // too.
  uintptr_t remembered = static_cast<uintptr_t>(-1);
  const int32_t sel = list->GetFirstSelected();
  if (sel >= 0 && static_cast<uint32_t>(sel) < list->GetCount()) remembered = list->GetItem(sel)->userData;
  list->SetFreeCallback(MultiplayerLobbyFreeItemText);
  list->DeleteItems(0, list->GetCount(), true);
  if (m_games.empty())
    list->InsertItem(strdup(frontend::Translate("Searching for games...", "lobby").c_str()), nullptr,
                     static_cast<uintptr_t>(-1), 0, 0, true);
  int32_t select = 0;
  for (size_t i = 0; i < m_games.size(); ++i) {
    list->InsertItem(strdup(GameText(m_games[i].desc).c_str()), nullptr, m_games[i].desc.id, 0, list->GetCount(),
                     true);
    if (m_games[i].desc.id == remembered) select = static_cast<int32_t>(i);
  }
  list->SelectOnly(select, true, true);
}

// An index outside the list or a set-up that fails the check empties the text, so the summary of
// an earlier game does not linger.
void CZNUIMultiplayerLobby::ShowGameInfo(int32_t index) {
  auto* text = FindChildAs<CUITextW>(kLobbyInfo);
  if (!text) return;
  TZNGameSetup setup;
  if (index >= 0 && static_cast<size_t>(index) < m_games.size() && GameSetup(m_games[index].desc, &setup))
    text->SetText(FormatSettingsSummary(setup).c_str(), true);
  else
    text->SetText("", true);
}

void CZNUIMultiplayerLobby::JoinGame(int32_t index) {
  // A join already under way blocks another one, since m_pending can hold only one menu.
  if (index < 0 || static_cast<size_t>(index) >= m_games.size() || m_pending) return;
  TZNGameSetup setup;
  if (!GameSetup(m_games[index].desc, &setup)) {
    ShowSetupMessage(frontend::Translate("Cannot join game - different protocol version", "").c_str());
    return;
  }
  m_lan->StopSearch();
  m_address->StopSearch();
  // Made and registered before Join, so that a menu is ready when the joined event delivers the
  // shell.
  m_pending = new CZNUIMultiplayerGame(0, g_menuFrame);
  SetPendingSetupMenu(m_pending);
  // m_games merges both locators, so its index means nothing to m_lan. The game is added there and
  // joined under the index that comes back; a negative one counts as an error.
  const int32_t at = m_lan->AddGame(m_games[index].desc, CreateNetAddr(*m_games[index].address), false);
  const char* err = at < 0 ? ERR_UNKNOWN : m_lan->Join(static_cast<uint16_t>(at), 0, nullptr);
  // An error here means the join did not start, so the menu is unregistered and deleted and the
  // searches resume. A join that fails later takes the same steps in OnLocatorEvent.
  if (err) {
    SetPendingSetupMenu(nullptr);
    delete m_pending;
    m_pending = nullptr;
    RestartSearches();
    if (err == NET_ERR_SEATADDRESS) ShowSetupMessage(SeatAddressMessage().c_str());
  }
}

namespace {

// A hosted game's set-up menu over a new game shell under the player's
// name, shown in the menu frame: the lobby's Create and the command line's
// -host both open one. Answers the shell's error (the port may be in use).
const char* OpenHostedGame() {
  // The menu comes before the shell because its clock and its set-up record are needed to create
  // the shell.
  auto* menu = new CZNUIMultiplayerGame(1, g_menuFrame);
  const uint32_t now = menu->NowMs();
  menu->Setup() = NewHostSetup(now);
  uint8_t bytes[kGameSetupBytes];
  GameSetupToBytes(menu->Setup(), bytes);
  const CZNPlayerProfile* profile = GetCurrentProfile();
  const std::string name = profile ? profile->name : DefaultPlayerName();
  const char* err = nullptr;
  CNGameShell* shell = CreateTCPGameShell(CZNUIMultiplayerGame::ShellEvent, now, name.c_str(), name.c_str(),
                                          kPlayerInfoSize, kGameSetupBytes, bytes, &err, 8, nullptr);
  // The menu was not handed over yet, so it is deleted here. ERR_UNKNOWN fills in for a missing
  // error text, because null would tell the caller that hosting worked.
  if (!shell) {
    delete menu;
    return err ? err : ERR_UNKNOWN;
  }
  menu->SetShell(shell);
  if (g_menuFrame) g_menuFrame->SwitchMenu(menu);
  else delete menu;
  return nullptr;
}

}  // namespace

void CZNUIMultiplayerLobby::CreateGame() {
  // The searches stay stopped on success, when the posted switch will delete this lobby. Only a
  // failure starts them again.
  m_lan->StopSearch();
  m_address->StopSearch();
  if (const char* err = OpenHostedGame()) {
    // The port may be in use: the lobby stays and says why.
    ShowSetupMessage(err);
    RestartSearches();
  }
}

void CZNUIMultiplayerLobby::SearchAgain() {
  std::string text;
  if (auto* combo = FindChildAs<CUIComboBox>(kLobbyHost)) {
    // Typed text wins; the selected row is used when the field is empty or absent.
    if (CUITextW* edit = combo->GetEdit()) text = edit->GetTextUtf8();
    // A combo without an edit field offers the recent hosts only.
    const int32_t sel = combo->GetCurSel();
    if (text.empty() && combo->GetList() && sel >= 0 && static_cast<uint32_t>(sel) < combo->GetList()->GetCount())
      if (const UIListItem* item = combo->GetList()->GetItem(static_cast<uint32_t>(sel)))
        text = item->text ? item->text : "";
  }
  if (text.size() > 256) text.resize(256);
  // An empty text is kept as well and limits the next searches to the local network.
  m_hostText = text;
  if (!text.empty()) {
    // Moves the host to the front without doubling it: searching for A with B, A stored gives A,
    // B. A new host in a full list pushes out the oldest.
    for (size_t i = 0; i < m_recent.size(); ++i)
      if (m_recent[i] == text) {
        m_recent.erase(m_recent.begin() + static_cast<long>(i));
        break;
      }
    m_recent.insert(m_recent.begin(), text);
    if (m_recent.size() > kLobbyRecentHosts) m_recent.resize(kLobbyRecentHosts);
  }
  FillHostCombo();
  RestartSearches();
}

void CZNUIMultiplayerLobby::OnLocatorEvent(CNGameLocator*, int32_t event, intptr_t value) {
  switch (event) {
    case kLocatorEvSearchEnded:
      // Only when both searches are over, so that the list shows both.
      if (m_lan->GetState() == CNGameLocator::kSearching || m_address->GetState() == CNGameLocator::kSearching)
        break;
      ClearGames();
      // Descriptions and addresses are copied out of both locators before RestartSearches begins
      // the next round.
      for (CNGameLocator* loc : {m_lan, m_address})
        for (uint16_t i = 0; i < loc->GameCount(); ++i)
          m_games.push_back({loc->GetGame(i).desc, CreateNetAddr(*loc->GetGame(i).address)});
      FillGameList();
      RestartSearches();
      break;
    // The host turned the join down or it broke off, so the waiting menu goes and the lobby
    // searches again. A refused seat also gets an explanation.
    case kLocatorEvJoinFailed:
      if (m_pending) {
        SetPendingSetupMenu(nullptr);
        delete m_pending;
        m_pending = nullptr;
      }
      RestartSearches();
      if (value == kLocatorJoinRefusedSeat) ShowSetupMessage(SeatAddressMessage().c_str());
      break;
    case kLocatorEvJoined: {
      auto* shell = reinterpret_cast<CNGameShell*>(value);
      // The event hands over the shell, so with no menu waiting for it the shell is deleted here.
      if (!m_pending) {
        delete shell;
        break;
      }
      m_pending->SetShell(shell);
      CZNUIMultiplayerGame* menu = m_pending;
      // Cleared before the switch because the frame now takes the menu. The switch later deletes
      // this lobby, and its destructor would otherwise treat the menu as still pending.
      m_pending = nullptr;
      m_lan->StopSearch();
      m_address->StopSearch();
      if (g_menuFrame) g_menuFrame->SwitchMenu(menu);
      break;
    }
    default:
      break;
  }
}

int32_t CZNUIMultiplayerLobby::OnMessage(HeapMessage* msg) {
  if (msg->id == kSetupMsgNetPoll) {
    PollFrontEndNetwork();
    PostWindowMessage(this, kSetupMsgNetPoll, 0, 0, kNetPollMs);
    return 0;
  }
  if (msg->id == kLobbyMsgSearch) {
    SearchAgain();
    return 0;
  }
  auto* list = FindChildAs<CUISList>(kLobbyGames);
  // Rows and games are in the same order, so the row number serves as the game index. The id
  // lookup rules out rows that stand for no game, such as the placeholder, and gives -1 for them.
  const auto selectedGame = [&]() -> int32_t {
    if (!list) return -1;
    const int32_t sel = list->GetFirstSelected();
    if (sel < 0 || static_cast<uint32_t>(sel) >= list->GetCount()) return -1;
    const uintptr_t id = list->GetItem(sel)->userData;
    for (size_t i = 0; i < m_games.size(); ++i)
      if (m_games[i].desc.id == id) return static_cast<int32_t>(sel - (m_games.empty() ? 1 : 0));
    return -1;
  };
  // A game that fails the check counts as joinable, so that JoinGame can show its version message.
  // A readable one needs room: humans 2 of free 4 passes, 4 of 4 does not.
  const auto joinable = [&](int32_t index) {
    TZNGameSetup setup;
    if (index < 0 || static_cast<size_t>(index) >= m_games.size()) return false;
    return !GameSetup(m_games[index].desc, &setup) || setup.humans < setup.free;
  };
  if (list && msg->sender.ptr == reinterpret_cast<uintptr_t>(list)) {
    // A row without a game is deselected again, so the placeholder cannot stay selected.
    if (msg->id == kListMsgSelection) {
      const int32_t game = selectedGame();
      if (game >= 0) ShowGameInfo(game);
      else if (list->GetFirstSelected() >= 0) list->Select(list->GetFirstSelected(), false, false, true);
    } else if (msg->id == kListMsgDouble) {
      // The row comes from the message instead of the selection. With no games listed the range
      // test in joinable rejects it.
      const int32_t index = static_cast<int32_t>(msg->param1);
      if (joinable(index)) JoinGame(index);
    }
  } else if (msg->id == kUiMsgNotify) {
    switch (static_cast<uint32_t>(msg->param1)) {
      case kLobbyJoin: {
        const int32_t game = selectedGame();
        if (joinable(game)) JoinGame(game);
        break;
      }
      case kLobbyCreate: CreateGame(); break;
      case kLobbyGameSpy:
        // The setting picks between the built-in listing menu and the external client; the client
        // is started only when the built-in one is off.
        if (ConfigValue("system", "GameSpyInGame", "0") != "0") {
          if (g_menuFrame) g_menuFrame->SwitchMenu(new CUIGameSpyServerList(g_menuFrame));
        } else if (StartArcadeClient()) {
          // The client takes over: the front end ends without a game.
          if (g_menuFrame) g_menuFrame->Quit();
        } else {
          ShowSetupMessage(frontend::Translate("Error when launching GameSpy", "").c_str());
        }
        break;
      case kLobbySearch: SearchAgain(); break;
      case kLobbyBack:
        if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
        break;
      default: break;
    }
  }
  // Also reached after a switch was asked for. This is valid because SwitchMenu only posts, so the
  // lobby still exists until that message is handled.
  return CUITemplateDlg::OnMessage(msg);
}

// No lobby was made on this route, so the network has to be started here first.
const char* HostGameFromCommandLine() {
  StartFrontEndNetwork();
  return OpenHostedGame();
}

namespace {

// What the locator callback noted, for the loop in JoinGameAtAddress to act on. `failed` may be
// followed by another try, while `refused` ends the attempt.
struct CommandLineJoin {
  bool ended = false, failed = false, refused = false;
  CNGameShell* shell = nullptr;
};
// Points to a local of JoinGameAtAddress and is set only while that function runs; the callback
// ignores events when it is null.
CommandLineJoin* g_commandLineJoin = nullptr;

int32_t CommandLineLocatorEvent(CNGameLocator*, int32_t event, intptr_t value, int32_t) {
  if (!g_commandLineJoin) return 0;
  if (event == kLocatorEvSearchEnded) g_commandLineJoin->ended = true;
  if (event == kLocatorEvJoinFailed) (value == kLocatorJoinRefusedSeat ? g_commandLineJoin->refused
                                                                       : g_commandLineJoin->failed) = true;
  if (event == kLocatorEvJoined) g_commandLineJoin->shell = reinterpret_cast<CNGameShell*>(value);
  return 0;
}

}  // namespace

// Works in passes: poll the network, take one step according to what the callback noted, then pump
// messages. With 30 and 8 tries it starts at most 30 searches, the first included, and 8 joins.
// The set-up menu is made up front and deleted at the end unless a join took it.
bool JoinGameAtAddress(uint32_t address, int32_t searchTries, int32_t joinTries, FrontEndPumpFn pump) {
  StartFrontEndNetwork();
  CommandLineJoin state;
  g_commandLineJoin = &state;
  auto* menu = new CZNUIMultiplayerGame(0, g_menuFrame);
  SetPendingSetupMenu(menu);
  auto* locator = new CTCPGameLocator(CommandLineLocatorEvent, CZNUIMultiplayerGame::ShellEvent);
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                address & 255);
  bool joined = false, first = true;
  // Tries left, or a search or join still running (its end decides).
  while (!state.refused && (first || searchTries > 0 || joinTries > 0 ||
                            locator->GetState() != CNGameLocator::kIdle || state.ended || state.failed ||
                            state.shell)) {
    PollFrontEndNetwork();
    if (first) {
      first = false;
      locator->StartSearch(text, static_cast<int32_t>(kLobbySearchMs));
      --searchTries;
    } else if (state.shell) {
      // The menu gets its shell before it is shown. Setting `menu` to null afterwards tells the
      // clean-up below that it has been handed over.
      menu->SetShell(state.shell);
      state.shell = nullptr;
      SetPendingSetupMenu(nullptr);
      if (g_menuFrame) g_menuFrame->SwitchMenu(menu);
      else delete menu;
      menu = nullptr;
      joined = true;
      break;
    } else if (state.ended || state.failed) {
      // Reset before acting, so that one event leads to one new step.
      state.ended = state.failed = false;
      TZNGameSetup setup;
      // Only the first game found is considered. If its set-up fails the check, the attempt ends
      // at once instead of using up the tries.
      if (locator->GameCount() > 0 && !CZNUIMultiplayerLobby::GameSetup(locator->GetGame(0).desc, &setup)) {
        ShowSetupMessage(frontend::Translate("Cannot join game - different protocol version", "").c_str());
        break;
      }
      locator->StopSearch();
      // A known game is joined again while join tries remain; otherwise a new search is started,
      // and with both counts spent the loop ends.
      if (locator->GameCount() > 0 && joinTries > 0) {
        const char* err = locator->Join(0, 0, nullptr);
        // A seat conflict would come back on each try, so it ends the loop. Other errors are
        // marked as failed and the next pass tries again.
        if (err == NET_ERR_SEATADDRESS) state.refused = true;
        else if (err) state.failed = true;
        --joinTries;
      } else if (searchTries > 0) {
        locator->StartSearch(text, static_cast<int32_t>(kLobbySearchMs));
        --searchTries;
      } else {
        break;
      }
    }
    // The pump is optional; when it answers false, the attempt is given up.
    if (pump && !pump()) break;
  }
  // Cleared before the locator is deleted, so an event raised during deletion is ignored, and
  // before `state` goes out of scope.
  g_commandLineJoin = nullptr;
  delete locator;
  // Still set when no join succeeded. It is unregistered first, so that nothing finds a deleted
  // menu as the pending one.
  if (menu) {
    SetPendingSetupMenu(nullptr);
    delete menu;
  }
  if (state.refused) {
    // No game: whoever started the program is told why, in a terminal too.
    const std::string text = SeatAddressMessage();
    ReportGameCannotStart(text.c_str());
    ShowSetupMessage(text.c_str());
  }
  // Sets the frame's result to 0, so the front end ends without a game.
  if (!joined && g_menuFrame) g_menuFrame->Quit();
  return joined;
}
