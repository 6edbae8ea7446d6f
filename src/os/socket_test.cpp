// Sockets over the loopback only (127.0.0.0/8): error numbers, datagrams
// sent and received whole, oversize datagrams dropped, readiness events.
#include "os/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

// Builds the layout by hand, so the tests check the byte order without relying on the code under
// test. Address 0x7F000001 with port 80 gives, after the two family bytes, 00 50 7F 00 00 01 and
// eight zeros.
void MakeAddr(uint32_t hostOrder, uint16_t port, uint8_t out[16]) {
  std::memset(out, 0, 16);
  const uint16_t family = 2;
  const uint16_t p = htons(port);
  const uint32_t h = htonl(hostOrder);
  std::memcpy(out, &family, 2);
  std::memcpy(out + 2, &p, 2);
  std::memcpy(out + 4, &h, 4);
}

// Reads the port back from bytes 2 and 3, mostly to learn which one the system picked.
uint16_t PortOf(const uint8_t addr[16]) {
  uint16_t p;
  std::memcpy(&p, addr + 2, 2);
  return ntohs(p);
}

// A bound datagram socket on 127.0.0.1 at a port the system picks.
std::unique_ptr<os::Socket> BoundUdp(uint8_t addr[16]) {
  os::Socket* s = nullptr;
  // Any kind but 2 opens a datagram socket. EXPECT is used here because the ASSERT macros can only
  // return from a void function.
  EXPECT_EQ(os::Socket::Open(1, &s), 0);
  MakeAddr(0x7F000001, 0, addr);
  EXPECT_EQ(s->Bind(addr), 0);
  // Overwrites the requested address, whose port was 0, with the one really bound, so the caller
  // can send to it.
  EXPECT_EQ(s->LocalAddr(addr), 0);
  return std::unique_ptr<os::Socket>(s);
}

// EWOULDBLOCK is checked apart from EAGAIN because the two may differ on some systems. ENOENT
// stands for the values without a counterpart.
TEST(SocketErrors, ErrnoValuesMapToTheLayerNumbers) {
  struct Row {
    int err;
    int32_t number;
  } rows[] = {{0, 0},
              {EAGAIN, 10035},
              {EWOULDBLOCK, 10035},
              {EINPROGRESS, 10036},
              {EMSGSIZE, 10040},
              {EAFNOSUPPORT, 10047},
              {EADDRINUSE, 10048},
              {EADDRNOTAVAIL, 10049},
              {ENETUNREACH, 10051},
              {ECONNRESET, 10054},
              {ENOTCONN, 10057},
              {ECONNREFUSED, 10061},
              {EHOSTUNREACH, 10065},
              {EINVAL, 10022},
              {EACCES, 10013},
              {ENOMEM, 8},
              {ENOENT, 10107}};
  for (const Row& r : rows) EXPECT_EQ(os::SocketErrorFromErrno(r.err), r.number) << r.err;
}

TEST(Socket, DatagramsArriveWholeWithTheSendersAddress) {
  uint8_t a[16], b[16], from[16];
  auto sa = BoundUdp(a);
  auto sb = BoundUdp(b);
  ASSERT_NE(PortOf(a), 0);
  uint32_t sent = 0;
  ASSERT_EQ(sa->SendTo("hello", 5, b, &sent), 0);
  EXPECT_EQ(sent, 5u);
  os::SocketEvents ev;
  // Mask 0x3B is 0x01 + 0x02 + 0x08 + 0x10 + 0x20, every event the layer has. TakeEvents never
  // waits, so the test asks up to 100 times. Each call clears `ev` first, so the loop stops on the
  // call that saw the datagram.
  for (int i = 0; i < 100 && !(ev.bits & 1); ++i) ASSERT_EQ(sb->TakeEvents(0x3B, &ev), 0);
  ASSERT_TRUE(ev.bits & 1);
  uint32_t pending = 0;
  ASSERT_EQ(sb->PendingBytes(&pending), 0);
  EXPECT_EQ(pending, 5u);
  char buf[16] = {};
  uint32_t got = 0;
  ASSERT_EQ(sb->RecvFrom(buf, sizeof buf, &got, from), 0);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
  // The first 8 bytes are family, port and host, the part that identifies the sender.
  EXPECT_EQ(std::memcmp(from, a, 8), 0);
  // Nothing left: would block.
  EXPECT_EQ(sb->RecvFrom(buf, sizeof buf, &got, from), os::kSockWouldBlock);
  EXPECT_EQ(got, 0u);
}

// The second, short datagram shows that the first one left the queue completely: no remainder of
// its 600 bytes is read in between.
TEST(Socket, AnOversizeDatagramIsDroppedNotCut) {
  uint8_t a[16], b[16];
  auto sa = BoundUdp(a);
  auto sb = BoundUdp(b);
  char big[600];
  std::memset(big, 'x', sizeof big);
  uint32_t sent = 0;
  ASSERT_EQ(sa->SendTo(big, sizeof big, b, &sent), 0);
  ASSERT_EQ(sa->SendTo("ok", 2, b, &sent), 0);
  char buf[420];
  // Starts at a value other than 0, so the check below proves that RecvFrom resets the count on
  // failure.
  uint32_t got = 99;
  int32_t err = os::kSockWouldBlock;
  // `err` starts as "would block" so that the loop runs at least once, and any other result ends
  // it.
  for (int i = 0; i < 1000 && err == os::kSockWouldBlock; ++i) err = sb->RecvFrom(buf, sizeof buf, &got, nullptr);
  EXPECT_EQ(err, os::kSockMessageTooLong);
  EXPECT_EQ(got, 0u);
  err = os::kSockWouldBlock;
  for (int i = 0; i < 1000 && err == os::kSockWouldBlock; ++i) err = sb->RecvFrom(buf, sizeof buf, &got, nullptr);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(got, 2u);
}

// The foreign family is refused by the socket layer itself, while the last two failures come from
// the system and pass through the errno table.
TEST(Socket, BadAddressesGiveErrorNumbers) {
  uint8_t a[16];
  auto sa = BoundUdp(a);
  uint8_t other[16];
  auto sb = BoundUdp(other);
  // A family other than IPv4 fails.
  uint8_t ipx[16] = {6, 0};
  uint32_t sent = 0;
  EXPECT_EQ(sa->SendTo("x", 1, ipx, &sent), os::kSockAddressFamily);
  EXPECT_EQ(sa->Bind(ipx), os::kSockAddressFamily);
  // An address no interface has.
  uint8_t foreign[16];
  // The port is 0, so a port in use cannot be the cause of the failure; only the address can.
  MakeAddr(0x0A0B0C0D, 0, foreign);
  os::Socket* s = nullptr;
  ASSERT_EQ(os::Socket::Open(1, &s), 0);
  std::unique_ptr<os::Socket> owned(s);
  EXPECT_EQ(s->Bind(foreign), 10049);
  // A plain receive on an unconnected stream.
  os::Socket* t = nullptr;
  ASSERT_EQ(os::Socket::Open(2, &t), 0);
  std::unique_ptr<os::Socket> ownedT(t);
  char buf[4];
  uint32_t got = 0;
  // The system reports ENOTCONN here, which the table turns into 10057.
  EXPECT_EQ(t->RecvFrom(buf, sizeof buf, &got, nullptr), os::kSockNotConnected);
}

// A datagram port the system picks (a bind of port 0, or the first send of
// an unbound socket) belongs to its socket alone: a later socket that names
// it is refused instead of taking its datagrams, which still arrive. A
// named port is shared, as a host on any address and a player on
// 127.0.0.2 of one machine share the session port.
TEST(Socket, APickedDatagramPortIsItsSocketsAloneANamedOneIsShared) {
  uint8_t picked[16], sender[16];
  auto owner = BoundUdp(picked);
  auto from = BoundUdp(sender);
  os::Socket* s = nullptr;
  ASSERT_EQ(os::Socket::Open(1, &s), 0);
  std::unique_ptr<os::Socket> late(s);
  // `late` names the port and so asks to share it, but the owner did not when it bound port 0.
  // Linux shares a datagram port only if both sides asked, so the bind fails as "address in use".
  EXPECT_EQ(late->Bind(picked), 10048);
  uint32_t sent = 0;
  ASSERT_EQ(from->SendTo("mine", 4, picked, &sent), 0);
  char buf[8] = {};
  uint32_t got = 0;
  int32_t err = os::kSockWouldBlock;
  // Received by the owner, which shows that the refused bind took nothing from it.
  for (int i = 0; i < 1000 && err == os::kSockWouldBlock; ++i) err = owner->RecvFrom(buf, sizeof buf, &got, nullptr);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(std::string(buf, got), "mine");

  // An unbound socket's first send picks its port the same way.
  os::Socket* u = nullptr;
  ASSERT_EQ(os::Socket::Open(1, &u), 0);
  std::unique_ptr<os::Socket> unbound(u);
  // Sending from an unbound socket makes the system bind it to a free port on any address.
  ASSERT_EQ(unbound->SendTo("x", 1, sender, &sent), 0);
  uint8_t auto_[16];
  ASSERT_EQ(unbound->LocalAddr(auto_), 0);
  // LocalAddr gave host 0 here, so the loopback address is put in its place. The port is read
  // before MakeAddr clears the same array, since arguments are evaluated before the call. The bind
  // must still fail, because a socket on any address covers loopback too.
  MakeAddr(0x7F000001, PortOf(auto_), auto_);
  ASSERT_EQ(os::Socket::Open(1, &s), 0);
  std::unique_ptr<os::Socket> late2(s);
  EXPECT_EQ(late2->Bind(auto_), 10048);

  // Two sockets name one port: both are bound.
  const uint16_t port = PortOf(picked);
  // The owner holds the port unshared, so it must be closed before two others can name it.
  owner.reset();
  uint8_t any[16], second[16];
  MakeAddr(0, port, any);
  MakeAddr(0x7F000002, port, second);
  os::Socket *h = nullptr, *p = nullptr;
  ASSERT_EQ(os::Socket::Open(1, &h), 0);
  ASSERT_EQ(os::Socket::Open(1, &p), 0);
  std::unique_ptr<os::Socket> host(h), player(p);
  EXPECT_EQ(host->Bind(any), 0);
  EXPECT_EQ(player->Bind(second), 0);
}

// Both ends live in one thread, which works because the sockets do not block and the system
// completes the handshake for a listening socket before Accept is called.
TEST(Socket, StreamConnectAcceptReadWriteAndClose) {
  os::Socket* l = nullptr;
  ASSERT_EQ(os::Socket::Open(2, &l), 0);
  std::unique_ptr<os::Socket> listener(l);
  uint8_t addr[16];
  MakeAddr(0x7F000001, 0, addr);
  ASSERT_EQ(l->Bind(addr), 0);
  ASSERT_EQ(l->LocalAddr(addr), 0);
  ASSERT_EQ(l->Listen(), 0);
  os::Socket* c = nullptr;
  ASSERT_EQ(os::Socket::Open(2, &c), 0);
  std::unique_ptr<os::Socket> client(c);
  const int32_t r = c->Connect(addr);
  // A non-blocking connect may finish at once or later, even on loopback; both are allowed.
  ASSERT_TRUE(r == 0 || r == os::kSockWouldBlock);
  os::SocketEvents ev;
  for (int i = 0; i < 1000 && !(ev.bits & 0x08); ++i) ASSERT_EQ(l->TakeEvents(0x3B, &ev), 0);
  ASSERT_TRUE(ev.bits & 0x08);
  os::Socket* acc = nullptr;
  ASSERT_EQ(l->Accept(&acc), 0);
  std::unique_ptr<os::Socket> server(acc);
  // The client sees its connect, then write readiness once.
  uint32_t seen = 0;
  for (int i = 0; i < 1000 && !(seen & 0x02); ++i) {
    ASSERT_EQ(c->TakeEvents(0x3B, &ev), 0);
    // Collects the bits over all calls, since `ev` is cleared each time. Connect and write may
    // also arrive in a single call, as a successful connect arms the write event before it is
    // tested.
    seen |= ev.bits;
    if (ev.bits & 0x10) {
      EXPECT_EQ(ev.errors[4], 0);
    }
  }
  EXPECT_TRUE(seen & 0x02);
  // Nothing was sent in between, so no blocked send could have armed the write event again.
  ASSERT_EQ(c->TakeEvents(0x3B, &ev), 0);
  EXPECT_FALSE(ev.bits & 0x02) << "write readiness is reported once";
  uint32_t sent = 0;
  ASSERT_EQ(c->SendTo("abc", 3, nullptr, &sent), 0);
  for (int i = 0; i < 1000 && !(ev.bits & 1); ++i) ASSERT_EQ(server->TakeEvents(0x3B, &ev), 0);
  ASSERT_TRUE(ev.bits & 1);
  char buf[8];
  uint32_t got = 0;
  ASSERT_EQ(server->RecvFrom(buf, sizeof buf, &got, nullptr), 0);
  EXPECT_EQ(got, 3u);
  // Deleting the client closes its descriptor. The server has already read "abc", so its next peek
  // finds the end of the stream and not data, and close can be reported.
  client.reset();
  ev = os::SocketEvents();
  for (int i = 0; i < 1000 && !(ev.bits & 0x20); ++i) ASSERT_EQ(server->TakeEvents(0x3B, &ev), 0);
  EXPECT_TRUE(ev.bits & 0x20);
  // Error 0 marks a stream that ended without a failure.
  EXPECT_EQ(ev.errors[5], 0);
}

// Once a loopback address has been seen, any other kind after it fails. The test needs at least
// one loopback address on the machine, which the last check demands.
TEST(Socket, LocalAddressesPutLoopbackLast) {
  const std::vector<uint32_t> list = os::LocalIPv4Addresses();
  ASSERT_FALSE(list.empty());
  bool loopSeen = false;
  for (uint32_t h : list) {
    if ((h >> 24) == 127) loopSeen = true;
    else EXPECT_FALSE(loopSeen) << "a non-loopback address after a loopback one";
  }
  EXPECT_TRUE(loopSeen);
}

// An address written in digits is converted without asking a name server, so the test needs no
// network. The empty name and the zero length are both refused before the resolver is called.
TEST(Socket, LookupsOfLiteralsAndEmptyNames) {
  uint32_t h = 0;
  EXPECT_EQ(os::LookupIPv4("127.0.0.3", &h), 0);
  EXPECT_EQ(h, 0x7F000003u);
  EXPECT_EQ(os::LookupIPv4("", &h), os::kSockHostNotFound);
  char name[8];
  EXPECT_EQ(os::LookupHostName(0x7F000001, name, 0), 10014);
}

}  // namespace
