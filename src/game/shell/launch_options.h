// Launch options: what the command line asks the program to start with.
//
//   -edit                          start in the editor (nothing after it is read)
//   -name "player name"            the local player's name
//   -host "a.b.c.d a.b.c.d ..."    host a network game on up to 16 local addresses
//   -join a.b.c.d                  join the network game at that address
//   -bind a.b.c.d                  the one local address of every socket
//
// "-name" and one of "-host" and "-join" come in either order. "-bind" may
// stand anywhere: the program's entry takes it out (TakeBindOption) before
// the rest is parsed. "-memorymap" (only as the very first text) is tested
// by the application main itself. Text that does not follow the syntax
// leaves the record as far as it was filled and is kept as unread; the
// program's entry refuses such a command line with CommandLineProblem.
#pragma once

#include <cstdint>
#include <string>

enum : int32_t { kLaunchEditor = 0, kLaunchNetwork = 1, kLaunchFrontEnd = 2 };
enum : int32_t { kLaunchHost = 0, kLaunchJoin = 1, kLaunchNeither = 2 };

struct LaunchOptions {
  int32_t mode = kLaunchFrontEnd;
  std::string playerName;
  int32_t join = kLaunchNeither;
  uint32_t addresses[16] = {};  // a.b.c.d = a << 24 | b << 16 | c << 8 | d
  int32_t addressCount = 0;
  // The text from the option that could not be read on; empty when every
  // option was read (after "-edit" nothing is read, and nothing is unread).
  std::string unread;
};

// Parses the command-line text (the text after the program path). Null text
// gives the defaults. The caller owns the result.
LaunchOptions* ParseCommandLine(const char* text);

// The command-line text of main's arguments (argv[1] on): the arguments
// joined by blanks, with the value after "-name" and after "-host" put back
// between the double quotes the shell removed.
std::string CommandLineFromArgs(int argc, const char* const* argv);

// True when the text begins with "-memorymap" in any letter case.
bool IsMemoryMapCommandLine(const char* text);

// Takes "-bind a.b.c.d" out of main's arguments, wherever it stands (the
// values after "-name" and "-host" are never options): its address in
// *bind (a << 24 | b << 16 | c << 8 | d, 0 without -bind) and the command
// line of the other arguments (CommandLineFromArgs) in *commandLine. A
// "-bind" without an address after it, or given twice, gives the message
// that says so (and *bind 0); else the result is empty.
std::string TakeBindOption(int argc, const char* const* argv, uint32_t* bind, std::string* commandLine);

// What is wrong with a command line whose options were not all read (the
// unread text and the options the program knows); empty when all were.
std::string CommandLineProblem(const LaunchOptions& options);
