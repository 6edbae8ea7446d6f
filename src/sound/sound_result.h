// Result codes of the sound layer and their names.
//
// The sound streams answer numeric result codes (0 for success) in the style
// of the system's stream interface; the device, channels and sounds answer
// error names, which are the names of these codes. The name table is the
// sound layer's own list: a code missing from it is named "Unknown". Every
// failure the device layer returns is logged as "DirectMusic error: %s".
#pragma once

#include <cstdint>

// Code, name. The names are the error names the sound layer returns.
#define DM_SOUND_RESULTS(X)                                                             \
  X(E_FAIL, 0x80004005) X(E_POINTER, 0x80004003) X(E_NOINTERFACE, 0x80004002)          \
  X(E_OUTOFMEMORY, 0x8007000E) X(E_INVALIDARG, 0x80070057)                              \
  X(DMUS_E_NOT_INIT, 0x88781193) X(DMUS_E_INVALIDFILE, 0x88781184)                       \
  X(DMUS_E_UNSUPPORTED_STREAM, 0x88781D90) X(DMUS_E_AUDIOPATHS_NOT_VALID, 0x88781DA2)

enum SoundResultCode : int32_t {
  SOUND_OK = 0,
#define DM_SOUND_RESULT_CODE(name, code) SOUND_##name = static_cast<int32_t>(code##u),
  DM_SOUND_RESULTS(DM_SOUND_RESULT_CODE)
#undef DM_SOUND_RESULT_CODE
};

#define DM_DECLARE_SOUND_ERROR(name, code) extern const char ERR_##name[];
DM_SOUND_RESULTS(DM_DECLARE_SOUND_ERROR)
#undef DM_DECLARE_SOUND_ERROR
extern const char ERR_SOUND_UNKNOWN_RESULT[];  // "Unknown"

// The name of a result code: null for success (0 and other non-negative
// codes), the table's name, or "Unknown".
const char* SoundResultName(int32_t code);

// Writes "DirectMusic error: %s" with the name to the log (error-message
// convention) and answers the name.
const char* LogSoundError(const char* name);
// The same for a result code; null for success (nothing logged).
const char* LogSoundResult(int32_t code);
