// Shared bitmap cache: two ordered indexes over the same entries, by name
// (to find a bitmap) and by address (to recognise the entries handed out, so
// that a stale or foreign pointer is ignored instead of being written to).
#include "gfx/shared_bitmap.h"

#include <map>
#include <set>
#include <string>

#include "foundation/object.h"
#include "gfx/bitmap.h"

namespace {

struct SharedBitmapCache {
  std::map<std::string, SharedBitmap*> byName;
  std::set<SharedBitmap*> byAddress;
  uint32_t unusedReleases = 0;
};

SharedBitmapCache& Cache() {
  static SharedBitmapCache* cache = new SharedBitmapCache();  // lives until the process ends
  return *cache;
}

// Frees every entry without references.
void PurgeUnused() {
  SharedBitmapCache& cache = Cache();
  for (auto it = cache.byName.begin(); it != cache.byName.end();) {
    SharedBitmap* entry = it->second;
    if (entry->refCount != 0) {
      ++it;
      continue;
    }
    cache.byAddress.erase(entry);
    it = cache.byName.erase(it);
    delete entry->bitmap;
    delete entry;
  }
}

}  // namespace

SharedBitmap* AcquireSharedBitmap(const char* fileName, const char** errorOut) {
  if (errorOut) *errorOut = nullptr;
  if (!fileName || !fileName[0]) {
    if (errorOut) *errorOut = ERR_FILENOTFOUND;
    return nullptr;
  }
  SharedBitmapCache& cache = Cache();
  auto found = cache.byName.find(fileName);
  if (found != cache.byName.end()) {
    ++found->second->refCount;
    return found->second;
  }
  const char* error = nullptr;
  CBitmap* bitmap = LoadBitmapFile(fileName, &error, false);
  if (!bitmap) {
    if (errorOut) *errorOut = error ? error : ERR_UNKNOWN;
    return nullptr;
  }
  SharedBitmap* entry = new SharedBitmap{bitmap, 1};
  cache.byName.emplace(fileName, entry);
  cache.byAddress.insert(entry);
  return entry;
}

void ReleaseSharedBitmap(SharedBitmap* entry) {
  SharedBitmapCache& cache = Cache();
  if (!entry || cache.byAddress.count(entry) == 0 || entry->refCount <= 0) return;
  if (--entry->refCount > 0) return;
  if (++cache.unusedReleases <= kSharedBitmapPurgeLimit) return;
  cache.unusedReleases = 0;
  PurgeUnused();
}

void FlushSharedBitmaps() {
  PurgeUnused();
  Cache().unusedReleases = 0;
}

uint32_t SharedBitmapCount() { return static_cast<uint32_t>(Cache().byName.size()); }
