// The multiplayer lobby: games hosted on the local network and at a typed
// host address (the last ten kept in the player options, section "Hosts"),
// the settings of the selected game, join, create and back. Two locators
// search without pause while the lobby is shown: each search runs 2500 ms
// and its end rebuilds the list and starts the next. A join hands the
// client shell to a new set-up menu; a create makes the host shell.
//
// Layout "menuini/mpmenu.ini"; controls by the ids below. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/menu_frame.h"
#include "net/game_shell.h"

class CNGameLocator;
class CNetAddr;
class CZNUIMultiplayerGame;

enum LobbyId : uint32_t {
  kLobbyGameSpy = 0x1001,
  kLobbyJoin = 0x1002,
  kLobbyCreate = 0x1003,
  kLobbySearch = 0x1004,
  kLobbyBack = 0x1005,
  kLobbyGames = 0x1006,
  kLobbyInfo = 0x1007,
  kLobbyHost = 0x2000,
};
constexpr uint32_t kLobbyMsgSearch = 0x1a000005;
constexpr uint32_t kLobbySearchMs = 2500;
constexpr size_t kLobbyRecentHosts = 10;

class CZNUIMultiplayerLobby : public CZNUIMenu {
 public:
  DM_DECLARE_CLASS(CZNUIMultiplayerLobby, CZNUIMenu)

  struct Game {
    NSessionDesc desc;
    CNetAddr* address = nullptr;  // owned
  };

  explicit CZNUIMultiplayerLobby(CZNUIMenuFrame* frame = nullptr);
  // Writes the recent hosts; deletes the locators and the games.
  ~CZNUIMultiplayerLobby() override;

  const char* LoadMenuLayout() override;
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;

  void RestartSearches();
  void FillGameList();
  void ShowGameInfo(int32_t index);
  // Null, or why nothing was joined ("different protocol version" shown,
  // a full game, no such game).
  void JoinGame(int32_t index);
  // A failing host shell keeps the lobby and shows its error name.
  void CreateGame();
  void SearchAgain();
  void OnLocatorEvent(CNGameLocator* locator, int32_t event, intptr_t value);

  const std::vector<Game>& Games() const { return m_games; }
  const std::vector<std::string>& RecentHosts() const { return m_recent; }
  const std::string& HostText() const { return m_hostText; }
  CNGameLocator* LanLocator() const { return m_lan; }
  CNGameLocator* AddressLocator() const { return m_address; }
  CZNUIMultiplayerGame* Pending() const { return m_pending; }
  // The summary line of a game in the list.
  static std::string GameText(const NSessionDesc& desc);
  // The game's set-up record when it passes the record check.
  static bool GameSetup(const NSessionDesc& desc, struct TZNGameSetup* out);

 private:
  void ClearGames();
  void FillHostCombo();

  std::vector<Game> m_games;
  CNGameLocator* m_lan = nullptr;
  CNGameLocator* m_address = nullptr;
  std::string m_hostText;
  std::vector<std::string> m_recent;
  CZNUIMultiplayerGame* m_pending = nullptr;
};

// What a player is told when a join or a start was refused because this
// copy of the game and another player would share one address
// (NET_ERR_SEATADDRESS, or the host's refusal): the way out, an own -bind
// address for each copy.
std::string SeatAddressMessage();
// What a host's set-up says when it refused a player at `host` (IPv4, host
// byte order) whose address already holds a seat.
std::string RefusedSeatMessage(uint32_t host);

// A host's set-up menu made from the command line ("-host"): null, or
// "Unknown error" when the session shell cannot be made.
const char* HostGameFromCommandLine();

// A join from the command line ("-join a.b.c.d"), without the lobby: the
// address (host order) is searched and its first game joined, with at most
// `searchTries` searches of 2500 ms and `joinTries` joins (the program
// passes 30 and 8), while `pump` runs the message loop (false ends it). A
// game of another version shows "Cannot join game - different protocol
// version"; a join refused for its address shows SeatAddressMessage, which
// also goes to standard error as a start that failed. True when the set-up
// menu took over; otherwise the front end ends without a game.
typedef bool (*FrontEndPumpFn)();
bool JoinGameAtAddress(uint32_t address, int32_t searchTries, int32_t joinTries, FrontEndPumpFn pump);
