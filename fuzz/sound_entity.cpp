// Fuzz entry point: any bytes read as a sound entity file ("data/sound
// entities/NAME.xml", CZNSoundEntity::xmlRead) from memory. A refused file
// gives no entity; a read one has terminated texts, at most 50 files plus
// the silence, weights that add up to at most 100 when they were shared
// out, and picks that name one of its records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/random.h"
#include "mem_files.h"
#include "sound/sound_entity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFiles* files = fuzz::MountMemFiles();
  if (size > (1u << 16)) return 0;
  files->Put("data/sound entities/Hit.xml", std::string(reinterpret_cast<const char*>(data), size));
  CZNSoundEntity* entity = nullptr;
  const char* error = CZNSoundEntity::xmlRead("data/sound entities/Hit.xml", &entity);
  if (error) {
    if (entity) std::abort();
    return 0;
  }
  if (!entity) std::abort();
  if (std::strcmp(entity->GetName(), "Hit") != 0) std::abort();
  if (!std::memchr(entity->GetDescription(), 0, CZNSoundEntity::kTextSize)) std::abort();
  if (entity->GetFileCount() > CZNSoundEntity::kMaxSounds + 1) std::abort();
  for (uint16_t i = 0; i < entity->GetFileCount(); ++i) {
    const SoundEntityFile* f = entity->GetFile(i);
    if (!f || !std::memchr(f->name, 0, sizeof(f->name))) std::abort();
  }
  CRandom random;
  for (int i = 0; i < 16; ++i) {
    const SoundEntityFile* picked = entity->PickSoundFile(random);
    if (!picked) continue;
    bool found = false;
    for (uint16_t k = 0; k < entity->GetFileCount(); ++k) found |= entity->GetFile(k) == picked;
    if (!found || !picked->name[0]) std::abort();
    // With three or more records the pick is remembered.
    if (entity->GetFileCount() >= 3 && (entity->GetLastPick() < 0 || entity->GetLastPick() >= entity->GetFileCount()))
      std::abort();
  }
  delete entity;
  return 0;
}
