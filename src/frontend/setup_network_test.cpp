#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <memory>
#include <string>
#include <vector>

#include "frontend/arcade_launch.h"
#include "frontend/main_menu.h"
#include "frontend/menu_frame.h"
#include "frontend/multiplayer_chat.h"
#include "frontend/multiplayer_lobby.h"
#include "frontend/profile_test_support.h"
#include "frontend/setup_lists.h"
#include "frontend/setup_menu.h"
#include "frontend/setup_start.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/startup_failure.h"
#include "net/game_locator.h"
#include "net/game_shell.h"
#include "net/game_spy_list.h"
#include "net/game_spy_reporter.h"
#include "net/host_setup_check.h"
#include "foundation/hash_ini.h"
#include "net/net_shell.h"
#include "net/net_test_support.h"
#include "net/net_timer.h"
#include "os/process.h"
#include "os/program.h"
#include "os/socket.h"
#include "os/time.h"
#include "ui/control.h"
#include "ui/headless_host.h"

namespace {

CUIHeadlessHost* g_host = nullptr;
uint32_t HostClock() { return g_host ? g_host->Now() : 0; }

std::vector<std::string> g_setupNetworkMessages;
void SetupNetworkRecordMessage(const char* text) { g_setupNetworkMessages.push_back(text); }

struct Seen {
  int32_t event, index;
  intptr_t value;
};
std::vector<Seen> g_events;
CNGameShell* g_joined = nullptr;
bool g_failed = false;

int32_t TestShellEvents(CNGameShell*, int32_t event, int32_t index, intptr_t value) {
  g_events.push_back({event, index, event == kShellEvData ? 0 : value});
  return 0;
}
int32_t TestLocatorEvents(CNGameLocator*, int32_t event, intptr_t value, int32_t) {
  if (event == kLocatorEvJoined) g_joined = reinterpret_cast<CNGameShell*>(value);
  if (event == kLocatorEvJoinFailed) g_failed = true;
  return 0;
}
bool Saw(int32_t event) {
  for (const Seen& s : g_events)
    if (s.event == event) return true;
  return false;
}

void PutInfo(NPlayerRecord* r, uint32_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) r->extra[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

class SetupNetworkTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    dir.Write("data/RandomMap/Continent.rm.xml",
              "<map-template name='Continent'><limit map-size='small' max-players='2'/>"
              "<limit map-size='medium' max-players='4'/><limit map-size='large' max-players='8'/></map-template>");
    ResetSetupLists();
    g_setupNetworkMessages.clear();
    g_events.clear();
    g_joined = nullptr;
    g_failed = false;
    SetSetupMessageBox(SetupNetworkRecordMessage);
    host = std::make_unique<CUIHeadlessHost>(640, 480, 1000);
    g_host = host.get();
    SetRealTimeClock(HostClock);
    SetFrontEndDesktop(host->Desktop());
    LoadMenuBackground(&settings);
    ASSERT_NE(g_menuFrame, nullptr);
    ASSERT_EQ(NetStartup(64), nullptr);
    UseFreePorts();
    SetNetBroadcastAddress(0x7FFFFFFFu);
    dir.Write("Config.ini", "[NetWork]\nBroadcastAddress=127.255.255.255\n");
  }
  void TearDown() override {
    delete client;
    delete locator;
    CloseMenuFrame();
    for (int i = 0; i < 4; ++i) NetPollEvents();
    SetNetBindAddress(0);
    NetShutdown();
    SetNetTimerQueue(nullptr, nullptr);
    SetGameShellPorts(kGameShellUdpPort, kGameShellTcpPort);
    SetGameSpyPort(kGameSpyPort);
    SetNetBroadcastAddress(0xFFFFFFFFu);
    SetFrontEndDesktop(nullptr);
    host.reset();
    g_host = nullptr;
    delete settings;
    ResetSetupLists();
    SetSetupMessageBox(nullptr);
    SetRealTimeClock(nullptr);
    GameFolderTest::TearDown();
  }
  // Ports of the test's own: the game shells' P (UDP) and P + 1 (TCP), the
  // LAN listing's P + 2.
  void UseFreePorts() {
    const uint16_t port = net_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    SetGameShellPorts(port, static_cast<uint16_t>(port + 1));
    SetGameSpyPort(static_cast<uint16_t>(port + 2));
  }
  // Another process may bind one of the ports between their pick and the
  // host's bind. A host is the first to bind them, so one that was refused
  // them takes new ones.
  static bool PortsTaken(const char* err) { return err && err == NetErrorName(10048, 0); }
  static constexpr int kHostTries = 8;
  // Runs the front end's clock (its menus poll the sockets every 10 ms).
  bool RunUntil(const std::function<bool()>& done, int steps = 2000) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      host->Advance(10);
      NetPollEvents();
      NetRunTimers();
      if (i % 20 == 19) os::SleepMs(1);
    }
    return done();
  }
  // The front end hosts from 127.0.0.1 through the lobby's create.
  CZNUIMultiplayerGame* HostThroughTheLobby() {
    SetNetBindAddress(0x7F000001);
    auto* lobby = new CZNUIMultiplayerLobby(g_menuFrame);
    g_menuFrame->SwitchMenu(lobby);
    host->Flush();
    EXPECT_EQ(g_menuFrame->GetCurrentMenu(), lobby);
    lobby->CreateGame();
    host->Flush();
    // A refused create shows the error name and keeps the lobby.
    for (int i = 1; i < kHostTries && g_setupNetworkMessages.size() == 1 &&
                    g_setupNetworkMessages[0] == NetErrorName(10048, 0);
         ++i) {
      g_setupNetworkMessages.clear();
      UseFreePorts();
      lobby->CreateGame();
      host->Flush();
    }
    auto* menu = KindOf<CZNUIMultiplayerGame>(g_menuFrame->GetCurrentMenu());
    EXPECT_NE(menu, nullptr);
    if (menu) {
      EXPECT_TRUE(menu->HasShell() && menu->IsHost());
    }
    return menu;
  }
  // A client shell of the test at 127.0.0.2 joined to 127.0.0.1.
  CNGameShell* JoinFromTheTest(NGameShellEventFn fn) {
    SetNetBindAddress(0x7F000002);
    locator = new CTCPGameLocator(TestLocatorEvents, fn);
    EXPECT_EQ(locator->StartSearch("127.0.0.1", -2000), nullptr);
    RunUntil([&] { return locator->GameCount() > 0; });
    if (locator->GameCount() == 0) return nullptr;
    EXPECT_EQ(locator->Join(0, 0, nullptr), nullptr);
    RunUntil([&] { return g_joined || g_failed; });
    return g_joined;
  }
  // A host shell of the test ("Ann") on `address` (0: any), with the
  // default record of a 7-player game; `oneHuman` opens it as one human and
  // three free seats. The record it offers goes to `sent`.
  std::unique_ptr<CNGameShell> HostOfTheTest(uint32_t address, bool oneHuman, TZNGameSetup* sent = nullptr) {
    SetNetBindAddress(address);
    TZNGameSetup setup;
    CZNUIMultiplayerGame::SetDefaultSettings(&setup, 7);
    if (oneHuman) {
      setup.humans = 1;
      setup.free = 3;
    }
    setup.check = ComputeSettingsChecksum(setup);
    uint8_t bytes[kGameSetupBytes];
    GameSetupToBytes(setup, bytes);
    const char* err = nullptr;
    std::unique_ptr<CNGameShell> shell;
    for (int i = 0; i < kHostTries && !shell; ++i) {
      if (i > 0 && !PortsTaken(err)) break;
      if (i > 0) UseFreePorts();
      shell.reset(CreateTCPGameShell(TestShellEvents, 5, "Ann", "Ann", 24, sizeof bytes, bytes, &err, 4, nullptr));
    }
    EXPECT_NE(shell, nullptr) << (err ? err : "");
    if (sent) *sent = setup;
    return shell;
  }
  // A client set-up menu as the lobby's join makes it, joined from 127.0.0.2
  // to the host at 127.0.0.1 and shown; its shell goes to `shell`.
  CZNUIMultiplayerGame* JoinedClientMenu(CNGameShell** shell) {
    auto* menu = new CZNUIMultiplayerGame(0, g_menuFrame);
    SetPendingSetupMenu(menu);
    *shell = JoinFromTheTest(CZNUIMultiplayerGame::ShellEvent);
    if (!*shell) return menu;
    menu->SetShell(*shell);
    g_menuFrame->SwitchMenu(menu);
    host->Flush();
    return menu;
  }
  static int32_t Type(CZNUIMultiplayerGame* m, int32_t row) {
    int32_t t = -1;
    if (!m->GetSlot(row, nullptr, &t, nullptr, nullptr, nullptr, nullptr, nullptr)) return -1;
    return t;
  }

  std::unique_ptr<CUIHeadlessHost> host;
  TZNBasicGameSettings* settings = nullptr;
  CTCPGameLocator* locator = nullptr;
  CNGameShell* client = nullptr;
};

}  // namespace

TEST(SetupChat, LinesAreAddedDroppedAndNotRepeated) {
  std::string chat;
  AppendChatText(&chat, ChatLine(chat, "Bob", "hi"), true, kChatMaxLength);
  EXPECT_EQ(chat, "Bob: hi");
  AppendChatText(&chat, ChatLine(chat, "Ann", "yo"), true, kChatMaxLength);
  EXPECT_EQ(chat, "Bob: hi\nAnn: yo");
  // A notice is not shown twice in a row.
  AppendChatText(&chat, "\nnotice", false, kChatMaxLength);
  AppendChatText(&chat, "\nnotice", false, kChatMaxLength);
  EXPECT_EQ(chat, "Bob: hi\nAnn: yo\nnotice");
  AppendChatText(&chat, "\nnotice", true, kChatMaxLength);
  EXPECT_EQ(chat, "Bob: hi\nAnn: yo\nnotice\nnotice");
  // A long chat drops whole lines from its start to keep 1024 free.
  std::string longChat;
  for (int i = 0; i < 100; ++i) AppendChatText(&longChat, ChatLine(longChat, "P", std::string(50, 'a' + i % 26)), true, kChatMaxLength);
  EXPECT_LE(longChat.size() + 1024, kChatMaxLength + 60);
  EXPECT_EQ(longChat.rfind("P: ", 0), 0u);  // starts with a whole line
  // At most 1000 characters of one text.
  std::string big;
  AppendChatText(&big, std::string(3000, 'x'), true, kChatMaxLength);
  EXPECT_EQ(big.size(), 1000u);
}

TEST_F(SetupNetworkTest, TheHostSeesAClientJoinChatAndGoWhenRemoved) {
  CZNUIMultiplayerGame* menu = HostThroughTheLobby();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->Shell()->Description().data.size(), kGameSetupBytes);
  client = JoinFromTheTest(TestShellEvents);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->OwnSlot(), 1);
  NPlayerRecord& own = client->Record(1);
  own.SetName("Bob");
  PutInfo(&own, kPlayerInfoType, kSetupSlotHuman);
  PutInfo(&own, kPlayerInfoColour, 0);  // the host's colour
  ASSERT_EQ(client->Send(1, 0xFFFF, false), nullptr);
  const int32_t row = menu->RowOfSlot(1);
  ASSERT_TRUE(RunUntil([&] { return Type(menu, row) == kSetupSlotHuman; }));
  std::string name;
  menu->GetSlot(row, &name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(name, "Bob");
  // The new player is counted and the record goes to everybody.
  EXPECT_EQ(menu->Setup().humans, 2);
  TZNGameSetup seen;
  ASSERT_TRUE(RunUntil([&] {
    return !GameSetupFromBytes(client->Description().data.data(), client->Description().data.size(), &seen) &&
           seen.humans == 2;
  }));
  EXPECT_TRUE(Saw(kShellEvSynced));
  EXPECT_EQ(seen.check, ComputeSettingsChecksum(seen));

  ASSERT_EQ(client->SendData("hi", -1, 0xFFFF), nullptr);
  ASSERT_TRUE(RunUntil([&] { return !menu->ChatText().empty(); }));
  EXPECT_EQ(menu->ChatText(), "Bob: hi");
  // A body without its zero is read up to its length.
  const char raw[3] = {'y', 'o', 'u'};
  ASSERT_EQ(client->SendData(raw, -1, 2), nullptr);
  ASSERT_TRUE(RunUntil([&] { return menu->ChatText().size() > 7; }));
  EXPECT_EQ(menu->ChatText(), "Bob: hi\nBob: yo");

  // The host's slot button on a human closes the row and removes him.
  menu->OnSlotButton(row);
  EXPECT_EQ(Type(menu, row), kSetupSlotClosed);
  ASSERT_TRUE(RunUntil([&] { return client->ConnectionLost(); }));
  EXPECT_TRUE(Saw(kShellEvRemove));
  EXPECT_EQ(menu->Setup().humans, 1);
}

TEST_F(SetupNetworkTest, AClientMenuFollowsItsHostAndLeavesWhenItGoes) {
  // The host is a shell of the test at 127.0.0.1 with a record of its own.
  TZNGameSetup setup;
  std::unique_ptr<CNGameShell> hostShell = HostOfTheTest(0x7F000001, false, &setup);
  ASSERT_NE(hostShell, nullptr);
  PutInfo(&hostShell->Record(0), kPlayerInfoType, kSetupSlotHuman);
  uint8_t bytes[kGameSetupBytes];

  CNGameShell* shell = nullptr;
  auto* menu = JoinedClientMenu(&shell);
  ASSERT_NE(shell, nullptr);
  ASSERT_EQ(g_menuFrame->GetCurrentMenu(), menu);
  // Its own row reaches the host as a human with the default name.
  ASSERT_TRUE(RunUntil([&] { return hostShell->IsJoined(1); }));
  EXPECT_STREQ(hostShell->Record(1).name, "noname");
  ASSERT_TRUE(RunUntil([&] { return !shell->InInitialSync(); }));
  EXPECT_EQ(Type(menu, menu->RowOfSlot(0)), kSetupSlotHuman);
  // The host's colour 0 was taken first: the client moved on.
  int32_t colour = -1;
  menu->GetSlot(menu->OwnRow(), nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(colour, 1);
  ASSERT_TRUE(RunUntil([&] { return hostShell->Record(1).extra[kPlayerInfoColour] == 1; }, 200));

  // A changed record arrives; one that fails the check is refused.
  setup.worldpop = 150;
  setup.check = ComputeSettingsChecksum(setup);
  GameSetupToBytes(setup, bytes);
  hostShell->Description().data.assign(bytes, bytes + sizeof bytes);
  hostShell->SendSessionInfo(0xFFFF);
  ASSERT_TRUE(RunUntil([&] { return menu->Setup().worldpop == 150; }));
  bytes[0] ^= 1;  // a wrong check value
  bytes[68] = 99;
  hostShell->Description().data.assign(bytes, bytes + sizeof bytes);
  hostShell->SendSessionInfo(0xFFFF);
  RunUntil([] { return false; }, 30);
  EXPECT_EQ(menu->Setup().worldpop, 150);

  ASSERT_EQ(hostShell->SendData("yo", -1, 0xFFFF), nullptr);
  ASSERT_TRUE(RunUntil([&] { return !menu->ChatText().empty(); }));
  EXPECT_EQ(menu->ChatText(), "Ann: yo");

  // The host goes: 2000 ms later the client says so and returns to the lobby.
  hostShell.reset();
  ASSERT_TRUE(RunUntil([&] { return shell->ConnectionLost(); }));
  host->Advance(1900);
  EXPECT_TRUE(g_setupNetworkMessages.empty());
  host->Advance(200);
  host->Flush();
  ASSERT_EQ(g_setupNetworkMessages.size(), 1u);
  EXPECT_EQ(g_setupNetworkMessages[0], "The game was canceled by the host");
  EXPECT_NE(KindOf<CZNUIMultiplayerLobby>(g_menuFrame->GetCurrentMenu()), nullptr);
}

// The host's record as the lobby's create makes it, with a computer player
// of the third profile: the client's parser takes it (the client's menu
// reads it before it is created), and the client starts only on a record it
// could read.
TEST_F(SetupNetworkTest, AClientTakesItsHostsRealRecordAndStartsOnlyOnARecordItRead) {
  for (const char* profile : {"Alpha", "Beta", "Gamma"}) dir.Write(std::string("data/ai/") + profile + "/ai.ini", "");
  CZNUIMultiplayerGame* hostMenu = HostThroughTheLobby();
  ASSERT_NE(hostMenu, nullptr);
  hostMenu->Setup().difficulty[1] = 1;
  hostMenu->Setup().profile[1] = 2;
  hostMenu->Setup().check = ComputeSettingsChecksum(hostMenu->Setup());
  hostMenu->SendSetup();
  const std::vector<uint8_t> real = hostMenu->Shell()->Description().data;
  TZNGameSetup parsed;
  ASSERT_EQ(CheckHostSetup(real.data(), real.size(), static_cast<int32_t>(ListAIProfileNames().size()), &parsed),
            nullptr);
  EXPECT_EQ(parsed, hostMenu->Setup());

  // A client menu as the lobby's join makes it: the shell before creation.
  auto* menu = new CZNUIMultiplayerGame(0, g_menuFrame);
  SetPendingSetupMenu(menu);
  CNGameShell* shell = JoinFromTheTest(CZNUIMultiplayerGame::ShellEvent);
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(RunUntil([&] { return shell->Description().data == real; }));
  menu->SetShell(shell);
  EXPECT_FALSE(menu->HostSetupRefused());
  EXPECT_EQ(menu->Setup(), hostMenu->Setup());
  EXPECT_EQ(LogText().find("refused"), std::string::npos) << LogText();

  // A record it cannot read, then the start: it does not start a game.
  std::vector<uint8_t> bad = real;
  bad[36 + 3] = 9;  // race 9
  hostMenu->Shell()->Description().data = bad;
  hostMenu->Shell()->SendSessionInfo(0xFFFF);
  ASSERT_TRUE(RunUntil([&] { return menu->HostSetupRefused(); }));
  menu->OnShellEvent(kShellEvStart, -1, 0);
  host->Flush();
  EXPECT_EQ(g_menuFrame->GetResult(), kMenuResultRunning) << "a game was started";
  ASSERT_EQ(g_setupNetworkMessages.size(), 1u);
  EXPECT_EQ(g_setupNetworkMessages[0], "The host's game settings cannot be read");
  EXPECT_NE(KindOf<CZNUIMultiplayerLobby>(g_menuFrame->GetCurrentMenu()), nullptr);
  SetPendingSetupMenu(nullptr);
  delete menu;
}

// The address a host shows its players: its first one (loopback last) that
// is not of the documentation ranges, which name no machine anyone reaches.
TEST(SetupHostAddress, TheFirstReachableAddressIsShown) {
  struct Row {
    std::vector<uint32_t> locals;
    uint32_t shown;
  } const rows[] = {
      {{0xC0A80105u, 0x7F000001u}, 0xC0A80105u},              // 192.168.1.5
      {{0xC0000202u, 0x7F000001u}, 0x7F000001u},              // 192.0.2.2 names nobody
      {{0xC6336401u, 0xCB007107u, 0x0A000003u}, 0x0A000003u},  // 198.51.100.1, 203.0.113.7
      {{}, 0u},
  };
  for (const Row& r : rows) EXPECT_EQ(HostAddressToShow(r.locals), r.shown);
}

TEST_F(SetupNetworkTest, TheLobbyListsGamesKeepsRecentHostsAndJoins) {
  // Two hosts of the test on any address: one of this build, one whose
  // record does not pass the check.
  std::unique_ptr<CNGameShell> hostShell = HostOfTheTest(0, true);
  ASSERT_NE(hostShell, nullptr);

  CHashIni* ini = g_menuFrame->GetOptionsIni();
  for (int i = 0; i < 10; ++i) ini->SetString("Hosts", ("Host" + std::to_string(i)).c_str(), ("10.0.0." + std::to_string(i)).c_str());
  // The joining copy on an address of its own (the host answers from
  // 127.0.0.1): one seat per address.
  SetNetBindAddress(0x7F000002);
  auto* lobby = new CZNUIMultiplayerLobby(g_menuFrame);
  g_menuFrame->SwitchMenu(lobby);
  host->Flush();
  ASSERT_EQ(g_menuFrame->GetCurrentMenu(), lobby);
  EXPECT_EQ(lobby->RecentHosts().size(), 10u);
  ASSERT_TRUE(RunUntil([&] { return !lobby->Games().empty(); }, 600));
  EXPECT_EQ(CZNUIMultiplayerLobby::GameText(lobby->Games()[0].desc), "Ann 1/3");
  NSessionDesc other = lobby->Games()[0].desc;
  other.data[0] ^= 1;
  EXPECT_EQ(CZNUIMultiplayerLobby::GameText(other), "Ann (different game version)");

  // A game of another version refuses the join.
  auto* mutableLobby = lobby;
  const_cast<std::vector<CZNUIMultiplayerLobby::Game>&>(mutableLobby->Games())[0].desc.data[0] ^= 1;
  mutableLobby->JoinGame(0);
  ASSERT_EQ(g_setupNetworkMessages.size(), 1u);
  EXPECT_EQ(g_setupNetworkMessages[0], "Cannot join game - different protocol version");
  const_cast<std::vector<CZNUIMultiplayerLobby::Game>&>(mutableLobby->Games())[0].desc.data[0] ^= 1;

  lobby->JoinGame(0);
  ASSERT_NE(lobby->Pending(), nullptr);
  ASSERT_TRUE(RunUntil([&] { return KindOf<CZNUIMultiplayerGame>(g_menuFrame->GetCurrentMenu()) != nullptr; }));
  auto* menu = KindOf<CZNUIMultiplayerGame>(g_menuFrame->GetCurrentMenu());
  EXPECT_FALSE(menu->IsHost());
  ASSERT_TRUE(RunUntil([&] { return hostShell->IsJoined(1); }));
  EXPECT_STREQ(hostShell->Record(1).name, "noname");
  // The lobby wrote its recent hosts back, ten of them.
  EXPECT_STREQ(ini->GetString("Hosts", "Host9"), "10.0.0.9");
  EXPECT_EQ(ini->GetString("Hosts", "Host10"), nullptr);
}

TEST_F(SetupNetworkTest, AHostedSetUpAnswersListingQueries) {
  CZNUIMultiplayerGame* menu = HostThroughTheLobby();
  ASSERT_NE(menu, nullptr);
  CZNGameSpyList list;
  SetNetBindAddress(0x7F000002);
  ASSERT_EQ(list.Refresh(0x7F000001), nullptr);
  ASSERT_TRUE(RunUntil([&] { return !list.IsUpdating(); }));
  ASSERT_EQ(list.GetCount(), 1);
  TZNGameSpyInfo info;
  CTCPAddr* addr = nullptr;
  ASSERT_TRUE(list.GetGame(0, &info, &addr));
  delete addr;
  EXPECT_STREQ(info.hostname, "noname");
  EXPECT_EQ(info.numplayers, 1);
  EXPECT_EQ(info.maxplayers, menu->Setup().maxplayers);
}

namespace {
bool StepPump() {
  g_host->Advance(10);
  NetRunTimers();
  return true;
}
}  // namespace

TEST_F(SetupNetworkTest, AJoinFromTheCommandLineFindsTheHostOrGivesUp) {
  std::unique_ptr<CNGameShell> hostShell = HostOfTheTest(0x7F000001, false);
  ASSERT_NE(hostShell, nullptr);

  // Nobody at .9: two searches of 2500 ms, then the front end ends.
  SetNetBindAddress(0x7F000002);
  const uint32_t before = host->Now();
  EXPECT_FALSE(JoinGameAtAddress(0x7F000009, 2, 1, StepPump));
  EXPECT_GE(host->Now() - before, 5000u);
  EXPECT_EQ(g_menuFrame->GetResult(), 0);

  // The host at .1: joined, and the set-up menu takes over.
  CloseMenuFrame();
  LoadMenuBackground(&settings);
  EXPECT_TRUE(JoinGameAtAddress(0x7F000001, 30, 8, StepPump));
  host->Flush();
  auto* menu = KindOf<CZNUIMultiplayerGame>(g_menuFrame->GetCurrentMenu());
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->HasShell());
  ASSERT_TRUE(RunUntil([&] { return hostShell->IsJoined(1); }));
}

TEST_F(SetupNetworkTest, TheListingClientStartsWithItsArgumentsOrIsOff) {
  namespace fs = std::filesystem;
  const std::string root = dir.Path();
  os::SetEnvVar("XDG_CONFIG_HOME", (root + "/config").c_str());
  std::vector<std::string> argv;
  EXPECT_FALSE(BuildArcadeCommandLine(&argv));  // no program configured
  dir.Write("Config.ini", "[system]\nGameSpyInGame=0\nArcadeProgram=arcade client.sh\n");
  EXPECT_FALSE(BuildArcadeCommandLine(&argv));  // configured, not installed
  const std::string folder = root + "/Program Files/Arcade";
  fs::create_directories(folder);
  const std::string out = root + "/args.txt";
  {
    std::ofstream script(folder + "/arcade client.sh");
    script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << out << "'\n";
  }
  fs::permissions(folder + "/arcade client.sh", fs::perms::owner_all);
  ASSERT_TRUE(os::WriteRegistryValue("Software\\GameSpy\\GameSpy Arcade", "InstDir", folder.c_str()));
  ASSERT_TRUE(BuildArcadeCommandLine(&argv));
  EXPECT_EQ(argv, (std::vector<std::string>{folder + "/arcade client.sh", "+svc", "dunmarrow"}));

  auto* lobby = new CZNUIMultiplayerLobby(g_menuFrame);
  g_menuFrame->SwitchMenu(lobby);
  host->Flush();
  HeapMessage click;
  click.id = kUiMsgNotify;
  click.param1 = kLobbyGameSpy;
  lobby->OnMessage(&click);
  EXPECT_EQ(g_menuFrame->GetResult(), 0);  // the front end ends
  std::string text;
  for (int i = 0; i < 500 && text.find("dunmarrow") == std::string::npos; ++i) {
    os::SleepMs(10);
    std::ifstream in(out);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(text, "+svc\ndunmarrow\n");
  os::SetEnvVar("XDG_CONFIG_HOME", nullptr);
}

// Two copies on one address: the lobby of a copy that binds no address finds
// the host at 127.0.0.1, an address of its own machine, and refuses the join
// with the way out; nothing reaches the host.
TEST_F(SetupNetworkTest, TheLobbyRefusesAGameOnItsOwnAddressAndSaysHow) {
  std::unique_ptr<CNGameShell> hostShell = HostOfTheTest(0, true);
  ASSERT_NE(hostShell, nullptr);
  auto* lobby = new CZNUIMultiplayerLobby(g_menuFrame);
  g_menuFrame->SwitchMenu(lobby);
  host->Flush();
  ASSERT_TRUE(RunUntil([&] { return !lobby->Games().empty(); }, 600));
  lobby->JoinGame(0);
  EXPECT_EQ(lobby->Pending(), nullptr);
  ASSERT_EQ(g_setupNetworkMessages.size(), 1u);
  EXPECT_EQ(g_setupNetworkMessages[0], SeatAddressMessage());
  EXPECT_NE(g_setupNetworkMessages[0].find("-bind"), std::string::npos);
  RunUntil([] { return false; }, 50);
  EXPECT_FALSE(hostShell->IsConnected(1));
  EXPECT_EQ(g_menuFrame->GetCurrentMenu(), lobby);
}

// "-join" to a host on the copy's own address: refused before any
// connection, the message shown, and the start counted as failed.
TEST_F(SetupNetworkTest, AJoinFromTheCommandLineToItsOwnAddressIsRefused) {
  std::unique_ptr<CNGameShell> hostShell = HostOfTheTest(0x7F000001, false);
  ASSERT_NE(hostShell, nullptr);
  GameStarted();
  const uint32_t before = host->Now();
  EXPECT_FALSE(JoinGameAtAddress(0x7F000001, 30, 8, StepPump));
  EXPECT_LT(host->Now() - before, 5000u) << "no further tries after the refusal";
  ASSERT_EQ(g_setupNetworkMessages.size(), 1u);
  EXPECT_EQ(g_setupNetworkMessages[0], SeatAddressMessage());
  EXPECT_TRUE(GameCouldNotStart());
  EXPECT_EQ(g_menuFrame->GetResult(), 0);
  EXPECT_FALSE(hostShell->IsConnected(1));
  GameStarted();
}

// The host turns away a second copy on the address of a player it has, and
// says so in its chat; a start whose seats would share an address is
// refused before any start message goes out.
TEST_F(SetupNetworkTest, TheHostRefusesASecondCopyOnOneAddressAndAStartThatHasOne) {
  CZNUIMultiplayerGame* menu = HostThroughTheLobby();
  ASSERT_NE(menu, nullptr);
  client = JoinFromTheTest(TestShellEvents);
  ASSERT_NE(client, nullptr);
  // The host's own seat is where its client reached it.
  ASSERT_TRUE(RunUntil([&] { return menu->Shell()->IsConnected(1); }));
  SetupStartInput own;
  CollectSetupStartInput(*menu, &own);
  EXPECT_EQ(own.ownAddress, 0x7F000001u);
  std::unique_ptr<CTCPGameLocator> twin(new CTCPGameLocator(TestLocatorEvents, TestShellEvents));
  ASSERT_EQ(twin->StartSearch("127.0.0.1", -2000), nullptr);
  ASSERT_TRUE(RunUntil([&] { return twin->GameCount() > 0; }));
  g_failed = false;
  g_joined = nullptr;
  ASSERT_EQ(twin->Join(0, 0, nullptr), nullptr);
  ASSERT_TRUE(RunUntil([&] { return g_failed || g_joined; }));
  EXPECT_EQ(g_joined, nullptr);
  EXPECT_EQ(menu->ChatText(), RefusedSeatMessage(0x7F000002));
  EXPECT_EQ(menu->ChatText(),
            "A player at 127.0.0.2 was refused: that address already holds a player of this game. Start each "
            "copy of the game with its own -bind address.");
  EXPECT_FALSE(menu->Shell()->IsConnected(2));

  // A human row on an address of this machine (as no join can make it):
  // no countdown, no start message, the message instead.
  CNGameShell* shell = menu->Shell();
  NPlayerRecord& r = shell->Record(2);
  r.SetName("Twin");
  PutInfo(&r, kPlayerInfoType, kSetupSlotHuman);
  PutInfo(&r, kPlayerInfoReady, 1);
  r.address = CTCPAddr(0x7F000001, 0).Raw();
  shell->SetSlotState(2, true, true);
  menu->OnStart();
  EXPECT_EQ(menu->StartCountdown(), 0);
  EXPECT_FALSE(shell->IsStarted());
  ASSERT_EQ(g_setupNetworkMessages.size(), 1u);
  EXPECT_EQ(g_setupNetworkMessages[0], SeatAddressMessage());
  // On an address of its own the countdown runs.
  r.address = CTCPAddr(0x7F000003, 0).Raw();
  menu->OnStart();
  EXPECT_EQ(menu->StartCountdown(), static_cast<int32_t>(kSetupStartSteps));
}

// A client whose host relays a second player on the client's own address
// (as a host that checks nothing would): the start is refused with the way
// out and no game starts.
TEST_F(SetupNetworkTest, AClientRefusesToStartWithASeatOnItsOwnAddress) {
  std::unique_ptr<CNGameShell> hostShell = HostOfTheTest(0x7F000001, false);
  ASSERT_NE(hostShell, nullptr);
  PutInfo(&hostShell->Record(0), kPlayerInfoType, kSetupSlotHuman);
  CNGameShell* shell = nullptr;
  auto* menu = JoinedClientMenu(&shell);
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(RunUntil([&] { return hostShell->IsJoined(1) && !shell->InInitialSync(); }));
  EXPECT_EQ(shell->OwnSeatHost(), 0x7F000002u);
  // Its own seat is where the host reaches it, not this machine's first
  // address.
  SetupStartInput own;
  CollectSetupStartInput(*menu, &own);
  EXPECT_EQ(own.ownAddress, 0x7F000002u);
  NPlayerRecord& twin = hostShell->Record(2);
  twin.SetName("Twin");
  PutInfo(&twin, kPlayerInfoType, kSetupSlotHuman);
  twin.address = CTCPAddr(0x7F000002, 0).Raw();
  hostShell->SetSlotState(2, true, true);
  ASSERT_EQ(hostShell->Send(2, 0xFFFF, false), nullptr);
  ASSERT_TRUE(RunUntil([&] { return shell->IsJoined(2); }));
  menu->OnShellEvent(kShellEvStart, -1, 0);
  host->Flush();
  EXPECT_EQ(g_menuFrame->GetResult(), kMenuResultRunning) << "a game was started";
  ASSERT_EQ(g_setupNetworkMessages.size(), 1u);
  EXPECT_EQ(g_setupNetworkMessages[0], SeatAddressMessage());
  EXPECT_NE(KindOf<CZNUIMultiplayerLobby>(g_menuFrame->GetCurrentMenu()), nullptr);
  SetPendingSetupMenu(nullptr);
}

// The lobby closed while its join waits for the host's answer (the program
// ends meanwhile): the set-up menu it prepared goes once, whichever of the
// two the frame deletes first.
TEST_F(SetupNetworkTest, ALobbyClosedDuringAJoinDeletesItsSetUpOnce) {
  std::unique_ptr<CNGameShell> hostShell = HostOfTheTest(0, true);
  ASSERT_NE(hostShell, nullptr);
  SetNetBindAddress(0x7F000002);
  auto* lobby = new CZNUIMultiplayerLobby(g_menuFrame);
  g_menuFrame->SwitchMenu(lobby);
  host->Flush();
  ASSERT_TRUE(RunUntil([&] { return !lobby->Games().empty(); }, 600));
  // The host goes; in its place a listener that never answers the join.
  hostShell.reset();
  os::Socket* listener = nullptr;
  ASSERT_EQ(os::Socket::Open(2, &listener), 0);
  std::unique_ptr<os::Socket> silent(listener);
  CTCPAddr at(0x7F000001, GameShellTcpPort());
  ASSERT_EQ(listener->Bind(at.Raw().bytes), 0);
  ASSERT_EQ(listener->Listen(), 0);
  lobby->JoinGame(0);
  ASSERT_NE(lobby->Pending(), nullptr);
  RunUntil([] { return false; }, 30);
  ASSERT_NE(lobby->Pending(), nullptr) << "the join ended";
  EXPECT_EQ(PendingSetupMenu(), lobby->Pending());
  CloseMenuFrame();
  EXPECT_EQ(PendingSetupMenu(), nullptr);
}
