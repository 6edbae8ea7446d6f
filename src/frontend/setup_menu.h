// The game set-up menu: the table of eight player rows (name, race, team,
// bonus, colour, the host's slot button), the summary of the game settings,
// the settings button that opens the game settings dialog, start and back.
//
// Local role: the menu is host and has no session shell; its rows hold the
// local player and computer players. Row r shows the local slot indexmap[r]
// of the set-up record; the own row is the row whose indexmap value is 0.
//
// Network roles (setup_network.cpp): the menu holds a session shell, host
// or client. Row r then shows shell slot indexmap[r]: the name in the slot's
// player record, the rest in its 24 bytes of player data (ready, type,
// colour, race, team, bonus, i32 each). The set-up record is the session
// data: the host sends it as the session description whenever it changes,
// a client takes it from every description that passes the record check.
// A chat panel beside the table shows the lines of every machine.
//
// Start: the buttons are disabled and a countdown of ten 50 ms steps runs;
// at its end the set-up is saved to the current profile and the game built
// from it starts (setup_start.h).
//
// Layout "menuini/MPGameMenu.ini"; controls by the ids below (row r has the
// base (r + 1) * 0x1000). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/game_settings_dlg.h"
#include "frontend/menu_frame.h"
#include "game/gameplay/game_setup.h"

class CNGameShell;
class CZNGameSpyReporter;
class CZNUIMultiplayerChat;

// Control ids: the row parts are added to the row's base.
enum SetupMenuId : uint32_t {
  kSetupRowBackground = 0x000,
  kSetupRowReady = 0x001,
  kSetupRowName = 0x002,
  kSetupRowFrame = 0x004,  // the layout's frame around the row (optional)
  kSetupRowSlotButton = 0x012,
  kSetupRowRace = 0x022,
  kSetupRowTeam = 0x032,
  kSetupRowBonus = 0x042,
  kSetupSummary = 0x9000,
  kSetupReady = 0x9001,
  kSetupSettings = 0x9005,
  kSetupStart = 0x9006,
  kSetupBack = 0x9007,
  kSetupHostAddress = 0x10000,
  kSetupTitle = 0x1007F,
};
constexpr uint32_t SetupRowBase(int32_t row) { return static_cast<uint32_t>(row + 1) * 0x1000; }

// The start countdown's step message (posted to the menu) and its period.
constexpr uint32_t kSetupMsgStartStep = 0x17000021;
constexpr uint32_t kSetupStartSteps = 10;
constexpr uint32_t kSetupStartStepMs = 50;
// Leaves the set-up (the network roles post it on a lost connection).
constexpr uint32_t kSetupMsgLeave = 0x1a000001;
// The network roles poll the sockets and their timers on this message.
constexpr uint32_t kSetupMsgNetPoll = 0x1a000011;
constexpr uint32_t kNetPollMs = 10;
// The player data of a shell record: offsets in its 24 bytes.
enum : uint32_t {
  kPlayerInfoReady = 0,
  kPlayerInfoType = 4,
  kPlayerInfoColour = 8,
  kPlayerInfoRace = 12,
  kPlayerInfoTeam = 16,
  kPlayerInfoBonus = 20,
  kPlayerInfoSize = 24,
};

// One player slot of a local game.
struct TZNSetupSlot {
  std::string name;
  int32_t type = kSetupSlotOpen;
  int32_t colour = -1;  // index into the player colour table, -1 none
  int32_t ready = 0;
  int32_t race = 2;  // 0 Gaul, 1 Roman, 2 Random
  int32_t team = 0;  // 0 none, 1 to 4
  int32_t bonus = 0;  // index into the bonus script list
};

// The AI profiles the set-up offers: every name of the AI profile list
// that does not start with "_" and is not "default" (ASCII case ignored),
// as (full-list index, name) in list order.
struct UsableAIProfile {
  int32_t index = 0;
  std::string name;
};
std::vector<UsableAIProfile> UsableAIProfiles(const std::vector<std::string>& fullList);
// The address a network host shows its players to type, of this machine's
// IPv4 addresses (loopback last, host byte order): the first one outside the
// documentation ranges; 0 when there is none.
uint32_t HostAddressToShow(const std::vector<uint32_t>& locals);
// The AI profile list: the sub-folders of "data/ai" whose names do not
// start with ".", upper case (ASCII), sorted by bytes.
std::vector<std::string> ListAIProfileNames();
// The full-list index of the usable profile the clock picks: position
// (nowMs * 0x87654321, wrap-around) modulo the number of usable profiles;
// 0 when there is none.
int32_t PickUsableProfile(const std::vector<UsableAIProfile>& usable, uint32_t nowMs);
// The next colour from `colour` stepping by `step` (1 or -1, modulo 12)
// that no entry of `used` holds; `colour` itself when every colour is used.
int32_t StepFreeColour(int32_t colour, int32_t step, const std::vector<int32_t>& used);

class CZNUIMultiplayerGame : public CZNUIMenu, public GameSetupHost {
 public:
  DM_DECLARE_CLASS(CZNUIMultiplayerGame, CZNUIMenu)

  // Eight initial slots, the player colours loaded, the record prepared
  // (indexmap 0..7, the arrays, options and counters 0, mapsize index 2).
  // The creator fills the record before handing the menu to SwitchMenu.
  explicit CZNUIMultiplayerGame(int32_t host = 1, CZNUIMenuFrame* frame = nullptr);
  // Detaches an open game settings dialog that edits this menu.
  ~CZNUIMultiplayerGame() override;

  // The record of a new single game: the current profile's last set-up, or
  // the defaults without a profile; then seed = nowMs * 0x87654321.
  static void PrepareSingleGameSetup(TZNGameSetup* setup, uint32_t nowMs);
  // The defaults of a set-up: the default template at its medium size.
  static void SetDefaultSettings(TZNGameSetup* setup, uint32_t nowMs);

  const char* LoadMenuLayout() override;
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  // Colour steps on a row background (left forward, right backward).
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // Row access (each output or input optional). GetSlot answers whether the
  // row is present (always, in a local game).
  bool GetSlot(int32_t row, std::string* name, int32_t* type, int32_t* colour, int32_t* ready, int32_t* race,
               int32_t* team, int32_t* bonus) const;
  void SetSlot(int32_t row, const std::string* name, const int32_t* type, const int32_t* colour,
               const int32_t* ready, const int32_t* race, const int32_t* team, const int32_t* bonus);
  int32_t OwnRow() const;
  int32_t RowOfSlot(int32_t slot) const;

  // The items of a row's name combo: for a computer player three per
  // usable AI profile ("Name(easy)", "Name(medium)", "Name(hard)"), value
  // the profile's full-list index, the selected one that of profile[row]
  // and difficulty[row]; for another row one per other row holding a
  // human, text the name, value that row.
  void NameItems(int32_t row, std::vector<std::string>* texts, std::vector<int32_t>* values,
                 int32_t* selected) const;
  void FillSlotNameLists();
  void UpdateSlotRow(int32_t row);
  void UpdateAllRows() override;
  void UpdateStartButton();
  void RefreshSettingsSummary() override;
  void SaveSetupToProfile();
  void LeaveSetup();

  // The commands, as the controls call them.
  void OnSlotButton(int32_t row);
  void OnNameSelected(int32_t row, int32_t item);
  void SwapRows(int32_t row, int32_t other);
  void StepColour(int32_t row, int32_t step);
  void OnReady(int32_t ready);
  void OnStart();
  void OnStartStep();
  void OnBack();
  void OpenSettings();

  TZNGameSetup& Setup() { return m_setup; }
  const TZNGameSetup& Setup() const { return m_setup; }
  // What the game settings dialog reads and writes (GameSetupHost).
  const TZNGameSetup& GetGameSetup() override { return m_setup; }
  bool HasSessionShell() override { return HasShell(); }
  bool GetSlotType(int32_t row, int32_t* type) override;
  void SetSlotType(int32_t row, int32_t type) override;
  // Stores an edited record: check value recomputed, copied into the menu.
  void ApplyGameSetup(const TZNGameSetup& setup) override;
  CWindow* GetSetupWindow() override { return this; }
  bool HasShell() const { return m_shell != nullptr; }
  CNGameShell* Shell() const { return m_shell; }
  // Takes the session shell (host: made by the lobby; client: handed over
  // by the locator). Only before OnCreate.
  void SetShell(CNGameShell* shell);
  // The shell's events (the shell's event function finds the menu).
  void OnShellEvent(int32_t event, int32_t index, intptr_t value);
  static int32_t ShellEvent(CNGameShell* shell, int32_t event, int32_t index, intptr_t value);
  // Moves the own colour off a colour another row holds.
  void ResolveColourClash();
  // Host: recounts humans and free and sends a changed record; then the row.
  void UpdateSetupCounters(int32_t row);
  // Host: the record into the session description, sent to everybody.
  void SendSetup();
  // The chat lines shown (the panel's output, or kept without a panel).
  const std::string& ChatText() const { return m_chatText; }
  void AppendChat(const std::string& text, bool allowRepeat);
  bool IsKicked() const { return m_kicked != 0; }
  // Client: the host's last record could not be read (its game is not
  // started here).
  bool HostSetupRefused() const { return m_setupRefused; }
  CZNUIMultiplayerChat* Chat() const { return m_chat; }
  bool IsHost() const { return m_host != 0; }
  bool IsReady() const { return m_ready != 0; }
  bool IsStarting() const { return m_starting != 0; }
  bool IsCreated() const { return m_created; }
  int32_t StartCountdown() const { return m_countdown; }
  // Set when the game starts (a late connection loss then shows nothing).
  void SetStarting() { m_starting = 1; }
  const std::vector<UsableAIProfile>& UsableProfiles() const { return m_usable; }
  const std::vector<std::string>& AIProfiles() const { return m_profiles; }
  const TZNSetupSlot& LocalSlot(int32_t slot) const { return m_slots[slot & 7]; }
  // The names of the bonus scripts in list order.
  const std::vector<std::string>& BonusNames() const { return m_bonusNames; }

  // The real-time clock in ms (stepped in headless runs).
  uint32_t NowMs() const;

 private:
  bool IsEditableRow(int32_t row, int32_t type) const;
  bool ColourUsedByOther(int32_t row, int32_t colour) const;
  void FillCombos();
  bool GetShellSlot(int32_t row, std::string* name, int32_t* type, int32_t* colour, int32_t* ready,
                    int32_t* race, int32_t* team, int32_t* bonus) const;
  void SetShellSlot(int32_t row, const std::string* name, const int32_t* type, const int32_t* colour,
                    const int32_t* ready, const int32_t* race, const int32_t* team, const int32_t* bonus);
  void RecountSetup();
  void CreateNetworkParts();
  void TakeSessionSetup();
  void ReportSetup();
  void EndSession();
  void FollowWithChat();

  int32_t m_host = 1;
  int32_t m_ready = 0;
  int32_t m_starting = 0;
  int32_t m_kicked = 0;
  bool m_setupRefused = false;
  TZNGameSetup m_setup;
  TZNSetupSlot m_slots[8];
  std::vector<std::string> m_profiles;  // the AI profile list
  std::vector<UsableAIProfile> m_usable;
  std::vector<std::string> m_bonusNames;
  bool m_created = false;
  int32_t m_countdown = 0;
  CNGameShell* m_shell = nullptr;
  CZNGameSpyReporter* m_reporter = nullptr;  // a host's answers to listing queries
  CZNUIMultiplayerChat* m_chat = nullptr;
  int32_t m_chatLeft = 0, m_chatTop = 0;  // the menu's corner the panel was placed at
  std::string m_chatText;
};

// The set-up menu the shell events of a join go to while the lobby (or a
// join from the command line) prepares it; null when none.
void SetPendingSetupMenu(CZNUIMultiplayerGame* menu);
CZNUIMultiplayerGame* PendingSetupMenu();
// Starts the socket layer and points the network timers at the front end's
// real-time clock (once).
void StartFrontEndNetwork();
// One poll of the sockets and the network timers.
void PollFrontEndNetwork();
