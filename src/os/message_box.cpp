#include "os/message_box.h"

#include <SDL.h>

#include <cstdio>

#include "os/display.h"

namespace os {

namespace {

void ToStderr(const char* caption, const char* text, const char* why) {
  std::fprintf(stderr, "MessageBox [%s] %s\n", caption, text);
  if (why) std::fprintf(stderr, "(the desktop could not show this message: %s)\n", why);
  std::fflush(stderr);
}

}  // namespace

void ShowMessageBox(const char* caption, const char* text, MessageBoxKind kind) {
  const char* c = caption ? caption : "";
  const char* t = text ? text : "";
  // Headless runs have no desktop; the text goes where tests and logs read it.
  if (HeadlessChosen()) {
    ToStderr(c, t, nullptr);
    return;
  }
  uint32_t flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                   : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
  // Without a display, or when the desktop's dialog helper fails (a missing
  // zenity, for one), the text must not be lost.
  if (SDL_ShowSimpleMessageBox(flags, c, t, nullptr) != 0) ToStderr(c, t, SDL_GetError());
}

}  // namespace os
