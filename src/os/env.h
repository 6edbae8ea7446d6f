// The program's environment: variables and standard folders.
#pragma once

#include <string>

namespace os {

// Value of an environment variable, or empty.
std::string GetEnv(const char* name);
// $XDG_CONFIG_HOME/dunmarrow, else ~/.config/dunmarrow (not created here).
std::string ConfigDir();

}  // namespace os
