/*
 * Turns the program's arguments into a launch record. TakeBindOption removes "-bind" and has
 * CommandLineFromArgs join the rest into one text, ParseCommandLine reads that text option by
 * option, and CommandLineProblem words a message from whatever was left unread. The small readers
 * share one cursor, passed as a pointer to the text position, and report failure by returning
 * false. Fields filled before a failure keep their values, so a caller must look at the unread
 * text before using the record.
 */
#include "game/shell/launch_options.h"

#include <new>
#include <vector>

#include "foundation/mem_str.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The terminating zero is not a blank, so the walk ends at the end of the text at the latest.
const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

bool EndOrBlank(char c) { return c == 0 || IsBlank(c); }

// An option name of five characters, any case, followed by the end or a blank.
bool IsOption(const char* p, const char* name) {
  // Five matching characters mean that p[5] is at worst the terminating zero. This test is what
  // refuses "-hostx".
  return StrNICompare(p, name, 5) == 0 && EndOrBlank(p[5]);
}

// One decimal number 0..255 with at most three digits... written as "%d":
// an optional sign and digits, the value checked afterwards.
bool ReadNumber(const char** p, int32_t* out) {
  const char* s = *p;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (*s < '0' || *s > '9') return false;
  int64_t v = 0;
  while (*s >= '0' && *s <= '9') {
    // The value stops growing at 100000 or above, so a long row of digits cannot overflow, yet
    // every digit is still consumed. "1000000" ends as 100000, which the caller refuses for being
    // over 255.
    if (v < 100000) v = v * 10 + (*s - '0');
    ++s;
  }
  *out = static_cast<int32_t>(negative ? -v : v);
  *p = s;
  return true;
}

// "a.b.c.d" with every number in 0..255; on success *p moves past it.
bool ReadAddress(const char** p, uint32_t* out) {
  const char* s = SkipBlanks(*p);
  uint32_t address = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*s != '.') return false;
      // Blanks may follow a dot but not precede it: "1. 2.3.4" is read, "1 .2.3.4" is refused.
      s = SkipBlanks(s + 1);
    }
    int32_t n = 0;
    if (!ReadNumber(&s, &n) || n < 0 || n > 255) return false;
    address = (address << 8) | static_cast<uint32_t>(n);
  }
  *out = address;
  *p = s;
  return true;
}

// Reading stops at the first text that is no address, or after the 16 the record has room for.
// What was read by then is stored and the mode becomes network, even for an empty list; the caller
// finds out whether anything was left over.
void ReadHostList(LaunchOptions* o, const char* p) {
  if (*p != '"') return;
  const char* open = p + 1;
  const char* close = StrChr(open, '"');
  if (!close) return;
  const char* s = open;
  int32_t count = 0;
  while (s < close && count < 16) {
    uint32_t address = 0;
    const char* q = s;
    if (!ReadAddress(&q, &address) || q > close) break;
    o->addresses[count++] = address;
    s = SkipBlanks(q);
  }
  o->addressCount = count;
  o->mode = kLaunchNetwork;
}

// "-name" and a quoted name; on success *p moves past the closing quote.
bool ReadName(LaunchOptions* o, const char** p) {
  const char* s = *p + 5;
  if (!EndOrBlank(*s)) return false;
  s = SkipBlanks(s);
  if (*s != '"') return false;
  const char* close = StrChr(s + 1, '"');
  if (!close) return false;
  // The name is stored before the character after the quote is checked, so "-name "Ann"x" fails
  // but leaves Ann in the record.
  o->playerName.assign(s + 1, close);
  if (!EndOrBlank(close[1])) return false;
  *p = close + 1;
  return true;
}

// "-host" with its quoted list or "-join" with its address; on success *p
// moves past them. The join flag is set once the option's name was read.
bool ReadNetworkOption(LaunchOptions* o, const char** p) {
  const bool join = IsOption(*p, "-join");
  o->join = join ? kLaunchJoin : kLaunchHost;
  const char* s = SkipBlanks(*p + 5);
  if (join) {
    uint32_t address = 0;
    if (!ReadAddress(&s, &address)) return false;
    o->addresses[0] = address;
    o->addressCount = 1;
    // The mode changes once the address was read. After "-join 1.2.3" the join flag is set while
    // the mode is still the front end.
    o->mode = kLaunchNetwork;
    *p = s;
    return EndOrBlank(*s);
  }
  const char* close = *s == '"' ? StrChr(s + 1, '"') : nullptr;
  if (!close) return false;
  ReadHostList(o, s);
  // Every text between the quotes must have been an address.
  const char* q = SkipBlanks(s + 1);
  // ReadHostList gives back a count, not a position, so the same addresses are read again to find
  // where it stopped. Anything but the closing quote there, such as a bad address or a seventeenth
  // one, makes the option fail.
  for (int32_t i = 0; i < o->addressCount; ++i) {
    uint32_t address = 0;
    ReadAddress(&q, &address);
    q = SkipBlanks(q);
  }
  if (q != close || !EndOrBlank(close[1])) return false;
  *p = close + 1;
  return true;
}

}  // namespace

LaunchOptions* ParseCommandLine(const char* text) {
  LaunchOptions* o = new LaunchOptions();
  if (!text) return o;
  const char* p = SkipBlanks(text);
  if (StrNICompare(p, "-edit", 5) == 0) {
    if (EndOrBlank(p[5])) o->mode = kLaunchEditor;
    else o->unread = p;
    return o;
  }
  // "-name" and one of "-host" and "-join", in either order.
  bool named = false;
  for (p = SkipBlanks(p); *p; p = SkipBlanks(p)) {
    const bool name = !named && IsOption(p, "-name");
    const bool network = o->join == kLaunchNeither && (IsOption(p, "-host") || IsOption(p, "-join"));
    const char* at = p;
    // Unknown text and an option given a second time both arrive here with name and network false,
    // and end the parse.
    if (!(name ? ReadName(o, &p) : network && ReadNetworkOption(o, &p))) {
      o->unread = at;
      break;
    }
    named = named || name;
  }
  return o;
}

std::string CommandLineFromArgs(int argc, const char* const* argv) {
  std::string text;
  bool quoteNext = false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) break;
    if (!text.empty()) text += ' ';
    if (quoteNext)
      text += '"' + std::string(argv[i]) + '"';
    else
      text += argv[i];
    quoteNext = StrICompare(argv[i], "-name") == 0 || StrICompare(argv[i], "-host") == 0;
  }
  return text;
}

bool IsMemoryMapCommandLine(const char* text) {
  return text && StrNICompare(text, "-memorymap", 10) == 0;
}

// Both outputs get their results at the very end, so an error return leaves *bind at 0 and
// *commandLine as the caller had it.
std::string TakeBindOption(int argc, const char* const* argv, uint32_t* bind, std::string* commandLine) {
  *bind = 0;
  // The first slot holds the program name, or an empty text, because CommandLineFromArgs starts
  // reading at index 1.
  std::vector<const char*> rest = {argc > 0 && argv[0] ? argv[0] : ""};
  uint32_t found = 0;
  bool value = false;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const char* arg = argv[i];
    if (value || StrICompare(arg, "-bind") != 0) {
      rest.push_back(arg);
      // An argument that is itself a value never announces another one: in "-name -host -bind" the
      // "-host" is the name and "-bind" is an option again.
      value = !value && (StrICompare(arg, "-name") == 0 || StrICompare(arg, "-host") == 0);
      continue;
    }
    if (i + 1 >= argc || !argv[i + 1]) return "-bind needs the address to bind after it (-bind a.b.c.d)";
    const char* p = argv[++i];
    uint32_t address = 0;
    if (!ReadAddress(&p, &address) || *p) return std::string("-bind: not an IPv4 address: ") + argv[i];
    if (found) return "-bind is given twice: each copy of the game binds one address";
    found = address;
  }
  *bind = found;
  *commandLine = CommandLineFromArgs(static_cast<int>(rest.size()), rest.data());
  return std::string();
}

std::string CommandLineProblem(const LaunchOptions& options) {
  if (options.unread.empty()) return std::string();
  std::string at = options.unread;
  // 57 characters and the three dots keep the quoted part at 60.
  if (at.size() > 60) at = at.substr(0, 57) + "...";
  return "cannot read the command line from \"" + at +
         "\" on: the options are -edit (alone), or -name \"player name\", -host \"a.b.c.d ...\" or "
         "-join a.b.c.d, and -bind a.b.c.d, in any order";
}
