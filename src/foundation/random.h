// Random generators behind one interface.
//
// `CRandom` is a small 15-bit linear congruential generator (the classic
// state * 214013 + 2531011, result bits 16-30) with its own state per
// instance, so interface effects, sounds and the log never disturb each
// other or the game. `CLcgRandom` is the game's reproducible generator: every
// machine of a game seeds it alike and draws the same sequence. Both are plain
// 32-bit unsigned arithmetic and never touch the C library's generator.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class CRandomBase : public CObject {
  DM_DECLARE_CLASS(CRandomBase, CObject)

 public:
  ~CRandomBase() override = default;
  // Seeds again with the stored seed.
  virtual void Reseed() { SetSeed(m_seed); }
  // Seeds with the pointed-to value (a null pointer changes nothing); the
  // second argument is accepted and ignored.
  virtual void SetSeedFrom(const uint32_t* seed, uint32_t ignored = 0);
  virtual void SetSeed(uint32_t seed) = 0;
  virtual uint32_t GetSeed() const { return m_seed; }
  // A number between a and b inclusive; the bounds may come in either order.
  virtual int32_t Range(int32_t a, int32_t b) = 0;
  // Seeds with the calendar time in seconds AND 0xFFF.
  virtual void SeedFromTime();

  uint32_t GetMax() const { return m_max; }

 protected:
  explicit CRandomBase(uint32_t max) : m_max(max) {}
  uint32_t m_seed = 0;
  uint32_t m_max;
};

class CRandom : public CRandomBase {
  DM_DECLARE_CLASS(CRandom, CRandomBase)

 public:
  // Starts as if seeded with 1.
  CRandom();
  void SetSeed(uint32_t seed) override;
  // Rounds span * r / 0x7FFF to the nearest integer, r being the next 15-bit
  // value: r = 0 gives the low end, r = 0x7FFF the high end. Equal bounds
  // return a without drawing.
  int32_t Range(int32_t a, int32_t b) override;
  // The next raw value, 0 to 0x7FFF.
  int32_t Next();

 private:
  uint32_t m_state = 1;
};

class CLcgRandom : public CRandomBase {
  DM_DECLARE_CLASS(CLcgRandom, CRandomBase)

 public:
  static constexpr uint32_t kMultiplier = 16807;
  static constexpr uint32_t kIncrement = 0x7FFFFFFF;
  static constexpr uint32_t kModulus = 0x3E345911;  // 1,043,618,065

  CLcgRandom();
  // The seed becomes the state.
  void SetSeed(uint32_t seed) override;
  // x = 16807 * state + 0x7FFFFFFF (wrapping); the result is
  // low + x mod (span + 1) and the new state x mod 0x3E345911. Equal bounds
  // return a without advancing.
  int32_t Range(int32_t a, int32_t b) override;
  uint32_t GetState() const { return m_state; }

 private:
  uint32_t m_state = 0;
};
