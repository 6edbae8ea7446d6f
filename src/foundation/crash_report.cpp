// Crash report.
//
// The os layer (os/crash.h) owns the signal side: it catches the fault on an
// alternate stack, describes it in an os::CrashContext and calls
// CrashReportRun, which fills the static text buffer section by section and
// writes it out. Each section runs under its own fault guard, so a fault
// while describing the fault (a corrupt call-context text, a hook of a
// subsystem that walks broken data) skips that step and the report goes on.
// The sections and line labels are fixed, so that reports from every machine
// read the same and can be compared line by line; the values come from Linux
// sources: registers of this architecture, backtrace frames resolved through
// the modules' ELF symbol tables, /proc/self/maps, uname, sysinfo, statvfs.
#include "foundation/crash_report.h"

#include "foundation/call_context.h"
#include "foundation/mem_str.h"
#include "os/time.h"

namespace {

// Room kept behind the usable part of the buffer for the note that ends a
// cut report.
constexpr uint32_t kCutReserve = 64;
// Its 37 characters and the terminating zero take 38 of the 64 reserved bytes.
const char kCutNote[] = "\r\n-- Report cut: the buffer is full\r\n";
static_assert(sizeof(kCutNote) <= kCutReserve, "the cut note must fit in the reserve");

// Static storage, so building the text needs no heap while the process is crashing. There is a
// single buffer, hence one report at a time.
char s_text[kCrashReportCapacity];
uint32_t s_length = 0;
bool s_cut = false;

const char kRule[] = "--------------------------------------------------------------\r\n";

// One list of code and name pairs, which the row macro below turns into the entries of
// kExceptionNames. The codes are the Windows status codes for these exceptions. Some of them, such
// as 0xC0000026, are never returned by CrashExceptionCode.
#define DM_CRASH_EXCEPTIONS(X)                                                        \
  X(0x80000002u, "Datatype misalignment") X(0xC0000005u, "Access violation")          \
  X(0xC0000006u, "In page error") X(0xC000001Du, "Illegal instruction")                \
  X(0xC0000025u, "Noncontinuable exception") X(0xC0000026u, "Invalid disposition")     \
  X(0xC000008Cu, "Array bounds exceeded") X(0xC000008Du, "Float denormal operand")     \
  X(0xC000008Eu, "Float divide by zero") X(0xC000008Fu, "Float inexact result")        \
  X(0xC0000090u, "Float invalid operation") X(0xC0000091u, "Float overflow")           \
  X(0xC0000092u, "Float stack check") X(0xC0000093u, "Float underflow")                \
  X(0xC0000094u, "Integer divide by zero") X(0xC0000095u, "Integer overflow")          \
  X(0xC0000096u, "Privilege instruction") X(0xC00000FDu, "Stack overflow")

struct ExceptionName {
  uint32_t code;
  const char* name;
};
#define DM_CRASH_ROW(code, name) {code, name},
const ExceptionName kExceptionNames[] = {DM_CRASH_EXCEPTIONS(DM_CRASH_ROW)};
#undef DM_CRASH_ROW

// The part after the last slash, or the whole path when it has none: "/usr/lib/libc.so.6" gives
// "libc.so.6". The result points into path, so it lives no longer than path does.
const char* FileNameOf(const char* path) {
  const char* slash = StrRChr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

// Empties the text and lifts the cut flag; after a cut, nothing can be printed again until this
// has run.
void CrashReportBegin() {
  s_length = 0;
  s_cut = false;
  s_text[0] = 0;
}

// Appends one formatted piece at the end of the text. s_length moves only after the formatter has
// returned, so when a guarded section faults while formatting, the half-written piece is not
// counted and the next print overwrites it.
void CrashReportPrintfV(const char* fmt, const FmtArg* args, uint32_t count) {
  if (s_cut) return;
  // A call that did not cut leaves more than 4 bytes of room, so this unsigned subtraction cannot
  // wrap on the next call.
  const uint32_t room = kCrashReportCapacity - kCutReserve - s_length;
  uint32_t n = FormatV(s_text + s_length, room, fmt, args, count);
  s_length += n;
  // A result within a character of the end may have been cut (the formatter
  // drops a UTF-8 character it cannot finish).
  if (n + 4 >= room) {
    s_cut = true;
    // The note goes right behind the text and may run into the reserve. Its terminating zero is
    // copied too, but not counted in the length.
    MemCopy(s_text + s_length, kCutNote, sizeof kCutNote);
    s_length += sizeof kCutNote - 1;
  }
}

const char* CrashReportText() { return s_text; }
uint32_t CrashReportLength() { return s_length; }
bool CrashReportWasCut() { return s_cut; }

// Translates the kind of fault into the matching Windows status code. An abort or an unknown kind
// gives 0, which has no row in kExceptionNames and is therefore reported as "Unknown exception".
uint32_t CrashExceptionCode(os::CrashKind kind) {
  using K = os::CrashKind;
  // There is no default label, so a compiler can warn when a new kind has no case here; the return
  // below the switch covers values outside the enumeration.
  switch (kind) {
    case K::kAccessViolation: return 0xC0000005u;
    case K::kInPageError: return 0xC0000006u;
    case K::kMisalignment: return 0x80000002u;
    case K::kIllegalInstruction: return 0xC000001Du;
    case K::kPrivilegedInstruction: return 0xC0000096u;
    case K::kIntDivideByZero: return 0xC0000094u;
    case K::kIntOverflow: return 0xC0000095u;
    case K::kFloatDivideByZero: return 0xC000008Eu;
    case K::kFloatOverflow: return 0xC0000091u;
    case K::kFloatUnderflow: return 0xC0000093u;
    case K::kFloatInexact: return 0xC000008Fu;
    case K::kFloatInvalid: return 0xC0000090u;
    case K::kFloatSubscript: return 0xC000008Cu;
    case K::kStackOverflow: return 0xC00000FDu;
    case K::kAbort:
    case K::kUnknown: return 0;
  }
  return 0;
}

const char* CrashExceptionName(uint32_t code) {
  for (const ExceptionName& row : kExceptionNames) {
    if (row.code == code) return row.name;
  }
  return "Unknown exception";
}

// Turns the processor's 12-letter vendor text into a short name. CpuModelName picks its model
// table by the first letter of this result, so the names must keep different first letters.
const char* CpuVendorName(const char* vendorText) {
  if (!vendorText) return "Unknown processor";
  if (StrICompare(vendorText, "AuthenticAMD") == 0) return "AMD";
  if (StrICompare(vendorText, "CyrixInstead") == 0) return "Cyrix";
  if (StrICompare(vendorText, "GenuineIntel") == 0) return "Intel";
  return "Unknown processor";
}

namespace {

// One model of a vendor: family 5, model 8 has the key 0x58.
struct ModelRow {
  uint32_t key;  // signature bits 4 to 11: family and model
  const char* name;
};
const ModelRow kAmdModels[] = {
    {0x40, "486 or 5X86"},    {0x50, "K5 (Model 0)"},   {0x51, "K5 (Model 1)"},
    {0x52, "K5 (Model 2)"},   {0x53, "K5 (Model 3)"},   {0x56, "K6 (Model 6)"},
    {0x57, "K6 (Model 7)"},   {0x58, "K6-2 (Model 8)"}, {0x59, "K6-3 (Model 9)"},
    {0x60, "K7 (Model 0) Engineering sample"},          {0x61, "K7 (Model 1)"}};
const ModelRow kCyrixModels[] = {{0x44, "MediaGX (Model 4)"},
                                 {0x52, "6x86 (L) (Model 5)"},
                                 {0x54, "MediaGX MMX Enhaced (Model 4)"},
                                 {0x60, "M II (Model 0)"}};
const char kUnknownModel[] = "unknown family and model";

// N is deduced from the table passed in, so rows can be added without an end marker or a separate
// count.
template <size_t N>
const char* LookUpModel(const ModelRow (&rows)[N], uint32_t key) {
  for (const ModelRow& row : rows) {
    if (row.key == key) return row.name;
  }
  return kUnknownModel;
}

}  // namespace

// Writes the model name for a processor signature into out. Signature 0x619 gives key 0x61, family
// 6 and model 1, which is "Pentium Pro" for Intel but "K7 (Model 1)" for AMD. A vendor that is not
// recognised gives an empty text.
void CpuModelName(const os::CpuIdRecord& cpu, char* out, uint32_t size) {
  if (!out || size == 0) return;
  const uint32_t key = (cpu.signature >> 4) & 0xFF;
  const uint32_t family = (cpu.signature >> 8) & 0xF;
  const uint32_t model = (cpu.signature >> 4) & 0xF;
  const char* vendor = CpuVendorName(cpu.vendor);
  const char* name = "";
  if (vendor[0] == 'A') {
    name = LookUpModel(kAmdModels, key);
  } else if (vendor[0] == 'C') {
    name = LookUpModel(kCyrixModels, key);
  } else if (vendor[0] == 'I') {
    // The order of these tests matters. Key 0x61 is also family 6, so it has to be caught before
    // the general cases, and the feature bit 25 (SSE) has to be tested before the family, or a
    // Pentium III would be named a Pentium II.
    if (key == 0x61) {
      name = "Pentium Pro";
    } else if (cpu.features & (1u << 25)) {
      Format(out, size, "Pentium III (Model %d)", model);
      return;
    } else if (family == 5) {
      Format(out, size, "Pentium (Model %d)", model);
      return;
    } else if (family == 6) {
      Format(out, size, "Pentium II (Model %d)", model);
      return;
    } else {
      name = kUnknownModel;
    }
  }
  Format(out, size, "%s", name);
}

// Describes a code address with as much as is known: only the address, the address and its module,
// or symbol, offset and module. An address 0x50 bytes into a symbol shows +0x0050 behind the name.
void CrashSymbolText(uint64_t address, bool returnAddress, bool demangle, char* out, uint32_t size) {
  os::CodeSymbol symbol;
  // A return address points behind its call. When the call is the last instruction of a function,
  // that is already the next function, so the lookup uses the byte before. The printed address and
  // offset keep the real value, and address 0 is left alone so that it does not wrap.
  uint64_t lookup = (returnAddress && address) ? address - 1 : address;
  if (!os::DescribeCodeAddress(lookup, demangle, &symbol)) {
    Format(out, size, "%08x ??", address);
  } else if (!symbol.hasSymbol) {
    Format(out, size, "%08x ?? (%s)", address, FileNameOf(symbol.module));
  } else {
    Format(out, size, "%08x %s+0x%04x (%s)", address, symbol.name, address - symbol.symbolAddress,
           FileNameOf(symbol.module));
  }
}

namespace {

// The C library's time text: "Wed Jun 30 21:49:08 1993\n".
void TimeText(int64_t seconds, char* out, uint32_t size) {
  // Three letters a name without separators, picked by offset: month 6 starts at 3 x 5 = 15,
  // "Jun", and weekday 3 at 9, "Wed".
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  os::LocalTime t;
  // Month and weekday are checked because they become offsets into the name strings.
  if (!os::ToLocalTime(seconds, 0, &t) || t.month < 1 || t.month > 12 || t.dayOfWeek < 0 || t.dayOfWeek > 6) {
    Format(out, size, "?\n");
    return;
  }
  Format(out, size, "%.3s %.3s %2d %02d:%02d:%02d %d\n", kDays + 3 * t.dayOfWeek, kMonths + 3 * (t.month - 1),
         t.day, t.hour, t.minute, t.second, t.year);
}

// The first three numbers of a release text such as "6.1.0-18-amd64".
void ParseRelease(const char* release, uint32_t numbers[3]) {
  numbers[0] = numbers[1] = numbers[2] = 0;
  const char* p = release;
  for (int i = 0; i < 3; ++i) {
    while (*p && (*p < '0' || *p > '9')) ++p;
    // A text with fewer numbers leaves the rest at 0. Digits are taken wherever they stand, so
    // "6.1-rc2" gives 6, 1 and 2.
    if (!*p) return;
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
    numbers[i] = v;
  }
}

// Rounds up to whole megabytes: 1 byte gives 1, and 1048577 bytes give 2.
uint64_t MegaBytes(uint64_t bytes) { return (bytes + 0xFFFFF) >> 20; }

void PrintHeading(const char* title) {
  CrashReportPrintf("%s", kRule);
  CrashReportPrintf("-- %s\r\n", title);
  CrashReportPrintf("--\r\n");
  CrashReportPrintf("\r\n");
}

void PrintProcessor() {
  os::OsVersion version;
  os::GetOsVersion(&version);
  CrashReportPrintf("Processor:   \t%s, count: %d\r\n", version.machine, os::ProcessorCount());
  os::CpuIdRecord cpu;
  os::ReadCpuId(&cpu);
  char model[64];
  CpuModelName(cpu, model, sizeof model);
  CrashReportPrintf("CPU Descr:   \t%s %s\r\n", CpuVendorName(cpu.vendor), model);
  char brand[64];
  // The brand line is left out when the processor's brand cannot be read.
  if (os::ReadCpuBrand(brand, sizeof brand)) CrashReportPrintf("CPU Brand:   \t%s\r\n", brand);
  CrashReportPrintf("CPU Speed:   \t%d MHz\r\n", os::CpuSpeedMhz());
  CrashReportPrintf("CPU Info:    \tVendor: %s, Family: %02x, Model: %02x\r\n", cpu.vendor,
                    (cpu.signature >> 8) & 0xF, (cpu.signature >> 4) & 0xF);
  CrashReportPrintf("MMX Present: \t%s\r\n", (cpu.features & (1u << 23)) ? "Yes" : "No");
  CrashReportPrintf("\r\n");
}

void PrintOperatingSystem() {
  os::OsVersion version;
  if (!os::GetOsVersion(&version)) {
    CrashReportPrintf("Oper. system:\tunknown\r\n\r\n");
    return;
  }
  uint32_t numbers[3];
  ParseRelease(version.release, numbers);
  CrashReportPrintf("Oper. system:\t%s\r\n", version.name);
  // Release "6.1.0-18-amd64" prints as 6.01.0000, followed by the full release and version texts.
  CrashReportPrintf("Version Info:\t%d.%02d.%04d %s %s\r\n", numbers[0], numbers[1], numbers[2] & 0xFFFF,
                    version.release, version.version);
  CrashReportPrintf("\r\n");
}

void PrintMemoryAndDisk() {
  os::MemoryFigures memory;
  // Without the figures these four lines are left out, while the disk line below is still tried.
  if (os::GetMemoryFigures(&memory)) {
    CrashReportPrintf("Phys. Memory:  \t%d MBytes\r\n", MegaBytes(memory.totalPhysical));
    CrashReportPrintf("Memory In Use: \t%d %%\r\n", memory.loadPercent);
    CrashReportPrintf("Max Swap File: \t%d MBytes\r\n", MegaBytes(memory.totalSwap));
    CrashReportPrintf("Free Swap File:\t%d MBytes\r\n", MegaBytes(memory.freeSwap));
  }
  uint64_t diskFree = 0;
  // The free space of the file system that holds the working directory, rounded down, unlike the
  // memory figures above.
  if (os::GetDiskFree(".", &diskFree)) CrashReportPrintf("Disk Free:     \t%d MBytes\r\n", diskFree >> 20);
  CrashReportPrintf("\r\n");
}

}  // namespace

void CrashReportSystemInfo() {
  PrintHeading("System Information");
  os::LocalTime now = os::Now();
  char date[16], time[16];
  Format(date, sizeof date, "%02d/%02d/%02d", now.month, now.day, now.year % 100);
  Format(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
  CrashReportPrintf("Date:        \t%s %s\r\n", date, time);
  int64_t stamp = 0;
  if (os::GetExecutableTime(&stamp)) {
    char text[40];
    TimeText(stamp, text, sizeof text);
    // No line end in this format, because the text from TimeText brings its own newline.
    CrashReportPrintf("EXE time stamp:\t%08X == %s", stamp, text);
  } else {
    CrashReportPrintf("EXE time stamp:\tCouldn't find the time stamp!");
  }
  CrashReportPrintf("\r\n");
  PrintProcessor();
  PrintOperatingSystem();
  PrintMemoryAndDisk();
}

namespace {

void PrintRemarks(const os::CrashContext& c) {
  const bool memoryFault = c.kind == os::CrashKind::kAccessViolation || c.kind == os::CrashKind::kStackOverflow;
  // Only a memory fault has a location to report. On Linux a signal code of zero or less marks a
  // signal sent by a process, for example with kill, which carries no fault address.
  if (!memoryFault || c.signalCode <= 0) {
    CrashReportPrintf("Remarks:       \tnone\r\n");
    return;
  }
  const char* what = c.access == os::CrashAccess::kWrite  ? "Write to"
                     : c.access == os::CrashAccess::kRead ? "Read from"
                                                          : "Access to";
  CrashReportPrintf("Remarks:       \t%s location %08x\r\n", what, c.faultAddress);
}

void PrintCodeBytes(uint64_t address) {
  CrashReportPrintf("CS:EIP:\r\n");
  uint8_t bytes[32];
  uint32_t got = address ? os::ReadMemorySafely(bytes, address, sizeof bytes) : 0;
  for (uint32_t i = 0; i < sizeof bytes; ++i) {
    if (i == 16) CrashReportPrintf("\r\n");
    if (i < got) {
      CrashReportPrintf("%02x ", bytes[i]);
    } else {
      CrashReportPrintf("?? ");
    }
  }
  CrashReportPrintf("\r\n\r\n");
}

void PrintRegisters(const os::CrashContext& c) {
  CrashReportPrintf("Registers:\r\n");
  if (c.registerCount == 0) CrashReportPrintf("none\r\n");
  for (uint32_t i = 0; i < c.registerCount && i < os::kCrashMaxRegisters; ++i) {
    const os::CrashRegister& r = c.registers[i];
    // The last register ends its line even when it is not marked as a line end.
    const bool lineEnd = r.endsLine || i + 1 == c.registerCount;
    CrashReportPrintf("%s=%0*x%s", r.name, static_cast<int32_t>(r.digits), r.value, lineEnd ? "\r\n" : " ");
  }
  CrashReportPrintf("\r\n");
}

// Passed through the region walk: the address to look for goes in, and the end of its mapping
// comes out, or stays 0 when no mapping holds it.
struct RegionEnd {
  uint64_t address;
  uint64_t end;
};

// The end of a region is its first address outside, hence the strict comparison. Returning false
// stops the walk once the region is found.
bool FindRegionEnd(const os::MemoryRegion& region, void* user) {
  RegionEnd* r = static_cast<RegionEnd*>(user);
  if (r->address >= region.start && r->address < region.end) {
    r->end = region.end;
    return false;
  }
  return true;
}

void PrintStackLine(uint64_t address, const uint8_t* bytes, uint32_t n) {
  CrashReportPrintf("%08x: ", address);
  for (uint32_t i = 0; i < n; ++i) CrashReportPrintf("%02x ", bytes[i]);
  // Pads a short row so that the text column stays aligned: 16 bytes get 1 space, 5 bytes get 3 x
  // 11 + 1 = 34.
  CrashReportPrintf("%*s", static_cast<int32_t>(3 * (16 - n) + 1), "");
  // Bytes outside printable ASCII show as '.', so the report stays plain text.
  for (uint32_t i = 0; i < n; ++i) CrashReportPrintf("%c", (bytes[i] <= 0x1F || bytes[i] >= 0x7F) ? '.' : bytes[i]);
  CrashReportPrintf("\r\n");
}

// The raw stack from the stack pointer up to 1024 bytes, not beyond the
// stack's mapping.
void PrintStack(const os::CrashContext& c) {
  CrashReportPrintf("Stack:\r\n");
  const uint64_t sp = c.stackPointer;
  RegionEnd region = {sp, 0};
  os::ForEachMemoryRegion(FindRegionEnd, &region);
  // When no mapping was found, region.end is 0 and the full 1024 bytes are tried; the loop then
  // stops at the first short read.
  uint64_t end = sp + 1024;
  if (region.end && region.end < end) end = region.end;
  // Rows start at the stack pointer itself, not at a multiple of 16. A stack pointer of 0 prints
  // no rows.
  for (uint64_t line = sp; sp && line < end; line += 16) {
    uint8_t bytes[16];
    // The last row may be shorter: with 40 bytes left in the mapping, the rows hold 16, 16 and 8.
    const uint32_t want = static_cast<uint32_t>(end - line < 16 ? end - line : 16);
    const uint32_t got = os::ReadMemorySafely(bytes, line, want);
    if (got) PrintStackLine(line, bytes, got);
    if (got < want) break;
  }
  CrashReportPrintf("\r\n\r\n");
}

// Lists the call chain from the innermost frame outward, one symbol text a line.
void PrintCalls(const os::CrashContext& c) {
  CrashReportPrintf("Calls:\r\n");
  // Demangling normally takes heap memory, which cannot be relied on when the fault struck inside
  // the allocator, so the raw names are printed then.
  const bool demangle = !c.inAllocator;
  char text[512];
  CrashSymbolText(c.instructionAddress, false, demangle, text, sizeof text);
  CrashReportPrintf("%s --> exception fired here.\r\n", text);
  // Starts at 1 because the exact fault address printed above stands for frame 0. The other frames
  // are return addresses and are looked up as such.
  for (uint32_t i = 1; i < c.frameCount && i < os::kCrashMaxFrames; ++i) {
    CrashSymbolText(c.frames[i], true, demangle, text, sizeof text);
    CrashReportPrintf("%s\r\n", text);
  }
}

// Runs as one guarded step: a fault in the stack dump also skips the calls, and what was printed
// until then stays in the report.
void StackAndCallsStep(void* user) {
  const os::CrashContext& c = *static_cast<const os::CrashContext*>(user);
  PrintStack(c);
  PrintCalls(c);
}

// The path reported last, carried from one region to the next so that each run of regions with the
// same path gives a single line.
struct ModuleWalk {
  char lastPath[256];
};

// A loaded program or library: a file mapped from its start that begins with
// the executable-file signature.
bool IsModuleImage(const os::MemoryRegion& region) {
  // The leading slash leaves out anonymous memory and special mappings such as [stack]. Offset 0
  // is required because the signature stands at the start of the file.
  if (region.path[0] != '/' || region.offset != 0 || !region.readable) return false;
  char magic[4];
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x escape.
  return os::ReadMemorySafely(magic, region.start, 4) == 4 && MemCompare(magic, "\x7f" "ELF", 4) == 0;
}

bool ReportModuleRegion(const os::MemoryRegion& region, void* user) {
  ModuleWalk* walk = static_cast<ModuleWalk*>(user);
  // A module's regions follow one another: report it at its first one.
  if (StrCompare(region.path, walk->lastPath) == 0 || !IsModuleImage(region)) return true;
  // The terminating zero is set by hand in the next line, so a path that fills the array still
  // ends properly.
  StrNCopy(walk->lastPath, region.path, sizeof walk->lastPath - 1);
  walk->lastPath[sizeof walk->lastPath - 1] = 0;
  CrashReportModule(region.path, region.start);
  return true;
}

void PrintModules() {
  CrashReportPrintf("\r\n");
  CrashReportPrintf("Modules:\r\n");
  ModuleWalk walk;
  walk.lastPath[0] = 0;
  os::ForEachMemoryRegion(ReportModuleRegion, &walk);
  CrashReportPrintf("\r\n");
}

void PrintFaultLines(const os::CrashContext& c, const char* contextText) {
  const bool demangle = !c.inAllocator;
  os::CodeSymbol symbol;
  // Only the module is wanted here, so the name is not demangled; the Function line below looks
  // the address up again with its symbol.
  const bool hasModule = c.instructionAddress && os::DescribeCodeAddress(c.instructionAddress, false, &symbol);
  CrashReportPrintf("Module:        \t%s\r\n", hasModule ? FileNameOf(symbol.module) : "Unknown");
  CrashReportPrintf("Address:       \t%04x:%08x\r\n", c.codeSegment, c.instructionAddress);
  char text[512];
  CrashSymbolText(c.instructionAddress, false, demangle, text, sizeof text);
  CrashReportPrintf("Function:      \t%s\r\n", text);
  CrashReportPrintf("Error:         \t%s\r\n", CrashExceptionName(CrashExceptionCode(c.kind)));
  CrashReportPrintf("Signal:        \t%d (%s)\r\n", c.signal, c.signalName ? c.signalName : "");
  PrintRemarks(c);
  CrashReportPrintf("Context:       \t%s\r\n", contextText ? contextText : "none");
  CrashReportPrintf("\r\n");
}

}  // namespace

// Writes the exception section: fault lines, code bytes, registers, stack, calls and modules. A
// null context writes nothing, not even the heading.
void CrashReportException(const os::CrashContext* context, const char* contextText) {
  if (!context) return;
  const os::CrashContext& c = *context;
  PrintHeading("Exception Information");
  PrintFaultLines(c, contextText);
  PrintCodeBytes(c.instructionAddress);
  PrintRegisters(c);
  // A guard of its own, inside the one around the whole section, so that a broken stack costs only
  // the stack and calls and the module list still follows. The step only reads the context, so
  // casting const away is harmless.
  if (!os::RunCrashGuarded(StackAndCallsStep, const_cast<os::CrashContext*>(context))) {
    CrashReportPrintf("Error dumping stack!!!\r\n");
  }
  // This has to come before the module list: a file mapped to read its symbols also starts at
  // offset 0 with the ELF signature, so IsModuleImage would take it for a loaded module.
  os::ReleaseCodeSymbols();  // its file mappings are not modules
  PrintModules();
}

void CrashReportModule(const char* path, uint64_t base) {
  if (!path || !path[0]) return;
  uint64_t size = 0;
  // A file whose size cannot be read, for example one deleted since it was loaded, is still
  // listed, with size 0.
  if (!os::GetFileSizeOf(path, &size)) size = 0;
  CrashReportPrintf("%-64s, loaded at 0x%08x, size %8d bytes\r\n", path, base, size);
}

// Writes exactly the counted length, which includes the cut note if there is one. Returns null on
// success and ERR_WRITEFAIL otherwise.
const char* CrashReportWrite(const char* path) {
  return os::WriteCrashFile(path, s_text, s_length) ? nullptr : ERR_WRITEFAIL;
}

namespace {

struct Hook {
  CrashReportHook fn;
  void* user;
};
// The limit holds for each of the two places separately. Fixed arrays keep the hooks reachable
// without any allocation during a crash.
constexpr uint32_t kMaxSteps = 8;
Hook s_header = {nullptr, nullptr};
Hook s_steps[2][kMaxSteps];  // [0] before the file is written, [1] after
uint32_t s_stepCount[2] = {0, 0};
char s_reportPath[1024] = "zn.log";

// Each hook gets its own guard, so one that faults does not keep the following ones from running.
// An unset hook is skipped.
void RunHook(const Hook& hook) {
  if (hook.fn) os::RunCrashGuarded(hook.fn, hook.user);
}

void SystemInfoStep(void*) { CrashReportSystemInfo(); }
// CallContextText is read inside the guard, because the trace it reads may itself be damaged.
void ExceptionStep(void* user) {
  CrashReportException(static_cast<const os::CrashContext*>(user), CallContextText());
}
void WriteStep(void*) { CrashReportWrite(s_reportPath); }

}  // namespace

// Copies the path, cut to 1023 characters, so the caller's string need not outlive the call. The
// path and the way the process ends are set before the handlers go in, since a fault may arrive as
// soon as they are installed.
bool InstallCrashHandler(const CrashHandlerSettings& settings) {
  const char* path = settings.reportPath ? settings.reportPath : "";
  StrNCopy(s_reportPath, path, sizeof s_reportPath - 1);
  s_reportPath[sizeof s_reportPath - 1] = 0;
  os::SetCrashEnding(settings.passOn, settings.exitCode);
  return os::InstallCrashHandlers(CrashReportRun);
}

void RemoveCrashHandler() { os::RemoveCrashHandlers(); }

// There is one header hook: a second call replaces the first, and a null hook removes it.
void SetCrashHeaderWriter(CrashReportHook hook, void* user) { s_header = {hook, user}; }

// Adds a hook that runs before or after the file is written, in the order of adding. Returns false
// for a null hook or when that place already holds 8. The user pointer is stored as it is, so what
// it points to must stay valid until the steps are cleared.
bool AddCrashReportStep(CrashReportHook hook, void* user, bool afterWrite) {
  const int place = afterWrite ? 1 : 0;
  if (!hook || s_stepCount[place] >= kMaxSteps) return false;
  s_steps[place][s_stepCount[place]++] = {hook, user};
  return true;
}

// Resets only the counts, which makes the stored steps unreachable. The header hook stays set.
void ClearCrashReportSteps() { s_stepCount[0] = s_stepCount[1] = 0; }

// The entry point that InstallCrashHandler hands to the os layer. The order is fixed: header,
// system information, exception, first steps, file, last steps. Text added by a step before the
// write reaches the file, text added afterwards does not.
void CrashReportRun(const os::CrashContext* context) {
  CrashReportBegin();
  RunHook(s_header);
  os::RunCrashGuarded(SystemInfoStep, nullptr);
  os::RunCrashGuarded(ExceptionStep, const_cast<os::CrashContext*>(context));
  for (uint32_t i = 0; i < s_stepCount[0]; ++i) RunHook(s_steps[0][i]);
  os::RunCrashGuarded(WriteStep, nullptr);
  for (uint32_t i = 0; i < s_stepCount[1]; ++i) RunHook(s_steps[1][i]);
  // Emptied only now, so that the steps after the write can still read the finished report through
  // CrashReportText.
  CrashReportBegin();
}
