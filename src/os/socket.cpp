/*
 * Wraps non-blocking IPv4 descriptors and turns each errno failure into a socket-layer number.
 * Addresses enter and leave as 16 raw bytes, converted to and from sockaddr_in around the system
 * calls. Connect, SendTo and Listen set flags on the socket, and TakeEvents reads those flags next
 * to a zero-timeout poll to decide which events are due. The connect, write and close events are
 * used up when seen, while read and accept come back as long as the poll shows them. The free
 * functions at the end list local addresses and do blocking name lookups.
 */
#include "os/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace os {

namespace {

struct ErrnoRow {
  int err;
  int32_t number;
};

// Several errno values may share one number: EPIPE and ESHUTDOWN both give 10058, EBADF counts as
// "not a socket" (10038). EWOULDBLOCK has no row because SocketErrorFromErrno tests it before
// searching here. ENOMEM is the one row outside the 10000 range.
const ErrnoRow kErrnoTable[] = {
    {EAGAIN, 10035},         {EINPROGRESS, 10036},  {EALREADY, 10037},      {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},   {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},   {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
    {ENETUNREACH, 10051},    {ENETRESET, 10052},    {ECONNABORTED, 10053},  {ECONNRESET, 10054},
    {ENOBUFS, 10055},        {EISCONN, 10056},      {ENOTCONN, 10057},      {ESHUTDOWN, 10058},
    {EPIPE, 10058},          {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},  {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},   {EINTR, 10004},        {EACCES, 10013},        {EPERM, 10013},
    {EFAULT, 10014},         {EINVAL, 10022},       {EMFILE, 10024},        {ENFILE, 10024},
    {EBADF, 10038},          {ENOMEM, 8},
};

// Must run directly after the failed call, since a later library call may overwrite errno.
int32_t LastError() { return SocketErrorFromErrno(errno); }

// Port and host are copied unswapped, as both sides hold them in network order. memcpy is used
// because the byte array need not be aligned for 16- or 32-bit reads. Bind, Connect and SendTo run
// FamilyCheck first, so from them only family 2 gets here.
void ToSockaddr(const uint8_t addr[16], sockaddr_in* out) {
  std::memset(out, 0, sizeof *out);
  uint16_t family;
  std::memcpy(&family, addr, 2);
  out->sin_family = family == 2 ? AF_INET : static_cast<sa_family_t>(family + 1000);
  std::memcpy(&out->sin_port, addr + 2, 2);
  std::memcpy(&out->sin_addr, addr + 4, 4);
}

// Always writes family 2, whatever `in` holds, and zeroes the 8 bytes of padding so that equal
// addresses compare equal over all 16 bytes.
void FromSockaddr(const sockaddr_in& in, uint8_t out[16]) {
  std::memset(out, 0, 16);
  const uint16_t family = 2;
  std::memcpy(out, &family, 2);
  std::memcpy(out + 2, &in.sin_port, 2);
  std::memcpy(out + 4, &in.sin_addr, 4);
}

// Lets callers refuse a foreign family before any system call, so the result does not depend on
// how the kernel would report it.
int32_t FamilyCheck(const uint8_t addr[16]) {
  uint16_t family;
  std::memcpy(&family, addr, 2);
  return family == 2 ? 0 : kSockAddressFamily;
}

}  // namespace

int32_t SocketErrorFromErrno(int err) {
  if (err == 0) return 0;
  if (err == EWOULDBLOCK) return kSockWouldBlock;
  for (const ErrnoRow& row : kErrnoTable)
    if (row.err == err) return row.number;
  // No row matched; ENOENT, for example, ends here.
  return 10107;
}

// The caller owns the new socket and must delete it. On failure `*out` stays null. The results of
// the option calls are not looked at, so an option that cannot be set does not fail the open.
int32_t Socket::Open(int32_t kind, Socket** out) {
  *out = nullptr;
  const bool stream = kind == 2;
  const int fd = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return LastError();
  const int on = 1;
  // A stream socket may bind a port that old connections still wait on. A
  // datagram socket shares its port only when it names one (Bind): one that
  // the system picks must be a port nobody holds, since the datagrams of a
  // shared address and port all go to the socket that bound it last.
  if (stream) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (stream) {
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Session messages are small and answered at once: a write must not wait
    // for the acknowledgement of the one before (accepted sockets inherit it).
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  } else {
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  *out = new Socket(fd, stream);
  return 0;
}

Socket::~Socket() { ::close(m_fd); }

// Port 0 asks the system for a free port, which LocalAddr then tells. Zero reads the same in both
// byte orders, so the test on sin_port needs no swap.
int32_t Socket::Bind(const uint8_t addr[16]) {
  if (int32_t err = FamilyCheck(addr)) return err;
  sockaddr_in in;
  ToSockaddr(addr, &in);
  if (!m_stream && in.sin_port != 0) {
    // A named port is shared with the other copies of the game on this
    // machine (a host on any address, a player on 127.0.0.2).
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 ? 0 : LastError();
}

int32_t Socket::Listen() {
  if (::listen(m_fd, SOMAXCONN) != 0) return LastError();
  // From here on TakeEvents reports nothing but the accept bit for this socket.
  m_listening = true;
  return 0;
}

int32_t Socket::Accept(Socket** out) {
  *out = nullptr;
  // On Linux an accepted descriptor does not inherit the non-blocking flag, so it is asked for
  // again here. With no connection waiting the call fails with EAGAIN and the caller gets
  // kSockWouldBlock.
  const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return LastError();
  *out = new Socket(fd, true);
  return 0;
}

int32_t Socket::Connect(const uint8_t addr[16]) {
  if (int32_t err = FamilyCheck(addr)) return err;
  sockaddr_in in;
  ToSockaddr(addr, &in);
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0) return 0;
  // EINPROGRESS would map to 10036 in the table; callers are promised kSockWouldBlock instead.
  // Write readiness is disarmed until TakeEvents sees the connection succeed. A connect that
  // finishes at once returns above without setting m_connecting, so no connect event follows it.
  if (errno == EINPROGRESS || errno == EAGAIN) {
    m_connecting = true;
    m_writeArmed = false;
    return kSockWouldBlock;
  }
  return LastError();
}

// A stream may take only part of the data, so the caller must look at `*sent` and go on from
// there. Only a send that would block arms the next write event; a short write does not.
int32_t Socket::SendTo(const void* data, uint32_t length, const uint8_t* addr, uint32_t* sent) {
  *sent = 0;
  ssize_t n;
  if (addr) {
    if (int32_t err = FamilyCheck(addr)) return err;
    sockaddr_in in;
    ToSockaddr(addr, &in);
    // MSG_NOSIGNAL makes a send on a broken connection fail with EPIPE (10058) instead of raising
    // SIGPIPE, which by default ends the process.
    n = ::sendto(m_fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&in), sizeof in);
  } else {
    n = ::send(m_fd, data, length, MSG_NOSIGNAL);
  }
  if (n < 0) {
    const int32_t err = LastError();
    if (err == kSockWouldBlock) m_writeArmed = true;
    return err;
  }
  *sent = static_cast<uint32_t>(n);
  return 0;
}

int32_t Socket::RecvFrom(void* buffer, uint32_t length, uint32_t* received, uint8_t* addr) {
  *received = 0;
  sockaddr_in in;
  socklen_t inLen = sizeof in;
  std::memset(&in, 0, sizeof in);
  // A datagram longer than the buffer is dropped whole rather than read cut.
  const int flags = m_stream ? 0 : MSG_TRUNC;
  // With MSG_TRUNC a datagram socket returns the real length even if it was cut: 600 bytes into a
  // buffer of 420 give n = 600, which the check below turns into an error. On TCP the same flag
  // would throw the data away, hence 0 for streams.
  const ssize_t n = ::recvfrom(m_fd, buffer, length, flags, reinterpret_cast<sockaddr*>(&in), &inLen);
  if (n < 0) return LastError();
  if (!m_stream && static_cast<size_t>(n) > length) return kSockMessageTooLong;
  if (addr) {
    // recvfrom does not fill in the sender for a TCP stream, so the peer's address is asked for
    // separately.
    if (m_stream) {
      PeerAddr(addr);
    } else {
      FromSockaddr(in, addr);
    }
  }
  *received = static_cast<uint32_t>(n);
  return 0;
}

// For a datagram socket FIONREAD gives the size of the next datagram, not the sum of those
// waiting; for a stream it gives all unread bytes.
int32_t Socket::PendingBytes(uint32_t* count) {
  int n = 0;
  *count = 0;
  if (::ioctl(m_fd, FIONREAD, &n) != 0) return LastError();
  *count = static_cast<uint32_t>(n);
  return 0;
}

int32_t Socket::LocalAddr(uint8_t out[16]) const {
  sockaddr_in in;
  socklen_t len = sizeof in;
  if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&in), &len) != 0) return LastError();
  FromSockaddr(in, out);
  return 0;
}

int32_t Socket::PeerAddr(uint8_t out[16]) const {
  sockaddr_in in;
  socklen_t len = sizeof in;
  if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&in), &len) != 0) return LastError();
  FromSockaddr(in, out);
  return 0;
}

// The order of the steps matters: connect first, because its success arms the write event for the
// same call; then accept, close, read and write. One-time events are used up even if `mask` leaves
// their bit out, so they are not reported by a later call with a wider mask.
int32_t Socket::TakeEvents(uint32_t mask, SocketEvents* out) {
  *out = SocketEvents();
  pollfd p = {m_fd, static_cast<short>(POLLIN | POLLOUT), 0};
  const int n = ::poll(&p, 1, 0);
  // An interrupted poll counts as "nothing ready"; the caller simply asks again.
  if (n < 0) return errno == EINTR ? 0 : LastError();
  if (n == 0) return 0;
  int soError = 0;
  // poll reports POLLERR and POLLHUP without being asked for them. Reading SO_ERROR also clears
  // the pending error, so it is kept in soError for the connect result.
  if (p.revents & (POLLERR | POLLHUP)) {
    socklen_t len = sizeof soError;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len);
  }
  if (m_connecting && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
    m_connecting = false;
    if (mask & 0x10) {
      out->bits |= 0x10;
      out->errors[4] = SocketErrorFromErrno(soError);
    }
    if (soError == 0) m_writeArmed = true;
    soError = 0;
  }
  if (m_listening) {
    if ((p.revents & POLLIN) && (mask & 0x08)) out->bits |= 0x08;
    return 0;
  }
  if (m_stream && !m_closed && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
    // A readable stream with nothing to read has been closed by its peer.
    char byte;
    // MSG_PEEK leaves the byte in the queue for RecvFrom. While data is unread the peek returns 1,
    // so close is reported only after the reader has taken everything. m_closed then keeps it from
    // being reported twice.
    const ssize_t peek = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peek == 0 || (peek < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      m_closed = true;
      if (mask & 0x20) {
        out->bits |= 0x20;
        out->errors[5] = peek == 0 ? 0 : LastError();
      }
      return 0;
    }
  }
  if ((p.revents & POLLIN) && (mask & 0x01)) out->bits |= 0x01;
  // A socket is writable nearly all the time, so POLLOUT alone would report on every call.
  // Clearing m_writeArmed limits it to once until a send blocks.
  if ((p.revents & POLLOUT) && m_writeArmed && !m_connecting) {
    m_writeArmed = false;
    if (mask & 0x02) out->bits |= 0x02;
  }
  return 0;
}

// Sorts into two lists and joins them at the end, dropping repeats within each. An address belongs
// to loopback when its top byte is 127: 0x7F000001 >> 24 = 127. The result is empty if the
// interfaces cannot be read.
std::vector<uint32_t> LocalIPv4Addresses() {
  std::vector<uint32_t> others;
  std::vector<uint32_t> loopback;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return others;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // An interface without an address has a null ifa_addr.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t host = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
    std::vector<uint32_t>& into = (host >> 24) == 127 ? loopback : others;
    bool seen = false;
    for (uint32_t h : into) seen = seen || h == host;
    if (!seen) into.push_back(host);
  }
  ::freeifaddrs(list);
  others.insert(others.end(), loopback.begin(), loopback.end());
  return others;
}

std::string LocalHostName() {
  char name[256] = {};
  // The last byte of the zeroed buffer is held back, so the name ends in a zero even if
  // gethostname cuts it.
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

namespace {

// Takes the result of getaddrinfo or getnameinfo. EAI_SYSTEM means the reason is in errno, so this
// must be called before anything else can change it.
int32_t LookupError(int gai) {
  switch (gai) {
    case 0:
      return 0;
    case EAI_AGAIN:
      return 11002;
    case EAI_FAIL:
      return 11003;
    case EAI_MEMORY:
      return 8;
    case EAI_FAMILY:
      return kSockAddressFamily;
    case EAI_SYSTEM:
      return LastError();
    default:
      return kSockHostNotFound;
  }
}

}  // namespace

int32_t LookupIPv4(const char* name, uint32_t* hostOrder) {
  *hostOrder = 0;
  if (!name || !*name) return kSockHostNotFound;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (int gai = ::getaddrinfo(name, nullptr, &hints, &res)) return LookupError(gai);
  // Stays the result if the list holds no IPv4 entry.
  int32_t result = 11004;
  for (addrinfo* it = res; it; it = it->ai_next) {
    if (it->ai_family != AF_INET) continue;
    *hostOrder = ntohl(reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr.s_addr);
    result = 0;
    break;
  }
  ::freeaddrinfo(res);
  return result;
}

int32_t LookupHostName(uint32_t hostOrder, char* buffer, uint32_t length) {
  // Also guards the `length - 1` below, which would wrap round for a length of 0.
  if (!buffer || length == 0) return 10014;
  sockaddr_in in;
  std::memset(&in, 0, sizeof in);
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(hostOrder);
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes an address without a name an error; otherwise the digits of the address
  // would come back as its name.
  if (int gai = ::getnameinfo(reinterpret_cast<const sockaddr*>(&in), sizeof in, host, sizeof host, nullptr, 0,
                              NI_NAMEREQD))
    return LookupError(gai);
  // A name too long is cut without an error: a buffer of 8 receives "localho" for "localhost". The
  // next line adds the zero that strncpy leaves out in that case.
  std::strncpy(buffer, host, length - 1);
  buffer[length - 1] = 0;
  return 0;
}

}  // namespace os
