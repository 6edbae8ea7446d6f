#include "net/game_shell.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "net/session_test_support.h"

using namespace session_test;

namespace {

std::vector<uint8_t> RecordBody(const char* name, size_t extra = 24, uint32_t forgedHost = 0) {
  NPlayerRecord r;
  r.SetName(name);
  r.extra.assign(extra, 0);
  if (forgedHost) r.address = CTCPAddr(forgedHost, 1).Raw();
  std::vector<uint8_t> body(88 + extra);
  r.Write(body.data());
  return body;
}

// A stream socket of the test, bound to one loopback host.
struct RawTcp {
  os::Socket* socket = nullptr;
  std::vector<uint8_t> in;
  explicit RawTcp(uint32_t host) {
    os::Socket::Open(2, &socket);
    CTCPAddr a(host, 0);
    socket->Bind(a.Raw().bytes);
  }
  explicit RawTcp(os::Socket* accepted) : socket(accepted) {}
  ~RawTcp() { delete socket; }
  void Send(const std::vector<uint8_t>& bytes) {
    uint32_t sent = 0;
    socket->SendTo(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, &sent);
  }
  // Reads what waits; true when the peer closed the connection.
  bool Read() {
    uint8_t buf[1024];
    for (;;) {
      uint32_t got = 0;
      const int32_t r = socket->RecvFrom(buf, sizeof buf, &got, nullptr);
      if (r) return r != os::kSockWouldBlock;
      if (got == 0) return true;
      in.insert(in.end(), buf, buf + got);
    }
  }
};

}  // namespace

TEST_F(SessionTest, AHostAloneStartsAndSendsWithoutSending) {
  CNGameShell* host = MakeHost(4, nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->IsHost());
  EXPECT_EQ(host->Description().joined, 1);
  EXPECT_STREQ(host->Record(0).name, "Ann");
  EXPECT_EQ(host->Record(0).flags, 1u);
  EXPECT_EQ(host->SendStart(), nullptr);
  EXPECT_FALSE(host->IsStarted());
  EXPECT_EQ(host->SendData("x", -1, 0xFFFF), nullptr);
  EXPECT_EQ(host->RemovePlayer(0), NET_ERR_BADARGS);
  EXPECT_EQ(host->RemovePlayer(1), NET_ERR_BADARGS);
  EXPECT_EQ(host->RemovePlayer(9), NET_ERR_BADARGS);
  // A second host on the same ports fails with the bind's error and leaves
  // nothing behind.
  const char* err = nullptr;
  EXPECT_EQ(CreateTCPGameShell(ShellEvents, 1, "x", "y", 24, 0, nullptr, &err, 4, nullptr), nullptr);
  EXPECT_NE(err, nullptr);
}

TEST_F(SessionTest, TheRightPasswordGetsSlotOneAWrongOneAClosedConnection) {
  CNGameShell* host = MakeHost(4, "pw");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(Join(2, "px"), nullptr);
  EXPECT_TRUE(Log()[host].empty());
  EXPECT_FALSE(host->IsConnected(1));

  CNGameShell* bob = Join(3, "pw");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->OwnSlot(), 1);
  EXPECT_FALSE(bob->IsHost());
  EXPECT_EQ(bob->SendStart(), NET_ERR_BADARGS);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(bob, kShellEvSynced) && CountOf(host, kShellEvJoined); }));
  EXPECT_EQ(Log()[host].front(), (Event{kShellEvJoined, 1, 1, {}}));
  EXPECT_EQ(CountOf(bob, kShellEvSession), 1);
  EXPECT_EQ(CountOf(bob, kShellEvSynced), 1);
  EXPECT_STREQ(bob->Description().name, "Game of Ann");
  EXPECT_EQ(bob->Description().data, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(bob->Description().joined, 2);
  EXPECT_STREQ(bob->Record(0).name, "Ann");
  EXPECT_STREQ(host->Record(1).name, "Bob");
  CTCPAddr seen;
  seen.SetSockAddr(host->Record(1).address);
  EXPECT_EQ(seen.GetHost(), Host(3));
}

TEST_F(SessionTest, TheHostRelaysChatAndRecordChanges) {
  CNGameShell* host = MakeHost(4, nullptr);
  ASSERT_NE(host, nullptr);
  CNGameShell* bob = Join(2, nullptr, true, "Bob");
  CNGameShell* cid = Join(3, nullptr, true, "Cid");
  ASSERT_TRUE(bob && cid);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(cid, kShellEvSynced) && bob->IsJoined(2); }));
  EXPECT_EQ(CountOf(bob, kShellEvJoined), 2);  // the host, then Cid

  EXPECT_EQ(cid->SendData("hi", -1, 0xFFFF), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(host, kShellEvData) && CountOf(bob, kShellEvData); }));
  Pump(20);
  const std::string hi("hi\0", 3);
  for (CNGameShell* who : {host, bob}) {
    ASSERT_EQ(CountOf(who, kShellEvData), 1);
    for (const Event& e : Log()[who])
      if (e.event == kShellEvData) {
        EXPECT_EQ(e.index, 2);
        EXPECT_EQ(e.text, hi);
      }
  }
  EXPECT_EQ(CountOf(cid, kShellEvData), 0);

  // Bob's team change reaches Cid through the host.
  bob->Record(1).extra[16] = 2;
  EXPECT_EQ(bob->Send(1, 0xFFFF, false), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return cid->Record(1).extra[16] == 2; }));
  EXPECT_EQ(Log()[host].back(), (Event{kShellEvChanged, 1, 1, {}}));
  const std::vector<Event>& c = Log()[cid];
  EXPECT_NE(std::find(c.begin(), c.end(), Event{kShellEvChanged, -1, 1, {}}), c.end());

  EXPECT_EQ(host->SendData("yo", -1, 0xFFFF), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(cid, kShellEvData) && CountOf(bob, kShellEvData) == 2; }));
  EXPECT_EQ(Log()[cid].back().index, 0);
}

TEST_F(SessionTest, AKickedClientHearsItThenLosesTheConnection) {
  CNGameShell* host = MakeHost(4, nullptr);
  ASSERT_NE(host, nullptr);
  CNGameShell* bob = Join(2, nullptr);
  CNGameShell* cid = Join(3, nullptr);
  ASSERT_TRUE(bob && cid);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(cid, kShellEvSynced) && bob->IsJoined(2); }));
  EXPECT_EQ(host->Description().joined, 3);

  EXPECT_EQ(host->RemovePlayer(1), nullptr);
  EXPECT_FALSE(host->IsConnected(1));
  EXPECT_EQ(host->Description().joined, 2);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(bob, kShellEvLost) && CountOf(cid, kShellEvLeft); }));
  std::vector<int32_t> tail;
  for (const Event& e : Log()[bob])
    if (e.event == kShellEvRemove || e.event == kShellEvLost) tail.push_back(e.event);
  EXPECT_EQ(tail, (std::vector<int32_t>{kShellEvRemove, kShellEvLost}));
  EXPECT_EQ(Log()[cid].back(), (Event{kShellEvLeft, -1, 1, {}}));
  EXPECT_FALSE(cid->IsConnected(1));

  // The host goes: the remaining client loses its connection, once.
  Drop(host);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(cid, kShellEvLost) > 0; }));
  Pump(20);
  EXPECT_EQ(CountOf(cid, kShellEvLost), 1);
  EXPECT_TRUE(cid->ConnectionLost());
}

TEST_F(SessionTest, TheClientInTheLastOfEightSlotsEndsItsSyncOnSlotSix) {
  CNGameShell* host = MakeHost(8, nullptr);
  ASSERT_NE(host, nullptr);
  std::vector<CNGameShell*> clients;
  for (int last = 2; last <= 8; ++last) {
    CNGameShell* c = Join(last, nullptr);
    ASSERT_NE(c, nullptr) << last;
    clients.push_back(c);
    ASSERT_TRUE(PumpUntil([&] { return host->IsJoined(c->OwnSlot()); }));
  }
  CNGameShell* last = clients.back();
  EXPECT_EQ(last->OwnSlot(), 7);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(last, kShellEvSynced) > 0; }));
  const std::vector<Event>& ev = Log()[last];
  size_t synced = 0;
  for (size_t i = 0; i < ev.size(); ++i)
    if (ev[i].event == kShellEvSynced) synced = i;
  ASSERT_GT(synced, 0u);
  EXPECT_EQ(ev[synced - 1].value, 6);
  EXPECT_EQ(host->Description().joined, 8);
  // A ninth machine finds no free slot: the host closes its connection.
  EXPECT_EQ(Join(9, nullptr), nullptr);
}

TEST_F(SessionTest, TheHostTakesFromAClientOnlyItsOwnRecordAndRemoval) {
  CNGameShell* host = MakeHost(4, nullptr);
  ASSERT_NE(host, nullptr);
  CNGameShell* bob = Join(2, nullptr);
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return host->IsJoined(1) && CountOf(bob, kShellEvSynced); }));

  RawTcp raw(Host(5));
  CTCPAddr to(Host(1), m_tcp);
  raw.socket->Connect(to.Raw().bytes);
  Pump(10);
  ASSERT_TRUE(host->Description().joined == 2);
  // Before the join check nothing but the join request is read.
  raw.Send(Message(kShellMsgRecord, 2, RecordBody("Eve")));
  Pump(20);
  EXPECT_FALSE(host->IsJoined(2));
  raw.Send(Message(kShellMsgJoin, 0xFFFF, {0}));
  ASSERT_TRUE(PumpUntil([&] { raw.Read(); return raw.in.size() >= 8; }));
  EXPECT_EQ(raw.in, Message(kShellMsgJoin, 2, {}));

  const size_t hostEvents = Log()[host].size();
  NSessionDesc forged = host->Description();
  SetShellName(forged.name, "Forged");
  std::vector<uint8_t> descBody(forged.Size());
  forged.Write(descBody.data());
  const std::vector<std::vector<uint8_t>> refused = {
      Message(kShellMsgRecord, 1, RecordBody("Eve")),           // another's record
      Message(kShellMsgRecord, 2, RecordBody("Eve", 23)),       // short record
      Message(kShellMsgRecord, 2, RecordBody("Eve", 25)),       // long record
      Message(kShellMsgRemove, 1, {}),                          // removing another
      Message(kShellMsgSession, 2, descBody),                   // replacing the settings
      Message(kShellMsgStart, 2, {}),                           // starting
      Message(kShellMsgSlotFree, 1, {}),                        // freeing a slot
      Message(kShellMsgJoin, 0xFFFF, {0}),                      // joining again
  };
  for (const auto& m : refused) raw.Send(m);
  Pump(40);
  EXPECT_EQ(Log()[host].size(), hostEvents);
  EXPECT_STREQ(host->Record(1).name, "Bob");
  EXPECT_TRUE(host->IsConnected(1));
  EXPECT_FALSE(host->IsJoined(2));
  EXPECT_STREQ(host->Description().name, "Game of Ann");
  EXPECT_EQ(CountOf(bob, kShellEvStart), 0);
  EXPECT_EQ(CountOf(bob, kShellEvLost), 0);

  // Its own record, with a forged address, is taken with the connection's.
  raw.Send(Message(kShellMsgRecord, 2, RecordBody("Eve", 24, 0x09090909)));
  ASSERT_TRUE(PumpUntil([&] { return host->IsJoined(2); }));
  CTCPAddr seen;
  seen.SetSockAddr(host->Record(2).address);
  EXPECT_EQ(seen.GetHost(), Host(5));
  ASSERT_TRUE(PumpUntil([&] { return bob->IsJoined(2); }));
  EXPECT_STREQ(bob->Record(2).name, "Eve");
  // Its own removal is taken.
  raw.Send(Message(kShellMsgRemove, 2, {}));
  ASSERT_TRUE(PumpUntil([&] { return !host->IsConnected(2); }));
  const std::vector<Event>& h = Log()[host];
  EXPECT_NE(std::find(h.begin(), h.end(), Event{kShellEvRemove, 2, 2, {}}), h.end());
}

// Names as they come from the network: control characters out, cut inside
// the field, never ending inside a UTF-8 character.
TEST(ShellName, ControlCharactersGoAndTheFieldStaysTerminated) {
  struct Row {
    std::string raw;  // the 64 bytes of the field, zero-filled
    std::string clean;
  } const rows[] = {
      {"Ann", "Ann"},
      {std::string("A\x1b[2Jn\rn\n\x07", 10), "A[2Jnn"},
      {"Bo\x7f" "b\t", "Bob"},
      {"Cid\xc2\x85\xc2\x9b!", "Cid!"},                 // C1 controls in UTF-8
      {"Dan\xc2\xa0\xc3\xa9", "Dan\xc2\xa0\xc3\xa9"},  // other characters stay
      {std::string(64, 'x'), std::string(63, 'x')},      // no terminator
      {std::string(62, 'y') + "\xc3\xa9", std::string(62, 'y')},  // a character cut at 63
      {std::string(61, 'z') + "\xe2\x82\xac", std::string(61, 'z')},
      {std::string(60, 'w') + "\xe2\x82\xac", std::string(60, 'w') + "\xe2\x82\xac"},
      {std::string("E\0ve", 4), "E"},
      {"\x01\x02\x03", ""},
  };
  for (const Row& r : rows) {
    char field[64] = {};
    std::memcpy(field, r.raw.data(), std::min<size_t>(r.raw.size(), 64));
    CleanShellName(field);
    EXPECT_EQ(std::string(field), r.clean) << r.raw;
    for (size_t i = std::strlen(field); i < 64; ++i) ASSERT_EQ(field[i], 0) << r.raw;
  }
}

// A joining stream whose record carries raw control bytes in the name: the
// host and the other players store and show it cleaned.
TEST_F(SessionTest, ANameWithControlBytesIsStoredCleaned) {
  CNGameShell* host = MakeHost(4, nullptr);
  ASSERT_NE(host, nullptr);
  CNGameShell* bob = Join(2, nullptr);
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return host->IsJoined(1) && CountOf(bob, kShellEvSynced); }));
  RawTcp raw(Host(5));
  CTCPAddr to(Host(1), m_tcp);
  raw.socket->Connect(to.Raw().bytes);
  Pump(10);
  raw.Send(Message(kShellMsgJoin, 0xFFFF, {0}));
  ASSERT_TRUE(PumpUntil([&] { raw.Read(); return raw.in.size() >= 8; }));
  std::vector<uint8_t> body = RecordBody("");
  const char name[] = "E\x1b]0;pwn\x07v\re\n";
  std::memcpy(body.data(), name, sizeof name - 1);
  raw.Send(Message(kShellMsgRecord, 2, body));
  ASSERT_TRUE(PumpUntil([&] { return host->IsJoined(2) && bob->IsJoined(2); }));
  EXPECT_STREQ(host->Record(2).name, "E]0;pwnve");
  EXPECT_STREQ(bob->Record(2).name, "E]0;pwnve");
}

TEST_F(SessionTest, AClientTakesOnlyWellFormedMessagesFromItsHost) {
  // A host of the test's own: a listening socket that answers the join.
  os::Socket* listener = nullptr;
  ASSERT_EQ(os::Socket::Open(2, &listener), 0);
  std::unique_ptr<os::Socket> ownListener(listener);
  CTCPAddr at(Host(1), m_tcp);
  ASSERT_EQ(listener->Bind(at.Raw().bytes), 0);
  ASSERT_EQ(listener->Listen(), 0);

  struct Case {
    uint16_t slots;
    uint16_t answer;
    bool joins;
  } const cases[] = {{4, 1, true}, {4, 3, true}, {4, 0, false}, {4, 4, false}, {9, 1, false}, {1, 0, false},
                     {8, 7, true}};
  for (const Case& c : cases) {
    CTCPGameLocator* loc = MakeLocator(2);
    NSessionDesc desc;
    SetShellName(desc.name, "Fake");
    desc.maxPlayers = c.slots;
    desc.joined = 1;
    desc.id = 5;
    desc.extraSize = 24;
    ASSERT_EQ(loc->AddGame(desc, new CTCPAddr(Host(1), 0), false), 0);
    LastJoined() = nullptr;
    ASSERT_EQ(loc->Join(0, 0, nullptr), nullptr);
    os::Socket* conn = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return listener->Accept(&conn) == 0; }));
    RawTcp peer(conn);
    ASSERT_TRUE(PumpUntil([&] { peer.Read(); return peer.in.size() >= 9; }));
    EXPECT_EQ(peer.in, Message(kShellMsgJoin, 0xFFFF, {0}));
    peer.Send(Message(kShellMsgJoin, c.answer, {}));
    ASSERT_TRUE(PumpUntil([&] { return LastJoined() || CountOf(loc, kLocatorEvJoinFailed); }));
    EXPECT_EQ(LastJoined() != nullptr, c.joins) << c.slots << " " << c.answer;
    if (!LastJoined()) {
      Drop(loc);
      continue;
    }
    CNGameShell* shell = LastJoined();
    Own(shell);
    EXPECT_EQ(shell->OwnSlot(), c.answer);
    if (c.slots != 4) {
      Drop(shell);
      Drop(loc);
      continue;
    }
    // It asks for the description and the records first.
    peer.in.clear();
    ASSERT_TRUE(PumpUntil([&] { peer.Read(); return peer.in.size() >= 16; }));
    std::vector<uint8_t> asks = Message(kShellMsgAskSession, c.answer, {});
    const std::vector<uint8_t> records = Message(kShellMsgAskRecords, c.answer, {});
    asks.insert(asks.end(), records.begin(), records.end());
    EXPECT_EQ(peer.in, asks);
    NSessionDesc other = desc;
    other.maxPlayers = 8;
    std::vector<uint8_t> otherBody(other.Size());
    other.Write(otherBody.data());
    std::vector<uint8_t> longName(74, 'A');
    longName[64] = 4;  // 4 slots, a name without its zero
    longName[65] = 0;
    longName[72] = 24;
    longName[73] = 0;
    const uint16_t free = c.answer == 1 ? 2 : 1;
    const std::vector<std::vector<uint8_t>> bad = {
        Message(kShellMsgRecord, 9, RecordBody("X")),      // slot out of range
        Message(kShellMsgRecord, 0xFFFF, RecordBody("X")),  // slot out of range
        Message(kShellMsgRecord, free, RecordBody("X", 23)),
        Message(kShellMsgRecord, free, RecordBody("X", 40)),
        Message(kShellMsgSession, 0, otherBody),            // another slot count
        Message(kShellMsgSession, 0, std::vector<uint8_t>(73, 0)),
        Message(kShellMsgSlotFree, 70, {}),
        Message(kShellMsgSlotTaken, 4, {}),
        Message(kShellMsgData, 300, {'x', 0}),
        Message(kShellMsgRemove, free, {}),                 // not this machine
    };
    for (const auto& m : bad) peer.Send(m);
    peer.Send(Message(kShellMsgRecord, free, RecordBody("Ann")));
    peer.Send(Message(kShellMsgSession, 0, longName));
    ASSERT_TRUE(PumpUntil([&] { return CountOf(shell, kShellEvSession) > 0; }))
        << c.answer << " events " << Log()[shell].size() << " lost " << shell->ConnectionLost();
    const std::vector<Event> expected = {{kShellEvJoined, free, free, {}}, {kShellEvSession, -1, 0, {}}};
    EXPECT_EQ(Log()[shell], expected);
    EXPECT_EQ(shell->Description().maxPlayers, 4);
    EXPECT_EQ(std::string(shell->Description().name), std::string(63, 'A'));
    EXPECT_STREQ(shell->Record(free).name, "Ann");
    EXPECT_FALSE(shell->ConnectionLost());
    Drop(shell);
    Drop(loc);
  }
}

TEST_F(SessionTest, SearchesAndPingsOnTheDatagramGate) {
  CNGameShell* host = MakeHost(4, nullptr);
  ASSERT_NE(host, nullptr);
  CNGameShell* bob = Join(2, nullptr);
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return host->IsJoined(1) && CountOf(bob, kShellEvSynced); }));
  Pump(100);  // the join's ping rounds are over

  RawUdp probe(Host(6));
  auto answerTo = [&](const std::vector<uint8_t>& query, uint32_t to) {
    probe.SendTo(query, to, m_udp);
    std::vector<uint8_t> got;
    PumpUntil([&] { got = probe.Receive(); return !got.empty(); }, 60);
    return got;
  };
  const std::vector<uint8_t> query = Message(kShellMsgJoin, 0, {}, 351);
  std::vector<uint8_t> answer = answerTo(query, Host(1));
  ASSERT_EQ(answer.size(), 351u);
  EXPECT_EQ(answer[0], kShellMsgSession);
  NSessionDesc desc;
  ASSERT_TRUE(desc.Read(answer.data() + 8, 343, false));
  EXPECT_STREQ(desc.name, "Game of Ann");
  EXPECT_EQ(desc.joined, 2);
  EXPECT_TRUE(answerTo(query, Host(2)).empty());                             // a client does not answer
  EXPECT_TRUE(answerTo(Message(kShellMsgJoin, 0, {}, 100), Host(1)).empty());  // short query

  std::vector<uint8_t> ping = Message(kShellMsgPing, 0, {1, 2, 3, 4});
  EXPECT_EQ(answerTo(ping, Host(1)), ping);  // the own slot's ping comes back
  const uint32_t before = host->Record(0).latency;
  // Echoes for slots without a player, from another host than the
  // player's, or short, change nothing.
  const uint32_t sentAt = Now() - 700;
  std::vector<uint8_t> stamp = {static_cast<uint8_t>(sentAt), static_cast<uint8_t>(sentAt >> 8),
                                static_cast<uint8_t>(sentAt >> 16), static_cast<uint8_t>(sentAt >> 24)};
  EXPECT_TRUE(answerTo(Message(kShellMsgPing, 3, stamp), Host(1)).empty());
  EXPECT_TRUE(answerTo(Message(kShellMsgPing, 9, stamp), Host(1)).empty());
  EXPECT_TRUE(answerTo(Message(kShellMsgPing, 1, stamp), Host(1)).empty());
  EXPECT_TRUE(answerTo(Message(kShellMsgPing, 0, {1, 2}), Host(1)).empty());
  EXPECT_EQ(host->Record(0).latency, before);
  // An echo from Bob's host raises the host's latency, which Bob then sees.
  RawUdp bobHost(Host(2));
  bobHost.SendTo(Message(kShellMsgPing, 1, stamp), Host(1), m_udp);
  ASSERT_TRUE(PumpUntil([&] { return bob->Record(0).latency >= 700; }));
  EXPECT_GE(host->Record(0).latency, 700u);
  const std::vector<Event>& b = Log()[bob];
  EXPECT_NE(std::find(b.begin(), b.end(), Event{kShellEvChanged, -1, 0, {}}), b.end());
}

// One seat per address: a copy of the game on the host's own address, or
// on the address of a player already admitted, is told so (message 3) and
// its connection closes; nobody joins, and the host does not take its own
// address from the refused connection.
TEST_F(SessionTest, AJoinFromAnAddressThatHoldsASeatIsRefused) {
  CNGameShell* host = MakeHost(4, nullptr);
  ASSERT_NE(host, nullptr);
  // The join request from `raw`; true when the connection was closed after
  // the host's answer (which stays in raw.in).
  const auto askToJoin = [&](RawTcp& raw) {
    CTCPAddr to(Host(1), m_tcp);
    raw.socket->Connect(to.Raw().bytes);
    Pump(10);
    raw.Send(Message(kShellMsgJoin, 0xFFFF, {0}));
    bool closed = false;
    PumpUntil([&] { closed = raw.Read() || closed; return closed; }, 300);
    return closed;
  };
  RawTcp same(Host(1));
  EXPECT_TRUE(askToJoin(same));
  EXPECT_EQ(same.in, Message(kShellMsgRemove, 1, {}));
  EXPECT_FALSE(host->IsConnected(1));
  EXPECT_EQ(Log()[host], (std::vector<Event>{{kShellEvRefused, 1, static_cast<intptr_t>(Host(1)), {}}}));
  EXPECT_EQ(host->Record(0).address.Family(), 0);
  EXPECT_EQ(host->OwnSeatHost(), 0u);

  RawTcp first(Host(5));
  EXPECT_FALSE(askToJoin(first));
  EXPECT_EQ(first.in, Message(kShellMsgJoin, 1, {}));
  EXPECT_TRUE(host->IsConnected(1));
  EXPECT_EQ(host->OwnSeatHost(), Host(1));  // where the admitted client reached it
  RawTcp second(Host(5));
  EXPECT_TRUE(askToJoin(second));
  EXPECT_EQ(second.in, Message(kShellMsgRemove, 2, {}));
  EXPECT_FALSE(host->IsConnected(2));
  ASSERT_FALSE(Log()[host].empty());
  EXPECT_EQ(Log()[host].back(), (Event{kShellEvRefused, 2, static_cast<intptr_t>(Host(5)), {}}));
  EXPECT_TRUE(host->IsConnected(1));
  // The slot is free again for a player on an address of its own.
  RawTcp third(Host(6));
  EXPECT_FALSE(askToJoin(third));
  EXPECT_EQ(third.in, Message(kShellMsgJoin, 2, {}));
  EXPECT_EQ(CountOf(host, kShellEvRefused), 2);
}

// The joiner's side: a host on this machine's own address is refused before
// any connection; a host's refusal reaches the locator as its reason.
TEST_F(SessionTest, AJoinToAHostOnTheOwnAddressIsRefusedAndSaysWhy) {
  CNGameShell* host = MakeHost(4, nullptr);
  ASSERT_NE(host, nullptr);
  CTCPGameLocator* same = MakeLocator(1);
  NSessionDesc desc;
  ASSERT_TRUE(FindHost(same, &desc));
  EXPECT_EQ(same->Join(0, 0, nullptr), NET_ERR_SEATADDRESS);
  EXPECT_EQ(same->GetState(), CNGameLocator::kIdle);
  // Without a bind address every address of this machine is its own
  // (127.0.0.1 is the loopback interface's).
  SetNetBindAddress(0);
  auto* any = new CTCPGameLocator(LocatorEvents, ShellEvents);
  Own(any);
  ASSERT_EQ(any->AddGame(desc, new CTCPAddr(Host(1), 0), false), 0);
  EXPECT_EQ(any->Join(0, 0, nullptr), NET_ERR_SEATADDRESS);
  Pump(30);
  EXPECT_TRUE(Log()[host].empty());
  EXPECT_FALSE(host->IsConnected(1));

  // Bob at .2 joins; a second copy at .2 is refused by the host.
  CNGameShell* bob = Join(2, nullptr);
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->OwnSeatHost(), Host(2));
  CTCPGameLocator* twin = MakeLocator(2);
  ASSERT_TRUE(FindHost(twin, &desc));
  ASSERT_EQ(twin->Join(0, 0, nullptr), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(twin, kLocatorEvJoinFailed) > 0 || CountOf(twin, kLocatorEvJoined); }));
  ASSERT_FALSE(Log()[twin].empty());
  EXPECT_EQ(Log()[twin].back(), (Event{kLocatorEvJoinFailed, 0, kLocatorJoinRefusedSeat, {}}));
  EXPECT_EQ(CountOf(twin, kLocatorEvJoinFailed), 1);
  EXPECT_EQ(twin->GetState(), CNGameLocator::kIdle);
  EXPECT_EQ(CountOf(host, kShellEvRefused), 1);
  EXPECT_TRUE(host->IsConnected(1));
}

// The seats a game's transport could not reach, with 127.0.0.1 an address
// of this machine and the others not.
TEST_F(SessionTest, SeatsOnOneAddressAreUnreachable) {
  const uint32_t L = Host(1), A = 0x7F090802, B = 0x7F090803;
  ASSERT_TRUE(IsLocalAddress(L));
  ASSERT_FALSE(IsLocalAddress(A) || IsLocalAddress(B));
  struct Row {
    uint32_t hosts[8];
    uint8_t lost;
  } const rows[] = {
      {{L, A}, 0},
      {{A, L, B}, 0},
      {{}, 0},
      {{L, L}, 0x02},                    // two copies on this machine's address
      {{A, A}, 0x02},                    // two copies on another machine's
      {{A, 0, L, A}, 0x08},
      {{A, B, 0, L, 0, 0, 0, L}, 0x80},
      {{L, A, B, A, B}, 0x18},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(std::vector<uint32_t>(r.hosts, r.hosts + 8)));
    EXPECT_EQ(UnreachableSeats(r.hosts), r.lost);
  }
  EXPECT_TRUE(IsOwnSeatAddress(L, 0));
  EXPECT_FALSE(IsOwnSeatAddress(A, 0));
  EXPECT_TRUE(IsOwnSeatAddress(A, A));
  EXPECT_FALSE(IsOwnSeatAddress(L, A));  // bound to A, this copy is reached at A alone
}
