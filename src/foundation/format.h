// Text formatting with a typed argument list.
//
// Callers never pass C variadic lists: each argument becomes an `FmtArg`
// that remembers its kind, and every conversion checks the kind it reads.
// A conversion whose argument is missing prints kFmtMissing, one whose
// argument has an unsuitable kind prints kFmtMismatch; neither reads memory
// it was not given.
//
// Output is bounded: at most capacity - 1 bytes are written, followed by a
// terminator (nothing at all when capacity is 0); when the output is cut, a
// UTF-8 character left incomplete at the end is dropped. The result is the
// number of bytes written, without the terminator.
//
// `FormatV` / `Format` follow the C library's printf grammar:
//   %[flags][width][.precision][length]conversion
//   flags  '-' '+' ' ' '#' '0'; width and precision are numbers or '*'
//          (taken from the next argument, which must be an integer);
//   length h hh l ll L j z t q I I32 I64 are accepted: h and hh cut the
//          value to 16 and 8 bits, the others change nothing because every
//          argument already carries its own width;
//   d i          signed decimal of any integer argument
//   u o x X      unsigned decimal, octal, hexadecimal of any integer argument
//   c            integer as one byte; %lc and %C: a 16-bit character as UTF-8
//                (a character 0 prints nothing)
//   s            8-bit text; %ls and %S: 16-bit text, written as UTF-8;
//                a null text prints "(null)"
//   p            pointer, upper-case hexadecimal with all its digits
//                (16 on a 64-bit machine)
//   e E f F g G a A  floating value (double)
//   %%           one '%'
// %n is never honoured (it prints kFmtMismatch); an unknown conversion is
// copied as it stands and uses no argument; a format ending after '%' ends
// the output there.
//
// `FormatCompactV` / `FormatCompact` is the call-context trace's small
// formatter: '%' and one character, no flags, widths or sizes: d (signed),
// u (unsigned), x (8 upper-case hex digits; more when the value needs them),
// p (pointer, all digits), s (text), f and g (6 significant digits, shortest
// of plain and exponent notation); any other character after '%', '%'
// included, is consumed and prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Placeholder texts of the formatters.
extern const char kFmtMissing[];   // "(missing)"
extern const char kFmtMismatch[];  // "(mismatch)"

struct FmtArg {
  enum Kind : uint8_t { kInt32, kUInt32, kInt64, kUInt64, kDouble, kText, kWideText, kPointer };
  Kind kind;
  union {
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    double d;
    const char* text;
    const char16_t* wtext;
    const void* ptr;
  };

  // Any integer (bool and character types included) keeps its width and sign.
  template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  FmtArg(T v) {  // NOLINT(google-explicit-constructor)
    if constexpr (sizeof(T) <= 4 && std::is_signed_v<T>) {
      kind = kInt32;
      i32 = static_cast<int32_t>(v);
    } else if constexpr (sizeof(T) <= 4) {
      kind = kUInt32;
      u32 = static_cast<uint32_t>(v);
    } else if constexpr (std::is_signed_v<T>) {
      kind = kInt64;
      i64 = static_cast<int64_t>(v);
    } else {
      kind = kUInt64;
      u64 = static_cast<uint64_t>(v);
    }
  }
  // Enumerations format as their numeric value.
  template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FmtArg(T v) : FmtArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FmtArg(float v) : kind(kDouble), d(v) {}
  FmtArg(double v) : kind(kDouble), d(v) {}
  FmtArg(const char* s) : kind(kText), text(s) {}
  FmtArg(const char16_t* s) : kind(kWideText), wtext(s) {}
  FmtArg(const void* p) : kind(kPointer), ptr(p) {}
  FmtArg(std::nullptr_t) : kind(kPointer), ptr(nullptr) {}
};

// Formats with the printf grammar above; returns the characters written.
uint32_t FormatV(char* out, uint32_t capacity, const char* fmt, const FmtArg* args, uint32_t count);

// Formats with the call-context trace's small grammar above.
uint32_t FormatCompactV(char* out, uint32_t capacity, const char* fmt, const FmtArg* args,
                        uint32_t count);

// Format(out, capacity, fmt, a, b, ...): FormatV over the given arguments.
template <class... Args>
inline uint32_t Format(char* out, uint32_t capacity, const char* fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatV(out, capacity, fmt, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    return FormatV(out, capacity, fmt, list, sizeof...(Args));
  }
}

template <class... Args>
inline uint32_t FormatCompact(char* out, uint32_t capacity, const char* fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatCompactV(out, capacity, fmt, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    return FormatCompactV(out, capacity, fmt, list, sizeof...(Args));
  }
}
