#include "os/message_box.h"

#include <SDL.h>

#include <cstdio>

#include "os/display.h"

namespace os {

void ShowMessageBox(const char* caption, const char* text, MessageBoxKind kind) {
  const char* c = caption ? caption : "";
  const char* t = text ? text : "";
  std::fprintf(stderr, "MessageBox [%s] %s\n", c, t);
  std::fflush(stderr);
  if (IsHeadless()) return;
  uint32_t flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                   : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
  SDL_ShowSimpleMessageBox(flags, c, t, nullptr);
}

}  // namespace os
