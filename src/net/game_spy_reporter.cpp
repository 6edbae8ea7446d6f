/*
 * Builds the text answers that describe a hosted game and serves them from a bound datagram gate.
 * GameSpyInfoFromSetup makes the record from a game set-up, and SetInfo stores it in the reporter.
 * Once Start has bound the gate, OnNetEvent passes each query with that record to GameSpyAnswer
 * and sends the result back to the asker. The port and version text are shared with the searching
 * side, so both must agree on them for a game to be listed.
 */
#include "net/game_spy_reporter.h"

#include <cstdio>
#include <cstring>

#include "game/gameplay/game_setup.h"
#include "game/shell/app_main.h"

DM_DEFINE_CLASS(CZNGameSpyReporter)

namespace {

// Start reads this once when it binds, while the list reads it on each Refresh; changing it does
// not move a reporter that is already running.
uint16_t g_port = kGameSpyPort;

// A reported value: a backslash would start a new key.
std::string Value(const char* text) {
  std::string v(text);
  for (char& c : v)
    if (c == '\\') c = '/';
  return v;
}

// Copies at most `size` - 1 bytes and always ends the field with a zero, so `size` must be at
// least 1. A 64-byte hostname keeps 63 bytes of a longer name.
void CopyCut(char* field, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  std::memcpy(field, text, n);
  field[n] = 0;
}

void AddInt(std::string* out, const char* key, int32_t value) {
  // The longest keys passed here have 10 characters; with two backslashes, an 11-character number
  // and the zero they need 24 bytes.
  char buf[48];
  std::snprintf(buf, sizeof buf, "\\%s\\%d", key, value);
  *out += buf;
}

}  // namespace

void SetGameSpyPort(uint16_t port) { g_port = port; }
uint16_t GameSpyPort() { return g_port; }

std::string GameSpyVersionText() {
  char buf[32];
  // A build number of 0x011000 gives 1, 16 and 0, printed as "1.16.00". GetGame compares this text
  // exactly, so any change of format hides games from lists that use the other form.
  std::snprintf(buf, sizeof buf, "%d.%02d.%02d", int((kBuildNumber >> 16) & 0xFF), int((kBuildNumber >> 8) & 0xFF),
                int(kBuildNumber & 0xFF));
  return buf;
}

// The only part that carries "gamever". GetGame refuses a game without it, so an answer to
// "\info\" alone is not enough to list one.
std::string GameSpyBasicText() { return "\\gamename\\dunmarrow\\gamever\\" + GameSpyVersionText() + "\\location\\3"; }

std::string GameSpyInfoText(const TZNGameSpyInfo& info) {
  char name[64];
  // The copy gets a forced zero at the end, so a record whose hostname fills all 64 bytes is not
  // read past its field.
  std::memcpy(name, info.hostname, sizeof name);
  name[63] = 0;
  std::string out = "\\hostname\\" + Value(name) + "\\hostport\\" + std::to_string(kGameSpyPort) +
                    "\\gamemode\\openplaying";
  AddInt(&out, "numplayers", info.numplayers);
  AddInt(&out, "maxplayers", info.maxplayers);
  return out;
}

std::string GameSpyRulesText(const TZNGameSpyInfo& info) {
  // The default record is the yardstick: an option equal to its default is left out, and GetGame
  // fills it in from the same defaults. Gold 0 sends nothing, gold 500 sends "\gold\500".
  const TZNGameSpyInfo d;
  std::string out = "\\rules\\1";
  struct Row {
    const char* key;
    int32_t value, def;
  } const before[] = {{"wpop", info.wpop, d.wpop},   {"gtype", info.gtype, d.gtype}, {"gold", info.gold, d.gold},
                      {"speed", info.speed, d.speed}, {"season", info.season, d.season}, {"fog", info.fog, d.fog},
                      {"expl", info.expl, d.expl},   {"supp", info.supp, d.supp},    {"ctrl", info.ctrl, d.ctrl},
                      {"rmap", info.rmap, d.rmap}};
  for (const Row& r : before)
    if (r.value != r.def) AddInt(&out, r.key, r.value);
  char map[65];
  std::memcpy(map, info.map, sizeof map);
  map[64] = 0;
  // Sent even when the name is empty; the reader then finds an empty value and goes on with the
  // next key.
  out += "\\map\\" + Value(map);
  const Row after[] = {{"size", info.size, d.size},   {"caves", info.caves, d.caves},   {"tents", info.tents, d.tents},
                       {"stone", info.stone, d.stone}, {"ruins", info.ruins, d.ruins},   {"outp", info.outp, d.outp},
                       {"vill", info.vill, d.vill},    {"strong", info.strong, d.strong}, {"wild", info.wild, d.wild}};
  for (const Row& r : after)
    if (r.value != r.def) AddInt(&out, r.key, r.value);
  return out;
}

// Adds no pairs, yet GameSpyAnswer still counts the request, so a query for players alone gets
// just "\final\".
std::string GameSpyPlayersText() { return ""; }

std::string GameSpyAnswer(const TZNGameSpyInfo& info, const char* query, uint32_t length) {
  const std::string q(query, length);
  // Keys are searched for anywhere in the datagram and may share a backslash: "\basic\info\" asks
  // for both parts.
  const bool all = q.find("\\status\\") != std::string::npos;
  auto asks = [&](const char* key) { return all || q.find(key) != std::string::npos; };
  std::string out;
  bool any = false;
  if (asks("\\basic\\")) out += GameSpyBasicText(), any = true;
  if (asks("\\info\\")) out += GameSpyInfoText(info), any = true;
  if (asks("\\rules\\")) out += GameSpyRulesText(info), any = true;
  if (asks("\\players\\")) out += GameSpyPlayersText(), any = true;
  // An empty result tells OnNetEvent to send no reply at all.
  if (!any) return "";
  return out + "\\final\\";
}

void GameSpyInfoFromSetup(const TZNGameSetup& s, const char* sessionName, TZNGameSpyInfo* out) {
  TZNGameSpyInfo info;
  CopyCut(info.hostname, sizeof info.hostname, sessionName ? sessionName : "");
  info.maxplayers = s.maxplayers;
  info.numplayers = s.humans;
  info.rulesPresent = 1;
  info.wpop = s.worldpop;
  // Equal to the record's default, so GameSpyRulesText does not send it.
  info.gtype = 1;
  info.gold = s.startinggold;
  info.speed = s.gamespeed;
  info.season = s.season;
  info.fog = s.nofogofwar ? 0 : 1;
  info.expl = s.noexploration ? 0 : 1;
  info.supp = s.sharedsupport ? 1 : 0;
  info.ctrl = s.sharedcontrol ? 1 : 0;
  info.rmap = s.randommap ? 1 : 0;
  // One byte longer than the source field, so that a name filling it entirely still gets an ending
  // zero before CopyCut measures it.
  char map[sizeof s.mapname + 1];
  std::memcpy(map, s.mapname, sizeof s.mapname);
  map[sizeof s.mapname] = 0;
  CopyCut(info.map, sizeof info.map, map);
  info.size = s.mapsize;
  // Each set bit switches one feature off: with only kRandomMapNoRuins set, ruins becomes 0 and
  // the other seven become 1.
  const uint32_t f = s.randommapflags;
  info.caves = (f & kRandomMapNoCaves) ? 0 : 1;
  info.tents = (f & kRandomMapNoTents) ? 0 : 1;
  info.stone = (f & kRandomMapNoStonehenges) ? 0 : 1;
  info.ruins = (f & kRandomMapNoRuins) ? 0 : 1;
  info.outp = (f & kRandomMapNoOutposts) ? 0 : 1;
  info.vill = (f & kRandomMapNoVillages) ? 0 : 1;
  info.strong = (f & kRandomMapNoStrongholds) ? 0 : 1;
  info.wild = (f & kRandomMapNoWildlife) ? 0 : 1;
  *out = info;
}

CZNGameSpyReporter::CZNGameSpyReporter() = default;

CZNGameSpyReporter::~CZNGameSpyReporter() {
  if (m_gate) {
    m_gate->SetCallback(nullptr, 0);
    m_gate->Close();
  }
}

const char* CZNGameSpyReporter::Start() {
  // A second call keeps the bound gate and reports success.
  if (m_gate) return nullptr;
  auto* gate = new CTCPGate(1);
  CTCPAddr any;
  any.SetAny();
  any.SetPort(g_port);
  if (const char* err = gate->Bind(any)) {
    gate->Close();
    return err;
  }
  gate->SetCallback(this, 0);
  gate->SetEventMask(0x01);
  m_gate = gate;
  return nullptr;
}

int32_t CZNGameSpyReporter::OnNetEvent(NetEvent* event) {
  if (!event || event->source != m_gate || event->code != NetEventRead) return 0;
  char query[1400];
  // Reads at most 32 datagrams per event, so a flood of queries cannot hold the caller here
  // without end.
  for (int i = 0; i < 32; ++i) {
    CTCPAddr from;
    uint32_t got = 0;
    const char* err = m_gate->RecvFrom(query, sizeof query, &got, &from, 0);
    if (err == NetErrorName(10040, 0)) continue;
    if (err) return 0;
    // The record is read afresh for each query, so a SetInfo call shows from the next answer on.
    const std::string answer = GameSpyAnswer(m_info, query, got);
    if (answer.empty()) continue;
    uint32_t sent = 0;
    m_gate->SendTo(answer.data(), static_cast<uint32_t>(answer.size()), &sent, &from, 0);
  }
  return 0;
}

CZNGameSpyReporter* StartGameSpyReporting(const char** error) {
  auto* reporter = new CZNGameSpyReporter();
  const char* err = reporter->Start();
  // Written on success too, as null. The caller owns the returned reporter, since no pointer to it
  // is kept here.
  if (error) *error = err;
  if (err) {
    delete reporter;
    return nullptr;
  }
  return reporter;
}
