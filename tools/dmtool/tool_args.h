// The command line of a dmtool command: positional words and options, read
// by one parser for every command, so that each wrong argument is answered
// the same way: "dmtool: COMMAND: WHICH: WHY" on standard error, status 2
// (ToolUsageError), never a silent exit.
//
// A command lists its options in a table of ToolOption rows; ParseToolArgs
// walks the arguments once, hands each option its values and collects the
// other words in order. A word is an option when it starts with "--" or with
// '-' and a letter ("-5" is a value); a lone "--" ends the options, so that
// a positional word may start with '-'.
//
// Files named on the command line mean what they mean to the shell that ran
// the tool: ToolPathOption makes them absolute from the working folder when
// the arguments are read, before a command moves into a game folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"

struct ToolOption {
  // "--ticks"
  std::string name;
  // The words of its value, for messages: "" for a flag, "N", "T FILE",
  // "T MAP [ENTRY]". A word in brackets is optional: it is taken when the
  // next argument is there and is not an option.
  std::string values;
  // Takes the values (as many as given); answers why they are wrong, or ""
  // when they are taken.
  std::function<std::string(const ToolArgs& values)> take;
};

// Reads args[first...] by the table. Each option may be given more than
// once (the last value counts, unless its take function gathers them).
// Every other word goes to *positional in order. Answers 0, or 2 after
// ToolUsageError printed one of
//   "--bogus: unknown option"
//   "--ticks: expects N"              (a value is missing)
//   "--ticks: not a number of ticks"  (the take function's answer)
int ParseToolArgs(const ToolArgs& args, size_t first, const std::vector<ToolOption>& options,
                  ToolArgs* positional);

// A command without options: its words after args[first] must number from
// `least` to `most` (CheckPositional); an option-like word is unknown.
int ParseToolWords(const ToolArgs& args, size_t first, size_t least, size_t most, const std::string& usage,
                   ToolArgs* words);

// Checks the count of positional words: "expects USAGE" when there are
// fewer than `least`, "unexpected argument 'WORD'" for the first word past
// `most`. Answers 0 or 2 (after ToolUsageError).
int CheckPositional(const ToolArgs& positional, size_t least, size_t most, const std::string& usage);

// A whole number written in decimal or as 0x and hex digits, with an
// optional '-', nothing before or after, between min and max inclusive.
// False (out untouched) for anything else, overflow included.
bool ParseToolInteger(const std::string& text, int64_t min, int64_t max, int64_t* out);
// Two such numbers joined by `separator` ("3x2", "10,20"), each in range.
bool ParseToolPair(const std::string& text, char separator, int64_t min, int64_t max, int64_t* a,
                   int64_t* b);

// Table rows for the common kinds of option.
ToolOption ToolFlagOption(const std::string& name, bool* on);
ToolOption ToolTextOption(const std::string& name, const std::string& value, std::string* out);
// A file or folder path, stored absolute (relative to the working folder at
// the time the arguments are read); "" is refused with "expects VALUE".
ToolOption ToolPathOption(const std::string& name, const std::string& value, std::string* out);
// A whole number from min to max into *out (an integer type holding that
// range); `why` is the message for anything else ("not a number of ticks").
template <typename T>
ToolOption ToolIntegerOption(const std::string& name, const std::string& value, int64_t min, int64_t max,
                             const std::string& why, T* out) {
  return {name, value, [=](const ToolArgs& v) {
            int64_t n = 0;
            if (!ParseToolInteger(v[0], min, max, &n)) return why;
            *out = static_cast<T>(n);
            return std::string();
          }};
}
// Two numbers joined by `separator` (--size WxH, --view X,Y), each from min
// to max.
template <typename T>
ToolOption ToolPairOption(const std::string& name, const std::string& value, char separator, int64_t min,
                          int64_t max, const std::string& why, T* a, T* b) {
  return {name, value, [=](const ToolArgs& v) {
            int64_t first = 0, second = 0;
            if (!ParseToolPair(v[0], separator, min, max, &first, &second)) return why;
            *a = static_cast<T>(first);
            *b = static_cast<T>(second);
            return std::string();
          }};
}

// The absolute form of a path given on the command line (as the shell means
// it); the text unchanged when it cannot be made absolute.
std::string ToolAbsolutePath(const std::string& path);
