// The process-wide cache of shared bitmaps, keyed by file name: the first
// request loads the BMP file, later requests share the loaded CBitmap and
// count references. Bitmaps nobody uses any more stay cached and are freed in
// batches (after kSharedBitmapPurgeLimit such releases), so a picture
// released and requested again soon after is not reloaded.
//
// Names are compared as exact byte strings: names that differ in case or
// spelling are different entries. Main thread only.
#pragma once

#include <cstdint>

class CBitmap;

// The handle given to callers. The bitmap belongs to the cache: read it,
// never delete it.
struct SharedBitmap {
  CBitmap* bitmap;
  int32_t refCount;  // number of holders
};

// Releases that drop a count to 0 before every unused entry is freed.
constexpr uint32_t kSharedBitmapPurgeLimit = 200;

// The entry of the file with one more reference, loading it on first use.
// Null on failure with the reason in *errorOut ("FILENOTFOUND" for an empty
// or null name, else the load's error); *errorOut is cleared first. Nothing
// is cached for a name that failed.
SharedBitmap* AcquireSharedBitmap(const char* fileName, const char** errorOut);
// Gives up one reference. Null, an entry not in the cache (already freed)
// and an entry without references are ignored. The 201st release since the
// last purge that drops a count to 0 frees every entry without references.
void ReleaseSharedBitmap(SharedBitmap* entry);
// Frees every entry without references (at shutdown); referenced entries
// stay.
void FlushSharedBitmaps();
// Number of cached entries, referenced or not.
uint32_t SharedBitmapCount();
