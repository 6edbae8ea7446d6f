// The environment lines of a `dmtool game run` (--env PREFIX).
#pragma once

#include <string>

// Asks for the lines of the entries whose key starts with `prefix` (the
// empty prefix: every entry).
void SetEnvLinesPrefix(const std::string& prefix);

// When asked for: per entry of the game's environment whose key starts with
// the prefix, in key order, "env KEY = "VALUE"" (the value as it is, quotes
// and line breaks included). Nothing otherwise.
void PrintEnvLines();
