// UTF-8 decoding follows the maximal-subpart rule: each invalid lead byte,
// and each valid prefix of a sequence that is cut short or continues wrongly,
// yields one U+FFFD, and decoding resumes at the first byte that did not fit.
// Both converters measure first and write afterwards, so a destination that
// is too small is left untouched.
#include "foundation/text_convert.h"

namespace {

// Continuation bytes have 10 as their top two bits, which no lead byte or ASCII byte has.
bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }
bool IsSurrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Units of UTF-16 needed for one code point.
uint32_t Utf16Units(uint32_t cp) { return cp > 0xFFFF ? 2 : 1; }

}  // namespace

// Stops at the first difference or at a's terminator; a shorter b ends the loop too, since its
// zero differs from a nonzero *x. Bytes from 0x80 up are negative here, so they sort below ASCII
// and even below the terminator, unlike strcmp.
int32_t StrCompareSigned(const char* a, const char* b) {
  const signed char* x = reinterpret_cast<const signed char*>(a);
  const signed char* y = reinterpret_cast<const signed char*>(b);
  while (*x && *x == *y) {
    ++x;
    ++y;
  }
  return static_cast<int32_t>(*x) - static_cast<int32_t>(*y);
}

// Counts without validating: a stray continuation byte adds nothing here, although Utf8DecodeChar
// turns it into a character of its own. The two counts agree for well-formed text.
uint32_t Utf8Length(const char* text) {
  uint32_t n = 0;
  if (!text) return 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
    if (!IsContinuation(*p)) ++n;
  return n;
}

// Values that cannot be encoded are replaced first, so the branches see only valid code points of
// up to 7, 11, 16 and 21 bits. U+20AC takes the third: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, giving
// E2 82 AC. No terminator is added.
uint32_t Utf8EncodeChar(uint32_t cp, char out[4]) {
  if (IsSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The lead byte fixes how many continuation bytes must follow and narrows the range of the second.
// That range check alone rules out overlong forms, surrogates and values above U+10FFFF, so the
// finished value needs no further test.
uint32_t Utf8DecodeChar(const char* text, uint32_t* cp) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint8_t b = p[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  uint32_t need;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  // C0 and C1 are left out because they could only encode values below 0x80.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;       // overlong
    if (b == 0xED) hi = 0x9F;       // encoded surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;       // overlong
    if (b == 0xF4) hi = 0x8F;       // above U+10FFFF
  } else {
    *cp = kReplacementChar;         // continuation byte, C0, C1, F5-FF
    return 1;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or three
  // following bytes.
  uint32_t value = b & (0x3F >> need);
  for (uint32_t i = 1; i <= need; ++i) {
    uint8_t c = p[i];  // a terminator stops here: it is never a continuation byte
    bool ok = i == 1 ? (c >= lo && c <= hi) : IsContinuation(c);
    if (!ok) {
      *cp = kReplacementChar;
      // Consumes the i bytes that fitted but not the offending one, which the next call decodes
      // afresh: E2 82 41 returns 2, then 41 is read as "A".
      return i;
    }
    value = (value << 6) | (c & 0x3F);
  }
  *cp = value;
  return need + 1;
}

// The second unit is read only when avail allows it, so a pair cut by the count becomes U+FFFD.
// D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
uint32_t Utf16DecodeChar(const char16_t* p, uint32_t avail, uint32_t* cp) {
  uint32_t u = p[0];
  if (u >= 0xD800 && u <= 0xDBFF && avail >= 2 && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
    *cp = 0x10000 + ((u - 0xD800) << 10) + (p[1] - 0xDC00u);
    return 2;
  }
  *cp = IsSurrogate(u) ? kReplacementChar : u;
  return 1;
}

// Both passes decode identically, so the size check in the first also covers the writes of the
// second. With an explicit count, a terminator is written only if it lies among the counted units;
// a null source or a count of 0 leaves dst untouched.
int32_t WideToUtf8(char* dst, uint32_t size, const char16_t* src, int32_t count) {
  if (!src || count == 0) return 1;
  // For a negative count the limit is practically endless, and the terminator ends the loop.
  uint32_t units = count < 0 ? UINT32_MAX : static_cast<uint32_t>(count);
  // Pass 0 measures, pass 1 writes.
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < units;) {
      uint32_t cp;
      i += Utf16DecodeChar(src + i, units - i, &cp);
      char buf[4];
      uint32_t n = Utf8EncodeChar(cp, buf);
      if (pass == 0 && bytes + n > size) return 0;
      if (pass == 1)
        for (uint32_t k = 0; k < n; ++k) dst[bytes + k] = buf[k];
      bytes += n;
      // Tested after the zero byte has been counted and written, so the terminator needs room in
      // dst as well.
      if (cp == 0) break;
    }
  }
  return 1;
}

// Here count means decoded characters, not bytes: i counts characters while p moves by 1 to 4
// bytes, and each invalid part counts as one.
int32_t Utf8ToWide(char16_t* dst, uint32_t capacity, const char* src, int32_t count) {
  if (!src || count == 0) return 1;
  uint32_t chars = count < 0 ? UINT32_MAX : static_cast<uint32_t>(count);
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t units = 0;
    const char* p = src;
    for (uint32_t i = 0; i < chars; ++i) {
      uint32_t cp;
      p += Utf8DecodeChar(p, &cp);
      uint32_t n = Utf16Units(cp);
      if (pass == 0 && units + n > capacity) return 0;
      if (pass == 1) {
        if (n == 2) {
          // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, whose high
          // part 0x3D gives D83D and whose low part 0x200 gives DE00.
          dst[units] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
          dst[units + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
          dst[units] = static_cast<char16_t>(cp);
        }
      }
      units += n;
      if (cp == 0) break;
    }
  }
  return 1;
}

// At most one of the loops runs, by the sign of n. A null start never equals a pointer into the
// text, so backward movement then has no lower limit.
const char* Utf8Advance(const char* p, int32_t n, const char* start) {
  const uint8_t* q = reinterpret_cast<const uint8_t*>(p);
  const uint8_t* floor = reinterpret_cast<const uint8_t*>(start);
  for (; n > 0 && *q; --n) {
    ++q;
    while (IsContinuation(*q)) ++q;
  }
  for (; n < 0 && q != floor; ++n) {
    --q;
    while (q != floor && IsContinuation(*q)) --q;
  }
  return reinterpret_cast<const char*>(q);
}

// Measures whole characters first and copies afterwards, so a character is never split. With size
// 5 and "abc" plus a 2-byte character, next reaches 5, above the 4 usable bytes, and end stays 3.
void Utf8CopyChars(char* dst, const char* src, uint32_t size) {
  if (size == 0) return;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  uint32_t end = 0;  // bytes of whole characters that fit
  uint32_t i = 0;
  while (s[i]) {
    uint32_t next = i + 1;
    while (IsContinuation(s[next])) ++next;
    if (next > size - 1) break;
    end = i = next;
  }
  for (uint32_t k = 0; k < end; ++k) dst[k] = src[k];
  dst[end] = 0;
}

char* FormatLong(int32_t value, char* buffer) {
  // Room for the longest result, "-2147483648", at 11 characters; digits are produced from the
  // last backwards, so they fill this array from its end.
  char tmp[12];
  char* p = tmp + sizeof tmp;
  // Negating in unsigned arithmetic avoids signed overflow for INT32_MIN, whose magnitude
  // 2147483648 does not fit in int32_t.
  uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The body runs at least once, so 0 yields the digit "0".
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag);
  if (value < 0) *--p = '-';
  char* out = buffer;
  while (p < tmp + sizeof tmp) *out++ = *p++;
  *out = 0;
  return buffer;
}

int32_t StrToLong(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // The negative limit is one larger, so INT32_MIN itself parses without clamping.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Clamping at each digit keeps v * 10 + 9 far inside 64 bits for any number of digits. Once v
    // is at the limit, a further digit exceeds it again, so the result stays there.
    if (v > limit) v = limit;  // clamp; keep consuming digits
  }
  return static_cast<int32_t>(negative ? -v : v);
}
