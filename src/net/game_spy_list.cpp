/*
 * Finds hosted games by sending one query datagram and gathering the answers until a timer message
 * closes the update. Refresh empties the list, raises m_updating, sends the query and posts the
 * timer; OnNetEvent then hands each datagram to TakeAnswer, which files its pairs under the
 * sender. OnHeapMessage lowers the flag and calls the done callback, after which GetGame can turn
 * the stored text into records.
 */
#include "net/game_spy_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "net/game_locator.h"
#include "net/net_timer.h"

DM_DEFINE_CLASS(CZNGameSpyList)

namespace {

constexpr uint32_t kUpdateTimer = 0x10102;
constexpr size_t kMaxPairs = 64;
constexpr size_t kMaxKey = 63;
constexpr size_t kMaxValue = 255;

CZNGameSpyList* g_list = nullptr;
int32_t g_refs = 0;

}  // namespace

CZNGameSpyList::CZNGameSpyList() = default;

CZNGameSpyList::~CZNGameSpyList() {
  NetCancelTimer(this, kUpdateTimer);
  if (m_gate) {
    // The callback is removed first, so that closing the gate cannot call into an object being
    // destroyed.
    m_gate->SetCallback(nullptr, 0);
    m_gate->Close();
  }
}

const char* CZNGameSpyList::Refresh(uint32_t hostOrder) {
  if (m_updating) return nullptr;
  // The gate is kept for later refreshes. m_gate is set only after a successful bind, so a failed
  // attempt leaves the next call free to try again.
  if (!m_gate) {
    auto* gate = new CTCPGate(1);
    if (GetNetBindAddress()) {
      CTCPAddr local(GetNetBindAddress(), 0);
      if (const char* err = gate->Bind(local)) {
        gate->Close();
        return err;
      }
    }
    gate->SetCallback(this, 0);
    gate->SetEventMask(0x01);
    m_gate = gate;
  }
  m_games.clear();
  m_updating = true;
  CTCPAddr to(hostOrder ? hostOrder : GetNetBroadcastAddress(), GameSpyPort());
  static const char kQuery[] = "\\status\\";
  uint32_t sent = 0;
  const char* err = m_gate->SendTo(kQuery, sizeof kQuery - 1, &sent, &to, 0);
  // Posted even when the send failed: only the timer message lowers m_updating, and until then
  // Refresh returns at once. The done callback therefore runs after a failed send too.
  NetPostTimer(this, kUpdateTimer, kGameSpyUpdateMs);
  return err;
}

void CZNGameSpyList::TakeAnswer(uint32_t host, uint16_t port, const char* text, uint32_t length) {
  Game* game = nullptr;
  // Host and port together identify a game; a second datagram from the same sender adds to its
  // existing entry.
  for (Game& g : m_games)
    if (g.host == host && g.port == port) game = &g;
  if (!game) {
    if (m_games.size() >= kGameSpyMaxGames) return;
    m_games.push_back(Game{host, port, {}});
    game = &m_games.back();
  }
  // "\key\value" pairs up to "\final\" or the end.
  const std::string t(text, strnlen(text, length));
  size_t at = 0;
  // Each round starts with `at` on the backslash before a key. In "\gamever\1.16.00\final\" the
  // key ends at 8 and the value at 16, where the next round reads "final" and stops.
  while (at < t.size() && t[at] == '\\') {
    const size_t keyEnd = t.find('\\', at + 1);
    if (keyEnd == std::string::npos) break;
    std::string key = t.substr(at + 1, keyEnd - at - 1);
    if (key == "final") break;
    size_t valueEnd = t.find('\\', keyEnd + 1);
    if (valueEnd == std::string::npos) valueEnd = t.size();
    std::string value = t.substr(keyEnd + 1, valueEnd - keyEnd - 1);
    at = valueEnd;
    if (key.size() > kMaxKey) key.resize(kMaxKey);
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    bool replaced = false;
    // A repeated key takes the later value in place, even when 64 pairs are held; only new keys
    // are dropped then.
    for (auto& kv : game->values)
      if (kv.first == key) {
        kv.second = value;
        replaced = true;
      }
    if (!replaced && game->values.size() < kMaxPairs) game->values.emplace_back(std::move(key), std::move(value));
  }
}

int32_t CZNGameSpyList::OnNetEvent(NetEvent* event) {
  if (!event || event->source != m_gate || event->code != NetEventRead) return 0;
  char buffer[1400];
  for (int i = 0; i < 64; ++i) {
    CTCPAddr from;
    uint32_t got = 0;
    const char* err = m_gate->RecvFrom(buffer, sizeof buffer, &got, &from, 0);
    if (err == NetErrorName(10040, 0)) continue;
    if (err) return 0;
    // Datagrams arriving outside an update are still read but dropped, so a late answer cannot
    // change the finished list.
    if (m_updating) TakeAnswer(from.GetHost(), from.GetPort(), buffer, got);
  }
  return 0;
}

int32_t CZNGameSpyList::OnHeapMessage(HeapMessage* msg) {
  if (!msg || msg->id != kUpdateTimer || !m_updating) return 0;
  // Lowered before the callback, so that the callback itself may start the next Refresh.
  m_updating = false;
  if (m_done) m_done(this, m_doneUser);
  return 0;
}

std::string GameSpyValue(const CZNGameSpyList::Game& game, const char* key, const char* def) {
  for (const auto& kv : game.values)
    if (kv.first == key) return kv.second;
  return def;
}

int32_t GameSpyIntValue(const CZNGameSpyList::Game& game, const char* key, int32_t def) {
  for (const auto& kv : game.values)
    if (kv.first == key) {
      errno = 0;
      // `def` stands only for a missing key: text without a leading number gives 0, and
      // "3000000000" is held to 2147483647.
      const long long v = std::strtoll(kv.second.c_str(), nullptr, 10);
      if (v > INT32_MAX) return INT32_MAX;
      if (v < INT32_MIN) return INT32_MIN;
      return static_cast<int32_t>(v);
    }
  return def;
}

bool CZNGameSpyList::GetGame(int32_t index, TZNGameSpyInfo* info, CTCPAddr** address) const {
  if (address) *address = nullptr;
  if (index < 0 || index >= GetCount()) return false;
  const Game& g = m_games[static_cast<size_t>(index)];
  if (GameSpyValue(g, "gamever", "") != GameSpyVersionText()) return false;
  // Starts from the defaults because GameSpyRulesText leaves out values equal to them; a missing
  // "wpop" thus reads as 2.
  TZNGameSpyInfo r;
  std::snprintf(r.hostname, sizeof r.hostname, "%s", GameSpyValue(g, "hostname", "").c_str());
  r.maxplayers = GameSpyIntValue(g, "maxplayers", r.maxplayers);
  r.numplayers = GameSpyIntValue(g, "numplayers", r.numplayers);
  r.rulesPresent = GameSpyIntValue(g, "rules", 0) != 0;
  if (r.rulesPresent) {
    r.wpop = GameSpyIntValue(g, "wpop", r.wpop);
    r.gtype = GameSpyIntValue(g, "gtype", r.gtype);
    r.gold = GameSpyIntValue(g, "gold", r.gold);
    r.speed = GameSpyIntValue(g, "speed", r.speed);
    r.season = GameSpyIntValue(g, "season", r.season);
    for (auto [key, field] : {std::pair<const char*, uint8_t*>{"fog", &r.fog}, {"expl", &r.expl}, {"supp", &r.supp},
                              {"ctrl", &r.ctrl}, {"rmap", &r.rmap}, {"caves", &r.caves}, {"tents", &r.tents},
                              {"stone", &r.stone}, {"ruins", &r.ruins}, {"outp", &r.outp}, {"vill", &r.vill},
                              {"strong", &r.strong}, {"wild", &r.wild}})
      *field = GameSpyIntValue(g, key, *field) != 0 ? 1 : 0;
    std::snprintf(r.map, sizeof r.map, "%s", GameSpyValue(g, "map", r.map).c_str());
    r.size = GameSpyIntValue(g, "size", r.size);
  }
  if (info) *info = r;
  if (address) *address = new CTCPAddr(g.host, g.port);
  return true;
}

CZNGameSpyList* AcquireGameSpyList() {
  ++g_refs;
  if (!g_list) g_list = new CZNGameSpyList();
  return g_list;
}

void ReleaseGameSpyList() {
  // A release without a matching acquire is ignored, which keeps the count from going negative.
  if (g_refs <= 0) return;
  if (--g_refs == 0) {
    delete g_list;
    g_list = nullptr;
  }
}
