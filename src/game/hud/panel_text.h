// Texts of the selection panels: the hover descriptions they put into the
// game's help line, formatted through the game's translation table.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/translation_table.h"

// The game's translation table, or an empty one when no game text is
// loaded (patterns are then used as they are).
CTranslationTable* PanelTranslation();

// CTranslationTable::Format of `pattern` through PanelTranslation().
template <class... Args>
char* HudFormat(char* buffer, uint32_t capacity, const char* pattern, const Args&... args) {
  return PanelTranslation()->Format(buffer, capacity, pattern, args...);
}

// A help text of at most 255 bytes (the panels' 256-byte store), cut before
// a UTF-8 character that would not fit whole.
std::string HudHelpText(const std::string& text);
