/*
 * Checks both formatters, mainly with tables of format, arguments and expected text that run
 * through Apply. Buffer limits are tested separately by calling Format and FormatCompact on small
 * arrays, where the bytes around the cut can be examined. The last test has no table: it builds
 * random conversions and takes the C library's snprintf as the reference.
 */
#include "foundation/format.h"

#include "foundation/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A null expected text marks a row the table loop must not compare; only FloatingValues uses this.
struct Case {
  const char* fmt;
  std::vector<FmtArg> args;
  const char* expected;
};

std::string Apply(uint32_t (*fn)(char*, uint32_t, const char*, const FmtArg*, uint32_t),
                const Case& c, uint32_t capacity = 256) {
  // The buffer is one byte larger than the capacity passed on and filled with '#', so a missing
  // terminator would show up as stray characters in the result.
  std::vector<char> out(capacity + 1, '#');
  uint32_t n = fn(out.data(), capacity, c.fmt, c.args.data(), static_cast<uint32_t>(c.args.size()));
  // The returned count must match the terminated length, which also proves that no zero byte was
  // written inside the text.
  EXPECT_EQ(n, std::strlen(out.data())) << c.fmt;
  return out.data();
}

// One, two and four UTF-8 bytes in turn, seven in all; the last character is a surrogate pair. The
// precision and cut tests depend on these sizes.
const char16_t kWide[] = u"h\u00E9\xD83D\xDE00";

}  // namespace

TEST(FormatV, Conversions) {
  // The %p rows expect 16 digits and so assume 64-bit pointers. The row with %S, %ls and %s shows
  // that 16-bit text prints the same through each of them.
  const Case cases[] = {
      {"%d/%u/%x", {-5, 7u, 255}, "-5/7/ff"},
      {"%i|%X|%o", {-42, 255, 8}, "-42|FF|10"},
      {"%d %d %d", {1000000, 0, INT32_MIN}, "1000000 0 -2147483648"},
      {"%u", {4000000000u}, "4000000000"},
      {"%c%c", {'h', 'i'}, "hi"},
      {"%s|%s", {"abc", ""}, "abc|"},
      {"%S|%ls|%s", {kWide, kWide, kWide},
       "h\xC3\xA9\xF0\x9F\x98\x80|h\xC3\xA9\xF0\x9F\x98\x80|h\xC3\xA9\xF0\x9F\x98\x80"},
      {"%C%lc", {0xE9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC"},
      {"%p", {reinterpret_cast<const void*>(uintptr_t{0x1234})}, "0000000000001234"},
      {"%p", {nullptr}, "0000000000000000"},
      {"100%% %%d", {}, "100% %d"},
      {"no args", {}, "no args"},
      {"%d", {1, 2, 3}, "1"},  // extra arguments are ignored
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(FormatV, c), c.expected) << c.fmt;
}

TEST(FormatV, FlagsWidthsAndPrecision) {
  // In "%#010x" the prefix counts towards the width: 10 - 2 - 2 leaves six zeros between "0x" and
  // "ff". In "%.2S" the second character needs two bytes after the one already used, so it is left
  // out whole.
  const Case cases[] = {
      {"%5d|%-5d|%05d", {42, 42, 42}, "   42|42   |00042"},
      {"%+d|% d|%+d|% d", {5, 5, -5, -5}, "+5| 5|-5|-5"},
      {"%.3d|%8.3d|%-8.3d|", {7, -7, -7}, "007|    -007|-007    |"},
      {"%.0d|%5.0d|", {0, 0}, "|     |"},
      {"%05.3d", {7}, "  007"},  // precision turns zero padding off
      {"%#x|%#X|%#o|%#x|%#o", {255, 255, 8, 0, 0}, "0xff|0XFF|010|0|0"},
      {"%#010x", {255}, "0x000000ff"},
      {"%3c|%-3c|", {'a', 'b'}, "  a|b  |"},
      {"%.2s|%5s|%-5s|", {"abc", "abc", "abc"}, "ab|  abc|abc  |"},
      {"%.2S|%.1S|", {kWide, kWide}, "h|h|"},  // whole characters only
      {"%*d|%-*d|%*d|", {5, 42, 5, 42, -5, 42}, "   42|42   |42   |"},
      {"%.*f|%.*d", {2, 3.14159, 4, 7}, "3.14|0007"},
      {"%20p", {nullptr}, "    0000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(FormatV, c), c.expected) << c.fmt;
}

TEST(FormatV, LengthModifiersAndArgumentWidths) {
  // The 'h' rows show the cut: 65537 is 0x10001 and leaves 1, while 65535 read as a signed 16-bit
  // value is -1. An argument of -1 prints eight or sixteen hexadecimal digits depending on its own
  // width, not on the format.
  const Case cases[] = {
      {"%ld|%lu|%lx", {-1, 7u, 255u}, "-1|7|ff"},
      {"%lld", {int64_t{-1234567890123}}, "-1234567890123"},
      {"%llu|%I64u", {UINT64_MAX, UINT64_MAX}, "18446744073709551615|18446744073709551615"},
      {"%I64d|%I32d|%zd|%jd", {INT64_MIN, 3, 4, 5}, "-9223372036854775808|3|4|5"},
      {"%hd|%hu|%hhd|%hhu", {65535, 65537, 255, 257}, "-1|1|-1|1"},
      {"%u|%x|%X", {-1, -1, int64_t{-1}}, "4294967295|ffffffff|FFFFFFFFFFFFFFFF"},
      {"%d|%i", {4000000000u, UINT64_MAX}, "-294967296|-1"},
      {"%x", {reinterpret_cast<const void*>(uintptr_t{0xABC})}, "abc"},  // pointers print with %x too
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(FormatV, c), c.expected) << c.fmt;
}

TEST(FormatV, FloatingValues) {
  // In "%010a" the zeros go behind "-0x": the seven characters of "-0x1p+0" leave room for three.
  // The "%.400f" row expects exactly 100 decimals, the limit set by kMaxFloatPrecision.
  const Case cases[] = {
      {"%f|%.2f|%.0f", {1.5, 3.14159, 2.0}, "1.500000|3.14|2"},
      {"%e|%E", {12345.678, 0.5}, "1.234568e+04|5.000000E-01"},
      {"%g|%g|%G", {0.0001, 1e-5, 1e20}, "0.0001|1e-05|1E+20"},
      {"%08.2f|%+.1f|% .1f", {-3.5, 2.0, 2.0}, "-0003.50|+2.0| 2.0"},
      {"%-8.2f|", {1.25}, "1.25    |"},
      {"%0.2lf%%", {12.5}, "12.50%"},
      {"%5.1f|%05f|%-5f|", {INFINITY, -INFINITY, NAN}, "  inf| -inf|nan  |"},
      {"%a", {1.0}, "0x1p+0"},
      {"%010a", {-1.0}, "-0x0001p+0"},
      {"%.400f", {1.0}, "1.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
      {"%f", {1e300}, nullptr},  // checked below: fits its buffer
  };
  for (const Case& c : cases) {
    if (c.expected) {
      EXPECT_EQ(Apply(FormatV, c), c.expected) << c.fmt;
    }
  }
  // Picks the 1e300 row by its position, so a row inserted before it changes the index. Its 308
  // characters would be cut at Apply's default capacity of 256, hence the 1000.
  std::string big = Apply(FormatV, cases[10], 1000);
  EXPECT_EQ(big.size(), 301u + 7u);  // 301 integer digits, '.', 6 decimals
  EXPECT_EQ(big.substr(0, 3), "100");
}

TEST(FormatV, MissingAndMismatchedArguments) {
  // A failed conversion must not shift the ones after it, so several rows end in a good
  // conversion. In "%*d" with the single argument 3, the width takes the 3 and the value is what
  // is missing.
  const Case cases[] = {
      {"%d %d", {1}, "1 (missing)"},
      {"%s", {}, "(missing)"},
      {"%d|%s|%f|%p|%c", {"x", 5, 5, 5, 1.0}, "(mismatch)|(mismatch)|(mismatch)|(mismatch)|(mismatch)"},
      {"%d %s", {"a", "b"}, "(mismatch) b"},  // the next conversion takes the next argument
      {"%n|%d", {nullptr, 4}, "(mismatch)|4"},
      {"%*d|%d", {"w", 5, 6}, "(mismatch)|6"},
      {"%.*d|%d", {1.0, 5, 6}, "(mismatch)|6"},
      {"%*d", {3}, "(missing)"},
      {"%s|%s|%S", {static_cast<const char*>(nullptr), nullptr, static_cast<const char16_t*>(nullptr)},
       "(null)|(null)|(null)"},
      {"%y%d|%", {3}, "%y3|"},  // unknown conversion copied; a trailing '%' ends the output
      {"abc%5", {}, "abc"},
      {"%-+ #0y", {}, "%-+ #0y"},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(FormatV, c), c.expected) << c.fmt;
  char out[16];
  // A null format prints as the text "(null)", six characters.
  EXPECT_EQ(FormatV(out, sizeof out, nullptr, nullptr, 0), 6u);
  EXPECT_STREQ(out, "(null)");
  EXPECT_EQ(FormatV(out, sizeof out, "%d", nullptr, 3), 9u);  // null list: nothing to read
  EXPECT_STREQ(out, "(missing)");
}

TEST(FormatV, OutputIsCutAtCapacity) {
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Format(out, 5, "%s", "abcdef"), 4u);
  EXPECT_STREQ(out, "abcd");
  // The capacity was 5, so this is the first byte the call had no right to touch.
  EXPECT_EQ(out[5], '#');
  EXPECT_EQ(Format(out, 1, "abc"), 0u);
  EXPECT_STREQ(out, "");
  out[0] = '#';
  // With capacity 0 not even a terminator may be written, which the untouched '#' confirms.
  EXPECT_EQ(Format(out, 0, "abc"), 0u);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(Format(out, 4, "%10d", 1), 3u);
  EXPECT_STREQ(out, "   ");
  EXPECT_EQ(Format(out, 8, "%-2000000000d|", 1), 7u);  // huge widths end with the buffer
  EXPECT_STREQ(out, "1      ");
  // Twenty digits exceed 64 bits, so these two calls check that the parser caps the number instead
  // of overflowing.
  EXPECT_EQ(Format(out, 8, "%99999999999999999999d", 1), 7u);
  EXPECT_EQ(Format(out, 8, "%.99999999999999999999d", 1), 7u);
  EXPECT_STREQ(out, "0000000");
  // Five bytes fit: "h", the two-byte character and the first two bytes of the four-byte one. That
  // incomplete tail is dropped, leaving three.
  EXPECT_EQ(Format(out, 6, "%S", kWide), 3u);  // a cut never splits a character
  EXPECT_STREQ(out, "h\xC3\xA9");
  EXPECT_EQ(Format(out, 3, "%s", "h\xC3\xA9"), 1u);
  EXPECT_STREQ(out, "h");
}

TEST(FormatCompactV, SmallGrammar) {
  // In "%%d" the second '%' is swallowed as the conversion character and the 'd' is then plain
  // text. "%5d" behaves alike and leaves its argument unused.
  const Case cases[] = {
      {"%d/%u/%x", {-5, 7u, 255}, "-5/7/000000FF"},
      {"abc%", {}, "abc"},
      {"%%d", {}, "d"},
      {"%d|%u|%d", {1000000, 4000000000u, 0}, "1000000|4000000000|0"},
      {"%5d", {1}, "d"},  // no widths: '5' is consumed
      {"%x", {uint64_t{0x123456789}}, "123456789"},
      {"%p", {reinterpret_cast<const void*>(uintptr_t{0xBEEF})}, "000000000000BEEF"},
      {"%g|%f", {0.5, 1234567.0}, "0.5|1.23457e+06"},
      {" :: %s ", {"Map.Load"}, " :: Map.Load "},
      {"%s|%d|%d", {static_cast<const char*>(nullptr), "x"}, "(null)|(mismatch)|(missing)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(FormatCompactV, c), c.expected) << c.fmt;
  char out[4];
  EXPECT_EQ(FormatCompact(out, sizeof out, "%s", "abcdef"), 3u);
  EXPECT_STREQ(out, "abc");
}

// The printf grammar agrees with the C library on integers and texts: random
// flag, width and precision combinations against snprintf.
TEST(FormatV, MatchesTheCLibraryOnRandomSpecs) {
  CLcgRandom rng;
  // The fixed seed makes a failing combination come up again on the next run.
  rng.SetSeed(2024);
  const char* flags = "-+ #0";
  const char* convs = "diuxXos";
  for (int i = 0; i < 3000; ++i) {
    // The brackets make padding at either end visible in a failure message.
    std::string spec = "[%";
    for (int f = 0; f < 5; ++f)
      if (rng.Range(0, 3) == 0) spec += flags[f];
    if (rng.Range(0, 1)) spec += std::to_string(rng.Range(0, 20));
    if (rng.Range(0, 2) == 0) spec += "." + std::to_string(rng.Range(0, 12));
    char conv = convs[rng.Range(0, 6)];
    // The search covers the whole spec, so a '0' inside a width such as 10 also turns %s into %d.
    // Texts are thus compared only with '-', width and precision.
    if (conv == 's' && spec.find_first_of("+ #0") != std::string::npos) conv = 'd';
    spec += conv;
    spec += "]";
    // The largest magnitude is 2000000 * 1000 = 2000000000, which still fits in int32_t.
    int32_t value = rng.Range(-2000000, 2000000) * (rng.Range(0, 1) ? 1 : 1000);
    char expected[128], actual[128];
    if (conv == 's') {
      std::snprintf(expected, sizeof expected, spec.c_str(), "sample");
      Format(actual, sizeof actual, spec.c_str(), "sample");
    } else if (conv == 'd' || conv == 'i') {
      std::snprintf(expected, sizeof expected, spec.c_str(), value);
      Format(actual, sizeof actual, spec.c_str(), value);
    } else {
      // C requires an unsigned int for u, x, X and o, so both calls get the same cast value.
      std::snprintf(expected, sizeof expected, spec.c_str(), static_cast<uint32_t>(value));
      Format(actual, sizeof actual, spec.c_str(), static_cast<uint32_t>(value));
    }
    ASSERT_STREQ(actual, expected) << spec << " " << value;
  }
}
