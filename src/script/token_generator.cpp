// The token generator reads the text in place, one token per call. Its only
// state besides the position is the line and column bookkeeping, which
// exists for compiler messages alone. Table words are found through a
// first-byte index whose chains run from the greatest text to the least, so
// the longest symbol wins ("==" before "=") and a later entry of an equal
// text wins over an earlier one.
#include "script/token_generator.h"

#include <cstring>

#include "foundation/mem_allocator.h"

DM_DEFINE_CLASS(TokenGenerator)

const char ERR_UNKNOWNCHAR[] = "UNKNOWNCHAR";
const char ERR_NOTENOUGHSIZE[] = "NOTENOUGHSIZE";
const char ERR_EXPECTED_INVERTED_COMMAS[] = "EXPECTED_INVERTED_COMMAS";
const char ERR_NOTVALIDCONST[] = "NOTVALIDCONST";
const char ERR_EXPECTEDCOMMENTEND[] = "EXPECTEDCOMMENTEND";
const char ERR_ENDOFLINE[] = "ENDOFLINE";

namespace {

// Ends a chain in the first-byte index. SetTokenTable refuses tables of this many entries or more,
// so no record number can equal it.
constexpr uint16_t kNone = 0xFFFF;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The colon counts inside a word but cannot begin one, so "a::b" is a single identifier.
bool IsIdentChar(char c) { return IsLetter(c) || IsDigit(c) || c == ':'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
// Returns -1 for a character that is no hex digit. The NUL after the text is one of these, so
// digit loops stop there without testing for the end.
int32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Table texts are short: a plain loop beats a library call.
bool SameBytes(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Keywords, type and constant names: such a text only matches as a whole
// word.
bool IsWordLike(const char* text) {
  if (!IsLetter(text[0])) return false;
  for (const char* p = text; *p; ++p) {
    if (!IsIdentChar(*p)) return false;
  }
  return true;
}

// Going byte by byte keeps the record little-endian on any host and lets p be unaligned.
void StoreI32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t LoadI32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace

int32_t TokenCode(const uint8_t* record) { return LoadI32(record); }
void SetTokenCode(uint8_t* record, int32_t code) { StoreI32(record, code); }
int32_t TokenInt(const uint8_t* record) { return LoadI32(record + 4); }
double TokenFloat(const uint8_t* record) {
  // The inner cast to uint32_t matters: a negative low half would otherwise be sign-extended and
  // set all 32 upper bits.
  uint64_t bits = static_cast<uint32_t>(LoadI32(record + 4)) |
                  (static_cast<uint64_t>(static_cast<uint32_t>(LoadI32(record + 8))) << 32);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
const char* TokenStringText(const uint8_t* record) { return reinterpret_cast<const char*>(record + 8); }
uint32_t TokenStringLength(const uint8_t* record) {
  // The stored length counts the closing NUL, so "abc" has 4 in the field and gives 3 here; a zero
  // or negative field gives 0.
  int32_t n = LoadI32(record + 4);
  return n > 0 ? static_cast<uint32_t>(n - 1) : 0;
}
const char* TokenIdentText(const uint8_t* record) { return reinterpret_cast<const char*>(record + 4); }

TokenGenerator::TokenGenerator(const char* text, bool ownsText, int32_t tabWidth)
    : m_ownsText(ownsText ? 1 : 0),
      m_start(text ? text : ""),
      m_end(m_start + std::strlen(m_start)),
      m_pos(m_start),
      m_tabWidth(static_cast<uint32_t>(tabWidth)) {
  // With a null text m_start points to a literal, which the destructor must not free.
  if (!text) m_ownsText = 0;
}

TokenGenerator::~TokenGenerator() {
  CMemAllocator::Get()->Free(m_index);
  if (m_ownsText) CMemAllocator::Get()->Free(const_cast<char*>(m_start));
}

// Builds the new index completely before touching the old one, so after a return of 0 the previous
// table and index still work. Only the pointer to the table is kept; its texts are read again on
// every match.
int32_t TokenGenerator::SetTokenTable(const TokenTableEntry* table) {
  uint32_t count = 0;
  while (table && table[count].text) ++count;
  if (count >= kNone) return 0;
  // One block holds both parts: 256 chain heads, one per first byte, then four 16-bit fields for
  // each table entry.
  uint16_t* index = static_cast<uint16_t*>(CMemAllocator::Get()->Alloc((256 + 4 * count) * sizeof(uint16_t)));
  if (!index) return 0;
  uint16_t* heads = index;
  // Record r: entry records[4r], next records[4r + 1], text length
  // records[4r + 2], whether the text is word-like records[4r + 3].
  uint16_t* records = index + 256;
  for (int b = 0; b < 256; ++b) heads[b] = kNone;
  uint16_t used = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const char* text = table[i].text;
    const size_t length = std::strlen(text);
    if (!length || length >= kNone) continue;  // an empty text would match without advancing
    // Insert before the first record whose text is not greater: equal texts
    // then stand latest first.
    uint16_t* link = &heads[static_cast<uint8_t>(text[0])];
    while (*link != kNone && std::strcmp(table[records[4 * *link]].text, text) > 0) link = &records[4 * *link + 1];
    // The entry number has to be stored because skipped entries take no record: once one is
    // skipped, record numbers lag behind table positions.
    records[4 * used] = static_cast<uint16_t>(i);
    records[4 * used + 1] = *link;
    records[4 * used + 2] = static_cast<uint16_t>(length);
    records[4 * used + 3] = IsWordLike(text) ? 1 : 0;
    *link = used++;
  }
  CMemAllocator::Get()->Free(m_index);
  m_index = index;
  m_table = table;
  m_ready = 1;
  return 1;
}

// Must be called with the position on a line end. Only a different second character joins the
// first, so "\r\n" is one line while "\n\n" is two. Looking one character ahead is possible at the
// end too, because the text is followed by its NUL.
void TokenGenerator::ConsumeLineEnd() {
  char c = *m_pos++;
  if (IsLineEnd(*m_pos) && *m_pos != c) ++m_pos;
  ++m_line;
  m_column = 1;
  m_tokenColumn = 1;
}

// The column is that of the character stepped to, widened if that one is a tab. With tab width 4,
// stepping from an 'a' in column 5 onto a tab gives 9, and from that tab onto a 'b' gives 10.
void TokenGenerator::StepSkipped() {
  ++m_pos;
  m_column += (*m_pos == '\t') ? m_tabWidth : 1;
}

void TokenGenerator::SkipBlanks() {
  while (!AtEnd()) {
    char c = *m_pos;
    if (c == ' ') {
      ++m_pos;
      ++m_column;
    } else if (c == '\t') {
      ++m_pos;
      // A tab adds the full width and is not aligned to a tab stop: from column 3 with width 4 it
      // leads to 7.
      m_column += m_tabWidth;
    } else if (IsLineEnd(c)) {
      ConsumeLineEnd();
    } else {
      return;
    }
  }
}

// A result of 0 covers both a line end and the end of the text; SkipBlockComment tells them apart
// with AtEnd.
int32_t TokenGenerator::SkipToChar(char c) {
  while (!AtEnd()) {
    char ch = *m_pos;
    if (ch == c) {
      StepSkipped();
      return 1;
    }
    if (IsLineEnd(ch)) {
      ConsumeLineEnd();
      return 0;
    }
    StepSkipped();
  }
  return 0;
}

void TokenGenerator::SkipLine() {
  while (!AtEnd() && !IsLineEnd(*m_pos)) StepSkipped();
  if (!AtEnd()) ConsumeLineEnd();
}

const char* TokenGenerator::SkipBlockComment() {
  m_pos += 2;
  m_column += 2;
  for (;;) {
    if (SkipToChar('*') && !AtEnd() && *m_pos == '/') {
      StepSkipped();
      return nullptr;
    }
    if (AtEnd()) return ERR_EXPECTEDCOMMENTEND;
  }
}

void TokenGenerator::SkipLineComment() {
  m_pos += 2;
  m_column += 2;
  // Starts as something other than a backslash, so a bare "//" ends at its own line end. A line
  // whose last character is a backslash carries the comment on to the next line.
  char last = '/';
  for (;;) {
    while (!AtEnd() && !IsLineEnd(*m_pos)) last = *m_pos++;
    if (AtEnd()) return;
    ConsumeLineEnd();
    if (last != '\\') return;
    last = 0;  // a continued line that is empty ends the comment
  }
}

// Expects a position before the end of the text. The first hit is the longest: two texts matching
// at one place are prefixes of one another, and the longer one compares greater and stands earlier
// in the chain.
bool TokenGenerator::MatchTable(uint8_t* record) {
  if (!m_ready) return false;
  uint16_t r = m_index[static_cast<uint8_t>(*m_pos)];
  const uint16_t* records = m_index + 256;
  const size_t left = static_cast<size_t>(m_end - m_pos);
  while (r != kNone) {
    const uint16_t* rec = records + 4 * r;
    const TokenTableEntry& e = m_table[rec[0]];
    const size_t n = rec[2];
    if (left >= n && SameBytes(e.text, m_pos, n)) {
      // With "if" in the table and "iffy" in the text the search ends here, and NextToken goes on
      // to read an identifier. Searching further would be useless: a shorter match would be a
      // prefix of this word, hence word-like and followed by an identifier character as well.
      if (rec[3] && IsIdentChar(m_pos[n])) return false;
      SetTokenCode(record, e.code);
      m_pos += n;
      m_column += static_cast<uint32_t>(n);
      return true;
    }
    r = rec[1];
  }
  return false;
}

const char* TokenGenerator::ReadIdentifier(uint8_t* record, uint32_t size) {
  SetTokenCode(record, kTokIdent);
  char* out = reinterpret_cast<char*>(record + 4);
  // Four bytes go to the code and one to the NUL; the smallest record, 16 bytes, holds 11
  // characters.
  const uint32_t room = size - 5;
  uint32_t n = 0;
  while (IsIdentChar(*m_pos)) {
    // The name is cut but terminated, and the position stays on the first character that did not
    // fit, so the next call continues in the middle of the word.
    if (n == room) {
      out[n] = 0;
      return ERR_NOTENOUGHSIZE;
    }
    out[n++] = *m_pos++;
    ++m_column;
  }
  out[n] = 0;
  return nullptr;
}

// Called on a digit, so a sign or a leading dot is never part of the number. Values are gathered
// unsigned and wrap at 32 bits: 0xFFFFFFFF is stored as -1.
const char* TokenGenerator::ReadNumber(uint8_t* record) {
  if (m_pos[0] == '0' && m_pos[1] == 'x' && HexValue(m_pos[2]) >= 0) {
    m_pos += 2;
    m_column += 2;
    uint32_t value = 0;
    for (int32_t d; (d = HexValue(*m_pos)) >= 0; ++m_pos, ++m_column) value = value * 16 + static_cast<uint32_t>(d);
    SetTokenCode(record, kTokInt);
    StoreI32(record + 4, static_cast<int32_t>(value));
    return nullptr;
  }
  uint32_t value = 0;
  if (m_pos[0] == '0' && m_pos[1] == 'x') {
    ++m_pos;  // "0x" without a digit: the number 0, and x starts the next token
    ++m_column;
  } else {
    for (; IsDigit(*m_pos); ++m_pos, ++m_column) value = value * 10 + static_cast<uint32_t>(*m_pos - '0');
  }
  if (*m_pos != '.') {
    SetTokenCode(record, kTokInt);
    StoreI32(record + 4, static_cast<int32_t>(value));
    return nullptr;
  }
  ++m_pos;
  ++m_column;
  // "12.75" goes from 12 to 12.7 to 12.75 as factor shrinks to 0.1 and 0.01. "1." is a float too.
  // No exponent is read, so "1.5e3" stops before the e.
  double d = static_cast<double>(value);
  double factor = 1.0;
  for (; IsDigit(*m_pos); ++m_pos, ++m_column) {
    factor *= 0.1;
    d += (*m_pos - '0') * factor;
  }
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  SetTokenCode(record, kTokFloat);
  StoreI32(record + 4, static_cast<int32_t>(static_cast<uint32_t>(bits)));
  StoreI32(record + 8, static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
  return nullptr;
}

int32_t TokenGenerator::ReadEscape() {
  if (AtEnd()) return -1;
  static const char kSimple[] = "\"'?\\abfnrtv";
  static const int32_t kValues[] = {34, 39, 63, 92, 7, 8, 12, 10, 13, 9, 11};
  const char c = *m_pos;
  // strchr also finds the terminator when asked for NUL, which would index past kValues; testing c
  // rules that out. The two arrays must stay in step.
  if (const char* s = std::strchr(kSimple, c); s && c) {
    ++m_pos;
    ++m_column;
    return kValues[s - kSimple];
  }
  if (c == '0' && m_pos[1] == 'x') {
    m_pos += 2;
    m_column += 2;
    int32_t value = 0;
    int digits = 0;
    for (int32_t d; digits < 4 && (d = HexValue(*m_pos)) >= 0; ++digits, ++m_pos, ++m_column) value = value * 16 + d;
    // One to four digits are taken greedily and the value must fit a byte: "\0x41" is 65, while
    // "\0x41B" is 1051 and is refused, as is a fifth digit.
    if (digits == 0 || (digits == 4 && HexValue(*m_pos) >= 0) || value > 255) return -1;
    return value;
  }
  if (IsDigit(c)) {
    int32_t value = 0;
    for (; IsDigit(*m_pos); ++m_pos, ++m_column) {
      // Digits are decimal, so "\65" is 65. Past 255 the value stops growing, which prevents
      // overflow, but the remaining digits are still consumed.
      if (value <= 255) value = value * 10 + (*m_pos - '0');
    }
    return value > 255 ? -1 : value;
  }
  return -1;
}

// Either quote character opens a literal and only the same one closes it. Every way out of the
// loop reaches the last lines, so the record has a terminated text and a matching length even when
// an error is returned.
const char* TokenGenerator::ReadString(uint8_t* record, uint32_t size) {
  SetTokenCode(record, kTokString);
  const char quote = *m_pos++;
  ++m_column;
  char* out = reinterpret_cast<char*>(record + 8);
  const uint32_t room = size - 9;
  uint32_t n = 0;
  const char* error = nullptr;
  for (;;) {
    if (AtEnd()) {
      error = ERR_EXPECTED_INVERTED_COMMAS;
      break;
    }
    const char ch = *m_pos;
    if (ch == quote) {
      ++m_pos;
      ++m_column;
      break;
    }
    if (IsLineEnd(ch)) {
      ConsumeLineEnd();
      SkipBlanks();
      error = ERR_EXPECTED_INVERTED_COMMAS;
      break;
    }
    // Tested after the closing quote, so a literal of exactly `room` characters still succeeds; 16
    // bytes leave room for 7.
    if (n == room) {
      SkipToChar(quote);
      error = ERR_NOTENOUGHSIZE;
      break;
    }
    int32_t value = static_cast<uint8_t>(ch);
    ++m_pos;
    ++m_column;
    if (ch == '\\' && (value = ReadEscape()) < 0) {
      SkipToChar(quote);
      error = ERR_NOTVALIDCONST;
      break;
    }
    out[n++] = static_cast<char>(value);
  }
  out[n] = 0;
  StoreI32(record + 4, static_cast<int32_t>(n + 1));
  return error;
}

const char* TokenGenerator::NextToken(uint8_t* record, uint32_t size) {
  // The minimum also keeps the unsigned size - 5 and size - 9 of the readers from wrapping, and
  // covers the 12 bytes of a float record.
  if (!record || size < kTokenRecordMinSize) return ERR_NOTENOUGHSIZE;
  for (;;) {
    if (AtEnd()) return ERR_EOF;
    SkipBlanks();
    m_tokenColumn = m_column;
    if (AtEnd()) return ERR_EOF;
    // Comments are recognised before the table is asked; otherwise a "/" entry would match their
    // first character.
    if (m_pos[0] == '/' && m_pos[1] == '*') {
      if (const char* error = SkipBlockComment()) return error;
    } else if (m_pos[0] == '/' && m_pos[1] == '/') {
      SkipLineComment();
    } else {
      break;
    }
  }
  // Table words come before identifiers, or keywords would be read as plain names.
  if (MatchTable(record)) return nullptr;
  const char c = *m_pos;
  if (IsLetter(c)) return ReadIdentifier(record, size);
  if (IsDigit(c)) return ReadNumber(record);
  if (c == '"' || c == '\'') return ReadString(record, size);
  // The unknown character is consumed, so a caller that carries on after the error makes progress.
  // Its text is placed where TokenIdentText looks.
  ++m_pos;
  ++m_column;
  SetTokenCode(record, 0);
  record[4] = static_cast<uint8_t>(c);
  record[5] = 0;
  return ERR_UNKNOWNCHAR;
}

const char* TokenGenerator::GetChar(char* out) {
  if (AtEnd()) return nullptr;
  m_tokenColumn = m_column;
  *out = *m_pos;
  StepSkipped();
  return nullptr;
}

void TokenGenerator::GetPosition(uint32_t* line, uint32_t* column) const {
  if (line) *line = m_line;
  if (column) *column = m_tokenColumn;
}

const char* TokenGenerator::GetSourceName() const { return ""; }

int32_t TokenGenerator::IsReady() const { return m_ready; }

const char* TokenGenerator::ReadUntil(uint8_t* record, uint32_t size, char delimiter) {
  if (!record || size < kTokenRecordMinSize) return ERR_NOTENOUGHSIZE;
  // Runs before the delimiter is looked for, so with a tab as delimiter leading tabs are skipped:
  // "\tab\t" gives "ab", not an empty text.
  while (!AtEnd() && (*m_pos == ' ' || *m_pos == '\t')) {
    m_column += *m_pos == '\t' ? m_tabWidth : 1;
    ++m_pos;
  }
  char* out = reinterpret_cast<char*>(record + 8);
  const uint32_t room = size - 9;
  uint32_t n = 0;
  const char* result = nullptr;
  for (;;) {
    if (AtEnd()) break;
    const char ch = *m_pos;
    // Tested before line ends, so with '\n' as delimiter "ab\n" returns null. "ab\r\n" returns
    // ERR_ENDOFLINE, because the '\r' is met first and takes the '\n' with it.
    if (ch == delimiter) {
      if (ch == '\t') {
        ++m_pos;
        m_column += m_tabWidth;
      } else if (IsLineEnd(ch)) {
        ConsumeLineEnd();
      } else {
        StepSkipped();
      }
      break;
    }
    if (IsLineEnd(ch)) {
      ConsumeLineEnd();
      result = ERR_ENDOFLINE;
      break;
    }
    // The character that did not fit stays unread, and a further call picks up from it after
    // skipping blanks.
    if (n == room) {
      result = ERR_NOTENOUGHSIZE;
      break;
    }
    out[n++] = ch;
    StepSkipped();
  }
  out[n] = 0;
  StoreI32(record + 4, static_cast<int32_t>(n + 1));
  return result;
}
