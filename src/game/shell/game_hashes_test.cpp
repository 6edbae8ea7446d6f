/*
 * Checks the folding arithmetic, the combined hash, the dump text and a save and load round trip
 * on local GameHashes objects. The last test works on the global instance instead and runs a real
 * game Start, so it has to set up, and afterwards restore, the global ini, clock and shell game.
 */
#include "game/shell/game_hashes.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/hash_ini.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

TEST(GameHashes, FoldingIsOrderDependent) {
  GameHashes a, b;
  a.Fold(GameHashes::kNetCmds, 1);
  // From 0, folding 1 gives 1; folding 2 rotates that to 2 and xors it with 2, giving 0. The other
  // order gives 2, then 4 xor 1, which is 5.
  a.Fold(GameHashes::kNetCmds, 2);
  b.Fold(GameHashes::kNetCmds, 2);
  b.Fold(GameHashes::kNetCmds, 1);
  EXPECT_EQ(a.values[GameHashes::kNetCmds], 0u);
  EXPECT_EQ(b.values[GameHashes::kNetCmds], 5u);
  EXPECT_EQ(GameHashes::FoldValue(0x80000000u, 0), 1u);  // the rotation wraps
}

TEST(GameHashes, HashOfHashesAndReset) {
  GameHashes h;
  EXPECT_EQ(h.HashOfHashes(), 0u);
  // Each value gets a bit of its own, so a value left out of the xor would show as a missing bit
  // in 0xFF.
  for (uint32_t i = 0; i < GameHashes::kCount; ++i) h.values[i] = 1u << i;
  EXPECT_EQ(h.HashOfHashes(), 0xFFu);
  h.Reset();
  for (uint32_t v : h.values) EXPECT_EQ(v, 0u);
}

TEST(GameHashes, DumpText) {
  GameHashes h;
  h.values[GameHashes::kSlots] = 0x10;
  h.values[GameHashes::kThreads] = 0xABCDEF01;
  h.values[GameHashes::kNetCmds] = 0x701;
  // The combined value is 0x10 xor 0xABCDEF01 xor 0x701: the last two give 0xABCDE800, and 0x10
  // makes it 0xABCDE810.
  EXPECT_EQ(h.DumpText(),
            "\n[HASHES]\nslots = 00000010\nthreads = abcdef01\npathfinder = 00000000\n"
            "exploration = 00000000\nscriptstate = 00000000\nnetcmds = 00000701\n"
            "extrahash = 00000000\naihash = 00000000\nhashofthehashes = abcde810\n\n"
            "[HASHHISTORY]\n");
}

TEST(GameHashes, SaveAndLoadKeepTheEightValues) {
  GameHashes h;
  // Eight different values, so two swapped on the way through the stream would fail the
  // comparison.
  for (uint32_t i = 0; i < GameHashes::kCount; ++i) h.values[i] = 0x01020304u * (i + 1);
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    h.Persist(&save);
    save.Close();
  }
  // Eight values of four bytes: the binary form stores no key names, and each value has its low
  // byte first.
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x04\x03\x02\x01", 4));
  GameHashes loaded;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  loaded.Persist(&load);
  EXPECT_TRUE(loaded == h);
}

// The live hashes start every game at zero: a game Start clears what an
// earlier game folded into them.
TEST(GameHashes, AGameStartClearsTheLiveHashes) {
  SetRealTimeClock([] { return uint32_t(0); });
  CHashIni* savedIni = g_constIni;
  g_constIni = new CHashIni(8, 64, nullptr, false);
  g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);  // the game clock's speed
  g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
  auto* game = new CZNGameSingle();
  g_shell.game = game;
  GameHashes& live = GetGameHashes();
  for (uint32_t i = 0; i < GameHashes::kCount; ++i) live.Fold(GameHashes::Index(i), 0x1000u + i);
  TZNGameSingleSettings settings;
  const char* err = game->Start(&settings);
  EXPECT_EQ(err, nullptr) << (err ? err : "");
  for (uint32_t i = 0; i < GameHashes::kCount; ++i) EXPECT_EQ(live.values[i], 0u) << i;
  // Cleared before the delete, so the shell never points at a destroyed game.
  g_shell.game = nullptr;
  delete game;
  delete g_constIni;
  g_constIni = savedIni;
  SetRealTimeClock(nullptr);
}

}  // namespace
