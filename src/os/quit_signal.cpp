#include "os/quit_signal.h"

#include <SDL.h>
#include <signal.h>

namespace os {

namespace {

volatile sig_atomic_t g_signal = 0;     // the first signal recorded
volatile sig_atomic_t g_delivered = 0;  // its Quit event was taken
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

bool TakeQuitSignalEvent() {
  if (g_signal == 0 || g_delivered) return false;
  g_delivered = 1;
  return true;
}

void RecordQuitSignalForTest(int signal) { OnQuitSignal(signal); }

void ResetQuitSignalForTest() {
  g_signal = 0;
  g_delivered = 0;
}

}  // namespace os
