/*
 * Turns a command's arguments into option values and positional words. The parser looks each
 * option up in the caller's table, works out from its value description how many words follow, and
 * passes them to the row's take function, which checks and stores them. The row builders supply
 * those functions for flags, text and paths, and the number parsers are strict, so a bad value
 * becomes a usage error.
 */
#include "tool_args.h"

#include <cctype>
#include <filesystem>

namespace {

// A lone "-" is a value, like "-5". The cast keeps bytes above 127 from reaching isalpha as
// negative numbers, which is undefined.
bool IsOption(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  return word[1] == '-' || std::isalpha(static_cast<unsigned char>(word[1]));
}

// The words of a value description: required ones, then bracketed ones.
void CountValues(const std::string& values, size_t* required, size_t* optional) {
  *required = *optional = 0;
  // "T MAP [ENTRY]" gives two required and one optional. After the last word `at` becomes npos,
  // and the next search from there ends the loop.
  size_t at = 0;
  while ((at = values.find_first_not_of(' ', at)) != std::string::npos) {
    (values[at] == '[' ? *optional : *required) += 1;
    at = values.find(' ', at);
  }
}

const ToolOption* FindOption(const std::vector<ToolOption>& options, const std::string& name) {
  for (const ToolOption& o : options)
    if (o.name == name) return &o;
  return nullptr;
}

}  // namespace

int ParseToolArgs(const ToolArgs& args, size_t first, const std::vector<ToolOption>& options,
                  ToolArgs* positional) {
  bool optionsEnded = false;
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (optionsEnded || !IsOption(word)) {
      positional->push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const ToolOption* option = FindOption(options, word);
    if (!option) return ToolUsageError(word + ": unknown option");
    size_t required = 0, optional = 0;
    CountValues(option->values, &required, &optional);
    // Required words are taken even if they look like options: a "--out" needing one value takes a
    // following "--game" as that value.
    if (args.size() - i - 1 < required) return ToolUsageError(word + ": expects " + option->values);
    ToolArgs values(args.begin() + static_cast<ptrdiff_t>(i + 1),
                    args.begin() + static_cast<ptrdiff_t>(i + 1 + required));
    i += required;
    // Optional words stop at the first option-like argument, which the outer loop then reads as
    // the next option.
    for (size_t k = 0; k < optional && i + 1 < args.size() && !IsOption(args[i + 1]); ++k)
      values.push_back(args[++i]);
    const std::string why = option->take(values);
    if (!why.empty()) return ToolUsageError(word + ": " + why);
  }
  return 0;
}

int CheckPositional(const ToolArgs& positional, size_t least, size_t most, const std::string& usage) {
  if (positional.size() < least) return ToolUsageError("expects " + usage);
  if (positional.size() > most) return ToolUsageError("unexpected argument '" + positional[most] + "'");
  return 0;
}

int ParseToolWords(const ToolArgs& args, size_t first, size_t least, size_t most, const std::string& usage,
                   ToolArgs* words) {
  if (int status = ParseToolArgs(args, first, {}, words)) return status;
  return CheckPositional(*words, least, most, usage);
}

bool ParseToolInteger(const std::string& text, int64_t min, int64_t max, int64_t* out) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++at;
  unsigned base = 10;
  // At least one character must follow the prefix. A bare "0x" stays decimal and is refused at the
  // 'x'.
  if (text.size() > at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  if (at == text.size()) return false;
  // Magnitudes up to 2^63 fit; anything larger is out of every range.
  const uint64_t limit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    unsigned digit;
    if (std::isdigit(c)) digit = c - '0';
    else if (base == 16 && std::isxdigit(c)) digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
    else return false;
    // Tested before multiplying, so the magnitude can't wrap. After 922337203685477580 a digit 8
    // gives exactly 2^63 and passes, while a 9 is refused.
    if (magnitude > (limit - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  // 2^63 itself exists only as a negative number. Negating in unsigned arithmetic below reaches
  // INT64_MIN without signed overflow.
  if (!negative && magnitude == limit) return false;
  const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

bool ParseToolPair(const std::string& text, char separator, int64_t min, int64_t max, int64_t* a,
                   int64_t* b) {
  // Splits at the first separator. Both halves are parsed into locals, so a bad second number
  // leaves *a and *b untouched.
  const size_t at = text.find(separator);
  int64_t first = 0, second = 0;
  if (at == std::string::npos || !ParseToolInteger(text.substr(0, at), min, max, &first) ||
      !ParseToolInteger(text.substr(at + 1), min, max, &second))
    return false;
  *a = first;
  *b = second;
  return true;
}

ToolOption ToolFlagOption(const std::string& name, bool* on) {
  // The row keeps the pointer, so the caller's variable must outlive the parsing.
  return {name, "", [on](const ToolArgs&) {
            *on = true;
            return std::string();
          }};
}

ToolOption ToolTextOption(const std::string& name, const std::string& value, std::string* out) {
  // v[0] exists only if `value` names at least one required word; the parser guarantees no more
  // than that count.
  return {name, value, [out](const ToolArgs& v) {
            *out = v[0];
            return std::string();
          }};
}

ToolOption ToolPathOption(const std::string& name, const std::string& value, std::string* out) {
  return {name, value, [out, value](const ToolArgs& v) {
            if (v[0].empty()) return "expects " + value;
            *out = ToolAbsolutePath(v[0]);
            return std::string();
          }};
}

std::string ToolAbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Normalizing works on the text alone: "a/../b" becomes "b" without following links, and the
  // path need not exist.
  return ec ? path : absolute.lexically_normal().string();
}
