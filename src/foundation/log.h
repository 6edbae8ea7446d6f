// The program's log: one global `CLog` (GetLog) that every subsystem writes
// its internal errors and diagnostics to.
//
// Every text goes to the debugger output (os::DebugOutput) and, once the
// application shell has opened a log file (CLog::Open with the [system]
// LogFile setting of Config.ini), also to that file through the file hooks.
// An existing file of that name is first moved aside to "<name>_<nnnn>".
// The file is flushed after every tenth text. A failed write or flush
// reports "Cannot write to log file!" to the debugger output, keeps the error
// name (GetWriteError) and drops the file; messages then reach only the
// debugger output.
//
// Formats follow FormatV (format.h) with typed arguments; a message is cut at
// kTextSize - 1 bytes. Error-message convention: test ErrorsEnabled, then
// write "\r\n " and the message with WriteLines (CLog::Error does both).
//
// Used from the main thread only; no lock.
#pragma once

#include <cstdint>

#include "foundation/format.h"
#include "foundation/object.h"
#include "foundation/random.h"

class CFile;

class CLog : public CObject {
  DM_DECLARE_CLASS(CLog, CObject)

 public:
  static constexpr uint32_t kTextSize = 16384;
  static constexpr uint32_t kFlushEvery = 10;
  // Candidate names tried for the old log file before Open gives up.
  static constexpr uint32_t kMaxRenameTries = 100;

  CLog();
  // Deletes the log file object, which closes the file.
  ~CLog() override;
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  // Formats and outputs the text once, without adding a line end.
  template <class... Args>
  void Write(const char* fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
      WriteV(fmt, nullptr, 0);
    } else {
      const FmtArg list[] = {FmtArg(args)...};
      WriteV(fmt, list, sizeof...(Args));
    }
  }
  // Formats and outputs the text line by line: lines after the first start
  // with the indent text (one blank) and every line end becomes CR LF; a
  // single trailing line feed of a one-line message stays as it is, a
  // trailing line feed after several lines is dropped.
  template <class... Args>
  void WriteLines(const char* fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
      WriteLinesV(fmt, nullptr, 0);
    } else {
      const FmtArg list[] = {FmtArg(args)...};
      WriteLinesV(fmt, list, sizeof...(Args));
    }
  }
  // When errors are enabled: "\r\n " and then the message through WriteLines.
  template <class... Args>
  void Error(const char* fmt, const Args&... args) {
    if (!ErrorsEnabled()) return;
    WriteRaw("\r\n ");
    WriteLines(fmt, args...);
  }
  void WriteV(const char* fmt, const FmtArg* args, uint32_t count);
  void WriteLinesV(const char* fmt, const FmtArg* args, uint32_t count);
  // Outputs a text unchanged (never used as a format).
  void WriteRaw(const char* text);

  // Opens (creates or replaces) the log file, first moving an existing file
  // of that name aside. Null on success; "OPENFAIL" when the old file cannot
  // be moved or the new one cannot be created (the log then has no file).
  const char* Open(const char* name);
  // Flushes and closes the log file; the flush's error name, or null.
  const char* Close();
  bool HasFile() const { return m_file != nullptr; }
  // The error that made the log drop its file, or null.
  const char* GetWriteError() const { return m_writeError; }

  bool ErrorsEnabled() const { return m_errorsEnabled != 0; }
  void SetErrorsEnabled(bool on) { m_errorsEnabled = on ? 1 : 0; }

 private:
  void Output(const char* text);
  void DropFile(const char* error);
  const char* MoveAside(const char* name);

  char m_text[kTextSize];
  char m_indent[132];
  CRandom m_random;
  CFile* m_file = nullptr;
  uint32_t m_flushCountdown = kFlushEvery;
  uint8_t m_errorsEnabled = 1;
  const char* m_writeError = nullptr;
  bool m_busy = false;        // a message is being formatted and output
  bool m_inFileCall = false;  // inside a write or flush of the log file
};

// The global log, created on the first call.
CLog* GetLog();
// Deletes the global log (at shutdown); a later GetLog creates a new one.
void DeleteLog();

// Formats into a static kTextSize scratch text and outputs nothing; the text
// stays readable through DebugTraceText until the next trace.
void DebugTraceV(const char* fmt, const FmtArg* args, uint32_t count);
const char* DebugTraceText();

template <class... Args>
inline void DebugTrace(const char* fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    DebugTraceV(fmt, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    DebugTraceV(fmt, list, sizeof...(Args));
  }
}
