// Saved games and replays over a small game pack: what a load restores, the
// file's bytes, refusals before anything changes, interrupted saves.
#include "game/shell/game_session_test_support.h"

#include "game/shell/cmd_concrete.h"
#include "game/gameplay/global_spells.h"
#include "persist/object_handles.h"
#include "gfx/bitmap.h"
#include "game/gameplay/player.h"
#include "game/shell/cmd_pump.h"
#include "foundation/log.h"

#include <fstream>
#include <iterator>

namespace {

using namespace session_test;
using SaveGameTest = GameSessionTest;

// The state is dumped at the save and again 30 frames later. After the load the game must match
// the first text, and 30 more frames must lead to the second, so anything the save leaves out
// shows up as a difference in one of them.
TEST_F(SaveGameTest, LoadRestoresTheSavedStateAndGoesOnAlike) {
  RunFrames(40);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  const std::string before = Game()->DumpStateText(false);
  const GameHashes hashes = GetGameHashes();
  RunFrames(30);
  const std::string later = Game()->DumpStateText(false);
  ASSERT_EQ(LoadGame("s.sav"), nullptr);
  EXPECT_EQ(GetLastLoadedSave(), "s.sav");
  EXPECT_TRUE(GetGameHashes() == hashes);
  // A loaded game waits paused until the loop resumes it.
  EXPECT_TRUE(Game()->IsPaused());
  // Both earlier texts were taken from a running game, so the loaded one is resumed before its
  // dump is compared.
  Game()->Resume(0);
  EXPECT_EQ(Game()->DumpStateText(false), before);
  RunFrames(30);
  EXPECT_EQ(Game()->DumpStateText(false), later);
}

// A running Bloodlust keeps its time left and its flag through a save, and
// the loaded game goes on as the one that saved.
TEST_F(SaveGameTest, RunningGlobalSpellsComeBack) {
  // 90 here bounds the time left by 90000 below, a factor of 1000. Ten frames run between the
  // start of the spell and the save, so the time left must be strictly between 0 and 90000.
  g_constIni->SetInt("GamePlay", "StonehengeDurationBloodlust", 90);
  ForgetSpellDurations();
  RunFrames(10);
  ASSERT_NE(g_globalSpells, nullptr);
  ASSERT_EQ(g_globalSpells->StartSpell(kNoHandle, 5, 1), 1);
  RunFrames(10);
  ASSERT_EQ(BloodlustActive, 1);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  const int32_t left = g_globalSpells->Remaining(g_globalSpells->Spells().front(), g_globalSpells->Now());
  EXPECT_GT(left, 0);
  EXPECT_LT(left, 90000);
  const GameHashes hashes = GetGameHashes();
  // The dumps in this test are taken while paused, because the text after the load is compared
  // before the loaded game is resumed. The game is resumed between them so that the 30 frames
  // advance it.
  Game()->Pause(0);
  const std::string before = Game()->DumpStateText(false);
  Game()->Resume(0);
  RunFrames(30);
  Game()->Pause(0);
  const std::string later = Game()->DumpStateText(false);
  const GameHashes laterHashes = GetGameHashes();
  const int32_t laterLeft = g_globalSpells->Remaining(g_globalSpells->Spells().front(), g_globalSpells->Now());
  // Stopping the spell clears BloodlustActive, so the 1 expected after the load can only have been
  // set by the load and is not left over from the earlier run.
  g_globalSpells->StopSpell(kNoHandle);
  ASSERT_EQ(BloodlustActive, 0);

  ASSERT_EQ(LoadGame("s.sav"), nullptr);
  ASSERT_NE(g_globalSpells, nullptr);
  ASSERT_EQ(g_globalSpells->Spells().size(), 1u);
  EXPECT_EQ(g_globalSpells->Spells().front().spell_type, 5);
  EXPECT_EQ(g_globalSpells->Remaining(g_globalSpells->Spells().front(), g_globalSpells->Now()), left);
  EXPECT_EQ(BloodlustActive, 1);
  EXPECT_TRUE(GetGameHashes() == hashes);
  EXPECT_EQ(Game()->DumpStateText(false), before);
  Game()->Resume(0);
  RunFrames(30);
  Game()->Pause(0);
  // The hashes, the text and the time left are each compared after 30 further frames, which shows
  // that the restored spell also runs down at the same rate.
  EXPECT_TRUE(GetGameHashes() == laterHashes);
  EXPECT_EQ(Game()->DumpStateText(false), later);
  EXPECT_EQ(g_globalSpells->Remaining(g_globalSpells->Spells().front(), g_globalSpells->Now()), laterLeft);
  ForgetSpellDurations();
}

// Checks the two layers of a save. The raw file starts with the compression header. The plain body
// under it starts with three little-endian words, holds the game state after the "ZNGAME"
// signature and ends with a checksum.
TEST_F(SaveGameTest, FileBytes) {
  RunFrames(10);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  const std::vector<uint8_t> raw = ReadRaw("s.sav");
  // Byte 12 is the last one looked at in the raw header, so 13 bytes are the least that can be
  // read here.
  ASSERT_GE(raw.size(), 13u);
  EXPECT_EQ(std::memcmp(raw.data(), "LZIS", 4), 0);
  uint32_t block = 0;
  std::memcpy(&block, raw.data() + 8, 4);
  EXPECT_EQ(block, 131072u);
  EXPECT_EQ(raw[12], 2);
  const std::vector<uint8_t> b = ReadPlain("s.sav");
  // Three little-endian words: the magic 0x7A6E7367, version 0x79 = 121, and type 2, which marks a
  // save; a replay has 3 there.
  const uint8_t head[] = {0x67, 0x73, 0x6E, 0x7A, 0x79, 0, 0, 0, 2, 0, 0, 0};
  ASSERT_GE(b.size(), 12u);
  EXPECT_EQ(std::memcmp(b.data(), head, 12), 0);
  const size_t sig = Find(b, "ZNGAME");
  ASSERT_NE(sig, std::string::npos);
  // Strings are stored as a four-byte length and then their characters, so the low byte of the
  // length lies four bytes before the first letter and is 6 for "ZNGAME".
  EXPECT_EQ(b[sig - 4], 6);
  // fogvisible, explvisible, then the eight hashes of the tick saved.
  for (uint32_t i = 0; i < GameHashes::kCount; ++i) {
    uint32_t v = 0;
    // The offset skips the six letters and two four-byte fields, so hash 0 is at sig + 14 and hash
    // 2 at sig + 22. No frame has run since the save, so the live hashes are still those of the
    // saved tick.
    std::memcpy(&v, b.data() + sig + 6 + 8 + 4 * i, 4);
    EXPECT_EQ(v, GetGameHashes().values[i]) << i;
  }
  uint32_t check = 0;
  // The last four bytes hold the CRC of everything before them; the check does not cover itself.
  std::memcpy(&check, b.data() + b.size() - 4, 4);
  EXPECT_EQ(check, Crc(b, b.size() - 4));
}

// Damages one part of a good save at a time. After each refusal the game pointer must be the same
// object, and at the end the state text must be unchanged too, since a load could alter the game
// in place without replacing it.
TEST_F(SaveGameTest, RefusedFilesChangeNothing) {
  RunFrames(10);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  const std::vector<uint8_t> good = ReadPlain("s.sav");
  CZNBasicGame* running = g_shell.game;
  const std::string state = Game()->DumpStateText(false);
  // A case writes the 32-bit value over the plain body at byte offset "at". With fixCheck the
  // checksum is made again, so the refusal has to come from the changed field; without it the
  // stale checksum is what gives the file away.
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    bool fixCheck;
  };
  // The first two values are one above the right ones: 0x7A6E7368 against 0x7A6E7367, and 122
  // against 121. Type 3 is the right value for a replay but not for a save.
  const Case cases[] = {{"magic", 0, 0x7A6E7368, true},     {"version 122", 4, 122, true},
                        {"type 3 in a save", 8, 3, true},    {"script table", 12, 0x1234, true},
                        {"class table", 16, 0x5678, true},   {"flipped byte", 40, 0xDEADBEEF, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    PutU32(&bad, c.at, c.value);
    WritePlain("bad.sav", bad, c.fixCheck);
    // Errors are C strings and EXPECT_EQ compares their addresses, so the load must return this
    // very constant and not just equal text.
    EXPECT_EQ(LoadGame("bad.sav"), ERR_INVALIDFORMAT) << c.name;
    EXPECT_EQ(g_shell.game, running) << c.name;
  }
  // The cuts fall inside the magic (3), inside the script table word at 12 to 15 (14), in the
  // middle, and one byte before the end. The exact error may differ between them, so any error is
  // accepted.
  for (size_t cut : {size_t{3}, size_t{14}, good.size() / 2, good.size() - 1}) {
    std::vector<uint8_t> bad(good.begin(), good.begin() + cut);
    WritePlain("bad.sav", bad, false);
    EXPECT_NE(LoadGame("bad.sav"), nullptr) << cut;
    EXPECT_EQ(g_shell.game, running) << cut;
  }
  // Cut inside the compressed file itself.
  const std::vector<uint8_t> raw = ReadRaw("s.sav");
  {
    // The block ends the life of the file object, and so closes the file, before LoadGame opens
    // it.
    std::unique_ptr<CFile> f(FileOpen("cut.sav", FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, nullptr));
    f->Write(raw.data(), static_cast<uint32_t>(raw.size() / 2), nullptr);
  }
  EXPECT_NE(LoadGame("cut.sav"), nullptr);
  EXPECT_EQ(LoadGame("absent.sav"), ERR_FILENOTFOUND);
  // A name that climbs out of the folder is refused with its own error, although the good s.sav
  // exists under a similar name.
  EXPECT_EQ(LoadGame("../s.sav"), ERR_ACCESSDENIED);
  EXPECT_EQ(g_shell.game, running);
  EXPECT_EQ(Game()->DumpStateText(false), state);
  EXPECT_EQ(LoadReplay("s.sav"), ERR_INVALIDFORMAT);  // a save is no replay
  EXPECT_EQ(g_shell.game, running);
}

// A body cut short whose check was made for the bytes that are left (the
// file is whole, its data ends too early) is refused with "EOF", the file
// layer's name for data that ends early, never "READFAIL", which tells of a
// disk that failed; the running game stays as it was.
TEST_F(SaveGameTest, ABodyCutShortWithAValidCheckEndsTooEarly) {
  RunFrames(10);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  CZNBasicGame* running = g_shell.game;
  const std::string state = Game()->DumpStateText(false);
  const std::vector<uint8_t> good = ReadPlain("s.sav");
  ASSERT_GT(good.size(), 64u);
  // Inside a fingerprint and the length of the game path, before the game
  // is touched: refused, the game as it was.
  for (size_t cut : {size_t{17}, size_t{19}, size_t{22}}) {
    // Bytes 16 to 19 are the class table and 20 to 23 the path length, so 17 leaves one byte of
    // the first, 19 leaves three, and 22 leaves two bytes of the length.
    std::vector<uint8_t> bad(good.begin(), good.begin() + cut);
    // Four bytes are added for the checksum to fill, so a cut at 17 gives a file of 21 bytes with
    // 17 bytes of data.
    bad.resize(cut + 4);  // the check's place
    WritePlain("cut.sav", bad, true);
    EXPECT_EQ(LoadGame("cut.sav"), ERR_EOF) << cut;
    EXPECT_EQ(g_shell.game, running) << cut;
  }
  EXPECT_EQ(Game()->DumpStateText(false), state);
}

// Sends a refused file through the request loop instead of calling the load directly. The loop
// must treat the refusal as handled, returning no error, and leave the same game running and not
// paused.
TEST_F(SaveGameTest, TheLoopKeepsTheGameAfterARefusedFile) {
  RunFrames(10);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  std::vector<uint8_t> bad = ReadPlain("s.sav");
  PutU32(&bad, 4, 122);
  WritePlain("bad.sav", bad, true);
  // The hooks are shared by the whole program, so they are copied here and put back at the end;
  // otherwise later tests would run with the real load functions installed.
  ShellHooks saved = GetShellHooks();
  GetShellHooks().loadGame = LoadGame;
  GetShellHooks().loadReplay = LoadReplay;
  CZNBasicGame* running = g_shell.game;
  for (int replay = 0; replay < 2; ++replay) {
    RequestLoadGame("bad.sav");
    if (replay) {
      // The first request is withdrawn, so that in the second round only the replay request is
      // waiting when ServeOneRequest is called.
      g_shell.requests.load = 0;
      RequestLoadReplay("bad.sav");
    }
    ServedRequest served;
    EXPECT_EQ(ServeOneRequest(&served), nullptr) << replay;
    EXPECT_EQ(g_shell.game, running) << replay;
    EXPECT_FALSE(g_shell.game->IsPaused()) << replay;
  }
  GetShellHooks() = saved;
}

TEST_F(SaveGameTest, BadStateFieldsAndMissingPack) {
  RunFrames(10);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  const std::vector<uint8_t> good = ReadPlain("s.sav");
  const size_t sig = Find(good, "ZNGAME");
  // Signature.
  std::vector<uint8_t> bad = good;
  // The checksum is made again after this change, so it is the signature test that has to refuse
  // the file.
  bad[sig] = 'X';
  WritePlain("bad.sav", bad, true);
  EXPECT_EQ(LoadGame("bad.sav"), ERR_INVALIDFORMAT);
  // Player 16: after fog (4), exploration (4), hashes (32), next season (4).
  bad = good;
  // The sum comes to sig + 50, the low byte of the player index.
  bad[sig + 6 + 8 + 32 + 4] = 16;
  WritePlain("bad.sav", bad, true);
  EXPECT_EQ(LoadGame("bad.sav"), ERR_INVALIDFORMAT);
  // The pack is gone.
  ASSERT_EQ(LoadGame("s.sav"), nullptr);
  // A good load comes first so that the test ends a properly restored game; the game is ended
  // before the pack it plays on is deleted.
  g_shell.game->End();
  ASSERT_EQ(FileDelete("packs/g.bfhp"), nullptr);
  // This error is given as a literal, so its text is compared and not its address.
  EXPECT_STREQ(LoadGame("s.sav"), "MAPNOTTHESAME");
}

// Writes only the header of a save by hand, field by field in file order, and checks that the game
// path can be read from it without any game state following.
TEST_F(SaveGameTest, SaveHeaderVersions) {
  // A header of version 114 has no season; 115 has one.
  for (int32_t version : {114, 115}) {
    CZNPersistStreamSave stream;
    std::vector<uint8_t> bytes;
    // Stands in for a file on disk: whatever the stream writes is appended to the vector, and each
    // write reports full success. "out" has to be set before the stream writes anything.
    struct Sink : CFile {
      std::vector<uint8_t>* out;
      const char* Write(const void* b, uint32_t n, uint32_t* o) override {
        out->insert(out->end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
        if (o) *o = n;
        return nullptr;
      }
    } sink;
    sink.out = &bytes;
    stream.Attach(&sink, false);
    uint32_t magic = kSaveMagic, fp = GetScriptHost()->Fingerprint();
    int32_t type = 2;
    stream.PersistDword(&magic, "magic");
    stream.PersistLong(&version, "version");
    stream.PersistLong(&type, "gametype");
    stream.PersistDword(&fp, "scripttable");
    PersistClassFingerprint(&stream);
    TZNGameSingleSettings s;
    // The running game uses packs/g, so a result of "packs/other" can only have come from the
    // file.
    s.gamepath = "packs/other";
    s.Persist(&stream);
    if (version >= 115) {
      int32_t season = 3;
      stream.PersistLong(&season, nullptr);
    }
    // Makes room for the checksum, which WritePlain puts in the last four bytes.
    bytes.resize(bytes.size() + 4);
    WritePlain("h.sav", bytes, true);
    EXPECT_EQ(ReadSaveGamePath("h.sav"), "packs/other") << version;
    EXPECT_EQ(GetLoadedSaveVersion(), version);
  }
  // A missing file gives an empty path and not an error.
  EXPECT_EQ(ReadSaveGamePath("absent.sav"), "");
}

// Makes the save fail at its first write, then at its second, and so on until one save gets
// through. After each failure the old file must be unchanged byte for byte and no temporary file
// may remain.
TEST_F(SaveGameTest, InterruptedSaveLeavesTheOldFile) {
  RunFrames(10);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  const std::vector<uint8_t> old = ReadRaw("s.sav");
  // The game moves on so that the new save differs from the old one; without this the final
  // comparison of the two files would prove nothing.
  RunFrames(10);
  uint32_t n = 1;
  // If a save took three writes, n = 1, 2 and 3 would fail and n = 4 would succeed and leave the
  // loop. The limit of 200 stops a save that never succeeds from looping for ever.
  for (; n < 200; ++n) {
    SetSaveWriteFailure(n);
    const char* err = SaveGame("s.sav");
    if (!err) break;
    EXPECT_EQ(ReadRaw("s.sav"), old) << n;
    EXPECT_FALSE(FileExists("s.sav.tmp")) << n;
  }
  // More than 1 means that at least one failure really took place; less than 200 means that the
  // loop ended through a successful save.
  EXPECT_GT(n, 1u);
  EXPECT_LT(n, 200u);
  // The failure setting outlives the call, so it is switched off before anything else is saved.
  SetSaveWriteFailure(0);
  EXPECT_NE(ReadRaw("s.sav"), old);
  EXPECT_EQ(LoadGame("s.sav"), nullptr);
}

TEST_F(SaveGameTest, ReplayPlaysBackAndRefusesOtherSettings) {
  RunFrames(30);
  ASSERT_EQ(SaveReplay("r.rpl"), nullptr);
  const std::vector<uint8_t> b = ReadPlain("r.rpl");
  // The magic is the same as in a save, followed by the build word 0x00011000 and type 3.
  const uint8_t head[] = {0x67, 0x73, 0x6E, 0x7A, 0x00, 0x10, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00};
  ASSERT_GE(b.size(), 12u);
  EXPECT_EQ(std::memcmp(b.data(), head, 12), 0);
  ASSERT_EQ(LoadReplay("r.rpl"), nullptr);
  EXPECT_TRUE(Game()->IsReplayPlayback());
  EXPECT_EQ(Game()->GetLocalPlayer()->ID(), 9);
  // Playback makes player 9 the local one. Relations are held separately for each direction, so
  // both sides are checked for each of the players 0 to 7.
  for (int32_t n = 0; n < 8; ++n) {
    EXPECT_EQ(Game()->GetPlayer(9)->relations[n], 53);
    EXPECT_EQ(Game()->GetPlayer(n)->relations[9], 53);
  }
  // Another build, and settings that are no game's settings.
  std::vector<uint8_t> bad = b;
  PutU32(&bad, 4, 0x00011001);
  WritePlain("bad.rpl", bad, true);
  CZNBasicGame* running = g_shell.game;
  EXPECT_EQ(LoadReplay("bad.rpl"), ERR_INVALIDFORMAT);
  bad = b;
  // The settings' class id (a word after the two fingerprints): 71, the
  // editor's settings, which the reader creates and must free.
  ASSERT_EQ(bad[20] | (bad[21] << 8), 73);
  // The id is a two-byte word, and both 73 and 71 fit in its low byte, so changing one byte is
  // enough.
  bad[20] = 71;
  WritePlain("bad.rpl", bad, true);
  EXPECT_NE(LoadReplay("bad.rpl"), nullptr);
  EXPECT_EQ(g_shell.game, running);
  // Cut inside the settings object (the check made to fit): refused, and
  // the half-read settings are freed.
  bad.assign(b.begin(), b.begin() + 40);
  WritePlain("bad.rpl", bad, true);
  EXPECT_NE(LoadReplay("bad.rpl"), nullptr);
  EXPECT_EQ(g_shell.game, running);
}

// Counters for the replay observer, which is a plain function and cannot carry state of its own.
// Each test that plays a replay sets both to zero first.
int32_t g_played = 0;
int32_t g_playedOk = 0;
// "same" tells whether playback matched the record, so equal counters at the end mean that no
// record differed.
void CountPlayed(int32_t, int32_t, bool same) {
  ++g_played;
  if (same) ++g_playedOk;
}

// Records a game whose speed was changed to 3000 and plays it back. Playback must keep its own
// speed of 1000, go through each record once, and pause by itself at the saved time.
TEST_F(SaveGameTest, ReplaySkipsTheSpeedChangeAndStopsAtTheSavedTime) {
  RunFrames(6);
  auto* speed = new CZNCmdSetSpeed();
  speed->speed = 3000;
  speed->SetPlayer(Game()->GetPlayer(0));
  Game()->QueueCommand(speed);
  auto* chat = new CZNChatMessage();
  chat->message = "hello";
  chat->playersMask = 0xFFFF;
  chat->SetPlayer(Game()->GetPlayer(0));
  Game()->QueueCommand(chat);
  RunFrames(40);
  ASSERT_EQ(Game()->GetGameTime().GetSpeed(), 3000);
  // Loading the replay replaces the current game, so the number of records and the saved time are
  // noted before that.
  const int32_t recorded = static_cast<int32_t>(Game()->GetReplayRecord().ticks.size());
  ASSERT_GT(recorded, 0);
  ASSERT_EQ(SaveReplay("r.rpl"), nullptr);
  const uint32_t savedTime = Game()->GetGameTimeValue();

  ASSERT_EQ(LoadReplay("r.rpl"), nullptr);
  ASSERT_EQ(Game()->GetReplayRecord().savedTime, static_cast<int32_t>(savedTime));
  g_played = g_playedOk = 0;
  SetReplayTickObserver(CountPlayed);
  Game()->Resume(0);
  int32_t frames = 0;
  // Playback ends by pausing the game. The frame limit turns a replay that never stops into a
  // failed check instead of an endless loop.
  while (!Game()->IsPaused() && frames < 400) {
    RunFrames(1);
    ++frames;
    // The recorded speed change is skipped: playback keeps its own speed.
    ASSERT_EQ(Game()->GetGameTime().GetSpeed(), 1000) << frames;
  }
  // The observer is global, so it is removed before the test can end and before the further frames
  // below.
  SetReplayTickObserver(nullptr);
  EXPECT_TRUE(Game()->IsPaused());
  EXPECT_FALSE(Game()->IsPauseMenuShown());
  EXPECT_GE(Game()->GetGameTimeValue(), savedTime);
  // The pause comes at or after the saved time, not exactly on it; the overshoot has to stay under
  // 400 time units.
  EXPECT_LT(Game()->GetGameTimeValue(), savedTime + 400);
  EXPECT_EQ(g_played, recorded);
  EXPECT_EQ(g_playedOk, recorded);
  EXPECT_EQ(Game()->GetLocalPlayer()->ID(), 9);
  for (int32_t n = 0; n < 8; ++n) {
    EXPECT_EQ(Game()->GetPlayer(9)->relations[n], 53) << n;
    EXPECT_EQ(Game()->GetPlayer(n)->relations[9], 53) << n;
  }
  // Paused at the end, further frames advance nothing.
  const uint32_t end = Game()->GetGameTimeValue();
  RunFrames(10);
  EXPECT_EQ(Game()->GetGameTimeValue(), end);
}

}  // namespace

namespace {

// The text the global log writes between Open and Text.
class LogCapture {
 public:
  LogCapture() { EXPECT_EQ(GetLog()->Open("log.txt"), nullptr); }
  ~LogCapture() { Stop(); }
  // The log is closed before it is read, so the text is complete. Nothing is captured after the
  // first call, though the call can be repeated.
  std::string Text() {
    Stop();
    const std::vector<uint8_t> raw = ReadRaw("log.txt");
    return std::string(raw.begin(), raw.end());
  }

 private:
  // Runs once in effect: m_open lets the destructor follow Text() without closing and deleting the
  // log a second time.
  void Stop() {
    if (m_open) {
      GetLog()->Close();
      DeleteLog();
      m_open = false;
    }
  }
  bool m_open = true;
};

// Serves a refused save, a refused replay and a failed write through the request loop with the log
// open. Each must leave its message in the log, while the running game, the old save file and the
// pause state stay as they were.
TEST_F(SaveGameTest, RefusalsAreLoggedAndShownWhileTheGameGoesOn) {
  RunFrames(10);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  ASSERT_EQ(SaveReplay("r.rpl"), nullptr);
  std::vector<uint8_t> bad = ReadPlain("s.sav");
  PutU32(&bad, 4, 122);
  WritePlain("bad.sav", bad, true);
  bad = ReadPlain("r.rpl");
  PutU32(&bad, 4, 0x00011001);
  WritePlain("bad.rpl", bad, true);
  const std::vector<uint8_t> old = ReadRaw("s.sav");
  ShellHooks saved = GetShellHooks();
  GetShellHooks().loadGame = LoadGame;
  GetShellHooks().loadReplay = LoadReplay;
  GetShellHooks().saveGame = SaveGame;
  CZNBasicGame* running = g_shell.game;
  const std::string state = Game()->DumpStateText(false);
  std::string log;
  {
    LogCapture capture;
    ServedRequest served;
    RequestLoadGame("bad.sav");
    EXPECT_EQ(ServeOneRequest(&served), nullptr);
    RequestLoadReplay("bad.rpl");
    EXPECT_EQ(ServeOneRequest(&served), nullptr);
    // The first write fails, so the save is stopped at its very start.
    SetSaveWriteFailure(1);
    RequestSaveGame("s.sav");
    EXPECT_EQ(ServeOneRequest(&served), nullptr);
    SetSaveWriteFailure(0);
    log = capture.Text();
  }
  GetShellHooks() = saved;
  for (const char* text :
       {"Error Loading Game", "Error loading game", "Error Loading demo, invalid format",
        "This replay is in invalid format and cannot be loaded. It has probably been saved with a "
        "different version of the game!",
        "Error saving game"})
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  EXPECT_EQ(g_shell.game, running);
  EXPECT_FALSE(g_shell.game->IsPaused());
  EXPECT_EQ(Game()->DumpStateText(false), state);
  EXPECT_EQ(ReadRaw("s.sav"), old);
  EXPECT_FALSE(FileExists("s.sav.tmp"));
  // Truncated bodies and files give one of the two reading errors.
  const std::vector<uint8_t> good = ReadPlain("s.sav");
  // These bodies are written without a new checksum. Zero bytes gives an empty body, a case the
  // earlier cuts do not have.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{14}, good.size() / 2, good.size() - 1}) {
    WritePlain("cut.sav", std::vector<uint8_t>(good.begin(), good.begin() + cut), false);
    const char* err = LoadGame("cut.sav");
    EXPECT_TRUE(err == ERR_INVALIDFORMAT || err == ERR_EOF) << cut << " " << (err ? err : "null");
  }
  const std::vector<uint8_t> raw = ReadRaw("s.sav");
  // Here the compressed file itself is cut: 5 is just past the four letters "LZIS", and 13 keeps
  // the header up to the byte at offset 12 and nothing after it.
  for (size_t cut : {size_t{5}, size_t{13}, raw.size() / 2, raw.size() - 1}) {
    std::unique_ptr<CFile> f(FileOpen("cut.sav", FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, nullptr));
    f->Write(raw.data(), static_cast<uint32_t>(cut), nullptr);
    // Closes the file so that LoadGame sees all that was written.
    f.reset();
    const char* err = LoadGame("cut.sav");
    EXPECT_TRUE(err == ERR_INVALIDFORMAT || err == ERR_EOF) << cut << " " << (err ? err : "null");
  }
  EXPECT_EQ(g_shell.game, running);
  EXPECT_EQ(Game()->DumpStateText(false), state);
}

// The counterpart for replays of the test on refused saves. It adds settings that are well formed
// but name a map or folder that cannot be used, which must be found out before the running game is
// given up.
TEST_F(SaveGameTest, RefusedReplaysChangeNothing) {
  RunFrames(20);
  ASSERT_EQ(SaveReplay("r.rpl"), nullptr);
  const std::vector<uint8_t> good = ReadPlain("r.rpl");
  ASSERT_GT(good.size(), 40u);
  CZNBasicGame* running = g_shell.game;
  const std::string state = Game()->DumpStateText(false);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    bool fixCheck;
  };
  const Case cases[] = {{"magic", 0, 0x7A6E7368, true},          {"build 0x00011001", 4, 0x00011001, true},
                        {"type 2 in a replay", 8, 2, true},       {"script table", 12, 0x1234, true},
                        {"class table", 16, 0x5678, true},        {"flipped byte", good.size() / 2, 0xA5A5A5A5, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    PutU32(&bad, c.at, c.value);
    WritePlain("bad.rpl", bad, c.fixCheck);
    EXPECT_EQ(LoadReplay("bad.rpl"), ERR_INVALIDFORMAT) << c.name;
    EXPECT_EQ(g_shell.game, running) << c.name;
  }
  // Settings naming a game that cannot start again: a missing start map, a
  // start map that is no folder name, a missing game folder.
  const struct {
    // "from" is looked up in the plain body and overwritten by "to", so the two have the same
    // size. The explicit length 6 is needed because the strings contain zero bytes, at which a
    // plain C string would end.
    const char* name;
    std::string from, to;
  } texts[] = {{"missing map", std::string("\x02\0\0\0m1", 6), std::string("\x02\0\0\0m9", 6)},
               {"empty map", std::string("\x02\0\0\0m1", 6), std::string("\0\0\0\0\0\0", 6)},
               {"map path", std::string("\x02\0\0\0m1", 6), std::string("\x02\0\0\0..", 6)},
               {"missing folder", "packs/g", "packs/h"}};
  for (const auto& t : texts) {
    std::vector<uint8_t> bad = good;
    const size_t at = Find(bad, t.from);
    ASSERT_NE(at, std::string::npos) << t.name;
    std::copy(t.to.begin(), t.to.end(), bad.begin() + static_cast<std::ptrdiff_t>(at));
    // Only the empty map starts with a zero byte. Its length is now 0, so the two bytes where "m1"
    // stood must go as well, or the fields after it would be read two bytes off.
    if (t.to[0] == '\0') bad.erase(bad.begin() + static_cast<std::ptrdiff_t>(at) + 4, bad.begin() + static_cast<std::ptrdiff_t>(at) + 6);
    WritePlain("bad.rpl", bad, true);
    EXPECT_EQ(LoadReplay("bad.rpl"), ERR_INVALIDFORMAT) << t.name;
    EXPECT_FALSE(LastLoadChangedGame()) << t.name;
    EXPECT_EQ(g_shell.game, running) << t.name;
  }
  for (size_t cut : {size_t{0}, size_t{7}, size_t{30}, good.size() - 1}) {
    WritePlain("bad.rpl", std::vector<uint8_t>(good.begin(), good.begin() + cut), false);
    const char* err = LoadReplay("bad.rpl");
    EXPECT_TRUE(err == ERR_INVALIDFORMAT || err == ERR_EOF) << cut << " " << (err ? err : "null");
    EXPECT_EQ(g_shell.game, running) << cut;
  }
  EXPECT_EQ(Game()->DumpStateText(false), state);
  // The good replay is loaded last, because it does replace the game. It also shows that the file
  // all the damaged copies were made from is accepted.
  EXPECT_FALSE(Game()->IsReplayPlayback());
  ASSERT_EQ(LoadReplay("r.rpl"), nullptr);
  EXPECT_TRUE(Game()->IsReplayPlayback());
}

TEST_F(SaveGameTest, BadPlayerAndMissingPackAreLogged) {
  RunFrames(10);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  std::vector<uint8_t> bad = ReadPlain("s.sav");
  const size_t sig = Find(bad, "ZNGAME");
  ASSERT_NE(sig, std::string::npos);
  bad[sig + 6 + 8 + 32 + 4] = 16;
  WritePlain("bad.sav", bad, true);
  {
    // The block closes this log before the second capture opens the same log.txt.
    LogCapture capture;
    EXPECT_EQ(LoadGame("bad.sav"), ERR_INVALIDFORMAT);
    EXPECT_NE(capture.Text().find("\r\n Invalid Player Index"), std::string::npos);
  }
  ASSERT_EQ(LoadGame("s.sav"), nullptr);
  g_shell.game->End();
  ASSERT_EQ(FileDelete("packs/g.bfhp"), nullptr);
  LogCapture capture;
  EXPECT_STREQ(LoadGame("s.sav"), "MAPNOTTHESAME");
  const std::string log = capture.Text();
  EXPECT_NE(log.find("The map you played this game on when the game was saved (packs/g.bfhp) is missing or "
                     "has been changed"),
            std::string::npos)
      << log;
}

TEST_F(SaveGameTest, SavedPausedWithLocalCommandsQueuedGoesOnAlike) {
  RunFrames(20);
  auto* chat = new CZNChatMessage();
  chat->message = "queued";
  chat->playersMask = 0xFFFF;
  chat->SetPlayer(Game()->GetPlayer(0));
  Game()->QueueCommand(chat);
  auto* speed = new CZNCmdSetSpeed();
  speed->speed = 1500;
  speed->SetPlayer(Game()->GetPlayer(0));
  Game()->QueueCommand(speed);
  // No frame is run between queueing the commands and pausing, so they are still waiting when the
  // game is saved and have to travel inside the file.
  Game()->SetPause(1);
  ASSERT_TRUE(Game()->IsPaused());
  ASSERT_EQ(SaveGame("p.sav"), nullptr);
  const GameHashes hashes = GetGameHashes();
  const std::string before = Game()->DumpStateText(false);
  Game()->SetPause(0);
  RunFrames(40);
  const std::string later = Game()->DumpStateText(false);
  const GameHashes laterHashes = GetGameHashes();
  ASSERT_EQ(LoadGame("p.sav"), nullptr);
  EXPECT_TRUE(GetGameHashes() == hashes);
  // Both games are paused at this point, so the texts can be compared without resuming first.
  EXPECT_EQ(Game()->DumpStateText(false), before);
  Game()->SetPause(0);
  RunFrames(40);
  EXPECT_EQ(Game()->DumpStateText(false), later);
  EXPECT_TRUE(GetGameHashes() == laterHashes);
  EXPECT_EQ(Game()->GetGameTime().GetSpeed(), 1500) << "the queued speed change ran after the load";
}

TEST_F(SaveGameTest, ALongRecordingPlaysBackOkAtEveryRecord) {
  int32_t queued = 0;
  // Queues a line of chat, taking turns between players 0 and 1 through the running count, so the
  // recording holds commands of more than one player.
  auto chatAt = [&](const char* text) {
    auto* chat = new CZNChatMessage();
    chat->message = text;
    chat->playersMask = 0xFFFF;
    chat->SetPlayer(Game()->GetPlayer(queued % 2));
    Game()->QueueCommand(chat);
    ++queued;
  };
  // 300 ticks of 150 game-time units, a speed change after the first tenth.
  int32_t frames = 0;
  // Runs until 300 x 150 = 45000 time units have passed. The number of frames this takes depends
  // on the speed, so the limit of 3000 is only there to end a clock that stands still.
  while (Game()->GetGameTimeValue() < 300 * 150 && frames < 3000) {
    // Gives a line at frames 5, 102, 199 and so on, spread over the whole recording.
    if (frames % 97 == 5) chatAt("line");
    if (frames == 90) {
      auto* speed = new CZNCmdSetSpeed();
      speed->speed = 2000;
      speed->SetPlayer(Game()->GetPlayer(1));
      Game()->QueueCommand(speed);
    }
    RunFrames(1);
    ++frames;
  }
  ASSERT_GE(Game()->GetGameTimeValue(), 300u * 150u);
  ASSERT_EQ(Game()->GetGameTime().GetSpeed(), 2000);
  const int32_t recorded = static_cast<int32_t>(Game()->GetReplayRecord().ticks.size());
  // A loose lower bound that shows the recording is not nearly empty: with 10 lines queued, 5
  // records would be enough.
  ASSERT_GE(recorded, queued / 2);
  ASSERT_EQ(SaveReplay("long.rpl"), nullptr);
  const uint32_t savedTime = Game()->GetGameTimeValue();

  ASSERT_EQ(LoadReplay("long.rpl"), nullptr);
  g_played = g_playedOk = 0;
  SetReplayTickObserver(CountPlayed);
  Game()->Resume(0);
  frames = 0;
  while (!Game()->IsPaused() && frames < 3000) {
    RunFrames(1);
    ++frames;
    ASSERT_EQ(Game()->GetGameTime().GetSpeed(), 1000) << frames;
  }
  SetReplayTickObserver(nullptr);
  EXPECT_TRUE(Game()->IsPaused());
  EXPECT_GE(Game()->GetGameTimeValue(), savedTime);
  EXPECT_EQ(g_played, recorded);
  EXPECT_EQ(g_playedOk, recorded);
  EXPECT_EQ(Game()->GetLocalPlayer()->ID(), 9);
  // The viewer is no playing player: its input gives no orders.
  EXPECT_NE(Game()->GetPlayer(9)->status, kPlayerPlaying);
}

// A process that dies in the middle of writing a save: the file opened for
// writing under "s.sav" writes half of its given write and ends the process
// there (writes counted from 1; 0 only counts).
uint32_t g_dieAtWrite = 0;
uint32_t g_writes = 0;
// The open function that was installed before the test's own. OpenDying calls through it, so it
// must be set before OpenDying is hooked in.
FileOpenFn g_routeOpen = nullptr;

// Wraps an open file and passes each call on to it, counting the writes on the way. The wrapper is
// never opened itself, so the constructor marks it as open and copies the mode of the file below.
class CDyingFile : public CFile {
 public:
  explicit CDyingFile(CFile* base) : CFile(base, true) {
    m_open = 1;
    m_openMode = base->GetOpenMode();
  }
  const char* Read(void* b, uint32_t n, uint32_t* out) override { return m_base->Read(b, n, out); }
  const char* Write(const void* b, uint32_t n, uint32_t* out) override {
    // The count is raised before the comparison, so the first write is number 1 and a g_dieAtWrite
    // of 0 matches no write.
    if (++g_writes == g_dieAtWrite) {
      m_base->Write(b, n / 2, nullptr);
      // _Exit runs no destructors and need not flush buffered output, so the half write is flushed
      // first to make sure it reaches the file.
      m_base->Flush();
      std::_Exit(0);
    }
    return m_base->Write(b, n, out);
  }
  const char* Seek(int32_t o, uint16_t m) override { return m_base->Seek(o, m); }
  uint32_t GetSize() override { return m_base->GetSize(); }
  uint32_t Tell() override { return m_base->Tell(); }
  const char* Flush() override { return m_base->Flush(); }
  const char* Truncate() override { return m_base->Truncate(); }
};

CFile* OpenDying(const char* path, uint16_t mode, const char** err) {
  CFile* f = g_routeOpen(path, mode, err);
  // Reads, failed opens and other files go through unwrapped. The name is searched as a part of
  // the path, so "s.sav.tmp" is caught too, while "count.sav" is not, as it ends in "t.sav".
  if (!f || !(mode & FILE_MODE_WRITE) || std::string(path).find("s.sav") == std::string::npos) return f;
  return new CDyingFile(f);
}

// First counts the writes of a whole save, then repeats the save in child processes that die at
// chosen writes. The parent checks after each that the old file is intact.
TEST_F(SaveGameTest, AProcessKilledMidSaveLeavesTheOldSaveLoadable) {
  RunFrames(10);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  const std::vector<uint8_t> old = ReadRaw("s.sav");
  RunFrames(10);
  const FileServiceHooks saved = FileHooksGet();
  FileServiceHooks dying = saved;
  g_routeOpen = saved.open;
  dying.open = OpenDying;
  FileHooksSet(dying);
  g_dieAtWrite = 0;
  g_writes = 0;
  ASSERT_EQ(SaveGame("count.sav"), nullptr);
  EXPECT_EQ(g_writes, 0u) << "only files under s.sav are counted";
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  const uint32_t writes = g_writes;
  // The normal hooks are back before the old bytes are restored, so that this write is neither
  // counted nor cut short.
  FileHooksSet(saved);
  ASSERT_GE(writes, 1u);
  // Put the old save back, then die at the first, a middle and the last write.
  {
    std::unique_ptr<CFile> f(FileOpen("s.sav", FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, nullptr));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Write(old.data(), static_cast<uint32_t>(old.size()), nullptr), nullptr);
  }
  // With five writes this dies at 1, 3 and 5; with a single write all three values are 1.
  for (uint32_t n : {1u, (writes + 1) / 2, writes}) {
    g_dieAtWrite = n;
    g_writes = 0;
    FileHooksSet(dying);
    // The save runs in a child process, so the parent's game and counters are untouched while the
    // files on disk are shared. A save that returned without dying would fail this check, even
    // though the exit code asked for is 0.
    EXPECT_EXIT(SaveGame("s.sav"), ::testing::ExitedWithCode(0), "") << n;
    FileHooksSet(saved);
    g_dieAtWrite = 0;
    EXPECT_EQ(ReadRaw("s.sav"), old) << n;
  }
  ASSERT_EQ(LoadGame("s.sav"), nullptr);
  // A temporary file left behind does not stand in the way of the next save.
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  EXPECT_FALSE(FileExists("s.sav.tmp"));
  EXPECT_EQ(LoadGame("s.sav"), nullptr);
}

TEST_F(SaveGameTest, ThumbnailsAre200By150SixteenBitPictures) {
  CBitmap screen;
  ASSERT_EQ(screen.Create(640, 480, 3, nullptr, -1, 0), nullptr);
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) screen.SetPixel(x, y, x < 320 ? 0x7C00u : 0x001Fu);  // red | blue
  ASSERT_EQ(WriteScaledPicture(&screen, kThumbnailWidth, kThumbnailHeight, "t.svg.bmp"), nullptr);
  const char* err = nullptr;
  std::unique_ptr<CBitmap> read(LoadBitmapFile("t.svg.bmp", &err, false));
  ASSERT_NE(read, nullptr) << err;
  EXPECT_EQ(read->GetWidth(), 200);
  EXPECT_EQ(read->GetHeight(), 150);
  EXPECT_EQ(BitsPerPixelOfType(read->GetPixelType()), 16);
  // The colours meet at column 320 of 640, which becomes 100 of 200. Columns 10 and 190 are far
  // from that edge, so blending there cannot affect the result.
  EXPECT_EQ(read->GetPixel(10, 75), 0x7C00);
  EXPECT_EQ(read->GetPixel(190, 75), 0x001F);
  // Without a source picture the call must fail before it creates the file.
  EXPECT_NE(WriteScaledPicture(nullptr, kThumbnailWidth, kThumbnailHeight, "u.bmp"), nullptr);
  EXPECT_FALSE(FileExists("u.bmp"));
  // Without a screen a save has no thumbnail, and is saved all the same.
  ASSERT_EQ(SaveGameWithThumbnail("t.svg"), nullptr);
  EXPECT_TRUE(FileExists("t.svg"));
  EXPECT_EQ(LoadGame("t.svg"), nullptr);
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty string, which the size check in the test below turns
// into a failure. Binary mode keeps the bytes as they are.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(DM_TESTDATA) + "/saves/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compressed headers that claim a body of 1 GiB (a 286-byte file) or
// 4 GiB (1,054 bytes): refused by the header check, before the body is
// allocated (the log tells which check), while the game goes on.
TEST_F(SaveGameTest, HugeClaimedBodiesAreRefusedBeforeAllocating) {
  RunFrames(10);
  const std::string before = Game()->DumpStateText(false);
  for (const char* name : {"big_claim_1GiB.sav", "big_claim_4GiB.sav"}) {
    const std::string bytes = ReadFixture(name);
    ASSERT_GT(bytes.size(), 100u) << name;
    dir.Write(name, bytes);
    // A new capture for each file, so the message found must come from the loads of this file and
    // not from the one before.
    LogCapture log;
    EXPECT_EQ(LoadGame(name), ERR_INVALIDFORMAT) << name;
    EXPECT_EQ(LoadReplay(name), ERR_INVALIDFORMAT) << name;
    EXPECT_FALSE(LastLoadChangedGame());
    EXPECT_NE(log.Text().find("the header claims"), std::string::npos) << name;
  }
  EXPECT_EQ(Game()->DumpStateText(false), before);
}

// Saves and loads in memory give what the files give.
TEST_F(SaveGameTest, MemorySavesLoadAsFilesDo) {
  RunFrames(20);
  std::vector<uint8_t> body;
  ASSERT_EQ(SaveGameToMemory(&body), nullptr);
  const std::string before = Game()->DumpStateText(false);
  ASSERT_EQ(SaveGame("s.sav"), nullptr);
  // The file holds the same body compressed.
  const std::vector<uint8_t> plain = ReadPlain("s.sav");
  // Only the sizes are compared here; that both forms hold the same state is shown by loading each
  // of them below.
  ASSERT_EQ(plain.size(), body.size());
  // Moves the game away from the saved state, so that each load has something to restore.
  RunFrames(20);
  ASSERT_EQ(LoadGameFromMemory(body), nullptr);
  Game()->Resume(0);
  EXPECT_EQ(Game()->DumpStateText(false), before);
  RunFrames(20);
  ASSERT_EQ(LoadGame("s.sav"), nullptr);
  Game()->Resume(0);
  EXPECT_EQ(Game()->DumpStateText(false), before);
  std::vector<uint8_t> bad = body;
  // Flipping one bit is certain to change the byte, and the checksum is left as it was, so the
  // body no longer matches it.
  bad[bad.size() / 2] ^= 1;
  EXPECT_EQ(LoadGameFromMemory(bad), ERR_INVALIDFORMAT);
  EXPECT_FALSE(LastLoadChangedGame());
}

}  // namespace
