// Fuzz entry point: the saved forms of the player state. The first byte
// picks the reader (0 a player record "Player", 1 a selection "selection",
// 2 the input controller "UserInput"); the rest is the load stream. A load
// either fails with a persist error or yields a record whose owners are
// records of the game; a loaded record saves and reloads to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "game/gameplay/player.h"
#include "game/gameplay/selection.h"
#include "game/hud/user_input.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "persist/persist_stream_binary.h"
#include "save_bytes.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World {
  World() {
    CreateCommandRegistry("data/commands.xml");
    g_shell.game = &game;
    for (int32_t n = 0; n < 16; ++n) game.GetPlayer(n)->SetID(n);
  }
  CZNGameSingle game;
};

std::string Save(const std::function<void(CZNPersistStream*)>& fn) { return fuzz::SaveBytes(fn); }

bool Load(const std::string& bytes, const std::function<void(CZNPersistStream*)>& fn) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    fn(&load);
  } catch (const CZNPersistException&) {
    return false;
  }
  return true;
}

// No owner (-1 in the stream) or one of the game's records.
bool OwnedByGame(const CZNSelection& s, World& w) {
  if (!s.owner) return true;
  for (int32_t n = 0; n < 16; ++n)
    if (s.owner == w.game.GetPlayer(n)) return true;
  return false;
}

template <class T>
void RoundTrip(const std::string& bytes, World& w, const std::function<bool(T&)>& check) {
  T first;
  if (!Load(bytes, [&](CZNPersistStream* s) { first.Persist(s); })) return;
  if (!check(first)) std::abort();
  const std::string saved = Save([&](CZNPersistStream* s) { first.Persist(s); });
  T again;
  if (!Load(saved, [&](CZNPersistStream* s) { again.Persist(s); })) std::abort();
  if (Save([&](CZNPersistStream* s) { again.Persist(s); }) != saved) std::abort();
  (void)w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1 || size > (1u << 16)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      RoundTrip<CZNPlayer>(bytes, world, [&](CZNPlayer& p) {
        return p.ID() >= 0 && p.ID() < 16 && OwnedByGame(p.selection, world);
      });
      break;
    case 1:
      RoundTrip<CZNSelection>(bytes, world, [&](CZNSelection& s) { return OwnedByGame(s, world); });
      break;
    default:
      RoundTrip<UserInput>(bytes, world, [&](UserInput& u) {
        return OwnedByGame(u.primary, world) && OwnedByGame(u.current, world);
      });
      break;
  }
  return 0;
}
