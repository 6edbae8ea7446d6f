/*
 * Clears, combines, persists, prints and compares the eight session hashes. The persist keys and
 * the text dump both address the values by position, so both depend on the order of the Index
 * enum.
 */
#include "game/shell/game_hashes.h"

#include <cstdio>

#include "foundation/file.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(GameHashes)

namespace {
// Entry i is the key of values[i] in Persist, so a new hash needs its key at the same position as
// in Index.
const char* const kPersistKeys[GameHashes::kCount] = {
    "slots", "threads", "pathfinder", "exploration", "scriptstate", "netcmds", "extra", "ai"};
}  // namespace

GameHashes& GetGameHashes() {
  static GameHashes s_hashes;
  return s_hashes;
}

void GameHashes::Reset() {
  for (uint32_t& v : values) v = 0;
}

uint32_t GameHashes::HashOfHashes() const {
  uint32_t h = 0;
  // Xor lets equal values cancel: hashes 5 and 5 combine to 0, just as two zeros do.
  for (uint32_t v : values) h ^= v;
  return h;
}

void GameHashes::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "GameHashes");
  for (uint32_t i = 0; i < kCount; ++i) stream->PersistDword(&values[i], kPersistKeys[i]);
}

std::string GameHashes::DumpText() const {
  char text[512];
  std::snprintf(text, sizeof(text),
                "\n[HASHES]\nslots = %08x\nthreads = %08x\npathfinder = %08x\nexploration = %08x\n"
                "scriptstate = %08x\nnetcmds = %08x\nextrahash = %08x\naihash = %08x\n"
                "hashofthehashes = %08x\n\n[HASHHISTORY]\n",
                values[0], values[1], values[2], values[3], values[4], values[5], values[6],
                values[7], HashOfHashes());
  return text;
}

const char* GameHashes::Dump(CFile* file) const {
  std::string text = DumpText();
  return file->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

bool GameHashes::operator==(const GameHashes& o) const {
  for (uint32_t i = 0; i < kCount; ++i)
    if (values[i] != o.values[i]) return false;
  return true;
}
