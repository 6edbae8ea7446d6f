/*
 * Draws list names for computer players and writes random identifiers as hexadecimal text. Picks
 * mark their numbers in two tables that live as long as the program, so ResetComputerPlayerNames
 * has to run before a new game's first pick. MakeGuidHex shares no state with the naming.
 */
#include "game/gameplay/computer_names.h"

#include <cstdio>
#include <cstring>

#include "foundation/hash_ini.h"
#include "foundation/random.h"
#include "foundation/translation_table.h"
#include "os/guid.h"
#include "text/language.h"

namespace {

// One flag per name number from 0 to 255.
uint8_t g_gaelicUsed[256];
uint8_t g_romanUsed[256];

}  // namespace

void ResetComputerPlayerNames() {
  std::memset(g_gaelicUsed, 0, sizeof g_gaelicUsed);
  std::memset(g_romanUsed, 0, sizeof g_romanUsed);
}

std::string PickComputerPlayerName(bool gaelic, CLcgRandom* random, CHashIni* constants) {
  int32_t count = 0;
  if (constants) constants->GetInt("GamePlay", gaelic ? "GaelicNames" : "RomanNames", &count);
  std::string name;
  // Without names there is no range to draw from: nothing is drawn, so the
  // generator stays in step however the lists are configured.
  if (count > 0 && random) {
    uint8_t* used = gaelic ? g_gaelicUsed : g_romanUsed;
    const int32_t last = count - 1;
    int32_t index = 0;
    bool found = false;
    // A number of 256 or more has no flag and never counts as found, so it is drawn again.
    for (int32_t draw = 0; draw < 256 && !found; ++draw) {
      index = random->Range(0, last);
      found = index >= 0 && index < 256 && !used[index];
    }
    // After 256 failed draws one more is taken as it comes, so a name can repeat: with two names,
    // the third player gets one of them again.
    if (!found) index = random->Range(0, last);
    if (index >= 0 && index < 256) used[index] = 1;
    char key[24];
    std::snprintf(key, sizeof key, gaelic ? "GName%03d" : "RName%03d", int(index));
    if (const char* value = constants->GetString("GamePlay", key)) name = value;
  }
  const std::string ai = g_gameTranslation ? g_gameTranslation->Translate("AI") : std::string("AI");
  return name + " (" + ai + ")";
}

bool MakeGuidHex(char* buffer, int32_t size) {
  if (!buffer || size < 1) return false;
  if (size == 1) {
    buffer[0] = 0;
    return true;
  }
  uint8_t guid[16];
  if (!os::NewGuid(guid)) return false;
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  int32_t at = 0;
  for (int32_t i = 0; i < 16; ++i) {
    // One byte stays reserved for the final zero. Size 10 leaves room for 9 digits: four bytes
    // give 8, then the fifth gives only its high half.
    const int32_t room = size - 1 - at;
    if (room >= 2) {
      buffer[at++] = kUpper[guid[i] >> 4];
      buffer[at++] = kUpper[guid[i] & 15];
    } else {
      if (room == 1) buffer[at++] = kLower[guid[i] >> 4];
      break;
    }
  }
  buffer[at] = 0;
  return true;
}
