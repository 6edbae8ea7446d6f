// Shared string blocks behind the script str type.
//
// A str value on an interpreter stack does not hold a pointer: it holds a
// 32-bit index into one program-wide table of reference-counted blocks, so a
// saved stack keeps its 8-byte layout on every machine. Index 0 is the null
// string. An index that names no live block (a stale or damaged value) reads
// as the null string and is ignored by release, so no table access ever
// leaves the table.
//
// A block has a 16-bit size: its text length plus 6 (the size field, the
// reference count and the closing NUL). The longest text is
// therefore kScriptStringMaxLength bytes; operations that would make a longer
// one report "String too long" through ReportScriptError and keep the text
// cut at that length. Every operation treats the null string as empty.
//
// Main thread only, like the interpreters.
#pragma once

#include <cstdint>

typedef uint32_t ScriptStringId;  // 0: the null string

constexpr uint32_t kScriptStringMaxSize = 0xFFFF;
constexpr uint32_t kScriptStringMaxLength = kScriptStringMaxSize - 6;  // 65529

// The report text for a result cut at kScriptStringMaxLength.
extern const char kScriptStringTooLong[];  // "String too long"

// A new block with reference count 1 holding the first `length` bytes of
// `text` (a longer text is cut and reported). 0 when the allocator fails.
ScriptStringId MakeScriptString(const char* text);
ScriptStringId MakeScriptString(const char* text, uint32_t length);
// A new block with count 1 holding the first `la` bytes of `a` followed by
// the first `lb` bytes of `b` (cut and reported past the longest text).
// Neither part holds a NUL (texts of blocks, or measured by strlen).
ScriptStringId MakeScriptStringJoined(const char* a, uint32_t la, const char* b, uint32_t lb);
// A new block with count 1 holding `value` in decimal, as "%d" writes it
// (a '-' before the digits of a negative value). 0 when the allocator fails.
ScriptStringId MakeScriptStringOfInt(int32_t value);
// A constant block (an interpreter's copy of a text in its code, `length`
// bytes without a NUL): its count
// starts at 0 and counts the values that share it; it stays when the count
// falls to 0, is never handed out as writable (writers copy it) and is freed
// by FreeConstantScriptString (at once, or when its last value is released).
ScriptStringId MakeConstantScriptString(const char* text, uint32_t length);
void FreeConstantScriptString(ScriptStringId id);
// Drops one reference; the block is freed at 0. Null and unknown ids are
// ignored.
inline void ReleaseScriptString(ScriptStringId id);
// Adds one reference and returns the id (the null string for an unknown id).
inline ScriptStringId AddRefScriptString(ScriptStringId id);
// A block that the caller may write up to size - 6 characters into:
//  - id null: a new empty block of `size` (at least 6);
//  - count 1 and its size larger than `size`, or `size` 0: the block itself;
//  - otherwise a new block of `size` (the old block's size when 0) holding
//    the old text cut to size - 6 characters; one reference of the old block
//    is dropped.
// Sizes above kScriptStringMaxSize are taken as that size. 0 when the
// allocator fails (the old block is then kept unchanged).
ScriptStringId MakeWritableScriptString(ScriptStringId id, uint32_t size);

// One part of a joined string: the text of block `id`, or when `text` is
// set, `length` bytes there.
struct ScriptStringPart {
  ScriptStringId id = 0;
  const char* text = nullptr;
  uint32_t length = 0;
};
// The string a + b, taking the caller's references to both (the "+" of
// two str values): a's own block, its text extended in place, when nothing
// else holds a (its count is 1, it is no constant, it is not b) and the
// joined block fits the memory a already has (the result is then as a new
// block would be: its size, its text, count 1); else a new block, and both
// references are dropped. The text is cut and reported past the longest;
// 0, with both references dropped, when the allocator fails.
inline ScriptStringId JoinScriptStrings(ScriptStringId a, ScriptStringId b);
// The string a + b as the new value of a variable that holds `old`: old's
// block itself, rewritten, when nothing else holds it, it is no constant,
// it has the size a new block would have and neither part is its text
// (the result is then as a new block would be); else a new block, and
// `old` loses its reference. 0, with nothing changed, when the result
// would be longer than the longest text or the allocator fails.
ScriptStringId JoinIntoScriptString(ScriptStringId old, ScriptStringPart a, ScriptStringPart b);
// The same of `count` parts joined left to right (a + b + c ...), as the
// value the steps of the joins would leave: one block, its size that of a
// new block of the whole text. The parts' texts and lengths are filled in
// where only their ids are given.
ScriptStringId JoinIntoScriptString(ScriptStringId old, ScriptStringPart* parts, uint32_t count);

// The text ("" for the null string); valid until the block is freed or
// written.
inline const char* ScriptStringText(ScriptStringId id);
// The writable characters of a block (size - 6 of them and a NUL), or null
// for the null string.
char* ScriptStringBuffer(ScriptStringId id);
inline uint32_t ScriptStringLength(ScriptStringId id);
// Whether two strings have the same text (as strcmp of their texts finds):
// one block is equal to itself; texts of different lengths differ before
// any character is compared.
inline bool ScriptStringsEqual(ScriptStringId a, ScriptStringId b);
// Whether a string's text is the `length` bytes at `text`, which hold no
// NUL (as strcmp of the string's text and that text finds).
inline bool ScriptStringEqualsText(ScriptStringId id, const char* text, uint32_t length);
// The block size (text capacity + 6); 0 for the null string.
uint32_t ScriptStringSize(ScriptStringId id);
uint32_t ScriptStringRefCount(ScriptStringId id);
// Whether the id names a live block.
bool IsScriptStringLive(ScriptStringId id);

// Blocks currently alive (leak checks in tests).
uint32_t ScriptStringsInUse();
// Frees every block (and the small freed blocks kept for reuse) and empties
// the table. For tests and fuzz entry points
// between runs, when no value that holds an id is left anywhere.
void FreeAllScriptStrings();
// Counts FreeAllScriptStrings calls, so a holder of an id can tell that its
// block is gone (and the id may name another block).
inline uint32_t ScriptStringGeneration();

// ---- Inline access to the block table ----
//
// Counting, reading and comparing are a few instructions each and run for
// nearly every str instruction, so they read the table here; what allocates,
// frees or measures is out of line.
namespace script_string_detail {

// Block layout in memory: this header, then size - 6 characters and a NUL.
// The count is 32-bit here (the block is never saved as it lies in memory),
// so no number of copies can wrap it. `length` caches the text length
// (kUnknownLength once a writer has had the buffer); a pinned block is a
// constant that stays while its count is 0 and is never written in place.
struct Block {
  uint32_t refs;
  uint16_t size;
  uint16_t length;
  uint8_t pinned;
};
constexpr uint16_t kUnknownLength = 0xFFFF;  // above kScriptStringMaxLength

// By id; entry 0 (the null string) stays null.
extern Block** g_table;
extern uint32_t g_tableSize;
extern uint32_t g_generation;

inline Block* Find(ScriptStringId id) { return id < g_tableSize ? g_table[id] : nullptr; }
inline char* Chars(Block* b) { return reinterpret_cast<char*>(b) + sizeof(Block); }
// The length of a block whose cached length is unknown, measured and kept.
uint32_t MeasureLength(Block* b);
// Frees a block whose count fell to 0 and gives its id back.
void Retire(ScriptStringId id, Block* b);
inline uint32_t LengthOf(Block* b) { return b->length == kUnknownLength ? MeasureLength(b) : b->length; }
inline uint32_t Load32(const char* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
// Whether `length` bytes at u and v are equal. Short texts (most of a
// script's words) are compared in place: up to 3 bytes one by one, 4 to 8
// as their first and last 4 bytes; longer ones by memcmp.
inline bool SameText(const char* u, const char* v, uint32_t length) {
  if (length - 4 <= 4) {
    return ((Load32(u) ^ Load32(v)) | (Load32(u + length - 4) ^ Load32(v + length - 4))) == 0;
  }
  if (length < 4) {
    return length == 0 || (u[0] == v[0] && u[length - 1] == v[length - 1] && u[length / 2] == v[length / 2]);
  }
  return u[0] == v[0] && __builtin_memcmp(u, v, length) == 0;
}

}  // namespace script_string_detail

inline void ReleaseScriptString(ScriptStringId id) {
  script_string_detail::Block* b = script_string_detail::Find(id);
  if (!b || b->refs == 0 || --b->refs || b->pinned) return;
  script_string_detail::Retire(id, b);
}

namespace script_string_detail {
// Blocks up to this size are allocated by class (16 bytes a class) and kept
// for reuse when freed: such a block has room for any size of its class.
constexpr uint32_t kCachedSizeLimit = 128;
inline bool SameAllocation(uint32_t size, uint32_t other) {
  return size <= kCachedSizeLimit && other <= kCachedSizeLimit && (size - 1) / 16 == (other - 1) / 16;
}
}  // namespace script_string_detail

// A chain of joins (t + "," + name, "unit " + i + " at " + ...) passes
// each partial result on as a: its block grows in place while the memory
// it was given holds the joined text, so no block is made and freed per
// step. Inline: every str "+" comes here.
inline ScriptStringId JoinScriptStrings(ScriptStringId a, ScriptStringId b) {
  using namespace script_string_detail;
  Block* const x = Find(a);
  Block* const y = Find(b);
  const uint32_t la = x ? LengthOf(x) : 0;
  const uint32_t lb = y ? LengthOf(y) : 0;
  const char* const tb = y ? Chars(y) : "";
  if (x && x->refs == 1 && !x->pinned && a != b && la + lb <= kScriptStringMaxLength &&
      SameAllocation(x->size, la + lb + 6)) {
    char* const out = Chars(x);
    __builtin_memcpy(out + la, tb, lb);
    out[la + lb] = 0;
    x->size = static_cast<uint16_t>(la + lb + 6);
    x->length = static_cast<uint16_t>(la + lb);
    ReleaseScriptString(b);
    return a;
  }
  const ScriptStringId joined = MakeScriptStringJoined(x ? Chars(x) : "", la, tb, lb);
  ReleaseScriptString(a);
  ReleaseScriptString(b);
  return joined;
}

inline uint32_t ScriptStringGeneration() { return script_string_detail::g_generation; }

inline ScriptStringId AddRefScriptString(ScriptStringId id) {
  script_string_detail::Block* b = script_string_detail::Find(id);
  if (!b) return 0;
  ++b->refs;
  return id;
}

inline const char* ScriptStringText(ScriptStringId id) {
  script_string_detail::Block* b = script_string_detail::Find(id);
  return b ? script_string_detail::Chars(b) : "";
}

inline uint32_t ScriptStringLength(ScriptStringId id) {
  script_string_detail::Block* b = script_string_detail::Find(id);
  return b ? script_string_detail::LengthOf(b) : 0;
}

inline bool ScriptStringsEqual(ScriptStringId a, ScriptStringId b) {
  using namespace script_string_detail;
  if (a == b) return true;
  Block* x = Find(a);
  Block* y = Find(b);
  if (!x || !y) return (x ? LengthOf(x) : 0) == (y ? LengthOf(y) : 0);
  const uint32_t length = LengthOf(x);
  return length == LengthOf(y) && SameText(Chars(x), Chars(y), length);
}

inline bool ScriptStringEqualsText(ScriptStringId id, const char* text, uint32_t length) {
  using namespace script_string_detail;
  Block* b = Find(id);
  if (!b) return length == 0;
  return LengthOf(b) == length && SameText(Chars(b), text, length);
}
