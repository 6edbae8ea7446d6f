// The lock-step transport's wire format: the 16-bit check of a tick
// stream, transport datagrams of at most 420 bytes (header 0x43, flags,
// u32 tick tag, optional part count, NACK seat, answer seat and part number
// bytes, then data), how a stream is cut into datagrams and how the parts
// are joined again in a slot. Multi-byte fields are little-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/net_shell.h"

constexpr uint32_t kNetDatagramSize = 420;
// A stream is at most 20480 bytes: 20478 written, then the check.
constexpr uint32_t kNetStreamMax = 20480;
// 50 parts carry the longest stream; a part count above this or a part
// number at or above it is refused.
constexpr uint32_t kNetMaxParts = 50;
// Stream header: hash (u32), suggested duration (u16), flags (u8), slack
// (u16); then commands, then the check (u16).
constexpr uint32_t kNetStreamHeader = 9;

enum : uint8_t {
  kNetFlagPartCount = 0x01,
  kNetFlagNack = 0x02,
  kNetFlagAnswer = 0x04,
  kNetFlagPartNumber = 0x08,
  kNetFlagLeave = 0x10,
};

// Entry d of the check's table (entry 1 is 0x5BD4B01B).
uint32_t NetCheckEntry(uint32_t d);
// The check of `n` bytes: 0 for none, 0xA969 for "abc".
uint16_t NetCheck(const uint8_t* data, size_t n);
// Appends the check of the bytes so far (little-endian).
void NetAppendCheck(std::vector<uint8_t>* stream);

// One transport datagram with the positions Parse found (-1 when absent).
struct NetDatagram {
  uint8_t buffer[kNetDatagramSize];
  int32_t partCountPos = -1;
  int32_t nackPos = -1;
  int32_t answerPos = -1;
  int32_t partNumberPos = -1;
  uint32_t dataPos = 0;
  uint32_t dataLen = 0;
  bool leave = false;
  // Outgoing: seats still to receive it; incoming: the sender's seat bit.
  uint8_t mask = 0;
  uint32_t size = 0;
  CTCPAddr peer;

  // The acceptance checks of a received datagram: size 6 or more, first
  // byte 0x43, no flag from 0x20 up, each announced byte inside the size,
  // a part number followed by data, a part count from 1 to 50 and a part
  // number below 50. False: refused.
  bool Parse();
  uint8_t Flags() const { return buffer[1]; }
  uint32_t Tag() const;
  int32_t PartCount() const { return partCountPos < 0 ? -1 : buffer[partCountPos]; }
  int32_t NackSeat() const { return nackPos < 0 ? -1 : buffer[nackPos]; }
  int32_t AnswerSeat() const { return answerPos < 0 ? -1 : buffer[answerPos]; }
  int32_t PartNumber() const { return partNumberPos < 0 ? -1 : buffer[partNumberPos]; }
  const uint8_t* Data() const { return buffer + dataPos; }
};

// What BuildNetDatagrams makes: NACK seat, answer seat (-1 none), data,
// leave notice.
struct NetDatagramDesc {
  int32_t nackSeat = -1;
  int32_t answerSeat = -1;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  bool leave = false;
};

// Cuts the description into datagrams tagged `tag`. With `log`, appends the
// packet log's texts of the headers and parts (the data block itself is
// logged by the caller). A stream of more than 50 parts is not built:
// false.
bool BuildNetDatagrams(uint32_t tag, const NetDatagramDesc& desc, std::vector<std::unique_ptr<NetDatagram>>* out,
                       std::string* log);

// The packet log's form of a data block: "{", two lower-case hex digits
// for each of the first 2000 bytes, "..." when longer, "}\n", then
// "Original size: %u\n".
std::string NetLogBytes(const uint8_t* data, size_t size);

// One (tick, seat) slot: the parts of a stream being joined, the complete
// stream, its flags byte and arrival time.
struct NetSlot {
  std::vector<std::vector<uint8_t>> parts;
  std::vector<uint8_t> stream;
  bool complete = false;
  uint8_t flags = 0;
  uint32_t arrival = 0;

  // Stores the data of an accepted datagram, then tries to join. A slot
  // with a complete stream ignores further data.
  void StoreData(const NetDatagram& d);
  // Joins the parts when none is missing; a stream whose check fails is
  // dropped and the slot cleared. True when a stream was completed.
  bool TryAssemble();
  void Clear();
};
