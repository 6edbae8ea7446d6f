/*
 * Checks the crash interface from two sides: the queries are called directly in the test process,
 * while the paths that fault run in a child started by RunChild. Only an exit code or a
 * terminating signal comes back from that child, so checks made inside it are folded into distinct
 * exit codes. The faults come from one function that writes to address 16, so the expected fault
 * address, access direction and symbol name are known beforehand.
 */
#include "os/crash.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

// Volatile makes the compiler load the address at run time instead of reasoning about a constant
// bad pointer.
volatile uintptr_t g_lowAddress = 16;
uint8_t g_bytes[64];

// Kept out of line so that the faulting instruction lies in a function with its own symbol. With
// AddressSanitizer's check in place, the sanitizer would report before the write raised the
// signal.
__attribute__((noinline, no_sanitize("address"))) void OsCrashTestTouchLowAddress() {
  *reinterpret_cast<volatile int*>(g_lowAddress) = 1;
}

TEST(OsCrash, ReadMemorySafelyCopiesReadableBytesOnly) {
  // The largest value is 63 * 3 = 189, so all 64 bytes differ and a shifted copy cannot compare
  // equal.
  for (int i = 0; i < 64; ++i) g_bytes[i] = static_cast<uint8_t>(i * 3);
  uint8_t out[64] = {};
  EXPECT_EQ(os::ReadMemorySafely(out, reinterpret_cast<uintptr_t>(g_bytes), 64), 64u);
  EXPECT_EQ(std::memcmp(out, g_bytes, 64), 0);
  // The range is unreadable from its first byte, so the count is 0 and no fault may reach the
  // test.
  EXPECT_EQ(os::ReadMemorySafely(out, 16, 32), 0u);
  EXPECT_EQ(os::ReadMemorySafely(out, reinterpret_cast<uintptr_t>(g_bytes), 0), 0u);
}

struct RegionHit {
  uint64_t address;
  bool found = false;
  bool sawStack = false;
  os::MemoryRegion region;
};

// Answers true even after a hit, because the stack's region may come later in the walk. The end is
// exclusive: an address equal to r.end belongs to the next region, if any.
bool NoteRegion(const os::MemoryRegion& r, void* user) {
  RegionHit* hit = static_cast<RegionHit*>(user);
  if (std::strcmp(r.path, "[stack]") == 0) hit->sawStack = true;
  if (hit->address >= r.start && hit->address < r.end) {
    hit->found = true;
    hit->region = r;
  }
  return true;
}

TEST(OsCrash, MemoryMapHoldsDataAndStack) {
  RegionHit hit;
  hit.address = reinterpret_cast<uintptr_t>(g_bytes);
  ASSERT_TRUE(os::ForEachMemoryRegion(NoteRegion, &hit));
  // The region is filled only on a hit, so the test has to stop here before reading it.
  ASSERT_TRUE(hit.found);
  EXPECT_TRUE(hit.region.readable);
  EXPECT_TRUE(hit.region.writable);
  EXPECT_LT(hit.region.start, hit.region.end);
  EXPECT_TRUE(hit.sawStack);
}

TEST(OsCrash, DescribesFunctionsOfThisProgram) {
  os::CodeSymbol symbol;
  uint64_t entry = reinterpret_cast<uintptr_t>(&OsCrashTestTouchLowAddress);
  // One byte past the entry must still resolve to the function that contains it, with the entry
  // itself as symbolAddress.
  ASSERT_TRUE(os::DescribeCodeAddress(entry + 1, true, &symbol));
  EXPECT_TRUE(symbol.hasModule);
  EXPECT_NE(std::string(symbol.module).find("dm_os_tests"), std::string::npos) << symbol.module;
  ASSERT_TRUE(symbol.hasSymbol);
  EXPECT_EQ(symbol.symbolAddress, entry);
  EXPECT_EQ(std::string(symbol.name), "(anonymous namespace)::OsCrashTestTouchLowAddress()");
  // Raw names are the mangled ones.
  ASSERT_TRUE(os::DescribeCodeAddress(entry, false, &symbol));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(symbol.name).rfind("_ZN", 0), 0u) << symbol.name;
  // An address in no module.
  EXPECT_FALSE(os::DescribeCodeAddress(16, true, &symbol));
  os::ReleaseCodeSymbols();
}

TEST(OsCrash, MachineFigures) {
  os::OsVersion version;
  ASSERT_TRUE(os::GetOsVersion(&version));
  EXPECT_STREQ(version.name, "Linux");
  os::MemoryFigures memory;
  ASSERT_TRUE(os::GetMemoryFigures(&memory));
  EXPECT_GT(memory.totalPhysical, 0u);
  EXPECT_LE(memory.availablePhysical, memory.totalPhysical);
  EXPECT_LE(memory.loadPercent, 100u);
  uint64_t disk = 0;
  EXPECT_TRUE(os::GetDiskFree(".", &disk));
  EXPECT_FALSE(os::GetDiskFree("/no/such/folder/at/all", &disk));
  EXPECT_GE(os::ProcessorCount(), 1u);
  int64_t stamp = 0;
  EXPECT_TRUE(os::GetExecutableTime(&stamp));
  EXPECT_GT(stamp, 0);
  os::CpuIdRecord cpu;
  os::ReadCpuId(&cpu);
  EXPECT_EQ(cpu.vendor[12], 0);
}

struct ChildResult {
  int32_t exitCode = 0;
  int32_t signal = 0;
};

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one.
ChildResult RunChild(void (*fn)(void*)) {
  ChildResult r;
  EXPECT_TRUE(os::RunInChildProcess(fn, nullptr, &r.exitCode, &r.signal));
  return r;
}

// The child reports through its exit code what it saw.
const os::CrashContext* g_seen = nullptr;
// Runs inside the handler in the child, where a failed gtest check would not reach the parent. The
// verdict is set as the exit code, which the handler uses once this callback returns: 42 when
// everything matched, 43 otherwise.
void RecordContext(const os::CrashContext* context) {
  g_seen = context;
  bool ok = context->signal == SIGSEGV && context->kind == os::CrashKind::kAccessViolation &&
            context->faultAddress == 16 && context->frameCount >= 2 && context->frames[0] == context->instructionAddress;
#if defined(__x86_64__)
  ok = ok && context->access == os::CrashAccess::kWrite && context->registerCount == 21 &&
       std::strcmp(context->registers[16].name, "RIP") == 0 && context->registers[16].value == context->instructionAddress;
#endif
  os::CodeSymbol symbol;
  ok = ok && os::DescribeCodeAddress(context->instructionAddress, true, &symbol) &&
       std::strstr(symbol.name, "OsCrashTestTouchLowAddress") != nullptr;
  os::SetCrashEnding(false, ok ? 42 : 43);
}

TEST(OsCrash, HandlerDescribesTheFaultAndExits) {
  ChildResult r = RunChild([](void*) {
    // Code 3 tells a failed installation from a wrong report. _Exit skips the exit handlers and
    // stream flushing that the child inherited from the parent.
    if (!os::InstallCrashHandlers(RecordContext)) _Exit(3);
    OsCrashTestTouchLowAddress();
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 42);
}

TEST(OsCrash, PassOnEndsByTheSignal) {
  ChildResult r = RunChild([](void*) {
    os::InstallCrashHandlers([](const os::CrashContext*) {});
    os::SetCrashEnding(true, 0);
    OsCrashTestTouchLowAddress();
  });
  EXPECT_EQ(r.signal, SIGSEGV);
}

TEST(OsCrash, GuardedStepsSurviveFaults) {
  ChildResult r = RunChild([](void*) {
    os::InstallCrashHandlers([](const os::CrashContext*) {});
    // A fault that escaped its guard would run the callback and end with 9, distinct from the 0
    // and 5 used below.
    os::SetCrashEnding(false, 9);
    int reached = 0;
    bool first = os::RunCrashGuarded([](void*) { OsCrashTestTouchLowAddress(); }, nullptr);
    // Nested guards: the inner fault returns to the inner guard only.
    bool outer = os::RunCrashGuarded(
        [](void* user) {
          // The inner guard returns false, so 2 is stored, and the outer step then returns
          // normally and counts as a success.
          bool inner = os::RunCrashGuarded([](void*) { OsCrashTestTouchLowAddress(); }, nullptr);
          *static_cast<int*>(user) = inner ? 1 : 2;
        },
        &reached);
    // Raises reached from 2 to 3. Had the inner guard wrongly reported success, the sum would be 1
    // + 1 = 2 and the child would exit with 5.
    bool clean = os::RunCrashGuarded([](void* user) { ++*static_cast<int*>(user); }, &reached);
    _Exit(!first && outer && clean && reached == 3 ? 0 : 5);
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 0);
}

TEST(OsCrash, RemovedHandlersLeaveTheDefault) {
  ChildResult r = RunChild([](void*) {
    // Removal restores whatever was in force before installation, so the default is set first;
    // otherwise a handler inherited from the parent could come back.
    std::signal(SIGSEGV, SIG_DFL);
    os::InstallCrashHandlers([](const os::CrashContext*) { _Exit(7); });
    os::RemoveCrashHandlers();
    if (os::CrashHandlersInstalled()) _Exit(8);
    OsCrashTestTouchLowAddress();
  });
  EXPECT_EQ(r.signal, SIGSEGV);
}

}  // namespace
