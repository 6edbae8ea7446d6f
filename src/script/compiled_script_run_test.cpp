/*
 * Exercises the text conversions and the run of a compiled script with native arguments, using the
 * fixture's script host and compiler. Signatures must survive parsing and printing unchanged, so
 * the samples are already in printed form. Argument texts are judged by whether an error name
 * comes back, and one rect is also checked by value. The run test compiles a block, offers it
 * wrong and then right arguments, and reads the result as text.
 */
#include "script/compiled_script_run.h"

#include "script/compiler_test_support.h"

namespace compiler_test {
namespace {

TEST_F(CompilerTest, SignatureTextRoundTrip) {
  for (const char* text : {"void", "int OUT, point* p, str OUT s, Hero h", "rect, bool b"}) {
    ScriptSignature sig;
    ASSERT_TRUE(ParseSignature(*GetScriptHost(), &sig, text)) << text;
    EXPECT_EQ(FormatScriptSignature(*GetScriptHost(), sig), text);
  }
}

TEST_F(CompilerTest, ArgumentsFromText) {
  struct Case {
    uint16_t type;
    const char* text;
    bool ok;
  };
  // The int cases sit on both sides of the 32-bit limit: 4294967295 fits, one more does not.
  const Case cases[] = {
      {kScriptInt, "-12", true},      {kScriptInt, "0x10", true},   {kScriptInt, "4294967295", true},
      {kScriptInt, "4294967296", false}, {kScriptInt, "1x", false}, {kScriptInt, "", false},
      {kScriptFloat, "2.5", true},    {kScriptFloat, "2.5x", false}, {kScriptBool, "true", true},
      {kScriptBool, "yes", false},    {kScriptPoint, "1, 2", true}, {kScriptPoint, "1", false},
      {kScriptRect, "1,2,3,4", true}, {kScriptRect, "1,2,3,4,5", false}, {kScriptStr, "any text", true},
      {kHero, "null", true},          {kHero, "5", false},          {99, "1", false},
  };
  for (const Case& c : cases) {
    ScriptArg a = ScriptArg::Int(0);
    EXPECT_EQ(ScriptArgFromText(*GetScriptHost(), c.type, c.text, &a) == nullptr, c.ok) << c.text;
  }
  ScriptArg a = ScriptArg::Int(0);
  ASSERT_EQ(ScriptArgFromText(*GetScriptHost(), kScriptRect, "1, -2,3 ,4", &a), nullptr);
  EXPECT_EQ(a.rect.top, -2);
  EXPECT_EQ(a.rect.bottom, 4);
}

TEST_F(CompilerTest, RunForResultsChecksItsArguments) {
  uint8_t* block = CompileText("p.x = p.x + a; return a;", "int, point* p, int a");
  ASSERT_NE(block, nullptr);
  ScriptRunResult r;
  EXPECT_EQ(RunScriptForResults(block, {ScriptArg::Point(1, 2)}, &r), ERR_BADPARAMS);
  EXPECT_EQ(RunScriptForResults(block, {ScriptArg::Point(1, 2), ScriptArg::Float(1)}, &r), ERR_BADPARAMS);
  EXPECT_EQ(RunScriptForResults(block, {ScriptArg::Point(1, 2), ScriptArg::Int(3)}, &r), nullptr);
  EXPECT_EQ(r.status, kScriptFinished);
  // The one value listed is the return value, 3 from a. Parameter p is by reference but not OUT,
  // so its new x of 4 does not appear.
  EXPECT_EQ(Join(r.values), "3");
  FreeCompiledScript(block);
  // The interpreter takes no reference for a type with native access, so
  // such an ordinary return cannot be started from native code.
  block = CompileText("'a'", "str");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(RunScriptForResults(block, {}, &r), ERR_BADPARAMS);
  FreeCompiledScript(block);
}

}  // namespace
}  // namespace compiler_test
