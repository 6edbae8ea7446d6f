// The socket layer over the loopback (127.0.0.0/8 only): error names and
// classes, the handler table, addresses and their texts, gates whose sends
// and receives complete at the next poll, closing from inside a handler,
// lookups delivered by the poll.
#include "net/net_shell.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/time.h"

namespace {

// Strips the surrounding quotes that error names carry, so expected texts can be written plainly.
// A null or unquoted name becomes a "<not quoted: ...>" text that equals no expected name, so the
// comparison fails with a readable message. The size check stops a lone quote from counting as
// both ends.
std::string Unquoted(const char* name) {
  std::string s = name ? name : "";
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return "<not quoted: " + s + ">";
}

TEST(NetErrors, NamesAndClasses) {
  struct Row {
    int32_t number;
    const char* name;
    const char* cls;
  } rows[] = {
      {10054, "Connection reset by peer", "Network operation failed"},
      {10035, "Resource temporarily unavailable", "Retry the network operation"},
      {10047, "Address family not supported by protocol family", "Bad network operation arguments"},
      {10050, "Network is down", "Network is down"},
      {8, "Insufficient memory available", "Network is down"},
      {995, "Overlapped operation aborted", "Network operation failed"},
      {10093, "Successful WSAStartup not yet performed", "Network is down"},
      {11002, "Nonauthoritative host not found", "Retry the network operation"},
      {11004, "Valid name, no data record of requested type", "Bad network operation arguments"},
      {4711, "Unknown error", "Unknown error"},
      {-1, "Unknown error", "Unknown error"},
  };
  for (const Row& r : rows) {
    // Unquoted yields a std::string, so this compares text; the checks below the loop compare two
    // char pointers and so require the very same static text.
    EXPECT_EQ(Unquoted(NetErrorName(r.number, 0)), r.name) << r.number;
    EXPECT_EQ(Unquoted(NetErrorName(r.number, 1)), r.cls) << r.number;
  }
  // Zero is success with either value of the class flag, so callers can test for null without
  // caring which form they asked for.
  EXPECT_EQ(NetErrorName(0, 0), nullptr);
  EXPECT_EQ(NetErrorName(0, 1), nullptr);
  // The class of a class is itself; names no number gives are bad arguments.
  for (const char* c : {NET_ERR_BADARGS, NET_ERR_NETDOWN, NET_ERR_RETRY, NET_ERR_FAILED, NET_ERR_UNKNOWN})
    EXPECT_EQ(NetErrorClass(c), c);
  EXPECT_EQ(NetErrorClass(NET_ERR_BADPROVIDER), NET_ERR_BADARGS);
  EXPECT_EQ(NetErrorClass(NET_ERR_BADPROCTABLE), NET_ERR_BADARGS);
  // Two numbers share one static text: the pointers must match, not just the characters.
  EXPECT_EQ(NetErrorName(10092, 0), NetErrorName(10093, 0));
}

int32_t g_calls = 0;
// Returns the running count, so the result of a dispatch shows both that the function ran and how
// many calls came since g_calls was reset; -1 from the shell means that nothing ran.
int32_t CountCall(NetEvent*) { return ++g_calls; }

TEST(NetShellTable, RoundRobinFullTableAndDispatch) {
  // Stubs out the pure virtual functions so that the table code of CNetShell runs alone, without
  // sockets or a worker thread.
  struct Shell : CNetShell {
    Shell() : CNetShell(3) {}
    void PollEvents() override {}
    const char* HostNameFromAddress(const NetSockAddr&, char*, uint32_t) override { return nullptr; }
    const char* AddressFromHostName(NetSockAddr*, const char*) override { return nullptr; }
    const char* RequestHostName(const NetSockAddr*, char*, uint32_t) override { return nullptr; }
    const char* RequestAddress(NetSockAddr*, const char*) override { return nullptr; }
  } shell;
  EXPECT_EQ(shell.AddFunction(CountCall, 0), 0);
  EXPECT_EQ(shell.AddFunction(CountCall, 0), 1);
  EXPECT_EQ(shell.AddFunction(CountCall, 0), 2);
  EXPECT_EQ(shell.AddFunction(CountCall, 0), -1);
  // The table is already full here, so this -1 says nothing about how a null callback is treated
  // when an entry is free.
  EXPECT_EQ(shell.AddCallback(nullptr, 0), -1);
  shell.RemoveHandler(0);
  shell.RemoveHandler(99);  // ignored
  // The last entry filled was 2, so the search has to wrap round to reach the freed entry 0.
  EXPECT_EQ(shell.AddFunction(CountCall, 0), 0);
  shell.RemoveHandler(1);
  NetEvent ev;
  g_calls = 0;
  EXPECT_EQ(shell.Dispatch(1, &ev), -1);
  EXPECT_EQ(shell.Dispatch(-1, &ev), -1);
  // The count is 1, which also proves that the two refused dispatches above never reached
  // CountCall.
  EXPECT_EQ(shell.Dispatch(2, &ev), 1);
  // The current entry is replaced, not added.
  shell.SetCurrentFunction(CountCall, 0);
  // Entry 1 was the only free one, so the current handler took it; this is the second call since
  // the reset.
  EXPECT_EQ(shell.DispatchCurrent(&ev), 2);
  shell.SetCurrentFunction(CountCall, 0);
  // Entries 0 and 2 and the current one fill the table. Had the second SetCurrentFunction released
  // its entry without taking one again, this call would succeed.
  EXPECT_EQ(shell.AddFunction(CountCall, 0), -1);
}

TEST(NetAddr, IpAndIpxAddresses) {
  CTCPAddr a(0x7F000002, 40447);
  EXPECT_EQ(a.GetHost(), 0x7F000002u);
  EXPECT_EQ(a.GetPort(), 40447);
  // Network order on the wire.
  EXPECT_EQ(a.Raw().bytes[0], 2);
  // 40447 is 0x9DFF, so byte 2 holds the high half, 0x9D. The family in byte 0 is the exception:
  // it is stored low byte first.
  EXPECT_EQ(a.Raw().bytes[2], 40447 >> 8);
  EXPECT_EQ(a.Raw().bytes[4], 127);
  EXPECT_EQ(a.Raw().bytes[7], 2);
  // Padding is ignored by IPv4 equality, not by IPX equality.
  NetSockAddr padded = a.Raw();
  // Port and host end at byte 7, so byte 12 is padding for IPv4.
  padded.bytes[12] = 9;
  CTCPAddr b;
  b.SetSockAddr(padded);
  EXPECT_TRUE(a.IsEqual(b));
  CIPXAddr x, y;
  x.SetNetNumber(5);
  y.SetSockAddr(x.Raw());
  EXPECT_TRUE(x.IsEqual(y));
  NetSockAddr xp = x.Raw();
  // Byte 15 lies behind the IPX socket number in bytes 12 and 13, yet it counts, because CIPXAddr
  // keeps the base comparison of all 16 bytes.
  xp.bytes[15] = 1;
  y.SetSockAddr(xp);
  EXPECT_FALSE(x.IsEqual(y));
  std::unique_ptr<CNetAddr> copy(CreateNetAddr(x));
  ASSERT_NE(copy, nullptr);
  // The copy is made through a base reference, so the class is checked too: a copy of the wrong
  // class would compare and set ports differently.
  EXPECT_NE(KindOf<CIPXAddr>(copy.get()), nullptr);
  NetSockAddr odd;
  odd.SetFamily(23);
  EXPECT_EQ(NetAddrFromSockAddr(odd), nullptr);
  std::unique_ptr<CNetAddr> tcp(NetAddrFromSockAddr(a.Raw()));
  ASSERT_NE(KindOf<CTCPAddr>(tcp.get()), nullptr);
  EXPECT_TRUE(tcp->IsEqual(a));
  CTCPAddr s;
  s.SetBroadcast();
  EXPECT_EQ(s.GetHost(), 0xFFFFFFFFu);
  s.SetLoopback();
  EXPECT_EQ(s.GetHost(), 0x7F000001u);
}

TEST(NetAddr, StringToAddress) {
  struct Row {
    const char* text;
    bool ok;
    uint32_t host;
    uint16_t port;
  } rows[] = {
      {"127.0.0.5", true, 0x7F000005, 777},   {"10.1.2.3:40447", true, 0x0A010203, 40447},
      {"0.0.0.0:0", true, 0, 0},               {"255.255.255.255", true, 0xFFFFFFFF, 777},
      {"", false, 0, 0},                       {"1.2.3", false, 0, 0},
      {"1.2.3.4.5", false, 0, 0},              {"256.1.1.1", false, 0, 0},
      {"1.2.3.4:", false, 0, 0},               {"1.2.3.4:65536", false, 0, 0},
      {"1.2.3.4:1x", false, 0, 0},             {"a.b.c.d", false, 0, 0},
      {"0001.2.3.4", false, 0, 0},             {"1..3.4", false, 0, 0},
      {" 1.2.3.4", false, 0, 0},               {"1.2.3.4 ", false, 0, 0},
  };
  for (const Row& r : rows) {
    CTCPAddr start(0x01010101, 777);
    NetSockAddr addr = start.Raw();
    const char* err = NetStringToAddress(&addr, r.text);
    EXPECT_EQ(err == nullptr, r.ok) << r.text;
    CTCPAddr got;
    got.SetSockAddr(addr);
    if (r.ok) {
      EXPECT_EQ(got.GetHost(), r.host) << r.text;
      EXPECT_EQ(got.GetPort(), r.port) << r.text;
    } else {
      EXPECT_TRUE(got.IsEqual(start)) << "a failed parse changed the address: " << r.text;
      EXPECT_EQ(Unquoted(err), "Invalid argument") << r.text;
    }
  }
  // The family already in the address selects the parser, so a well-formed IPv4 text is refused
  // here because of the family, not the text.
  NetSockAddr ipx;
  ipx.SetFamily(6);
  EXPECT_EQ(Unquoted(NetStringToAddress(&ipx, "1.2.3.4")), "Address family not supported by protocol family");
  EXPECT_NE(NetStringToAddress(nullptr, "1.2.3.4"), nullptr);
  char text[32];
  uint32_t len = sizeof text;
  ASSERT_EQ(NetAddressToString(CTCPAddr(0x7F000003, 40447).Raw(), text, &len), nullptr);
  EXPECT_STREQ(text, "127.0.0.3:40447");
  // Nine characters of host, a colon and five digits make 15; the terminating zero is not counted.
  EXPECT_EQ(len, 15u);
  // The length is both input and output, so it must be set again before each call; 8 bytes cannot
  // hold the 15 characters.
  len = 8;
  EXPECT_NE(NetAddressToString(CTCPAddr(0x7F000003, 40447).Raw(), text, &len), nullptr);
}

// A started layer; the gates bind 127.0.0.1 at a port the system picks.
class NetGateTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test goes on without a started
  // shell.
  void SetUp() override { ASSERT_EQ(NetStartup(64), nullptr); }
  // Close only queues a gate for deletion, so the polls let gates closed at the end of a test be
  // deleted while the shell still exists.
  void TearDown() override {
    NetPollEvents();
    NetPollEvents();
    NetShutdown();
  }
  // Makes a datagram gate on a free loopback port and stores its real address in `bound`. The gate
  // must come from new and be ended with Close, since a later poll deletes it. EXPECT is used
  // because gtest's ASSERT macros cannot return from a function with a result.
  CTCPGate* Udp(uint32_t mask, CTCPAddr* bound) {
    auto* g = new CTCPGate(1);
    g->SetEventMask(mask);
    EXPECT_EQ(g->Bind(CTCPAddr(0x7F000001, 0)), nullptr);
    CNetAddr* local = nullptr;
    EXPECT_EQ(g->GetLocalAddr(&local), nullptr);
    // GetLocalAddr hands over a new object that the caller deletes, so its bytes are copied out
    // first.
    bound->Assign(*local);
    delete local;
    return g;
  }
  // Polls up to 2000 times with a pause of 1 ms between, as NetPollEvents itself never waits. It
  // gives up silently, so callers check the condition again afterwards. It stops right after the
  // poll that fulfils the condition, which the tests on deletion timing depend on.
  void PollUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      NetPollEvents();
      if (!done()) os::SleepMs(1);
    }
  }
};

// Keeps a copy of each event, but the pointers inside still refer to the caller's buffers and
// gates. A recorder must outlive its gate's use of it, since Close can report events as well.
struct Recorder : CNetCallback {
  std::vector<NetEvent> events;
  std::function<void(NetEvent*)> onEvent;
  int32_t OnNetEvent(NetEvent* e) override {
    events.push_back(*e);
    // Runs after the event is stored, so a hook that closes the gate cannot lose the record.
    if (onEvent) onEvent(e);
    return 0;
  }
  int Count(uint32_t code) const {
    int n = 0;
    for (const NetEvent& e : events) n += e.code == code;
    return n;
  }
};

TEST_F(NetGateTest, LaterSendsAndReceivesCompleteFromThePoll) {
  Recorder ra, rb;
  CTCPAddr aa, ab;
  // Bit 0x80 defers sends and bit 0x40 defers receives to the poll; without them the calls finish
  // at once, as in the next test.
  CTCPGate* a = Udp(0x81, &aa);
  CTCPGate* b = Udp(0x41, &ab);
  a->SetCallback(&ra, 7);
  b->SetCallback(&rb, 8);
  // No place for the count is given, because a deferred send reports it in its event.
  ASSERT_EQ(a->SendTo("ping", 4, nullptr, &ab, 42), nullptr);
  EXPECT_EQ(ra.Count(NetEventSent), 0) << "the send completes in the poll, not before";
  char buf[16] = {};
  CTCPAddr from;
  // `buf` and `from` are filled when the receive completes, so both must stay alive until its
  // event arrives.
  ASSERT_EQ(b->RecvFrom(buf, sizeof buf, nullptr, &from, 5), nullptr);
  PollUntil([&] { return ra.Count(NetEventSent) == 1 && rb.Count(NetEventReceived) == 1; });
  ASSERT_EQ(ra.Count(NetEventSent), 1);
  // The value comes from the SendTo call; the 7 given to SetCallback is not used for completions.
  EXPECT_EQ(ra.events[0].user, 42u);
  EXPECT_EQ(ra.events[0].count, 4u);
  EXPECT_EQ(ra.events[0].error, nullptr);
  ASSERT_EQ(rb.Count(NetEventReceived), 1);
  // The last event is taken, not the first, because bit 0x01 of the mask may bring read events
  // before the completion.
  const NetEvent& got = rb.events.back();
  EXPECT_EQ(got.user, 5u);
  EXPECT_EQ(got.count, 4u);
  EXPECT_EQ(got.data, buf);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_TRUE(from.IsEqual(aa));
  a->Close();
  b->Close();
}

TEST_F(NetGateTest, ReadEventsAndPlainReceive) {
  Recorder rb;
  CTCPAddr aa, ab;
  CTCPGate* a = Udp(0, &aa);
  CTCPGate* b = Udp(0x01, &ab);
  b->SetCallback(&rb, 0);
  uint32_t sent = 0;
  ASSERT_EQ(a->SendTo("xy", 2, &sent, &ab, 0), nullptr);
  EXPECT_EQ(sent, 2u);
  PollUntil([&] { return rb.Count(NetEventRead) > 0; });
  ASSERT_GT(rb.Count(NetEventRead), 0);
  EXPECT_EQ(rb.events[0].source, b);
  char buf[8];
  uint32_t got = 0;
  CTCPAddr from;
  ASSERT_EQ(b->RecvFrom(buf, sizeof buf, &got, &from, 0), nullptr);
  EXPECT_EQ(got, 2u);
  EXPECT_TRUE(from.IsEqual(aa));
  // The only datagram has been taken, so a plain receive returns the name of 10035 at once instead
  // of waiting.
  EXPECT_EQ(Unquoted(b->RecvFrom(buf, sizeof buf, &got, &from, 0)), "Resource temporarily unavailable");
  a->Close();
  b->Close();
}

TEST_F(NetGateTest, ClosingAbortsPendingReceivesAndDeletesAtALaterPoll) {
  Recorder r;
  CTCPAddr addr;
  CTCPGate* g = Udp(0x40, &addr);
  g->SetCallback(&r, 0);
  char b1[8], b2[8];
  // Nothing is ever sent to this gate, so both receives are certain to be pending when it closes.
  ASSERT_EQ(g->RecvFrom(b1, sizeof b1, nullptr, nullptr, 1), nullptr);
  ASSERT_EQ(g->RecvFrom(b2, sizeof b2, nullptr, nullptr, 2), nullptr);
  g->Close();
  // No poll has run since Close: the aborts are reported from inside it, in the order the receives
  // were made.
  ASSERT_EQ(r.Count(NetEventError), 2);
  EXPECT_EQ(r.events[0].user, 1u);
  EXPECT_EQ(r.events[1].user, 2u);
  EXPECT_EQ(Unquoted(r.events[0].error), "Overlapped operation aborted");
  EXPECT_EQ(r.events[1].data, b2);
  EXPECT_EQ(GetNetShell()->ClosingCount(), 1u);
  // This poll deletes the gate, so `g` must not be used after it.
  NetPollEvents();
  EXPECT_EQ(GetNetShell()->ClosingCount(), 0u);
  EXPECT_EQ(r.events.size(), 2u) << "aborted operations deliver nothing later";
}

TEST_F(NetGateTest, AGateClosedInItsOwnHandlerOutlivesThatPoll) {
  Recorder r;
  CTCPAddr aa, ab;
  CTCPGate* a = Udp(0, &aa);
  CTCPGate* b = Udp(0x01, &ab);
  b->SetCallback(&r, 0);
  // Closes the gate while the shell's poll is still delivering its event; deleting it at once
  // would destroy an object whose code is still running.
  r.onEvent = [&](NetEvent* e) {
    if (e->code == NetEventRead) e->source->Close();
  };
  uint32_t sent = 0;
  ASSERT_EQ(a->SendTo("z", 1, &sent, &ab, 0), nullptr);
  PollUntil([&] { return r.Count(NetEventRead) > 0; });
  ASSERT_EQ(r.Count(NetEventRead), 1);
  // PollUntil made no further poll after the event, so the gate must still be waiting here.
  EXPECT_EQ(GetNetShell()->ClosingCount(), 1u) << "closed in its handler: not deleted during that poll";
  NetPollEvents();
  EXPECT_EQ(GetNetShell()->ClosingCount(), 0u);
  a->Close();
}

TEST_F(NetGateTest, GatesWithoutSocketFailWithNames) {
  // Family 6 gives a gate without a socket; the override is needed only because MakeAccepted is
  // pure virtual.
  struct Ipx : CSockGate {
    Ipx() : CSockGate(1, 6) {}
    CSockGate* MakeAccepted(os::Socket*) override { return nullptr; }
  };
  Ipx* g = new Ipx();
  EXPECT_FALSE(g->HasSocket());
  EXPECT_EQ(Unquoted(g->Bind(CTCPAddr())), "Address family not supported by protocol family");
  uint32_t sent = 0;
  EXPECT_NE(g->SendTo("a", 1, &sent, nullptr, 0), nullptr);
  // A non-null start value, never dereferenced, proves that the failing call itself writes null.
  CNetAddr* out = reinterpret_cast<CNetAddr*>(1);
  EXPECT_NE(g->GetLocalAddr(&out), nullptr);
  EXPECT_EQ(out, nullptr);
  g->Close();
}

TEST_F(NetGateTest, StreamGatesConnectAcceptAndClose) {
  Recorder rl, rc, rs;
  auto* listener = new CTCPGate(2);
  listener->SetEventMask(0x08);
  listener->SetCallback(&rl, 0);
  ASSERT_EQ(listener->Bind(CTCPAddr(0x7F000001, 0)), nullptr);
  CNetAddr* where = nullptr;
  ASSERT_EQ(listener->GetLocalAddr(&where), nullptr);
  ASSERT_EQ(listener->Listen(), nullptr);
  auto* client = new CTCPGate(2);
  // 0x33 includes 0x01 and 0x20, the read and close bits that the server gate uses below, as well
  // as the bit for the connect event.
  client->SetEventMask(0x33);
  client->SetCallback(&rc, 0);
  // Null means only that the connect has started; its outcome comes later as NetEventConnect.
  ASSERT_EQ(client->Connect(*where), nullptr);
  delete where;
  PollUntil([&] { return rl.Count(NetEventAccept) > 0; });
  ASSERT_GT(rl.Count(NetEventAccept), 0);
  CNetGate* server = nullptr;
  ASSERT_EQ(listener->Accept(&server), nullptr);
  ASSERT_NE(server, nullptr);
  // An accepted gate starts with its listener's mask, which reports no reads, so mask and handler
  // are set before the next poll.
  EXPECT_EQ(server->EventMask(), 0x08u);
  server->SetEventMask(0x21);
  server->SetCallback(&rs, 0);
  PollUntil([&] { return rc.Count(NetEventConnect) > 0; });
  EXPECT_EQ(rc.Count(NetEventConnect), 1);
  uint32_t sent = 0;
  ASSERT_EQ(client->SendTo("hi", 2, &sent, nullptr, 0), nullptr);
  PollUntil([&] { return rs.Count(NetEventRead) > 0; });
  char buf[4];
  uint32_t got = 0;
  ASSERT_EQ(server->RecvFrom(buf, sizeof buf, &got, nullptr, 0), nullptr);
  EXPECT_EQ(got, 2u);
  client->Close();
  PollUntil([&] { return rs.Count(NetEventClose) > 0; });
  ASSERT_EQ(rs.Count(NetEventClose), 1);
  EXPECT_EQ(rs.events.back().error, nullptr) << "a graceful close";
  // Once the close was reported, a receive gives the "not connected" name rather than the retry
  // name of an empty but open gate.
  EXPECT_EQ(server->RecvFrom(buf, sizeof buf, &got, nullptr, 0), NET_ERR_NOTCONN);
  server->Close();
  listener->Close();
}

TEST_F(NetGateTest, LookupsAnswerInRequestOrderFromThePoll) {
  std::vector<NetEvent> got;
  // NetEventFn is a plain function pointer, so the lambda may capture nothing; a static pointer
  // gives it access to the local vector.
  static std::vector<NetEvent>* sink;
  sink = &got;
  GetNetShell()->SetCurrentFunction([](NetEvent* e) -> int32_t {
    sink->push_back(*e);
    return 0;
  }, 0);
  // The lookups write their results into these objects, so they must live until both events have
  // arrived.
  NetSockAddr a, b;
  a.SetFamily(2);
  b.SetFamily(2);
  ASSERT_EQ(GetNetShell()->RequestAddress(&a, "127.0.0.4"), nullptr);
  ASSERT_EQ(GetNetShell()->RequestAddress(&b, "127.0.0.6"), nullptr);
  EXPECT_TRUE(got.empty()) << "results arrive only from the poll";
  for (int i = 0; i < 2000 && got.size() < 2; ++i) {
    NetPollEvents();
    os::SleepMs(1);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, NetEventAddress);
  // The event's data is the pointer given with the request, which tells the answers apart and
  // shows their order.
  EXPECT_EQ(got[0].data, &a);
  EXPECT_EQ(got[1].data, &b);
  EXPECT_EQ(got[0].error, nullptr);
  EXPECT_EQ(a.bytes[4], 127);
  EXPECT_EQ(a.bytes[7], 4);
  EXPECT_EQ(b.bytes[7], 6);
  NetPollEvents();  // nothing more
  EXPECT_EQ(got.size(), 2u);
}

// Does not use the fixture, because the bind address takes effect only at NetStartup and must be
// set before it.
TEST(NetLayer, BindAddressIsTheOnlyLocalAddress) {
  SetNetBindAddress(0x7F000005);
  ASSERT_EQ(NetStartup(64), nullptr);
  EXPECT_EQ(NetGetLocalAddressCount(), 1);
  EXPECT_TRUE(IsLocalAddress(0x7F000005));
  EXPECT_FALSE(IsLocalAddress(0x7F000001));
  auto* g = new CTCPGate(1);
  ASSERT_EQ(g->Bind(CTCPAddr(0, 0)), nullptr);
  CNetAddr* local = nullptr;
  ASSERT_EQ(g->GetLocalAddr(&local), nullptr);
  EXPECT_EQ(static_cast<CTCPAddr*>(local)->GetHost(), 0x7F000005u);
  delete local;
  g->Close();
  NetPollEvents();
  NetShutdown();
  // The setting is global and would otherwise carry over into the second start below and into
  // later tests.
  SetNetBindAddress(0);
  ASSERT_EQ(NetStartup(64), nullptr);
  EXPECT_GE(NetGetLocalAddressCount(), 1);
  EXPECT_TRUE(IsLocalAddress(0x7F000001));
  NetShutdown();
  EXPECT_EQ(GetNetShell(), nullptr);
  NetPollEvents();  // no shell: nothing
}

}  // namespace
