#include "game/shell/launch_options.h"

#include <new>

#include "foundation/mem_str.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

bool EndOrBlank(char c) { return c == 0 || IsBlank(c); }

// An option name of five characters, any case, followed by the end or a blank.
bool IsOption(const char* p, const char* name) {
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

}  // namespace

LaunchOptions* ParseCommandLine(const char* text) {
  LaunchOptions* o = new LaunchOptions();
  if (!text) return o;
  const char* p = SkipBlanks(text);
  if (StrNICompare(p, "-edit", 5) == 0) {
    if (EndOrBlank(p[5])) o->mode = kLaunchEditor;
    return o;
  }
  if (StrNICompare(p, "-name", 5) == 0) {
    if (!EndOrBlank(p[5])) return o;
    p = SkipBlanks(p + 5);
    if (*p != '"') return o;
    const char* close = StrChr(p + 1, '"');
    if (!close) return o;
    o->playerName.assign(p + 1, close);
    if (!EndOrBlank(close[1])) return o;
    p = close + 1;
  }
  p = SkipBlanks(p);
  if (IsOption(p, "-host"))
    o->join = kLaunchHost;
  else if (IsOption(p, "-join"))
    o->join = kLaunchJoin;
  else
    return o;
  p = SkipBlanks(p + 5);
  if (o->join == kLaunchJoin) {
    uint32_t address = 0;
    if (ReadAddress(&p, &address)) {
      o->addresses[0] = address;
      o->addressCount = 1;
      o->mode = kLaunchNetwork;
    }
    return o;
  }
  ReadHostList(o, p);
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
