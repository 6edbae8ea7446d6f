// The transport's datagram socket over the loopback (127.0.0.0/8 only):
// datagrams only from known seats, outgoing datagrams kept until every send
// finished, failed sends and removed seats, the lossy link, the keep-alive
// sender.
#include "net/transport_socket.h"

#include <memory>

#include <gtest/gtest.h>

#include "net/net_test_support.h"
#include "os/time.h"

namespace {

using net_test::FreeUdpPort;

// Seat i is 127.0.0.(i + 1), all on one port; seat 3 is 127.0.0.4. That works because the socket
// binds its own host when that is a loopback address.
class TransportSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NetStartup(64), nullptr);
    port = FreeUdpPort();
    for (int i = 0; i < 8; ++i) seats[i] = CTCPAddr(0x7F000001u + static_cast<uint32_t>(i), port);
  }
  void TearDown() override {
    NetPollEvents();
    NetPollEvents();
    NetShutdown();
  }
  // Polls until the socket holds `n` received datagrams (or a bound passes).
  std::vector<int32_t> WaitReceived(CNetTransportSocket* s, size_t n) {
    std::vector<int32_t> got;
    // Sleeps for about half a second in all at most. A wait that runs out returns what is there,
    // so callers have to check the count.
    for (int i = 0; i < 500; ++i) {
      NetPollEvents();
      s->CollectReceived(&got);
      if (got.size() >= n) break;
      os::SleepMs(1);
    }
    return got;
  }
  uint16_t port = 0;
  CTCPAddr seats[8];
};

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  // Gives 1, 4, 7 and so on, wrapping to 0 at index 85. The pattern repeats only after 256 bytes,
  // so that parts of a split stream joined in the wrong order show up.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 3 + 1);
  return v;
}

TEST_F(TransportSocketTest, OnlyRemoteSeatsAreHeard) {
  CNetTransportSocket a(seats[0], "");
  CNetTransportSocket b(seats[1], "");
  CNetTransportSocket stranger(seats[2], "");
  ASSERT_EQ(a.BindError(), nullptr);
  ASSERT_EQ(b.BindError(), nullptr);
  a.SetPeers(seats, 0x02);
  b.SetPeers(seats, 0x01);
  // The stranger may send to seat 1, but b's mask of 0x01 lists seat 0 alone, so b has to drop it
  // by its sender address.
  stranger.SetPeers(seats, 0x02);
  EXPECT_EQ(b.PeerIndexOf(seats[0]), 0);
  EXPECT_EQ(b.PeerIndexOf(seats[2]), -1);
  std::vector<uint8_t> data = Bytes(30);
  NetDatagramDesc desc;
  desc.data = data.data();
  desc.length = 30;
  // The stranger's datagram is valid but comes from no remote seat of b.
  ASSERT_EQ(stranger.BuildDatagram(0xFF, 4, desc), nullptr);
  ASSERT_EQ(a.BuildDatagram(0xFF, 5, desc), nullptr);
  std::vector<int32_t> got = WaitReceived(&b, 1);
  // Polls on for about 20 ms after the first arrival, to give a wrongly accepted second datagram
  // the time to turn up.
  for (int i = 0; i < 20; ++i) {
    NetPollEvents();
    os::SleepMs(1);
  }
  b.CollectReceived(&got);
  ASSERT_EQ(got.size(), 1u);
  NetDatagram* d = b.GetReceived(got[0]);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Tag(), 5u);
  EXPECT_EQ(d->mask, 0x01);
  EXPECT_EQ(d->dataLen, 30u);
  b.FreeReceived(got[0]);
  b.FreeReceived(-1);
  b.FreeReceived(9999);
  EXPECT_EQ(b.GetReceived(9999), nullptr);
  b.CollectReceived(&got);
  EXPECT_TRUE(got.empty());
}

TEST_F(TransportSocketTest, OutgoingDatagramsLiveUntilEverySendFinished) {
  CNetTransportSocket a(seats[0], "");
  a.SetPeers(seats, 0x0E);
  std::vector<uint8_t> data = Bytes(20);
  NetDatagramDesc desc;
  desc.data = data.data();
  desc.length = 20;
  ASSERT_EQ(a.BuildDatagram(0xFF, 1, desc), nullptr);
  EXPECT_EQ(a.OutgoingCount(), 1u);
  // The completions, one seat after the other.
  for (int seat = 1; seat <= 3; ++seat) {
    EXPECT_EQ(a.OutgoingCount(), 1u) << "before the send to seat " << seat << " finished";
    NetEvent ev;
    ev.code = NetEventSent;
    ev.address = &seats[seat];
    // The datagram was the first in an empty table, so its number is 0. Each event clears one bit
    // of the mask: 0x0E, 0x0C, 0x08, 0.
    ev.user = 0;
    a.OnNetEvent(&ev);
  }
  EXPECT_EQ(a.OutgoingCount(), 0u);
  // Real completions come from the poll.
  ASSERT_EQ(a.BuildDatagram(0x06, 2, desc), nullptr);
  EXPECT_EQ(a.OutgoingCount(), 1u);
  NetPollEvents();
  EXPECT_EQ(a.OutgoingCount(), 0u);
}

TEST_F(TransportSocketTest, FailedSendsAndRemovedSeatsLeaveOutgoingDatagrams) {
  CNetTransportSocket a(seats[0], "");
  CTCPAddr odd[8];
  for (int i = 0; i < 8; ++i) odd[i].Assign(seats[i]);
  // Seat 2 has an address of another family: its send fails at once.
  NetSockAddr ipx;
  ipx.SetFamily(6);
  odd[2].SetSockAddr(ipx);
  a.SetPeers(odd, 0x06);
  uint8_t byte = 1;
  NetDatagramDesc desc;
  desc.data = &byte;
  desc.length = 1;
  // The error of seat 2 is returned although seat 1 was served: the mask goes from 0x06 to 0x02,
  // which keeps the entry alive until the poll.
  EXPECT_NE(a.BuildDatagram(0xFF, 1, desc), nullptr);
  EXPECT_EQ(a.OutgoingCount(), 1u) << "seat 1's send is still pending";
  NetPollEvents();
  EXPECT_EQ(a.OutgoingCount(), 0u) << "the failed seat no longer holds the datagram";

  a.SetPeers(seats, 0x06);
  ASSERT_EQ(a.BuildDatagram(0xFF, 2, desc), nullptr);
  ASSERT_EQ(a.BuildDatagram(0xFF, 3, desc), nullptr);
  EXPECT_EQ(a.OutgoingCount(), 2u);
  // Both datagrams wait for seats 1 and 2, so the first removal leaves each with 0x04 and the
  // second frees them without a completion.
  a.RemoveSeat(1);
  a.RemoveSeat(2);
  a.RemoveSeat(9);  // ignored
  EXPECT_EQ(a.RemoteMask(), 0);
  EXPECT_EQ(a.OutgoingCount(), 0u);
  NetPollEvents();  // the late completions find nothing
  EXPECT_EQ(a.OutgoingCount(), 0u);
  // Nothing goes to seats outside the remote mask.
  ASSERT_EQ(a.BuildDatagram(0xFF, 4, desc), nullptr);
  EXPECT_EQ(a.OutgoingCount(), 0u);
}

TEST_F(TransportSocketTest, SplitStreamsArriveInParts) {
  CNetTransportSocket a(seats[0], "");
  CNetTransportSocket b(seats[3], "");
  a.SetPeers(seats, 0x08);
  b.SetPeers(seats, 0x01);
  std::vector<uint8_t> data = Bytes(1000);
  // Has to come before desc takes the address, because appending may move the vector's storage.
  NetAppendCheck(&data);
  NetDatagramDesc desc;
  desc.data = data.data();
  desc.length = static_cast<uint32_t>(data.size());
  ASSERT_EQ(a.BuildDatagram(0xFF, 7, desc), nullptr);
  std::vector<int32_t> got = WaitReceived(&b, 3);
  ASSERT_EQ(got.size(), 3u);
  NetSlot slot;
  for (int32_t n : got) slot.StoreData(*b.GetReceived(n));
  ASSERT_TRUE(slot.complete);
  EXPECT_EQ(slot.stream, data);
}

TEST(LossyLink, DropsDelaysReordersAndDuplicates) {
  auto make = [](uint32_t tag) {
    auto d = std::make_unique<NetDatagram>();
    // The tag sits in bytes 2 to 5, low byte first. Only the low byte is set here, so tags from
    // 256 up repeat; the last block just counts datagrams and does not mind.
    d->buffer[2] = static_cast<uint8_t>(tag);
    d->buffer[3] = d->buffer[4] = d->buffer[5] = 0;
    return d;
  };
  std::vector<std::unique_ptr<NetDatagram>> out;
  {
    LossyLinkConfig all;
    all.lossPercent = 100;
    LossyLink link(all);
    for (uint32_t i = 0; i < 10; ++i) link.Pass(make(i), 0);
    link.TakeDue(1000, &out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(link.Dropped(), 10u);
  }
  {
    LossyLinkConfig dup;
    dup.dupPercent = 100;
    dup.delayMs = 30;
    LossyLink link(dup);
    // Passed at 100 with a delay of 30, it falls due at 130: still held at 129, and out twice at
    // 130 because every datagram is doubled.
    link.Pass(make(1), 100);
    link.TakeDue(129, &out);
    EXPECT_TRUE(out.empty()) << "held for its delay";
    link.TakeDue(130, &out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->Tag(), 1u);
    EXPECT_EQ(out[1]->Tag(), 1u);
    out.clear();
  }
  {
    // Jitter reorders; the same seed gives the same order.
    LossyLinkConfig jit;
    jit.delayMs = 30;
    jit.jitterMs = 20;
    jit.seed = 7;
    std::vector<uint32_t> orders[2];
    for (auto& order : orders) {
      LossyLink link(jit);
      // Ten datagrams per millisecond. The clock passes zero 16 ms after the base, so the delay of
      // 30 ms leads across it: before jitter, the first falls due at 0x0E.
      for (uint32_t i = 0; i < 50; ++i) link.Pass(make(i), 0xFFFFFFF0u + i / 10);  // across the wrap
      link.TakeDue(0xFFFFFFF0u + 9, &out);
      for (auto& d : out) order.push_back(d->Tag());
      out.clear();
      link.TakeDue(0xFFFFFFF0u + 100, &out);
      for (auto& d : out) order.push_back(d->Tag());
      out.clear();
      EXPECT_EQ(link.HeldCount(), 0u);
    }
    ASSERT_EQ(orders[0].size(), 50u);
    EXPECT_EQ(orders[0], orders[1]);
    EXPECT_FALSE(std::is_sorted(orders[0].begin(), orders[0].end()));
  }
  {
    LossyLinkConfig some;
    some.lossPercent = 10;
    some.seed = 3;
    LossyLink link(some);
    // A tenth of 1000 is about 100; the bounds of 50 and 150 leave room for chance, and the fixed
    // seed makes each run alike.
    for (uint32_t i = 0; i < 1000; ++i) link.Pass(make(i), 0);
    EXPECT_GT(link.Dropped(), 50u);
    EXPECT_LT(link.Dropped(), 150u);
  }
}

TEST(PacketLog, NameCarriesTheOwnAddress) {
  EXPECT_EQ(NetPacketLogName("packets", 0x7F000003), "packets- 127.0.0.3 -.log");
}

TEST(NetGameSocket, KeepsSixteenAddressesAndSkipsLocalOnes) {
  SetNetBindAddress(0x7F000005);
  ASSERT_EQ(NetStartup(64), nullptr);
  uint32_t hosts[20];
  for (int i = 0; i < 20; ++i) hosts[i] = 0x7F000005u + static_cast<uint32_t>(i % 2);
  {
    // The inner block destroys both senders before NetShutdown, as the destructor of a started one
    // closes its gate and polls.
    CNetGameSocket many(hosts, 20, FreeUdpPort());
    EXPECT_EQ(many.AddressCount(), 16);
    CNetGameSocket two(hosts, 2, FreeUdpPort());
    EXPECT_EQ(two.Address(1).GetHost(), 0x7F000006u);
    two.StartKeepAlive();
    EXPECT_EQ(two.SentCount(), 1u) << "the own local address gets no keep-alive";
    two.OnKeepAliveTimer();
    EXPECT_EQ(two.SentCount(), 1u) << "not again before 15 seconds";
  }
  NetPollEvents();
  NetShutdown();
  SetNetBindAddress(0);
}

}  // namespace
