/*
 * Feeds SDL scancode and keycode pairs to TranslateSdlKey and compares the result with values
 * written out by hand. A table covers the virtual key, the character and the keypad flag; two
 * shorter tests cover the right-hand flag and keys that have no virtual key. The last test hands
 * virtual keys straight to KeyCharacter, with no SDL key involved. The tests share no state, so
 * they can run in any order.
 */
#include "os/keymap.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "os/events.h"

namespace os {
namespace {

// One row: the pair SDL reports for a key, then the three results expected for it. Rows are filled
// by position, and vk and ch have the same type, so swapping those two would still compile.
struct KeyCase {
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  uint16_t vk;
  // Letters are expected in upper case ('A' for SDLK_a). 0 means the key has no character, as for
  // Home or F1, while Return, Escape, Backspace and Tab give 13, 27, 8 and 9.
  uint16_t ch;
  // Tells the keypad's Enter from the main Return, since both give kVkReturn and 13.
  bool keypad;
};

// The rows where scancode and keycode disagree settle which one wins. On the main keys it is the
// keycode: position Q with SDLK_a gives 'A'. On the keypad it is the scancode: KP_7 with SDLK_HOME
// still gives kVkNumpad0 + 7, not kVkHome.
TEST(KeyMap, TranslatesSdlKeysToVirtualKeys) {
  const KeyCase cases[] = {
      // Letters and digits follow the layout's character.
      {SDL_SCANCODE_A, SDLK_a, 'A', 'A', false},
      {SDL_SCANCODE_Q, SDLK_a, 'A', 'A', false},  // AZERTY: the Q key types 'a'
      {SDL_SCANCODE_Z, SDLK_z, 'Z', 'Z', false},
      {SDL_SCANCODE_1, SDLK_1, '1', '1', false},
      {SDL_SCANCODE_0, SDLK_0, '0', '0', false},
      // A layout character outside ASCII falls back to the US position.
      {SDL_SCANCODE_2, 0xE9, '2', '2', false},
      // The keypad keeps its own numbers, apart from the main keys.
      {SDL_SCANCODE_KP_0, SDLK_KP_0, kVkNumpad0, '0', true},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, kVkNumpad0 + 7, '7', true},
      {SDL_SCANCODE_KP_7, SDLK_HOME, kVkNumpad0 + 7, '7', true},  // NumLock off
      {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, kVkAdd, '+', true},
      {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, kVkSubtract, '-', true},
      {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, kVkMultiply, '*', true},
      {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, kVkDivide, '/', true},
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, kVkDecimal, '.', true},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, kVkReturn, 13, true},
      // Main keys that have keypad twins stay main keys.
      {SDL_SCANCODE_MINUS, SDLK_MINUS, kVkOemMinus, '-', false},
      {SDL_SCANCODE_EQUALS, SDLK_EQUALS, kVkOemPlus, '=', false},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, kVkReturn, 13, false},
      {SDL_SCANCODE_HOME, SDLK_HOME, kVkHome, 0, false},
      {SDL_SCANCODE_END, SDLK_END, kVkEnd, 0, false},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, kVkDelete, 0, false},
      {SDL_SCANCODE_INSERT, SDLK_INSERT, kVkInsert, 0, false},
      {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, kVkPrior, 0, false},
      {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, kVkNext, 0, false},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, kVkLeft, 0, false},
      {SDL_SCANCODE_UP, SDLK_UP, kVkUp, 0, false},
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, kVkRight, 0, false},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, kVkDown, 0, false},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, kVkEscape, 27, false},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, kVkBack, 8, false},
      {SDL_SCANCODE_TAB, SDLK_TAB, kVkTab, 9, false},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, kVkSpace, ' ', false},
      {SDL_SCANCODE_F1, SDLK_F1, kVkF1, 0, false},
      {SDL_SCANCODE_F12, SDLK_F12, kVkF1 + 11, 0, false},
      {SDL_SCANCODE_F13, SDLK_F13, kVkF1 + 12, 0, false},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, kVkShift, 0, false},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, kVkControl, 0, false},
      {SDL_SCANCODE_LALT, SDLK_LALT, kVkMenu, 0, false},
      {SDL_SCANCODE_PAUSE, SDLK_PAUSE, kVkPause, 0, false},
      {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, kVkCapital, 0, false},
      {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, kVkNumLock, 0, false},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, kVkOem1, ';', false},
      {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, kVkOem7, '\'', false},
      {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, kVkOem3, '`', false},
      {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, kVkOem4, '[', false},
      {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, kVkOem5, '\\', false},
      {SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, kVkOem6, ']', false},
      {SDL_SCANCODE_COMMA, SDLK_COMMA, kVkOemComma, ',', false},
      {SDL_SCANCODE_PERIOD, SDLK_PERIOD, kVkOemPeriod, '.', false},
      {SDL_SCANCODE_SLASH, SDLK_SLASH, kVkOem2, '/', false},
      {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, kVkOem102, '<', false},
  };
  for (const KeyCase& c : cases) {
    KeyTranslation t = TranslateSdlKey(c.scancode, c.keycode);
    // EXPECT instead of ASSERT lets the loop go on, so one run reports all the rows that fail. The
    // scancode name points to the row; the two KP_7 rows print the same name.
    EXPECT_EQ(t.vk, c.vk) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(t.ch, c.ch) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(t.keypad, c.keypad) << SDL_GetScancodeName(c.scancode);
  }
}

// The table expects plain kVkControl for the right Ctrl key, so the side of a modifier has to be
// read from this separate flag.
TEST(KeyMap, RightHandModifiersAreMarked) {
  EXPECT_TRUE(TranslateSdlKey(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT).right);
  EXPECT_TRUE(TranslateSdlKey(SDL_SCANCODE_RALT, SDLK_RALT).right);
  EXPECT_FALSE(TranslateSdlKey(SDL_SCANCODE_LCTRL, SDLK_LCTRL).right);
}

TEST(KeyMap, UnknownKeysGiveZero) {
  EXPECT_EQ(TranslateSdlKey(SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN).vk, 0);
  // A real key that has no translation gives 0 too, just like SDL's own unknown key.
  EXPECT_EQ(TranslateSdlKey(SDL_SCANCODE_AUDIONEXT, SDLK_AUDIONEXT).vk, 0);
}

TEST(KeyMap, KeyCharacterTable) {
  EXPECT_EQ(KeyCharacter('Q'), 'Q');
  // Keypad digits count up from kVkNumpad0, so adding 3 gives the key for '3'.
  EXPECT_EQ(KeyCharacter(kVkNumpad0 + 3), '3');
  EXPECT_EQ(KeyCharacter(kVkOemMinus), '-');
  EXPECT_EQ(KeyCharacter(kVkReturn), 13);
  EXPECT_EQ(KeyCharacter(kVkF1), 0);
  EXPECT_EQ(KeyCharacter(kVkShift), 0);
}

}  // namespace
}  // namespace os
