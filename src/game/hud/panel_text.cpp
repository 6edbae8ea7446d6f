#include "game/hud/panel_text.h"

#include "text/language.h"

CTranslationTable* PanelTranslation() {
  static CTranslationTable empty;
  return g_gameTranslation ? g_gameTranslation : &empty;
}

std::string HudHelpText(const std::string& text) {
  constexpr size_t kMax = 255;
  if (text.size() <= kMax) return text;
  size_t n = kMax;
  // Back up over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}
