#include "foundation/random.h"

#include "os/time.h"

DM_DEFINE_CLASS(CRandomBase)
DM_DEFINE_CLASS(CRandom)
DM_DEFINE_CLASS(CLcgRandom)

namespace {

// Low end and span of an inclusive range given in either order. The span is
// unsigned 32-bit so that the widest range (INT32_MIN..INT32_MAX) fits.
void Bounds(int32_t a, int32_t b, int32_t* low, uint32_t* span) {
  *low = a < b ? a : b;
  int32_t high = a < b ? b : a;
  *span = static_cast<uint32_t>(high) - static_cast<uint32_t>(*low);
}

int32_t Offset(int32_t low, uint64_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(low) + static_cast<uint32_t>(offset));
}

}  // namespace

void CRandomBase::SetSeedFrom(const uint32_t* seed, uint32_t /*ignored*/) {
  if (seed) SetSeed(*seed);
}

void CRandomBase::SeedFromTime() {
  SetSeed(static_cast<uint32_t>(os::UnixTimeSeconds()) & 0xFFF);
}

CRandom::CRandom() : CRandomBase(0x7FFF) { m_seed = 1; }

void CRandom::SetSeed(uint32_t seed) {
  m_seed = seed;
  m_state = seed;
}

int32_t CRandom::Next() {
  m_state = m_state * 214013u + 2531011u;
  return static_cast<int32_t>((m_state >> 16) & 0x7FFF);
}

int32_t CRandom::Range(int32_t a, int32_t b) {
  if (a == b) return a;
  int32_t low;
  uint32_t span;
  Bounds(a, b, &low, &span);
  // 64-bit product: any span works, no overflow.
  uint64_t t = static_cast<uint64_t>(span) * static_cast<uint64_t>(Next());
  uint64_t offset = t / 0x7FFF + (t % 0x7FFF > 0x3FFF ? 1 : 0);
  return Offset(low, offset);
}

CLcgRandom::CLcgRandom() : CRandomBase(0x7FFFFFFF) {}

void CLcgRandom::SetSeed(uint32_t seed) {
  m_seed = seed;
  m_state = seed;
}

int32_t CLcgRandom::Range(int32_t a, int32_t b) {
  if (a == b) return a;
  int32_t low;
  uint32_t span;
  Bounds(a, b, &low, &span);
  uint32_t x = kMultiplier * m_state + kIncrement;
  // span + 1 wraps to 0 only for the full 32-bit range, where every x fits.
  uint32_t offset = span == UINT32_MAX ? x : x % (span + 1);
  m_state = x % kModulus;
  return Offset(low, offset);
}
