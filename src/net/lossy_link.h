// A lossy link for tests and headless peers: received datagrams pass
// through it between the socket and the transport, and it drops, delays,
// delays by a random jitter (which reorders) and duplicates them, drawing
// from a generator of its own (seeded; never the game's).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/net_datagram.h"

struct LossyLinkConfig {
  int32_t lossPercent = 0;
  int32_t delayMs = 0;
  int32_t jitterMs = 0;
  int32_t dupPercent = 0;
  uint32_t seed = 1;
  bool IsLossless() const { return lossPercent <= 0 && delayMs <= 0 && jitterMs <= 0 && dupPercent <= 0; }
};

class LossyLink {
 public:
  explicit LossyLink(const LossyLinkConfig& config) : m_config(config), m_state(config.seed) {}

  // One received datagram at `now` (ms): dropped, or held until its due
  // time, and with the duplicate chance held twice.
  void Pass(std::unique_ptr<NetDatagram> datagram, uint32_t now);
  // Appends the datagrams due at `now`, earliest due first (equal times in
  // arrival order).
  void TakeDue(uint32_t now, std::vector<std::unique_ptr<NetDatagram>>* out);
  size_t HeldCount() const { return m_held.size(); }
  uint32_t Dropped() const { return m_dropped; }
  uint32_t Duplicated() const { return m_duplicated; }

 private:
  // 0..99.
  int32_t Percent();
  uint32_t Next();
  uint32_t DelayNow();

  struct Held {
    uint32_t due;
    uint64_t order;
    std::unique_ptr<NetDatagram> datagram;
  };
  LossyLinkConfig m_config;
  uint32_t m_state;
  uint64_t m_order = 0;
  uint32_t m_dropped = 0;
  uint32_t m_duplicated = 0;
  std::vector<Held> m_held;
};
