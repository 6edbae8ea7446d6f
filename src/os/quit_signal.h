// Ending the program on request of the system: SIGTERM and SIGINT.
//
// After InstallQuitSignals the two signals no longer end the process where it
// stands: the handler records the signal, and the next PollEvent (events.h)
// answers one Quit event, so the program shuts down in order (its log
// flushed, its lock released) and can report the request in its exit status.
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

// Takes the recorded signal's Quit event: true once per recorded signal
// (PollEvent calls this).
bool TakeQuitSignalEvent();

// Tests: records `signal` as the handler would / forgets every record.
void RecordQuitSignalForTest(int signal);
void ResetQuitSignalForTest();

}  // namespace os
