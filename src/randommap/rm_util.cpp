/*
 * Reads attribute values for the generator's files and decides which file names they may use. The
 * number readers take their text from RmAttrText, so all of them share its case-blind name match
 * and its unescaping, and leave the output alone when they return false.
 */
#include "randommap/rm_util.h"

#include <charconv>
#include <cstring>

#include "foundation/xml_handler.h"
#include "foundation/xml_reader.h"

namespace {
RandomMapTraceSink g_traceSink = nullptr;
}

void SetRandomMapTraceSink(RandomMapTraceSink sink) { g_traceSink = sink; }
RandomMapTraceSink GetRandomMapTraceSink() { return g_traceSink; }

bool RmAttrText(const XmlElement* e, const char* name, std::string* out) {
  // The last attribute of the name wins.
  const char* found = nullptr;
  for (uint32_t i = 0; i < e->attributeCount; ++i) {
    if (strcasecmp(e->attributes[i].name, name) == 0) found = e->attributes[i].value;
  }
  if (!found) return false;
  *out = XmlUnescape(found);
  return true;
}

bool RmAttrInt(const XmlElement* e, const char* name, int64_t* out) {
  std::string text;
  if (!RmAttrText(e, name, &text)) return false;
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Digits are taken only while the value is below 10^11, so it never exceeds 999999999999 and
    // cannot overflow. Further digits are read but dropped: 10^12 written out reads as 10^11.
    if (v < 100000000000LL) v = v * 10 + (*p - '0');
  }
  *out = negative ? -v : v;
  return true;
}

bool RmAttrFloat(const XmlElement* e, const char* name, float* out) {
  std::string text;
  if (!RmAttrText(e, name, &text)) return false;
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  // std::from_chars accepts a minus sign but no plus, so the plus is stepped over here. Text after
  // the number is ignored.
  if (p < end && *p == '+') ++p;
  float v = 0;
  auto r = std::from_chars(p, end, v);
  if (r.ec != std::errc()) return false;
  *out = v;
  return true;
}

bool RmSafePath(const std::string& path) {
  if (path.empty()) return true;
  if (path[0] == '/' || path[0] == '\\') return false;
  if (path.size() > 1 && path[1] == ':') return false;
  // Checks each element between slashes of either kind. "maps/../x" fails at its second element,
  // while "..x" passes because it is longer than two characters.
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}
