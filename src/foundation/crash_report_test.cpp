/*
 * Checks the crash report's text in two ways. Most tests call the report functions directly in the
 * test process, with hand-made inputs where the result must be predictable, and compare what lands
 * in the report buffer. The last test provokes real faults in child processes, because a handled
 * fault ends its process, and reads the report file each child leaves. The buffer is shared by the
 * whole process, so a test that prints into it first calls CrashReportBegin. LineAfter and
 * HasShape pick out single lines and compare values that differ from run to run.
 */
#include "foundation/crash_report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/call_context.h"
#include "testsupport/temp_dir.h"

namespace {

// Volatile hides the value from the compiler, so the write through it stays a real store instead
// of being folded or dropped as undefined behaviour. Address 16 is what the remarks later show as
// 00000010.
volatile uintptr_t g_lowAddress = 16;
volatile int g_zero = 0;
// The volatile store uses the quotient, so the division cannot be removed as dead code.
volatile int g_result = 0;

// Kept out of line so that the fault happens in a frame of its own, whose name the Function and
// Calls lines must show. Without the attribute, an AddressSanitizer build would check the address
// before the store.
__attribute__((noinline, no_sanitize("address"))) void CrashTestWriteLowAddress() {
  *reinterpret_cast<volatile int*>(g_lowAddress) = 1;
}

// On x86 an integer division by zero traps and arrives as SIGFPE. The attribute keeps the
// undefined-behaviour sanitizer from testing the divisor first.
__attribute__((noinline, no_sanitize("undefined"))) void CrashTestDivideByZero() { g_result = 100 / g_zero; }

// Copies by the reported length, not up to the terminating zero, so the result also outlives the
// next CrashReportBegin.
std::string Report() { return std::string(CrashReportText(), CrashReportLength()); }

// Matches text against a shape: '9' a digit, '_' a digit or blank, '#' a
// hexadecimal digit, 'A' a letter; any other character stands for itself.
bool HasShape(const std::string& text, const std::string& shape) {
  // The loop indexes shape with positions of text, so equal lengths are a precondition as well as
  // part of the match.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    // The pattern characters cannot stand for themselves: a '9' or 'A' in a shape accepts any
    // digit or letter. Other digits and letters, as in "100", would be literal.
    switch (shape[i]) {
      case '9': if (!digit) return false; break;
      case '_': if (!digit && c != ' ') return false; break;
      case '#': if (!digit && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F')) return false; break;
      case 'A': if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false; break;
      default: if (c != shape[i]) return false;
    }
  }
  return true;
}

// Returns what lies between the first occurrence of the label and the next CR LF, or the rest of
// the text when no CR LF follows. A missing label gives a marker naming it, so the caller's
// comparison fails with a readable message. A label that itself ends in CR LF, such as
// "Calls:\r\n", yields the first line below that heading.
std::string LineAfter(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return "<missing " + label + ">";
  at += label.size();
  return text.substr(at, text.find("\r\n", at) - at);
}

TEST(CrashReport, ExceptionNamesByCode) {
  struct Case {
    os::CrashKind kind;
    const char* name;
  };
  const Case cases[] = {
      {os::CrashKind::kAccessViolation, "Access violation"},
      {os::CrashKind::kIntDivideByZero, "Integer divide by zero"},
      {os::CrashKind::kIntOverflow, "Integer overflow"},
      {os::CrashKind::kFloatDivideByZero, "Float divide by zero"},
      {os::CrashKind::kFloatInvalid, "Float invalid operation"},
      {os::CrashKind::kIllegalInstruction, "Illegal instruction"},
      {os::CrashKind::kPrivilegedInstruction, "Privilege instruction"},
      {os::CrashKind::kMisalignment, "Datatype misalignment"},
      {os::CrashKind::kInPageError, "In page error"},
      {os::CrashKind::kStackOverflow, "Stack overflow"},
      {os::CrashKind::kAbort, "Unknown exception"},
      {os::CrashKind::kUnknown, "Unknown exception"},
  };
  // Goes through both functions, kind to code to name. Kinds without a code give 0, which must
  // come out as "Unknown exception".
  for (const Case& c : cases) EXPECT_STREQ(CrashExceptionName(CrashExceptionCode(c.kind)), c.name);
  // Looked up by code alone, since no kind in the table above leads to this name.
  EXPECT_STREQ(CrashExceptionName(0xC0000025u), "Noncontinuable exception");
  EXPECT_STREQ(CrashExceptionName(0x12345678u), "Unknown exception");
}

TEST(CrashReport, CpuNames) {
  struct Case {
    const char* vendor;
    uint32_t signature;
    uint32_t features;
    const char* vendorName;
    const char* model;
  };
  // The signature holds the family in bits 8 to 11, the model in bits 4 to 7 and the stepping
  // below: 0x0673 is family 6, model 7, stepping 3. Feature bit 25 turns that same signature from
  // Pentium II into Pentium III, but must leave 0x0612 a Pentium Pro. The "genuineINTEL" row shows
  // that letter case in the vendor text does not matter.
  const Case cases[] = {
      {"GenuineIntel", 0x0673, 0, "Intel", "Pentium II (Model 7)"},
      {"GenuineIntel", 0x0673, 1u << 25, "Intel", "Pentium III (Model 7)"},
      {"GenuineIntel", 0x0612, 1u << 25, "Intel", "Pentium Pro"},
      {"GenuineIntel", 0x0524, 0, "Intel", "Pentium (Model 2)"},
      {"GenuineIntel", 0x0F21, 0, "Intel", "unknown family and model"},
      {"genuineINTEL", 0x0673, 0, "Intel", "Pentium II (Model 7)"},
      {"AuthenticAMD", 0x0580, 0, "AMD", "K6-2 (Model 8)"},
      {"AuthenticAMD", 0x0610, 0, "AMD", "K7 (Model 1)"},
      {"AuthenticAMD", 0x0F10, 0, "AMD", "unknown family and model"},
      {"CyrixInstead", 0x0520, 0, "Cyrix", "6x86 (L) (Model 5)"},
      {"CyrixInstead", 0x0700, 0, "Cyrix", "unknown family and model"},
      {"SomeOtherCPU", 0x0673, 0, "Unknown processor", ""},
  };
  for (const Case& c : cases) {
    os::CpuIdRecord cpu = {};
    // The vendor texts are exactly 12 characters long, so strncpy writes no terminating zero here;
    // the end of the text depends on the record having been zeroed above.
    std::strncpy(cpu.vendor, c.vendor, 12);
    cpu.signature = c.signature;
    cpu.features = c.features;
    char model[64];
    CpuModelName(cpu, model, sizeof model);
    EXPECT_STREQ(CpuVendorName(cpu.vendor), c.vendorName) << c.vendor;
    EXPECT_STREQ(model, c.model) << c.vendor << " " << c.signature;
  }
}

TEST(CrashReport, PrintsAreBoundedAndCutWithANote) {
  CrashReportBegin();
  EXPECT_EQ(CrashReportLength(), 0u);
  CrashReportPrintf("Build number %d.%02d\r\n", 1, 5);
  EXPECT_EQ(Report(), "Build number 1.05\r\n");
  const std::string block(1000, 'x');
  // The first line takes 19 bytes and 65 blocks bring the text to 65019, so the 66th cannot fit
  // whole into 65536. The remaining blocks test printing after the cut.
  for (int i = 0; i < 70; ++i) CrashReportPrintf("%s", block.c_str());
  EXPECT_TRUE(CrashReportWasCut());
  // Strictly less, because the terminating zero needs a byte of the buffer too.
  EXPECT_LT(CrashReportLength(), kCrashReportCapacity);
  std::string text = Report();
  EXPECT_EQ(text.size(), std::strlen(CrashReportText()));
  const std::string note = "\r\n-- Report cut: the buffer is full\r\n";
  ASSERT_GT(text.size(), note.size());
  EXPECT_EQ(text.substr(text.size() - note.size()), note);
  // Even a short text must be refused once the cut has happened, otherwise the note would no
  // longer be the end of the report.
  CrashReportPrintf("dropped");
  EXPECT_EQ(Report(), text);
  CrashReportBegin();
  EXPECT_FALSE(CrashReportWasCut());
  EXPECT_STREQ(CrashReportText(), "");
}

TEST(CrashReport, SystemInformationLines) {
  CrashReportBegin();
  CrashReportSystemInfo();
  const std::string text = Report();
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(text.rfind(std::string(62, '-') + "\r\n-- System Information\r\n--\r\n\r\nDate:        \t", 0), 0u);
  EXPECT_TRUE(HasShape(LineAfter(text, "Date:        \t"), "99/99/99 99:99:99"));
  // The C library's time text keeps its own line feed before the CR LF.
  EXPECT_TRUE(HasShape(LineAfter(text, "EXE time stamp:\t"), "######## == AAA AAA _9 99:99:99 9999\n"))
      << LineAfter(text, "EXE time stamp:\t");
  const char* labels[] = {"Processor:   \t", "CPU Descr:   \t", "CPU Speed:   \t", "CPU Info:    \tVendor: ",
                          "MMX Present: \t", "Oper. system:\tLinux\r\n", "Version Info:\t", "Phys. Memory:  \t",
                          "Memory In Use: \t", "Max Swap File: \t", "Free Swap File:\t", "Disk Free:     \t"};
  // Zero works as the start value because the section opens with a rule of dashes, which puts the
  // first label beyond offset 0.
  size_t last = 0;
  // Listed in report order: each label must be found further on than the one before it.
  for (const char* label : labels) {
    size_t at = text.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    EXPECT_GT(at, last) << label;
    last = at;
  }
  // atoi stops at the first character that is not a digit and gives 0 for the missing-label
  // marker, so an absent line fails as well.
  EXPECT_GT(std::atoi(LineAfter(text, "Phys. Memory:  \t").c_str()), 0);
  const std::string load = LineAfter(text, "Memory In Use: \t");
  // A shape fixes the length, so one-digit and two-digit percentages need a shape each.
  EXPECT_TRUE(HasShape(load, "9 %") || HasShape(load, "99 %") || load == "100 %") << load;
  // The section closes with an empty line, which separates it from whatever is appended next.
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

// Fills the context by hand and raises no signal, so nearly the whole section can be compared
// literally.
TEST(CrashReport, ExceptionSectionOfASyntheticFault) {
  os::CrashContext c;
  c.signal = SIGSEGV;
  c.signalName = "SIGSEGV";
  c.signalCode = 1;
  c.kind = os::CrashKind::kAccessViolation;
  c.access = os::CrashAccess::kWrite;
  c.faultAddress = 16;
  c.instructionAddress = 16;  // unreadable: the code bytes show "??"
  alignas(16) static uint8_t stack[16];
  // The bytes run from 'A' to 'P' except for two: 0x1F lies just below the printable range and
  // 0x80 just above ASCII. Both must appear as '.' in the text column, giving "ABC.E.GHIJKLMNOP".
  for (int i = 0; i < 16; ++i) stack[i] = static_cast<uint8_t>(i == 3 ? 0x1F : i == 5 ? 0x80 : 'A' + i);
  c.stackPointer = reinterpret_cast<uintptr_t>(stack);
  c.registerCount = 5;
  const char* names[] = {"RAX", "RBX", "RCX", "RDX", "CS"};
  for (int i = 0; i < 5; ++i) {
    std::snprintf(c.registers[i].name, sizeof c.registers[i].name, "%s", names[i]);
    c.registers[i].value = 0x10 + i;
    // The digit count sets the zero padding: CS holds 0x14 and prints as 0014, the others as 16
    // digits. The line end after RDX puts CS on a line of its own.
    c.registers[i].digits = i == 4 ? 4 : 16;
    c.registers[i].endsLine = i == 3;
  }
  CrashReportBegin();
  CrashReportException(&c, " BrkMain  :: Play ");
  const std::string text = Report();
  EXPECT_EQ(text.rfind(std::string(62, '-') + "\r\n-- Exception Information\r\n--\r\n\r\n", 0), 0u);
  EXPECT_EQ(LineAfter(text, "Module:        \t"), "Unknown");
  EXPECT_EQ(LineAfter(text, "Address:       \t"), "0000:00000010");
  EXPECT_EQ(LineAfter(text, "Function:      \t"), "00000010 ??");
  EXPECT_EQ(LineAfter(text, "Error:         \t"), "Access violation");
  EXPECT_EQ(LineAfter(text, "Signal:        \t"), std::to_string(SIGSEGV) + " (SIGSEGV)");
  EXPECT_EQ(LineAfter(text, "Remarks:       \t"), "Write to location 00000010");
  EXPECT_EQ(LineAfter(text, "Context:       \t"), " BrkMain  :: Play ");
  std::string unknown16;
  for (int i = 0; i < 16; ++i) unknown16 += "?? ";
  EXPECT_NE(text.find("CS:EIP:\r\n" + unknown16 + "\r\n" + unknown16 + "\r\n\r\n"), std::string::npos);
  EXPECT_NE(text.find("Registers:\r\nRAX=0000000000000010 RBX=0000000000000011 RCX=0000000000000012 "
                      "RDX=0000000000000013\r\nCS=0014\r\n\r\n"),
            std::string::npos);
  // The array's address is known only at run time, so the line's prefix is formatted here. Eight
  // digits is a minimum width; longer addresses print in full.
  char first[32];
  std::snprintf(first, sizeof first, "%08llx: ", static_cast<unsigned long long>(c.stackPointer));
  EXPECT_NE(text.find(std::string("Stack:\r\n") + first +
                      "41 42 43 1f 45 80 47 48 49 4a 4b 4c 4d 4e 4f 50  ABC.E.GHIJKLMNOP\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Calls:\r\n00000010 ?? --> exception fired here.\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nModules:\r\n"), std::string::npos);
  // The path is padded to 64 columns, so a long build path leaves no blank
  // before the comma: look for the name followed by either.
  auto findModule = [&text](size_t from) {
    for (size_t at = text.find("/dm_foundation_tests", from); at != std::string::npos;
         at = text.find("/dm_foundation_tests", at + 1)) {
      // The searched name is 20 characters long, so this is the character right behind it; a
      // longer file name that merely begins the same way is passed over. At the end of the text
      // the index equals the size, which std::string allows and reads as zero.
      const char next = text[at + 20];
      if (next == ' ' || next == ',') return at;
    }
    return std::string::npos;
  };
  const size_t module = findModule(0);
  ASSERT_NE(module, std::string::npos);
  const std::string moduleLine = text.substr(module, text.find("\r\n", module) - module);
  EXPECT_NE(moduleLine.find(", loaded at 0x"), std::string::npos) << moduleLine;
  EXPECT_EQ(moduleLine.substr(moduleLine.size() - 6), " bytes");
  EXPECT_EQ(findModule(module + 1), std::string::npos);  // listed once
}

TEST(CrashReport, RemarksForReadsAndOtherFaults) {
  os::CrashContext c;
  c.signalCode = 1;
  c.kind = os::CrashKind::kAccessViolation;
  c.access = os::CrashAccess::kRead;
  // Ten hexadecimal digits, to show that the eight-digit format widens and does not cut the upper
  // half of an address.
  c.faultAddress = 0x123456789AULL;
  CrashReportBegin();
  CrashReportException(&c, nullptr);
  EXPECT_EQ(LineAfter(Report(), "Remarks:       \t"), "Read from location 123456789a");
  EXPECT_EQ(LineAfter(Report(), "Context:       \t"), "none");
  // The access and fault address stay set from the first part, so "none" shows that the remark
  // depends on the kind of fault.
  c.kind = os::CrashKind::kIntDivideByZero;
  CrashReportBegin();
  CrashReportException(&c, nullptr);
  EXPECT_EQ(LineAfter(Report(), "Remarks:       \t"), "none");
  EXPECT_EQ(LineAfter(Report(), "Error:         \t"), "Integer divide by zero");
}

TEST(CrashReport, SymbolTextNamesFunctions) {
  char text[512];
  const uint64_t entry = reinterpret_cast<uintptr_t>(&CrashTestDivideByZero);
  // Not a return address, so it is looked up as it stands, and the offset is 2. Demangling must
  // bring out the anonymous namespace and the parameter list.
  CrashSymbolText(entry + 2, false, true, text, sizeof text);
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "%08llx (anonymous namespace)::CrashTestDivideByZero()+0x0002 (dm_foundation_tests)",
                static_cast<unsigned long long>(entry + 2));
  EXPECT_STREQ(text, expected);
  // A return address just behind the function's first byte still belongs to it.
  CrashSymbolText(entry + 1, true, true, text, sizeof text);
  // The lookup happens at entry + 0, but the printed offset still belongs to the address passed
  // in, hence 1 and not 0.
  EXPECT_NE(std::string(text).find("CrashTestDivideByZero()+0x0001"), std::string::npos) << text;
}

TEST(CrashReport, WriteCreatesFoldersAndReportsFailure) {
  TempDir dir;
  CrashReportBegin();
  CrashReportPrintf("line one\r\nline two\r\n");
  // Neither folder exists yet, so success (null) means that both were created on the way.
  EXPECT_EQ(CrashReportWrite(dir.Sub("logs/run-1/zn.log").c_str()), nullptr);
  EXPECT_EQ(dir.Read("logs/run-1/zn.log"), "line one\r\nline two\r\n");
  // Relies on the write above having created "logs": a folder of that name cannot be opened as a
  // file.
  EXPECT_EQ(CrashReportWrite(dir.Sub("logs").c_str()), ERR_WRITEFAIL);  // a folder
  CrashReportBegin();
}

// Fatal paths run in a child process; the parent reads the report file.
struct CrashRun {
  // Filled in by CrashAndRead; the test cases leave it empty.
  std::string path;
  bool passOn = false;
  // Must be set before the run, since CrashChild calls it without a null test.
  void (*fault)() = nullptr;
  bool faultingStep = false;
};

void HeaderLines(void*) { CrashReportPrintf("Build number %d.%02d.%02d\r\n", 1, 2, 3); }
// Prints before it faults, so the parent can check that text already in the buffer survives a
// failing step.
void StepThatFaults(void*) {
  CrashReportPrintf("step before the fault\r\n");
  CrashTestWriteLowAddress();
}
// Registered after the faulting step; its line proves that the remaining steps still run.
void StepAfterIt(void*) { CrashReportPrintf("step after the fault\r\n"); }

// Runs in the child process. The header writer and the steps are registered before the handler is
// installed, so they are in place when the fault comes.
void CrashChild(void* user) {
  const CrashRun& run = *static_cast<const CrashRun*>(user);
  CrashHandlerSettings settings;
  settings.reportPath = run.path.c_str();
  settings.passOn = run.passOn;
  SetCrashHeaderWriter(HeaderLines, nullptr);
  if (run.faultingStep) {
    AddCrashReportStep(StepThatFaults, nullptr, false);
    AddCrashReportStep(StepAfterIt, nullptr, false);
  }
  // Exit code 3 differs from the 255 of a handled fault, so a failed installation shows up in the
  // parent's check.
  if (!InstallCrashHandler(settings)) _Exit(3);
  // The trace and the scope must both be alive when the fault happens: the scope's label is what
  // the report's Context line has to contain.
  CCallTrace trace(256);
  CallContextScope scope("Crash test");
  run.fault();
}

// Takes the run by value, because the path is set on the copy before its address goes to the
// child. The file is read after the child has ended.
std::string CrashAndRead(const TempDir& dir, CrashRun run, int32_t* exitCode, int32_t* signal) {
  run.path = dir.Sub("logs/run/zn.log");
  EXPECT_TRUE(os::RunInChildProcess(CrashChild, &run, exitCode, signal));
  return dir.Read("logs/run/zn.log");
}

// Each fatal path in a child process, and the report it leaves: what every
// report holds, then each case's error, signal, remarks, faulting function
// and end of the process.
TEST(CrashReport, FatalFaultsInAChildProcess) {
  struct Case {
    const char* what;
    void (*fault)();
    bool passOn;
    bool faultingStep;
    int32_t endSignal;  // 0: the handler ends the process with exit code -1
    const char* error;
    int signal;
    const char* signalName;
    const char* remarks;   // null: not checked
    const char* function;  // the faulting function heading the calls; null: not checked
  };
  const Case cases[] = {
      {"write to a low address", CrashTestWriteLowAddress, false, false, 0, "Access violation", SIGSEGV,
       "SIGSEGV", "Write to location 00000010", "CrashTestWriteLowAddress()+0x"},
      {"division by zero", CrashTestDivideByZero, false, false, 0, "Integer divide by zero", SIGFPE, "SIGFPE",
       "none", "CrashTestDivideByZero()+0x"},
      {"pass-on lets the signal end the process", CrashTestWriteLowAddress, true, false, SIGSEGV,
       "Access violation", SIGSEGV, "SIGSEGV", "Write to location 00000010", nullptr},
      {"a report step that faults is skipped", CrashTestWriteLowAddress, false, true, 0, "Access violation",
       SIGSEGV, "SIGSEGV", nullptr, nullptr},
      {"abort", [] { std::abort(); }, false, false, 0, "Unknown exception", SIGABRT, "SIGABRT", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so a child that writes nothing cannot pass on the report of the
    // case before.
    TempDir dir;
    int32_t exitCode = 0, signal = 0;
    const std::string text = CrashAndRead(dir, {"", c.passOn, c.fault, c.faultingStep}, &exitCode, &signal);
    EXPECT_EQ(signal, c.endSignal);
    // An exit code means something only when no signal ended the process. The parent sees the low
    // eight bits, so -1 arrives as 255.
    if (c.endSignal == 0) {
      EXPECT_EQ(exitCode, 255);
    }
    EXPECT_EQ(text.rfind("Build number 1.02.03\r\n" + std::string(62, '-') + "\r\n-- System Information\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\n-- Exception Information\r\n"), std::string::npos);
    // An abort faults inside the C library, whatever its file is called.
    if (c.signal != SIGABRT) {
      EXPECT_EQ(LineAfter(text, "Module:        \t"), "dm_foundation_tests");
    }
    EXPECT_EQ(LineAfter(text, "Error:         \t"), c.error);
    EXPECT_EQ(LineAfter(text, "Signal:        \t"), std::to_string(c.signal) + " (" + c.signalName + ")");
    if (c.remarks) {
      EXPECT_EQ(LineAfter(text, "Remarks:       \t"), c.remarks);
    }
    EXPECT_NE(LineAfter(text, "Context:       \t").find(":: Crash test"), std::string::npos);
    // The calls start at the faulting function and go on through its callers.
    const std::string calls = LineAfter(text, "Calls:\r\n");
    EXPECT_NE(calls.find(" --> exception fired here."), std::string::npos) << calls;
    if (c.function) {
      EXPECT_NE(calls.find(c.function), std::string::npos) << calls;
      EXPECT_NE(LineAfter(text, "Function:      \t").find(c.function), std::string::npos);
    }
    // CrashChild called the faulting function, so its name shows that the call list went past the
    // fault into the callers.
    EXPECT_NE(text.find("CrashChild(void*)+0x"), std::string::npos);
    const size_t modules = text.find("\r\nModules:\r\n");
    EXPECT_NE(modules, std::string::npos);
    EXPECT_EQ(text.find("Error dumping stack!!!"), std::string::npos);
    if (c.faultingStep) {
      // The step's line before the fault stays; the next step still runs.
      const size_t steps = text.find("step before the fault\r\nstep after the fault\r\n");
      EXPECT_NE(steps, std::string::npos);
      // Steps registered with afterWrite false run after the exception section, so their lines
      // come behind the module list.
      EXPECT_GT(steps, modules);
    }
#if defined(__x86_64__)
    // These register names exist only on x86-64, hence the condition around the checks.
    EXPECT_NE(text.find("Registers:\r\nRAX="), std::string::npos);
    EXPECT_NE(text.find("\r\nRIP="), std::string::npos);
#endif
  }
}

}  // namespace
