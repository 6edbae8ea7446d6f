// Both formatters share one bounded output sink and one set of field
// writers; they differ only in how a conversion is parsed. Decimal digits
// come from a table of the 1000 three-digit groups; floating values are
// rendered by the C library (one value at a time, precision clamped so the
// text always fits a local buffer) and padded here.
#include "foundation/format.h"

#include <cmath>
#include <cstdio>

#include "foundation/text_convert.h"

// Both entry points scan the format once, copying ordinary characters to the Sink and turning each
// conversion into a Spec. ArgList hands out the arguments in order, so a '*' width, a '*'
// precision and the value itself must be taken in exactly that sequence. Convert then checks the
// argument's kind before a writer reads it, and a failure becomes one of the two placeholder
// texts. Width is applied by Field, except for wide text, which pads itself. Finish has to be the
// last call on a Sink, because it is what repairs a cut character and writes the terminator.
const char kFmtMissing[] = "(missing)";
const char kFmtMismatch[] = "(mismatch)";

namespace {

const char kNullText[] = "(null)";
constexpr int32_t kMaxWidth = 1 << 20;      // widths beyond this are cut (output is bounded anyway)
constexpr int32_t kMaxFloatPrecision = 100;  // keeps a rendered double within kFloatBuf
// The longest rendering is %f of the largest double: a sign, 309 integer digits, a point and 100
// decimals make 411 characters. Raising kMaxFloatPrecision means checking this sum again.
constexpr uint32_t kFloatBuf = 512;

// Entry i is i with leading zeros, so entry 7 is "007". Decimal relies on that for every group but
// the first, whose leading zeros it skips.
struct DigitGroups {
  char text[1000][3];
  constexpr DigitGroups() : text() {
    for (int i = 0; i < 1000; ++i) {
      text[i][0] = static_cast<char>('0' + i / 100);
      text[i][1] = static_cast<char>('0' + i / 10 % 10);
      text[i][2] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitGroups kGroups;

// Writes the decimal digits of v at the end of buf[0..24) and returns the
// first digit's position.
char* Decimal(uint64_t v, char* end) {
  char* p = end;
  while (v >= 1000) {
    p -= 3;
    const char* g = kGroups.text[v % 1000];
    p[0] = g[0];
    p[1] = g[1];
    p[2] = g[2];
    v /= 1000;
  }
  const char* g = kGroups.text[v];
  // The first group loses its leading zeros. For 1234567 the loop has stored 567 and 234, and v is
  // 1, so skip is 2 and only the last digit of "001" is written. Zero also gets skip 2 and comes
  // out as a single '0'.
  int skip = v >= 100 ? 0 : v >= 10 ? 1 : 2;
  for (int i = 2; i >= skip; --i) *--p = g[i];
  return p;
}

// Writes backwards from end, with shift 3 for octal and 4 for hexadecimal. The do loop runs at
// least once, so 0 still yields one digit.
char* Radix(uint64_t v, char* end, unsigned shift, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const uint64_t mask = (1u << shift) - 1;
  char* p = end;
  do {
    *--p = digits[v & mask];
    v >>= shift;
  } while (v != 0);
  return p;
}

class Sink {
 public:
  Sink(char* out, uint32_t capacity) : m_out(out), m_cap(capacity) {}
  // One byte stays reserved for the terminator. The test also holds from the start for capacities
  // 0 and 1, so no text is ever stored there.
  bool Full() const { return m_len + 1 >= m_cap; }
  void Put(char c) {
    if (!Full()) m_out[m_len++] = c;
  }
  void Put(const char* s, uint32_t n) {
    for (uint32_t i = 0; i < n && !Full(); ++i) m_out[m_len++] = s[i];
  }
  void Put(const char* s) {
    while (*s && !Full()) m_out[m_len++] = *s++;
  }
  void Pad(char c, int64_t n) {
    for (; n > 0 && !Full(); --n) m_out[m_len++] = c;
  }
  // A full buffer may have cut a UTF-8 character short: drop its start.
  uint32_t Finish() {
    // Only a full buffer can end in a partial character. The loop counts trailing continuation
    // bytes, and the lead byte tells how many there should be: "h" and C3 give tail 0 but need 1,
    // so the length drops to 1. A character that just fits has tail equal to need and stays.
    if (Full() && m_len) {
      uint32_t i = m_len, tail = 0;
      while (i > 0 && tail < 3 && (static_cast<uint8_t>(m_out[i - 1]) & 0xC0) == 0x80) --i, ++tail;
      uint8_t lead = i > 0 ? static_cast<uint8_t>(m_out[i - 1]) : 0;
      uint32_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
      if (need > tail) m_len = i - 1;
    }
    if (m_cap) m_out[m_len] = 0;
    return m_len;
  }

 private:
  char* m_out;
  uint32_t m_cap;
  uint32_t m_len = 0;
};

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int32_t width = 0;
  int32_t precision = -1;  // -1: none
  int shortBits = 0;       // 16 for h, 8 for hh
  bool wide = false;       // l on c and s
  char conv = 0;
};

// Arguments are taken in order; a missing one is reported, never read.
class ArgList {
 public:
  // A null list counts as empty whatever the count says, so Next cannot index it.
  ArgList(const FmtArg* args, uint32_t count) : m_args(args), m_count(args ? count : 0) {}
  const FmtArg* Next() { return m_next < m_count ? &m_args[m_next++] : nullptr; }

 private:
  const FmtArg* m_args;
  uint32_t m_count;
  uint32_t m_next = 0;
};

bool IsInteger(const FmtArg& a) {
  return a.kind == FmtArg::kInt32 || a.kind == FmtArg::kUInt32 || a.kind == FmtArg::kInt64 ||
         a.kind == FmtArg::kUInt64;
}

// The caller must have checked IsInteger, since any other kind would fall through to the 64-bit
// member. An unsigned 32-bit value is reread as signed: 4000000000 becomes -294967296.
int64_t SignedValue(const FmtArg& a, int shortBits) {
  int64_t v = a.kind == FmtArg::kInt32    ? a.i32
              : a.kind == FmtArg::kUInt32 ? static_cast<int32_t>(a.u32)
                                          : a.i64;  // kInt64 and kUInt64 share the bits
  if (shortBits == 16) v = static_cast<int16_t>(v);
  if (shortBits == 8) v = static_cast<int8_t>(v);
  return v;
}

uint64_t UnsignedValue(const FmtArg& a, int shortBits) {
  // A signed 32-bit value is widened through uint32_t, so -1 prints as ffffffff with %x and not as
  // sixteen digits. Pointers are handled because %x accepts them too.
  uint64_t v = a.kind == FmtArg::kInt32    ? static_cast<uint32_t>(a.i32)
               : a.kind == FmtArg::kUInt32 ? a.u32
               : a.kind == FmtArg::kPointer ? reinterpret_cast<uintptr_t>(a.ptr)
                                            : a.u64;
  if (shortBits == 16) v = static_cast<uint16_t>(v);
  if (shortBits == 8) v = static_cast<uint8_t>(v);
  return v;
}

// Writes prefix, `zeros` zeros and body into a field of the conversion's width.
// Zero padding (flag '0' without '-') goes between prefix and body.
void Field(Sink& out, const Spec& s, const char* prefix, uint32_t prefixLen, int64_t zeros,
           const char* body, uint32_t bodyLen, bool zeroPadAllowed) {
  if (zeros < 0) zeros = 0;
  // Computed in 64 bits and negative when the content is wider than the field; Pad then writes
  // nothing. For "%05d" of -42 it is 5 - 1 - 0 - 2 = 2, which moves into zeros and gives "-0042".
  int64_t pad = static_cast<int64_t>(s.width) - prefixLen - zeros - bodyLen;
  if (s.zero && !s.left && zeroPadAllowed && pad > 0) {
    zeros += pad;
    pad = 0;
  }
  if (!s.left) out.Pad(' ', pad);
  out.Put(prefix, prefixLen);
  out.Pad('0', zeros);
  out.Put(body, bodyLen);
  if (s.left) out.Pad(' ', pad);
}

void Integer(Sink& out, const Spec& s, const FmtArg& a) {
  // The longest digit string is a 64-bit value in octal, 22 digits, so 32 bytes are enough.
  char buf[32];
  char* end = buf + sizeof buf;
  char* digits;
  char prefix[3];
  uint32_t prefixLen = 0;
  if (s.conv == 'd' || s.conv == 'i') {
    int64_t v = SignedValue(a, s.shortBits);
    // Negating in unsigned arithmetic keeps INT64_MIN defined; its magnitude does not fit in
    // int64_t.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    digits = Decimal(mag, end);
    if (v < 0) prefix[prefixLen++] = '-';
    else if (s.plus) prefix[prefixLen++] = '+';
    else if (s.space) prefix[prefixLen++] = ' ';
  } else {
    uint64_t v = UnsignedValue(a, s.shortBits);
    if (s.conv == 'u') digits = Decimal(v, end);
    else if (s.conv == 'o') digits = Radix(v, end, 3, false);
    else digits = Radix(v, end, 4, s.conv == 'X');
    if (s.alt && v != 0 && (s.conv == 'x' || s.conv == 'X')) {
      prefix[prefixLen++] = '0';
      prefix[prefixLen++] = s.conv;
    }
  }
  uint32_t n = static_cast<uint32_t>(end - digits);
  if (s.precision == 0 && n == 1 && digits[0] == '0') n = 0;  // C: no digits for 0 at precision 0
  int64_t zeros = s.precision > static_cast<int32_t>(n) ? s.precision - n : 0;
  // The '#' flag promises a leading zero in octal, and one is added only if neither the precision
  // nor the value supplies it. Thus 8 becomes "010", 0 stays "0", and 0 at precision 0 gets back
  // the digit removed above.
  if (s.conv == 'o' && s.alt && zeros == 0 && (n == 0 || digits[0] != '0')) zeros = 1;
  Field(out, s, prefix, prefixLen, zeros, digits, n, s.precision < 0);
}

void Character(Sink& out, const Spec& s, const FmtArg& a) {
  char buf[4];
  uint32_t n;
  if (s.wide || s.conv == 'C') {
    // The value is cut to 16 bits first, so one %lc cannot produce a character above U+FFFF.
    n = Utf8EncodeChar(static_cast<uint32_t>(UnsignedValue(a, 16)), buf);
  } else {
    buf[0] = static_cast<char>(UnsignedValue(a, 8));
    n = 1;
  }
  if (n == 1 && buf[0] == 0) n = 0;  // a terminator inside the text would cut it
  Field(out, s, "", 0, 0, buf, n, false);
}

// Narrow text: bytes up to the precision. Wide text: whole UTF-8 characters
// while they fit within the precision.
void NarrowText(Sink& out, const Spec& s, const char* t) {
  uint32_t n = 0;
  // The limit is tested before the byte is read, so with a precision the text needs no terminator:
  // "%.2s" looks at two bytes at most.
  uint32_t limit = s.precision < 0 ? UINT32_MAX : static_cast<uint32_t>(s.precision);
  while (n < limit && t[n]) ++n;
  Field(out, s, "", 0, 0, t, n, false);
}

// Called twice by WideText with the same limit, first to measure and then to write, because
// right-aligned padding must be known before the first character goes out.
uint32_t WideTextBytes(const char16_t* t, uint32_t limit, bool write, Sink* out) {
  uint32_t bytes = 0;
  while (*t) {
    uint32_t cp;
    // Tells the decoder whether a second unit exists before the terminator, so a lone high
    // surrogate at the end does not make it read further.
    uint32_t avail = t[1] ? 2 : 1;
    t += Utf16DecodeChar(t, avail, &cp);
    char buf[4];
    uint32_t n = Utf8EncodeChar(cp, buf);
    // Stops at the first character that does not fit. With limit 2, "h" takes one byte and a
    // following two-byte character would make three, so only "h" is written.
    if (bytes + n > limit) break;
    if (write) out->Put(buf, n);
    bytes += n;
  }
  return bytes;
}

void WideText(Sink& out, const Spec& s, const char16_t* t) {
  uint32_t limit = s.precision < 0 ? UINT32_MAX : static_cast<uint32_t>(s.precision);
  uint32_t n = WideTextBytes(t, limit, false, nullptr);
  int64_t pad = static_cast<int64_t>(s.width) - n;
  if (!s.left) out.Pad(' ', pad);
  WideTextBytes(t, limit, true, &out);
  if (s.left) out.Pad(' ', pad);
}

bool Text(Sink& out, const Spec& s, const FmtArg& a) {
  // The argument's kind picks the writer, not the 'l' or 'S' in the format, so %s prints 16-bit
  // text as well. A plain nullptr arrives as kPointer and counts as null text; any other pointer
  // is refused.
  if (a.kind == FmtArg::kText) NarrowText(out, s, a.text ? a.text : kNullText);
  else if (a.kind == FmtArg::kWideText && a.wtext) WideText(out, s, a.wtext);
  else if (a.kind == FmtArg::kWideText || (a.kind == FmtArg::kPointer && !a.ptr))
    NarrowText(out, s, kNullText);
  else return false;
  return true;
}

void Pointer(Sink& out, const Spec& s, const FmtArg& a) {
  char buf[2 * sizeof(void*)];
  uintptr_t v = reinterpret_cast<uintptr_t>(a.ptr);
  for (int i = static_cast<int>(sizeof buf) - 1; i >= 0; --i, v >>= 4) buf[i] = "0123456789ABCDEF"[v & 15];
  Field(out, s, "", 0, 0, buf, sizeof buf, false);
}

void Floating(Sink& out, const Spec& s, double v) {
  char fmt[16];
  int f = 0;
  // The C format carries neither width nor '0', since Field applies both later.
  fmt[f++] = '%';
  if (s.plus) fmt[f++] = '+';
  if (s.space) fmt[f++] = ' ';
  if (s.alt) fmt[f++] = '#';
  fmt[f++] = '.';
  fmt[f++] = '*';
  fmt[f++] = s.conv;
  fmt[f] = 0;
  // C treats a negative '*' precision as absent, which lets %a print the exact value; the other
  // conversions get C's default of 6.
  int precision = s.precision < 0 ? (s.conv == 'a' || s.conv == 'A' ? -1 : 6)
                                  : (s.precision > kMaxFloatPrecision ? kMaxFloatPrecision : s.precision);
  char buf[kFloatBuf];
  int n = std::snprintf(buf, sizeof buf, fmt, precision, v);
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
  // The sign is split off so that zero padding lands behind it: "%08.2f" of -3.5 renders "-3.50"
  // and becomes "-0003.50". Infinities and NaN are padded with spaces only, because Field gets
  // isfinite as its permission for zeros.
  uint32_t prefixLen = (n > 0 && (buf[0] == '-' || buf[0] == '+' || buf[0] == ' ')) ? 1 : 0;
  if ((s.conv == 'a' || s.conv == 'A') && n >= static_cast<int>(prefixLen) + 2) prefixLen += 2;  // "0x"
  Field(out, s, buf, prefixLen, 0, buf + prefixLen, static_cast<uint32_t>(n) - prefixLen,
        std::isfinite(v));
}

// Reads a width or precision: digits, or '*' from the next argument.
// Returns false when an argument for '*' is missing (placeholder: kFmtMissing)
// or not an integer (kFmtMismatch).
bool Number(const char*& p, ArgList& args, int32_t* value, const char** placeholder) {
  // On failure p has still moved past the '*' and *value is unchanged. A negative result is
  // possible only here, and FormatV gives it its meaning.
  if (*p == '*') {
    ++p;
    const FmtArg* a = args.Next();
    if (!a || !IsInteger(*a)) {
      *placeholder = a ? kFmtMismatch : kFmtMissing;
      return false;
    }
    int64_t v = SignedValue(*a, 0);
    *value = v > kMaxWidth ? kMaxWidth : v < -kMaxWidth ? -kMaxWidth : static_cast<int32_t>(v);
    return true;
  }
  int32_t v = 0;
  while (*p >= '0' && *p <= '9') {
    // Further digits are consumed but no longer added once v reaches the limit. The largest v is
    // therefore 1048575 * 10 + 9, which cannot overflow.
    if (v < kMaxWidth) v = v * 10 + (*p - '0');
    ++p;
  }
  *value = v > kMaxWidth ? kMaxWidth : v;
  return true;
}

void Flags(const char*& p, Spec& s) {
  for (;; ++p) {
    switch (*p) {
      case '-': s.left = true; break;
      case '+': s.plus = true; break;
      case ' ': s.space = true; break;
      case '#': s.alt = true; break;
      case '0': s.zero = true; break;
      default: return;
    }
  }
}

void Length(const char*& p, Spec& s) {
  for (;;) {
    switch (*p) {
      // The first 'h' selects 16 bits and a second one 8.
      case 'h': s.shortBits = s.shortBits == 16 ? 8 : 16; ++p; break;
      case 'l': s.wide = true; ++p; break;
      case 'L': case 'j': case 'z': case 't': case 'q': ++p; break;
      case 'I':
        ++p;
        // The second character is read only if the first matched, so a format ending in 'I' is not
        // read beyond its terminator.
        if ((p[0] == '6' && p[1] == '4') || (p[0] == '3' && p[1] == '2')) p += 2;
        break;
      default: return;
    }
  }
}

// Writes one converted argument; false when its kind does not fit.
bool Convert(Sink& out, const Spec& s, const FmtArg& a) {
  switch (s.conv) {
    case 'd': case 'i': case 'u': case 'o':
      if (!IsInteger(a)) return false;
      Integer(out, s, a);
      return true;
    case 'x': case 'X':
      if (!IsInteger(a) && a.kind != FmtArg::kPointer) return false;
      Integer(out, s, a);
      return true;
    case 'c': case 'C':
      if (!IsInteger(a)) return false;
      Character(out, s, a);
      return true;
    case 's': case 'S':
      return Text(out, s, a);
    case 'p':
      if (a.kind != FmtArg::kPointer) return false;
      Pointer(out, s, a);
      return true;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      if (a.kind != FmtArg::kDouble) return false;
      Floating(out, s, a.d);
      return true;
    default:
      return false;  // 'n'
  }
}

bool KnownConversion(char c) {
  // 'n' is listed although Convert refuses it: that way it uses up an argument and prints
  // kFmtMismatch instead of being copied.
  for (const char* k = "diuoxXcCsSpeEfFgGaAn"; *k; ++k)
    if (*k == c) return true;
  return false;
}

}  // namespace

uint32_t FormatV(char* out, uint32_t capacity, const char* fmt, const FmtArg* args, uint32_t count) {
  Sink sink(out, capacity);
  ArgList list(args, count);
  const char* p = fmt ? fmt : kNullText;
  while (*p && !sink.Full()) {
    if (*p != '%') {
      sink.Put(*p++);
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      sink.Put(*p++);
      continue;
    }
    Spec s;
    const char* placeholder = nullptr;
    Flags(p, s);
    // The result can be ignored because a failure shows in placeholder. Parsing goes on
    // regardless, so that p ends up behind the whole conversion.
    Number(p, list, &s.width, &placeholder);
    // As in C, a negative '*' width means left alignment. Number limits it to -kMaxWidth, so the
    // negation cannot overflow.
    if (s.width < 0) {
      s.left = true;
      s.width = -s.width;
    }
    if (*p == '.') {
      ++p;
      int32_t precision = 0;
      // A '.' without digits gives precision 0, while a negative '*' precision counts as none.
      if (Number(p, list, &precision, &placeholder)) s.precision = precision < 0 ? -1 : precision;
    }
    Length(p, s);
    if (!*p) break;  // the format ends inside a conversion
    s.conv = *p++;
    if (!KnownConversion(s.conv)) {
      sink.Put(start, static_cast<uint32_t>(p - start));
      continue;
    }
    // The value's argument is taken even when a '*' has failed, which keeps later conversions in
    // step: "%*d|%d" with "w", 5, 6 prints "(mismatch)|6".
    const FmtArg* a = list.Next();
    if (!placeholder && !a) placeholder = kFmtMissing;
    if (!placeholder && !Convert(sink, s, *a)) placeholder = kFmtMismatch;
    if (placeholder) sink.Put(placeholder);
  }
  return sink.Finish();
}

uint32_t FormatCompactV(char* out, uint32_t capacity, const char* fmt, const FmtArg* args,
                        uint32_t count) {
  Sink sink(out, capacity);
  ArgList list(args, count);
  const char* p = fmt ? fmt : kNullText;
  while (*p && !sink.Full()) {
    if (*p != '%') {
      sink.Put(*p++);
      continue;
    }
    char c = *++p;
    if (!c) break;
    ++p;
    Spec s;
    s.conv = c;
    if (c == 'x') {
      s.conv = 'X';
      // Precision is a minimum, so 255 prints as 000000FF and a larger 64-bit value keeps all its
      // digits.
      s.precision = 8;  // exactly 8 digits for 32-bit values, leading zeros kept
    } else if (c == 'f' || c == 'g') {
      s.conv = 'g';
      s.precision = 6;
    } else if (c != 'd' && c != 'u' && c != 'p' && c != 's') {
      continue;  // consumed, prints nothing, uses no argument
    }
    const FmtArg* a = list.Next();
    if (!a) sink.Put(kFmtMissing);
    else if (!Convert(sink, s, *a)) sink.Put(kFmtMismatch);
  }
  return sink.Finish();
}
