// Small helpers shared by the generator's readers: attribute values read
// without the C locale, the confined path check of data-named files, and the
// trace sink of the generator's progress lines.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/log.h"

struct XmlElement;

// The attribute's value XML-unescaped, or null when absent.
bool RmAttrText(const XmlElement* e, const char* name, std::string* out);
// The leading decimal number of the value with an optional sign (a value
// without digits reads as 0); false when the attribute is absent.
bool RmAttrInt(const XmlElement* e, const char* name, int64_t* out);
// A decimal floating-point value; false (and no change) when absent or when
// it does not scan.
bool RmAttrFloat(const XmlElement* e, const char* name, float* out);

// True for a relative path without a ".." element (files named by data,
// settings or peers stay inside the game folder).
bool RmSafePath(const std::string& path);

// Progress lines of the generator go to DebugTrace; a tool may also route
// them to a sink of its own (`dmtool map random --trace`).
using RandomMapTraceSink = void (*)(const char* line);
void SetRandomMapTraceSink(RandomMapTraceSink sink);
RandomMapTraceSink GetRandomMapTraceSink();

template <class... Args>
void RmTrace(const char* fmt, const Args&... args) {
  DebugTrace(fmt, args...);
  if (RandomMapTraceSink sink = GetRandomMapTraceSink()) sink(DebugTraceText());
}

// Cosine and sine of a x 0.01 radians for a = 0 .. kRmAngleSteps - 1 (other
// values wrap around), from a constant table so that every machine places
// objects at the same angles.
constexpr int32_t kRmAngleSteps = 628;
double RmCos(int32_t a);
double RmSin(int32_t a);
