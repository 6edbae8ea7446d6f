/*
 * Imitates a poor network: Pass decides a datagram's fate and due time, and TakeDue releases what
 * is due. The draws come from one seeded sequence, so the same calls with the same settings repeat
 * exactly.
 */
#include "net/lossy_link.h"

#include <algorithm>
#include <cstring>

uint32_t LossyLink::Next() {
  // A 32-bit linear congruential generator of the link's own.
  m_state = m_state * 1664525u + 1013904223u;
  return m_state >> 8;
}

int32_t LossyLink::Percent() { return static_cast<int32_t>(Next() % 100u); }

uint32_t LossyLink::DelayNow() {
  int32_t d = std::max(0, m_config.delayMs);
  if (m_config.jitterMs > 0) {
    const uint32_t span = static_cast<uint32_t>(m_config.jitterMs) * 2u + 1u;
    // With delay 50 and jitter 20 the span is 41, the draw 0 to 40 and the result 30 to 70 ms.
    d += static_cast<int32_t>(Next() % span) - m_config.jitterMs;
  }
  return static_cast<uint32_t>(std::max(0, d));
}

void LossyLink::Pass(std::unique_ptr<NetDatagram> datagram, uint32_t now) {
  if (m_config.lossPercent > 0 && Percent() < m_config.lossPercent) {
    ++m_dropped;
    return;
  }
  if (m_config.dupPercent > 0 && Percent() < m_config.dupPercent) {
    ++m_duplicated;
    auto copy = std::make_unique<NetDatagram>(*datagram);
    // The copy draws its own delay, so the two may arrive apart.
    m_held.push_back(Held{now + DelayNow(), m_order++, std::move(copy)});
  }
  m_held.push_back(Held{now + DelayNow(), m_order++, std::move(datagram)});
}

void LossyLink::TakeDue(uint32_t now, std::vector<std::unique_ptr<NetDatagram>>* out) {
  std::vector<Held> due;
  std::vector<Held> kept;
  for (Held& h : m_held) {
    // Wrapping comparison: due when the due time is not after now.
    if (static_cast<int32_t>(now - h.due) >= 0) {
      due.push_back(std::move(h));
    } else {
      kept.push_back(std::move(h));
    }
  }
  m_held.swap(kept);
  std::sort(due.begin(), due.end(), [now](const Held& a, const Held& b) {
    // Distances from now keep the order across the wrap: at now 16, due 0xFFFFFFF0 gives -32 and
    // sorts before due 5 at -11.
    const int32_t da = static_cast<int32_t>(a.due - now);
    const int32_t db = static_cast<int32_t>(b.due - now);
    return da != db ? da < db : a.order < b.order;
  });
  for (Held& h : due) out->push_back(std::move(h.datagram));
}
