#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "persist/persist_stream_binary.h"
#include "script/script_compiler.h"
#include "script/script_interpreter.h"
#include "script/script_test_support.h"
#include "foundation/byte_order.h"
#include "storage/hpfs_test_file.h"

namespace {

using namespace script_test;
using A = ScriptAssembler;

class InterpreterPersistTest : public ScriptTest {};


// Loads `bytes` into `in`; the loader's error, or null.
const char* Load(ScriptInterpreter* in, const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    in->Persist(&load);
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  return nullptr;
}

// Where the saved properties keep the stack handle: SrcLine, SP, IP, LastIP,
// CO, CodeSize, StackSize (4 bytes each), Status (1), OwnCode (4).
constexpr size_t kStackHandleAt = 7 * 4 + 1 + 4;

// ret = "n" + the latent count-down's answer; the text is built after the
// pause point, in a local value, from references to the stack.
uint8_t* BuildPausingScript(const ScriptHost* host) {
  A a(host);
  a.Signature(kScriptStr | kScriptOutFlag, {}).StackSize(64);
  a.ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptInt));  // s 8, c 16
  a.PushA(8).ConsS("n").Call(kBuiltinStrAssign);
  a.ConsI(2).Latent(kCountDown).Call(A::Destroy(kScriptInt));
  a.PushA(16).ConsI(7).Call(kBuiltinIntAssign);
  a.PushA(0).Load(kScriptStr, 8).Load(kScriptInt, 16).Call(kBuiltinIntToStr).Call(kBuiltinStrAdd);
  a.Call(kBuiltinStrAssign);
  a.Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptStr)).End();
  return a.BuildBlock();
}

struct Outcome {
  uint8_t status;
  const char* error;
  std::string text;
};

Outcome RunOn(ScriptInterpreter* in) {
  for (int i = 0; i < 20 && in->GetStatus() == kScriptRunning; ++i) in->RunInterpreter(100, nullptr);
  Outcome o{in->GetStatus(), in->GetError(), std::string()};
  if (o.status == kScriptFinished) in->GetFirstOutParam(&o.text);
  return o;
}

// A state saved without a stack handle (its references then resolve to no
// stack) and loaded onto code that its owner attached beforehand cannot
// share the attached code's prepared form: it gets a form of its own, from
// the instruction starts the attached form holds. It runs on exactly as
// the same state loaded with its own copy of the code, which is verified
// and prepared from scratch.
TEST_F(InterpreterPersistTest, StateWithoutStackHandleOnAttachedCodeRunsAsWithItsOwnCode) {
  uint8_t* block = BuildPausingScript(host);
  NoteCompiledScriptBlock(block);

  auto attached = std::make_unique<ScriptInterpreter>(block, std::initializer_list<ScriptArg>{ScriptArg::Text(nullptr)});
  ASSERT_EQ(attached->GetError(), nullptr);
  attached->RunInterpreter(100, nullptr);
  ASSERT_EQ(attached->GetLastIPOffset(), attached->GetIPOffset());  // waits on the latent call
  std::string bytes = SaveInterpreter(attached.get());
  ASSERT_GT(bytes.size(), kStackHandleAt + 2);
  ASSERT_EQ(GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + kStackHandleAt), attached->GetStackHandle());
  attached.reset();
  PutLE16(reinterpret_cast<uint8_t*>(bytes.data()) + kStackHandleAt, kScriptNullHandle);

  auto owned = std::make_unique<ScriptInterpreter>(BuildPausingScript(host),
                                                   std::initializer_list<ScriptArg>{ScriptArg::Text(nullptr)});
  owned->SetOwnCode(true);
  owned->RunInterpreter(100, nullptr);
  std::string ownBytes = SaveInterpreter(owned.get());
  owned.reset();
  PutLE16(reinterpret_cast<uint8_t*>(ownBytes.data()) + kStackHandleAt, kScriptNullHandle);
  ScriptInterpreter fromOwn;
  ASSERT_EQ(Load(&fromOwn, ownBytes), nullptr);
  const Outcome expected = RunOn(&fromOwn);

  for (int round = 0; round < 2; ++round) {
    ScriptInterpreter loaded(host, block);
    ScriptInterpreter beside(host, block);
    ASSERT_TRUE(loaded.SharesPreparedCode());
    ASSERT_EQ(Load(&loaded, bytes), nullptr);
    EXPECT_EQ(loaded.GetFunction(), block);
    EXPECT_EQ(loaded.GetStackHandle(), kScriptNullHandle);
    EXPECT_FALSE(loaded.SharesPreparedCode());
    EXPECT_TRUE(beside.SharesPreparedCode());  // the attached form is left as it was
    const Outcome got = RunOn(&loaded);
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.text, expected.text);
  }
  FreeCompiledScript(block);
}

}  // namespace
