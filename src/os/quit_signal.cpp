#include "os/quit_signal.h"

#include <SDL.h>
#include <signal.h>

namespace os {

namespace {

volatile sig_atomic_t g_signal = 0;  // the first signal recorded
bool g_installed = false;

void OnQuitSignal(int signal) {
  if (g_signal == 0) g_signal = signal;
}

void Catch(int signal) {
  struct sigaction old;
  if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction sa = {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a wait in progress returns with EINTR and looks at the
  // record at once.
  sa.sa_flags = 0;
  sigaction(signal, &sa, nullptr);
}

}  // namespace

void InstallQuitSignals() {
  if (g_installed) return;
  g_installed = true;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  Catch(SIGTERM);
  Catch(SIGINT);
}

bool QuitSignalsInstalled() { return g_installed; }

int QuitSignal() { return g_signal; }

const char* QuitSignalName(int signal) {
  return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "signal";
}

// The Quit stays: a loop that took it and handed control back to an outer
// loop (a network game ending into the menus) must not leave the outer one
// running.
bool TakeQuitSignalEvent() { return g_signal != 0; }

void RecordQuitSignalForTest(int signal) { OnQuitSignal(signal); }

void ResetQuitSignalForTest() { g_signal = 0; }

}  // namespace os
