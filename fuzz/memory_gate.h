// An in-memory gate for the fuzz entries of the session shell and the
// locator: what is sent is kept, a stream receive waits until the entry
// feeds bytes (in chunks it chooses, so partial receives happen), and
// datagrams wait in an inbox. Closing only marks the gate; the entry owns
// and deletes it.
#pragma once

#include <cstring>
#include <deque>
#include <vector>

#include "net/net_shell.h"

class MemoryGate : public CNetGate {
 public:
  MemoryGate(uint32_t local, uint32_t peer) : m_local(local), m_peer(peer) {}
  const char* Bind(const CNetAddr&) override { return nullptr; }
  const char* Listen() override { return nullptr; }
  const char* Accept(CNetGate** out) override {
    *out = accepted;
    accepted = nullptr;
    return *out ? nullptr : NET_ERR_RETRY;
  }
  const char* Connect(const CNetAddr&) override { return nullptr; }
  const char* SendTo(const void* data, uint32_t length, uint32_t* sent, const CNetAddr*, uint32_t) override {
    if (closed) return NET_ERR_NOTCONN;
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + length);
    if (sent) *sent = length;
    return nullptr;
  }
  const char* RecvFrom(void* buffer, uint32_t length, uint32_t* received, CNetAddr* addr, uint32_t) override {
    if (received) *received = 0;
    if (closed) return NET_ERR_NOTCONN;
    if (datagram) {
      if (inbox.empty()) return NetErrorName(10035, 0);
      std::vector<uint8_t> d = std::move(inbox.front());
      inbox.pop_front();
      if (d.size() > length) return NetErrorName(10040, 0);
      if (!d.empty()) std::memcpy(buffer, d.data(), d.size());
      if (received) *received = static_cast<uint32_t>(d.size());
      if (addr) addr->SetSockAddr(CTCPAddr(m_peer, 40444).Raw());
      return nullptr;
    }
    m_buffer = static_cast<uint8_t*>(buffer);
    m_length = length;
    return nullptr;
  }
  const char* GetPendingBytes(uint32_t* count) override {
    *count = inbox.empty() ? 0 : static_cast<uint32_t>(inbox.front().size());
    return nullptr;
  }
  const char* GetPeerAddr(CNetAddr** a) override {
    *a = new CTCPAddr(m_peer, 40445);
    return nullptr;
  }
  const char* GetLocalAddr(CNetAddr** a) override {
    *a = new CTCPAddr(m_local, 40445);
    return nullptr;
  }
  void Close() override { closed = true; }

  // Feeds up to `n` stream bytes into the pending receive; the number taken.
  size_t Feed(const uint8_t* data, size_t n) {
    if (!m_buffer || closed) return 0;
    const size_t take = n < m_length ? n : m_length;
    std::memcpy(m_buffer, data, take);
    m_buffer = nullptr;
    NetEvent ev;
    ev.source = this;
    ev.code = NetEventReceived;
    ev.count = static_cast<uint32_t>(take);
    Notify(&ev);
    return take;
  }
  void Raise(uint32_t code) {
    NetEvent ev;
    ev.source = this;
    ev.code = code;
    Notify(&ev);
  }
  bool Waiting() const { return m_buffer != nullptr && !closed; }

  bool datagram = false;
  bool closed = false;
  CNetGate* accepted = nullptr;
  std::vector<uint8_t> out;
  std::deque<std::vector<uint8_t>> inbox;

 private:
  uint32_t m_local, m_peer;
  uint8_t* m_buffer = nullptr;
  uint32_t m_length = 0;
};
