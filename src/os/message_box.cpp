#include "os/message_box.h"

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "os/display.h"
#include "os/message_window.h"
#include "os/quit_signal.h"
#include "os/time.h"
#include "os/video_internal.h"

namespace os {

namespace {

void ToStderr(const char* caption, const char* text, const char* why) {
  std::fprintf(stderr, "MessageBox [%s] %s\n", caption, text);
  if (why) std::fprintf(stderr, "(the desktop could not show this message: %s)\n", why);
  std::fflush(stderr);
}

// Shows the desktop's box in this process and waits until it is closed.
void ShowHere(const char* caption, const char* text, MessageBoxKind kind) {
  uint32_t flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                   : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
  if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) == 0) return;
  // The desktop's dialog failed (a missing zenity, an X server without the
  // fonts SDL's own box asks for): the program draws its own box in a window
  // of its own. Without a display even that fails, and the text must not be
  // lost.
  const std::string why = SDL_GetError();
  if (!message_window::Show(caption, text)) ToStderr(caption, text, why.c_str());
}

// The box's own loop never looks at a recorded quit signal, so with quit
// signals caught the box runs in a child process of its own process group
// (SDL may start a helper process of its own for it) while this process
// waits; a quit signal ends the whole group and the wait.
void ShowInChild(const char* caption, const char* text, MessageBoxKind kind) {
  const pid_t child = fork();
  if (child < 0) return ShowHere(caption, text, kind);
  if (child == 0) {
    setpgid(0, 0);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    ShowHere(caption, text, kind);
    _exit(0);
  }
  setpgid(child, child);  // also here: either side may run first
  for (;;) {
    const pid_t done = waitpid(child, nullptr, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return;
    if (QuitSignal()) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    // The box waits for a person: a look every 20 ms costs nothing.
    SleepUntilTick(TickCountMs() + 20);
  }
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
  if (QuitSignal()) return ToStderr(c, t, "the program was asked to end");
  // A child process shares this process's connection to the display: once
  // a window is open, SDL's box code in the child would send requests on it
  // (raising the focused window, the cursor) and break the connection for
  // this process. With a window open the box is shown here; a quit signal
  // that comes meanwhile is answered when the box is closed.
  const video::State& v = video::Get();
  const bool windowsOpen = v.backend == video::Backend::Sdl && !v.windows.empty();
  if (QuitSignalsInstalled() && !windowsOpen) return ShowInChild(c, t, kind);
  ShowHere(c, t, kind);
}

}  // namespace os
