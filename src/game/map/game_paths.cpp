/*
 * Scans a relative path once, element by element, with both slash kinds as separators.
 */
#include "game/map/game_paths.h"

#include "foundation/object.h"

const char* CheckGamePath(const char* path) {
  if (!path) return ERR_BADPARAMS;
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  if (sep(path[0])) return ERR_ACCESSDENIED;
  if (path[0] && path[1] == ':') return ERR_ACCESSDENIED;
  const char* element = path;
  for (const char* p = path;; ++p) {
    // The terminator closes an element too, so a trailing ".." is also refused.
    if (*p == 0 || sep(*p)) {
      if (p - element == 2 && element[0] == '.' && element[1] == '.') return ERR_ACCESSDENIED;
      if (*p == 0) break;
      element = p + 1;
    }
  }
  return nullptr;
}
