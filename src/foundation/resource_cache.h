// Resource locators: bitmaps, fonts and ini files obtained by (type, name).
//
// A locator loads a resource of a type from a name, saves it back and
// unloads it; each one handles what it can and passes the rest to the next
// locator of its chain. The program builds one chain, a `CRLCache` in front
// of a `CFileRL`, and publishes it in `g_resourceLocator`.
//
// `CFileRL` reads ini files (type 7) itself. Bitmaps and fonts belong to the
// platform layer, which this layer does not know: the platform registers a
// `ResourceLoader` for types 9, 10 and 13 at start-up
// (RegisterPlatformResourceLoaders in platform/font.h). Type 25 is a bitmap
// whose name carries parameters after ',' or ';' and is loaded by the type-9
// loader with the name cut there.
//
// `CRLCache` shares one loaded object among every user of one (type, name)
// and counts locks. Released objects stay loaded, oldest release first out,
// while their sizes fit the byte budget. Names compare ignoring ASCII case.
//
// Objects handed out are owned by the locator chain: give them back with
// Unload, never delete them. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class CFSPtrPool;
class CHashTable;
class CIntrusiveList;

enum : uint32_t {
  RES_TYPE_INI = 7,              // CHashIni
  RES_TYPE_BITMAP = 9,           // CBitmap from a BMP file
  RES_TYPE_FONT = 10,            // 8-bit font file (CBMPFont, or CSFont for "SFNT")
  RES_TYPE_WIDE_FONT = 13,       // "ABCF" wide-text font
  RES_TYPE_BITMAP_PARAMS = 25,   // bitmap; name "file.bmp,params": never cached
};

// The cache's entry flags (policy output).
enum : uint16_t {
  RL_FLAG_SHARED = 1,     // shared without counting: on the release list at once
  RL_FLAG_STALE = 2,      // saved while locked; no longer found by name
  RL_FLAG_DISCARD = 4,    // discarded at the last release instead of kept
  RL_FLAG_EXCLUSIVE = 8,  // while locked, other loads get fresh uncached objects
};

class CRL : public CObject {
  DM_DECLARE_CLASS(CRL, CObject)

 public:
  explicit CRL(CRL* next = nullptr) : m_next(next) {}
  ~CRL() override = default;
  CRL(const CRL&) = delete;
  CRL& operator=(const CRL&) = delete;

  // Loads (type, name) into *out. The base answers "Not implemented yet".
  // `parameter` is passed along the chain (-1 or 0 in the program).
  virtual const char* Load(uint32_t type, const char* name, CObject** out, int32_t parameter);
  virtual const char* Save(uint32_t type, const char* name, CObject* object, int32_t parameter);
  // Gives an object back; clears *object when it is released.
  virtual const char* Unload(uint32_t type, CObject** object);

  CRL* GetNext() const { return m_next; }

 protected:
  CRL* m_next;
};

// How the platform layer loads, saves and sizes one resource type.
struct ResourceLoader {
  // A new object owned by the caller in *out (null on failure) and an error
  // name. Required.
  const char* (*load)(const char* path, CObject** out);
  // Writes the object to path; null when the type cannot be saved.
  const char* (*save)(const char* path, CObject* object);
  // Bytes the default cache policy charges for the object; null: not cached.
  uint32_t (*cacheSize)(CObject* object);
};

// Registers (copies) the loader of a type, replacing an earlier one; a
// loader with a null `load` removes the type. "BADPARAMS" for type 7 (the
// ini type is built in) or type 25 (served by type 9's loader); "OUTOFRANGE"
// when the table is full.
const char* RegisterResourceLoader(uint32_t type, const ResourceLoader& loader);
// The registered loader of a type, or null.
const ResourceLoader* FindResourceLoader(uint32_t type);

// Loads and saves through the file hooks. Types it does not handle go to the
// fallback locator (its next one); without one they succeed and load nothing.
// Reports the class name "CRL".
class CFileRL : public CRL {
 public:
  explicit CFileRL(CRL* fallback = nullptr) : CRL(fallback) {}

  // Type 7: a new CHashIni (100 section, 1,000 key buckets) loaded from the
  // file; the object is handed out even when the file could not be read.
  // Types 9, 10, 13: the registered loader's result. Type 25: the type-9
  // loader on the name before the first ',' or ';'. "BADPARAMS" for a null
  // out pointer or name.
  const char* Load(uint32_t type, const char* name, CObject** out, int32_t parameter) override;
  // The name may be a file URL: a leading "file:", a "//host" part and a
  // "#fragment" are removed. Returns the save's own error.
  const char* Save(uint32_t type, const char* name, CObject* object, int32_t parameter) override;
  // Deletes objects of the types it loads and clears the pointer; other
  // types go to the fallback ("BADPARAMS" without one).
  const char* Unload(uint32_t type, CObject** object) override;
};

// Cache policy: answers nonzero when the object may be cached, writing its
// size in bytes (it arrives holding the load's parameter) and its flags.
typedef int32_t (*RLCachePolicyFn)(uint32_t type, CObject* object, int32_t* size, uint16_t* flags);

// Default policy: types 1 and 6 size 1, flag shared; types 9, 10, 13 the
// registered loader's cache size (bitmap data + 26, font glyph cells + 566,
// wide font 65,536), flags 0; every other type is not cached.
int32_t RLCachePolicy(uint32_t type, CObject* object, int32_t* size, uint16_t* flags);

struct RLCacheEntry;

class CRLCache : public CRL {
  DM_DECLARE_CLASS(CRLCache, CRL)

 public:
  static constexpr uint32_t kNameCapacity = 256;  // names of 256 bytes or more are not cached

  // `next` is the cached locator (not owned). bucketCount below 1 counts 1.
  CRLCache(CRL* next, uint32_t bucketCount, uint32_t budget, RLCachePolicyFn policy);
  // Unloads every released entry; entries still locked are reported with
  // DebugTrace and their objects left alone.
  ~CRLCache() override;

  // Shares a cached object (lock count + 1) or loads, caches and locks a new
  // one. The next locator's error passes through; nothing is cached then.
  const char* Load(uint32_t type, const char* name, CObject** out, int32_t parameter) override;
  // Saves through the next locator and drops the cached copy of (type,
  // name): a released one is unloaded, a locked one becomes stale so later
  // loads read the saved file.
  const char* Save(uint32_t type, const char* name, CObject* object, int32_t parameter) override;
  // Releases one lock of a cached object; at the last one the object is kept
  // on the release list, or discarded when it is stale, marked discard, or
  // not below the budget. Objects the cache does not hold go to the next
  // locator. "NOTLOCKED" for a cached object that holds no lock (a second
  // release), changing nothing.
  const char* Unload(uint32_t type, CObject** object) override;

  // Replaces the policy (the application caches ini files as well).
  void SetPolicy(RLCachePolicyFn policy) { m_policy = policy; }
  RLCachePolicyFn GetPolicy() const { return m_policy; }

  // Diagnostics for tests and tools.
  uint32_t GetCachedBytes() const { return m_cachedBytes; }
  uint32_t GetBudget() const { return m_budget; }
  uint32_t GetReleasedCount() const;
  // Lock count of the entry found by (type, name), or -1 when none.
  int32_t GetLockCount(uint32_t type, const char* name);

 private:
  void Trim(uint32_t limit);
  // Takes an entry out of every index and list it is in and frees it; the
  // object is not touched.
  void Forget(RLCacheEntry* entry);
  RLCacheEntry* NewEntry(uint32_t type, const char* name, CObject* object, uint32_t size,
                         uint16_t flags);
  void KeepReleased(RLCacheEntry* entry);

  CFSPtrPool* m_pool;
  CIntrusiveList* m_released;  // oldest first
  CHashTable* m_byName;
  CHashTable* m_byObject;
  uint32_t m_cachedBytes = 0;
  uint32_t m_budget;
  RLCachePolicyFn m_policy;
};

// The program's locator chain (null until built).
extern CRL* g_resourceLocator;

// Builds the chain: a CFileRL whose fallback is the previous global, then a
// CRLCache (100 buckets, 524,288 bytes, RLCachePolicy) in front of it, and
// publishes the cache. DestroyResourceLocator deletes the cache, then the
// CFileRL, and puts the previous global back.
void CreateResourceLocator();
void DestroyResourceLocator();
