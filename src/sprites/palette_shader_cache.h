// Shaded palettes of indexed and player-colour game images.
//
// A caller lists up to four palette operations (`ShaderOpList`); the cache
// (`CPaletteShaderCache`, one instance in g_paletteShaderCache while a game
// runs) answers the image palette's 256 555 colours with the operations
// applied, computing each (palette, operation list) once and keeping the
// 256 most recently used results.
//
// Operations (code: parameter):
//   0 player ramp: entries 0-63 become ramp p of the current game (player
//     index + 1; 0 for no player); only for player-colour images;
//   1 lighten towards white by k (0-20); 2 redden by k (0-11); channels are
//     limited to 31 for larger amounts;
//   3 colour ramp: entries 0-63 become BuildShadeRamp of a 555 colour;
//   4 grey tint by band (below 6: none; 6-11; 12-17; 18 and above).
// Unknown codes do nothing. Results have bit 15 clear.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class CPalette;

enum : uint32_t {
  SHADER_OP_PLAYER_RAMP = 0,
  SHADER_OP_LIGHTEN = 1,
  SHADER_OP_REDDEN = 2,
  SHADER_OP_COLOUR_RAMP = 3,
  SHADER_OP_GREY_TINT = 4,
};

struct ShaderOpList {
  uint32_t mask = 0;  // operation i is byte i
  int32_t values[4] = {0, 0, 0, 0};
  int32_t count = 0;  // 0 to 4

  // Appends an operation; ignored when four are listed already.
  void Add(uint32_t op, int32_t value);
  void Clear() { *this = ShaderOpList(); }
};

// Registration point for the running game: the 64 555 colours of ramp p
// (0 to 16), or null when there is none. While no game has registered its
// ramps the player-ramp operation leaves entries 0-63 unchanged.
typedef const uint16_t* (*PlayerRampFn)(int32_t rampNumber);
extern PlayerRampFn g_playerRampProvider;

// Writes the palette's colours (its 555 table, built when missing; zeros
// beyond its count and when no table can be built) with the operations
// applied into colours[256].
void ShadePalette(const ShaderOpList& ops, CPalette* palette, bool playerColour,
                  uint16_t* colours);

class CPaletteShaderCache : public CObject {
  DM_DECLARE_CLASS(CPaletteShaderCache, CObject)

 public:
  static constexpr int32_t kCapacity = 256;

  CPaletteShaderCache();
  // Writes the statistics through DebugTrace.
  ~CPaletteShaderCache() override;
  CPaletteShaderCache(const CPaletteShaderCache&) = delete;
  CPaletteShaderCache& operator=(const CPaletteShaderCache&) = delete;

  // The 256 shaded colours of (palette, ops), valid until the entry is
  // reused or the cache is reset; null when the entry array could not be
  // allocated. Keys compare the palette address, mask, count and all four
  // values (unused ones included).
  const uint16_t* Lookup(const ShaderOpList& ops, CPalette* palette, bool playerColour);
  // Forgets every entry; the counters stay.
  void Reset();

  // The statistics text the destructor writes.
  void FormatStats(char* buffer, uint32_t size) const;
  int32_t GetUsed() const { return m_used; }
  int32_t GetBucketCount() const { return static_cast<int32_t>(m_bucketCount); }
  double GetLookups() const { return m_lookups; }
  double GetMisses() const { return m_misses; }

 private:
  struct Entry;
  uint32_t Bucket(CPalette* palette, const ShaderOpList& ops) const;
  int32_t Find(CPalette* palette, const ShaderOpList& ops) const;
  void Unlink(int32_t e);
  void LinkNewest(int32_t e);
  void IndexInsert(int32_t e);
  void IndexRemove(int32_t e);
  void Rehash(uint32_t buckets);

  int32_t m_capacity = kCapacity;
  int32_t m_used = 0;
  int32_t* m_buckets = nullptr;  // first entry of each chain, -1 for none
  uint32_t m_bucketCount = 0;
  int32_t m_indexed = 0;
  Entry* m_entries = nullptr;
  int32_t m_newest = -1;
  int32_t m_oldest = -1;
  double m_lookups = 0;
  double m_misses = 0;
};

extern CPaletteShaderCache* g_paletteShaderCache;
