/*
 * Cuts a tick stream into datagrams and joins it again. The sender appends the check with
 * NetAppendCheck before BuildNetDatagrams, which does not add one. The receiver runs Parse, which
 * finds the header positions, and then NetSlot::StoreData, which files the part and lets
 * TryAssemble join and verify once none is missing. The joined stream keeps its two check bytes.
 * Parse and the builder must agree on the order of the optional header bytes.
 */
#include "net/net_datagram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct CheckTable {
  uint32_t entry[256];
  CheckTable() {
    for (uint32_t d = 0; d < 256; ++d) {
      uint32_t r = d << 24;
      // For d = 1 the set bit starts at 24 and reaches bit 27 after three shifts, so the fourth
      // round is the first to fold in the constant.
      for (int k = 0; k < 8; ++k) {
        // Bit 27 is noted before the shift, not the top bit.
        const bool noted = (r & 0x08000000u) != 0;
        r <<= 1;
        if (noted) r ^= 0x04C11DB7u;
      }
      entry[d] = r;
    }
  }
};

const CheckTable& Table() {
  static const CheckTable table;
  return table;
}

}  // namespace

uint32_t NetCheckEntry(uint32_t d) { return Table().entry[d & 255]; }

uint16_t NetCheck(const uint8_t* data, size_t n) {
  const CheckTable& t = Table();
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) r = (r << 8) ^ t.entry[(r >> 24) ^ data[i]];
  r = ~r;
  return static_cast<uint16_t>((r >> 16) ^ (r & 0xFFFF));
}

void NetAppendCheck(std::vector<uint8_t>* stream) {
  // Taken before the two bytes are added; TryAssemble likewise leaves the last two out.
  const uint16_t c = NetCheck(stream->data(), stream->size());
  stream->push_back(static_cast<uint8_t>(c));
  stream->push_back(static_cast<uint8_t>(c >> 8));
}

uint32_t NetDatagram::Tag() const {
  return uint32_t{buffer[2]} | (uint32_t{buffer[3]} << 8) | (uint32_t{buffer[4]} << 16) | (uint32_t{buffer[5]} << 24);
}

bool NetDatagram::Parse() {
  // Cleared first, as a datagram may be parsed again; after a refusal some positions may be set
  // and must not be used.
  partCountPos = nackPos = answerPos = partNumberPos = -1;
  dataPos = dataLen = 0;
  leave = false;
  if (size < 6 || size > kNetDatagramSize) return false;
  if (buffer[0] != 0x43) return false;
  const uint8_t flags = buffer[1];
  if (flags & 0xE0) return false;
  uint32_t pos = 6;
  // Slot i belongs to flag bit i, and the bytes follow in that order: flags 0x05 put the part
  // count at 6, the answer seat at 7 and the data from 8.
  int32_t* const slots[4] = {&partCountPos, &nackPos, &answerPos, &partNumberPos};
  for (int i = 0; i < 4; ++i) {
    if (!(flags & (1u << i))) continue;
    if (pos >= size) return false;
    *slots[i] = static_cast<int32_t>(pos++);
  }
  if (partNumberPos >= 0 && pos >= size) return false;
  // 50 parts carry the longest stream.
  if (partCountPos >= 0 && (buffer[partCountPos] == 0 || buffer[partCountPos] > kNetMaxParts)) return false;
  if (partNumberPos >= 0 && buffer[partNumberPos] >= kNetMaxParts) return false;
  leave = (flags & kNetFlagLeave) != 0;
  dataPos = pos;
  dataLen = size - pos;
  return true;
}

namespace {

std::unique_ptr<NetDatagram> Start(uint8_t flags, uint32_t tag) {
  auto d = std::make_unique<NetDatagram>();
  std::memset(d->buffer, 0, sizeof d->buffer);
  d->buffer[0] = 0x43;
  d->buffer[1] = flags;
  for (int i = 0; i < 4; ++i) d->buffer[2 + i] = static_cast<uint8_t>(tag >> (8 * i));
  d->size = 6;
  return d;
}

void Appendf(std::string* log, const char* format, uint32_t value) {
  if (!log) return;
  char line[64];
  std::snprintf(line, sizeof line, format, value);
  *log += line;
}

}  // namespace

bool BuildNetDatagrams(uint32_t tag, const NetDatagramDesc& desc, std::vector<std::unique_ptr<NetDatagram>>* out,
                       std::string* log) {
  const uint32_t h = 6 + (desc.nackSeat >= 0 ? 1 : 0) + (desc.answerSeat >= 0 ? 1 : 0);
  // A datagram of exactly 420 bytes is split too: 413 data bytes after a 6-byte header go out
  // whole, 414 do not.
  const bool split = h + desc.length >= kNetDatagramSize;
  if (split) {
    const uint32_t first = kNetDatagramSize - h - 1;
    const uint32_t rest = desc.length > first ? desc.length - first : 0;
    // Rounds up, with 413 data bytes to a later part: length 827 with a 6-byte header leaves 414
    // after the first, and 1 + 826 / 413 is 3. Refusing here leaves the output vector untouched.
    const uint32_t parts = 1 + (rest + kNetDatagramSize - 8) / (kNetDatagramSize - 7);
    if (parts > kNetMaxParts) return false;
  }
  auto d = Start(desc.leave ? kNetFlagLeave : 0, tag);
  int32_t partCountPos = -1;
  if (split) {
    d->buffer[1] |= kNetFlagPartCount;
    partCountPos = static_cast<int32_t>(d->size);
    d->partCountPos = partCountPos;
    d->buffer[d->size++] = 0;
    if (log) *log += "CONTROL HEADER\n";
  }
  if (desc.nackSeat >= 0) {
    d->buffer[1] |= kNetFlagNack;
    d->nackPos = static_cast<int32_t>(d->size);
    d->buffer[d->size++] = static_cast<uint8_t>(desc.nackSeat);
    if (log) *log += "NACK HEADER\n";
  }
  if (desc.answerSeat >= 0) {
    d->buffer[1] |= kNetFlagAnswer;
    d->answerPos = static_cast<int32_t>(d->size);
    d->buffer[d->size++] = static_cast<uint8_t>(desc.answerSeat);
    if (log) *log += "ANSWER HEADER\n";
  }
  // The caller's vector may already hold datagrams, and d is moved away, so the first part is
  // found again by index to fill in the count.
  const size_t firstIndex = out->size();
  if (!desc.data || desc.length == 0) {
    d->dataPos = d->size;
    out->push_back(std::move(d));
    return true;
  }
  uint32_t done = 0;
  uint32_t part = 0;
  for (;;) {
    Appendf(log, "DATA PACKET %u\n", part);
    const uint32_t n = std::min(desc.length - done, kNetDatagramSize - d->size);
    d->dataPos = d->size;
    d->dataLen = n;
    std::memcpy(d->buffer + d->size, desc.data + done, n);
    d->size += n;
    done += n;
    out->push_back(std::move(d));
    if (done >= desc.length) break;
    ++part;
    // Later parts carry neither seats nor the leave flag; the first has no part number and counts
    // as part 0.
    d = Start(kNetFlagPartNumber, tag);
    d->partNumberPos = static_cast<int32_t>(d->size);
    d->buffer[d->size++] = static_cast<uint8_t>(part);
  }
  if (split) (*out)[firstIndex]->buffer[partCountPos] = static_cast<uint8_t>(part + 1);
  return true;
}

std::string NetLogBytes(const uint8_t* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string s = "{";
  const size_t shown = size > 2000 ? 2000 : size;
  s.reserve(shown * 2 + 40);
  for (size_t i = 0; i < shown; ++i) {
    s += kHex[data[i] >> 4];
    s += kHex[data[i] & 15];
  }
  if (size > 2000) s += "...";
  s += "}\n";
  char line[48];
  std::snprintf(line, sizeof line, "Original size: %u\n", static_cast<unsigned>(size));
  s += line;
  return s;
}

void NetSlot::StoreData(const NetDatagram& d) {
  if (complete || d.dataLen == 0) return;
  // In a split stream the count comes with part 0, so the slot cannot pass as full before its true
  // size is known.
  if (d.PartCount() > 0) parts.resize(static_cast<size_t>(d.PartCount()));
  const size_t index = d.PartNumber() < 0 ? 0 : static_cast<size_t>(d.PartNumber());
  if (index >= kNetMaxParts) return;
  if (parts.size() < index + 1) parts.resize(index + 1);
  parts[index].assign(d.Data(), d.Data() + std::min(d.dataLen, kNetDatagramSize));
  TryAssemble();
}

bool NetSlot::TryAssemble() {
  if (complete || parts.empty()) return false;
  for (const auto& p : parts)
    if (p.empty()) return false;
  std::vector<uint8_t> joined;
  for (const auto& p : parts) joined.insert(joined.end(), p.begin(), p.end());
  parts.clear();
  if (joined.size() < 2 ||
      NetCheck(joined.data(), joined.size() - 2) !=
          static_cast<uint16_t>(joined[joined.size() - 2] | (joined[joined.size() - 1] << 8))) {
    // Also resets flags and arrival, so a full resend starts on an empty slot.
    Clear();
    return false;
  }
  stream.swap(joined);
  complete = true;
  return true;
}

void NetSlot::Clear() {
  parts.clear();
  stream.clear();
  complete = false;
  flags = 0;
  arrival = 0;
}
