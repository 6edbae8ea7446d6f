// Address texts into IPv4 socket addresses: a failure leaves the address as
// it was, a success prints back to the same host.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/net_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CTCPAddr start(0x01020304, 99);
  NetSockAddr addr = start.Raw();
  if (const char* err = NetStringToAddress(&addr, text.c_str())) {
    if (std::memcmp(addr.bytes, start.Raw().bytes, 16) != 0 || err[0] != '"') std::abort();
    return 0;
  }
  char buffer[32];
  uint32_t length = sizeof buffer;
  if (NetAddressToString(addr, buffer, &length)) std::abort();
  NetSockAddr again = start.Raw();
  if (NetStringToAddress(&again, buffer) || std::memcmp(again.bytes, addr.bytes, 8) != 0) std::abort();
  return 0;
}
