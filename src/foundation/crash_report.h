// The crash report: a plain-text description of a fault, built in a buffer
// reserved at start-up and written to a file from the fatal-signal handler.
//
// Sections: the application's header lines (a registration point the shell
// fills: build number, game time, handle counts, last saved game), "-- System
// Information" (date, executable time stamp, processor, operating system,
// memory, disk), "-- Exception Information" (module, address, function,
// error, signal, remarks, call context, code bytes, registers, stack, calls)
// with the list of loaded modules, then further steps registered by other
// subsystems (script dumps), the file, and steps that follow the file
// (profile, screen image).
//
// The buffer holds kCrashReportCapacity bytes. Text that does not fit is cut
// and the report ends with a note saying so; later prints are dropped until
// CrashReportBegin. Numbers are 64-bit throughout. Everything here runs
// inside the signal handler: no heap except symbol demangling, which is
// skipped when the fault lies in the allocator.
#pragma once

#include <cstdint>

#include "foundation/format.h"
#include "os/crash.h"

constexpr uint32_t kCrashReportCapacity = 65536;

// Empties the text.
void CrashReportBegin();
// Formats (printf grammar of format.h) at the end of the text.
void CrashReportPrintfV(const char* fmt, const FmtArg* args, uint32_t count);
template <class... Args>
inline void CrashReportPrintf(const char* fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    CrashReportPrintfV(fmt, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    CrashReportPrintfV(fmt, list, sizeof...(Args));
  }
}
const char* CrashReportText();
uint32_t CrashReportLength();
// True once text was cut for lack of room (until CrashReportBegin).
bool CrashReportWasCut();

// Appends the system information section.
void CrashReportSystemInfo();
// Appends the exception information section and the module list. The
// context text (the call-context trace) may be null.
void CrashReportException(const os::CrashContext* context, const char* contextText);
// Appends one module line: path, load address and file size.
void CrashReportModule(const char* path, uint64_t base);
// Creates or replaces the file with the text. "WRITEFAIL" when it cannot be
// created or written (the report is lost; nothing else happens).
const char* CrashReportWrite(const char* path);

// The exception code of a kind of fault (0 for kinds without one) and the
// name of a code ("Unknown exception" for codes not in the table).
uint32_t CrashExceptionCode(os::CrashKind kind);
const char* CrashExceptionName(uint32_t code);
// Processor names from the identification record: the vendor's short name
// ("Intel", "AMD", "Cyrix", else "Unknown processor") and the model name
// ("unknown family and model" for unknown keys, empty for other vendors).
const char* CpuVendorName(const char* vendorText);
void CpuModelName(const os::CpuIdRecord& cpu, char* out, uint32_t size);
// "address name+0xoffset (module)" for a code address; "address ?? (module)"
// without a symbol, "address ??" outside every module. A return address is
// looked up one byte earlier, inside the call that it follows.
void CrashSymbolText(uint64_t address, bool returnAddress, bool demangle, char* out, uint32_t size);

// The fatal-signal handler.
typedef void (*CrashReportHook)(void* user);
struct CrashHandlerSettings {
  const char* reportPath = "zn.log";  // copied; folders on the way are created
  // Config.ini [system] NoException: after the report the signal takes its
  // default action, instead of the process exiting with exitCode.
  bool passOn = false;
  int32_t exitCode = -1;
};
// Installs (or re-configures) the handler; false when it cannot be set up.
bool InstallCrashHandler(const CrashHandlerSettings& settings);
void RemoveCrashHandler();
// The application's header lines, written first with CrashReportPrintf.
void SetCrashHeaderWriter(CrashReportHook hook, void* user);
// A further step, run under its own fault guard after the exception section
// (afterWrite false) or after the file is written (afterWrite true). At most
// 8 of each; false when full.
bool AddCrashReportStep(CrashReportHook hook, void* user, bool afterWrite);
void ClearCrashReportSteps();
// The handler's work for one fault: header, sections and steps each under
// its own guard, the file, the steps after it; the text is emptied at the
// end. The file is the installed settings' report path.
void CrashReportRun(const os::CrashContext* context);
