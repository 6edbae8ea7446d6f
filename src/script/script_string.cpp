#include "script/script_string.h"

#include <cstring>
#include <vector>

#include "foundation/mem_allocator.h"
#include "script/script_host.h"

const char kScriptStringTooLong[] = "String too long";

namespace {

// Block layout in memory: this header, then size - 6 characters and a NUL.
// The count is 32-bit here (the block is never saved as it lies in memory),
// so no number of copies can wrap it.
struct Block {
  uint32_t refs;
  uint16_t size;
  uint16_t unused;
};
constexpr uint32_t kHeader = sizeof(Block);

char* Chars(Block* b) { return reinterpret_cast<char*>(b) + kHeader; }

// The tables live until the process ends (never destroyed, so strings of
// static objects may still be released during exit).
std::vector<Block*>& Table() {
  static auto* table = new std::vector<Block*>(1, nullptr);  // entry 0: the null string
  return *table;
}
std::vector<ScriptStringId>& FreeIds() {
  static auto* ids = new std::vector<ScriptStringId>();
  return *ids;
}
uint32_t g_live = 0;

// Freed small blocks are kept for reuse, by allocation size in steps of 16
// bytes, so short-lived strings (temporaries, concatenations) skip the
// allocator and its lock.
constexpr uint32_t kCachedSizeLimit = 128;
constexpr uint32_t kCachePerClass = 256;
std::vector<Block*>& Cache(uint32_t cls) {
  static auto* classes = new std::vector<Block*>[kCachedSizeLimit / 16];
  return classes[cls];
}
// The allocation class of a block size, or -1 when such blocks are not kept.
int32_t ClassOf(uint32_t size) { return size <= kCachedSizeLimit ? static_cast<int32_t>((size - 1) / 16) : -1; }

Block* AllocBlock(uint32_t size) {
  const int32_t cls = ClassOf(size);
  if (cls >= 0 && !Cache(static_cast<uint32_t>(cls)).empty()) {
    Block* b = Cache(static_cast<uint32_t>(cls)).back();
    Cache(static_cast<uint32_t>(cls)).pop_back();
    return b;
  }
  const uint32_t bytes = cls >= 0 ? kHeader + 16u * static_cast<uint32_t>(cls + 1) : kHeader + size - 5;
  return static_cast<Block*>(CMemAllocator::Get()->Alloc(bytes));
}

void FreeBlock(Block* b) {
  const int32_t cls = ClassOf(b->size);
  if (cls >= 0 && Cache(static_cast<uint32_t>(cls)).size() < kCachePerClass) {
    Cache(static_cast<uint32_t>(cls)).push_back(b);
    return;
  }
  CMemAllocator::Get()->Free(b);
}

Block* Find(ScriptStringId id) {
  std::vector<Block*>& t = Table();
  return id < t.size() ? t[id] : nullptr;
}

// A zeroed block of `size` (6 .. 0xFFFF) with count 1, entered in the table.
ScriptStringId NewBlock(uint32_t size) {
  Block* b = AllocBlock(size);
  if (!b) return 0;
  std::memset(b, 0, kHeader + size - 5);
  b->refs = 1;
  b->size = static_cast<uint16_t>(size);
  std::vector<Block*>& t = Table();
  ScriptStringId id;
  if (!FreeIds().empty()) {
    id = FreeIds().back();
    FreeIds().pop_back();
    t[id] = b;
  } else {
    id = static_cast<ScriptStringId>(t.size());
    t.push_back(b);
  }
  ++g_live;
  return id;
}

uint32_t ClampSize(uint32_t size) {
  if (size < 6) return 6;
  return size > kScriptStringMaxSize ? kScriptStringMaxSize : size;
}

}  // namespace

ScriptStringId MakeScriptString(const char* text) {
  return MakeScriptString(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

ScriptStringId MakeScriptString(const char* text, uint32_t length) {
  if (length > kScriptStringMaxLength) {
    ReportScriptError(kScriptStringTooLong);
    length = kScriptStringMaxLength;
  }
  ScriptStringId id = NewBlock(length + 6);
  if (id && length) std::memcpy(Chars(Table()[id]), text, length);
  return id;
}

void ReleaseScriptString(ScriptStringId id) {
  Block* b = Find(id);
  if (!b || --b->refs) return;
  FreeBlock(b);
  Table()[id] = nullptr;
  FreeIds().push_back(id);
  --g_live;
}

ScriptStringId AddRefScriptString(ScriptStringId id) {
  Block* b = Find(id);
  if (!b) return 0;
  ++b->refs;
  return id;
}

ScriptStringId MakeWritableScriptString(ScriptStringId id, uint32_t size) {
  Block* old = Find(id);
  if (!old) return NewBlock(ClampSize(size));
  if (old->refs == 1 && (size == 0 || old->size > size)) return id;
  uint32_t newSize = ClampSize(size ? size : old->size);
  ScriptStringId fresh = NewBlock(newSize);
  if (!fresh) return 0;
  old = Table()[id];  // the table may have moved, the block has not
  uint32_t keep = static_cast<uint32_t>(std::strlen(Chars(old)));
  if (keep > newSize - 6) keep = newSize - 6;
  std::memcpy(Chars(Table()[fresh]), Chars(old), keep);
  ReleaseScriptString(id);
  return fresh;
}

const char* ScriptStringText(ScriptStringId id) {
  Block* b = Find(id);
  return b ? Chars(b) : "";
}

char* ScriptStringBuffer(ScriptStringId id) {
  Block* b = Find(id);
  return b ? Chars(b) : nullptr;
}

uint32_t ScriptStringLength(ScriptStringId id) {
  Block* b = Find(id);
  return b ? static_cast<uint32_t>(std::strlen(Chars(b))) : 0;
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
  std::vector<Block*>& t = Table();
  for (Block* b : t) {
    if (b) CMemAllocator::Get()->Free(b);
  }
  for (uint32_t cls = 0; cls < kCachedSizeLimit / 16; ++cls) {
    for (Block* b : Cache(cls)) CMemAllocator::Get()->Free(b);
    Cache(cls).clear();
  }
  t.assign(1, nullptr);
  FreeIds().clear();
  g_live = 0;
}
