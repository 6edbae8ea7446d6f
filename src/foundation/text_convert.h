// Conversions between UTF-8 and UTF-16 text, UTF-8 navigation, a signed text
// comparison and the 32-bit decimal conversions.
//
// UTF-8 input is decoded strictly: an invalid byte, an overlong form, an
// encoded surrogate, a value above U+10FFFF or a sequence cut short becomes
// one U+FFFD per maximal invalid part, so arbitrary bytes always decode to
// well-formed text. Characters above U+FFFF become surrogate pairs in UTF-16;
// in the other direction a pair becomes one 4-byte character and a lone
// surrogate becomes U+FFFD. Conversions never read past the source's
// terminator and never write more than the caller's capacity.
#pragma once

#include <cstdint>

inline constexpr uint32_t kReplacementChar = 0xFFFD;

// Byte-wise comparison as signed 8-bit values; the difference of the first
// differing bytes, 0 when equal.
int32_t StrCompareSigned(const char* a, const char* b);

// Characters of a zero-terminated UTF-8 text: the bytes that are not
// continuation bytes (0x80-0xBF). Null counts 0.
uint32_t Utf8Length(const char* text);

// Converts `count` 16-bit units of `src` (-1: the whole text and its
// terminator) to UTF-8 in `dst` of `size` bytes. Conversion stops after the
// terminator when it comes first. Returns 1, or 0 when `dst` is too small,
// in which case nothing is written.
int32_t WideToUtf8(char* dst, uint32_t size, const char16_t* src, int32_t count);

// Converts `count` characters of `src` (-1: all of them and the terminator;
// 0: nothing, result 1) to UTF-16 in `dst` of `capacity` units. Conversion
// stops after the terminator when it comes first. Returns 1, or 0 when the
// units needed exceed the capacity, in which case nothing is written.
int32_t Utf8ToWide(char16_t* dst, uint32_t capacity, const char* src, int32_t count);

// Moves a pointer into UTF-8 text by n characters: forward over each lead
// byte and its continuation bytes, never past the terminator; backward (n < 0)
// over continuation bytes to the lead byte. When `start` is given the pointer
// never moves before it; without it the caller guarantees that n characters
// precede the pointer.
const char* Utf8Advance(const char* p, int32_t n, const char* start = nullptr);
inline char* Utf8Advance(char* p, int32_t n, const char* start = nullptr) {
  return const_cast<char*>(Utf8Advance(static_cast<const char*>(p), n, start));
}

// Copies the longest prefix of whole characters that fits in size - 1 bytes
// and terminates it; `dst` receives at most `size` bytes (none when size is 0).
void Utf8CopyChars(char* dst, const char* src, uint32_t size);

// Formats a signed 32-bit decimal into `buffer` (12 bytes suffice) and
// returns `buffer`.
char* FormatLong(int32_t value, char* buffer);

// Leading white space, an optional sign and decimal digits, as a signed
// 32-bit value; 0 when there are no digits (or the text is null). Values
// beyond the range clamp to INT32_MIN or INT32_MAX.
int32_t StrToLong(const char* text);

// One character at a time. Utf8EncodeChar writes 1 to 4 bytes (a surrogate
// or a value above U+10FFFF is written as U+FFFD) and returns their number.
uint32_t Utf8EncodeChar(uint32_t cp, char out[4]);
// Decodes the character at `p` of a zero-terminated text into *cp and returns
// the bytes it takes (at least 1); at the terminator, *cp is 0 and 1 is returned.
uint32_t Utf8DecodeChar(const char* p, uint32_t* cp);
// Decodes one character from `avail` (>= 1) 16-bit units; returns the units
// it takes (1 or 2).
uint32_t Utf16DecodeChar(const char16_t* p, uint32_t avail, uint32_t* cp);
