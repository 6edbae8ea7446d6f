/*
 * Turns an SDL key into a virtual-key number by up to three lookups, where 0 means not found and
 * the first other value wins: a table of fixed positions, then the character the layout gives,
 * then the position on a US keyboard. The key's character is worked out afterwards and separately,
 * so it can differ from the number. The tables are constant and no state is kept between calls.
 */
#include "os/keymap.h"

#include <SDL.h>

#include "os/events.h"

namespace os {

namespace {

// Pairs a physical key with its number; several scancodes may share one number, as both Shift keys
// do.
struct ScanEntry {
  int32_t scancode;
  uint16_t vk;
};

// Keys recognised by position: the keypad and the keys without a character.
const ScanEntry kByScancode[] = {
    {SDL_SCANCODE_KP_0, kVkNumpad0}, {SDL_SCANCODE_KP_1, kVkNumpad0 + 1},
    {SDL_SCANCODE_KP_2, kVkNumpad0 + 2}, {SDL_SCANCODE_KP_3, kVkNumpad0 + 3},
    {SDL_SCANCODE_KP_4, kVkNumpad0 + 4}, {SDL_SCANCODE_KP_5, kVkNumpad0 + 5},
    {SDL_SCANCODE_KP_6, kVkNumpad0 + 6}, {SDL_SCANCODE_KP_7, kVkNumpad0 + 7},
    {SDL_SCANCODE_KP_8, kVkNumpad0 + 8}, {SDL_SCANCODE_KP_9, kVkNumpad0 + 9},
    {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply}, {SDL_SCANCODE_KP_PLUS, kVkAdd},
    {SDL_SCANCODE_KP_MINUS, kVkSubtract}, {SDL_SCANCODE_KP_PERIOD, kVkDecimal},
    {SDL_SCANCODE_KP_DECIMAL, kVkDecimal}, {SDL_SCANCODE_KP_DIVIDE, kVkDivide},
    {SDL_SCANCODE_KP_COMMA, kVkSeparator}, {SDL_SCANCODE_KP_ENTER, kVkReturn},
    {SDL_SCANCODE_KP_CLEAR, kVkClear},
    {SDL_SCANCODE_RETURN, kVkReturn}, {SDL_SCANCODE_RETURN2, kVkReturn},
    {SDL_SCANCODE_ESCAPE, kVkEscape}, {SDL_SCANCODE_BACKSPACE, kVkBack},
    {SDL_SCANCODE_TAB, kVkTab}, {SDL_SCANCODE_SPACE, kVkSpace},
    {SDL_SCANCODE_CAPSLOCK, kVkCapital}, {SDL_SCANCODE_PRINTSCREEN, kVkSnapshot},
    {SDL_SCANCODE_SCROLLLOCK, kVkScroll}, {SDL_SCANCODE_PAUSE, kVkPause},
    {SDL_SCANCODE_INSERT, kVkInsert}, {SDL_SCANCODE_HOME, kVkHome},
    {SDL_SCANCODE_PAGEUP, kVkPrior}, {SDL_SCANCODE_DELETE, kVkDelete},
    {SDL_SCANCODE_END, kVkEnd}, {SDL_SCANCODE_PAGEDOWN, kVkNext},
    {SDL_SCANCODE_RIGHT, kVkRight}, {SDL_SCANCODE_LEFT, kVkLeft},
    {SDL_SCANCODE_DOWN, kVkDown}, {SDL_SCANCODE_UP, kVkUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, kVkNumLock}, {SDL_SCANCODE_APPLICATION, kVkApps},
    {SDL_SCANCODE_HELP, kVkHelp}, {SDL_SCANCODE_SELECT, kVkSelect},
    {SDL_SCANCODE_CLEAR, kVkClear}, {SDL_SCANCODE_SLEEP, kVkSleep},
    {SDL_SCANCODE_LCTRL, kVkControl}, {SDL_SCANCODE_RCTRL, kVkControl},
    {SDL_SCANCODE_LSHIFT, kVkShift}, {SDL_SCANCODE_RSHIFT, kVkShift},
    {SDL_SCANCODE_LALT, kVkMenu}, {SDL_SCANCODE_RALT, kVkMenu},
    {SDL_SCANCODE_LGUI, kVkLWin}, {SDL_SCANCODE_RGUI, kVkRWin},
    {SDL_SCANCODE_NONUSBACKSLASH, kVkOem102},
};

// The character is compared with the SDL keycode, so it has to be the one the key gives without
// Shift.
struct CharEntry {
  char ch;
  uint16_t vk;
};

// Punctuation keys by the character they type (US names of the OEM keys).
const CharEntry kByChar[] = {
    {';', kVkOem1}, {'=', kVkOemPlus}, {',', kVkOemComma}, {'-', kVkOemMinus},
    {'.', kVkOemPeriod}, {'/', kVkOem2}, {'`', kVkOem3}, {'[', kVkOem4},
    {'\\', kVkOem5}, {']', kVkOem6}, {'\'', kVkOem7},
};

// Positions of the character keys on a US keyboard.
const ScanEntry kUsPositions[] = {
    {SDL_SCANCODE_MINUS, kVkOemMinus}, {SDL_SCANCODE_EQUALS, kVkOemPlus},
    {SDL_SCANCODE_LEFTBRACKET, kVkOem4}, {SDL_SCANCODE_RIGHTBRACKET, kVkOem6},
    {SDL_SCANCODE_BACKSLASH, kVkOem5}, {SDL_SCANCODE_NONUSHASH, kVkOem5},
    {SDL_SCANCODE_SEMICOLON, kVkOem1}, {SDL_SCANCODE_APOSTROPHE, kVkOem7},
    {SDL_SCANCODE_GRAVE, kVkOem3}, {SDL_SCANCODE_COMMA, kVkOemComma},
    {SDL_SCANCODE_PERIOD, kVkOemPeriod}, {SDL_SCANCODE_SLASH, kVkOem2},
};

// SDL's keypad scancodes are not contiguous: two ranges hold most of them, while the comma and
// equals keys lie outside both and are tested singly.
bool IsKeypadScancode(int32_t sc) {
  return (sc >= SDL_SCANCODE_KP_DIVIDE && sc <= SDL_SCANCODE_KP_PERIOD) ||
         (sc >= SDL_SCANCODE_KP_00 && sc <= SDL_SCANCODE_KP_HEXADECIMAL) ||
         sc == SDL_SCANCODE_KP_COMMA || sc == SDL_SCANCODE_KP_EQUALS;
}

uint16_t FromCharacter(int32_t keycode) {
  // SDL names letter keys by their lower-case character, while virtual-key numbers are the
  // upper-case ASCII codes: 'a' (97) becomes 'A' (65). Digits are the same in both.
  if (keycode >= 'a' && keycode <= 'z') return uint16_t(keycode - 'a' + 'A');
  if (keycode >= '0' && keycode <= '9') return uint16_t(keycode);
  for (const CharEntry& e : kByChar)
    if (e.ch == keycode) return e.vk;
  // Reached, for example, when the top-row 1 key types '&' in a French layout; TranslateSdlKey
  // then tries the position and gets '1'.
  return 0;
}

uint16_t FromUsPosition(int32_t sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return uint16_t('A' + sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return uint16_t('1' + sc - SDL_SCANCODE_1);
  // SDL numbers the 0 key after 9, as on the keyboard's top row, so the offset from '1' above
  // cannot produce it.
  if (sc == SDL_SCANCODE_0) return '0';
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return uint16_t(kVkF1 + sc - SDL_SCANCODE_F1);
  // F13 does not follow F12 in SDL's scancodes, though the virtual-key numbers run on: F13 becomes
  // kVkF1 + 12.
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24)
    return uint16_t(kVkF1 + 12 + sc - SDL_SCANCODE_F13);
  for (const ScanEntry& e : kUsPositions)
    if (e.scancode == sc) return e.vk;
  return 0;
}

}  // namespace

KeyTranslation TranslateSdlKey(int32_t scancode, int32_t keycode) {
  KeyTranslation t;
  // Depends on the scancode alone, so it can be true even when no lookup finds a number.
  t.keypad = IsKeypadScancode(scancode);
  t.right = scancode == SDL_SCANCODE_RSHIFT || scancode == SDL_SCANCODE_RCTRL ||
            scancode == SDL_SCANCODE_RALT || scancode == SDL_SCANCODE_RGUI;
  for (const ScanEntry& e : kByScancode) {
    if (e.scancode == scancode) {
      t.vk = e.vk;
      break;
    }
  }
  // The layout goes before the US position: where the key at the US Q position types 'a', the
  // result is 'A' and not 'Q'.
  if (t.vk == 0) t.vk = FromCharacter(keycode);
  if (t.vk == 0) t.vk = FromUsPosition(scancode);
  // The layout's character when it is plain ASCII, else the table's.
  if (!t.keypad && keycode >= 32 && keycode < 127) {
    // Only letters change, to upper case; ';' or '&' passes through as typed, even when the number
    // came from the key's position.
    t.ch = uint16_t(keycode >= 'a' && keycode <= 'z' ? keycode - 'a' + 'A' : keycode);
  } else {
    // Keypad keys come here whatever their keycode, as do keys whose keycode is outside 32 to 126,
    // so their character follows from the number found above, which may be 0.
    t.ch = KeyCharacter(t.vk);
  }
  return t;
}

}  // namespace os
