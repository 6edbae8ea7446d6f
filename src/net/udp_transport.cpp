/*
 * Runs a lock-step game over UDP: the game and the socket feed it datagrams and time-up events,
 * and it decides when the next tick may begin. ReceiveAll passes datagrams to OnDatagram, which
 * files streams in slots and raises events; OnEvent then waits, asks again, drops seats or calls
 * AdvanceTick. AdvanceTick reads the peers' streams for the ending tick, derives the next timing,
 * sends the own stream for the new tick, runs the game's pump and compares hashes. The slot rows
 * are shared by these steps and reused modulo 3, so a row has to be cleared before its next tick.
 * Once m_stopped is set, events and datagrams no longer have an effect.
 */
#include "net/udp_transport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/shell/config_ini.h"
#include "game/shell/shell_services.h"

namespace {

// Milliseconds, indexed by the ending tick: the game starts with short ticks and settles at 400
// before measured timing takes over.
const uint32_t kFirstDurations[10] = {50, 100, 200, 400, 400, 400, 400, 400, 400, 400};
// Percent of duration plus delay, indexed by the number of passes already made.
const uint32_t kNackFactors[7] = {50, 50, 100, 100, 100, 100, 100};
constexpr uint32_t kProbeMarker = 0x50524F42u;

// Of two wrapping times, a counts as the later when a - b is not larger
// than b - a.
bool IsLater(uint32_t a, uint32_t b) { return a - b <= b - a; }

// Reads low byte first, the inverse of UdpTransportPut32. Each byte is widened before its shift,
// so a top byte of 0x80 or more does not overflow a signed int.
uint32_t Rd32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void UdpTransportPut32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Writes the low 16 bits only; a caller with a larger value has to cap it first, as
// BuildTickStream does for the slack.
void UdpTransportPut16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}

}  // namespace

uint32_t FirstTickDuration(uint32_t ending) { return ending < 10 ? kFirstDurations[ending] : 0; }

uint32_t NackFactor(uint32_t k) { return k < 7 ? kNackFactors[k] : 100; }

// Values already in `out` serve as the defaults, since a key that is missing or refused leaves its
// field alone. The table pairs each key with its field and accepted range, so a new integer
// setting needs just one more row.
bool ReadNetTransportConfig(const char* path, NetTransportConfig* out) {
  CHashIni ini(16, 128, nullptr, false);
  // Load reports failure with a nonzero result; `out` is then still untouched.
  if (ini.Load(path)) return false;
  // A value that is no number or lies outside its range keeps the default
  // and is logged (a tick of 0 ms, a port past 65535, a percentage of 0).
  struct Key {
    const char* name;
    int32_t* value;
    int32_t min, max;
  } const keys[] = {
      {"MinTickSize", &out->minTickSize, 1, 60000},
      {"MaxTickSize", &out->maxTickSize, 1, 60000},
      {"TransPort", &out->transPort, 1, 65535},
      {"DebugDumpTick", &out->debugDumpTick, INT32_MIN, INT32_MAX},
      {"DelayPercent", &out->delayPercent, 0, 100},
      {"LambdaPercent", &out->lambdaPercent, 0, 100},
      {"LambdaDelayPercent", &out->lambdaDelayPercent, 0, 100},
      {"PrintNacks", &out->printNacks, INT32_MIN, INT32_MAX},
      {"TickPercent", &out->tickPercent, 1, 1000},
      {"mSecondsBeforeQuitInitial", &out->quitInitialMs, 0, INT32_MAX},
      {"mSecondsBeforeQuitSubsequent", &out->quitSubsequentMs, 0, INT32_MAX},
      {"MinNackTime", &out->minNackTime, 0, 60000},
      {"FWDebugEnable", &out->fwDebugEnable, INT32_MIN, INT32_MAX},
      {"Log", &out->log, INT32_MIN, INT32_MAX},
      {"LogPackets", &out->logPackets, INT32_MIN, INT32_MAX},
  };
  for (const Key& k : keys) ReadConfigInt(&ini, path, "NetWork", k.name, k.min, k.max, k.value);
  // Keeps minTickSize <= maxTickSize, which the clamp in ComputeTickTiming relies on. With
  // MinTickSize=3000 and no MaxTickSize, the default of 2000 is raised to 3000.
  if (out->maxTickSize < out->minTickSize) {
    ShellStartupLine(std::string(path) + " [NetWork] MaxTickSize=" + std::to_string(out->maxTickSize) +
                     ": below MinTickSize=" + std::to_string(out->minTickSize) + "; " +
                     std::to_string(out->minTickSize) + " is used");
    out->maxTickSize = out->minTickSize;
  }
  if (const char* file = ini.GetString("NetWork", "LogPacketsFile")) out->logPacketsFile = file;
  return true;
}

// The duration is built from the largest suggestion of the seats, so machines with the same
// settings and streams reach the same figure. The delay uses this machine's own suggestion and may
// differ between machines.
NetTickTiming ComputeTickTiming(const NetTransportConfig& c, uint32_t ending, uint32_t span, uint32_t h, uint32_t l,
                                uint32_t ownSuggested, uint32_t duration, uint32_t delay) {
  NetTickTiming t;
  // No measurements are used yet: ending tick 3 gives 400 ms for both duration and suggestion,
  // with no delay.
  if (ending < 10) {
    t.duration = t.suggested = FirstTickDuration(ending);
    t.delay = 0;
    return t;
  }
  // The added 1 keeps a zero span from becoming a suggestion of 0, which AdvanceTick ignores when
  // it reads a peer's stream.
  t.suggested = span + 1;
  // Weighted mean of the scaled largest suggestion and the old duration, which damps sudden jumps.
  // With the default settings, h = 300 and duration = 400 give (50 * 300 + 50 * 400) / 100 = 350
  // ms, inside the limits of 100 and 2000.
  const uint32_t v = (static_cast<uint32_t>(c.lambdaPercent) * (h * static_cast<uint32_t>(c.tickPercent) / 100) +
                      static_cast<uint32_t>(100 - c.lambdaPercent) * duration) /
                     100;
  const uint32_t minTick = static_cast<uint32_t>(std::max(0, c.minTickSize));
  const uint32_t maxTick = static_cast<uint32_t>(std::max(0, c.maxTickSize));
  t.duration = v < minTick ? minTick : std::min(v, maxTick);
  // Signed arithmetic is needed, as the difference goes below zero when the own suggestion is
  // close to the smallest one. With defaults, own 300, l = 100 and delay 40: 300 - 60 - 100 = 140,
  // of which 20 percent is 28, and (20 * 28 + 80 * 40) / 100 = 37 ms.
  const int32_t g = static_cast<int32_t>(ownSuggested);
  const int32_t d = (c.lambdaDelayPercent * ((g - g / 5 - static_cast<int32_t>(l)) * c.delayPercent / 100) +
                     (100 - c.lambdaDelayPercent) * static_cast<int32_t>(delay)) /
                    100;
  // The delay is held between 0 and half the new duration. Own 300, l = 300 and an old delay of 0
  // give -2, which becomes 0.
  if (d < 0) {
    t.delay = 0;
  } else if (static_cast<uint32_t>(d) > t.duration / 2) {
    t.delay = t.duration / 2;
  } else {
    t.delay = static_cast<uint32_t>(d);
  }
  return t;
}

// Sorts the seats into empty, own and remote, then opens the socket for the remote ones. Hosts at
// seats 0, 1 and 3 with seat 1 local give a remote mask of 0x09.
CNetTransportUdp::CNetTransportUdp(const uint32_t hosts[8], NetGameLink* game, const NetTransportConfig& config,
                                   uint32_t ownHost)
    : m_game(game), m_config(config) {
  // -1 matches no tick, so the first notice about a seat counts as new even in tick 0.
  for (int64_t& t : m_announcedTick) t = -1;
  for (int64_t& t : m_leftAt) t = -1;
  m_prev.duration = m_cur.duration = 0;
  CTCPAddr seats[8];
  uint8_t remote = 0;
  bool any = false;
  for (int32_t i = 0; i < 8; ++i) {
    if (!hosts[i]) continue;
    any = true;
    seats[i] = CTCPAddr(hosts[i], static_cast<uint16_t>(m_config.transPort));
    // Further seats that match the own address are logged and skipped: they do not enter the
    // remote mask, so no stream is awaited from them.
    if (ownHost ? hosts[i] == ownHost : IsLocalAddress(hosts[i])) {
      if (m_ownSeat < 0) {
        m_ownSeat = i;
        m_ownAddr.Assign(seats[i]);
      } else {
        m_game->LogLine("Local address already assigned");
      }
      continue;
    }
    remote = static_cast<uint8_t>(remote | (1u << i));
  }
  // Without hosts the object stays in its stopped state with no socket, and OnEvent ignores what
  // it is given.
  if (!any) return;
  std::string packetLog;
  if (m_config.logPackets && !m_config.logPacketsFile.empty())
    packetLog = NetPacketLogName(m_config.logPacketsFile.c_str(), m_ownAddr.GetHost());
  m_socket = std::make_unique<CNetTransportSocket>(m_ownAddr, packetLog);
  m_socket->SetPeers(seats, remote);
  // Keeps the starting set of remote seats. GetPeerMask shrinks as seats leave, and DropPlayer
  // finds the departed ones by comparing the two.
  m_initialMask = remote;
  {
    const uint32_t h = m_ownAddr.GetHost();
    char tag[32];
    std::snprintf(tag, sizeof tag, "%u.%u.%u.%u", h >> 24, (h >> 16) & 255, (h >> 8) & 255, h & 255);
    m_game->AppendLogNameTag(tag);
  }
  if (m_config.fwDebugEnable) {
    m_probe = new CTCPGate(1);
    m_probe->SetFunction(
        [](NetEvent*) -> int32_t {
          GetLog()->Write("\n>>.debbug.callback.<<\n");
          return 0;
        },
        0);
    m_probe->SetEventMask(0x03);
    SendFirewallProbe();
  }
  if (m_config.log) {
    FileMakeDir("", "user");
    FileMakeDir("user", "logs");
    const char* err = nullptr;
    m_log = FileOpen("user/logs/transport.log", FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
  }
  // Set last, so events take effect only once socket, probe and log are in place.
  m_stopped = false;
}

CNetTransportUdp::~CNetTransportUdp() { Shutdown(); }

// May be called more than once, and the destructor calls it again: the leave flag, the cleared
// pointers and m_stopped make a repeat harmless. The notice has to go out before the socket is
// released, because GetPeerMask reads 0 without a socket.
void CNetTransportUdp::Shutdown() {
  // A machine that leaves a running game tells its peers, so that they go
  // on without waiting out the quitting limit. A game ended by a desync
  // (stopped) has nothing more to say.
  if (!m_stopped && !m_silent && !m_leaveSent && GetPeerMask() != 0) {
    SendLeave();
    // The sends complete in the sockets' poll; closing first would abort them.
    NetPollEvents();
  }
  m_leaveSent = true;
  if (m_log || m_socket) {
    TransportLog("**********************************\n");
    // Time since the advance from tick 0. The test for zero below avoids a division by zero when
    // the game ends in that same millisecond.
    const uint32_t ms = NetNowMs() - m_tick0Time;
    TransportLog("nacks: %u,  (per second: %f)\n", m_nackCount,
                 ms ? static_cast<double>(m_nackCount) * 1000.0 / ms : 0.0);
    TransportLog("**********************************\n");
  }
  if (m_probe) {
    m_probe->Close();
    m_probe = nullptr;
  }
  m_socket.reset();
  delete m_log;
  m_log = nullptr;
  for (auto& row : m_slots)
    for (NetSlot& s : row) s.Clear();
  m_stopped = true;
  m_timerArmed = false;
}

// Writes to the log file, the observer or both; with neither it returns before formatting. A line
// is cut at 511 characters.
void CNetTransportUdp::TransportLog(const char* format, ...) {
  if (!m_log && !m_observer) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (m_log) {
    uint32_t n = 0;
    m_log->Write(line, static_cast<uint32_t>(std::strlen(line)), &n);
  }
  if (m_observer) m_observer->OnLogLine(line);
}

std::string CNetTransportUdp::SeatText(int32_t seat) const {
  uint32_t h = 0;
  if (m_socket && seat >= 0 && seat < 8) h = m_socket->GetPeerAddr(seat).GetHost();
  // The own seat is not among the remote peers, so its address comes from m_ownAddr.
  if (seat == m_ownSeat) h = m_ownAddr.GetHost();
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(h >> 24), static_cast<int>((h >> 16) & 255),
                static_cast<int>((h >> 8) & 255), static_cast<int>(h & 255));
  return text;
}

// Does nothing unless fwDebugEnable created the gate. It is sent once at construction and again on
// each NACK timer event, to the starting remote seats, including those removed since.
void CNetTransportUdp::SendFirewallProbe() {
  if (!m_probe || !m_socket) return;
  const uint8_t marker[4] = {static_cast<uint8_t>(kProbeMarker), static_cast<uint8_t>(kProbeMarker >> 8),
                             static_cast<uint8_t>(kProbeMarker >> 16), static_cast<uint8_t>(kProbeMarker >> 24)};
  for (int32_t i = 0; i < 8; ++i) {
    if (!(m_initialMask & (1u << i))) continue;
    uint32_t sent = 0;
    m_probe->SendTo(marker, 4, &sent, &m_socket->GetPeerAddr(i), 0);
  }
}

// True when there are no remote seats, so a game whose peers have all gone advances without
// waiting.
bool CNetTransportUdp::AllRemoteComplete(uint32_t tick) const {
  const uint8_t mask = GetPeerMask();
  for (int32_t i = 0; i < 8; ++i)
    if ((mask & (1u << i)) && !m_slots[tick % 3][i].complete) return false;
  return true;
}

// There is a single timer; posting again replaces the earlier due time.
void CNetTransportUdp::PostNackTimer(uint32_t afterMs) {
  m_timerArmed = true;
  m_timerDue = NetNowMs() + afterMs;
}

void CNetTransportUdp::CheckTimer() {
  // The signed difference keeps the comparison right when the millisecond clock wraps: with now =
  // 0xFFFFFFFE and due = 5 it is -7, so not yet due.
  if (m_timerArmed && static_cast<int32_t>(NetNowMs() - m_timerDue) >= 0) {
    // Disarmed before the event, because event 5 may arm the timer again and that must survive.
    m_timerArmed = false;
    OnEvent(5, -1, -1, -1);
  }
}

// Frees the row for the tick three later. The nacked bits go with it, or an answer for the new
// tick would be accepted without having been asked for.
void CNetTransportUdp::ClearRow(uint32_t tick) {
  for (NetSlot& s : m_slots[tick % 3]) s.Clear();
  m_nacked[tick % 3] = 0;
}

// Handles the received datagrams first and the NACK timer last, so a stream that has just come in
// is counted before it would be asked for again.
void CNetTransportUdp::ReceiveAll() {
  if (m_socket && !m_stopped) {
    std::vector<int32_t> numbers;
    m_socket->CollectReceived(&numbers);
    for (int32_t n : numbers) {
      // Handling one datagram can stop the transport through a desync, so socket and state are
      // tested again for each. The buffers are freed after the loop, even when it stopped, because
      // OnDatagram works on them in place.
      const NetDatagram* d = m_socket ? m_socket->GetReceived(n) : nullptr;
      if (d && !m_stopped) OnDatagram(*d);
    }
    if (m_socket)
      for (int32_t n : numbers) m_socket->FreeReceived(n);
  }
  if (!m_stopped) CheckTimer();
}

// Filters a datagram by sender address and tick, then turns it into a leave, NACK or data event.
void CNetTransportUdp::OnDatagram(const NetDatagram& d) {
  if (!m_socket) return;
  ++m_received;
  const int32_t sender = m_socket->PeerIndexOf(d.peer);
  if (sender < 0) return;
  const uint32_t now = NetNowMs();
  if (static_cast<int64_t>(m_cur.tick) < m_config.debugDumpTick) {
    char line[160];
    const uint32_t h = d.peer.GetHost();
    std::snprintf(line, sizeof line,
                  "============= datagram ==============\n========= from: %d.%d.%d.%d:%d =========\n%c%c%c%c"
                  "...\n=====================================\n",
                  static_cast<int>(h >> 24), static_cast<int>((h >> 16) & 255), static_cast<int>((h >> 8) & 255),
                  static_cast<int>(h & 255), d.peer.GetPort(), d.buffer[0], d.buffer[1], d.buffer[2], d.buffer[3]);
    m_game->LogLine(line);
  }
  const uint32_t tag = d.Tag();
  // The three rows hold the previous, current and next tick, so other tags have no slot. The next
  // tick is accepted because a peer may advance first; the test for tick 0 stops tag 0xFFFFFFFF
  // from passing as its predecessor.
  const bool usable = tag == m_cur.tick || tag == m_cur.tick + 1 || (m_cur.tick > 0 && tag == m_cur.tick - 1);
  if (!usable) return;
  if (d.leave) {
    OnEvent(3, static_cast<int32_t>(tag), sender, -1);
    return;
  }
  if (tag == m_cur.tick) {
    NetSlot& arrival = m_slots[tag % 3][sender];
    // Arrival times feed the next tick's duration. Data straight from the sender is stamped with
    // the present time, so with several parts the last one counts.
    if (d.AnswerSeat() < 0 && d.dataLen > 0) {
      arrival.arrival = now;
    } else if (d.AnswerSeat() >= 0) {
      // For an answer, the sender's slot gets at least the previous tick's latest arrival, moved
      // to this tick's start. With a previous start of 1000, latest of 1300 and a current start of
      // 1400, the floor is 1700.
      const uint32_t floor = m_prev.latest + m_cur.start - m_prev.start;
      if (!IsLater(arrival.arrival, floor)) arrival.arrival = floor;
    }
  }
  if (d.NackSeat() >= 0) {
    OnEvent(2, static_cast<int32_t>(tag), sender, d.NackSeat());
    return;
  }
  if (d.dataLen == 0) return;
  int32_t seat = sender;
  if (d.AnswerSeat() >= 0) {
    // An answer counts only for a remote seat whose stream of that tick this
    // machine asked for.
    seat = d.AnswerSeat();
    // The range test comes first, as the shifts need a seat of at most 7. The nacked bit is set by
    // NackMissing.
    if (seat > 7 || !(GetPeerMask() & (1u << seat)) || !(m_nacked[tag % 3] & (1u << seat))) return;
  }
  m_slots[tag % 3][seat].StoreData(d);
  OnEvent(0, static_cast<int32_t>(tag), seat, -1);
}

// Events: 0 data stored or seats changed, 2 NACK received, 3 leave notice, 4 the tick's time is
// up, 5 NACK timer. Other numbers are ignored.
void CNetTransportUdp::OnEvent(int32_t event, int32_t a, int32_t b, int32_t c) {
  if (m_stopped) return;
  switch (event) {
    case 0: {
      TransportLog("%10d - DATA RECVD. - tick %d - %s \n", static_cast<int>(NetNowMs() - m_tick0Time), a,
                   SeatText(b).c_str());
      if (!AllRemoteComplete(m_cur.tick)) return;
      // Complete streams alone do not end a tick. Before the time is up m_waiting is false, and
      // event 4 does the advance later.
      if (m_waiting) AdvanceTick();
      return;
    }
    case 2: {
      const uint32_t tag = static_cast<uint32_t>(a);
      // The own stream of the next tick is not built yet, so just the current and previous ticks
      // can be answered.
      if (!(tag == m_cur.tick || (m_cur.tick > 0 && tag == m_cur.tick - 1))) return;
      if (b < 0 || b > 7 || c < 0 || c > 7) return;
      TransportLog("%10d - NACK RECVD. - tick %d - FROM %s (%d) - REGARDING - %s (%d)\n",
                   static_cast<int>(NetNowMs() - m_tick0Time), a, SeatText(b).c_str(), b, SeatText(c).c_str(), c);
      // Seat c may be a third machine: whoever holds its complete stream can pass it on, which
      // helps when c itself is out of reach or has left.
      const NetSlot& slot = m_slots[tag % 3][c];
      if (!slot.complete || !m_socket) return;
      TransportLog("%10d - DATA SENDRP - tick %d - %s - REGARDING - %s\n", static_cast<int>(NetNowMs() - m_tick0Time),
                   a, SeatText(b).c_str(), SeatText(c).c_str());
      NetDatagramDesc desc;
      desc.answerSeat = c;
      desc.data = slot.stream.data();
      desc.length = static_cast<uint32_t>(slot.stream.size());
      m_socket->BuildDatagram(static_cast<uint8_t>(1u << b), tag, desc);
      return;
    }
    case 3: {
      // A leave notice: the sending seat leaves, the others go on. The
      // notice's tag is the leaver's last tick, whose stream it sent: the
      // seat is taken out at the first later tick whose stream it lacks,
      // which is the same tick on every machine (see DropLeavers). A seat
      // that goes on sending (a forged notice) stays. The notice is not
      // echoed: every machine hears it from the leaver.
      if (b < 0 || b > 7 || b == m_ownSeat || !(GetPeerMask() & (1u << b))) return;
      TransportLog("%10d - LEAVE RECVD. - tick %d - %s\n", static_cast<int>(NetNowMs() - m_tick0Time), a,
                   SeatText(b).c_str());
      // Keeps the highest tag, so a repeated notice with an older tag cannot bring the removal
      // forward.
      if (m_leftAt[b] < 0 || m_leftAt[b] < static_cast<int64_t>(static_cast<uint32_t>(a)))
        m_leftAt[b] = static_cast<uint32_t>(a);
      // The leaver may be the seat being waited for; event 0 then checks again and advances if
      // nothing else is missing.
      if (m_waiting) {
        DropLeavers();
        OnEvent(0, static_cast<int32_t>(m_cur.tick), -1, -1);
      }
      return;
    }
    case 4: {
      // A repeated time-up during a wait must not restart the wait or its quitting limit.
      if (m_waiting) return;
      // Tick 0 has no streams to wait for.
      if (m_cur.tick == 0) {
        AdvanceTick();
        return;
      }
      m_cur.timeUp = NetNowMs();
      // Leavers go first, so they are neither asked for a stream nor waited on; the second check
      // sees the reduced mask.
      if (!AllRemoteComplete(m_cur.tick)) DropLeavers();
      if (!AllRemoteComplete(m_cur.tick)) {
        NackMissing(m_cur, false);
        m_nackPasses = 0;
        m_waitStart = m_cur.timeUp;
        // The first repeat comes after half of duration plus delay: 400 + 40 gives 220 ms.
        PostNackTimer((m_cur.duration + m_cur.delay) * 50 / 100);
        m_waiting = true;
        return;
      }
      AdvanceTick();
      return;
    }
    case 5: {
      SendFirewallProbe();
      // Ticks 0 to 5 use the initial limit, later ones the subsequent limit, measured from the
      // time-up that began the wait.
      const uint32_t limit =
          static_cast<uint32_t>(m_cur.tick <= 5 ? m_config.quitInitialMs : m_config.quitSubsequentMs);
      if (NetNowMs() - m_waitStart < limit) {
        const uint32_t k = m_nackPasses;
        // The first three passes ask the missing seat itself. From k = 3 the request goes to all
        // seats, so another holder of the stream can answer.
        NackMissing(m_cur, k > 2);
        // With duration 400 and delay 40, passes 0 and 1 wait 220 ms and later ones 440 ms, but
        // not less than minNackTime.
        const uint32_t next = (m_cur.duration + m_cur.delay) * NackFactor(k) / 100;
        PostNackTimer(std::max(next, static_cast<uint32_t>(std::max(0, m_config.minNackTime))));
        ++m_nackPasses;
      } else {
        m_game->LogLine("------ Attempt to split the network ------");
        // The timer is not armed again here; removing the silent seats lets event 0 complete the
        // tick.
        DropSilentPeers(m_cur.tick);
      }
      return;
    }
    default:
      return;
  }
}

// The tag is what matters: receivers compare it with their own tick in DropLeavers. They test the
// leave flag before looking at the data, so the zeros are not stored as a stream.
void CNetTransportUdp::SendLeave() {
  if (!m_socket) return;
  static const uint8_t kZeros[7] = {};
  NetDatagramDesc desc;
  desc.leave = true;
  desc.data = kZeros;
  desc.length = 7;
  m_socket->BuildDatagram(0xFF, m_cur.tick, desc);
}

// Asks for each stream of tick r that is still missing and marks its seat in m_nacked, without
// which OnDatagram would refuse an answer from a third machine. The result is always null.
const char* CNetTransportUdp::NackMissing(const TickRecord& r, bool broadcast) {
  if (GetPeerMask() == 0) return nullptr;
  // Counts passes, not datagrams: three missing seats in one call add 1.
  ++m_nackCount;
  if (m_config.printNacks) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", m_nackCount);
    m_game->ConsolePrint(text);
  }
  for (int32_t i = 0; i < 8; ++i) {
    if (!(GetPeerMask() & (1u << i)) || m_slots[r.tick % 3][i].complete) continue;
    WaitingNotice(i, r);
    m_nacked[r.tick % 3] = static_cast<uint8_t>(m_nacked[r.tick % 3] | (1u << i));
    NetDatagramDesc desc;
    desc.nackSeat = i;
    m_socket->BuildDatagram(broadcast ? 0xFF : static_cast<uint8_t>(1u << i), r.tick, desc);
  }
  return nullptr;
}

void CNetTransportUdp::WaitingNotice(int32_t seat, const TickRecord& r) {
  // A new tick restarts the count for this seat, so the 3 second notice can appear again.
  if (static_cast<int64_t>(r.tick) != m_announcedTick[seat]) {
    m_announcedSeconds[seat] = 0;
    m_announcedTick[seat] = r.tick;
  }
  if (seat > 15) return;
  TransportLog("%10d - NACK SEND   - tick %d - %s\n", static_cast<int>(NetNowMs() - m_tick0Time),
               static_cast<int>(r.tick), SeatText(seat).c_str());
  uint32_t waited = 0;
  // The wait is summed from the planned intervals rather than read from the clock, so it must use
  // the same formula as event 5. Duration 400 and delay 40 give 2 * 220 + 6 * 440 = 3080 ms after
  // 8 passes, which is the 3 second notice.
  for (uint32_t k = 0; k < m_nackPasses; ++k)
    waited += std::max(static_cast<uint32_t>(std::max(0, m_config.minNackTime)),
                       (r.duration + r.delay) * NackFactor(k) / 100);
  const int32_t seconds = static_cast<int32_t>(waited / 1000);
  // Due at 3, 6 and 11 seconds, then at multiples of 5 once past 15000 ms. Several passes can fall
  // in the same second, so the last announced value is compared too.
  const bool due = seconds == 3 || seconds == 6 || seconds == 11 || (waited > 15000 && seconds % 5 == 0);
  if (due && seconds != m_announcedSeconds[seat]) {
    m_announcedSeconds[seat] = seconds;
    const std::string name = m_game->PlayerName(seat);
    m_game->ConsoleFormat("Waiting for player %s1 (%d2)", name.c_str(), seconds);
    if (m_observer) m_observer->OnWaiting(seat, seconds);
  }
}

// Removes the seats whose stream for the tick is still missing. Undroppable players lose their
// seat as well, but stay out of the mask given to SubmitSplit. Event 0 at the end resumes the game
// if all remaining streams are there.
void CNetTransportUdp::DropSilentPeers(uint32_t tick) {
  if (!m_socket) return;
  uint32_t drop = 0;
  for (int32_t i = 0; i < 8; ++i) {
    if (!(GetPeerMask() & (1u << i)) || m_slots[tick % 3][i].complete) continue;
    m_slots[tick % 3][i].Clear();
    m_socket->RemoveSeat(i);
    if (m_game->PlayerDroppable(i)) drop |= 1u << i;
  }
  if (drop) m_game->SubmitSplit(drop);
  OnEvent(0, static_cast<int32_t>(tick), -1, -1);
}

// Does not advance by itself; the callers in OnEvent check completeness afterwards.
void CNetTransportUdp::DropLeavers() {
  if (!m_socket) return;
  uint32_t drop = 0;
  for (int32_t i = 0; i < 8; ++i) {
    if (!(GetPeerMask() & (1u << i)) || m_leftAt[i] < 0) continue;
    // With a notice tagged 40 the seat stays through tick 40, whose stream is still owed, and goes
    // at tick 41 if no stream for it is held.
    if (m_cur.tick <= m_leftAt[i] || m_slots[m_cur.tick % 3][i].complete) continue;
    m_slots[m_cur.tick % 3][i].Clear();
    m_socket->RemoveSeat(i);
    if (m_game->PlayerDroppable(i)) drop |= 1u << i;
    if (m_observer) m_observer->OnLeave(i, m_cur.tick);
  }
  if (drop) m_game->SubmitSplit(drop);
}

// Takes a seat out without submitting a split, and clears its slot in all three rows so that no
// old stream of it remains.
void CNetTransportUdp::ForgetPeer(int32_t seat) {
  if (!m_socket || seat < 0 || seat > 7 || seat == m_ownSeat) return;
  m_socket->RemoveSeat(seat);
  for (auto& row : m_slots) row[seat].Clear();
}

// Hands over the players of seats that were remote at the start and have since left the peer mask.
// The sound plays once per call, however many seats were handed over.
void CNetTransportUdp::DropPlayer() {
  bool any = false;
  for (int32_t i = 0; i < 8; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if (i == m_ownSeat || (GetPeerMask() & bit) || !(m_initialMask & bit) || (m_droppedSeats & bit)) continue;
    // The seat is not marked when its player is not droppable, so a later call looks at it again.
    if (!m_game->PlayerDroppable(i)) continue;
    // Once per seat: a second split or quit finds it handed over.
    m_droppedSeats = static_cast<uint8_t>(m_droppedSeats | bit);
    const std::string name = m_game->PlayerName(i);
    m_game->ConsoleFormat("Player %s1 dropped\n", name.c_str(), 0);
    m_game->HandOverToAI(i);
    if (m_observer) m_observer->OnDropped(i, m_cur.tick);
    any = true;
  }
  if (any) m_game->PlayDroppedSound();
}

// Layout: hash in 4 bytes, suggestion in 2, pause flag in 1, slack in 2, then the commands and the
// check. AdvanceTick reads by these fixed offsets, so both must change together.
void CNetTransportUdp::BuildTickStream() {
  if (m_ownSeat < 0) return;
  NetSlot& own = m_slots[m_cur.tick % 3][m_ownSeat];
  // A finished stream is not rebuilt: peers may already hold it, and two versions of one tick
  // would break the lock step.
  if (own.complete) return;
  std::vector<uint8_t> s;
  s.reserve(64);
  UdpTransportPut32(&s, m_cur.hash);
  UdpTransportPut16(&s, m_cur.suggested);
  s.push_back(m_cur.pauseToggle ? 1 : 0);
  uint32_t slack = 0;
  if (m_cur.tick >= 10) {
    // How far the previous tick overran its plan. Start 1000, time-up 1470, duration 400 and delay
    // 40 give 30 ms; an early end counts as 0. Peers subtract this from the arrival time, so a
    // slow frame here does not lengthen the ticks.
    const int64_t ran = static_cast<int64_t>(static_cast<int32_t>(m_prev.timeUp - m_prev.start)) -
                        static_cast<int64_t>(m_prev.delay) - static_cast<int64_t>(m_prev.duration);
    slack = ran > 0 ? static_cast<uint32_t>(std::min<int64_t>(ran, 0xFFFF)) : 0;
  }
  UdpTransportPut16(&s, slack);
  std::vector<uint8_t> commands;
  m_game->WriteLocalCommands(&commands);
  // What does not fit the stream stays out of it (the pump never queues
  // that much for one tick).
  if (commands.size() > kNetStreamMax - 2 - kNetStreamHeader) commands.clear();
  s.insert(s.end(), commands.begin(), commands.end());
  NetAppendCheck(&s);
  own.stream.swap(s);
  // Marks the own stream as available, so event 2 can answer NACKs from it.
  own.complete = true;
  own.parts.clear();
}

// Ends tick T and starts T + 1. The order matters: the peers' commands are read before the pump
// runs, the hash is taken before it too, and the records shift before the own stream is built from
// the new one.
const char* CNetTransportUdp::AdvanceTick() {
  const uint32_t now = NetNowMs();
  const uint32_t T = m_cur.tick;
  if (T == 0) m_tick0Time = now;
  if (!m_game->AdvanceTimeConsistent())
    TransportLog(">>>ADVANCE TICK CALLED IN WRONG TIME.\n The game *will* desinc.<<<\n");
  // Reading the peers' streams of tick T (never those of ticks 0 and 1).
  uint32_t latest = m_cur.start;
  m_hashRead = 0;
  // The own suggestion takes part in the largest and smallest values, so both are defined without
  // peers.
  uint32_t h = m_cur.suggested;
  uint32_t l = m_cur.suggested;
  // The previous record still has tick 0 while T is 0 or 1, so reading starts at T = 2.
  if (m_prev.tick != 0) {
    for (int32_t seat = 0; seat < 8; ++seat) {
      if (!(GetPeerMask() & (1u << seat))) continue;
      NetSlot& slot = m_slots[T % 3][seat];
      if (!slot.complete) continue;
      // A stream shorter than its header and check carries nothing.
      if (slot.stream.size() < kNetStreamHeader + 2) {
        slot.Clear();
        continue;
      }
      const uint8_t* p = slot.stream.data();
      m_peerHash[seat] = Rd32(p);
      m_peerSuggested[seat] = Rd16(p + 4);
      slot.flags = p[6];
      const uint32_t slackMs = Rd16(p + 7);
      m_hashRead = static_cast<uint8_t>(m_hashRead | (1u << seat));
      // A suggestion of 0 is left out, as it would pull the smallest value to 0.
      if (m_peerSuggested[seat] != 0) {
        h = std::max(h, m_peerSuggested[seat]);
        l = std::min(l, m_peerSuggested[seat]);
      }
      // Start 5000, arrival 5260 and slack 30 give 5230, hence a span of 230 and a suggestion of
      // 231. `latest` begins at the tick's start, so earlier arrivals do not count.
      const uint32_t effective = slot.arrival - slackMs;
      if (IsLater(effective, latest)) latest = effective;
      TransportLog("%10d - PEER DELAY - tick %d - %s - realtime delay %u \n", static_cast<int>(now - m_tick0Time),
                   static_cast<int>(T), SeatText(seat).c_str(), slackMs);
      size_t pos = kNetStreamHeader;
      const size_t end = slot.stream.size() - 2;
      while (pos < end) {
        size_t used = 0;
        const NetGameLink::ReadResult r = m_game->ReadCommand(p + pos, end - pos, seat, &used);
        // A length of 0 would loop forever and one beyond the end would leave the stream, so both
        // end the reading like a bad command. Commands read before that point stay.
        if (r == NetGameLink::ReadResult::Bad || used == 0 || used > end - pos) {
          // The rest of the stream cannot be found again: skipped.
          TransportLog("%10d - BAD COMMAND READ FROM STREAM - tick %d - %s\n", static_cast<int>(now - m_tick0Time),
                       static_cast<int>(T), SeatText(seat).c_str());
          break;
        }
        if (r == NetGameLink::ReadResult::Foreign)
          TransportLog("%10d - FOREIGN COMMAND - tick %d - %s\n", static_cast<int>(now - m_tick0Time),
                       static_cast<int>(T), SeatText(seat).c_str());
        pos += used;
      }
    }
  }
  m_cur.latest = latest;
  const uint32_t hash = m_game->HashOfHashes();
  const NetTickTiming timing = ComputeTickTiming(m_config, T, m_cur.latest - m_cur.start, h, l, m_cur.suggested,
                                                 m_cur.duration, m_cur.delay);
  uint32_t pauseMask = 0;
  // Pause flags are applied one tick after their stream: at the end of T the flags of T - 1 count,
  // together with the own request from the same tick, which m_prev still holds at this point.
  if (T > 0) {
    for (int32_t seat = 0; seat < 8; ++seat)
      if ((GetPeerMask() & (1u << seat)) && (m_slots[(T - 1) % 3][seat].flags & 1)) pauseMask |= 1u << seat;
  }
  const bool notedToggle = m_prev.pauseToggle != 0;
  const bool notedAnnounce = m_prev.pauseAnnounce != 0;
  m_prev = m_cur;
  m_cur.tick = T + 1;
  m_cur.hash = hash;
  m_cur.suggested = timing.suggested;
  m_cur.start = now;
  m_cur.timeUp = now;
  // The announce belongs to the request it came with.
  m_cur.pauseToggle = pauseRequested ? 1 : 0;
  m_cur.pauseAnnounce = pauseRequested && pauseValue ? 1 : 0;
  m_cur.duration = timing.duration;
  m_cur.delay = timing.delay;
  m_cur.latest = now;
  // Cleared once copied into the record, so a request goes out in one stream only.
  pauseRequested = 0;
  pauseValue = 0;
  TransportLog("===========================================\n");
  TransportLog("%10d - AdvanceTick - tick %d - pts. %d - sug. %d - del. %d \n", static_cast<int>(now - m_tick0Time),
               static_cast<int>(T + 1), static_cast<int>(m_cur.duration), static_cast<int>(m_cur.suggested),
               static_cast<int>(m_cur.delay));
  if (m_observer) m_observer->OnAdvance(T + 1, hash);
  if (GetPeerMask() != 0) {
    BuildTickStream();
    const NetSlot& own = m_slots[m_cur.tick % 3][m_ownSeat];
    NetDatagramDesc desc;
    desc.data = own.stream.data();
    desc.length = static_cast<uint32_t>(own.stream.size());
    if (const char* err = m_socket->BuildDatagram(0xFF, m_cur.tick, desc)) return err;
  }
  // Local commands stay queued through the advance from tick 0 to 1: the
  // first stream read is tick 2's.
  if (T > 0) {
    if (m_game->IsPaused()) {
      m_game->PumpSubmitAllLocal();
    } else {
      m_game->PumpTick();
    }
  }
  // One change of state, even if several seats asked in the same tick.
  if (notedToggle || pauseMask) {
    m_game->SetPause(!m_game->IsPaused());
    if ((pauseMask && !notedToggle) || notedAnnounce) HandlePause(pauseMask);
  }
  m_game->StartTick(m_cur.duration, m_cur.delay);
  {
    char line[128];
    std::snprintf(line, sizeof line, "\n\n[TICKCHANGE] Time=%d(%d + 0), Duration=%d, hash=0x%x\n",
                  static_cast<int>(m_game->GameTimeNow()), static_cast<int>(T + 1),
                  static_cast<int>(m_cur.duration), hash);
    m_game->TraceTick(line);
  }
  if (T >= 3) {
    for (int32_t seat = 0; seat < 8; ++seat) {
      // The peer's hash came in the stream of tick T, and after the shift m_prev.hash is the own
      // hash sent for T, so like is compared with like. The first mismatch ends the game and skips
      // the cleanup below.
      if (!(m_hashRead & (1u << seat)) || m_peerHash[seat] == m_prev.hash) continue;
      ReportDesync(T - 1, m_prev.hash, m_peerHash[seat]);
      return nullptr;
    }
  }
  m_nackPasses = 0;
  // Row T - 1 will hold tick T + 2 and is no longer needed, now that its pause flags are used. Row
  // T stays to answer late NACKs, and row T + 1 may already hold early streams.
  if (T > 0) ClearRow(T - 1);
  m_timerArmed = false;
  m_waiting = false;
  return nullptr;
}

// Called after SetPause, so IsPaused gives the new state. An empty mask means that only this
// machine asked.
void CNetTransportUdp::HandlePause(uint32_t seatMask) {
  if (!seatMask) {
    m_game->ConsoleFormat("Pause toggled", "", 0);
    return;
  }
  const bool paused = m_game->IsPaused();
  for (int32_t seat = 0; seat < 8; ++seat) {
    if (!(seatMask & (1u << seat))) continue;
    const std::string name = m_game->PlayerName(seat);
    m_game->ConsoleFormat(paused ? "%s1 paused the game" : "%s1 unpaused the game", name.c_str(), 0);
  }
}

// Writes the report before it stops the transport. Socket and slots remain until Shutdown, which
// sends no leave notice once m_stopped is set.
void CNetTransportUdp::ReportDesync(uint32_t tick, uint32_t ownHash, uint32_t otherHash) {
  char header[128];
  std::snprintf(header, sizeof header, "[DESYNC]\nTick=0x%08x\nHash=0x%08x\nComparedTo=0x%08x\n", tick, ownHash,
                otherHash);
  m_game->WriteDesyncReport("logs/" + m_game->LogNameTag() + "/desync.txt", header);
  m_game->LogLine("Desync detected.");
  if (m_observer) m_observer->OnDesync(tick);
  m_game->ShowDesyncMessage();
  SetNetGameEndRequested(true);
  // The game ends: nothing more is exchanged.
  m_stopped = true;
  m_timerArmed = false;
}
