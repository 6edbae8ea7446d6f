// The log owns one text buffer; a message is formatted into it and handed to
// Output piece by piece. A message that arrives while another is being
// written (a file layer logging its own write error, for instance) would
// overwrite that buffer, so it is formatted on the stack and reaches the
// debugger output only.
#include "foundation/log.h"
#include "foundation/log_open_failure.h"

#include <cstdio>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/text_convert.h"
#include "os/debug.h"

DM_DEFINE_CLASS(CLog)

namespace {

CLog* g_log = nullptr;
char g_traceText[CLog::kTextSize];

// Nested messages: short, debugger output only.
void NestedMessage(const char* fmt, const FmtArg* args, uint32_t count) {
  char text[1024];
  FormatV(text, sizeof text, fmt, args, count);
  os::DebugOutput(text);
}

}  // namespace

CLog::CLog() {
  m_text[0] = 0;
  StrCopy(m_indent, " ");
}

CLog::~CLog() { delete m_file; }

void CLog::DropFile(const char* error) {
  os::DebugOutput("Cannot write to log file!");
  delete m_file;
  m_file = nullptr;
  m_writeError = error;
}

void CLog::Output(const char* text) {
  if (!text) return;
  os::DebugOutput(text);
  if (m_file && !m_inFileCall) {
    uint32_t n = StrLength(text);
    uint32_t done = 0;
    m_inFileCall = true;
    const char* err = m_file->Write(text, n, &done);
    m_inFileCall = false;
    if (!err && done != n) err = ERR_WRITEFAIL;  // a short write loses text: an error
    if (err) DropFile(err);
  }
  if (--m_flushCountdown == 0) {
    m_flushCountdown = kFlushEvery;
    if (m_file && !m_inFileCall) {
      m_inFileCall = true;
      const char* err = m_file->Flush();
      m_inFileCall = false;
      if (err) DropFile(err);
    }
  }
}

void CLog::WriteRaw(const char* text) { Output(text); }

void CLog::WriteV(const char* fmt, const FmtArg* args, uint32_t count) {
  if (m_busy) return NestedMessage(fmt, args, count);
  m_busy = true;
  FormatV(m_text, kTextSize, fmt, args, count);
  Output(m_text);
  m_busy = false;
}

void CLog::WriteLinesV(const char* fmt, const FmtArg* args, uint32_t count) {
  if (m_busy) return NestedMessage(fmt, args, count);
  m_busy = true;
  FormatV(m_text, kTextSize, fmt, args, count);
  char* lf = StrChr(m_text, '\n');
  if (!lf || lf[1] == 0) {
    Output(m_text);
    m_busy = false;
    return;
  }
  *lf = 0;
  Output(m_text);
  Output("\r\n");
  for (char* rest = lf + 1;;) {
    char* next = StrChr(rest, '\n');
    bool last = !next || next[1] == 0;
    if (next) *next = 0;
    Output(m_indent);
    Output(rest);
    if (last) break;
    Output("\r\n");
    rest = next + 1;
  }
  m_busy = false;
}

// Renames the existing file `name` to "<name>_<1000..9999>", drawing new
// numbers while the candidate exists (or appears before the rename), at most
// kMaxRenameTries times.
namespace {

// Why the last CLog::Open failed, in words (log_open_failure.h).
char g_openFailure[96] = {};

void SetOpenFailure(const char* what, const char* error) {
  if (error) std::snprintf(g_openFailure, sizeof g_openFailure, "%s (%s)", what, error);
  else std::snprintf(g_openFailure, sizeof g_openFailure, "%s", what);
}

}  // namespace

const char* LogOpenFailure() { return g_openFailure; }

const char* CLog::MoveAside(const char* name) {
  uint32_t len = StrLength(name);
  char* candidate = static_cast<char*>(CMemAllocator::Get()->Alloc(len + 20));
  if (!candidate) {
    os::DebugOutput("Problem with allocating memory");
    SetOpenFailure("no memory for the old log file's new name", nullptr);
    return ERR_OPENFAIL;
  }
  m_random.SeedFromTime();
  const char* result = ERR_OPENFAIL;
  const char* message = "No free name for the old log file";
  const char* renameError = nullptr;
  for (uint32_t i = 0; i < kMaxRenameTries; ++i) {
    StrCopy(candidate, name);
    StrAppend(candidate, "_");
    FormatLong(m_random.Range(1000, 9999), candidate + len + 1);
    if (FileExists(candidate)) continue;
    const char* err = FileRename(name, candidate);
    if (!err) {
      result = nullptr;
      break;
    }
    if (err != ERR_FILEEXIST && err != ERR_ALREADYEXISTS) {
      message = "Problem with FileRename";
      renameError = err;
      break;
    }
  }
  if (result) {
    os::DebugOutput(message);
    SetOpenFailure(renameError ? "the old log file could not be moved aside" : "no free name to move the old log file aside",
                   renameError);
  }
  CMemAllocator::Get()->Free(candidate);
  return result;
}

const char* CLog::Open(const char* name) {
  Close();
  m_writeError = nullptr;
  g_openFailure[0] = 0;
  if (!name || !*name) {
    os::DebugOutput("Cannot open log file");
    SetOpenFailure("no file name", nullptr);
    return ERR_OPENFAIL;
  }
  if (FileExists(name)) {
    if (const char* err = MoveAside(name)) return err;
  }
  const char* err = nullptr;
  CFile* file = FileOpen(name, FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
  if (!file) {
    os::DebugOutput("Cannot open log file");
    SetOpenFailure("the file could not be created", err ? err : ERR_OPENFAIL);
    return ERR_OPENFAIL;
  }
  m_file = file;
  return nullptr;
}

const char* CLog::Close() {
  if (!m_file) return nullptr;
  const char* err = m_file->Flush();
  delete m_file;
  m_file = nullptr;
  return err;
}

CLog* GetLog() {
  if (!g_log) g_log = new CLog;
  return g_log;
}

void DeleteLog() {
  delete g_log;
  g_log = nullptr;
}

void DebugTraceV(const char* fmt, const FmtArg* args, uint32_t count) {
  FormatV(g_traceText, sizeof g_traceText, fmt, args, count);
}

const char* DebugTraceText() { return g_traceText; }
