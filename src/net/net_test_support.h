// Helpers of the network tests.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace net_test {

namespace detail {

// A socket of `type` bound to `port` (0: a port the system picks) of the
// wildcard address without SO_REUSEADDR, or -1 when that port is held.
inline int BindAlone(int type, uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace detail

// A port P such that P, P + 1 and P + 2 were free a moment ago, for UDP and
// for TCP, on every address of this machine: the tests' game shells take P
// (UDP, on any address, 127.0.0.1 or 127.0.0.2) and P + 1 (TCP), the LAN
// listing P + 2. 0 when no such port was found.
//
// The probes bind the wildcard address without SO_REUSEADDR, so a port that
// any socket holds on any address fails them. The program's own sockets
// (os::Socket) share ports: a probe made with one is handed ports that
// sharing sockets of other processes hold (another test, a running game),
// and the datagrams to a shared address and port all go to whichever
// socket bound it last.
inline uint16_t FreeUdpPort() {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int first = detail::BindAlone(SOCK_DGRAM, 0);
    if (first < 0) return 0;
    std::vector<int> held{first};
    sockaddr_in in{};
    socklen_t length = sizeof in;
    bool free = ::getsockname(first, reinterpret_cast<sockaddr*>(&in), &length) == 0;
    const uint16_t port = free ? ntohs(in.sin_port) : 0;
    free = free && port != 0 && port <= 65533;
    // All held at once, so that the system cannot hand one of them to
    // another probe meanwhile.
    for (int k = 0; k < 3 && free; ++k) {
      for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        if (k == 0 && type == SOCK_DGRAM) continue;
        const int fd = detail::BindAlone(type, static_cast<uint16_t>(port + k));
        if (fd < 0) {
          free = false;
          break;
        }
        held.push_back(fd);
      }
    }
    for (int fd : held) ::close(fd);
    if (free) return port;
  }
  return 0;
}

}  // namespace net_test
