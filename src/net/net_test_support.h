// Helpers of the network tests.
#pragma once

#include <cstdint>
#include <memory>

#include "os/socket.h"

namespace net_test {

// A UDP port that was free on 127.0.0.1 a moment ago.
inline uint16_t FreeUdpPort() {
  os::Socket* s = nullptr;
  if (os::Socket::Open(1, &s) != 0) return 0;
  std::unique_ptr<os::Socket> owned(s);
  uint8_t addr[16] = {2, 0, 0, 0, 127, 0, 0, 1};
  if (s->Bind(addr) != 0 || s->LocalAddr(addr) != 0) return 0;
  return static_cast<uint16_t>((addr[2] << 8) | addr[3]);
}

}  // namespace net_test
