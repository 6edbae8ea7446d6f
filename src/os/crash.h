// Fatal signals and the machine facts a crash report needs.
//
// InstallCrashHandlers puts one handler on SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT. It runs on an alternate stack reserved in advance (so that a stack
// overflow can still be reported), fills a CrashContext from the signal
// information and the machine context (this architecture's registers and a
// backtrace that starts at the faulting instruction) and calls the callback
// once. Then the process ends: with pass-on set the signal takes its default
// action (termination by the signal, a core dump where enabled), otherwise
// the process exits with the configured code.
//
// Nested faults: RunCrashGuarded runs one step so that a fault inside it
// returns false instead of ending the process, and the report goes on with
// the next step. A fault outside every guard while the callback runs ends the
// process by the signal's default action. Guards catch faults only while the
// handlers are installed.
//
// The queries below serve the report from inside the handler: they use no
// heap, except DescribeCodeAddress when asked to demangle (which is why the
// handler tells whether a frame of the fault lies in the allocator).
#pragma once

#include <cstdint>

namespace os {

// What went wrong, independent of the signal numbering.
enum class CrashKind : uint8_t {
  kUnknown,
  kAccessViolation,        // SIGSEGV
  kInPageError,            // SIGBUS on a mapping without backing (file cut short)
  kMisalignment,           // SIGBUS, misaligned access
  kIllegalInstruction,     // SIGILL
  kPrivilegedInstruction,  // SIGILL, privileged opcode or register
  kIntDivideByZero,        // SIGFPE
  kIntOverflow,
  kFloatDivideByZero,
  kFloatOverflow,
  kFloatUnderflow,
  kFloatInexact,
  kFloatInvalid,
  kFloatSubscript,  // subscript out of range
  kStackOverflow,   // SIGSEGV close to the stack pointer
  kAbort,           // SIGABRT
};

// Direction of a faulting memory access, where the machine tells it.
enum class CrashAccess : uint8_t { kUnknown, kRead, kWrite };

struct CrashRegister {
  char name[8];
  uint64_t value;
  uint8_t digits;  // hexadecimal digits to print (the register's width)
  bool endsLine;   // the last of a printed group
};

constexpr uint32_t kCrashMaxRegisters = 40;
constexpr uint32_t kCrashMaxFrames = 64;

struct CrashContext {
  int32_t signal = 0;
  const char* signalName = "";  // "SIGSEGV", ...
  int32_t signalCode = 0;       // the system's sub-code of the signal
  CrashKind kind = CrashKind::kUnknown;
  CrashAccess access = CrashAccess::kUnknown;
  uint64_t faultAddress = 0;  // the address the access failed at (memory faults)
  uint64_t instructionAddress = 0;
  uint64_t stackPointer = 0;
  uint16_t codeSegment = 0;  // 0 where the architecture has none
  // A frame of the fault lies in the heap allocator: demangling (which
  // allocates) must be skipped.
  bool inAllocator = false;
  uint32_t registerCount = 0;  // this architecture's registers, in print order
  CrashRegister registers[kCrashMaxRegisters] = {};
  // frames[0] is the faulting instruction, the rest are return addresses.
  uint32_t frameCount = 0;
  uint64_t frames[kCrashMaxFrames] = {};
};

typedef void (*CrashCallback)(const CrashContext* context);

// Installs the handlers and the calling thread's alternate stack, replacing a
// previous callback. False when the stack or a handler cannot be set.
bool InstallCrashHandlers(CrashCallback callback);
// Puts back the dispositions that were in force before the installation.
void RemoveCrashHandlers();
bool CrashHandlersInstalled();
// How the process ends after the callback: pass-on (default action of the
// signal) or exit with exitCode. The default is exit code -1.
void SetCrashEnding(bool passOn, int32_t exitCode);
// Gives the calling thread an alternate stack of its own, for threads other
// than the installing one (for long-lived threads: the stack is kept until
// the process ends). False when it cannot be reserved.
bool PrepareThreadCrashStack();

// Runs step(user); false when a fault interrupted it.
bool RunCrashGuarded(void (*step)(void* user), void* user);

// Copies up to count bytes from address without faulting; returns the number
// of bytes copied (they are the first bytes of the range).
uint32_t ReadMemorySafely(void* destination, uint64_t address, uint32_t count);

// One line of the process's memory map.
struct MemoryRegion {
  uint64_t start;
  uint64_t end;     // exclusive
  uint64_t offset;  // offset in the mapped file
  bool readable, writable, executable;
  char path[256];  // mapped file (or "[stack]" and the like), may be empty
};
// Calls fn for every region in address order until it answers false. False
// when the map cannot be read.
bool ForEachMemoryRegion(bool (*fn)(const MemoryRegion& region, void* user), void* user);

// What a code address belongs to.
struct CodeSymbol {
  bool hasModule;
  bool hasSymbol;
  char module[256];  // full path of the module file
  uint64_t moduleBase;
  char name[256];  // the function, demangled when asked and possible
  uint64_t symbolAddress;
};
// Looks the address up in the module's symbol tables (the full table when the
// file keeps it, else the dynamic one). False when no module holds it.
bool DescribeCodeAddress(uint64_t address, bool demangle, CodeSymbol* out);
// Unmaps the module files opened by DescribeCodeAddress.
void ReleaseCodeSymbols();

// Processor identification record: 11 words, all 0 without the
// identification instruction.
struct CpuIdRecord {
  uint32_t maxFunction;
  char vendor[16];     // 12 characters and a terminator
  uint32_t signature;  // bits 4-7 model, bits 8-11 family
  uint32_t features;   // bit 23 MMX, bit 25 SSE, bit 31 3DNow!
  uint32_t cacheDescriptors[4];
};
void ReadCpuId(CpuIdRecord* record);
// The processor's own model text; false when it has none.
bool ReadCpuBrand(char* out, uint32_t size);
// The clock speed the system reports, 0 when unknown.
uint32_t CpuSpeedMhz();
uint32_t ProcessorCount();

struct OsVersion {
  char name[65];     // "Linux"
  char release[65];  // "6.1.0-18-amd64"
  char version[65];  // build text
  char machine[65];  // "x86_64"
};
bool GetOsVersion(OsVersion* out);

struct MemoryFigures {
  uint64_t totalPhysical;
  uint64_t availablePhysical;
  uint64_t totalSwap;
  uint64_t freeSwap;
  uint32_t loadPercent;  // share of physical memory in use
};
bool GetMemoryFigures(MemoryFigures* out);
// Bytes free for the program on the file system holding path.
bool GetDiskFree(const char* path, uint64_t* bytesOut);
// Last modification of the running executable, seconds since 1970 UTC.
bool GetExecutableTime(int64_t* secondsOut);
bool GetFileSizeOf(const char* path, uint64_t* sizeOut);
// Creates or replaces the file (creating missing folders on its path) with
// the bytes given. False when it cannot be created or written.
bool WriteCrashFile(const char* path, const char* data, uint64_t size);

// Runs fn(user) in a child process (a copy of this one, core dumps off) and
// waits for it; the child exits with 0 when fn returns. *exitCode receives
// the exit status (-1 when it was ended by a signal), *signalOut the signal
// that ended it (0 when it exited). False when no child could be started.
// For checking fatal paths, such as the crash handler, in tests.
bool RunInChildProcess(void (*fn)(void* user), void* user, int32_t* exitCode, int32_t* signalOut);

}  // namespace os
