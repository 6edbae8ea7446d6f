// Fuzz entry point: the program's command line. The bytes, split at zero
// bytes, are the arguments after the program path; they are joined as main
// joins them (CommandLineFromArgs) and parsed (ParseCommandLine), and the
// bytes up to the first zero are parsed as a command-line text of their own.
// Whatever the text, the options stay within their ranges.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/shell/launch_options.h"

namespace {

void Check(const char* text) {
  LaunchOptions* o = ParseCommandLine(text);
  if (o->addressCount < 0 || o->addressCount > 16) std::abort();
  if (o->mode < kLaunchEditor || o->mode > kLaunchFrontEnd) std::abort();
  if (o->join < kLaunchHost || o->join > kLaunchNeither) std::abort();
  if (o->mode == kLaunchNetwork && o->join == kLaunchNeither) std::abort();
  if (o->playerName.find('"') != std::string::npos) std::abort();
  delete o;
  IsMemoryMapCommandLine(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = {"dunmarrow"};
  size_t from = 0;
  for (;;) {
    const size_t zero = bytes.find('\0', from);
    args.push_back(bytes.substr(from, zero == std::string::npos ? std::string::npos : zero - from));
    if (zero == std::string::npos) break;
    from = zero + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  const std::string line = CommandLineFromArgs(static_cast<int>(argv.size()), argv.data());
  Check(line.c_str());
  Check(bytes.c_str());
  Check(nullptr);
  return 0;
}
