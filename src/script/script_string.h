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
// A constant block (an interpreter's copy of a text in its code, `length`
// bytes without a NUL): its count
// starts at 0 and counts the values that share it; it stays when the count
// falls to 0, is never handed out as writable (writers copy it) and is freed
// by FreeConstantScriptString (at once, or when its last value is released).
ScriptStringId MakeConstantScriptString(const char* text, uint32_t length);
void FreeConstantScriptString(ScriptStringId id);
// Drops one reference; the block is freed at 0. Null and unknown ids are
// ignored.
void ReleaseScriptString(ScriptStringId id);
// Adds one reference and returns the id (the null string for an unknown id).
ScriptStringId AddRefScriptString(ScriptStringId id);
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
// The string a + b as the new value of a variable that holds `old`: old's
// block itself, rewritten, when nothing else holds it, it is no constant,
// it has the size a new block would have and neither part is its text
// (the result is then as a new block would be); else a new block, and
// `old` loses its reference. 0, with nothing changed, when the result
// would be longer than the longest text or the allocator fails.
ScriptStringId JoinIntoScriptString(ScriptStringId old, ScriptStringPart a, ScriptStringPart b);

// The text ("" for the null string); valid until the block is freed or
// written.
const char* ScriptStringText(ScriptStringId id);
// The writable characters of a block (size - 6 of them and a NUL), or null
// for the null string.
char* ScriptStringBuffer(ScriptStringId id);
uint32_t ScriptStringLength(ScriptStringId id);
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
uint32_t ScriptStringGeneration();
