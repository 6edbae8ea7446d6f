/*
 * Turns a fatal signal into a filled CrashContext and supplies the system facts and symbol names a
 * report needs, mostly from fixed buffers and direct system calls. InstallCrashHandlers readies
 * the calling thread's alternate stack and the lazily loaded parts before it registers the
 * handler. On a fault CrashSignalHandler jumps back to a guard of RunCrashGuarded if the thread
 * has one; otherwise one thread fills the context, runs the callback and ends the process. Address
 * lookup goes from /proc/self/maps to the module's file and its ELF symbol table, with the
 * mappings cached in g_modules until ReleaseCodeSymbols.
 */
#include "os/crash.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace os {

namespace {

// g_previous runs parallel to this list: the same index holds the action that was in force before,
// for the rollback and RemoveCrashHandlers to put back.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kAltStackSize = 512 * 1024;
// A SIGSEGV this close to the stack pointer is taken as a stack overflow.
constexpr uint64_t kStackOverflowReach = 64 * 1024;

// Lives on the stack of RunCrashGuarded. The previous links form a chain per thread, so guarded
// steps can nest and a fault returns to the innermost one.
struct GuardFrame {
  sigjmp_buf env;
  GuardFrame* previous;
};

struct sigaction g_previous[kSignalCount];
std::atomic<CrashCallback> g_callback{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_passOn{false};
std::atomic<int32_t> g_exitCode{-1};
std::atomic<bool> g_reporting{false};
int g_pipe[2] = {-1, -1};  // fallback of ReadMemorySafely

thread_local GuardFrame* t_guard = nullptr;
// Set by the reporting thread and not cleared, because that run of the handler does not return. A
// second unguarded fault on the thread then ends the process instead of starting another report.
thread_local bool t_inReport = false;
thread_local void* t_altStack = nullptr;

// Copies at most size - 1 characters and terminates the result: with size 4, "SIGBUS" becomes
// "SIG". A null text gives an empty string, and size 0 writes nothing.
void CopyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = 0;
  if (text) {
    while (n + 1 < size && text[n]) ++n;
    std::memcpy(out, text, n);
  }
  out[n] = 0;
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

CrashKind FpeKind(int code) {
  switch (code) {
    case FPE_INTDIV: return CrashKind::kIntDivideByZero;
    case FPE_INTOVF: return CrashKind::kIntOverflow;
    case FPE_FLTDIV: return CrashKind::kFloatDivideByZero;
    case FPE_FLTOVF: return CrashKind::kFloatOverflow;
    case FPE_FLTUND: return CrashKind::kFloatUnderflow;
    case FPE_FLTRES: return CrashKind::kFloatInexact;
    case FPE_FLTINV: return CrashKind::kFloatInvalid;
    case FPE_FLTSUB: return CrashKind::kFloatSubscript;
    default: return CrashKind::kUnknown;
  }
}

// The signal code separates causes that share one signal. The answer for SIGSEGV is provisional:
// FillContext changes it to a stack overflow when the address lies near the stack pointer.
CrashKind KindOf(int sig, int code) {
  switch (sig) {
    case SIGSEGV: return CrashKind::kAccessViolation;
    case SIGBUS: return code == BUS_ADRALN ? CrashKind::kMisalignment : CrashKind::kInPageError;
    case SIGILL:
      return (code == ILL_PRVOPC || code == ILL_PRVREG) ? CrashKind::kPrivilegedInstruction
                                                        : CrashKind::kIllegalInstruction;
    case SIGFPE: return FpeKind(code);
    case SIGABRT: return CrashKind::kAbort;
    default: return CrashKind::kUnknown;
  }
}

void AddRegister(CrashContext* ctx, const char* name, uint64_t value, uint8_t digits) {
  // Registers beyond the table's capacity are dropped, so registerCount stays a valid bound.
  if (ctx->registerCount >= kCrashMaxRegisters) return;
  CrashRegister& r = ctx->registers[ctx->registerCount++];
  CopyText(r.name, sizeof r.name, name);
  r.value = value;
  r.digits = digits;
  r.endsLine = false;
}

// Ends a printed group of registers every `perLine` registers.
void GroupRegisters(CrashContext* ctx, uint32_t perLine) {
  for (uint32_t i = 0; i < ctx->registerCount; ++i) {
    ctx->registers[i].endsLine = (i + 1) % perLine == 0 || i + 1 == ctx->registerCount;
  }
}

// Fills the registers, the instruction and stack pointers and the access
// direction from this architecture's machine context; returns the frame
// pointer for a fallback stack walk.
uint64_t ReadMachineContext(CrashContext* ctx, void* uc) {
  ucontext_t* u = static_cast<ucontext_t*>(uc);
#if defined(__x86_64__)
  const greg_t* g = u->uc_mcontext.gregs;
  static const struct {
    const char* name;
    int index;
  } kGeneral[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX},
                  {"RSI", REG_RSI}, {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP},
                  {"R8", REG_R8},   {"R9", REG_R9},   {"R10", REG_R10}, {"R11", REG_R11},
                  {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15}};
  for (const auto& r : kGeneral) AddRegister(ctx, r.name, static_cast<uint64_t>(g[r.index]), 16);
  // One 64-bit slot packs the selectors: CS in bits 0 to 15, GS in 16 to 31 and FS in 32 to 47.
  uint64_t segs = static_cast<uint64_t>(g[REG_CSGSFS]);
  AddRegister(ctx, "RIP", static_cast<uint64_t>(g[REG_RIP]), 16);
  AddRegister(ctx, "EFLAGS", static_cast<uint64_t>(g[REG_EFL]) & 0xFFFFFFFFu, 8);
  AddRegister(ctx, "CS", segs & 0xFFFF, 4);
  AddRegister(ctx, "FS", (segs >> 32) & 0xFFFF, 4);
  AddRegister(ctx, "GS", (segs >> 16) & 0xFFFF, 4);
  GroupRegisters(ctx, 4);
  ctx->registers[15].endsLine = true;  // RIP and the flags and segments share the last line
  ctx->registers[16].endsLine = ctx->registers[17].endsLine = ctx->registers[18].endsLine = false;
  ctx->instructionAddress = static_cast<uint64_t>(g[REG_RIP]);
  ctx->stackPointer = static_cast<uint64_t>(g[REG_RSP]);
  ctx->codeSegment = static_cast<uint16_t>(segs & 0xFFFF);
  if (g[REG_TRAPNO] == 14) {  // page fault: bit 1 of the error code is a write
    ctx->access = (g[REG_ERR] & 2) ? CrashAccess::kWrite : CrashAccess::kRead;
  }
  return static_cast<uint64_t>(g[REG_RBP]);
#elif defined(__i386__)
  const greg_t* g = u->uc_mcontext.gregs;
  static const struct {
    const char* name;
    int index;
    uint8_t digits;
  } kAll[] = {{"EAX", REG_EAX, 8}, {"CS", REG_CS, 4},   {"EIP", REG_EIP, 8}, {"EFLAGS", REG_EFL, 8},
              {"EBX", REG_EBX, 8}, {"SS", REG_SS, 4},   {"ESP", REG_ESP, 8}, {"EBP", REG_EBP, 8},
              {"ECX", REG_ECX, 8}, {"DS", REG_DS, 4},   {"ESI", REG_ESI, 8}, {"FS", REG_FS, 4},
              {"EDX", REG_EDX, 8}, {"ES", REG_ES, 4},   {"EDI", REG_EDI, 8}, {"GS", REG_GS, 4}};
  for (const auto& r : kAll) {
    uint64_t mask = r.digits == 4 ? 0xFFFFu : 0xFFFFFFFFu;
    // greg_t is signed, so the step through uint32_t prevents sign extension: 0xBFFFF000 would
    // otherwise widen to 0xFFFFFFFFBFFFF000. The mask keeps the low 16 bits of segment registers.
    AddRegister(ctx, r.name, static_cast<uint64_t>(static_cast<uint32_t>(g[r.index])) & mask, r.digits);
  }
  GroupRegisters(ctx, 4);
  ctx->instructionAddress = static_cast<uint32_t>(g[REG_EIP]);
  ctx->stackPointer = static_cast<uint32_t>(g[REG_ESP]);
  ctx->codeSegment = static_cast<uint16_t>(g[REG_CS]);
  if (g[REG_TRAPNO] == 14) ctx->access = (g[REG_ERR] & 2) ? CrashAccess::kWrite : CrashAccess::kRead;
  return static_cast<uint32_t>(g[REG_EBP]);
#elif defined(__aarch64__)
  const mcontext_t& m = u->uc_mcontext;
  char name[8];
  for (int i = 0; i < 31; ++i) {
    name[0] = 'X';
    int n = 1;
    if (i >= 10) name[n++] = static_cast<char>('0' + i / 10);
    name[n++] = static_cast<char>('0' + i % 10);
    name[n] = 0;
    AddRegister(ctx, name, m.regs[i], 16);
  }
  AddRegister(ctx, "SP", m.sp, 16);
  AddRegister(ctx, "PC", m.pc, 16);
  AddRegister(ctx, "PSTATE", m.pstate, 8);
  GroupRegisters(ctx, 4);
  ctx->instructionAddress = m.pc;
  ctx->stackPointer = m.sp;
  // X29 is the frame pointer in the AArch64 calling convention.
  return m.regs[29];
#else
  // No register layout known for this architecture: the report shows none.
  (void)u;
  (void)ctx;
  return 0;
#endif
}

// Follows the frame-pointer chain (saved frame pointer, then return address).
void WalkFramePointers(CrashContext* ctx, uint64_t fp) {
  // The frame pointer comes from crashed code and may hold anything, hence the alignment test, the
  // checked read and the limit on the number of frames.
  while (fp && (fp % sizeof(void*)) == 0 && ctx->frameCount < kCrashMaxFrames) {
    uintptr_t pair[2];
    if (ReadMemorySafely(pair, fp, sizeof pair) != sizeof pair) break;
    if (pair[1] == 0) break;
    ctx->frames[ctx->frameCount++] = pair[1];
    if (pair[0] <= fp) break;  // the chain must climb the stack
    fp = pair[0];
  }
}

// backtrace runs inside the handler, so its first entries are the handler's own frames. The list
// is cut to begin at the faulting instruction: from a trace A, B, F, G where F is that
// instruction, the context gets F, G.
void CollectFrames(CrashContext* ctx, uint64_t framePointer) {
  void* trace[kCrashMaxFrames];
  int n = backtrace(trace, static_cast<int>(kCrashMaxFrames));
  ctx->frameCount = 0;
  int first = -1;
  for (int i = 0; i < n && ctx->instructionAddress; ++i) {
    if (reinterpret_cast<uint64_t>(trace[i]) == ctx->instructionAddress) {
      first = i;
      break;
    }
  }
  if (first >= 0) {
    for (int i = first; i < n; ++i) ctx->frames[ctx->frameCount++] = reinterpret_cast<uint64_t>(trace[i]);
    return;
  }
  if (ctx->instructionAddress) {
    // The unwinder did not pass through the signal frame: walk the chain.
    ctx->frames[ctx->frameCount++] = ctx->instructionAddress;
    WalkFramePointers(ctx, framePointer);
    return;
  }
  // No instruction address is known, as after a call through a null function pointer or on an
  // architecture without a register layout. There is nothing to cut at, so the whole trace is
  // kept.
  for (int i = 0; i < n; ++i) ctx->frames[ctx->frameCount++] = reinterpret_cast<uint64_t>(trace[i]);
}

bool IsAllocatorName(const char* name) {
  // Matching parts of names also catches variants such as __libc_malloc and posix_memalign.
  static const char* const kParts[] = {"malloc", "calloc", "realloc", "memalign", "free", "__asan"};
  for (const char* part : kParts) {
    if (std::strstr(name, part)) return true;
  }
  return false;
}

bool FramesInAllocator(const CrashContext* ctx) {
  CodeSymbol symbol;
  for (uint32_t i = 0; i < ctx->frameCount; ++i) {
    // A return address points past its call, and when the call is a function's last instruction it
    // already belongs to the next function. One byte back lies inside the caller. Frame 0 is used
    // as it is.
    uint64_t at = i == 0 ? ctx->frames[i] : ctx->frames[i] - 1;
    // Demangling is off because __cxa_demangle allocates, and the crash may have come from the
    // allocator itself.
    if (DescribeCodeAddress(at, false, &symbol) && symbol.hasSymbol && IsAllocatorName(symbol.name)) {
      return true;
    }
  }
  return false;
}

void FillContext(CrashContext* ctx, int sig, siginfo_t* info, void* uc) {
  *ctx = CrashContext();
  ctx->signal = sig;
  ctx->signalName = SignalName(sig);
  ctx->signalCode = info ? info->si_code : 0;
  ctx->kind = KindOf(sig, ctx->signalCode);
  // Positive codes come from the kernel. Signals sent by kill or raise carry zero or negative
  // codes and no fault address.
  bool fromKernel = info && info->si_code > 0;
  if (fromKernel && sig != SIGABRT) ctx->faultAddress = reinterpret_cast<uint64_t>(info->si_addr);
  uint64_t fp = uc ? ReadMachineContext(ctx, uc) : 0;
  if (sig == SIGSEGV && fromKernel && ctx->stackPointer) {
    uint64_t a = ctx->faultAddress, sp = ctx->stackPointer;
    // The fault can lie on either side of the stack pointer, and the larger value must come first
    // or the unsigned subtraction wraps. With sp 0x70010000, a fault at 0x7000FFF8 is 8 bytes away
    // and counts as an overflow; a null access is far out of reach.
    uint64_t distance = a > sp ? a - sp : sp - a;
    if (distance <= kStackOverflowReach) ctx->kind = CrashKind::kStackOverflow;
  }
  // Needs the instruction address stored by ReadMachineContext, and FramesInAllocator in turn
  // needs these frames, so the order of the calls is fixed.
  CollectFrames(ctx, fp);
  ctx->inAllocator = FramesInAllocator(ctx);
}

// Ends the process by the signal itself, so the parent sees a signal death. The default action
// must be back and the signal unblocked before raise; otherwise the handler would run again or the
// signal would stay pending.
[[noreturn]] void EndBySignal(int sig) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Reached only if raise did not end the process. 128 + sig is the shell's code for such a death,
  // 139 for SIGSEGV.
  _exit(128 + sig);
}

void CrashSignalHandler(int sig, siginfo_t* info, void* uc) {
  // Guards come first, so a guarded fault makes no report. The guard is unlinked before the jump,
  // which leaves the next outer one in charge of later faults.
  if (GuardFrame* guard = t_guard) {
    t_guard = guard->previous;
    siglongjmp(guard->env, 1);
  }
  if (t_inReport) EndBySignal(sig);  // the report itself faulted outside a guard
  bool expected = false;
  if (!g_reporting.compare_exchange_strong(expected, true)) {
    for (;;) pause();  // another thread reports and ends the process
  }
  t_inReport = true;
  // Static storage keeps the context off the alternate stack. At most one thread gets past
  // g_reporting, so nothing else writes to it.
  static CrashContext s_context;
  FillContext(&s_context, sig, info, uc);
  if (CrashCallback callback = g_callback.load()) callback(&s_context);
  ReleaseCodeSymbols();
  if (g_passOn.load()) EndBySignal(sig);
  // _exit runs no atexit handlers and flushes no stdio buffers, which might touch broken state.
  // The parent sees the low 8 bits, so the initial -1 arrives as 255.
  _exit(g_exitCode.load());
}

// Runs the first calls that load code or data lazily, so that the handler
// does not have to: the unwinder behind backtrace and the time-zone data.
void PrimeLazyParts() {
  static std::atomic<bool> s_done{false};
  if (s_done.exchange(true)) return;
  void* frames[4];
  backtrace(frames, 4);
  tzset();
  // Non-blocking, so a full or empty pipe makes ReadMemorySafely stop instead of hang. If no pipe
  // can be made, both ends are -1, which it takes as having no fallback.
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace

// Gives the calling thread a separate stack for the handler, since a stack overflow leaves no room
// on the normal one. New threads do not inherit it, so each thread that wants its overflows
// reported must call this itself. A repeated call on a prepared thread just returns true.
bool PrepareThreadCrashStack() {
  if (t_altStack) return true;
  void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return false;
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = mem;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, kAltStackSize);
    return false;
  }
  t_altStack = mem;
  return true;
}

bool InstallCrashHandlers(CrashCallback callback) {
  g_callback.store(callback);
  if (!PrepareThreadCrashStack()) return false;
  PrimeLazyParts();
  // A later call replaces the callback and prepares the calling thread, but must not register
  // again: g_previous would then receive CrashSignalHandler itself, and the earlier actions would
  // be lost.
  if (g_installed.load()) return true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = CrashSignalHandler;
  sigemptyset(&action.sa_mask);
  // SA_NODEFER: a fault inside a guarded step must reach the handler again.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int i = 0; i < kSignalCount; ++i) {
    // The signals are taken over together or not at all: a failure at index 2 restores 1 and then
    // 0.
    if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
      while (i-- > 0) sigaction(kSignals[i], &g_previous[i], nullptr);
      return false;
    }
  }
  g_installed.store(true);
  return true;
}

void RemoveCrashHandlers() {
  // The exchange turns a second call into a no-op. The callback and the alternate stacks stay as
  // they are.
  if (!g_installed.exchange(false)) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

bool CrashHandlersInstalled() { return g_installed.load(); }

void SetCrashEnding(bool passOn, int32_t exitCode) {
  g_passOn.store(passOn);
  g_exitCode.store(exitCode);
}

// Returns false if step raised one of the handled signals on this thread, which works only while
// the handlers are installed. The jump back runs no destructors, so a step must not hold locks,
// memory or objects that need cleaning up.
bool RunCrashGuarded(void (*step)(void* user), void* user) {
  GuardFrame frame;
  frame.previous = t_guard;
  // Returns 0 when it saves the state and 1 when the handler jumps back to it. The second argument
  // saves the signal mask too, so the jump restores it.
  if (sigsetjmp(frame.env, 1) != 0) {
    t_guard = frame.previous;
    return false;
  }
  t_guard = &frame;
  step(user);
  t_guard = frame.previous;
  return true;
}

// Returns the number of bytes copied, which may be less than count, so callers must compare it
// with what they asked for, as WalkFramePointers does.
uint32_t ReadMemorySafely(void* destination, uint64_t address, uint32_t count) {
  if (count == 0 || !destination) return 0;
  // System calls made directly: they report an unreadable source as an
  // error instead of a fault, and no sanitizer looks at the source range.
  iovec local = {destination, count};
  iovec remote = {reinterpret_cast<void*>(address), count};
  long n = syscall(SYS_process_vm_readv, static_cast<long>(getpid()), &local, 1L, &remote, 1L, 0L);
  if (n >= 0) return static_cast<uint32_t>(n);
  // EFAULT is a final answer: the source is unreadable, and the pipe could not read it either.
  // Other errors mean that the call itself was refused.
  if (errno == EFAULT || g_pipe[0] < 0) return 0;
  // process_vm_readv refused (a sandbox): pass the bytes through a pipe, one
  // page piece at a time.
  uint32_t done = 0;
  uint8_t* out = static_cast<uint8_t*>(destination);
  while (done < count) {
    uint64_t at = address + done;
    // Ends each piece at a page boundary, so an unreadable page costs only the bytes from there
    // on. For address 0x1FF0 and count 64 the pieces are 16 and 48 bytes.
    uint32_t piece = static_cast<uint32_t>(4096 - (at & 4095));
    if (piece > count - done) piece = count - done;
    long w = syscall(SYS_write, g_pipe[1], reinterpret_cast<const void*>(at), piece);
    if (w <= 0) break;
    // Draining each piece before the next write keeps the pipe from filling up, however large
    // count is.
    long r = syscall(SYS_read, g_pipe[0], out + done, w);
    if (r != w) break;
    done += static_cast<uint32_t>(r);
    if (static_cast<uint32_t>(w) < piece) break;
  }
  return done;
}

namespace {

// Leaves p at the first character that is not a hex digit, which the caller then checks as the
// separator. False when there was no digit at all.
bool ParseHex(const char*& p, uint64_t* out) {
  uint64_t v = 0;
  int digits = 0;
  for (;; ++p, ++digits) {
    char c = *p;
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  *out = v;
  return digits > 0;
}

void SkipField(const char*& p) {
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
bool ParseMapLine(const char* line, MemoryRegion* r) {
  const char* p = line;
  // For "1000-3000 r-xp 00002000 08:01 77 /lib/x" this stores 0x1000 and 0x3000 and leaves p at
  // "r-xp". The chain stops at the first mismatch, so p does not run past the terminator.
  if (!ParseHex(p, &r->start) || *p++ != '-' || !ParseHex(p, &r->end) || *p++ != ' ') return false;
  if (std::strlen(p) < 4) return false;
  r->readable = p[0] == 'r';
  r->writable = p[1] == 'w';
  r->executable = p[2] == 'x';
  SkipField(p);
  if (!ParseHex(p, &r->offset)) return false;
  while (*p == ' ') ++p;
  SkipField(p);  // device
  SkipField(p);  // inode, then blanks up to the path
  // The rest of the line, blanks in the path included; empty for an anonymous mapping.
  CopyText(r->path, sizeof r->path, p);
  return true;
}

}  // namespace

// Calls fn region by region in address order until it returns false. Stopping early still counts
// as success; the result is false only when the maps file cannot be opened.
bool ForEachMemoryRegion(bool (*fn)(const MemoryRegion& region, void* user), void* user) {
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[4096];
  char line[512];
  // The partial line outlives a chunk, so a line split between two reads is joined again.
  size_t lineLen = 0;
  bool stop = false;
  MemoryRegion region;
  while (!stop) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !stop; ++i) {
      if (chunk[i] != '\n') {
        if (lineLen + 1 < sizeof line) line[lineLen++] = chunk[i];  // longer lines are cut
        continue;
      }
      line[lineLen] = 0;
      lineLen = 0;
      if (ParseMapLine(line, &region) && !fn(region, user)) stop = true;
    }
  }
  close(fd);
  return true;
}

namespace {

// A module file mapped for its symbol tables, kept until ReleaseCodeSymbols.
struct MappedModule {
  char path[256];
  const uint8_t* data;
  uint64_t size;
  // Remembers that a path could not be mapped, so later lookups in it return at once without
  // trying again.
  bool failed;
};
constexpr int kModuleCacheSize = 8;
MappedModule g_modules[kModuleCacheSize];
int g_moduleNext = 0;

// Hands out a slot of a round-robin cache. The pointer, and any name found through it, is valid
// only until the slot is reused or ReleaseCodeSymbols runs, so DescribeCodeAddress copies the name
// out before it returns.
const MappedModule* MapModule(const char* path) {
  for (const MappedModule& m : g_modules) {
    if (m.path[0] && std::strcmp(m.path, path) == 0) return m.failed ? nullptr : &m;
  }
  MappedModule& m = g_modules[g_moduleNext];
  g_moduleNext = (g_moduleNext + 1) % kModuleCacheSize;
  if (m.data) munmap(const_cast<uint8_t*>(m.data), m.size);
  CopyText(m.path, sizeof m.path, path);
  m.data = nullptr;
  m.size = 0;
  m.failed = true;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      m.data = static_cast<const uint8_t*>(p);
      m.size = static_cast<uint64_t>(st.st_size);
      m.failed = false;
    }
  }
  close(fd);
  return m.failed ? nullptr : &m;
}

template <class T>
const T* At(const MappedModule& m, uint64_t offset, uint64_t count = 1) {
  if (offset % alignof(T) != 0 || offset > m.size) return nullptr;
  // Dividing avoids the overflow that count * sizeof(T) could have, and the test above keeps the
  // subtraction from wrapping. With 48 bytes left and a 24-byte T, a count of 2 passes and 3 gives
  // null.
  if (count > (m.size - offset) / sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(m.data + offset);
}

// The module's own virtual address of a file offset, through the loadable
// segment that holds it.
bool FileOffsetToAddress(const MappedModule& m, const ElfW(Ehdr)& eh, uint64_t fileOffset, uint64_t* out) {
  if (eh.e_phentsize != sizeof(ElfW(Phdr))) return false;
  const ElfW(Phdr)* ph = At<ElfW(Phdr)>(m, eh.e_phoff, eh.e_phnum);
  if (!ph) return false;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    if (ph[i].p_type != PT_LOAD) continue;
    // With p_offset 0x1000 and p_vaddr 0x2000, file offset 0x1234 becomes address 0x2234.
    // Comparing the difference with p_filesz avoids an overflowing sum.
    if (fileOffset >= ph[i].p_offset && fileOffset - ph[i].p_offset < ph[i].p_filesz) {
      *out = fileOffset - ph[i].p_offset + ph[i].p_vaddr;
      return true;
    }
  }
  return false;
}

// The name points into the mapped string table and is not a copy; null means no match yet.
struct SymbolMatch {
  uint64_t value = 0;
  const char* name = nullptr;
};

// Searches one symbol table (with its string table) for the function that
// holds vaddr: the highest start not above it whose extent covers it.
void SearchSymbols(const MappedModule& m, const ElfW(Shdr)* sections, unsigned count, unsigned index,
                   uint64_t vaddr, SymbolMatch* best) {
  const ElfW(Shdr)& table = sections[index];
  if (table.sh_entsize != sizeof(ElfW(Sym)) || table.sh_link >= count) return;
  const ElfW(Shdr)& strings = sections[table.sh_link];
  const ElfW(Sym)* syms = At<ElfW(Sym)>(m, table.sh_offset, table.sh_size / sizeof(ElfW(Sym)));
  const char* strtab = At<char>(m, strings.sh_offset, strings.sh_size);
  if (!syms || !strtab || strings.sh_size == 0) return;
  uint64_t n = table.sh_size / sizeof(ElfW(Sym));
  for (uint64_t i = 0; i < n; ++i) {
    const ElfW(Sym)& s = syms[i];
    int type = ELF64_ST_TYPE(s.st_info);
    if ((type != STT_FUNC && type != STT_GNU_IFUNC) || s.st_shndx == SHN_UNDEF || s.st_value == 0) continue;
    // A size of 0, common for assembly routines, sets no upper end. For vaddr 0x2234, a function
    // at 0x2200 of size 0x40 covers it and one of size 0x30 does not.
    if (s.st_value > vaddr || (s.st_size != 0 && vaddr - s.st_value >= s.st_size)) continue;
    // Among functions with the same start, such as aliases, the first in the table is kept.
    if (best->name && s.st_value <= best->value) continue;
    // The name must start inside the string table and have its terminator there, because it is
    // later read as a C string.
    if (s.st_name >= strings.sh_size || !std::memchr(strtab + s.st_name, 0, strings.sh_size - s.st_name)) continue;
    best->value = s.st_value;
    best->name = strtab + s.st_name;
  }
}

bool FindSymbol(const MappedModule& m, uint64_t fileOffset, SymbolMatch* best, uint64_t* vaddrOut) {
  const ElfW(Ehdr)* eh = At<ElfW(Ehdr)>(m, 0);
  if (!eh || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0) return false;
#if defined(__LP64__)
  if (eh->e_ident[EI_CLASS] != ELFCLASS64) return false;
#else
  if (eh->e_ident[EI_CLASS] != ELFCLASS32) return false;
#endif
  uint64_t vaddr;
  if (!FileOffsetToAddress(m, *eh, fileOffset, &vaddr)) return false;
  *vaddrOut = vaddr;
  if (eh->e_shentsize != sizeof(ElfW(Shdr))) return false;
  const ElfW(Shdr)* sections = At<ElfW(Shdr)>(m, eh->e_shoff, eh->e_shnum);
  if (!sections) return false;
  int full = -1, dynamic = -1;
  for (unsigned i = 0; i < eh->e_shnum; ++i) {
    if (sections[i].sh_type == SHT_SYMTAB && full < 0) full = static_cast<int>(i);
    if (sections[i].sh_type == SHT_DYNSYM && dynamic < 0) dynamic = static_cast<int>(i);
  }
  // The full table also names static functions, while the dynamic one is what a stripped module
  // still has. Only one of them is searched: a miss in the full table does not lead to the dynamic
  // one.
  int which = full >= 0 ? full : dynamic;
  if (which < 0) return false;
  SearchSymbols(m, sections, eh->e_shnum, static_cast<unsigned>(which), vaddr, best);
  return best->name != nullptr;
}

struct RegionSearch {
  uint64_t address;
  bool found;
  uint64_t runStart;  // start of the run of regions mapping the same file
  char runPath[256];
  MemoryRegion hit;
  uint64_t hitBase;
};

bool FindRegion(const MemoryRegion& r, void* user) {
  RegionSearch* s = static_cast<RegionSearch*>(user);
  // Regions arrive in address order, so neighbours with the same path form one run. For a library
  // at 0x1000-0x2000 and 0x2000-0x3000, address 0x2100 is hit in the second region, but hitBase is
  // 0x1000.
  if (std::strcmp(r.path, s->runPath) != 0) {
    CopyText(s->runPath, sizeof s->runPath, r.path);
    s->runStart = r.start;
  }
  if (s->address >= r.start && s->address < r.end) {
    s->found = true;
    s->hit = r;
    s->hitBase = s->runStart;
    return false;
  }
  return true;
}

void Demangle(const char* name, char* out, size_t size) {
  int status = -1;
  // Only names with the _Z prefix are passed on, since __cxa_demangle also accepts bare type codes
  // and would turn a C function named "i" into "int". Its result is allocated with malloc, hence
  // the free.
  char* text = (name[0] == '_' && name[1] == 'Z') ? abi::__cxa_demangle(name, nullptr, nullptr, &status) : nullptr;
  CopyText(out, size, (text && status == 0) ? text : name);
  std::free(text);
}

}  // namespace

// True as soon as the address lies in a mapped file, even when no symbol is found, so callers
// check hasSymbol before they use the name. Anonymous memory and entries such as [vdso] give
// false.
bool DescribeCodeAddress(uint64_t address, bool demangle, CodeSymbol* out) {
  std::memset(out, 0, sizeof *out);
  RegionSearch search;
  std::memset(&search, 0, sizeof search);
  search.address = address;
  ForEachMemoryRegion(FindRegion, &search);
  if (!search.found || search.hit.path[0] != '/') return false;
  out->hasModule = true;
  CopyText(out->module, sizeof out->module, search.hit.path);
  out->moduleBase = search.hitBase;
  const MappedModule* m = MapModule(search.hit.path);
  if (!m) return true;
  SymbolMatch best;
  uint64_t vaddr = 0;
  // A region that starts at 0x2000 and maps the file from 0x1000 puts address 0x2100 at file
  // offset 0x1100.
  uint64_t fileOffset = address - search.hit.start + search.hit.offset;
  if (!FindSymbol(*m, fileOffset, &best, &vaddr)) return true;
  out->hasSymbol = true;
  // Carries the symbol's start over to this process's addresses: vaddr 0x2234 and value 0x2200 put
  // it 0x34 bytes below address.
  out->symbolAddress = address - (vaddr - best.value);
  if (demangle) {
    Demangle(best.name, out->name, sizeof out->name);
  } else {
    CopyText(out->name, sizeof out->name, best.name);
  }
  return true;
}

// Empties the cache, failed entries included. A later lookup simply maps its module again.
void ReleaseCodeSymbols() {
  for (MappedModule& m : g_modules) {
    if (m.data) munmap(const_cast<uint8_t*>(m.data), m.size);
    m = MappedModule();
  }
  g_moduleNext = 0;
}

void ReadCpuId(CpuIdRecord* record) {
  std::memset(record, 0, sizeof *record);
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return;
  record->maxFunction = a;
  // CPUID returns the vendor text in the order EBX, EDX, ECX, not in register order.
  std::memcpy(record->vendor, &b, 4);
  std::memcpy(record->vendor + 4, &d, 4);
  std::memcpy(record->vendor + 8, &c, 4);
  if (record->maxFunction >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    record->signature = a;
    record->features = d;
  }
  if (record->maxFunction > 1 && __get_cpuid(2, &a, &b, &c, &d)) {
    record->cacheDescriptors[0] = a;
    record->cacheDescriptors[1] = b;
    record->cacheDescriptors[2] = c;
    record->cacheDescriptors[3] = d;
  }
  const unsigned maxExtended = static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr));
  if (maxExtended > 0x80000000u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) {
    // Bit 31 is taken from the extended function and the other 31 bits from function 1. Without
    // the extended function the word stays as function 1 gave it.
    record->features = (record->features & 0x7FFFFFFFu) | (d & 0x80000000u);
  }
#endif
}

bool ReadCpuBrand(char* out, uint32_t size) {
  if (size == 0) return false;
  out[0] = 0;
#if defined(__x86_64__) || defined(__i386__)
  // The brand text is spread over functions 0x80000002 to 0x80000004, 16 bytes each, so the last
  // one must exist. That makes 48 characters, plus one for the terminator.
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000004u) return false;
  char brand[49] = {};
  for (unsigned i = 0; i < 3; ++i) {
    unsigned r[4];
    __get_cpuid(0x80000002u + i, &r[0], &r[1], &r[2], &r[3]);
    std::memcpy(brand + 16 * i, r, 16);
  }
  const char* p = brand;
  while (*p == ' ') ++p;
  CopyText(out, size, p);
  return out[0] != 0;
#else
  return false;
#endif
}

namespace {

// Reads the beginning of a small system text file into buf (terminated).
bool ReadSmallFile(const char* path, char* buf, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t used = 0;
  // A read from /proc may return only part of the text, so reading goes on to the end of the file
  // or a full buffer, with one byte kept for the terminator.
  while (used + 1 < size) {
    ssize_t n = read(fd, buf + used, size - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  close(fd);
  buf[used] = 0;
  return used > 0;
}

// The number after "key" and the colon on a line of such a file.
bool FindFigure(const char* text, const char* key, uint64_t* out) {
  const char* p = std::strstr(text, key);
  if (!p) return false;
  p = std::strchr(p, ':');
  if (!p) return false;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return false;
  uint64_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint64_t>(*p++ - '0');
  // Only the first decimal is looked at: "cpu MHz : 2399.998" gives 2400, and 2399.4 would give
  // 2399.
  if (*p == '.' && p[1] >= '5' && p[1] <= '9') ++v;  // round a decimal part
  *out = v;
  return true;
}

}  // namespace

uint32_t CpuSpeedMhz() {
  static char s_text[8192];
  uint64_t mhz = 0;
  if (!ReadSmallFile("/proc/cpuinfo", s_text, sizeof s_text)) return 0;
  // The search stops at the first match, so this is the speed of the first processor listed; 0
  // means unknown.
  return FindFigure(s_text, "cpu MHz", &mhz) ? static_cast<uint32_t>(mhz) : 0;
}

uint32_t ProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

bool GetOsVersion(OsVersion* out) {
  std::memset(out, 0, sizeof *out);
  struct utsname u;
  if (uname(&u) != 0) return false;
  CopyText(out->name, sizeof out->name, u.sysname);
  CopyText(out->release, sizeof out->release, u.release);
  CopyText(out->version, sizeof out->version, u.version);
  CopyText(out->machine, sizeof out->machine, u.machine);
  return true;
}

bool GetMemoryFigures(MemoryFigures* out) {
  std::memset(out, 0, sizeof *out);
  struct sysinfo si;
  if (sysinfo(&si) != 0) return false;
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  out->totalPhysical = static_cast<uint64_t>(si.totalram) * unit;
  // A first estimate, which stays in place when /proc/meminfo has no MemAvailable line.
  out->availablePhysical = (static_cast<uint64_t>(si.freeram) + si.bufferram) * unit;
  out->totalSwap = static_cast<uint64_t>(si.totalswap) * unit;
  out->freeSwap = static_cast<uint64_t>(si.freeswap) * unit;
  // The kernel's estimate of what programs can still get, page cache included.
  static char s_text[4096];
  uint64_t availableKb = 0;
  if (ReadSmallFile("/proc/meminfo", s_text, sizeof s_text) && FindFigure(s_text, "MemAvailable", &availableKb)) {
    out->availablePhysical = availableKb * 1024;
  }
  // Keeps the subtraction below from wrapping. With 8 GB in total and 2 GB available, the load is
  // 75 percent.
  if (out->availablePhysical > out->totalPhysical) out->availablePhysical = out->totalPhysical;
  if (out->totalPhysical) {
    out->loadPercent = static_cast<uint32_t>((out->totalPhysical - out->availablePhysical) * 100 / out->totalPhysical);
  }
  return true;
}

bool GetDiskFree(const char* path, uint64_t* bytesOut) {
  struct statvfs vfs;
  // The result counts the blocks open to unprivileged users, so space reserved for root is left
  // out.
  if (!path || statvfs(path, &vfs) != 0) return false;
  *bytesOut = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return true;
}

bool GetExecutableTime(int64_t* secondsOut) {
  struct stat st;
  // stat follows the link, so this is the modification time of the running binary and not of the
  // /proc entry.
  if (stat("/proc/self/exe", &st) != 0) return false;
  *secondsOut = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool GetFileSizeOf(const char* path, uint64_t* sizeOut) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  *sizeOut = static_cast<uint64_t>(st.st_size);
  return true;
}

namespace {

int OpenForReport(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

void MakeParentFolders(const char* path) {
  char buf[1024];
  CopyText(buf, sizeof buf, path);
  // Starts at 1 to pass over a leading slash. "/a/b/c.txt" makes "/a" and then "/a/b"; the last
  // part has no slash after it and is left for the file.
  for (size_t i = 1; buf[i]; ++i) {
    if (buf[i] != '/') continue;
    buf[i] = 0;
    mkdir(buf, 0755);  // an existing folder is fine
    buf[i] = '/';
  }
}

}  // namespace

bool WriteCrashFile(const char* path, const char* data, uint64_t size) {
  // The limit matches the buffer in MakeParentFolders, where a longer path would be cut.
  if (!path || !path[0] || std::strlen(path) >= 1024) return false;
  int fd = OpenForReport(path);
  if (fd < 0 && errno == ENOENT) {
    MakeParentFolders(path);
    fd = OpenForReport(path);
  }
  if (fd < 0) return false;
  uint64_t done = 0;
  bool ok = true;
  while (done < size) {
    ssize_t n = write(fd, data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<uint64_t>(n);
  }
  // Some file systems report a write error only at close, so that counts as a failure too. After a
  // failure the partly written file stays.
  if (close(fd) != 0) ok = false;
  return ok;
}

// fn works on the child's copy of memory, so its changes do not reach the caller; the outcome
// comes back as an exit code or a signal. If fn returns, both are 0; if SIGSEGV kills the child,
// they are -1 and 11.
bool RunInChildProcess(void (*fn)(void* user), void* user, int32_t* exitCode, int32_t* signalOut) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    struct rlimit noCore = {0, 0};
    // Keeps a crash in the child from leaving a core file.
    setrlimit(RLIMIT_CORE, &noCore);
    fn(user);
    // exit would run the atexit handlers and flush the stdio buffers copied from the parent, a
    // second time for the same data.
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  *signalOut = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return true;
}

}  // namespace os
