#include "script/script_string.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "foundation/mem_allocator.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "persist/persistent.h"

const char kScriptStringTooLong[] = "String too long";

// The tables are plain zero-initialised globals grown with realloc: usable
// before and after static construction (strings of static objects may be
// released during exit) and reached without a guard on every access.
namespace script_string_detail {
Block** g_table = nullptr;
uint32_t g_tableSize = 0;
uint32_t g_generation = 1;
}  // namespace script_string_detail

namespace {

using script_string_detail::Block;
using script_string_detail::Chars;
using script_string_detail::Find;
using script_string_detail::g_table;
using script_string_detail::g_generation;
using script_string_detail::g_tableSize;
using script_string_detail::Retire;
using script_string_detail::kUnknownLength;
constexpr uint32_t kHeader = sizeof(Block);

uint32_t g_tableCapacity = 0;
ScriptStringId* g_freeIds = nullptr;
uint32_t g_freeCount = 0;
uint32_t g_freeCapacity = 0;
uint32_t g_live = 0;

// Freed small blocks are kept for reuse, by allocation size in steps of 16
// bytes, so short-lived strings (temporaries, concatenations) skip the
// allocator and its lock.
using script_string_detail::kCachedSizeLimit;
constexpr uint32_t kCachePerClass = 256;
constexpr uint32_t kClasses = kCachedSizeLimit / 16;
Block* g_cache[kClasses][kCachePerClass];
uint32_t g_cached[kClasses];

// The allocation class of a block size, or -1 when such blocks are not kept.
int32_t ClassOf(uint32_t size) { return size <= kCachedSizeLimit ? static_cast<int32_t>((size - 1) / 16) : -1; }

template <class T>
bool Grow(T** items, uint32_t* capacity, uint32_t needed) {
  if (needed <= *capacity) return true;
  uint32_t grown = *capacity ? *capacity * 2 : 64;
  while (grown < needed) grown *= 2;
  void* p = std::realloc(*items, sizeof(T) * grown);
  if (!p) return false;
  *items = static_cast<T*>(p);
  *capacity = grown;
  return true;
}

Block* AllocBlock(uint32_t size) {
  const int32_t cls = ClassOf(size);
  if (cls >= 0 && g_cached[cls]) return g_cache[cls][--g_cached[cls]];
  const uint32_t bytes = cls >= 0 ? kHeader + 16u * static_cast<uint32_t>(cls + 1) : kHeader + size - 5;
  return static_cast<Block*>(CMemAllocator::Get()->Alloc(bytes));
}

void FreeBlock(Block* b) {
  const int32_t cls = ClassOf(b->size);
  if (cls >= 0 && g_cached[cls] < kCachePerClass) {
    g_cache[cls][g_cached[cls]++] = b;
    return;
  }
  CMemAllocator::Get()->Free(b);
}


// A block of `size` (6 .. 0xFFFF) with count 1 and an empty text, entered
// in the table; zeroed unless the caller fills every character itself.
ScriptStringId NewBlock(uint32_t size, bool zero = true) {
  ScriptStringId id;
  if (g_freeCount) {
    id = g_freeIds[g_freeCount - 1];
  } else {
    if (g_tableSize == 0) {
      if (!Grow(&g_table, &g_tableCapacity, 1)) return 0;
      g_table[g_tableSize++] = nullptr;
    }
    // Room for the id and for giving it back later.
    if (!Grow(&g_table, &g_tableCapacity, g_tableSize + 1) || !Grow(&g_freeIds, &g_freeCapacity, g_tableSize + 1)) {
      return 0;
    }
    id = g_tableSize;
  }
  Block* b = AllocBlock(size);
  if (!b) return 0;
  if (zero) std::memset(b, 0, kHeader + size - 5);
  b->refs = 1;
  b->size = static_cast<uint16_t>(size);
  b->length = 0;
  b->pinned = 0;
  if (g_freeCount) {
    --g_freeCount;
  } else {
    ++g_tableSize;
  }
  g_table[id] = b;
  ++g_live;
  return id;
}

uint32_t ClampSize(uint32_t size) {
  if (size < 6) return 6;
  return size > kScriptStringMaxSize ? kScriptStringMaxSize : size;
}

}  // namespace

ScriptStringId MakeScriptString(const char* text) {
  return MakeScriptStringJoined(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0, "", 0);
}

ScriptStringId MakeScriptString(const char* text, uint32_t length) {
  if (length > kScriptStringMaxLength) {
    ReportScriptError(kScriptStringTooLong);
    length = kScriptStringMaxLength;
  }
  const ScriptStringId id = MakeScriptStringJoined(text, length, "", 0);
  // A text with a NUL inside is as long as its first part.
  Block* b = Find(id);
  if (b && std::memchr(Chars(b), 0, b->length)) b->length = kUnknownLength;
  return id;
}

ScriptStringId MakeScriptStringJoined(const char* a, uint32_t la, const char* b, uint32_t lb) {
  if (la > kScriptStringMaxLength) {
    ReportScriptError(kScriptStringTooLong);
    la = kScriptStringMaxLength;
    lb = 0;
  } else if (uint64_t(la) + lb > kScriptStringMaxLength) {
    ReportScriptError(kScriptStringTooLong);
    lb = kScriptStringMaxLength - la;
  }
  // Every character and the NUL are written, so the block need not be zeroed.
  ScriptStringId id = NewBlock(la + lb + 6, false);
  if (!id) return 0;
  Block* block = g_table[id];
  char* out = Chars(block);
  if (la) std::memcpy(out, a, la);
  if (lb) std::memcpy(out + la, b, lb);
  out[la + lb] = 0;
  block->length = static_cast<uint16_t>(la + lb);
  return id;
}

ScriptStringId MakeScriptStringOfInt(int32_t value) {
  // A number joined into a text is the most common string a script makes:
  // written straight into a buffer (as "%d" writes it) and copied in once.
  char text[12];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return MakeScriptStringJoined(text, static_cast<uint32_t>(r.ptr - text), "", 0);
}

ScriptStringId MakeConstantScriptString(const char* text, uint32_t length) {
  ScriptStringId id = MakeScriptStringJoined(text, length, "", 0);
  if (Block* b = Find(id)) {
    b->pinned = 1;
    b->refs = 0;
  }
  return id;
}

void FreeConstantScriptString(ScriptStringId id) {
  Block* b = Find(id);
  if (!b || !b->pinned) return;
  b->pinned = 0;
  if (!b->refs) Retire(id, b);
}

void script_string_detail::Retire(ScriptStringId id, Block* b) {
  FreeBlock(b);
  g_table[id] = nullptr;
  // The list has room: every id it can hold was entered in the table.
  g_freeIds[g_freeCount++] = id;
  --g_live;
}

uint32_t script_string_detail::MeasureLength(Block* b) {
  b->length = static_cast<uint16_t>(std::strlen(Chars(b)));
  return b->length;
}

ScriptStringId MakeWritableScriptString(ScriptStringId id, uint32_t size) {
  Block* old = Find(id);
  if (!old) return NewBlock(ClampSize(size));
  if (old->refs == 1 && !old->pinned && (size == 0 || old->size > size)) {
    old->length = kUnknownLength;  // the caller writes the text
    return id;
  }
  uint32_t newSize = ClampSize(size ? size : old->size);
  ScriptStringId fresh = NewBlock(newSize);
  if (!fresh) return 0;
  old = g_table[id];  // the table may have moved, the block has not
  uint32_t keep = static_cast<uint32_t>(std::strlen(Chars(old)));
  if (keep > newSize - 6) keep = newSize - 6;
  std::memcpy(Chars(g_table[fresh]), Chars(old), keep);
  g_table[fresh]->length = kUnknownLength;
  ReleaseScriptString(id);
  return fresh;
}

ScriptStringId JoinIntoScriptString(ScriptStringId old, ScriptStringPart* parts, uint32_t count) {
  uint64_t total = 0;
  bool holdsOld = false;
  for (uint32_t i = 0; i < count; ++i) {
    ScriptStringPart& part = parts[i];
    if (!part.text) {
      part.text = ScriptStringText(part.id);
      part.length = ScriptStringLength(part.id);
      holdsOld |= part.id == old;
    }
    total += part.length;
  }
  if (total > kScriptStringMaxLength) return 0;
  const uint32_t length = static_cast<uint32_t>(total);
  // Only a block of the very size a new one would have is rewritten: a
  // saved string records its block size, and no old text may linger past
  // the new one.
  ScriptStringId joined = old;
  Block* block = Find(old);
  if (!block || block->refs != 1 || block->pinned || block->size != length + 6 || holdsOld) {
    // Every character and the NUL are written, so the block need not be
    // zeroed. Blocks do not move when the table grows: the parts' texts
    // stay where they are.
    joined = NewBlock(length + 6, false);
    if (!joined) return 0;
    block = g_table[joined];
  }
  char* out = Chars(block);
  for (uint32_t i = 0; i < count; ++i) {
    if (parts[i].length) std::memcpy(out, parts[i].text, parts[i].length);
    out += parts[i].length;
  }
  *out = 0;
  block->length = static_cast<uint16_t>(length);
  if (joined != old) ReleaseScriptString(old);
  return joined;
}

ScriptStringId JoinIntoScriptString(ScriptStringId old, ScriptStringPart a, ScriptStringPart b) {
  // The many parts' join for two, without its loops: the common case.
  for (ScriptStringPart* part : {&a, &b}) {
    if (part->text) continue;
    part->text = ScriptStringText(part->id);
    part->length = ScriptStringLength(part->id);
  }
  if (uint64_t(a.length) + b.length > kScriptStringMaxLength) return 0;
  const uint32_t length = a.length + b.length;
  Block* block = Find(old);
  if (block && block->refs == 1 && !block->pinned && block->size == length + 6 && a.id != old && b.id != old) {
    char* out = Chars(block);
    std::memcpy(out, a.text, a.length);
    std::memcpy(out + a.length, b.text, b.length);
    out[length] = 0;
    block->length = static_cast<uint16_t>(length);
    return old;
  }
  const ScriptStringId joined = MakeScriptStringJoined(a.text, a.length, b.text, b.length);
  if (joined) ReleaseScriptString(old);
  return joined;
}

char* ScriptStringBuffer(ScriptStringId id) {
  Block* b = Find(id);
  if (!b) return nullptr;
  b->length = kUnknownLength;  // the caller may write the text
  return Chars(b);
}

uint32_t ScriptStringSize(ScriptStringId id) {
  Block* b = Find(id);
  return b ? b->size : 0;
}

uint32_t ScriptStringRefCount(ScriptStringId id) {
  Block* b = Find(id);
  return b ? b->refs : 0;
}

bool IsScriptStringLive(ScriptStringId id) { return id != 0 && Find(id) != nullptr; }

uint32_t ScriptStringsInUse() { return g_live; }

void FreeAllScriptStrings() {
  for (uint32_t id = 0; id < g_tableSize; ++id) {
    if (g_table[id]) CMemAllocator::Get()->Free(g_table[id]);
  }
  for (uint32_t cls = 0; cls < kClasses; ++cls) {
    for (uint32_t i = 0; i < g_cached[cls]; ++i) CMemAllocator::Get()->Free(g_cache[cls][i]);
    g_cached[cls] = 0;
  }
  g_tableSize = 0;  // the null entry is entered again with the next block
  g_freeCount = 0;
  g_live = 0;
  ++g_generation;
}


std::string PopScriptText(ScriptStack* s) {
  const ScriptStringId id = s->PopStr();
  const char* text = ScriptStringText(id);
  std::string copy = text ? text : "";
  ReleaseScriptString(id);
  return copy;
}

void PushScriptText(ScriptStack* s, const std::string& text) {
  s->PushStr(MakeScriptString(text.c_str(), static_cast<uint32_t>(text.size())));
}

void PushScriptObject(ScriptStack* s, const CHandleObject* o) {
  s->PushRef(ScriptRef{o ? o->handle : kScriptNullHandle, 0});
}
