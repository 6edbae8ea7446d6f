// TokenGenerator: cuts script source text into tokens for the one-pass
// compiler, counting lines and columns for its messages.
//
// The generator knows no words of its own: punctuation, keywords, type names,
// constant names and operator symbols come from a token table (pairs of text
// and code, ended by a null text) that the compiler builds once from the
// script host and installs into every new generator (SetTokenTable).
//
// Token record: a caller buffer of `size` bytes. It starts with the token
// code (i32, little-endian); the payload follows directly:
//   integer literal 0x1001: i32 value
//   floating literal 0x1002: f64 value
//   string literal 0x1003: i32 length (characters + 1), the characters, NUL;
//     at most size - 9 characters
//   identifier 0x1004: the characters and a NUL; at most size - 5 characters
//   a table token: its table code, no payload.
// Records must be at least kTokenRecordMinSize bytes.
//
// Error names of NextToken: "EOF" (end of the text or a NUL byte),
// "UNKNOWNCHAR", "NOTENOUGHSIZE", "EXPECTED_INVERTED_COMMAS",
// "NOTVALIDCONST", "EXPECTEDCOMMENTEND"; ReadUntil also "ENDOFLINE".
#pragma once

#include <cstdint>

#include "foundation/object.h"

extern const char ERR_UNKNOWNCHAR[];
extern const char ERR_NOTENOUGHSIZE[];
extern const char ERR_EXPECTED_INVERTED_COMMAS[];
extern const char ERR_NOTVALIDCONST[];
extern const char ERR_EXPECTEDCOMMENTEND[];
extern const char ERR_ENDOFLINE[];

// Token codes.
enum : int32_t {
  kTokInt = 0x1001,
  kTokFloat = 0x1002,
  kTokString = 0x1003,
  kTokIdent = 0x1004,
  kTokEnd = 0x1232,  // the compiler's code for the end of the text
  kTokDot = 0x20001,
  kTokComma = 0x20002,
  kTokSemicolon = 0x20003,
  kTokLParen = 0x20004,
  kTokRParen = 0x20005,
  kTokLBracket = 0x20006,
  kTokRBracket = 0x20007,
  kTokLBrace = 0x20008,
  kTokRBrace = 0x20009,
  kTokIf = 0x2000A,
  kTokThen = 0x2000B,
  kTokElse = 0x2000C,
  kTokWhile = 0x2000D,
  kTokDo = 0x2000E,
  kTokReturn = 0x2000F,
  kTokFalse = 0x20012,
  kTokTrue = 0x20013,
  kTokBreak = 0x20014,
  kTokContinue = 0x20015,
  kTokFor = 0x20016,
  kTokOperatorBase = 0x40000,  // + index of the first operator entry of a symbol
  kTokTypeBase = 0x80000,      // + type id
  kTokCloseBase = 0x100000,    // + index of a bracket operator (its closing symbol)
  kTokConstantBase = 0x200000, // + index of a named constant
};

constexpr uint32_t kTokenRecordMinSize = 16;

// One entry of a token table; a table ends with an entry whose text is null.
struct TokenTableEntry {
  const char* text;
  int32_t code;
};

// Readers of a token record (unaligned, little-endian).
int32_t TokenCode(const uint8_t* record);
void SetTokenCode(uint8_t* record, int32_t code);
int32_t TokenInt(const uint8_t* record);
double TokenFloat(const uint8_t* record);
// The string literal's characters (NUL-terminated; may hold NULs of escapes)
// and their number (the length field minus one).
const char* TokenStringText(const uint8_t* record);
uint32_t TokenStringLength(const uint8_t* record);
// The identifier's characters, or the one-character text of an unknown
// character.
const char* TokenIdentText(const uint8_t* record);

class TokenGenerator : public CObject {
  DM_DECLARE_CLASS(TokenGenerator, CObject)

 public:
  // Over a NUL-terminated text (the text ends at its first NUL). With
  // `ownsText` the generator frees the text, a CMemAllocator block, when
  // destroyed. Line, column and token column start at 1; not ready.
  TokenGenerator(const char* text, bool ownsText, int32_t tabWidth);
  ~TokenGenerator() override;
  TokenGenerator(const TokenGenerator&) = delete;
  TokenGenerator& operator=(const TokenGenerator&) = delete;

  // Builds the first-character index over `table` (which must outlive the
  // generator): per first byte, the entries starting with it from the
  // greatest text to the least, and of equal texts the later entry first.
  // Returns 1, or 0 when the index cannot be allocated or the table holds
  // more entries than a 16-bit index reaches.
  virtual int32_t SetTokenTable(const TokenTableEntry* table);
  // Reads the next token into `record` (`size` bytes). Null or an error name.
  virtual const char* NextToken(uint8_t* record, uint32_t size);
  // Stores the next character unchanged (nothing at the end) and advances;
  // the token column becomes the column before it. Returns null.
  virtual const char* GetChar(char* out);
  // The current line and the column where the current token began.
  virtual void GetPosition(uint32_t* line, uint32_t* column) const;
  // The source's name: the empty text for a text in memory.
  virtual const char* GetSourceName() const;
  virtual int32_t IsReady() const;
  // Skips spaces and tabs, then copies characters into the string payload of
  // `record` (`size` bytes, so at most size - 9 characters) until
  // `delimiter`, a line end or the room is used up; sets the length field and
  // leaves the code field. Null (delimiter consumed, or the end of the text),
  // "ENDOFLINE" (line end consumed) or "NOTENOUGHSIZE".
  virtual const char* ReadUntil(uint8_t* record, uint32_t size, char delimiter);
  // Advances past the next `c` (1), or past a line end that comes first, or
  // to the end of the text (0).
  virtual int32_t SkipToChar(char c);
  // Advances past the next line end.
  virtual void SkipLine();

  // The position in the text (bytes from its start); for tests and tools.
  uint32_t GetOffset() const { return static_cast<uint32_t>(m_pos - m_start); }

 private:
  bool AtEnd() const { return m_pos >= m_end; }
  // Consumes one line end at the position (a CR LF or LF CR pair is one).
  void ConsumeLineEnd();
  // Consumes one character of skipped text with the column rule of skipped
  // text (the tab width when the next character is a tab, else 1).
  void StepSkipped();
  void SkipBlanks();
  const char* SkipBlockComment();
  void SkipLineComment();
  bool MatchTable(uint8_t* record);
  const char* ReadIdentifier(uint8_t* record, uint32_t size);
  const char* ReadNumber(uint8_t* record);
  const char* ReadString(uint8_t* record, uint32_t size);
  // Reads one escape after the backslash; -1 when invalid.
  int32_t ReadEscape();

  int32_t m_ready = 0;
  int32_t m_ownsText = 0;
  const char* m_start;
  const char* m_end;
  const char* m_pos;
  const TokenTableEntry* m_table = nullptr;
  uint16_t* m_index = nullptr;  // 256 chain heads, then (entry, next, length, word-like) records
  // Unsigned, so that a hostile line of billions of characters wraps
  // instead of overflowing.
  uint32_t m_line = 1;
  uint32_t m_tokenColumn = 1;
  uint32_t m_column = 1;
  uint32_t m_tabWidth;
};
