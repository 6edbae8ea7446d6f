// A bucket hash table threaded through link fields inside the caller's
// records.
//
// The table never allocates per entry: each entry carries a pointer-sized
// chain link at `linkOffset`, and its key starts at `keyOffset` (often 0: the
// entry itself is the key). Hashing and comparison are callbacks, so a lookup
// can pass a stack probe shaped like the fields of an entry the callbacks read.
// Only the bucket array is allocated (from the program-wide allocator,
// zero-filled); without it every operation fails cleanly.
//
// Entries with equal keys may coexist: an insert goes to the head of its
// chain and hides earlier equal entries from Find until it is removed.
// Nothing here takes a lock.
#pragma once

#include <cstdint>

// Bucket index of a key for `bucketCount` buckets (reduced modulo the count
// again by the table, so an out-of-range answer cannot escape the array).
typedef uint32_t (*HashKeyFn)(const void* key, uint32_t bucketCount);
// Compares the sought key with an entry's key; only the low 16 bits are read,
// 0 meaning equal.
typedef int16_t (*HashCompareFn)(const void* key, const void* entryKey);
// Receives an entry leaving the table through Delete or Clear, and the user value.
typedef void (*HashReleaseFn)(void* entry, void* user);
// ForEach visitor; it may free the entry it receives but must not insert or
// remove entries.
typedef void (*HashVisitFn)(void* entry, void* user);

class CHashTable {
 public:
  // A bucket count of 0, or an allocation failure, leaves the table without
  // a bucket array (HasBuckets() false).
  CHashTable(uint32_t bucketCount, HashKeyFn hash, HashCompareFn compare, HashReleaseFn release,
             uint32_t linkOffset, uint32_t keyOffset);
  // Clear, then frees the bucket array.
  virtual ~CHashTable();
  CHashTable(const CHashTable&) = delete;
  CHashTable& operator=(const CHashTable&) = delete;

  // Puts the entry at the head of its bucket's chain. The generic failure
  // (ERR_UNKNOWN) for a null entry or a missing bucket array.
  virtual const char* Insert(void* entry);
  // First entry of the key's bucket whose key compares equal, or null (also
  // for a null key or a missing bucket array). `linkOut`, when given,
  // receives the address of the link that points at the result, or at the
  // chain's terminating null.
  virtual void* Find(const void* key, void*** linkOut);
  // The same within a given bucket, without hashing (null for a bucket
  // index outside the array).
  virtual void* FindInBucket(const void* key, uint32_t bucket, void*** linkOut);
  // Unlinks the first matching entry and returns it through `entryOut`
  // without releasing it. "NOTFOUND" when there is none; the generic failure
  // for a null key or a missing bucket array.
  virtual const char* Remove(const void* key, void** entryOut);
  // As Remove, then hands the entry to the release callback.
  virtual const char* Delete(const void* key);
  // After every entry has moved in memory by the same `delta` bytes, adds it
  // to every stored link.
  virtual void Relocate(intptr_t delta);

  // Unlinks exactly this entry (found by address in its key's bucket, so an
  // equal-keyed neighbour is never taken instead), without releasing it.
  // "NOTFOUND" when it is not in the table; the generic failure for a null
  // entry or a missing bucket array.
  const char* RemoveEntry(void* entry);
  // With a release callback every entry is taken off and released; without
  // one the buckets are only emptied. The count becomes 0.
  void Clear();
  // Calls `visit` (entry, user) for every entry, bucket 0 first, each chain
  // from its head.
  void ForEach(HashVisitFn visit, void* user);

  uint32_t Count() const { return m_count; }
  uint32_t BucketCount() const { return m_bucketCount; }
  bool HasBuckets() const { return m_buckets != nullptr; }
  void SetUser(void* user) { m_user = user; }
  void* GetUser() const { return m_user; }
  // Diagnostics: every insert, find, remove and delete counts one lookup;
  // every comparison one probe, and each Find/FindInBucket one more.
  uint32_t Lookups() const { return m_lookups; }
  uint32_t Probes() const { return m_probes; }

 private:
  void** LinkOf(void* entry) const;
  const void* KeyOf(void* entry) const;
  void* Search(const void* key, uint32_t bucket, void*** linkOut);
  const char* Unlink(const void* key, void** entryOut);

  void** m_buckets = nullptr;
  uint32_t m_bucketCount = 0;
  uint32_t m_count = 0;
  HashKeyFn m_hash;
  HashCompareFn m_compare;
  HashReleaseFn m_release;
  uint32_t m_linkOffset;
  uint32_t m_keyOffset;
  uint32_t m_lookups = 0;
  uint32_t m_probes = 0;
  void* m_user = nullptr;
};
