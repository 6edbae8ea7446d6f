// IPv4 sockets of the platform: non-blocking UDP and TCP sockets whose
// failures are reported as the socket-layer error numbers the network
// library names (10035 would block, 10054 connection reset, ...), never as
// errno values. Addresses travel as the 16-byte socket address layout:
// family (u16, host order; 2 is IPv4), port (network order), host (network
// order), 8 bytes of padding.
//
// Readiness is polled, never waited for: TakeEvents reports read readiness
// as long as data waits (level), write readiness once after creation, after
// a connect and after a send that would have blocked (edge).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// Socket-layer error numbers used by callers.
constexpr int32_t kSockWouldBlock = 10035;
constexpr int32_t kSockMessageTooLong = 10040;
constexpr int32_t kSockAddressFamily = 10047;
constexpr int32_t kSockNotConnected = 10057;
constexpr int32_t kSockHostNotFound = 11001;

// The socket-layer number of an errno value (0 for 0; EAGAIN 10035,
// ECONNRESET 10054, ...); values without a counterpart give 10107 (system
// call failure).
int32_t SocketErrorFromErrno(int err);

// Readiness found by TakeEvents: bits 0x01 read, 0x02 write, 0x08 accept,
// 0x10 connect, 0x20 close, each with its error number (0 none) at the
// index of its bit (read 0, write 1, accept 3, connect 4, close 5).
struct SocketEvents {
  uint32_t bits = 0;
  int32_t errors[6] = {};
};

class Socket {
 public:
  // Kind 2 is a TCP stream socket, any other kind a UDP datagram socket.
  // The socket allows broadcast and address reuse. 0 or the error number.
  static int32_t Open(int32_t kind, Socket** out);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool IsStream() const { return m_stream; }
  int32_t Bind(const uint8_t addr[16]);
  int32_t Listen();
  // The accepted connection, non-blocking. 0 or the error number.
  int32_t Accept(Socket** out);
  // 0 when connected at once, kSockWouldBlock while in progress (the end is
  // reported as a connect event).
  int32_t Connect(const uint8_t addr[16]);
  // `addr` null sends on the connection. A datagram is sent whole or not at
  // all.
  int32_t SendTo(const void* data, uint32_t length, const uint8_t* addr, uint32_t* sent);
  // One datagram (or the stream's next bytes) into `buffer`, the sender into
  // `addr` when not null. A datagram longer than `length` is dropped whole
  // and reported as kSockMessageTooLong; nothing waiting is
  // kSockWouldBlock; a closed connection gives 0 bytes.
  int32_t RecvFrom(void* buffer, uint32_t length, uint32_t* received, uint8_t* addr);
  int32_t PendingBytes(uint32_t* count);
  int32_t LocalAddr(uint8_t out[16]) const;
  int32_t PeerAddr(uint8_t out[16]) const;
  // The readiness of the bits of `mask` now. 0 or the error number of the
  // poll itself.
  int32_t TakeEvents(uint32_t mask, SocketEvents* out);

 private:
  Socket(int fd, bool stream) : m_fd(fd), m_stream(stream) {}
  int m_fd;
  bool m_stream;
  bool m_listening = false;
  bool m_connecting = false;
  bool m_writeArmed = true;
  bool m_closed = false;
};

// The IPv4 addresses of the local interfaces (host order), those of other
// interfaces first and the loopback ones last.
std::vector<uint32_t> LocalIPv4Addresses();
// The host's name ("" when it cannot be read).
std::string LocalHostName();
// Blocking lookups: the first IPv4 address of a name (host order), the name
// of an address. 0 or the error number (11001 host not found, ...).
int32_t LookupIPv4(const char* name, uint32_t* hostOrder);
int32_t LookupHostName(uint32_t hostOrder, char* buffer, uint32_t length);

}  // namespace os
