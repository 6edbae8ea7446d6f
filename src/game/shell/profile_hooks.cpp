/*
 * Keeps one shared hook set; a null name hook or null result reads as empty.
 */
#include "game/shell/profile_hooks.h"

ProfileHooks& GetProfileHooks() {
  static ProfileHooks hooks;
  return hooks;
}

std::string CurrentProfileName() {
  const char* name = GetProfileHooks().name ? GetProfileHooks().name() : nullptr;
  return name ? std::string(name) : std::string();
}
