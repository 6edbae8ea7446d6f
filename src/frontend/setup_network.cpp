// The network roles of the set-up menu: rows in the session shell's player
// records, the set-up record as session data, the shell's events, the chat
// lines and the polling of the sockets while a network menu is shown.
#include <algorithm>
#include <cstring>

#include "foundation/file_service.h"
#include "frontend/frontend_internal.h"
#include "frontend/multiplayer_chat.h"
#include "frontend/multiplayer_lobby.h"
#include "frontend/setup_menu.h"
#include "frontend/setup_start.h"
#include "game/shell/game_time.h"
#include "net/game_shell.h"
#include "net/game_spy_reporter.h"
#include "net/host_setup_check.h"
#include "net/net_shell.h"
#include "net/net_timer.h"
#include "ui/text_w.h"

namespace {

CZNUIMultiplayerGame* g_pending = nullptr;

int32_t GetInfo(const NPlayerRecord& r, uint32_t at) {
  if (r.extra.size() < at + 4) return 0;
  const uint8_t* p = r.extra.data() + at;
  return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                              (uint32_t(p[3]) << 24));
}

void PutInfo(NPlayerRecord* r, uint32_t at, int32_t value) {
  if (r->extra.size() < at + 4) r->extra.resize(kPlayerInfoSize, 0);
  for (int i = 0; i < 4; ++i) r->extra[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// Cuts a name to 63 bytes without splitting a UTF-8 character.
std::string SetupNetworkCutName(const std::string& name) {
  if (name.size() <= 63) return name;
  size_t n = 63;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

}  // namespace

void SetPendingSetupMenu(CZNUIMultiplayerGame* menu) { g_pending = menu; }
CZNUIMultiplayerGame* PendingSetupMenu() { return g_pending; }

void StartFrontEndNetwork() {
  NetStartup(64);
  SetNetTimerQueue(nullptr, RealTimeNow);
}

void PollFrontEndNetwork() {
  NetPollEvents();
  NetRunTimers();
}

void CZNUIMultiplayerGame::SetShell(CNGameShell* shell) {
  m_shell = shell;
  if (!m_shell) return;
  m_shell->userData = this;
  TakeSessionSetup();
  if (m_host && !m_reporter) {
    // A hosted game answers LAN listing queries while it is set up.
    const char* err = nullptr;
    m_reporter = StartGameSpyReporting(&err);
    if (!m_reporter) frontend::Log("The LAN listing cannot be answered: %s", err ? err : "");
    ReportSetup();
  }
}

void CZNUIMultiplayerGame::ReportSetup() {
  if (!m_reporter || !m_shell) return;
  TZNGameSpyInfo info;
  GameSpyInfoFromSetup(m_setup, m_shell->Description().name, &info);
  m_reporter->SetInfo(info);
}

void CZNUIMultiplayerGame::EndSession() {
  delete m_reporter;
  m_reporter = nullptr;
  delete m_shell;
  m_shell = nullptr;
}

bool CZNUIMultiplayerGame::GetShellSlot(int32_t row, std::string* name, int32_t* type, int32_t* colour,
                                        int32_t* ready, int32_t* race, int32_t* team, int32_t* bonus) const {
  const uint16_t slot = m_setup.indexmap[row & 7] & 7;
  if (slot >= m_shell->SlotCount() || !m_shell->IsConnected(slot)) return false;
  const NPlayerRecord& r = m_shell->Record(slot);
  if (name) *name = std::string(r.name, strnlen(r.name, sizeof r.name));
  if (type) *type = m_shell->IsJoined(slot) ? GetInfo(r, kPlayerInfoType) : kSetupSlotClosed;
  if (colour) *colour = GetInfo(r, kPlayerInfoColour);
  if (ready) *ready = GetInfo(r, kPlayerInfoReady);
  if (race) *race = m_setup.randommap ? GetInfo(r, kPlayerInfoRace) : m_setup.race[row & 7];
  if (team) *team = GetInfo(r, kPlayerInfoTeam);
  if (bonus) *bonus = GetInfo(r, kPlayerInfoBonus);
  return true;
}

void CZNUIMultiplayerGame::SetShellSlot(int32_t row, const std::string* name, const int32_t* type,
                                        const int32_t* colour, const int32_t* ready, const int32_t* race,
                                        const int32_t* team, const int32_t* bonus) {
  const uint16_t slot = m_setup.indexmap[row & 7] & 7;
  if (slot >= m_shell->SlotCount()) return;
  NPlayerRecord& r = m_shell->Record(slot);
  if (name) r.SetName(SetupNetworkCutName(*name).c_str());
  if (type) {
    const int32_t was = m_shell->IsJoined(slot) ? GetInfo(r, kPlayerInfoType) : kSetupSlotClosed;
    if (was == kSetupSlotHuman && *type != kSetupSlotHuman && m_host && slot != m_shell->OwnSlot())
      m_shell->RemovePlayer(slot);
    m_shell->SetSlotState(slot, *type != kSetupSlotOpen && *type != kSetupSlotUnavailable,
                          *type == kSetupSlotComputer || *type == kSetupSlotHuman);
    if (*type == kSetupSlotComputer) m_shell->UseListeningAddress(slot);
    PutInfo(&r, kPlayerInfoType, *type);
  } else if (!m_shell->IsJoined(slot)) {
    m_shell->SetSlotState(slot, true, true);
  }
  if (colour) PutInfo(&r, kPlayerInfoColour, *colour);
  if (ready) PutInfo(&r, kPlayerInfoReady, *ready);
  if (race) PutInfo(&r, kPlayerInfoRace, *race);
  if (team) PutInfo(&r, kPlayerInfoTeam, *team);
  if (bonus) PutInfo(&r, kPlayerInfoBonus, *bonus);
  m_shell->Send(slot, 0xFFFF, false);
}

void CZNUIMultiplayerGame::RecountSetup() {
  int32_t humans = 0, taken = 0;
  for (int32_t r = 0; r < 8; ++r) {
    int32_t t = kSetupSlotOpen;
    if (!GetSlot(r, nullptr, &t, nullptr, nullptr, nullptr, nullptr, nullptr)) continue;
    if (t == kSetupSlotHuman) ++humans;
    if (t == kSetupSlotComputer || t == kSetupSlotClosed) ++taken;
  }
  const uint8_t freeCount = static_cast<uint8_t>(std::max(0, m_setup.maxplayers - taken));
  if (m_setup.humans == humans && m_setup.free == freeCount) return;
  m_setup.humans = static_cast<uint8_t>(humans);
  m_setup.free = freeCount;
  m_setup.check = ComputeSettingsChecksum(m_setup);
  SendSetup();
}

void CZNUIMultiplayerGame::SendSetup() {
  if (!m_shell || !m_host) return;
  uint8_t bytes[kGameSetupBytes];
  GameSetupToBytes(m_setup, bytes);
  m_shell->Description().data.assign(bytes, bytes + sizeof bytes);
  m_shell->SendSessionInfo(0xFFFF);
  ReportSetup();
}

void CZNUIMultiplayerGame::TakeSessionSetup() {
  if (!m_shell) return;
  if (m_host) return;  // the host's record is the one it sends
  const std::vector<uint8_t>& data = m_shell->Description().data;
  // The shell comes before the menu's creation, which lists the computer
  // profiles: the host's profile numbers are checked against the same list.
  if (m_profiles.empty()) m_profiles = ListAIProfileNames();
  TZNGameSetup setup;
  if (const char* err = CheckHostSetup(data.data(), data.size(), static_cast<int32_t>(m_profiles.size()), &setup)) {
    // Not a record this machine can play: the old one stays, and the game
    // does not start here until a readable one comes.
    frontend::Log("The host's game settings were refused: %s", err);
    m_setupRefused = true;
    return;
  }
  m_setupRefused = false;
  m_setup = setup;
}

uint32_t HostAddressToShow(const std::vector<uint32_t>& locals) {
  // The list puts loopback addresses last. An address of the documentation
  // ranges (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24) names no real
  // machine: nobody could reach the host there.
  for (uint32_t h : locals) {
    const uint32_t net = h >> 8;
    if (net == 0xC00002u || net == 0xC63364u || net == 0xCB0071u) continue;
    return h;
  }
  return 0;
}

void CZNUIMultiplayerGame::CreateNetworkParts() {
  // A network game's set-up says so in its title (the layout's is the local
  // game's).
  if (auto* title = FindChildAs<CUITextW>(kSetupTitle))
    title->SetText(frontend::Translate("Multiplayer game", "").c_str(), true);
  if (m_host) {
    uint32_t host = 0;
    if (CSockShell* shell = GetNetShell()) host = HostAddressToShow(shell->LocalAddresses());
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", host >> 24, (host >> 16) & 255, (host >> 8) & 255, host & 255);
    if (auto* t = FindChildAs<CUITextW>(kSetupHostAddress)) t->SetText(text, true);
    UpdateStartButton();
  } else {
    for (uint32_t id : {kSetupStart, kSetupSettings}) frontend::ChildStyle(this, id, 0, kUiVisible);
    for (uint32_t id = 0x10000; id <= 0x10009; ++id) frontend::ChildStyle(this, id, 0, kUiVisible);
    // Ready only once every slot's state is known: the own row may still
    // move its colour, and the host ignores changes after its start.
    if (m_shell->InInitialSync()) frontend::ChildStyle(this, kSetupReady, kUiDisabled, 0);
  }
  if (FrontEndDesktop()) {
    m_chat = new CZNUIMultiplayerChat(m_shell, this);
    if (const char* err = m_chat->LoadMenuLayout()) {
      frontend::Log("MenuIni/MPChat.ini: %s", err);
      delete m_chat;
      m_chat = nullptr;
    } else {
      m_chat->OnCreate();
      // Its layout rectangle is relative to the menu.
      m_chatLeft = m_chatTop = 0;
      FollowWithChat();
      m_chat->ShowText(m_chatText);
    }
  }
  PostWindowMessage(this, kSetupMsgNetPoll, 0, 0, kNetPollMs);
}

void CZNUIMultiplayerGame::FollowWithChat() {
  if (!m_chat) return;
  const int32_t left = Rect().left, top = Rect().top;
  if (left == m_chatLeft && top == m_chatTop) return;
  frontend::MoveBy(m_chat, left - m_chatLeft, top - m_chatTop);
  m_chatLeft = left;
  m_chatTop = top;
}

void CZNUIMultiplayerGame::AppendChat(const std::string& text, bool allowRepeat) {
  AppendChatText(&m_chatText, text, allowRepeat, kChatMaxLength);
  if (m_chat) m_chat->ShowText(m_chatText);
}

void CZNUIMultiplayerGame::UpdateSetupCounters(int32_t row) {
  if (m_host) RecountSetup();
  // Refilling the name lists empties every row's text: all rows are drawn
  // again, the changed one among them.
  FillSlotNameLists();
  UpdateAllRows();
  UpdateSlotRow(row);
  UpdateStartButton();
}

void CZNUIMultiplayerGame::ResolveColourClash() {
  const int32_t own = OwnRow();
  int32_t colour = 0;
  GetSlot(own, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
  if (ColourUsedByOther(own, colour)) {
    for (int32_t i = 0; i < 12 && ColourUsedByOther(own, colour); ++i) colour = (colour + 1) % 12;
    SetSlot(own, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
  }
  FillSlotNameLists();
  UpdateAllRows();
  UpdateStartButton();
}

int32_t CZNUIMultiplayerGame::ShellEvent(CNGameShell* shell, int32_t event, int32_t index, intptr_t value) {
  // The menu the shell serves: the frame's current set-up menu, else the
  // one a join prepares.
  CZNUIMultiplayerGame* menu = nullptr;
  if (g_menuFrame) menu = KindOf<CZNUIMultiplayerGame>(g_menuFrame->GetCurrentMenu());
  if (!menu || menu->Shell() != shell) menu = g_pending;
  if (!menu || menu->Shell() != shell) return 0;
  menu->OnShellEvent(event, index, value);
  return 0;
}

void CZNUIMultiplayerGame::OnShellEvent(int32_t event, int32_t index, intptr_t value) {
  const int32_t slot = static_cast<int32_t>(value);
  switch (event) {
    case kShellEvJoined:
      // The name lists first: refilling a combo empties its text.
      FillSlotNameLists();
      UpdateAllRows();
      UpdateStartButton();
      // A new player is counted at once.
      if (m_host) RecountSetup();
      break;
    case kShellEvLost:
      PostWindowMessage(this, kSetupMsgLeave, 0, 0, 2000);
      break;
    case kShellEvRemove:
      if (slot == m_shell->OwnSlot()) m_kicked = 1;
      UpdateSlotRow(RowOfSlot(slot));
      UpdateStartButton();
      break;
    case kShellEvData: {
      const int32_t row = RowOfSlot(index);
      std::string name;
      if (index < 0 || index >= m_shell->SlotCount() || !GetSlot(row, &name, nullptr, nullptr, nullptr, nullptr,
                                                                 nullptr, nullptr))
        break;
      // The body as far as it goes, zero or not.
      const char* body = reinterpret_cast<const char*>(value);
      const std::string text(body, strnlen(body, m_shell->DataLength()));
      AppendChat(ChatLine(m_chatText, name, text), true);
      break;
    }
    case kShellEvSynced:
      ResolveColourClash();
      frontend::ChildStyle(this, kSetupReady, 0, kUiDisabled);
      break;
    case kShellEvChanged:
      if (index != -1) UpdateSetupCounters(RowOfSlot(index));
      if (value != -1) UpdateSetupCounters(RowOfSlot(slot));
      break;
    case kShellEvLeft:
      UpdateSetupCounters(RowOfSlot(slot));
      break;
    case kShellEvSession:
      RefreshSettingsSummary();
      break;
    case kShellEvStart:
      if (m_starting) break;
      if (m_setupRefused) {
        // Another game than the host's would start: this machine leaves.
        frontend::Log("The host's game cannot start here: %s", "its settings could not be read");
        m_starting = 1;
        ShowSetupMessage(frontend::Translate("The host's game settings cannot be read", "").c_str());
        if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIMultiplayerLobby(g_menuFrame));
        break;
      }
      StartSetupGame(this);
      break;
    case kShellEvTaken:
      UpdateSlotRow(RowOfSlot(slot));
      UpdateStartButton();
      break;
    case kShellEvRefused:
      // A copy of the game on a seat's address was turned away: the host
      // sees why in the chat.
      AppendChat((m_chatText.empty() ? "" : "\n") + RefusedSeatMessage(static_cast<uint32_t>(value)), true);
      break;
    default:
      break;
  }
}
