// The running program's own identity and its installation record.
//
// ProgramPath answers the executable's full path (from /proc/self/exe). The
// installation record replaces the system registry: values live in
// "registry.ini" in ConfigDir() (env.h), one ini section per key, written to
// a temporary file and renamed over the old one so a failed write leaves the
// old record as it was.
#pragma once

#include <string>

namespace os {

// Full path of the running executable, or empty when it cannot be read.
std::string ProgramPath();

// Stores `name`=`value` in section `key` of registry.ini, creating the
// configuration folder when needed. False when the file cannot be written.
bool WriteRegistryValue(const char* key, const char* name, const char* value);
// The stored value, or empty when the file, section or name is missing.
std::string ReadRegistryValue(const char* key, const char* name);

}  // namespace os
