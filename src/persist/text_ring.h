// A ring of text lines that keeps the most recent `capacity` lines: the
// game's debug trace (the multiplayer game attaches one to the synchronised
// thread manager, whose scheduling operations append to it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/format.h"

class TextRing {
 public:
  // A capacity of 0 is taken as 1.
  explicit TextRing(uint32_t capacity);

  // Stores the line at (start + count) mod capacity; when the ring is full
  // the oldest line is overwritten (start advances).
  void Append(const char* line);
  // Formats (format.h grammar, cut at kLineSize - 1 bytes) and appends.
  template <class... Args>
  void AppendFormat(const char* fmt, const Args&... args) {
    char line[kLineSize];
    if constexpr (sizeof...(Args) == 0) {
      FormatV(line, kLineSize, fmt, nullptr, 0);
    } else {
      const FmtArg list[] = {FmtArg(args)...};
      FormatV(line, kLineSize, fmt, list, sizeof...(Args));
    }
    Append(line);
  }

  uint32_t Capacity() const { return static_cast<uint32_t>(m_lines.size()); }
  uint32_t Count() const { return m_count; }
  // Line `index` counted from the oldest (0 .. Count() - 1); empty outside.
  const std::string& Line(uint32_t index) const;
  void Clear();

  static constexpr uint32_t kLineSize = 512;

 private:
  std::vector<std::string> m_lines;
  uint32_t m_start = 0;
  uint32_t m_count = 0;
};
