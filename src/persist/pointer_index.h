// The index each object got in one persist stream, looked up by the
// object's address: the save stream's objects already written (a second
// reference becomes a back reference) and the load stream's objects created
// (an object deleted while the stream lives has its slot cleared).
//
// Open addressing with linear probing over a power-of-two array kept at
// most half full; an erase shifts the entries of its run back, so no
// tombstones build up. One allocation per growth instead of one node per
// object, which a whole game's save or load (tens of thousands of objects)
// notices. Nothing iterates the table, so the addresses never decide an
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PointerIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The index stored for `key`, or kNone.
  uint32_t Find(const void* key) const;
  // Stores `index` for `key`, which must be non-null and not present.
  // Throws std::bad_alloc when the table cannot grow (it is left as it was).
  void Insert(const void* key, uint32_t index);
  // Removes `key`; false when it was not present.
  bool Erase(const void* key);
  // Empties the table and releases its array.
  void Clear();
  uint32_t Size() const { return m_size; }

 private:
  struct Slot {
    const void* key;
    uint32_t index;
  };
  size_t Home(const void* key) const;
  void Grow();

  std::vector<Slot> m_slots;  // empty, or a power of two long
  uint32_t m_size = 0;
};
