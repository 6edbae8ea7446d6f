// Bit streams shared by the block codecs of the compressed files. Both codecs
// pack their bits most significant first.
#pragma once

#include <cstdint>

// Reads bits from a byte range. Past the end it delivers zero bits, and
// `Overrun` tells the caller that more bits were taken than the input holds,
// so a decoder never reads outside its input whatever the stream says.
// Bytes are loaded only as they are needed (at most 8 ahead), which lets a
// decoder write its output below the unread part of the same buffer.
class CBitReader {
 public:
  CBitReader(const uint8_t* source, uint32_t length) : m_src(source), m_length(length) {}

  // Makes at least 57 bits available.
  void Refill() {
    while (m_bits <= 56) {
      m_acc = (m_acc << 8) | (m_next < m_length ? m_src[m_next] : 0u);
      m_next++;
      m_bits += 8;
    }
  }
  // The next n bits (n <= 32) without taking them; needs Refill first.
  uint32_t Peek(int n) const {
    if (n == 0) return 0;
    return static_cast<uint32_t>((m_acc >> (m_bits - n)) & ((uint64_t{1} << n) - 1));
  }
  void Skip(int n) { m_bits -= n; }
  uint32_t Get(int n) {
    uint32_t v = Peek(n);
    m_bits -= n;
    return v;
  }
  // Bits taken so far.
  uint64_t Position() const { return m_next * 8 - static_cast<uint64_t>(m_bits); }
  bool Overrun() const { return Position() > uint64_t{m_length} * 8; }

 private:
  const uint8_t* m_src;
  uint64_t m_length;
  uint64_t m_next = 0;  // next byte to load (may pass the end: zeros)
  uint64_t m_acc = 0;   // the low m_bits bits are unread
  int m_bits = 0;
};

// Writes bits into a byte range of fixed capacity; `Overflow` is set (and
// nothing is written past the capacity) when the output does not fit.
class CBitWriter {
 public:
  CBitWriter(uint8_t* destination, uint32_t capacity) : m_dst(destination), m_capacity(capacity) {}

  // Appends the low n bits (n <= 32) of value. Whole 32-bit words leave the
  // accumulator at once (most significant byte first).
  void Put(uint32_t value, int n) {
    m_acc = (m_acc << n) | (value & ((uint64_t{1} << n) - 1));
    m_bits += n;
    if (m_bits >= 32) {
      m_bits -= 32;
      EmitWord(static_cast<uint32_t>(m_acc >> m_bits));
    }
  }
  // Writes a partial last byte (padded with zero bits); answers the length.
  uint32_t Finish() {
    while (m_bits >= 8) {
      m_bits -= 8;
      Emit(static_cast<uint8_t>(m_acc >> m_bits));
    }
    if (m_bits > 0) {
      Emit(static_cast<uint8_t>(m_acc << (8 - m_bits)));
      m_bits = 0;
    }
    return m_used;
  }
  bool Overflow() const { return m_overflow; }

 private:
  void EmitWord(uint32_t word) {
    if (m_capacity - m_used >= 4) {
      m_dst[m_used] = static_cast<uint8_t>(word >> 24);
      m_dst[m_used + 1] = static_cast<uint8_t>(word >> 16);
      m_dst[m_used + 2] = static_cast<uint8_t>(word >> 8);
      m_dst[m_used + 3] = static_cast<uint8_t>(word);
      m_used += 4;
      return;
    }
    for (int shift = 24; shift >= 0; shift -= 8) Emit(static_cast<uint8_t>(word >> shift));
  }
  void Emit(uint8_t byte) {
    if (m_used < m_capacity) {
      m_dst[m_used++] = byte;
    } else {
      m_overflow = true;
    }
  }

  uint8_t* m_dst;
  uint32_t m_capacity;
  uint32_t m_used = 0;
  uint64_t m_acc = 0;
  int m_bits = 0;
  bool m_overflow = false;
};
