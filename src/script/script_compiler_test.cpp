/*
 * Compiles short script texts and checks the values they return, the exact messages with line and
 * column, the generated code and header, and the behaviour at limits and on failed allocations.
 * Two tables drive the broad cases, one of programs that must run and one of texts that must fail;
 * separate tests cover the rest. Eval compiles and runs a text, while CompileText only compiles it
 * and returns a block that must be freed with FreeCompiledScript. Messages are read from the
 * compiler that GetScriptCompiler returns, so look at them before the next compile replaces them.
 */
#include "script/script_compiler.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "script/compiler_test_support.h"

namespace compiler_test {
namespace {

// Eval takes the first three fields and its results are compared with the fourth. The signature
// begins with the return type and the parameters follow, so "void, int OUT r, int a" needs two
// args.
struct Row {
  const char* source;
  const char* signature;
  // One text for each parameter, and OUT parameters need one too. A point is written as "3,4", and
  // the object parameters here are passed as "null".
  std::vector<std::string> args;
  // The return value comes first, then the OUT parameters in signature order: with str OUT r, int
  // a and float OUT q, the row expects 7|x|1.5, and the plain parameter a is not listed. A void
  // script without OUT parameters expects an empty text.
  const char* expected;  // values joined by "|"
};

// Programs that compile and run: each row's results must match.
const Row kPrograms[] = {
    // Precedence and associativity.
    {"a + b * c", "int, int a, int b, int c", {"2", "3", "4"}, "14"},
    {"(a + b) * c", "int, int a, int b, int c", {"2", "3", "4"}, "20"},
    {"a - b - c", "int, int a, int b, int c", {"10", "3", "2"}, "5"},
    {"a / b * c", "int, int a, int b, int c", {"12", "3", "2"}, "8"},
    {"-a + b", "int, int a, int b", {"2", "3"}, "1"},
    {"-a * b", "int, int a, int b", {"2", "3"}, "-6"},
    {"!a == b", "bool, int a, int b", {"1", "2"}, "true"},
    {"!x && y", "bool, bool x, bool y", {"false", "false"}, "false"},
    {"!x && y", "bool, bool x, bool y", {"false", "true"}, "true"},
    {"!-a == 3", "bool, int a", {"-3"}, "false"},
    {"-(a) < 0 == true", "bool, int a", {"5"}, "true"},
    {"a += b += 1; return a * 100 + b;", "int, int a, int b", {"1", "2"}, "403"},
    {"a = b; return a;", "int, int a, int b", {"1", "9"}, "9"},
    {"7 % 3 * 2", "int", {}, "2"},
    {"-7 / 2 * 10 + -7 % 2", "int", {}, "-31"},
    {"0x7fffffff + 1", "int", {}, "-2147483648"},
    {"MAXP * 2", "int", {}, "16"},
    // Implicit conversions and the cheapest overload.
    {"x / 2", "float, float x", {"3"}, "1.5"},
    {"return 3;", "float", {}, "3"},
    {"Pick(1) * 10 + Pick(1.5)", "int", {}, "12"},
    {"Pick(true)", "int", {}, "1"},
    {"s + 1", "str OUT, str s", {"ab"}, "ab1"},
    {"true + 1", "int", {}, "2"},
    {"Sum16(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)", "int", {}, "136"},
    // Methods, found up the base chain, on a variable, "this" and values.
    {"h.Level() + h.Speed * 10 + h.Name() * 100", "int, Hero h", {"null"}, "123"},
    {"h.Which()", "int, Hero h", {"null"}, "20"},
    {"u.Which() + o.Which()", "int, Unit u, Obj o", {"null", "null"}, "30"},
    {".Name() + .Speed", "int, Unit this", {"null"}, "3"},
    {"p.x * 10 + p.y + p.Len() * 100", "int, point p", {"3,4"}, "534"},
    {"p.Set(1, 2); return p.x * 10 + p.y;", "int, point p", {"3,4"}, "12"},
    {"Point(1, 2).Len()", "int", {}, "2"},
    // OUT parameters and returns.
    {"r = a * 2;", "void, int OUT r, int a", {"0", "3"}, "6"},
    {"a + 1", "int OUT, int a", {"3"}, "4"},
    {"return \"v\" + n;", "str OUT, int n", {"5"}, "v5"},
    {"{ r = \"x\"; q = 1.5; return a; }", "int, str OUT r, int a, float OUT q", {"", "7", "0"}, "7|x|1.5"},
    {"p = Point(a, a); return p.x;", "int, point* p, int a", {"0,0", "4"}, "4"},
    // Declarations and scopes.
    {"int a, b = 5; return b - a;", "int", {}, "5"},
    {"int a = 1; { int a = 2; b = a; } return a * 10 + b;", "int, int b", {"0"}, "12"},
    {"int b = 3; return b;", "int, int b", {"9"}, "3"},
    {"float f = 2; bool t = true; str s = 'q'; return Int(f) + t + StrLen(s);", "int", {}, "4"},
    // Every statement form.
    {";;{ } return 1;", "int", {}, "1"},
    {"{ a * 2; }", "int, int a", {"4"}, "8"},
    {"{ Log(a); }", "void, int a", {"4"}, ""},
    {"int r; if (a > 0) r = 1; else r = 2; return r;", "int, int a", {"5"}, "1"},
    {"int r; if a > 0 then r = 1; else r = 2; return r;", "int, int a", {"-5"}, "2"},
    {"int r = 9; if (a > 0) then r = 1; return r;", "int, int a", {"-5"}, "9"},
    {"int n; while n < 5 do n += 1; return n;", "int", {}, "5"},
    {"int n; while (n < 3) n += 1; return n;", "int", {}, "3"},
    {"int i, s; for (i = 0; i < 10; i += 1) { if (i == 3) continue; if (i == 7) break; s += i; } return s;",
     "int", {}, "18"},
    {"int i, n; for (i = 0; i < 5; i += 1) { if (i < 3) continue; n += 1; } return n;", "int", {}, "2"},
    {"int i; for (;;) { i += 1; if (i == 5) break; } return i;", "int", {}, "5"},
    {"int i, n; while (i < 5) { i += 1; if (i == 2) continue; n += 10; } return n;", "int", {}, "40"},
    {"int i; while (i < 3) { str s = \"x\"; i += 1; if (i == 2) break; } return i;", "int", {}, "2"},
    {"int i, j, n; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { if (j == 1) break; n += 1; } return n;",
     "int", {}, "3"},
    {"int a; [ a = 1; [ a += 1; ] ] return a;", "int", {}, "2"},
    {"int i; while (true) { [ i += 1; if (i == 3) break; ] } return i;", "int", {}, "3"},
    {"return 1; x = 2;", "int", {}, "1"},
    {"{ int a; [ a = 1; if (a) { return a; a = 2; } ] return 3; }", "int", {}, "1"},
    {"if (a) then return 1; return 2;", "int, bool a", {"true"}, "1"},
    {"", "int", {}, "0"},
    {"Log(1)", "void", {}, ""},
};

// Operands are picked so that a wrong grouping or rounding changes the number. In "a += b += 1"
// with 1 and 2, the right side goes first: b becomes 3, a becomes 4, and 4 * 100 + 3 is 403. "-7 /
// 2 * 10 + -7 % 2" is -30 - 1 = -31 because division rounds toward zero; rounding down would give
// -40 + 1 = -39.
TEST_F(CompilerTest, ProgramsComputeTheirResults) {
  // Rows such as "int n; while n < 5 do n += 1; return n;" also rely on a declared int starting at
  // zero. The row that continues at 3 and breaks at 7 sums 0 + 1 + 2 + 4 + 5 + 6 = 18.
  for (const Row& row : kPrograms) {
    Outcome o = Eval(row.source, row.signature, row.args);
    // A row that does not compile has no values to compare, so the test stops here and prints the
    // messages. The checks below carry on after a mismatch, so one run can report several rows.
    ASSERT_TRUE(o.compiled) << row.source << "\n" << Join(o.messages);
    EXPECT_EQ(o.status, kScriptFinished) << row.source;
    EXPECT_EQ(Join(o.values), row.expected) << row.source;
  }
}

// Eight loops inside each other are the most the compiler accepts. The test runs that depth for
// real and then checks that one more is refused.
TEST_F(CompilerTest, NestedLoopsUpToTheLimit) {
  // Builds a text with the given number of loops around "n += 1;". Each loop runs twice, so the
  // result is 2 to the power of the depth.
  auto nested = [](int depth) {
    std::string src = "int n";
    for (int d = 0; d < depth; ++d) src += ", i" + std::to_string(d);
    src += ";\n";
    for (int d = 0; d < depth; ++d) {
      const std::string v = "i" + std::to_string(d);
      // Even levels are for loops and odd levels are while loops, so both kinds count toward the
      // same limit. A while variable is set to 0 just before its loop, since otherwise the loop
      // would not run again in the second round of the loop around it.
      src += d % 2 ? v + " = 0; while (" + v + " < 2) { " : "for (" + v + " = 0; " + v + " < 2; " + v + " += 1) { ";
    }
    src += "n += 1;";
    // Closes the loops from the innermost outwards. A while loop has to step its variable before
    // its brace, or it would never end; a for loop already does this in its header.
    for (int d = depth - 1; d >= 0; --d) src += d % 2 ? " i" + std::to_string(d) + " += 1; }" : " }";
    return src + "\nreturn n;";
  };
  Outcome eight = Eval(nested(8).c_str(), "int");
  ASSERT_TRUE(eight.compiled) << Join(eight.messages);
  // Two rounds on each of 8 levels give 2 * 2 * 2 * 2 * 2 * 2 * 2 * 2 = 256 additions.
  EXPECT_EQ(Join(eight.values), "256");
  Outcome nine = Eval(nested(9).c_str(), "int");
  EXPECT_FALSE(nine.compiled);
  ASSERT_EQ(nine.messages.size(), 1u);
  // The column is the start of the ninth loop. A for header here is 32 characters long and a while
  // header 25, so the eight loops before it take 4 * (32 + 25) = 228 characters and the next "for"
  // starts at 229. Changing the spacing in the generated text moves this number.
  EXPECT_EQ(nine.messages[0], "(2, 229): Too much nested loops");
}

// The post-expression itself calls Log, so the log shows exactly when it ran.
TEST_F(CompilerTest, ContinueRunsThePostExpressionAndBreakSkipsIt) {
  Outcome o = Eval("int i; for (i = 0; i < 4; Log(i += 1)) { if (i == 1) continue; if (i == 2) break; }", "void");
  ASSERT_TRUE(o.compiled) << Join(o.messages);
  // After the round with i = 0, the post-expression logs 1. The round with i = 1 continues, which
  // still runs it and logs 2. The round with i = 2 breaks, so 3 is not logged.
  EXPECT_EQ(g_log, (std::vector<int32_t>{1, 2}));
}

// Compile errors: every message with its position (the source name of a text
// in memory is empty).
struct ErrorRow {
  const char* source;
  const char* signature;
  // The whole list in order, not just the first message. One mistake can give two entries: "a = 1
  // + ;" reports the missing factor and then the operand that + did not get, both at column 9.
  std::vector<std::string> messages;
};

// A position names the token the compiler had reached, which can lie well after the mistake. For
// "(1 + 2) = 3;" it is column 12, the semicolon, although the bad operand starts at column 1.
// Texts are compared letter for letter, and a stray } is worded differently after one statement
// than after two, so a change of wording in the compiler must be repeated here.
const ErrorRow kErrors[] = {
    {"a = 1 + ;", "void, int a",
     {"(1, 9): Unexpected starting token for factor.", "(1, 9): Invalid operand after infix operator +"}},
    {"(1 + 2) = 3;", "void", {"(1, 12): Operand 1 of = operator must be address"}},
    {"Pick(1) = 3;", "void", {"(1, 12): Operand 1 of = operator must be address"}},
    {"x = 1;", "void", {"(1, 3): No matching function with name x"}},
    {"if a then return 1; else return 2;", "int, bool a", {"(1, 34): Missing return value."}},
    {"Amb(1, 1)", "int",
     {"(1, 9): Cannot resolve function call for Amb", "(1, 9): No matching function with name Amb"}},
    {"Point(1, 2).SetLen(5);", "void", {"(1, 22): Param 1 of point::SetLen type mismatch: address is required."}},
    {"h.Fly()", "void, Hero h", {"(1, 7): No matching function with name Obj::Fly"}},
    {"int a; int a;", "void", {"(1, 12): Variable already declared: a"}},
    {"int a = -1;", "void", {"(1, 9): Constant expected after a="}},
    {"int a = MAXP;", "void", {"(1, 9): Constant expected after a="}},
    {"pstr p = 5;", "void", {"(1, 10): Type pstr can not be constructed with this constant"}},
    {"int a b;", "void", {"(1, 7): Comma or semicolon expected."}},
    {"int 5;", "void", {"(1, 5): Identifier expected"}},
    {"a # b", "void", {"(1, 3): Unknown character found"}},
    {"\n  \"abc", "void", {"(2, 3): The token generator returned an error code (EXPECTED_INVERTED_COMMAS)."}},
    {"break;", "void", {"(1, 1): break and continue can't be used outside of loop body"}},
    {"while (1) break", "void", {"(1, 11): Semicolon is expected after break/continue"}},
    {"{ x + 1 }", "int, int x", {"(1, 9): Semicolon not found after expression end."}},
    {"x + 1; }", "int, int x", {"(1, 8): Closing } without corresponding opening."}},
    {"x = 1; }", "void, int x", {"(1, 8): Closing } without corresponding opening."}},
    {"x = 1; x = 2; }", "void, int x", {"(1, 15): Closing } without correspond opening."}},
    {"{ x = 1; ", "void, int x", {"(1, 10): Right bracket } expected."}},
    {"[ x = 1; ", "void, int x", {"(1, 10): Right bracket ] expected."}},
    {"{ x = 1; } x", "void, int x", {"(1, 12): Text after the end of the function body."}},
    {"x = 1; ]", "void, int x", {"(1, 8): Text after the end of the function body."}},
    {"return;", "int", {"(1, 7): No value in return statement."}},
    {"return 1;", "void", {"(1, 9): Unexpected return value."}},
    {"return 1", "int", {"(1, 8): Semicolon not found after expression end."}},
    {"return \"a\";", "int", {"(1, 11): Can not copy return value - no suitable conversion"}},
    {"{ }", "int", {"(1, 3): Missing return value."}},
    {"if (p) return 1;", "void, point p", {"(1, 6): point type can not be used in if-then-else"}},
    {"if Log(1) then ;", "void", {"(1, 11): Missing value or pointer in if-then-else."}},
    {"if (1 x", "void", {"(1, 7): Closing bracket of if expression not found"}},
    {"if 1 x", "void", {"(1, 6): then is expected after if expression"}},
    {"while 1 x", "void", {"(1, 9): do is expected after while expression"}},
    {"while (p) ;", "void, point p", {"(1, 9): point type can not be used in while-do"}},
    {"for i = 0;", "void, int i", {"(1, 5): Error in 'for' header"}},
    {"for (p; p; ) ;", "void, point p", {"(1, 10): point type can not be used as a condition"}},
    {"for (;; x", "void, int x", {"(1, 9): 'for' closing parenthesis not found"}},
    {"for (x x", "void, int x", {"(1, 8): ';' expected"}},
    {"for (;; +) ;", "void",
     {"(1, 10): Unexpected starting token for factor.", "(1, 10): Error in 'for' post-expression"}},
    {"Log(1 2)", "void", {"(1, 7): Right bracket or comma expected"}},
    {"Log(Log(1))", "void", {"(1, 11): Parm 1 of function Log has no value."}},
    {"Sum16(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)", "int", {"(1, 46): Too many parameters for function."}},
    {"-Log(1);", "void", {"(1, 8): Attempt to apply prefix operator - on missing value."}},
    {"!p;", "void, point p", {"(1, 3): Prefix operator ! can not be applied to type point"}},
    {"!q;", "void, point* q", {"(1, 3): Prefix operator ! can not be applied to pointer to type point"}},
    {"-!b;", "void, bool b", {"(1, 2): Unexpected starting token for factor."}},
    {"a = Log(1);", "void, int a", {"(1, 11): Missing operand value for infix operator =."}},
    {"p.1", "void, point p", {"(1, 3): Identifier expected after '.'"}},
    {"(1 + 2", "int", {"(1, 6): Missing right bracket."}},
    {"p + 1", "point, point p", {"(1, 5): Infix operator + can not be applied."}},
    {"x.abcdefghijabcdefghijabcdefghijab()", "void, int x", {"(1, 3): Too long identifier"}},
    {"NoCopy n; Take(n);", "void", {"(1, 18): Value of type NoCopy can not be copied."}},
    {"NoCopy n; n = 1;", "void", {"(1, 16): Infix operator = can not be applied."}},
};

TEST_F(CompilerTest, CompileErrorsGiveExactMessagesAndPositions) {
  for (const ErrorRow& row : kErrors) {
    uint8_t* block = CompileText(row.source, row.signature);
    EXPECT_EQ(block, nullptr) << row.source;
    // On the expected path this gets null, so the call has to accept it. When a row compiles
    // against expectation, the loop goes on, and the block is still released.
    FreeCompiledScript(block);
    EXPECT_EQ(GetScriptCompiler()->Messages(), row.messages) << row.source;
  }
}

// These failures come from the signature, not from the script text, so the messages have no
// position and carry their own line end.
TEST_F(CompilerTest, SignatureAndParameterErrors) {
  EXPECT_EQ(CompileText("1", "void, int"), nullptr);
  EXPECT_EQ(GetScriptCompiler()->Messages(), std::vector<std::string>{"Can't parse parameter string.\n"});
  // The space between OUT and the comma is what makes this signature fail; "int OUT, int a" is
  // accepted in the table of programs.
  EXPECT_EQ(CompileText("1", "int OUT , int a"), nullptr);
  EXPECT_EQ(GetScriptCompiler()->Messages(), std::vector<std::string>{"Can't parse parameter string.\n"});
  // Both parameters are well formed here but share the name a, which gives a different message
  // from a signature that can't be parsed.
  EXPECT_EQ(CompileText("1", "void, int a, float a"), nullptr);
  EXPECT_EQ(GetScriptCompiler()->Messages(), std::vector<std::string>{"Params info incorrect.\n"});
}

// Unreachable code gives a message but does not fail the compile, so a non-empty message list
// alone does not mean an error.
TEST_F(CompilerTest, CodeAfterReturnIsReportedAndSkipped) {
  Outcome o = Eval("{ if (a) { return 1; Log(2); { Log(3); } } Log(4); return 5; }", "int, bool a", {"false"});
  ASSERT_TRUE(o.compiled);
  // One message stands for the whole skipped stretch, including the nested block with Log(3).
  // Column 22 is where Log(2) starts, the first statement after the return.
  EXPECT_EQ(o.messages, std::vector<std::string>{"(1, 22): Code after return operator - skipped."});
  EXPECT_EQ(Join(o.values), "5");
  // With a false, the script passes over the inner block and reaches Log(4). This shows that
  // skipping ends at the brace that closes the block with the return, and that the code after it
  // is still compiled.
  EXPECT_EQ(g_log, std::vector<int32_t>{4});
}

// Expressions and statements each have a depth limit, which turns very deep input into an ordinary
// error message. The texts go well past it with 300 brackets or braces, and 200 brackets must
// still work.
TEST_F(CompilerTest, NestingIsLimitedWithoutExhaustingTheStack) {
  std::string deep = std::string(300, '(') + "1" + std::string(300, ')');
  Outcome o = Eval(deep.c_str(), "int");
  EXPECT_FALSE(o.compiled);
  // The 256 brackets before column 257 are accepted and the next one is refused. Using at(0) makes
  // an empty list throw, where [0] would be undefined behaviour.
  EXPECT_EQ(o.messages.at(0), "(1, 257): Expression nested too deeply.");
  std::string ok = std::string(200, '(') + "1" + std::string(200, ')');
  EXPECT_EQ(Join(Eval(ok.c_str(), "int").values), "1");
  std::string braces = std::string(300, '{') + std::string(300, '}');
  o = Eval(braces.c_str(), "void");
  EXPECT_FALSE(o.compiled);
  EXPECT_EQ(o.messages.at(0), "(1, 257): Statements nested too deeply.");
  // Assignment groups to the right, so each "+= a" nests one level deeper without a single
  // bracket. The position is cut off before comparing, so only the text after it is fixed here.
  std::string chain = "a";
  for (int i = 0; i < 400; ++i) chain += " += a";
  o = Eval(chain.c_str(), "int, int a", {"1"});
  EXPECT_FALSE(o.compiled);
  EXPECT_EQ(o.messages.at(0).substr(o.messages.at(0).find(':')), ": Expression nested too deeply.");
}

TEST_F(CompilerTest, VariablesWithoutCopyConstructAreOnlyPassedByAddress) {
  // UseRef takes n by address, and "n;" as a statement of its own needs no value, so neither asks
  // for a copy.
  Outcome o = Eval("NoCopy n; UseRef(n); n; return 1;", "int");
  ASSERT_TRUE(o.compiled) << Join(o.messages);
  EXPECT_EQ(Join(o.values), "1");
  // The load of a discarded variable is dropped: no instruction names id 0.
  uint8_t* block = CompileText("NoCopy n; n;", "void");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Disassemble(block).find("CONS_A"), std::string::npos);
  FreeCompiledScript(block);
  // As a condition or as a returned value, n is refused, in contrast to the uses above that
  // compiled.
  EXPECT_EQ(CompileText("NoCopy n; if (n) ;", "void"), nullptr);
  EXPECT_EQ(CompileText("NoCopy n; return n;", "NoCopy OUT"), nullptr);
}

// Fixes the exact instructions and header fields, so a change to code generation or to the header
// layout shows up here even when scripts still give the same results.
TEST_F(CompilerTest, DeclarationCodeAndHeader) {
  uint32_t size = 0;
  uint8_t* block = CompileText("int a, b = 5;", "void", &size);
  ASSERT_NE(block, nullptr);
  const std::string consInt = std::to_string(kBuiltinConsInt);
  // The variable without an initial value gets CONS_V, the one with 5 gets CONS_I. The two
  // DBG_CALL lines each take 4 bytes off the stack again, which matches the stackSize of 8 checked
  // below.
  EXPECT_EQ(Disassemble(block), "\n\tSRC_LINE - 1\n"
                                "CONS_V\t\tf:5\n"
                                "CONS_I\t\tf:" + consInt + ", 5\n"
                                "DBG_CALL\t\tf:7, st:-4\n"
                                "DBG_CALL\t\tf:7, st:-4\n"
                                "END\n");
  ScriptCodeHeader h;
  ASSERT_TRUE(ReadScriptHeader(block, &h));
  // The size handed back covers the header and the code together, while codeSize in the header
  // counts the code alone.
  EXPECT_EQ(size, kScriptHeaderSize + static_cast<uint32_t>(h.codeSize));
  EXPECT_EQ(h.argSize, 0);
  EXPECT_EQ(h.stackSize, 8);
  EXPECT_EQ(h.latent, 0);
  FreeCompiledScript(block);

  block = CompileText("Sleep(1); return a;", "int, bool b, point* p, str OUT s, int a");
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(ReadScriptHeader(block, &h));
  // An int return without OUT goes through a reference, hence the flag. The return type has its
  // own field and is not counted in paramCount, so the four params start with the bool.
  EXPECT_EQ(h.returnType, kScriptInt | kScriptRefFlag);
  EXPECT_EQ(h.paramCount, 4);
  EXPECT_EQ(h.params[0], kScriptBool);
  EXPECT_EQ(h.params[1], kScriptPoint | kScriptRefFlag);
  EXPECT_EQ(h.params[2], kScriptStr | kScriptOutFlag);
  EXPECT_EQ(h.params[3], kScriptInt);
  // In signature order: 6 bytes for the return reference, 1 for the bool, 6 for the pointer, 8 for
  // the str and 4 for the int, 25 in all.
  EXPECT_EQ(h.argSize, 6 + 1 + 6 + 8 + 4);
  // The call to Sleep makes the script latent; the declaration-only script above has 0 here.
  EXPECT_EQ(h.latent, 1);
  FreeCompiledScript(block);

  // An empty text is accepted even with a return type and compiles to END alone, while "{ }" with
  // an int return is an error in the table above.
  block = CompileText("", "str OUT");
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(ReadScriptHeader(block, &h));
  EXPECT_EQ(h.returnType, kScriptStr | kScriptOutFlag);
  EXPECT_EQ(Disassemble(block), "END\n");
  FreeCompiledScript(block);
}

TEST_F(CompilerTest, ReturnAndBreakCode) {
  // An ordinary return assigns through the reference in the slot; break
  // inside an atomic block leaves it before jumping.
  uint8_t* block = CompileText("while (true) [ break; ]", "void");
  ASSERT_NE(block, nullptr);
  const std::string consBool = std::to_string(kBuiltinConsBool);
  // The first LEAVEAS and JUMP belong to break, the second pair to the normal end of the body.
  // Offsets count from the end of the jump: 6 passes the second pair and lands on END, and 13
  // passes both pairs plus one byte for ENTERAS. The -24 goes back to the condition.
  EXPECT_EQ(Disassemble(block), "\n\tSRC_LINE - 1\n"
                                "CONS_B\t\tf:" + consBool + ", true\n"
                                "JFALSE\t\tf:38, codeoff:13\n"
                                "ENTERAS\n"
                                "LEAVEAS\n"
                                "JUMP\t\tcodeoff:6\n"
                                "LEAVEAS\n"
                                "JUMP\t\tcodeoff:-24\n"
                                "END\n");
  FreeCompiledScript(block);
  block = CompileText("return a;", "int, int a");
  ASSERT_NE(block, nullptr);
  const std::string assign = std::to_string(kBuiltinIntAssign);
  // The return reference lies at offset 0 of the arguments and takes 6 bytes, so a is found at
  // offset 6. The assignment then removes the 6-byte reference and the 4-byte int, which is the
  // st:-10.
  EXPECT_EQ(Disassemble(block), "\n\tSRC_LINE - 1\n"
                                "CONS_A\t\tf:" + std::to_string(kBuiltinPtr) + ", st:0\n"
                                "CONS_A\t\tf:6, st:6\n"
                                "DBG_CALL\t\tf:" + assign + ", st:-10\n"
                                "END\n");
  FreeCompiledScript(block);
}

TEST_F(CompilerTest, StackSizeCoversConversionsOfEarlierArguments) {
  // The int argument becomes a str only after the pstr argument was
  // compiled, and that one shrinks afterwards: the stack must still hold the
  // converted int and the whole pstr at once.
  uint8_t* block = CompileText("1 + p", "str OUT, pstr p");
  ASSERT_NE(block, nullptr);
  ScriptCodeHeader h;
  ASSERT_TRUE(ReadScriptHeader(block, &h));
  // The terms are sizes: 8 for a str, 256 for a pstr and 6 for a reference, 534 bytes together. A
  // stack sized from the arguments as they stand at the end would come out too small while the
  // conversion runs.
  EXPECT_EQ(h.stackSize, 8 + 256 + 6 + 8 + 256);
  FreeCompiledScript(block);
  Outcome o = Eval("1 + p", "str OUT, pstr p", {"ab"});
  EXPECT_EQ(o.status, kScriptFinished);
  EXPECT_EQ(Join(o.values), "1ab");
}

// Without a host, a compile must return null and not crash, and it must work again once a host
// exists.
TEST_F(CompilerTest, NothingCompilesWhileTheHostIsFreed) {
  FreeScriptHost();
  EXPECT_EQ(CompileText("1 + 2", "int"), nullptr);
  static const ScriptRegistration kRoutines[] = {RegisterCompilerTestNatives};
  // Registers the test natives again before the second compile. A null result means success, as
  // this call returns an error text otherwise.
  ASSERT_EQ(InitScriptHost(kRoutines, 1, nullptr), nullptr);
  EXPECT_EQ(Join(Eval("1 + 2", "int").values), "3");
}

// Lets one allocation fail in each round, a step later every time, until n is past the last
// allocation the compile makes and it succeeds. That way the failure path of each allocation has
// been taken once.
TEST_F(CompilerTest, AllocationFailuresFailTheCompilation) {
  const uint64_t before = CMemAllocator::BlocksInUse();
  bool compiled = false;
  for (uint32_t n = 1; n < 20 && !compiled; ++n) {
    CMemAllocator::FailAllocation(n);
    uint8_t* block = CompileText("int a = 1; return a + 2;", "int OUT");
    // Switched off before anything is checked, so that the checks don't run into the failure
    // themselves.
    CMemAllocator::FailAllocation(0);
    compiled = block != nullptr;
    // Some failures leave no message at all, and these are accepted; but if there is a message,
    // its text must be the one about memory.
    if (!compiled && !GetScriptCompiler()->Messages().empty()) {
      EXPECT_EQ(GetScriptCompiler()->LastMessage().substr(GetScriptCompiler()->LastMessage().find(':')),
                ": Memory allocation fail.");
    }
    FreeCompiledScript(block);
    // Compared after every round, so a failed compile that keeps even one block is noticed at the
    // allocation that caused it.
    EXPECT_EQ(CMemAllocator::BlocksInUse(), before);
  }
  // Fails if 19 rounds were not enough. A compiler that comes to need more allocations requires a
  // higher bound in the loop.
  EXPECT_TRUE(compiled);
}

// 300 variables of 256 bytes need 76800 bytes, which is more than the 65536 allowed.
TEST_F(CompilerTest, StackIsLimited) {
  std::string src = "pstr p0";
  for (int i = 1; i < 300; ++i) src += ", p" + std::to_string(i);
  Outcome o = Eval((src + ";").c_str(), "void");
  EXPECT_FALSE(o.compiled);
  EXPECT_EQ(o.messages.at(0).substr(o.messages.at(0).find(':')), ": The script needs more than 65536 bytes of stack.");
}

TEST_F(CompilerTest, LongStringConstantsAreRefused) {
  // One character over the limit. Column 8 in the message is the opening quote, right after
  // "return ".
  std::string text = "return '" + std::string(256, 'x') + "';";
  Outcome o = Eval(text.c_str(), "str OUT");
  EXPECT_FALSE(o.compiled);
  EXPECT_EQ(o.messages.at(0), "(1, 8): String constant is longer than 255 characters.");
  // The longest constant that is still accepted must also come back complete.
  text = "return '" + std::string(255, 'x') + "';";
  EXPECT_EQ(Eval(text.c_str(), "str OUT").values.at(0), std::string(255, 'x'));
}

// A message output that keeps what is written.
class CaptureFile : public CFile {
 public:
  // Appends without ever clearing, so a test that compiles twice has to empty the text in between.
  // Null is returned for success, and countOut may be null.
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    text.append(static_cast<const char*>(buffer), count);
    if (countOut) *countOut = count;
    return nullptr;
  }
  std::string text;
};

TEST_F(CompilerTest, MessagesGoToTheOutputWithLineEnds) {
  CaptureFile out;
  TokenGenerator gen("x = 1;\n  return 2; y", false, 2);
  uint32_t size = 0;
  uint8_t* block = CompileWithSignature(GetScriptCompiler(), &gen, &size, &out, "int, int x");
  EXPECT_NE(block, nullptr);
  FreeCompiledScript(block);
  // The message is written with CR LF added, though the list from Messages holds it without a line
  // end. Column 13 is the y after "  return 2; ".
  EXPECT_EQ(out.text, "(2, 13): Code after return operator - skipped.\r\n");
  out.text.clear();
  TokenGenerator bad("1", false, 2);
  EXPECT_EQ(CompileWithSignature(GetScriptCompiler(), &bad, &size, &out, "nosuchtype"), nullptr);
  // A signature error is written just as it is, with its own line feed and no CR.
  EXPECT_EQ(out.text, "Can't parse parameter string.\n");
  // The first compile left a real size in this variable, so zero here shows that a failed compile
  // resets it.
  EXPECT_EQ(size, 0u);
  // CompileScriptText keeps the position of the last token.
  EXPECT_EQ(CompileText("\n\n  x", "void"), nullptr);
  EXPECT_EQ(g_scriptCompileLine, 3u);
  EXPECT_EQ(g_scriptCompileColumn, 3u);
  EXPECT_EQ(GetScriptCompiler()->LastMessage(), "(3, 3): No matching function with name x");
  EXPECT_EQ(GetScriptCompiler()->Options(), 0);
}

// Uses a host and a compiler of its own, so the table holds just what is registered here and its
// indexes can be checked exactly.
TEST(ScriptCompilerKeywords, TokenTableFromTheHostsTables) {
  auto host = std::make_unique<ScriptHost>();
  ASSERT_EQ(host->RegisterType("int", kScriptInt, 4, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  ASSERT_EQ(host->RegisterConstant("MAXP", 8), nullptr);
  ASSERT_EQ(host->RegisterOperator("+", 3, 2, 1), nullptr);
  ScriptCompiler compiler;
  EXPECT_EQ(compiler.GetError(), ERR_NOINIT);
  // With only "+" registered the table is refused, and GetError keeps that result. The same
  // compiler can be initialised again once the host has the remaining operators.
  EXPECT_EQ(compiler.InitKeywords(host.get()), ERR_BADKEYVAL);
  EXPECT_EQ(compiler.GetError(), ERR_BADKEYVAL);
  ASSERT_EQ(host->RegisterOperator("=", 10, 2, 2), nullptr);
  // The text holds two tokens split by a zero byte, the opening and the closing one, and they
  // become separate table entries.
  ASSERT_EQ(host->RegisterOperator("[\0]", 0, 4, 1), nullptr);
  EXPECT_EQ(compiler.InitKeywords(host.get()), nullptr);
  std::vector<std::pair<std::string, int32_t>> entries;
  for (const TokenTableEntry* e = compiler.TokenTable(); e->text; ++e) entries.emplace_back(e->text, e->code);
  // Twenty fixed entries from "." to "for", then one type, one constant, three operators and the
  // closing bracket. The table ends at the first entry with a null text.
  ASSERT_EQ(entries.size(), 26u);
  EXPECT_EQ(entries[0], std::make_pair(std::string("."), int32_t{kTokDot}));
  EXPECT_EQ(entries[19], std::make_pair(std::string("for"), int32_t{kTokFor}));
  EXPECT_EQ(entries[20], std::make_pair(std::string("int"), int32_t{kTokTypeBase + 1}));
  EXPECT_EQ(entries[21], std::make_pair(std::string("MAXP"), int32_t{kTokConstantBase}));
  EXPECT_EQ(entries[22], std::make_pair(std::string("+"), int32_t{kTokOperatorBase}));
  EXPECT_EQ(entries[23], std::make_pair(std::string("="), int32_t{kTokOperatorBase + 1}));
  EXPECT_EQ(entries[24], std::make_pair(std::string("["), int32_t{kTokOperatorBase + 2}));
  // The closing token has the same index 2 as its operator but a different base, so the pair can
  // be matched through the index.
  EXPECT_EQ(entries[25], std::make_pair(std::string("]"), int32_t{kTokCloseBase + 2}));
  EXPECT_EQ(compiler.AssignCode(), kTokOperatorBase + 1);
  EXPECT_EQ(compiler.IndexOpenCode(), kTokOperatorBase + 2);
  EXPECT_EQ(compiler.IndexCloseCode(), kTokCloseBase + 2);
  // The result is the operator's index in order of registration, or -1 when nothing matches.
  EXPECT_EQ(compiler.FindOperator(kTokOperatorBase + 2, 4, 0), 2);
  EXPECT_EQ(compiler.FindOperator(kTokOperatorBase, 2, 2), -1);
}

}  // namespace
}  // namespace compiler_test
