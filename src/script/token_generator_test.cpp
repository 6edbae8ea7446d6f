/*
 * Feeds short source texts to a TokenGenerator and checks the tokens, values, errors and positions
 * that come back. Most tests go through Lex, which runs one generator to the end of its text and
 * unpacks each record into a Tok; Codes reduces that list to the token codes. The last two tests
 * drive the generator by hand, because they need a missing token table, an undersized buffer or
 * the character-level calls that Lex does not use.
 */
#include "script/token_generator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small table in the shape the compiler builds: punctuation, keywords, a
// type, a constant and operators.
const TokenTableEntry kTable[] = {
    {".", kTokDot},          {",", kTokComma},        {";", kTokSemicolon},  {"(", kTokLParen},
    {")", kTokRParen},       {"[", kTokLBracket},     {"]", kTokRBracket},   {"{", kTokLBrace},
    {"}", kTokRBrace},       {"if", kTokIf},          {"then", kTokThen},    {"else", kTokElse},
    {"while", kTokWhile},    {"do", kTokDo},          {"return", kTokReturn}, {"false", kTokFalse},
    {"true", kTokTrue},      {"break", kTokBreak},    {"continue", kTokContinue}, {"for", kTokFor},
    {"float", kTokTypeBase + 3}, {"Unit", kTokTypeBase + 21}, {"MAXP", kTokConstantBase + 0},
    {"=", kTokOperatorBase + 10}, {"==", kTokOperatorBase + 11}, {"<", kTokOperatorBase + 12},
    {"[", kTokOperatorBase + 13}, {"]", kTokCloseBase + 13},
    {nullptr, 0},
};

// One unpacked record. Lex fills only the value field that fits the code, so the others keep their
// defaults; error stays null for a good token.
struct Tok {
  int32_t code;
  std::string text;  // identifier or string text
  int64_t i = 0;
  double f = 0;
  const char* error = nullptr;
  uint32_t line = 0, column = 0;
};

// A token with an error is kept in the list and scanning goes on, which lets the tests check where
// the generator resumes. Only ERR_EOF ends the list, and it is not stored.
std::vector<Tok> Lex(const char* text, int32_t tab = 2, uint32_t size = 1024) {
  TokenGenerator gen(text, false, tab);
  EXPECT_EQ(gen.SetTokenTable(kTable), 1);
  std::vector<Tok> out;
  std::vector<uint8_t> rec(size);
  // The bound ends the loop after 1000 tokens even if the end of the text is not reported.
  for (int guard = 0; guard < 1000; ++guard) {
    const char* error = gen.NextToken(rec.data(), size);
    if (error == ERR_EOF) break;
    Tok t;
    t.code = TokenCode(rec.data());
    t.error = error;
    gen.GetPosition(&t.line, &t.column);
    // An unknown character is delivered in the identifier layout, so its text is read the same
    // way.
    if (t.code == kTokIdent || error == ERR_UNKNOWNCHAR) t.text = TokenIdentText(rec.data());
    // The stored length is used because a string token may contain NUL bytes.
    if (t.code == kTokString) t.text.assign(TokenStringText(rec.data()), TokenStringLength(rec.data()));
    if (t.code == kTokInt) t.i = TokenInt(rec.data());
    if (t.code == kTokFloat) t.f = TokenFloat(rec.data());
    out.push_back(t);
  }
  return out;
}

std::vector<int32_t> Codes(const char* text) {
  std::vector<int32_t> codes;
  for (const Tok& t : Lex(text)) codes.push_back(t.code);
  return codes;
}

TEST(TokenGenerator, LongestSymbolAndWholeWords) {
  EXPECT_EQ(Codes("a==b"), (std::vector<int32_t>{kTokIdent, kTokOperatorBase + 11, kTokIdent}));
  // The table has no "=<", so the longest match at '=' is the single character and '<' follows as
  // its own operator.
  EXPECT_EQ(Codes("a=<b"),
            (std::vector<int32_t>{kTokIdent, kTokOperatorBase + 10, kTokOperatorBase + 12, kTokIdent}));
  // A keyword or type name counts only as a whole word: "forever" does not yield "for", while
  // "for(" does because the parenthesis ends the word.
  EXPECT_EQ(Codes("forever iffy for( float floatx false"),
            (std::vector<int32_t>{kTokIdent, kTokIdent, kTokFor, kTokLParen, kTokTypeBase + 3, kTokIdent,
                                  kTokFalse}));
  // The later entry of an equal text wins: the bracket operator's symbols.
  EXPECT_EQ(Codes("[ ]"), (std::vector<int32_t>{kTokOperatorBase + 13, kTokCloseBase + 13}));
  EXPECT_EQ(Codes("MAXP MAXP2"), (std::vector<int32_t>{kTokConstantBase, kTokIdent}));
}

TEST(TokenGenerator, QualifiedNameIsOneIdentifier) {
  // "Unit" alone is a type in the table, but the "::" joins both parts into one identifier before
  // any lookup could split them.
  std::vector<Tok> t = Lex("Unit::Attack(u)");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].code, kTokIdent);
  EXPECT_EQ(t[0].text, "Unit::Attack");
  EXPECT_EQ(t[1].code, kTokLParen);
  EXPECT_EQ(t[2].text, "u");
  EXPECT_EQ(t[3].code, kTokRParen);
}

TEST(TokenGenerator, Numbers) {
  // "0xg" has no hex digit, so it gives the integer 0 and then the identifier "xg". "1.2.3" gives
  // 1.2, a dot and 3, and ".5" a dot and 5. 4294967297 is 2^32 + 1, which leaves 1.
  std::vector<Tok> t = Lex("0x1F 0x1f 0xg 3.25 7 1.2.3 .5 4294967297 5.");
  ASSERT_EQ(t.size(), 13u);
  EXPECT_EQ(t[0].i, 31);
  EXPECT_EQ(t[1].i, 31);
  EXPECT_EQ(t[2].code, kTokInt);
  EXPECT_EQ(t[2].i, 0);
  EXPECT_EQ(t[3].text, "xg");
  EXPECT_EQ(t[4].code, kTokFloat);
  EXPECT_DOUBLE_EQ(t[4].f, 3.25);
  EXPECT_EQ(t[5].code, kTokInt);
  EXPECT_EQ(t[5].i, 7);
  EXPECT_DOUBLE_EQ(t[6].f, 1.2);
  EXPECT_EQ(t[7].code, kTokDot);
  EXPECT_EQ(t[8].i, 3);
  EXPECT_EQ(t[9].code, kTokDot);
  EXPECT_EQ(t[10].i, 5);
  EXPECT_EQ(t[11].i, 1);  // wraps in 32 bits
  EXPECT_EQ(t[12].code, kTokFloat);
  EXPECT_DOUBLE_EQ(t[12].f, 5.0);
}

TEST(TokenGenerator, StringsAndEscapes) {
  // "\0x41" is a hexadecimal and "\65" a decimal escape, and both give 'A'. In "a\0b" the zero is
  // followed by no 'x', so it is a NUL byte within a string of length 3.
  std::vector<Tok> t = Lex(R"('say "hi"' "it's" "\0x41\65\n\t\\\"" "a\0b")");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "say \"hi\"");
  EXPECT_EQ(t[1].text, "it's");
  EXPECT_EQ(t[2].text, "AA\n\t\\\"");
  EXPECT_EQ(t[3].text, std::string("a\0b", 3));
}

TEST(TokenGenerator, InvalidEscapesSkipToTheClosingQuote) {
  // 256 exceeds a byte, "\0xq" lacks a hex digit and "\q" is no known escape. The rest up to the
  // closing quote is dropped, so 'y' does not become a token and "z" comes next.
  for (const char* src : {R"("x\256y" z)", R"("x\0x12345" z)", R"("x\0xq" z)", R"("x\q" z)"}) {
    std::vector<Tok> t = Lex(src);
    ASSERT_EQ(t.size(), 2u) << src;
    EXPECT_EQ(t[0].error, ERR_NOTVALIDCONST) << src;
    EXPECT_EQ(t[1].text, "z") << src;
  }
  std::vector<Tok> t = Lex("\"\\0xFF\" \"\\0x0041\"");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "\xFF");
  EXPECT_EQ(t[1].text, "A");
}

TEST(TokenGenerator, StringRunningIntoLineEnd) {
  std::vector<Tok> t = Lex("\"abc\n\n   next");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].error, ERR_EXPECTED_INVERTED_COMMAS);
  EXPECT_EQ(t[1].text, "next");
  EXPECT_EQ(t[1].line, 3u);
  EXPECT_EQ(t[1].column, 4u);
  t = Lex("\"abc");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].error, ERR_EXPECTED_INVERTED_COMMAS);
}

TEST(TokenGenerator, RecordSizeLimits) {
  // A 32-byte record holds 27 identifier characters and 23 string characters.
  std::string ident(30, 'a');
  // The cut identifier resumes where it stopped, so 30 letters come back as 27 and 3. A cut string
  // instead loses its tail up to the closing quote.
  std::vector<Tok> t = Lex(ident.c_str(), 2, 32);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].error, ERR_NOTENOUGHSIZE);
  EXPECT_EQ(t[0].text, std::string(27, 'a'));
  EXPECT_EQ(t[1].text, "aaa");
  std::string str = "\"" + std::string(30, 'b') + "\" c";
  t = Lex(str.c_str(), 2, 32);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].error, ERR_NOTENOUGHSIZE);
  EXPECT_EQ(t[0].text.size(), 23u);
  EXPECT_EQ(t[1].text, "c");
}

TEST(TokenGenerator, Comments) {
  std::vector<Tok> t = Lex("a /* x /* y */ b // c \\\n hidden\n d /* open");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "a");
  EXPECT_EQ(t[1].text, "b");
  EXPECT_EQ(t[2].text, "d");
  EXPECT_EQ(t[2].line, 3u);
  EXPECT_EQ(t[3].error, ERR_EXPECTEDCOMMENTEND);
  t = Lex("/* a\nb\r\nc **/ x");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "x");
  EXPECT_EQ(t[0].line, 3u);
}

TEST(TokenGenerator, LinesColumnsAndUnknownCharacters) {
  std::vector<Tok> t = Lex("\t\tname\r\nx\n\ny\n\rz\r\rw #");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].column, 5u);  // tab width 2
  EXPECT_EQ(t[0].line, 1u);
  EXPECT_EQ(t[1].line, 2u);  // CR LF is one line end
  EXPECT_EQ(t[2].line, 4u);  // LF LF two
  EXPECT_EQ(t[3].line, 5u);  // LF CR one
  EXPECT_EQ(t[4].line, 7u);  // CR CR two
  EXPECT_EQ(t[5].error, ERR_UNKNOWNCHAR);
  EXPECT_EQ(t[5].text, "#");
  EXPECT_EQ(t[5].column, 3u);
  t = Lex("\tx", 4);
  EXPECT_EQ(t[0].column, 5u);
}

TEST(TokenGenerator, EndAtNulAndWithoutTable) {
  const char text[] = "a\0b";
  TokenGenerator gen(text, false, 2);
  uint8_t rec[64];
  EXPECT_EQ(gen.IsReady(), 0);
  EXPECT_EQ(gen.NextToken(rec, sizeof rec), nullptr);
  EXPECT_STREQ(TokenIdentText(rec), "a");
  EXPECT_EQ(gen.NextToken(rec, sizeof rec), ERR_EOF);
  EXPECT_EQ(gen.NextToken(rec, sizeof rec), ERR_EOF);
  // The size is checked before the end of the text, so a small buffer is reported even here.
  EXPECT_EQ(gen.NextToken(rec, 8), ERR_NOTENOUGHSIZE);
  EXPECT_STREQ(gen.GetSourceName(), "");
}

TEST(TokenGenerator, ReadUntilSkipToCharAndSkipLine) {
  TokenGenerator gen("  key = value\nrest of it\tx\nlast", false, 2);
  uint8_t rec[64];
  // Leading blanks are skipped and trailing ones kept; the delimiter is consumed but not stored.
  EXPECT_EQ(gen.ReadUntil(rec, sizeof rec, '='), nullptr);
  EXPECT_STREQ(TokenStringText(rec), "key ");
  EXPECT_EQ(TokenStringLength(rec), 4u);
  EXPECT_EQ(gen.ReadUntil(rec, sizeof rec, ';'), ERR_ENDOFLINE);
  EXPECT_STREQ(TokenStringText(rec), "value");
  // A 16-byte record leaves room for 7 characters, and reading can continue after them.
  EXPECT_EQ(gen.ReadUntil(rec, 16, '\t'), ERR_NOTENOUGHSIZE);
  EXPECT_STREQ(TokenStringText(rec), "rest of");
  EXPECT_EQ(gen.SkipToChar('x'), 1);
  gen.SkipLine();
  char c = 0;
  EXPECT_EQ(gen.GetChar(&c), nullptr);
  EXPECT_EQ(c, 'l');
  EXPECT_EQ(gen.SkipToChar('q'), 0);
  EXPECT_EQ(gen.GetChar(&c), nullptr);  // at the end: nothing stored
  EXPECT_EQ(c, 'l');
}

}  // namespace
