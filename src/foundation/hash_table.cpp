// Intrusive hash table: an array of chain heads; each entry's own link field
// chains it into its bucket. Insertion is at the chain head, so the newest of
// several equal keys is the one found.
#include "foundation/hash_table.h"

#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"

CHashTable::CHashTable(uint32_t bucketCount, HashKeyFn hash, HashCompareFn compare,
                       HashReleaseFn release, uint32_t linkOffset, uint32_t keyOffset)
    : m_hash(hash), m_compare(compare), m_release(release), m_linkOffset(linkOffset),
      m_keyOffset(keyOffset) {
  // Computed in 64 bits so that the check below sees the true size. With 8-byte pointers,
  // 0x20000000 buckets need 2^32 bytes, which would become 0 in 32 bits.
  uint64_t bytes = uint64_t{bucketCount} * sizeof(void*);
  // A rejected argument or failed allocation leaves a table without buckets. Insertions and
  // removals then return ERR_UNKNOWN and lookups return null.
  if (bucketCount == 0 || bytes > UINT32_MAX || !hash || !compare) return;
  m_buckets = static_cast<void**>(CMemAllocator::Get()->Alloc(static_cast<uint32_t>(bytes)));
  if (!m_buckets) return;
  MemFill(m_buckets, 0, static_cast<uint32_t>(bytes));
  m_bucketCount = bucketCount;
}

CHashTable::~CHashTable() {
  Clear();
  CMemAllocator::Get()->Free(m_buckets);
}

void** CHashTable::LinkOf(void* entry) const {
  return reinterpret_cast<void**>(static_cast<uint8_t*>(entry) + m_linkOffset);
}

const void* CHashTable::KeyOf(void* entry) const {
  return static_cast<uint8_t*>(entry) + m_keyOffset;
}

const char* CHashTable::Insert(void* entry) {
  ++m_lookups;
  if (!entry || !m_buckets) return ERR_UNKNOWN;
  // The stored key decides the bucket, so it must not change in a way that alters its hash while
  // the entry is linked.
  uint32_t bucket = m_hash(KeyOf(entry), m_bucketCount) % m_bucketCount;
  *LinkOf(entry) = m_buckets[bucket];
  m_buckets[bucket] = entry;
  ++m_count;
  return nullptr;
}

// Walks the links rather than the entries, so the result is the very pointer to overwrite when
// unlinking, whether it is the bucket head or a field in the previous entry. On a miss it is the
// null link at the chain's end.
void* CHashTable::Search(const void* key, uint32_t bucket, void*** linkOut) {
  void** link = &m_buckets[bucket];
  while (*link) {
    ++m_probes;
    // The low 16 bits of the compare result decide, so 0x10000 would count as a match.
    if (static_cast<int16_t>(m_compare(key, KeyOf(*link))) == 0) break;
    link = LinkOf(*link);
  }
  if (linkOut) *linkOut = link;
  return *link;
}

void* CHashTable::Find(const void* key, void*** linkOut) {
  ++m_lookups;
  if (!key || !m_buckets) return nullptr;
  void* found = Search(key, m_hash(key, m_bucketCount) % m_bucketCount, linkOut);
  // Counts one more than the entries compared: a hit on the second entry adds 3, an empty bucket
  // adds 1.
  ++m_probes;
  return found;
}

void* CHashTable::FindInBucket(const void* key, uint32_t bucket, void*** linkOut) {
  ++m_lookups;
  if (!key || !m_buckets || bucket >= m_bucketCount) return nullptr;
  void* found = Search(key, bucket, linkOut);
  ++m_probes;
  return found;
}

const char* CHashTable::Unlink(const void* key, void** entryOut) {
  ++m_lookups;
  if (!key || !m_buckets) return ERR_UNKNOWN;
  void** link = nullptr;
  void* found = Search(key, m_hash(key, m_bucketCount) % m_bucketCount, &link);
  if (!found) return ERR_NOTFOUND;
  *link = *LinkOf(found);
  --m_count;
  *entryOut = found;
  return nullptr;
}

const char* CHashTable::Remove(const void* key, void** entryOut) {
  void* found = nullptr;
  const char* err = Unlink(key, &found);
  if (!err && entryOut) *entryOut = found;
  return err;
}

// The entry is already out of its chain when the release callback gets it, so the callback may
// free it.
const char* CHashTable::Delete(const void* key) {
  void* found = nullptr;
  const char* err = Unlink(key, &found);
  if (!err && m_release) m_release(found, m_user);
  return err;
}

void CHashTable::Clear() {
  if (!m_buckets) return;
  for (uint32_t b = 0; b < m_bucketCount; ++b) {
    void* entry = m_buckets[b];
    m_buckets[b] = nullptr;
    // Without a release callback the chains are dropped and the entries keep their old link
    // values. With one, the next link is read before the entry is released.
    while (m_release && entry) {
      void* next = *LinkOf(entry);
      m_release(entry, m_user);
      entry = next;
    }
  }
  m_count = 0;
}

void CHashTable::ForEach(HashVisitFn visit, void* user) {
  if (!m_buckets || !visit) return;
  for (uint32_t b = 0; b < m_bucketCount; ++b) {
    for (void* entry = m_buckets[b]; entry;) {
      void* next = *LinkOf(entry);  // read first: the visitor may free the entry
      visit(entry, user);
      entry = next;
    }
  }
}

// The entries must already lie at their new addresses: each pointer is shifted first and then
// followed to read the next link. With a delta of 0x200, a head of 0x1000 becomes 0x1200 and is
// read there. The bucket array itself is not moved.
void CHashTable::Relocate(intptr_t delta) {
  if (!m_buckets) return;
  auto displace = [delta](void* p) {
    return p ? reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) +
                                       static_cast<uintptr_t>(delta))
             : nullptr;
  };
  for (uint32_t b = 0; b < m_bucketCount; ++b) {
    m_buckets[b] = displace(m_buckets[b]);
    for (void* entry = m_buckets[b]; entry; entry = *LinkOf(entry)) {
      *LinkOf(entry) = displace(*LinkOf(entry));
    }
  }
}

// Matches by address, so among entries with equal keys exactly this one is removed, where Remove
// would take the newest.
const char* CHashTable::RemoveEntry(void* entry) {
  ++m_lookups;
  if (!entry || !m_buckets) return ERR_UNKNOWN;
  void** link = &m_buckets[m_hash(KeyOf(entry), m_bucketCount) % m_bucketCount];
  while (*link && *link != entry) link = LinkOf(*link);
  if (!*link) return ERR_NOTFOUND;
  *link = *LinkOf(entry);
  --m_count;
  return nullptr;
}
