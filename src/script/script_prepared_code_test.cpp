// Compiled blocks are verified and prepared once and the prepared form is
// shared by every interpreter attached to the block: interpreters on one
// block, run side by side in slices, must each give what a lone run over a
// private copy of the code gives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "script/compiler_test_support.h"
#include "script/script_fusion.h"

namespace compiler_test {
namespace {

// Sums, a fused int loop (block of += statements ending in a compare), a
// string built from constants and an if/else, so that every kind of
// prepared op (groups, blocks, string constants and joins) is shared.
constexpr const char* kSource =
    "int s = 0; int i = 0; str t = \"\";\n"
    "while (i < x) { s += i; i += 1; }\n"
    "for (i = 0; i < x; i += 1) { if (i % 2 == 0) t = t + \"ab\"; else t = t + \"c\"; }\n"
    "return \"s=\" + s + \" t=\" + t;";
constexpr const char* kSignature = "str OUT, int x";

struct SliceTrace {
  std::vector<uint32_t> executed;
  std::string result;
  bool operator==(const SliceTrace&) const = default;
};

class PreparedCodeTest : public CompilerTest {
 protected:
  void TearDown() override {
    SetScriptPreDecodingEnabled(true);
    CompilerTest::TearDown();
  }

  struct Run {
    std::unique_ptr<ScriptInterpreter> in;
    SliceTrace trace;
  };
  static Run Start(const uint8_t* function, int32_t x) {
    Run r;
    r.in = std::make_unique<ScriptInterpreter>(function,
                                               std::initializer_list<ScriptArg>{ScriptArg::Text(""), ScriptArg::Int(x)});
    EXPECT_EQ(r.in->GetError(), nullptr);
    return r;
  }
  // Runs one slice; false once the run is over (its result then recorded).
  static bool Step(Run& r, uint32_t budget) {
    if (r.in->GetStatus() != kScriptRunning) return false;
    r.trace.executed.push_back(r.in->RunInterpreter(budget, nullptr));
    if (r.in->GetStatus() == kScriptRunning) return true;
    std::string text;
    EXPECT_EQ(r.in->GetFirstOutParam(&text), nullptr);
    r.trace.result = std::to_string(r.in->GetStatus()) + ":" + text;
    return false;
  }
  // A lone run over a private copy of the block.
  static SliceTrace Alone(const uint8_t* block, uint32_t size, int32_t x, uint32_t budget) {
    std::vector<uint8_t> copy(block, block + size);
    Run r = Start(copy.data(), x);
    EXPECT_FALSE(r.in->SharesPreparedCode());
    while (Step(r, budget)) {
    }
    return r.trace;
  }
};

TEST_F(PreparedCodeTest, InterpretersOnOneBlockShareItsPreparedFormAndRunAsIfAlone) {
  for (bool preDecoding : {true, false}) {
    SetScriptPreDecodingEnabled(preDecoding);
    uint32_t size = 0;
    uint8_t* block = CompileText(kSource, kSignature, &size);
    ASSERT_NE(block, nullptr) << Join(GetScriptCompiler()->Messages());
    for (uint32_t budget : {1u, 2u, 3u, 5u, 8u, 13u, 1000u}) {
      SCOPED_TRACE(testing::Message() << "budget " << budget << " pre-decoding " << preDecoding);
      const SliceTrace alone5 = Alone(block, size, 5, budget), alone9 = Alone(block, size, 9, budget);
      EXPECT_EQ(alone9.result, "1:s=36 t=abcabcabcabcab");
      // Runs over the block itself, stepped in turn; the third starts after
      // the others ran (the code then carries executed marks).
      Run a = Start(block, 5), b = Start(block, 9);
      EXPECT_TRUE(a.in->SharesPreparedCode());
      EXPECT_TRUE(b.in->SharesPreparedCode());
      Step(a, budget);
      Step(b, budget);
      Run c = Start(block, 5);
      EXPECT_TRUE(c.in->SharesPreparedCode());
      for (bool more = true; more;) {
        more = Step(a, budget);
        more = Step(b, budget) || more;
        more = Step(c, budget) || more;
      }
      EXPECT_EQ(a.trace, alone5);
      EXPECT_EQ(b.trace, alone9);
      EXPECT_EQ(c.trace, alone5);
    }
    FreeCompiledScript(block);
  }
}

// A block's memory that the compiler hands out again holds other code: the
// new block is prepared anew, not run with the old block's form. An
// interpreter still attached when its block is forgotten keeps the form it
// runs on.
TEST_F(PreparedCodeTest, ABlockAtAnAddressUsedBeforeIsPreparedAnew) {
  uint32_t sizeA = 0, sizeB = 0;
  uint8_t* a = CompileText("return \"a\" + x;", kSignature, &sizeA);
  uint8_t* b = CompileText("int i; str t; for (i = 0; i < x; i += 1) t = t + i; return t;", kSignature, &sizeB);
  ASSERT_TRUE(a && b);
  std::vector<uint8_t> place(sizeA > sizeB ? sizeA : sizeB);
  auto runAt = [&](const uint8_t* function) {
    Run r = Start(function, 4);
    while (Step(r, 1000)) {
    }
    return r.trace.result;
  };
  std::memcpy(place.data(), a, sizeA);
  NoteCompiledScriptBlock(place.data());
  EXPECT_EQ(runAt(place.data()), "1:a4");
  Run held = Start(place.data(), 7);
  // The same memory handed out again with other code, as the allocator
  // does after FreeCompiledScript.
  ForgetCompiledScriptBlock(place.data());
  std::memcpy(place.data(), b, sizeB);
  NoteCompiledScriptBlock(place.data());
  EXPECT_EQ(runAt(place.data()), "1:0123");
  // Other code written over a block without telling (no FreeCompiledScript)
  // under another header is not run with the stale form either.
  std::memcpy(place.data(), a, sizeA);
  EXPECT_EQ(runAt(place.data()), "1:a4");
  ForgetCompiledScriptBlock(place.data());
  // The held interpreter's code bytes now differ, but its prepared form
  // (operands read once) is still its own and alive.
  EXPECT_TRUE(held.in->GetError() == nullptr);
  held.in.reset();
  FreeCompiledScript(a);
  FreeCompiledScript(b);
}

}  // namespace
}  // namespace compiler_test
