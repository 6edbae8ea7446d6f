/*
 * Stores lines in a fixed array used as a circle, with m_start marking the oldest.
 */
#include "persist/text_ring.h"

TextRing::TextRing(uint32_t capacity) : m_lines(capacity ? capacity : 1) {}

void TextRing::Append(const char* line) {
  uint32_t cap = Capacity();
  m_lines[(m_start + m_count) % cap] = line ? line : "";
  if (m_count < cap) {
    ++m_count;
  } else {
    // With capacity 3 and start 0, the fourth line replaces slot 0 and start becomes 1.
    m_start = (m_start + 1) % cap;
  }
}

const std::string& TextRing::Line(uint32_t index) const {
  static const std::string kEmpty;
  if (index >= m_count) return kEmpty;
  return m_lines[(m_start + index) % Capacity()];
}

void TextRing::Clear() {
  for (std::string& s : m_lines) s.clear();
  m_start = 0;
  m_count = 0;
}
