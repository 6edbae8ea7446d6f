// The transport's wire format: the check, how streams are cut into
// datagrams, what Parse refuses, how slots join parts, the packet log's
// form of a data block.
#include "net/net_datagram.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// The length n includes the two check bytes and must be at least 2. The pattern repeats after 256
// bytes while a full part of 413 moves 157 along it, so parts joined in the wrong order would
// differ.
std::vector<uint8_t> NetDatagramStream(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> s(n - 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(seed + i * 7);
  NetAppendCheck(&s);
  return s;
}

std::vector<std::unique_ptr<NetDatagram>> Build(const NetDatagramDesc& desc, uint32_t tag = 9) {
  std::vector<std::unique_ptr<NetDatagram>> out;
  EXPECT_TRUE(BuildNetDatagrams(tag, desc, &out, nullptr));
  return out;
}

// A received copy of a built datagram, parsed.
NetDatagram Received(const NetDatagram& d, bool* ok) {
  // The builder's positions are not copied, so the tests see just what Parse finds in the bytes.
  NetDatagram r;
  std::memcpy(r.buffer, d.buffer, d.size);
  r.size = d.size;
  *ok = r.Parse();
  return r;
}

TEST(NetCheck, KnownValues) {
  EXPECT_EQ(NetCheckEntry(0), 0u);
  EXPECT_EQ(NetCheckEntry(1), 0x5BD4B01Bu);
  EXPECT_EQ(NetCheck(reinterpret_cast<const uint8_t*>("abc"), 3), 0xA969);
  EXPECT_EQ(NetCheck(nullptr, 0), 0);
  std::vector<uint8_t> s = {1, 2, 3};
  NetAppendCheck(&s);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[3] | (s[4] << 8), NetCheck(s.data(), 3));
}

TEST(NetDatagramBuild, SplitsAtTheDatagramSize) {
  // Lengths sit on both sides of the limit. With 414 bytes the header grows to 7 for the part
  // count, leaving 413 in the first datagram and one byte behind the 7-byte header of the second.
  // An answer seat takes one more byte, so 412 fit and two follow, giving sizes 420 and 9.
  struct Row {
    uint32_t length;
    int32_t answer;
    std::vector<uint32_t> sizes;    // datagram sizes
    std::vector<uint32_t> headers;  // header bytes of each
    int32_t partCount;              // of the first, -1 none
  } rows[] = {
      {413, -1, {419}, {6}, -1},
      {414, -1, {420, 8}, {7, 7}, 2},
      {414, 3, {420, 9}, {8, 7}, 2},
      {413 + 413 + 1, -1, {420, 420, 8}, {7, 7, 7}, 3},
      {3, -1, {9}, {6}, -1},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> data = NetDatagramStream(r.length);
    NetDatagramDesc desc;
    desc.data = data.data();
    desc.length = r.length;
    desc.answerSeat = r.answer;
    auto out = Build(desc);
    ASSERT_EQ(out.size(), r.sizes.size()) << r.length;
    // One slot per row gathers the parsed parts, so the row also proves that joining undoes the
    // cut.
    NetSlot slot;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i]->size, r.sizes[i]) << r.length << " part " << i;
      bool ok = false;
      NetDatagram got = Received(*out[i], &ok);
      ASSERT_TRUE(ok) << r.length << " part " << i;
      EXPECT_EQ(got.dataPos, r.headers[i]) << r.length << " part " << i;
      EXPECT_EQ(got.Tag(), 9u);
      EXPECT_EQ(got.AnswerSeat(), i == 0 ? r.answer : -1);
      EXPECT_EQ(got.PartNumber(), i == 0 ? -1 : static_cast<int32_t>(i));
      if (i == 0) {
        EXPECT_EQ(got.PartCount(), r.partCount);
      }
      slot.StoreData(got);
    }
    {
      ASSERT_TRUE(slot.complete) << r.length;
      EXPECT_EQ(slot.stream, data);
    }
  }
}

TEST(NetDatagramBuild, NackAndLeave) {
  NetDatagramDesc nack;
  nack.nackSeat = 5;
  auto n = Build(nack, 0x01020304);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0]->size, 7u);
  // First byte, NACK flag, the tag with its low byte first, then the seat.
  const uint8_t want[] = {0x43, 0x02, 0x04, 0x03, 0x02, 0x01, 5};
  EXPECT_EQ(std::memcmp(n[0]->buffer, want, 7), 0);
  // Seven bytes without a computed check will do: neither building nor Parse looks at the data,
  // just the slot does.
  uint8_t zeros[7] = {};
  NetDatagramDesc leave;
  leave.leave = true;
  leave.data = zeros;
  leave.length = 7;
  auto l = Build(leave);
  ASSERT_EQ(l.size(), 1u);
  bool ok = false;
  NetDatagram got = Received(*l[0], &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(got.leave);
  EXPECT_EQ(got.dataLen, 7u);
  EXPECT_EQ(l[0]->buffer[1], kNetFlagLeave);
  // More than 50 parts are never built.
  std::vector<uint8_t> huge(413 * 51);
  // 21063 bytes need 413 in the first part and 50 more parts of 413, so 51 in all.
  NetDatagramDesc big;
  big.data = huge.data();
  big.length = static_cast<uint32_t>(huge.size());
  std::vector<std::unique_ptr<NetDatagram>> out;
  EXPECT_FALSE(BuildNetDatagrams(1, big, &out, nullptr));
  EXPECT_TRUE(out.empty());
}

TEST(NetDatagramParse, RefusedDatagrams) {
  // The rows sit on the limits: part count 50 passes and 51 fails, part number 49 passes and 50
  // fails. Three flags over two bytes fail because positions 6 and 7 are used up and the third
  // byte would lie at 8, which is the size.
  struct Row {
    std::vector<uint8_t> bytes;
    bool ok;
    const char* what;
  } rows[] = {
      {{0x43, 0, 1, 0, 0}, false, "5 bytes"},
      {{0x43, 0, 1, 0, 0, 0}, true, "header only"},
      {{0x44, 0, 1, 0, 0, 0, 9}, false, "first byte 0x44"},
      {{0x43, 0x40, 1, 0, 0, 0, 9}, false, "flag 0x40"},
      {{0x43, 0x20, 1, 0, 0, 0, 9}, false, "flag 0x20"},
      {{0x43, 0x80, 1, 0, 0, 0, 9}, false, "flag 0x80"},
      {{0x43, 0x08, 1, 0, 0, 0, 1}, false, "0x08 without data"},
      {{0x43, 0x08, 1, 0, 0, 0, 1, 7}, true, "0x08 with data"},
      {{0x43, 0x02, 1, 0, 0, 0}, false, "0x02 at size 6"},
      {{0x43, 0x02, 1, 0, 0, 0, 3}, true, "a NACK"},
      {{0x43, 0x07, 1, 0, 0, 0, 2, 3}, false, "three flags, two bytes"},
      {{0x43, 0x01, 1, 0, 0, 0, 51, 7}, false, "part count 51"},
      {{0x43, 0x01, 1, 0, 0, 0, 50, 7}, true, "part count 50"},
      {{0x43, 0x01, 1, 0, 0, 0, 0, 7}, false, "part count 0"},
      {{0x43, 0x08, 1, 0, 0, 0, 50, 7}, false, "part number 50"},
      {{0x43, 0x08, 1, 0, 0, 0, 49, 7}, true, "part number 49"},
  };
  for (const Row& r : rows) {
    NetDatagram d;
    std::memcpy(d.buffer, r.bytes.data(), r.bytes.size());
    d.size = static_cast<uint32_t>(r.bytes.size());
    EXPECT_EQ(d.Parse(), r.ok) << r.what;
  }
}

TEST(NetSlot, ReverseOrderBadCheckAndCompleteSlots) {
  std::vector<uint8_t> data = NetDatagramStream(1000);
  NetDatagramDesc desc;
  desc.data = data.data();
  desc.length = 1000;
  auto out = Build(desc);
  ASSERT_EQ(out.size(), 3u);
  std::vector<NetDatagram> got;
  for (auto& d : out) {
    bool ok = false;
    got.push_back(Received(*d, &ok));
    ASSERT_TRUE(ok);
  }
  NetSlot slot;
  // Part 2 alone makes three entries, two of them empty, and an empty entry counts as missing.
  slot.StoreData(got[2]);
  slot.StoreData(got[1]);
  EXPECT_FALSE(slot.complete);
  slot.StoreData(got[0]);
  ASSERT_TRUE(slot.complete) << "assembled as soon as the last missing part came";
  EXPECT_EQ(slot.stream, data);
  // Further data is ignored.
  NetDatagram other = got[0];
  other.buffer[other.dataPos] ^= 1;
  slot.StoreData(other);
  EXPECT_EQ(slot.stream, data);

  // A damaged part: the stream is dropped, a later resend assembles anew.
  NetSlot s2;
  s2.arrival = 77;
  // (The last part ends with the check bytes.)
  NetDatagram bad = got[2];
  // The high byte of the check no longer matches, so the last part triggers the join and the
  // failed join clears the slot, the arrival of 77 included.
  bad.buffer[bad.size - 1] ^= 0x10;
  s2.StoreData(got[0]);
  s2.StoreData(got[1]);
  s2.StoreData(bad);
  EXPECT_FALSE(s2.complete);
  EXPECT_TRUE(s2.parts.empty());
  EXPECT_EQ(s2.arrival, 0u);
  // The cleared slot has kept no part, so all three must come again.
  for (const NetDatagram& d : got) s2.StoreData(d);
  ASSERT_TRUE(s2.complete);
  EXPECT_EQ(s2.stream, data);
}

TEST(NetLogBytes, LongBlocksAreCut) {
  std::vector<uint8_t> block(2500, 0xAB);
  const std::string s = NetLogBytes(block.data(), block.size());
  EXPECT_EQ(s.substr(0, 5), "{abab");
  std::string hex;
  // Two digits for each of the first 2000 bytes, while the size line tells the full 2500.
  for (int i = 0; i < 2000; ++i) hex += "ab";
  EXPECT_EQ(s, "{" + hex + "...}\nOriginal size: 2500\n");
  // Small values keep their leading zero.
  const uint8_t few[] = {0x00, 0x0F};
  EXPECT_EQ(NetLogBytes(few, 2), "{000f}\nOriginal size: 2\n");
}

}  // namespace
