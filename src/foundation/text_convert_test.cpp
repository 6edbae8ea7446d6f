/*
 * Checks the conversions, navigation and number routines on exact byte and unit sequences. Two
 * helpers wrap the converters: they fill a buffer with '#', convert, and return what precedes the
 * first '#', so test texts must not contain that character. With the default count of -1 the
 * returned string includes the terminator, which is why many expected strings carry an explicit
 * trailing zero. Direct calls on small arrays show instead that a refused conversion writes
 * nothing.
 */
#include "foundation/text_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A full buffer holds no '#', so find returns the end and the whole buffer is the result. The text
// "<small>" stands for a return value of 0.
std::string ToUtf8(const std::u16string& w, int32_t count = -1, uint32_t size = 64) {
  std::vector<char> out(size, '#');
  if (!WideToUtf8(out.data(), size, w.c_str(), count)) return "<small>";
  return std::string(out.data(), std::find(out.begin(), out.end(), '#') - out.begin());
}

std::u16string ToWide(const char* s, int32_t count = -1, uint32_t cap = 64) {
  std::vector<char16_t> out(cap, u'#');
  if (!Utf8ToWide(out.data(), cap, s, count)) return u"<small>";
  return std::u16string(out.data(), std::find(out.begin(), out.end(), u'#') - out.begin());
}

}  // namespace

// U+0800 is the smallest character that needs three bytes. In the last case the length 4 takes in
// the zero that ends the literal.
TEST(WideToUtf8, EncodesEachLength) {
  EXPECT_EQ(ToUtf8(u"A", 1), "A");
  EXPECT_EQ(ToUtf8(u"\u00E9", 1), "\xC3\xA9");
  EXPECT_EQ(ToUtf8(u"\u0800", 1), "\xE0\xA0\x80");
  EXPECT_EQ(ToUtf8(u"\u20AC", 1), "\xE2\x82\xAC");
  EXPECT_EQ(ToUtf8(u"\u20AC"), std::string("\xE2\x82\xAC", 4));  // -1: terminator too
}

// Literals such as u"\xD800" u"A" are split because a hex escape takes every hex digit that
// follows, and A is one.
TEST(WideToUtf8, SurrogatePairsAndLoneSurrogates) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(ToUtf8(u"\xD83D\xDE00", 2), "\xF0\x9F\x98\x80");
  EXPECT_EQ(ToUtf8(u"\xD800" u"A", 2), fffd + "A");
  EXPECT_EQ(ToUtf8(u"\xDC00", 1), fffd);
  EXPECT_EQ(ToUtf8(u"\xDE00\xD83D", 2), fffd + fffd);  // reversed pair
  EXPECT_EQ(ToUtf8(u"\xD83D\xDE00", 1), fffd);          // the count cuts the pair
}

// The euro sign needs 3 bytes and its terminator a fourth, so size 4 succeeds and size 3 is
// refused.
TEST(WideToUtf8, CapacityAndTerminator) {
  EXPECT_EQ(ToUtf8(u"\u20AC", -1, 4), std::string("\xE2\x82\xAC", 4));
  char out[3] = {'#', '#', '#'};
  EXPECT_EQ(WideToUtf8(out, 3, u"\u20AC", -1), 0);
  EXPECT_EQ(out[0], '#');  // nothing written when it does not fit
  EXPECT_EQ(ToUtf8(u"ab", 10), std::string("ab\0", 3));  // stops after the terminator
  // A count of 0 succeeds before the capacity is looked at, so even size 0 gives 1.
  EXPECT_EQ(WideToUtf8(out, 0, u"x", 0), 1);
}

// Three letters and the terminator take 4 units, so a capacity of 3 is refused before anything is
// written. An explicit count of 2 takes "h" and the 2-byte character, with no terminator.
TEST(Utf8ToWide, CapacityCountsTheTerminator) {
  char16_t out[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(Utf8ToWide(out, 3, "abc", -1), 0);
  EXPECT_EQ(out[0], u'#');
  EXPECT_EQ(Utf8ToWide(out, 4, "abc", -1), 1);
  EXPECT_EQ(std::u16string(out, 4), std::u16string(u"abc\0", 4));
  EXPECT_EQ(Utf8ToWide(out, 0, "abc", 0), 1);
  EXPECT_EQ(ToWide("h\xC3\xA9llo", 2), u"h\u00E9");
  EXPECT_EQ(ToWide("ab", 10), std::u16string(u"ab\0", 3));
  // A character above U+FFFF needs two units.
  EXPECT_EQ(ToWide("\xF0\x9F\x98\x80", 1, 1), u"<small>");
  EXPECT_EQ(ToWide("\xF0\x9F\x98\x80", 1, 2), u"\xD83D\xDE00");
}

// The number of replacements shows where decoding resumes. E0 80 80 gives three, because 80 is
// outside the range allowed after E0 and each byte then fails alone; E2 82 gives one, because it
// is a valid beginning that was cut short.
TEST(Utf8ToWide, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    const char* in;
    std::u16string out;
  } cases[] = {
      {"\xC0\xAF", u"\xFFFD\xFFFD"},                      // overlong '/'
      {"\xE0\x80\x80", u"\xFFFD\xFFFD\xFFFD"},            // overlong 3-byte
      {"\xF0\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // overlong 4-byte
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
      {"\xE2\x82", u"\xFFFD"},                            // cut by the terminator
      {"\xE2\x82" "A", u"\xFFFD" u"A"},                   // cut by another character
      {"\x80" "b", u"\xFFFD" u"b"},                       // stray continuation byte
      {"\xFF\xFE", u"\xFFFD\xFFFD"},
      {"\xEF\xBF\xBF", u"\xFFFF"},                        // the last valid 3-byte value
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},              // U+10FFFF
  };
  for (const Case& c : cases) {
    // The helper converts with count -1, so the result ends with the converted terminator.
    std::u16string expected = c.out + u'\0';
    EXPECT_EQ(ToWide(c.in), expected) << c.in;
  }
}

// Covers 1, 2, 3 and 4-byte characters: 7 units of UTF-16 make 6 characters. U+FFFD is itself
// valid and must come back unchanged.
TEST(Utf8, RoundTripKeepsEveryKindOfCharacter) {
  const std::u16string text = u"A\u00E9\u20AC\xD83D\xDE00z\uFFFD";
  std::vector<char> utf8(64);
  ASSERT_EQ(WideToUtf8(utf8.data(), 64, text.c_str(), -1), 1);
  EXPECT_EQ(Utf8Length(utf8.data()), 6u);  // the pair is one character
  std::u16string back = ToWide(utf8.data());
  EXPECT_EQ(back, text + u'\0');
}

// The 2-byte character occupies offsets 1 and 2, so two characters forward from t end at t + 3,
// and one back from there lands on its lead byte at t + 1.
TEST(Utf8, LengthAdvanceAndCopy) {
  const char* t = "h\xC3\xA9llo";
  EXPECT_EQ(Utf8Length(t), 5u);
  EXPECT_EQ(Utf8Length(nullptr), 0u);
  EXPECT_EQ(Utf8Advance(t, 2), t + 3);
  EXPECT_EQ(Utf8Advance(t, 99), t + 6);  // never past the terminator
  EXPECT_EQ(Utf8Advance(t + 3, -1), t + 1);
  EXPECT_EQ(Utf8Advance(t + 3, -5, t), t);  // bounded by the start
  // No lead byte precedes the "x", so stepping back runs over both continuation bytes and halts at
  // the start.
  const char* lead = "\x80\x80x";
  EXPECT_EQ(Utf8Advance(lead + 2, -1, lead), lead);

  char out[8];
  std::memset(out, '#', sizeof out);
  Utf8CopyChars(out, "abc\xC3\xA9", 5);  // the 2-byte character would need 6
  EXPECT_STREQ(out, "abc");
  Utf8CopyChars(out, "abc\xC3\xA9", 6);
  EXPECT_STREQ(out, "abc\xC3\xA9");
  // Size 1 has room for the terminator alone; size 0 must not write even that, as the '#' below
  // shows.
  Utf8CopyChars(out, "abc", 1);
  EXPECT_STREQ(out, "");
  out[0] = '#';
  Utf8CopyChars(out, "abc", 0);
  EXPECT_EQ(out[0], '#');
}

// The last case gives -128 - 97 = -225: as a signed value, byte 0x80 sorts before "a".
TEST(StrCompareSigned, ComparesSignedBytes) {
  EXPECT_EQ(StrCompareSigned("abc", "abc"), 0);
  EXPECT_EQ(StrCompareSigned("a", "b"), -1);
  EXPECT_EQ(StrCompareSigned("ab", "a"), 'b');
  EXPECT_EQ(StrCompareSigned("\x80", "a"), -128 - 'a');
}

// The buffer has exactly the 12 bytes that INT32_MIN needs: a sign, ten digits and the terminator.
TEST(FormatLong, Edges) {
  char buf[12];
  struct {
    int32_t v;
    const char* text;
  } cases[] = {{0, "0"}, {-1, "-1"}, {1000, "1000"}, {INT32_MAX, "2147483647"},
               {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLong(c.v, buf), buf);
    EXPECT_STREQ(buf, c.text);
  }
}

// Parsing ends at the first character that is not a digit, so a space after the sign gives 0.
// Clamping depends on the value and not on the number of digits, as the long run of zeros before 7
// shows.
TEST(StrToLong, ParsesAndClamps) {
  struct {
    const char* text;
    int32_t v;
  } cases[] = {{"42", 42},
               {"  \t\n-17x", -17},
               {"+5", 5},
               {"12 34", 12},
               {"abc", 0},
               {"", 0},
               {"- 5", 0},
               {"2147483647", INT32_MAX},
               {"2147483648", INT32_MAX},
               {"-2147483648", INT32_MIN},
               {"-99999999999999999999", INT32_MIN},
               {"000000000000000000000007", 7}};
  for (const auto& c : cases) EXPECT_EQ(StrToLong(c.text), c.v) << c.text;
  EXPECT_EQ(StrToLong(nullptr), 0);
}
