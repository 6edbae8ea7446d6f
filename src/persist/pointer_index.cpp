#include "persist/pointer_index.h"

size_t PointerIndex::Home(const void* key) const {
  // Objects are at least 8-byte aligned: drop the low bits, then mix the
  // rest (Fibonacci hashing) so that neighbouring objects spread out.
  const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) >> 3;
  return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
}

uint32_t PointerIndex::Find(const void* key) const {
  if (m_slots.empty() || !key) return kNone;
  const size_t mask = m_slots.size() - 1;
  for (size_t i = Home(key);; i = (i + 1) & mask) {
    if (m_slots[i].key == key) return m_slots[i].index;
    if (!m_slots[i].key) return kNone;
  }
}

void PointerIndex::Grow() {
  std::vector<Slot> old(m_slots.empty() ? 64 : m_slots.size() * 2, Slot{nullptr, 0});
  old.swap(m_slots);
  const size_t mask = m_slots.size() - 1;
  for (const Slot& s : old) {
    if (!s.key) continue;
    size_t i = Home(s.key);
    while (m_slots[i].key) i = (i + 1) & mask;
    m_slots[i] = s;
  }
}

void PointerIndex::Insert(const void* key, uint32_t index) {
  if ((size_t(m_size) + 1) * 2 > m_slots.size()) Grow();
  const size_t mask = m_slots.size() - 1;
  size_t i = Home(key);
  while (m_slots[i].key) i = (i + 1) & mask;
  m_slots[i] = Slot{key, index};
  ++m_size;
}

bool PointerIndex::Erase(const void* key) {
  if (m_slots.empty() || !key) return false;
  const size_t mask = m_slots.size() - 1;
  size_t hole = Home(key);
  while (m_slots[hole].key != key) {
    if (!m_slots[hole].key) return false;
    hole = (hole + 1) & mask;
  }
  // Every later entry of the run whose home is not cyclically inside
  // (hole, j] would be cut off from it by the hole: it moves into the hole.
  for (size_t j = (hole + 1) & mask; m_slots[j].key; j = (j + 1) & mask) {
    const size_t home = Home(m_slots[j].key);
    const bool staysPut = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (staysPut) continue;
    m_slots[hole] = m_slots[j];
    hole = j;
  }
  m_slots[hole] = Slot{nullptr, 0};
  --m_size;
  return true;
}

void PointerIndex::Clear() {
  std::vector<Slot>().swap(m_slots);
  m_size = 0;
}
