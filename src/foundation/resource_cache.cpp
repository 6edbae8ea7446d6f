// Resource locators and the resource cache.
//
// Design: a cache entry lives in a fixed-size block pool and is threaded
// into up to three structures at once: the name index (every entry that
// later loads may find), the object index (every counted entry, locked or
// released, so Unload can find it by pointer) and the release list (entries
// whose lock count fell to 0, oldest first, plus shared entries). The
// `where` bits of an entry record which of them it is in, so removal never
// depends on guessing. Cached bytes are the sizes of the entries on the
// release list; trimming drops the oldest of them until the bytes fit.
//
// A stale entry (its resource was saved while someone held it) has left the
// name index; at its last release it is discarded, its object unloaded, so
// it can never linger in the object index holding memory nobody can reach.
#include "foundation/resource_cache.h"

#include <cstddef>

#include "foundation/fs_ptr_pool.h"
#include "foundation/hash_ini.h"
#include "foundation/hash_table.h"
#include "foundation/intrusive_list.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"

DM_DEFINE_CLASS(CRL)
DM_DEFINE_CLASS(CRLCache)

CRL* g_resourceLocator = nullptr;

const char* CRL::Load(uint32_t, const char*, CObject**, int32_t) { return ERR_NOTIMPL; }
const char* CRL::Save(uint32_t, const char*, CObject*, int32_t) { return ERR_NOTIMPL; }
const char* CRL::Unload(uint32_t, CObject**) { return ERR_NOTIMPL; }

// ---- registered loaders ----

namespace {

struct LoaderSlot {
  uint32_t type;
  ResourceLoader loader;
};
constexpr uint32_t kMaxLoaders = 16;
LoaderSlot g_loaders[kMaxLoaders];
uint32_t g_loaderCount = 0;

}  // namespace

const char* RegisterResourceLoader(uint32_t type, const ResourceLoader& loader) {
  if (type == RES_TYPE_INI || type == RES_TYPE_BITMAP_PARAMS) return ERR_BADPARAMS;
  for (uint32_t i = 0; i < g_loaderCount; i++) {
    if (g_loaders[i].type != type) continue;
    if (loader.load) {
      g_loaders[i].loader = loader;
    } else {
      g_loaders[i] = g_loaders[--g_loaderCount];
    }
    return nullptr;
  }
  if (!loader.load) return nullptr;
  if (g_loaderCount >= kMaxLoaders) return ERR_OUTOFRANGE;
  g_loaders[g_loaderCount++] = {type, loader};
  return nullptr;
}

const ResourceLoader* FindResourceLoader(uint32_t type) {
  for (uint32_t i = 0; i < g_loaderCount; i++) {
    if (g_loaders[i].type == type) return &g_loaders[i].loader;
  }
  return nullptr;
}

// ---- CFileRL ----

namespace {

constexpr uint32_t kPathCapacity = 512;

// The loader that serves a type in CFileRL (type 25 is a type-9 bitmap).
const ResourceLoader* FileLoaderOf(uint32_t type) {
  return FindResourceLoader(type == RES_TYPE_BITMAP_PARAMS ? RES_TYPE_BITMAP : type);
}

// The file part of a type-25 name: everything before the first ',' or ';'.
// False when it does not fit.
bool CutParameters(const char* name, char* out) {
  uint32_t n = 0;
  while (name[n] && name[n] != ',' && name[n] != ';') n++;
  if (n >= kPathCapacity) return false;
  MemCopy(out, name, n);
  out[n] = 0;
  return true;
}

// "file://host/path#fragment" -> "/path"; "file:path" -> "path"; any other
// name unchanged. False when the result does not fit.
bool PathFromUrl(const char* name, char* out) {
  const char* p = name;
  const char* end = nullptr;
  if (p[0] == 'f' && p[1] == 'i' && p[2] == 'l' && p[3] == 'e' && p[4] == ':') {
    p += 5;
    if (p[0] == '/' && p[1] == '/') {
      p += 2;
      while (*p && *p != '/') p++;  // the host part
    }
    end = StrChr(p, '#');
  }
  uint32_t n = end ? uint32_t(end - p) : StrLength(p);
  if (n >= kPathCapacity) return false;
  MemCopy(out, p, n);
  out[n] = 0;
  return true;
}

bool FileRLDeletes(uint32_t type) { return type == RES_TYPE_INI || FileLoaderOf(type) != nullptr; }

}  // namespace

const char* CFileRL::Load(uint32_t type, const char* name, CObject** out, int32_t parameter) {
  if (!out) return ERR_BADPARAMS;
  if (type == RES_TYPE_INI) {
    if (!name) return ERR_BADPARAMS;
    CHashIni* ini = new CHashIni(100, 1000, nullptr, false);
    ini->Load(name);  // a missing file gives an empty ini, as users expect
    *out = ini;
    return nullptr;
  }
  const ResourceLoader* loader = FileLoaderOf(type);
  if (!loader) return m_next ? m_next->Load(type, name, out, parameter) : nullptr;
  if (!name) return ERR_BADPARAMS;
  *out = nullptr;
  if (type != RES_TYPE_BITMAP_PARAMS) return loader->load(name, out);
  char path[kPathCapacity];
  if (!CutParameters(name, path)) return ERR_BUFFERTOOSMALL;
  return loader->load(path, out);
}

const char* CFileRL::Save(uint32_t type, const char* name, CObject* object, int32_t parameter) {
  const ResourceLoader* loader = FileLoaderOf(type);
  if (type != RES_TYPE_INI && !loader) {
    return m_next ? m_next->Save(type, name, object, parameter) : nullptr;
  }
  if (!name || !object) return ERR_BADPARAMS;
  char path[kPathCapacity];
  if (!PathFromUrl(name, path)) return ERR_BUFFERTOOSMALL;
  if (type == RES_TYPE_INI) {
    CHashIni* ini = KindOf<CHashIni>(object);
    return ini ? ini->Save(path) : ERR_BADPARAMS;
  }
  if (!loader->save) return ERR_NOTIMPL;
  return loader->save(path, object);
}

const char* CFileRL::Unload(uint32_t type, CObject** object) {
  if (!FileRLDeletes(type)) return m_next ? m_next->Unload(type, object) : ERR_BADPARAMS;
  if (object && *object) {
    delete *object;
    *object = nullptr;
  }
  return nullptr;
}

// ---- the cache ----

namespace {

struct NameKey {
  uint32_t type;
  const char* name;
};
struct ObjectKey {
  uint32_t type;
  CObject* object;
};

enum : uint8_t { IN_NAME_INDEX = 1, IN_OBJECT_INDEX = 2, IN_RELEASE_LIST = 4 };

}  // namespace

struct RLCacheEntry {
  uint32_t type;
  uint32_t size;
  uint16_t flags;
  uint16_t lockCount;
  uint8_t where;  // IN_* bits
  char name[CRLCache::kNameCapacity];
  CObject* object;
  RLCacheEntry* next;  // release list
  RLCacheEntry* prev;
  void* nameLink;
  void* objectLink;
  NameKey nameKey;  // name points at `name`
  ObjectKey objectKey;
};

namespace {

uint8_t UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : uint8_t(c);
}

uint32_t HashName(const void* key, uint32_t buckets) {
  const NameKey* k = static_cast<const NameKey*>(key);
  uint32_t sum = 0;
  for (const char* p = k->name; *p; p++) sum += UpperAscii(*p);
  return (sum % buckets + k->type) % buckets;
}

int16_t CompareName(const void* key, const void* entryKey) {
  const NameKey* a = static_cast<const NameKey*>(key);
  const NameKey* b = static_cast<const NameKey*>(entryKey);
  if (a->type != b->type) return 1;
  const char* p = a->name;
  const char* q = b->name;
  for (; *p && UpperAscii(*p) == UpperAscii(*q); p++, q++) {
  }
  return UpperAscii(*p) == UpperAscii(*q) ? 0 : 1;
}

uint32_t HashObject(const void* key, uint32_t buckets) {
  const ObjectKey* k = static_cast<const ObjectKey*>(key);
  return uint32_t((uintptr_t(k->type) + reinterpret_cast<uintptr_t>(k->object)) % buckets);
}

int16_t CompareObject(const void* key, const void* entryKey) {
  const ObjectKey* a = static_cast<const ObjectKey*>(key);
  const ObjectKey* b = static_cast<const ObjectKey*>(entryKey);
  if (a->type != b->type) return a->type < b->type ? -1 : 1;
  if (a->object == b->object) return 0;
  return reinterpret_cast<uintptr_t>(a->object) < reinterpret_cast<uintptr_t>(b->object) ? -1 : 1;
}

void ReportLocked(void* entry, void*) {
  const RLCacheEntry* e = static_cast<const RLCacheEntry*>(entry);
  DebugTrace("Locked resource (0x%08lx, %d bytes): %s\n", e->type, e->size, e->name);
}

}  // namespace

CRLCache::CRLCache(CRL* next, uint32_t bucketCount, uint32_t budget, RLCachePolicyFn policy)
    : CRL(next), m_budget(budget), m_policy(policy) {
  if (bucketCount < 1) bucketCount = 1;
  m_pool = new CFSPtrPool;
  m_pool->SetBlockSize(sizeof(RLCacheEntry), 50);
  m_released = new CIntrusiveList(nullptr, offsetof(RLCacheEntry, next), offsetof(RLCacheEntry, prev));
  m_byName = new CHashTable(bucketCount, HashName, CompareName, nullptr,
                            offsetof(RLCacheEntry, nameLink), offsetof(RLCacheEntry, nameKey));
  m_byObject = new CHashTable(bucketCount, HashObject, CompareObject, nullptr,
                              offsetof(RLCacheEntry, objectLink), offsetof(RLCacheEntry, objectKey));
}

CRLCache::~CRLCache() {
  Trim(0);
  m_byObject->ForEach(ReportLocked, nullptr);
  DebugTrace("RLCache ");
  delete m_byName;
  delete m_byObject;
  delete m_released;
  delete m_pool;  // frees every entry still held
}

uint32_t CRLCache::GetReleasedCount() const { return m_released->Count(); }

int32_t CRLCache::GetLockCount(uint32_t type, const char* name) {
  if (!name) return -1;
  NameKey key{type, name};
  RLCacheEntry* e = static_cast<RLCacheEntry*>(m_byName->Find(&key, nullptr));
  return e ? e->lockCount : -1;
}

RLCacheEntry* CRLCache::NewEntry(uint32_t type, const char* name, CObject* object, uint32_t size,
                                 uint16_t flags) {
  if (StrLength(name) >= kNameCapacity) return nullptr;
  RLCacheEntry* e = static_cast<RLCacheEntry*>(m_pool->Alloc(sizeof(RLCacheEntry)));
  if (!e) return nullptr;
  MemFill(e, 0, sizeof(RLCacheEntry));
  e->type = type;
  e->size = size ? size : 1;
  e->flags = flags;
  StrCopy(e->name, name);
  e->object = object;
  e->nameKey = {type, e->name};
  e->objectKey = {type, object};
  return e;
}

void CRLCache::Forget(RLCacheEntry* e) {
  if (e->where & IN_NAME_INDEX) m_byName->RemoveEntry(e);
  if (e->where & IN_OBJECT_INDEX) m_byObject->RemoveEntry(e);
  if (e->where & IN_RELEASE_LIST) {
    m_released->Remove(e);
    m_cachedBytes -= e->size;
  }
  e->where = 0;
  m_pool->Free(e);
}

// Puts an entry on the release list after making room for it.
void CRLCache::KeepReleased(RLCacheEntry* e) {
  Trim(m_budget > e->size ? m_budget - e->size : 0);
  m_released->InsertAfter(e, nullptr);
  e->where |= IN_RELEASE_LIST;
  m_cachedBytes += e->size;
}

void CRLCache::Trim(uint32_t limit) {
  while (m_cachedBytes > limit && m_released->Head()) {
    RLCacheEntry* e = static_cast<RLCacheEntry*>(m_released->Head());
    uint32_t type = e->type;
    CObject* object = e->object;
    Forget(e);
    if (m_next) m_next->Unload(type, &object);
  }
}

const char* CRLCache::Load(uint32_t type, const char* name, CObject** out, int32_t parameter) {
  if (!out || !name) return ERR_BADPARAMS;
  if (!m_next) return ERR_NOTIMPL;
  NameKey key{type, name};
  RLCacheEntry* e = static_cast<RLCacheEntry*>(m_byName->Find(&key, nullptr));
  if (e) {
    if ((e->flags & RL_FLAG_EXCLUSIVE) && e->lockCount > 0) {
      return m_next->Load(type, name, out, parameter);
    }
    if (!(e->flags & RL_FLAG_SHARED)) {
      if (e->where & IN_RELEASE_LIST) {
        m_released->Remove(e);
        e->where &= uint8_t(~IN_RELEASE_LIST);
        m_cachedBytes -= e->size;
      }
      if (e->lockCount < 0xFFFF) e->lockCount++;
    }
    *out = e->object;
    return nullptr;
  }
  if (const char* err = m_next->Load(type, name, out, parameter)) return err;
  int32_t size = parameter;
  uint16_t flags = 0;
  if (!*out || !m_policy || !m_policy(type, *out, &size, &flags)) return nullptr;
  e = NewEntry(type, name, *out, uint32_t(size), flags);
  if (!e) return nullptr;  // a name too long or no memory: the object stays uncached
  if (flags & RL_FLAG_SHARED) {
    KeepReleased(e);
  } else {
    e->lockCount = 1;
    m_byObject->Insert(e);
    e->where |= IN_OBJECT_INDEX;
  }
  m_byName->Insert(e);
  e->where |= IN_NAME_INDEX;
  return nullptr;
}

const char* CRLCache::Unload(uint32_t type, CObject** object) {
  if (!object) return ERR_BADPARAMS;
  ObjectKey key{type, *object};
  RLCacheEntry* e = static_cast<RLCacheEntry*>(m_byObject->Find(&key, nullptr));
  if (!e) return m_next ? m_next->Unload(type, object) : ERR_BADPARAMS;
  if (e->lockCount == 0) return ERR_NOTLOCKED;
  const bool clears = type == RES_TYPE_INI || type == RES_TYPE_BITMAP || type == RES_TYPE_FONT ||
                      type == RES_TYPE_WIDE_FONT;
  if (--e->lockCount == 0) {
    if ((e->flags & (RL_FLAG_STALE | RL_FLAG_DISCARD)) || e->size >= m_budget) {
      Forget(e);
      return m_next->Unload(type, object);
    }
    KeepReleased(e);
    *object = nullptr;
  }
  if (clears) *object = nullptr;
  return nullptr;
}

const char* CRLCache::Save(uint32_t type, const char* name, CObject* object, int32_t parameter) {
  if (!m_next) return ERR_NOTIMPL;
  // Saved first, so an object that a careless caller still uses after its
  // release is written before the cached copy is dropped.
  const char* result = m_next->Save(type, name, object, parameter);
  if (!name) return result;
  NameKey key{type, name};
  RLCacheEntry* e = static_cast<RLCacheEntry*>(m_byName->Find(&key, nullptr));
  if (!e) return result;
  if (e->lockCount == 0) {
    CObject* cached = e->object;
    Forget(e);
    m_next->Unload(type, &cached);
  } else {
    m_byName->RemoveEntry(e);
    e->where &= uint8_t(~IN_NAME_INDEX);
    e->flags |= RL_FLAG_STALE;
  }
  return result;
}

int32_t RLCachePolicy(uint32_t type, CObject* object, int32_t* size, uint16_t* flags) {
  if (type == 1 || type == 6) {
    *size = 1;
    *flags = RL_FLAG_SHARED;
    return 1;
  }
  if (type != RES_TYPE_BITMAP && type != RES_TYPE_FONT && type != RES_TYPE_WIDE_FONT) return 0;
  const ResourceLoader* loader = FindResourceLoader(type);
  if (!loader || !loader->cacheSize) return 0;
  uint32_t bytes = loader->cacheSize(object);
  *size = bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(bytes);
  *flags = 0;
  return 1;
}

// ---- the global chain ----

namespace {
CRL* g_previousLocator = nullptr;
CFileRL* g_fileLocator = nullptr;
}  // namespace

void CreateResourceLocator() {
  DestroyResourceLocator();
  g_previousLocator = g_resourceLocator;
  g_fileLocator = new CFileRL(g_previousLocator);
  g_resourceLocator = new CRLCache(g_fileLocator, 100, 524288, RLCachePolicy);
}

void DestroyResourceLocator() {
  if (!g_fileLocator) return;
  delete g_resourceLocator;
  delete g_fileLocator;
  g_fileLocator = nullptr;
  g_resourceLocator = g_previousLocator;
  g_previousLocator = nullptr;
}
