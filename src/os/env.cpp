#include "os/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace os {

std::string GetEnv(const char* name) {
  const char* v = name ? std::getenv(name) : nullptr;
  return v ? std::string(v) : std::string();
}

namespace {

std::string HomeDir() {
  std::string home = GetEnv("HOME");
  if (!home.empty()) return home;
  // No HOME (a service account): ask the user database.
  char buf[4096];
  passwd pw;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return std::string();
}

}  // namespace

std::string ConfigDir() {
  // The base directory rules accept only an absolute XDG_CONFIG_HOME.
  std::string xdg = GetEnv("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg + "/dunmarrow";
  std::string home = HomeDir();
  if (home.empty()) return ".config/dunmarrow";
  return home + "/.config/dunmarrow";
}

}  // namespace os
