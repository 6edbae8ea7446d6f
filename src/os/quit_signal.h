// Ending the program on request of the system: SIGTERM and SIGINT.
//
// After InstallQuitSignals the two signals no longer end the process where it
// stands: the handler records the signal, and from then on every PollEvent
// (events.h) answers a Quit event before anything else, so that every loop
// that pumps events ends in turn (a game, then the menus it returns to) and
// the program shuts down in order (its log flushed, its lock released) and
// can report the request in its exit status.
// Waits of the os layer (SleepUntilTick, a message box shown by
// ShowMessageBox) end early once a signal is recorded; a message box is then
// closed. A signal that the process inherited as ignored (a background job of
// a shell without job control ignores SIGINT) stays ignored.
//
// Without InstallQuitSignals (tools, tests) the signals keep their default
// action. Main thread only, apart from the handler itself.
#pragma once

namespace os {

// Catches SIGTERM and SIGINT as above; also keeps SDL from installing its
// own handlers for them. Calling it again changes nothing.
void InstallQuitSignals();
// True once InstallQuitSignals has run.
bool QuitSignalsInstalled();
// The number of the first signal recorded (SIGTERM, SIGINT), 0 for none.
int QuitSignal();
// "SIGTERM", "SIGINT", or "signal" for another number.
const char* QuitSignalName(int signal);

// Whether PollEvent answers Quit: true on every call once a signal is
// recorded.
bool TakeQuitSignalEvent();

// Tests: records `signal` as the handler would / forgets every record.
void RecordQuitSignalForTest(int signal);
void ResetQuitSignalForTest();

}  // namespace os
