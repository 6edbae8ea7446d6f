// Shared fixture of the script tests: a fresh handle table, the host built
// with the built-ins and a few test natives, a sink that records every
// ReportScriptError text, and a check that no string block outlives a test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "script/builtin_types.h"
#include "script/script_assembler.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_string.h"
#include "script/script_test_natives.h"
#include "storage/hpfs_test_file.h"

namespace script_test {

inline void RecordError(const char* text, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(text);
}

// Code that ends by a jump to its own end, or (invalid) has a byte that is
// no executed opcode in the jump's place.
inline std::vector<uint8_t> EndProgram(const ScriptHost* host, bool invalid) {
  ScriptAssembler a(host);
  a.Signature(0, {}).StackSize(16);
  a.ConsI(1).Call(ScriptAssembler::Destroy(kScriptInt));
  if (invalid) {
    a.Byte(OP_PUSH_E);
  } else {
    a.JumpBy(0);
  }
  return a.Build();
}

// Everything a slice leaves that a caller or a save can see.
struct Trace {
  std::vector<uint32_t> executed;
  std::vector<int32_t> ip;
  std::vector<int32_t> sp;
  std::vector<uint8_t> status;
  std::vector<int32_t> line;      // the source line a native or a save would see
  std::vector<std::string> live;  // stack bytes below SP after each slice
  std::vector<uint8_t> code;      // with its executed marks
  bool operator==(const Trace& o) const {
    return executed == o.executed && ip == o.ip && sp == o.sp && status == o.status && line == o.line &&
           live == o.live && code == o.code;
  }
  // Runs `in` slice by slice (at most `slices`) and records each slice's end.
  void RunAll(ScriptInterpreter& in, uint32_t budget, int slices) {
    for (int i = 0; i < slices && in.GetStatus() == kScriptRunning; ++i) {
      executed.push_back(in.RunInterpreter(budget, nullptr));
      ip.push_back(in.GetIPOffset());
      sp.push_back(in.GetSPOffset());
      status.push_back(in.GetStatus());
      line.push_back(in.GetSrcLine());
      const ScriptStack* s = in.GetStack();
      live.emplace_back(reinterpret_cast<const char*>(s->base), static_cast<size_t>(s->sp - s->base));
    }
  }
};

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHandles();
    static const ScriptRegistration routines[] = {RegisterTestNatives};
    ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
    host = GetScriptHost();
    SetScriptErrorSink(RecordError, &errors);
    g_twiceCalls = 0;
    g_flags.clear();
    stringsBefore = ScriptStringsInUse();
  }
  void TearDown() override {
    SetScriptErrorSink(nullptr, nullptr);
    EXPECT_EQ(ScriptStringsInUse(), stringsBefore) << "string blocks leaked";
    ResetHandles();
  }

  ScriptAssembler Asm() { return ScriptAssembler(host); }

  ScriptHost* host = nullptr;
  std::vector<std::string> errors;
  uint32_t stringsBefore = 0;
};

}  // namespace script_test

// The bytes an interpreter's Persist writes: its saved state.
inline std::string SaveInterpreter(ScriptInterpreter* in) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  in->Persist(&save);
  save.Close();
  return bytes;
}
