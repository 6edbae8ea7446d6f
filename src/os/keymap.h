// Internal to the os layer: translation of SDL's key numbers into Windows
// virtual-key numbers (events.h lists them).
//
// The numeric keypad is recognised by its physical key (scancode) and keeps
// its own numbers whatever NumLock says; keypad Enter is kVkReturn with
// `keypad` set. Keys that carry a character follow the keyboard layout
// (the key that types 'a' is 'A', as on Windows); a layout character outside
// ASCII falls back to the key's position on a US keyboard. Left and right
// Shift, Ctrl and Alt give kVkShift, kVkControl and kVkMenu, `right` telling
// the side.
#pragma once

#include <cstdint>

namespace os {

struct KeyTranslation {
  uint16_t vk = 0;      // 0: a key the game has no number for
  uint16_t ch = 0;      // the key's character without modifiers (KeyCharacter)
  bool keypad = false;
  bool right = false;   // right-hand Shift, Ctrl, Alt or Windows key
};

// `scancode` is an SDL_Scancode, `keycode` an SDL_Keycode.
KeyTranslation TranslateSdlKey(int32_t scancode, int32_t keycode);

}  // namespace os
