// Helpers of the session shell and locator tests: machines on 127.0.0.x in
// one process, a stepped timer clock, event recorders and raw peers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_heap.h"
#include "net/game_locator.h"
#include "net/game_shell.h"
#include "net/net_shell.h"
#include "net/net_test_support.h"
#include "net/net_timer.h"
#include "os/socket.h"
#include "os/time.h"

namespace session_test {

// Host(3) gives 0x7F000003, that is 127.0.0.3. `last` must stay within 0 to 255, or it changes the
// higher bytes of the address.
inline uint32_t Host(int last) { return 0x7F000000u | static_cast<uint32_t>(last); }

struct Event {
  int32_t event;
  int32_t index;
  intptr_t value;
  std::string text;  // event 5: the body as text
  bool operator==(const Event& o) const { return event == o.event && index == o.index && value == o.value; }
};

// Events are kept by the address of the shell or locator that raised them, in order of arrival.
// The map is one for the whole process, and SetUp empties it before each test.
inline std::map<const void*, std::vector<Event>>& Log() {
  static std::map<const void*, std::vector<Event>> log;
  return log;
}

inline int32_t ShellEvents(CNGameShell* shell, int32_t event, int32_t index, intptr_t value) {
  Event e{event, index, value, {}};
  if (event == kShellEvData) {
    // For a data event `value` points at the body and DataLength() gives its size. The bytes are
    // copied here and the pointer is replaced by 0, so that recorded events compare equal from run
    // to run.
    e.text.assign(reinterpret_cast<const char*>(value), shell->DataLength());
    e.value = 0;
  }
  Log()[shell].push_back(e);
  return 0;
}

inline CNGameShell*& LastJoined() {
  static CNGameShell* shell = nullptr;
  return shell;
}

inline int32_t LocatorEvents(CNGameLocator* locator, int32_t event, intptr_t value, int32_t) {
  if (event == kLocatorEvJoined) {
    // The joined shell arrives as a pointer in `value`. It is kept in LastJoined for Join to pick
    // up, and the log gets a plain 1 instead.
    LastJoined() = reinterpret_cast<CNGameShell*>(value);
    value = 1;
  }
  Log()[locator].push_back({event, 0, value, {}});
  return 0;
}

inline uint32_t& Now() {
  // Runs on from test to test, as SetUp does not set it back; tests should reckon with
  // differences, not absolute times.
  static uint32_t now = 1000;
  return now;
}
inline uint32_t SteppedClock() { return Now(); }

inline int CountOf(const void* who, int32_t event) {
  int n = 0;
  for (const Event& e : Log()[who]) n += e.event == event;
  return n;
}

// A started socket layer, ports of its own, a stepped timer queue.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    LastJoined() = nullptr;
    ASSERT_EQ(NetStartup(64), nullptr);
    m_queue.reset(new CMessageHeap(64, 1));
    SetNetTimerQueue(m_queue.get(), SteppedClock);
    const uint16_t udp = net_test::FreeUdpPort();
    ASSERT_NE(udp, 0);
    m_udp = udp;
    m_tcp = static_cast<uint16_t>(udp == 65535 ? 65534 : udp + 1);
    SetGameShellPorts(m_udp, m_tcp);
    SetNetBroadcastAddress(0x7FFFFFFFu);
  }
  void TearDown() override {
    // The object made last goes first, so a client is deleted before a host made earlier. The
    // socket layer and the timer queue are taken down only after the objects that use them.
    for (auto it = m_owned.rbegin(); it != m_owned.rend(); ++it) it->second();
    m_owned.clear();
    for (int i = 0; i < 4; ++i) NetPollEvents();
    SetNetBindAddress(0);
    NetShutdown();
    // Back to the built-in queue before m_queue is destroyed with the fixture, or the timer
    // functions would keep a dangling pointer.
    SetNetTimerQueue(nullptr, nullptr);
    SetGameShellPorts(kGameShellUdpPort, kGameShellTcpPort);
    SetNetBroadcastAddress(0xFFFFFFFFu);
  }
  // One step: a poll, 10 ms of timer time.
  void Step() {
    NetPollEvents();
    Now() += 10;
    m_queue->ProcessUntil(Now(), -1);
  }
  // The condition is tested before each step and once more at the end. The default 3000 steps
  // advance the timers by 30000 ms but sleep only 150 times for 1 ms, which gives the real sockets
  // some time to deliver.
  bool PumpUntil(const std::function<bool()>& done, int steps = 3000) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      Step();
      if (i % 20 == 19) os::SleepMs(1);
    }
    return done();
  }
  void Pump(int steps) {
    for (int i = 0; i < steps; ++i) {
      Step();
      if (i % 20 == 19) os::SleepMs(1);
    }
  }
  CNGameShell* MakeHost(uint16_t slots, const char* password, const char* name = "Ann") {
    SetNetBindAddress(Host(1));
    // Preset to a non-null text, so that the check below also fails when the call leaves it
    // unwritten.
    const char* err = "unset";
    uint8_t data[4] = {1, 2, 3, 4};
    CNGameShell* host = CreateTCPGameShell(ShellEvents, 777, "Game of Ann", name, 24, sizeof data, data, &err,
                                           slots, password);
    EXPECT_EQ(err, nullptr);
    if (host) Own(host);
    return host;
  }
  CTCPGameLocator* MakeLocator(int last) {
    SetNetBindAddress(Host(last));
    auto* loc = new CTCPGameLocator(LocatorEvents, ShellEvents);
    Own(loc);
    return loc;
  }
  // Joins the host at 127.0.0.1 from 127.0.0.`last`: the client shell, or
  // null when the join failed.
  CNGameShell* Join(int last, const char* password, bool sendRecord = true, const char* name = "Bob") {
    CTCPGameLocator* loc = MakeLocator(last);
    NSessionDesc desc;
    if (!FindHost(loc, &desc)) return nullptr;
    // An earlier join must not count as this one. A refused join and a wait that runs out both
    // leave it null, and then Join returns null.
    LastJoined() = nullptr;
    EXPECT_EQ(loc->Join(0, 0, password), nullptr);
    PumpUntil([&] { return LastJoined() || CountOf(loc, kLocatorEvJoinFailed); });
    CNGameShell* shell = LastJoined();
    if (!shell) return nullptr;
    Own(shell);
    if (sendRecord) {
      shell->Record(shell->OwnSlot()).SetName(name);
      EXPECT_EQ(shell->Send(shell->OwnSlot(), 0xFFFF, false), nullptr);
    }
    return shell;
  }
  bool FindHost(CTCPGameLocator* loc, NSessionDesc* desc) {
    EXPECT_EQ(loc->StartSearch("127.0.0.1", -2000), nullptr);
    PumpUntil([&] { return CountOf(loc, kLocatorEvSearchEnded) > 0; });
    if (loc->GameCount() == 0) return false;
    *desc = loc->GetGame(0).desc;
    return true;
  }
  template <class T>
  void Own(T* object) {
    m_owned.push_back({object, [object] { delete object; }});
  }
  // Deletes an owned object early.
  void Drop(const void* object) {
    for (size_t i = 0; i < m_owned.size(); ++i)
      if (m_owned[i].first == object) {
        // Copied out first because erase destroys the entry. The entry goes before the object
        // does, so that TearDown cannot delete it a second time.
        auto del = m_owned[i].second;
        m_owned.erase(m_owned.begin() + static_cast<long>(i));
        del();
        return;
      }
  }

  std::unique_ptr<CMessageHeap> m_queue;
  std::vector<std::pair<const void*, std::function<void()>>> m_owned;
  uint16_t m_udp = 0;
  uint16_t m_tcp = 0;
};

// A raw UDP socket on a loopback host.
struct RawUdp {
  os::Socket* socket = nullptr;
  explicit RawUdp(uint32_t host) {
    os::Socket::Open(1, &socket);
    CTCPAddr a(host, 0);
    socket->Bind(a.Raw().bytes);
  }
  ~RawUdp() { delete socket; }
  void SendTo(const std::vector<uint8_t>& bytes, uint32_t host, uint16_t port) {
    CTCPAddr a(host, port);
    uint32_t sent = 0;
    socket->SendTo(bytes.data(), static_cast<uint32_t>(bytes.size()), a.Raw().bytes, &sent);
  }
  // One datagram, or empty when none waits.
  std::vector<uint8_t> Receive() {
    std::vector<uint8_t> buf(2048);
    uint32_t got = 0;
    if (socket->RecvFrom(buf.data(), static_cast<uint32_t>(buf.size()), &got, nullptr)) return {};
    buf.resize(got);
    return buf;
  }
};

// The header has 8 bytes, low byte first: type in 4, player in 2, body size in 2. The size counts
// the body alone, not the zeros added by `padTo`: Message(1, 2, {9}, 12) gives 01 00 00 00 02 00
// 01 00 09 00 00 00.
inline std::vector<uint8_t> Message(uint32_t type, uint16_t player, const std::vector<uint8_t>& body,
                                    size_t padTo = 0) {
  std::vector<uint8_t> m(8 + body.size());
  for (int i = 0; i < 4; ++i) m[i] = static_cast<uint8_t>(type >> (8 * i));
  m[4] = static_cast<uint8_t>(player);
  m[5] = static_cast<uint8_t>(player >> 8);
  m[6] = static_cast<uint8_t>(body.size());
  m[7] = static_cast<uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), m.begin() + 8);
  if (m.size() < padTo) m.resize(padTo, 0);
  return m;
}

}  // namespace session_test
