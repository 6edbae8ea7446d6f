/*
 * Defines the error name strings and maps negative result codes to them by a linear search of a
 * table built from the same macro list. LogSoundResult chains the lookup and the logging; null
 * means success throughout and is not logged.
 */
#include "sound/sound_result.h"

#include "foundation/log.h"

// Const arrays are local to their file by default; the extern declarations in the header make
// these visible to other files.
#define DM_DEFINE_SOUND_ERROR(name, code) const char ERR_##name[] = #name;
DM_SOUND_RESULTS(DM_DEFINE_SOUND_ERROR)
#undef DM_DEFINE_SOUND_ERROR
const char ERR_SOUND_UNKNOWN_RESULT[] = "Unknown";

namespace {

struct ResultName {
  int32_t code;
  const char* name;
};

const ResultName kResultNames[] = {
#define DM_SOUND_RESULT_ENTRY(name, code) {SOUND_##name, ERR_##name},
    DM_SOUND_RESULTS(DM_SOUND_RESULT_ENTRY)
#undef DM_SOUND_RESULT_ENTRY
};

}  // namespace

const char* SoundResultName(int32_t code) {
  if (code >= 0) return nullptr;
  for (const ResultName& entry : kResultNames) {
    if (entry.code == code) return entry.name;
  }
  return ERR_SOUND_UNKNOWN_RESULT;
}

const char* LogSoundError(const char* name) {
  if (name) GetLog()->Error("DirectMusic error: %s", name);
  return name;
}

const char* LogSoundResult(int32_t code) { return LogSoundError(SoundResultName(code)); }
