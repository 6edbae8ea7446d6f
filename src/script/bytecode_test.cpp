/*
 * Tests the bytecode format byte by byte and the verifier by single violations. Functions are put
 * together with the script assembler, and the fixture's Verify runs them through the header read,
 * the header check and the code check in that order. The refusal tests start from a function that
 * passes and break one rule at a time.
 */
#include "script/bytecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script_test_support.h"

namespace {

using namespace script_test;
using A = ScriptAssembler;

class BytecodeTest : public ScriptTest {
 protected:
  // Returns the first error, header before code, so the code check only sees sizes the header
  // check has accepted. Not strict unless asked.
  const char* Verify(const std::vector<uint8_t>& fn, bool strict = false) {
    ScriptCodeHeader h;
    EXPECT_TRUE(ReadScriptHeader(fn.data(), &h));
    if (const char* e = VerifyScriptHeader(*host, h)) return e;
    return VerifyScriptCode(*host, fn.data() + kScriptHeaderSize, h.codeSize, h.stackSize, strict, nullptr);
  }
};

TEST_F(BytecodeTest, HeaderBytesAndRoundTrip) {
  A a = Asm();
  // The stack size has two different nonzero bytes, so a swapped byte order would show as 0x12,
  // 0x34.
  a.Signature(kScriptStr | kScriptOutFlag, {kScriptInt, kScriptPoint | kScriptRefFlag}).StackSize(0x1234);
  a.Latent(kForever).End();
  const std::vector<uint8_t> fn = a.Build();
  const std::vector<uint8_t> expected = {
      0xFF, 0x00,                          // marker
      18, 0, 0, 0,                         // argument area: 8 + 4 + 6
      0x34, 0x12, 0, 0,                    // stack size
      6, 0, 0, 0,                          // code size
      1, 0, 0, 0,                          // latent flag
      11, 2,                               // return type str | OUT
      1, 0, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // parameter types
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      2, 0,                                         // parameter count
      OP_LATENT_CALL, kForever & 0xFF, kForever >> 8, 1, 0, OP_END,  // code
  };
  EXPECT_EQ(fn, expected);
  ScriptCodeHeader h;
  ASSERT_TRUE(ReadScriptHeader(fn.data(), &h));
  // Holds the header only, so the comparison below covers the 54 header bytes and not the code.
  std::vector<uint8_t> again(kScriptHeaderSize);
  WriteScriptHeader(again.data(), h);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), fn.begin()));
  // Strict mode also passes, which shows that LATENT_CALL counts as executed and that its block
  // size of 1 matches the handler.
  EXPECT_EQ(Verify(fn, true), nullptr);
  std::vector<uint8_t> bad = fn;
  // The second marker byte must be zero; the first is still right here.
  bad[1] = 1;
  EXPECT_FALSE(ReadScriptHeader(bad.data(), &h));
}

TEST_F(BytecodeTest, InstructionLengthsAndDisassembly) {
  A a = Asm();
  // Emits each opcode that has a text once, in the order of the two arrays below. Negative
  // operands show that displacements, stack effects and int constants are printed as signed.
  // LATENT_CALL comes last because it has no text.
  a.Call(kTwice).DbgCall(kTwice, -4).PushA(8).ConsV(A::Default(kScriptInt)).ConsI(-5).ConsF(2.5).ConsS("hi");
  a.ConsA(A::Copy(kScriptInt), 4).JumpBy(-3).JumpFalseBy(A::Test(kScriptBool), 9).End().SrcLine(12).ConsB(true);
  a.Deref(A::Copy(kScriptInt)).Null().EnterAtomic().LeaveAtomic().Byte(OP_PUSH_E).Byte(7).Byte(0);
  a.Byte(OP_CONS_E).Byte(5).Byte(0).Byte(3).Byte(0).Latent(kForever);
  const std::vector<uint8_t> fn = a.Build();
  const char* texts[] = {
      "CALL\t\tf:423\n",       "DBG_CALL\t\tf:423, st:-4\n", "PUSH_A\t\tst:8\n",
      "CONS_V\t\tf:5\n",       "CONS_I\t\tf:322, -5\n",       "CONS_F\t\tf:323, 2.500000\n",
      "CONS_S\t\tf:324, \"hi\"\n", "CONS_A\t\tf:6, st:4\n",   "JUMP\t\tcodeoff:-3\n",
      "JFALSE\t\tf:38, codeoff:9\n", "END\n",                "\n\tSRC_LINE - 12\n",
      "CONS_B\t\tf:325, true\n", "DEREF\t\tf:6\n",           "NULL_INSTR\n",
      "ENTERAS\n",             "LEAVEAS\n",                  "PUSH_E\t\tidx:7\n",
      "CONS_E\t\tf:5, idx:3\n",
  };
  // Whole lengths including operands: CONS_S with "hi" takes 1 + 2 + 2 + 1 = 6.
  const uint32_t lengths[] = {3, 7, 5, 3, 7, 11, 6, 7, 5, 7, 1, 5, 4, 3, 1, 1, 1, 3, 5};
  const uint8_t* code = fn.data() + kScriptHeaderSize;
  const uint32_t size = static_cast<uint32_t>(fn.size() - kScriptHeaderSize);
  uint32_t pos = 0;
  for (int i = 0; i < 19; ++i) {
    char text[128];
    EXPECT_EQ(ScriptInstructionLength(code + pos, size - pos), lengths[i]) << i;
    // An assertion rather than an expectation, because after a failure the text may be unset and
    // every later position would be wrong.
    ASSERT_EQ(DisassembleInstruction(code + pos, size - pos, text, sizeof text), lengths[i]) << i;
    EXPECT_STREQ(text, texts[i]);
    pos += lengths[i];
  }
  char text[64];
  // The 19 instructions before it take 85 bytes, so pos now stands on the latent call: it can be
  // measured but not printed.
  EXPECT_EQ(ScriptInstructionLength(code + pos, size - pos), 5u);
  EXPECT_EQ(DisassembleInstruction(code + pos, size - pos, text, sizeof text), 0u);  // the latent call
  // A marked opcode, id 68 + 1 * 256 = 324 and a text of only its NUL. With three bytes the fixed
  // part still fits, but nothing is left to search for the NUL.
  const uint8_t emptyText[] = {OP_CONS_S | 0x80, 68, 1, 0};
  EXPECT_EQ(ScriptInstructionLength(emptyText, 4), 4u);
  EXPECT_EQ(ScriptInstructionLength(emptyText, 3), 0u);  // unterminated
  // CALL needs three bytes, so half an id isn't enough.
  const uint8_t cut[] = {OP_CALL, 1};
  EXPECT_EQ(ScriptInstructionLength(cut, 2), 0u);
  // 25 is the gap in the opcode list between CONS_B and DEREF.
  const uint8_t unknown[] = {25};
  EXPECT_EQ(ScriptInstructionLength(unknown, 1), 0u);
  EXPECT_FALSE(IsExecutedOpcode(OP_PUSH_E));
  EXPECT_TRUE(IsExecutedOpcode(OP_LATENT_CALL | 0x80));
}

TEST_F(BytecodeTest, VerifierRefusesWhatCouldLeaveCodeOrStack) {
  // Builds a function with a stack of 32 bytes unless told otherwise; the offset cases below are
  // chosen against that size.
  auto build = [&](auto emit, int32_t stack = 32) {
    A a = Asm();
    a.StackSize(stack);
    emit(a);
    return a.Build();
  };
  // CONS_I takes 7 bytes and JUMP 5, so the displacement counts from 12 and -12 reaches position
  // 0.
  EXPECT_EQ(Verify(build([](A& a) { a.ConsI(1).JumpBy(-12).End(); })), nullptr);  // onto the CONS_I
  // Each entry breaks one rule. With -11 the first jump reaches 1, inside CONS_I. The second ends
  // at 5 and aims for 7, one past the code size of 6. The copy of a 4-byte int from 29 would need
  // 33 bytes of stack, and PUSH_A 32 is one more than the last valid offset. The hand-written
  // LATENT_CALL states a block size of 2 where the handler has 1.
  const std::vector<std::vector<uint8_t>> bad = {
      build([](A& a) { a.ConsI(1).JumpBy(-11).End(); }),                       // into an operand
      build([](A& a) { a.JumpBy(2).End(); }),                                   // past the end
      build([](A& a) { a.JumpFalseBy(A::Test(kScriptBool), -100).End(); }),    // before the start
      build([](A& a) { a.Call(A::Copy(kScriptInt)).End(); }),                   // a copy needs a source
      build([](A& a) { a.Call(kForever).End(); }),                              // latent through CALL
      build([](A& a) { a.Call(4000).End(); }),                                  // empty id
      build([](A& a) { a.Call(9).End(); }),                                     // persist slot
      build([](A& a) { a.ConsA(A::Copy(kScriptInt), 29).End(); }),             // source leaves the stack
      build([](A& a) { a.PushA(32).End(); }),                                   // outside the stack
      build([](A& a) { a.JumpFalseBy(A::Copy(kScriptBool), 0).End(); }),       // not a test
      build([](A& a) { a.Byte(OP_LATENT_CALL).Byte(kForever & 0xFF).Byte(kForever >> 8).Byte(2).Byte(0); }),
      build([](A& a) { a.Byte(OP_CALL).Byte(kTwice & 0xFF).Byte(0x80 | (kTwice >> 8)); }),  // id above 4095
      build([](A& a) { a.Byte(OP_CONS_S).Byte(68).Byte(1).Byte('x'); }),       // unterminated text
      build([](A& a) { a.Byte(OP_CALL).Byte(1); }),                             // cut operand
  };
  // The index is printed on failure, to find the entry in the list.
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(Verify(bad[i]), ERR_INVALIDFORMAT) << i;
  // Bytes that are no executed opcode: stops when not strict, refused when strict.
  const std::vector<uint8_t> stop = build([](A& a) { a.Null().Byte(25).End(); });
  // Accepted because the verifier steps over byte 25 as one byte and finds END right after it.
  EXPECT_EQ(Verify(stop), nullptr);
  EXPECT_EQ(Verify(stop, true), ERR_INVALIDFORMAT);
}

TEST_F(BytecodeTest, HeaderChecks) {
  // Changes the header of a finished function and leaves its code alone, so a refusal comes from
  // the changed field. The unchanged argument area is 4 for the int return slot plus 8 for the
  // str, 12 in all.
  auto with = [&](auto change) {
    A a = Asm();
    a.Signature(kScriptInt | kScriptOutFlag, {kScriptStr}).StackSize(64).End();
    std::vector<uint8_t> fn = a.Build();
    ScriptCodeHeader h;
    ReadScriptHeader(fn.data(), &h);
    change(h);
    WriteScriptHeader(fn.data(), h);
    return fn;
  };
  EXPECT_EQ(Verify(with([](ScriptCodeHeader&) {})), nullptr);
  // One byte less than the 12 that the types add up to.
  EXPECT_EQ(Verify(with([](ScriptCodeHeader& h) { h.argSize = 11; })), ERR_INVALIDFORMAT);
  // The stack must at least hold the 12 bytes of arguments.
  EXPECT_EQ(Verify(with([](ScriptCodeHeader& h) { h.stackSize = 8; })), ERR_INVALIDFORMAT);
  // The one case here that reports the stack limit instead of a bad format.
  EXPECT_EQ(Verify(with([](ScriptCodeHeader& h) { h.stackSize = kScriptMaxStackSize + 1; })), ERR_STACK_LIMITS);
  // More than the 16 slots of the params array, so it has to be refused before the parameters are
  // walked.
  EXPECT_EQ(Verify(with([](ScriptCodeHeader& h) { h.paramCount = 17; })), ERR_INVALIDFORMAT);
  EXPECT_EQ(Verify(with([](ScriptCodeHeader& h) { h.params[0] = 60; })), ERR_INVALIDFORMAT);
  EXPECT_EQ(Verify(with([](ScriptCodeHeader& h) { h.params[0] = kScriptStr | 0x400; })), ERR_INVALIDFORMAT);
  // A flag with no type behind it is neither a return type nor the zero that means none.
  EXPECT_EQ(Verify(with([](ScriptCodeHeader& h) { h.returnType = 0x100; })), ERR_INVALIDFORMAT);
  // Refused in the header check, so the negative size never reaches VerifyScriptCode.
  EXPECT_EQ(Verify(with([](ScriptCodeHeader& h) { h.codeSize = -1; })), ERR_INVALIDFORMAT);
}

}  // namespace
