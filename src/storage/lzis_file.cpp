// The LZIS block codec and the "LZIS" compressed file.
//
// Encoding runs in two passes over one block: the match finder parses the
// input into tokens (literals, and length/distance pairs already split into
// symbols and extra bits) while counting the symbols; Huffman code lengths
// are derived from the counts, and the token list is then written with the
// canonical codes. The match finder hashes three bytes into the heads of
// chains of earlier positions (one link per position of the 32 KB window);
// the level chooses how many links a search follows, when a match is good
// enough to stop, how far lazy matching looks, which positions inside a
// match are entered and how soon a run without matches is stepped over.
// The finder's tables and the token list are kept per thread between blocks
// of ordinary size, so a file of many blocks sets them up once.
//
// Decoding uses a 10-bit lookup table per code, falling back to a canonical
// walk for longer codes, and checks every symbol against the input's end and
// the output's bounds.
#include "storage/lzis_file.h"

#include <bit>
#include <cstring>

#include "storage/compressed_file_internal.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"

DM_DEFINE_CLASS(CLzisFile)

namespace {

constexpr int kLitSymbols = 286;
constexpr int kDistSymbols = 60;
constexpr int kEndSymbol = 285;
constexpr int kMaxCodeBits = 31;  // 5-bit code lengths
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kMaxDistance = 32768;

constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Extra bits after distance symbol d.
inline int DistExtraBits(uint32_t d) {
  int e = kDistExtra[d >> 1];
  return e > 0 ? e - 1 : 0;
}

template <class T>
T* AllocArray(uint64_t count) {
  uint64_t bytes = count * sizeof(T);
  if (bytes > 0xFFFFFFFFu) return nullptr;
  return static_cast<T*>(CMemAllocator::Get()->Alloc(static_cast<uint32_t>(bytes)));
}

// ---- decoding ----

class CHuffDecoder {
 public:
  // False when the lengths describe an incomplete or over-full code (an
  // all-zero set is accepted; no symbol then decodes).
  bool Build(const uint8_t* lengths, int n) {
    MemFill(m_count, 0, sizeof(m_count));
    for (int s = 0; s < n; s++) m_count[lengths[s]]++;
    m_count[0] = 0;
    int64_t left = 1;
    int used = 0;
    for (int len = 1; len <= kMaxCodeBits; len++) {
      left = left * 2 - m_count[len];
      if (left < 0) return false;
      used += m_count[len];
    }
    if (left != 0 && used != 0) return false;
    uint16_t offset[kMaxCodeBits + 2];
    offset[1] = 0;
    for (int len = 1; len <= kMaxCodeBits; len++) offset[len + 1] = offset[len] + m_count[len];
    for (int s = 0; s < n; s++) {
      if (lengths[s]) m_symbols[offset[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    BuildFastTable();
    return true;
  }

  // The next symbol, or -1 when the bits form no code. Needs 31 bits
  // available (CBitReader::Refill).
  int Decode(CBitReader& in) const {
    uint32_t e = m_fast[in.Peek(kFastBits)];
    if (e) {
      in.Skip(static_cast<int>(e >> 16));
      return static_cast<int>(e & 0xFFFF);
    }
    uint32_t bits = in.Peek(kMaxCodeBits);
    int64_t code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; len++) {
      code |= (bits >> (kMaxCodeBits - len)) & 1;
      int64_t count = m_count[len];
      if (code - first < count) {
        in.Skip(len);
        return m_symbols[index + code - first];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

  // Decode on a bit window: `w` holds the next bits left-aligned (at least
  // 31 of them valid). The symbol, or -1; `*used` receives its length.
  inline int DecodeWindow(uint64_t w, int* used) const {
    const uint32_t e = m_fast[w >> (64 - kFastBits)];
    if (e) {
      *used = static_cast<int>(e >> 16);
      return static_cast<int>(e & 0xFFFF);
    }
    return DecodeLong(w, used);
  }

 private:
  static constexpr int kFastBits = 11;

  // A code longer than the table's bits, or none: the canonical walk from
  // the first length past the table, with each length's first code and
  // first symbol index precomputed.
  int DecodeLong(uint64_t w, int* used) const {
    const uint32_t bits = static_cast<uint32_t>(w >> (64 - kMaxCodeBits));
    for (int len = kFastBits + 1; len <= kMaxCodeBits; len++) {
      const int64_t offset = int64_t{bits >> (kMaxCodeBits - len)} - m_first[len];
      if (offset < m_count[len]) {
        *used = len;
        return m_symbols[m_index[len] + offset];
      }
    }
    return -1;
  }

  void BuildFastTable() {
    int64_t firstCode = 0, firstIndex = 0;
    for (int len = 1; len <= kMaxCodeBits; len++) {
      m_first[len] = firstCode;
      m_index[len] = static_cast<int32_t>(firstIndex);
      firstIndex += m_count[len];
      firstCode = (firstCode + m_count[len]) << 1;
    }
    MemFill(m_fast, 0, sizeof(m_fast));
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= kFastBits; len++) {
      for (int i = 0; i < m_count[len]; i++, code++) {
        uint32_t entry = (uint32_t(len) << 16) | m_symbols[index++];
        uint32_t start = code << (kFastBits - len);
        for (uint32_t k = 0; k < (1u << (kFastBits - len)); k++) m_fast[start + k] = entry;
      }
      code <<= 1;
    }
  }

  uint32_t m_fast[1 << kFastBits];  // (length << 16) | symbol; 0: longer code
  uint16_t m_count[kMaxCodeBits + 1];
  int64_t m_first[kMaxCodeBits + 1];  // the first code of each length
  int32_t m_index[kMaxCodeBits + 1];  // its symbol's index in m_symbols
  uint16_t m_symbols[kLitSymbols];  // by length, then symbol
};

struct LzisDecoders {
  CHuffDecoder lit;
  CHuffDecoder dist;
};

bool ReadCode(CBitReader& in, CHuffDecoder* decoder, int n) {
  uint8_t lengths[kLitSymbols];
  in.Refill();
  int width = static_cast<int>(in.Get(2)) + 2;
  for (int s = 0; s < n; s++) {
    in.Refill();
    lengths[s] = static_cast<uint8_t>(in.Get(width));
  }
  return !in.Overrun() && decoder->Build(lengths, n);
}

// Copies a match of `length` bytes from `distance` back (LZ77 semantics:
// an overlapping copy repeats the bytes). Writes nothing past d + length.
inline void CopyMatch(uint8_t* d, uint32_t distance, uint32_t length) {
  const uint8_t* s = d - distance;
  if (distance >= length) {
    std::memcpy(d, s, length);
    return;
  }
  if (distance >= 8) {
    // Each 8-byte step reads only bytes written before it; the last step
    // ends at the match's end, rewriting some bytes with their own values.
    for (uint32_t i = 0; i + 8 < length; i += 8) {
      uint64_t v;
      std::memcpy(&v, s + i, 8);
      std::memcpy(d + i, &v, 8);
    }
    uint64_t v;
    std::memcpy(&v, s + length - 8, 8);
    std::memcpy(d + length - 8, &v, 8);
    return;
  }
  if (distance == 1) {
    std::memset(d, s[0], length);
    return;
  }
  for (uint32_t i = 0; i < length; i++) d[i] = s[i];
}

inline uint64_t LoadBE64(const uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
#else
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | p[i];
  return v;
#endif
}

// MSB-first bits of the stream, left-aligned in a 64-bit buffer; refilled
// eight bytes at a time while they lie inside the input, byte by byte (zeros
// past the end) near it.
struct BitWindow {
  const uint8_t* src;
  uint64_t length;
  uint64_t next;  // next byte to load
  uint64_t buf;   // the top `bits` bits are unread
  int bits;

  // Makes at least 56 bits available.
  inline void Refill() {
    if (next + 8 <= length) {
      // Branch-free: the bits ORed in below the unread ones are the stream's
      // next bits, so taking a whole number of bytes keeps the buffer exact.
      buf |= LoadBE64(src + next) >> bits;
      next += static_cast<uint64_t>(63 - bits) >> 3;
      bits |= 56;
      return;
    }
    while (bits <= 56) {
      buf |= static_cast<uint64_t>(next < length ? src[next] : 0u) << (56 - bits);  // (bits < 64 here)
      next++;
      bits += 8;
    }
  }
  inline uint32_t Take(int n) {  // 0 < n <= 32
    const uint32_t v = static_cast<uint32_t>(buf >> (64 - n));
    buf <<= n;
    bits -= n;
    return v;
  }
  inline void Skip(int n) {
    buf <<= n;
    bits -= n;
  }
  uint64_t Position() const { return next * 8 - static_cast<uint64_t>(bits); }
  // Whether more bits were taken than the stream has (never while the
  // buffer is filled from inside it).
  bool Overrun() const { return next + 8 > length && Position() > length * 8; }
};

// Decodes from bit `*pos` to the end symbol; `*pos` receives the bit after it.
//
// Most symbols are decoded in the fast part: while 16 input bytes remain
// (both refills of a match then load whole words from inside the input, so
// no bit is taken past the end) and a longest match fits the output, the
// stream and capacity checks are known to pass and are left out, and
// literals are taken while 31 bits remain without a refill. The careful
// part, with every check, decodes the rest one symbol at a time.
const char* DecodeSymbols(const uint8_t* src, uint64_t length, uint64_t* pos, const LzisDecoders& code,
                          uint8_t* dst, uint32_t capacity, uint32_t* produced) {
  BitWindow in{src, length, *pos >> 3, 0, 0};
  in.Refill();
  in.Skip(static_cast<int>(*pos & 7));
  uint32_t out = 0;
  const uint32_t fastEnd = capacity >= kMaxMatch ? capacity - kMaxMatch : 0;
  for (;;) {
    while (in.next + 16 <= length && out < fastEnd) {
      in.Refill();
      int used;
      int sym = code.lit.DecodeWindow(in.buf, &used);
      in.Skip(used);
      while (sym >= 0 && sym < 256) {
        dst[out++] = static_cast<uint8_t>(sym);
        if (in.bits < kMaxCodeBits || out >= fastEnd) break;
        sym = code.lit.DecodeWindow(in.buf, &used);
        in.Skip(used);
      }
      if (sym < 256) {
        if (sym < 0) return ERR_INVALIDFORMAT;
        continue;
      }
      if (sym == kEndSymbol) {
        *pos = in.Position();
        *produced = out;
        return nullptr;
      }
      in.Refill();
      const int lengthExtra = kLenExtra[sym - 256];
      const uint32_t matchLength = kLenBase[sym - 256] + (lengthExtra ? in.Take(lengthExtra) : 0u);
      const int d = code.dist.DecodeWindow(in.buf, &used);
      if (d < 0) return ERR_INVALIDFORMAT;
      in.Skip(used);
      const int distExtra = DistExtraBits(static_cast<uint32_t>(d));
      const uint32_t distance = kDistBase[d >> 1] + (d & 1) + 2 * (distExtra ? in.Take(distExtra) : 0u);
      if (distance > out) return ERR_INVALIDFORMAT;
      CopyMatch(dst + out, distance, matchLength);
      out += matchLength;
    }
    in.Refill();
    int used;
    const int sym = code.lit.DecodeWindow(in.buf, &used);
    in.Skip(used);
    if (sym < 0 || in.Overrun()) return ERR_INVALIDFORMAT;
    if (sym < 256) {
      if (out >= capacity) return ERR_BUFFERTOOSMALL;
      dst[out++] = static_cast<uint8_t>(sym);
      continue;
    }
    if (sym == kEndSymbol) break;
    // Length extra bits (5) and the distance code (31) after one refill;
    // the distance's extra bits (12) fit what is left (56 - 36).
    in.Refill();
    const int lengthExtra = kLenExtra[sym - 256];
    const uint32_t matchLength = kLenBase[sym - 256] + (lengthExtra ? in.Take(lengthExtra) : 0u);
    const int d = code.dist.DecodeWindow(in.buf, &used);
    if (d < 0) return ERR_INVALIDFORMAT;
    in.Skip(used);
    const int distExtra = DistExtraBits(static_cast<uint32_t>(d));
    const uint32_t distance = kDistBase[d >> 1] + (d & 1) + 2 * (distExtra ? in.Take(distExtra) : 0u);
    if (in.Overrun() || distance > out) return ERR_INVALIDFORMAT;
    if (capacity - out < matchLength) return ERR_BUFFERTOOSMALL;
    CopyMatch(dst + out, distance, matchLength);
    out += matchLength;
  }
  *pos = in.Position();
  *produced = out;
  return nullptr;
}

}  // namespace

const char* LzisDecompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                           uint32_t* destLength) {
  if (length == 0) {
    *destLength = 0;
    return nullptr;
  }
  if (length <= 5) return ERR_INVALIDFORMAT;
  LzisDecoders* code = AllocArray<LzisDecoders>(1);
  if (!code) return ERR_NOTENOUGHMEM;
  CBitReader in(source, length);
  uint32_t produced = 0;
  uint64_t position = 0;
  const char* err = ERR_INVALIDFORMAT;
  if (ReadCode(in, &code->lit, kLitSymbols) && ReadCode(in, &code->dist, kDistSymbols)) {
    position = in.Position();
    err = DecodeSymbols(source, length, &position, *code, destination, *destLength, &produced);
  }
  CMemAllocator::Get()->Free(code);
  if (err) return err;
  // The stream must end in the last byte: the rest of it is padding.
  if ((position + 7) / 8 != length) return ERR_INVALIDFORMAT;
  *destLength = produced;
  return nullptr;
}

namespace {

// ---- encoding ----

struct LzisLevel {
  uint32_t chain;   // links a search follows at most
  uint32_t good;    // stop searching once a match is this long
  uint32_t lazy;    // matches up to this long are checked against the next position
  uint32_t insert;  // the positions inside a match up to this long enter the chains
  uint32_t skip;    // literals in a row after which the parse steps over bytes (0: never)
};

struct Token {
  uint16_t symbol;  // literal/length symbol
  uint16_t lengthExtra;
  uint16_t distExtra;
  uint8_t distSymbol;
};

// The number of equal bytes at the start of a and b, at most max: eight
// bytes a step, the first difference found from the lowest differing bit.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t max) {
  uint32_t len = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (max - len >= 8) {
      uint64_t x, y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (x != y) return len + static_cast<uint32_t>(std::countr_zero(x ^ y) >> 3);
      len += 8;
    }
  }
  while (len < max && a[len] == b[len]) len++;
  return len;
}

// Hash chains over one block: `head` holds, per hash of three bytes, the
// latest position entered (plus one; 0 none), and `prev` the position
// entered before it with the same hash, by position modulo the window. A
// link is followed only while it leads back inside the window, so a slot
// overwritten by a later position is never read as an earlier one.
class CLzisMatcher {
 public:
  static constexpr uint32_t kHashBits = 15;
  static constexpr uint32_t kHeads = 1u << kHashBits;
  static constexpr uint32_t kWindowMask = kMaxDistance - 1;

  CLzisMatcher(const uint8_t* in, uint32_t length, const LzisLevel& level, uint32_t* head, uint32_t* prev)
      : m_in(in), m_length(length), m_level(level), m_head(head), m_prev(prev) {
    MemFill(m_head, 0, kHeads * sizeof(uint32_t));
  }

  void Insert(uint32_t p) {
    if (m_length - p < 3) return;
    const uint32_t h = Hash(p);
    m_prev[p & kWindowMask] = m_head[h];
    m_head[h] = p + 1;
  }

  // Longest earlier match at p (0 when shorter than 3 bytes can be had).
  uint32_t Find(uint32_t p, uint32_t* distance) const {
    if (p >= m_length || m_length - p < 3) return 0;
    const uint32_t maxLen = m_length - p < kMaxMatch ? m_length - p : kMaxMatch;
    const uint32_t limit = p > kMaxDistance ? p - kMaxDistance : 0;
    const uint8_t* cur = m_in + p;
    uint32_t best = 0;
    uint32_t link = m_head[Hash(p)];
    for (uint32_t k = 0; k < m_level.chain && link; k++) {
      const uint32_t q = link - 1;
      if (q >= p || q < limit) break;
      const uint8_t* old = m_in + q;
      if (best == 0 || (best < maxLen && old[best] == cur[best])) {
        const uint32_t len = MatchLength(old, cur, maxLen);
        if (len > best) {
          best = len;
          *distance = p - q;
          if (best >= m_level.good) break;
        }
      }
      link = m_prev[q & kWindowMask];
      if (link > q) break;  // the slot was taken by a later position
    }
    return best >= 3 ? best : 0;
  }

 private:
  // The three bytes at p spread over the heads by a multiplicative hash.
  uint32_t Hash(uint32_t p) const {
    const uint32_t v = m_in[p] | (uint32_t{m_in[p + 1]} << 8) | (uint32_t{m_in[p + 2]} << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  const uint8_t* m_in;
  uint32_t m_length;
  LzisLevel m_level;
  uint32_t* m_head;
  uint32_t* m_prev;
};

// The entry of kLenBase and kDistBase a match falls in, by table: lengths 3
// to 258 directly; distances up to 256 directly, longer ones by
// (distance - 1) / 128 (every base above 256 is one more than a multiple of
// 128).
struct LzisSymbolTables {
  uint8_t lengthIndex[kMaxMatch + 1] = {};
  uint8_t nearDistance[256] = {};
  uint8_t farDistance[256] = {};
};

constexpr LzisSymbolTables MakeSymbolTables() {
  LzisSymbolTables t;
  for (uint32_t length = 3; length <= kMaxMatch; length++) {
    int i = 28;
    while (kLenBase[i] > length) i--;
    t.lengthIndex[length] = static_cast<uint8_t>(i);
  }
  auto indexOf = [](uint32_t distance) {
    int j = 29;
    while (kDistBase[j] > distance) j--;
    return static_cast<uint8_t>(j);
  };
  for (uint32_t d = 1; d <= 256; d++) t.nearDistance[d - 1] = indexOf(d);
  for (uint32_t k = 2; k < 256; k++) t.farDistance[k] = indexOf(k * 128 + 1);
  return t;
}

constexpr LzisSymbolTables kSymbolTables = MakeSymbolTables();

class CLzisTokens {
 public:
  explicit CLzisTokens(Token* tokens) : m_tokens(tokens) {
    MemFill(m_litCount, 0, sizeof(m_litCount));
    MemFill(m_distCount, 0, sizeof(m_distCount));
  }
  void Literal(uint8_t byte) {
    m_tokens[m_count++] = Token{byte, 0, 0, 0};
    m_litCount[byte]++;
  }
  void Match(uint32_t length, uint32_t distance) {
    const int i = kSymbolTables.lengthIndex[length];
    const int j = distance <= 256 ? kSymbolTables.nearDistance[distance - 1]
                                  : kSymbolTables.farDistance[(distance - 1) >> 7];
    uint32_t rest = distance - kDistBase[j];
    uint32_t dsym = kDistExtra[j] ? 2 * j + (rest & 1) : 2 * j;
    uint32_t dextra = kDistExtra[j] ? rest >> 1 : 0;
    Token t{static_cast<uint16_t>(256 + i), static_cast<uint16_t>(length - kLenBase[i]),
            static_cast<uint16_t>(dextra), static_cast<uint8_t>(dsym)};
    m_tokens[m_count++] = t;
    m_litCount[256 + i]++;
    m_distCount[dsym]++;
  }
  void End() { m_litCount[kEndSymbol]++; }

  Token* m_tokens;
  uint32_t m_count = 0;
  uint32_t m_litCount[kLitSymbols];
  uint32_t m_distCount[kDistSymbols];
};

// Greedy parse with one step of lazy matching. A long run without a match
// (packed or random bytes, which a save's pictures and grids hold) is
// passed over faster: past `skip` literals in a row, each literal found
// takes (run - skip) / 16 more bytes with it as literals, unsearched and
// entered in no chain. The stream is the same format; only the choice of
// tokens changes, at a cost of well under a per cent of size.
void Parse(const uint8_t* in, uint32_t length, const LzisLevel& level, CLzisMatcher& matcher,
           CLzisTokens& tokens) {
  uint32_t p = 0;
  // The match found ahead at p + m by the lazy check, which the next round
  // takes when it starts there.
  uint32_t aheadAt = 0, aheadLength = 0, aheadDistance = 0;
  bool ahead = false;
  uint32_t misses = 0;
  while (p < length) {
    uint32_t dist = 0;
    uint32_t m;
    if (ahead && aheadAt == p) {
      m = aheadLength;
      dist = aheadDistance;
    } else {
      m = matcher.Find(p, &dist);
    }
    ahead = false;
    matcher.Insert(p);
    if (m == 0) {
      tokens.Literal(in[p++]);
      if (level.skip && ++misses > level.skip) {
        for (uint32_t k = (misses - level.skip) >> 4; k > 0 && p < length; --k) tokens.Literal(in[p++]);
      }
      continue;
    }
    misses = 0;
    if (m <= level.lazy) {
      uint32_t nextDist = 0;
      aheadDistance = 0;
      const uint32_t m2 = matcher.Find(p + m, &aheadDistance);
      const uint32_t m3 = matcher.Find(p + 1, &nextDist);
      const uint32_t need = m + m2 - 2 > m + 1 ? m + m2 - 2 : m + 1;
      if (m3 >= need) {
        tokens.Literal(in[p++]);
        matcher.Insert(p);
        m = m3;
        dist = nextDist;
      } else {
        ahead = true;
        aheadAt = p + m;
        aheadLength = m2;
      }
    }
    tokens.Match(m, dist);
    if (m <= level.insert) {
      for (uint32_t i = 1; i < m; i++) matcher.Insert(p + i);
    }
    p += m;
  }
  tokens.End();
}

// Huffman code lengths from counts: the two lowest entries are merged until
// one is left, each symbol of a merged group gaining one bit. Answers the
// longest length (0 when no symbol is used).
int HuffmanLengths(const uint32_t* counts, int n, uint8_t* lengths) {
  struct Entry {
    uint64_t count;
    int head, tail;
  };
  Entry entries[kLitSymbols];
  int next[kLitSymbols];
  int size = 0;
  for (int s = 0; s < n; s++) {
    lengths[s] = 0;
    next[s] = -1;
    if (counts[s]) entries[size++] = Entry{counts[s], s, s};
  }
  if (size == 0) return 0;
  if (size == 1) entries[size++] = Entry{1, entries[0].head == 0 ? 1 : 0, entries[0].head == 0 ? 1 : 0};
  // Highest count first; equal counts by symbol (insertion sort keeps it stable).
  for (int i = 1; i < size; i++) {
    Entry e = entries[i];
    int k = i;
    while (k > 0 && (entries[k - 1].count < e.count ||
                     (entries[k - 1].count == e.count && entries[k - 1].head > e.head))) {
      entries[k] = entries[k - 1];
      k--;
    }
    entries[k] = e;
  }
  int longest = 0;
  while (size > 1) {
    Entry a = entries[size - 1], b = entries[size - 2];
    for (int s = a.head; s >= 0; s = next[s]) longest = ++lengths[s] > longest ? lengths[s] : longest;
    for (int s = b.head; s >= 0; s = next[s]) longest = ++lengths[s] > longest ? lengths[s] : longest;
    next[b.tail] = a.head;
    Entry merged{a.count + b.count, b.head, a.tail};
    size -= 2;
    int pos = size++;
    while (pos > 0 && entries[pos - 1].count < merged.count) {
      entries[pos] = entries[pos - 1];
      pos--;
    }
    entries[pos] = merged;
  }
  return longest;
}

// Code lengths that fit the format's 5-bit fields: counts are halved (keeping
// used symbols used) until the longest code has at most 31 bits, which only
// very skewed inputs of millions of symbols need.
int LimitedLengths(const uint32_t* counts, int n, uint8_t* lengths) {
  uint32_t scaled[kLitSymbols];
  MemCopy(scaled, counts, n * sizeof(uint32_t));
  for (;;) {
    int longest = HuffmanLengths(scaled, n, lengths);
    if (longest <= kMaxCodeBits) return longest;
    for (int s = 0; s < n; s++) scaled[s] = scaled[s] ? (scaled[s] >> 1) | 1 : 0;
  }
}

void CanonicalCodes(const uint8_t* lengths, int n, uint32_t* codes) {
  uint32_t count[kMaxCodeBits + 1] = {};
  for (int s = 0; s < n; s++) count[lengths[s]]++;
  count[0] = 0;
  uint32_t nextCode[kMaxCodeBits + 1] = {};
  uint32_t code = 0;
  for (int len = 1; len <= kMaxCodeBits; len++) {
    code = (code + count[len - 1]) << 1;
    nextCode[len] = code;
  }
  for (int s = 0; s < n; s++) codes[s] = lengths[s] ? nextCode[lengths[s]]++ : 0;
}

struct LzisCode {
  uint8_t lengths[kLitSymbols];
  uint32_t codes[kLitSymbols];
};

void WriteCode(CBitWriter& out, const uint32_t* counts, int n, LzisCode* code) {
  int longest = LimitedLengths(counts, n, code->lengths);
  CanonicalCodes(code->lengths, n, code->codes);
  int k = longest <= 3 ? 0 : longest <= 7 ? 1 : longest <= 15 ? 2 : 3;
  out.Put(static_cast<uint32_t>(k), 2);
  for (int s = 0; s < n; s++) out.Put(code->lengths[s], k + 2);
}

void WriteTokens(CBitWriter& out, const CLzisTokens& tokens, const LzisCode& lit,
                 const LzisCode& dist) {
  for (uint32_t i = 0; i < tokens.m_count && !out.Overflow(); i++) {
    const Token& t = tokens.m_tokens[i];
    out.Put(lit.codes[t.symbol], lit.lengths[t.symbol]);
    if (t.symbol < 256) continue;
    out.Put(t.lengthExtra, kLenExtra[t.symbol - 256]);
    out.Put(dist.codes[t.distSymbol], dist.lengths[t.distSymbol]);
    out.Put(t.distExtra, DistExtraBits(t.distSymbol));
  }
  out.Put(lit.codes[kEndSymbol], lit.lengths[kEndSymbol]);
}

bool LzisLevelFor(uint8_t level, LzisLevel* out) {
  static const LzisLevel kLevels[3] = {
      {4, 16, 0, 4, 64}, {8, 64, 4, 16, 64}, {256, kMaxMatch, kMaxMatch, kMaxMatch, 0}};
  if (level < 1 || level > 3) return false;
  *out = kLevels[level - 1];
  return true;
}

// The encoder's tables and token list. Kept for the thread while a block's
// list fits kKeptTokens (a save's blocks do), so that compressing block
// after block allocates and touches new memory once; a larger block gets
// its own for the call.
struct LzisWorkspace {
  static constexpr uint32_t kKeptTokens = (1u << 20) + 1;
  uint32_t* head = nullptr;
  uint32_t* prev = nullptr;
  Token* tokens = nullptr;
  uint32_t tokenCapacity = 0;
  LzisCode codes[2];

  ~LzisWorkspace() { Release(); }
  void Release() {
    CMemAllocator::Get()->Free(head);
    CMemAllocator::Get()->Free(prev);
    CMemAllocator::Get()->Free(tokens);
    head = prev = nullptr;
    tokens = nullptr;
    tokenCapacity = 0;
  }
  // Room for `count` tokens; false when memory ran out.
  bool Reserve(uint32_t count) {
    if (!head) head = AllocArray<uint32_t>(CLzisMatcher::kHeads);
    if (!prev) prev = AllocArray<uint32_t>(kMaxDistance);
    if (count > tokenCapacity) {
      CMemAllocator::Get()->Free(tokens);
      tokens = AllocArray<Token>(count);
      tokenCapacity = tokens ? count : 0;
    }
    return head && prev && tokens;
  }
};

const char* CompressWith(LzisWorkspace& work, const uint8_t* source, uint32_t length, uint8_t* destination,
                         uint32_t* destLength, const LzisLevel& params) {
  if (!work.Reserve(length + 1)) return ERR_NOTENOUGHMEM;
  CLzisMatcher matcher(source, length, params, work.head, work.prev);
  CLzisTokens tokens(work.tokens);
  Parse(source, length, params, matcher, tokens);
  CBitWriter out(destination, *destLength);
  WriteCode(out, tokens.m_litCount, kLitSymbols, &work.codes[0]);
  WriteCode(out, tokens.m_distCount, kDistSymbols, &work.codes[1]);
  WriteTokens(out, tokens, work.codes[0], work.codes[1]);
  const uint32_t used = out.Finish();
  if (out.Overflow()) return ERR_BUFFERTOOSMALL;
  *destLength = used;
  return nullptr;
}

}  // namespace

const char* LzisCompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                         uint32_t* destLength, uint8_t level) {
  LzisLevel params;
  if (!LzisLevelFor(level, &params)) return ERR_BADPARAMS;
  if (length == 0) {
    *destLength = 0;
    return nullptr;
  }
  if (*destLength <= 5) return ERR_BUFFERTOOSMALL;
  if (length < LzisWorkspace::kKeptTokens) {
    thread_local LzisWorkspace kept;
    return CompressWith(kept, source, length, destination, destLength, params);
  }
  LzisWorkspace own;
  return CompressWith(own, source, length, destination, destLength, params);
}

// ---- CLzisFile ----

static const CCompressedFile::CodecShape kLzisShape = {3, 218};

CLzisFile::CLzisFile(CFile* stored, bool ownsStored)
    : CCompressedFile(stored, ownsStored, "LZIS", kLzisShape) {}

CLzisFile::CLzisFile(CFile* stored, uint32_t blockSize, uint8_t level, bool ownsStored)
    : CCompressedFile(stored, ownsStored, "LZIS", kLzisShape, blockSize, level) {
  if (IsOpen() && (level < 1 || level > 3)) FailOpen(ERR_BADPARAMS);
}

CLzisFile::~CLzisFile() { FlushOnDestroy(); }

const char* CLzisFile::Compress(const uint8_t* source, uint32_t length, uint8_t* destination,
                                uint32_t* destLength) {
  // A file read from elsewhere may carry any level byte; it is not needed to
  // read, and rewritten blocks then use the save streams' level.
  uint8_t level = GetParameter() >= 1 && GetParameter() <= 3 ? GetParameter() : kLzisSaveLevel;
  return LzisCompress(source, length, destination, destLength, level);
}

const char* CLzisFile::Decompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                                  uint32_t* destLength) {
  return LzisDecompress(source, length, destination, destLength);
}
