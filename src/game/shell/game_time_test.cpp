/*
 * Drives GameTime with a hand-stepped clock and checks how real milliseconds become game time,
 * tick by tick. The fixture installs that clock and a private set of game constants, then puts the
 * globals back, since the clock, tick limit and constants are shared by the whole process. Frame
 * tests go through Begin and then Frame, which plays the part of the frame loop; others load a
 * hand-made GameTimeState. Save and GameTimeLoad carry a state through the binary streams. The
 * last tests hang self-rescheduling objects on real thread managers and compare the times at which
 * they ran.
 */
#include "game/shell/game_time.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/hash_ini.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "persist/threadable.h"
#include "storage/hpfs_test_file.h"

namespace {

uint32_t g_gameTimeNow = 0;
// RealTimeClockFn is a plain function pointer that cannot carry state, so the time lives in a
// global that the tests move by hand.
uint32_t GameTimeFakeClock() { return g_gameTimeNow; }

class GameTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gameTimeNow = 0;
    SetRealTimeClock(GameTimeFakeClock);
    SetTickLimit(0);
    // The fixture owns the replacement ini. A test may delete it and install another, because
    // TearDown deletes whatever g_constIni points to by then and restores the saved pointer.
    m_savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
  }
  void TearDown() override {
    delete g_constIni;
    g_constIni = m_savedIni;
    SetRealTimeClock(nullptr);
    SetTickLimit(0);
  }

  // ReadSpeed at 0, Resume, then 50 ms frames as the single-player frame
  // runs them, until `ticks` ticks have started.
  void RunFramesUntilTick(GameTime* t, uint32_t ticks) {
    while (t->GetTickCounter() < ticks) Frame(t);
  }
  // 50 real ms consume up to 60, so a 150 ms tick takes three frames: 60 + 60 + 30. Starting from
  // Begin, the first frame ends the 1 ms tick at real time 1 and starts tick 1 (1..151); the
  // frames at 100, 150 and 200 then consume up to 61, 121 and 151, and tick 2 starts.
  void Frame(GameTime* t) {
    g_gameTimeNow += 50;
    t->Update(g_gameTimeNow);
    if (t->IsTickDone()) t->StartTick(150, 0);
  }
  // ReadSpeed leaves the time paused, so Resume must follow before frames move it. A failing
  // ASSERT_EQ leaves only this helper, and the calling test runs on.
  void Begin(GameTime* t) {
    ASSERT_EQ(t->ReadSpeed(0), nullptr);
    t->Resume();
  }

  CHashIni* m_savedIni = nullptr;
};

TEST_F(GameTimeTest, ReadSpeedSetsTheFirstTickAndPauses) {
  GameTime t;
  EXPECT_EQ(t.State().speed, -1);
  ASSERT_EQ(t.ReadSpeed(500), nullptr);
  const GameTimeState& s = t.State();
  EXPECT_EQ(s.speed, 1000);
  EXPECT_EQ(s.lastReal, 500u);
  EXPECT_EQ(s.consumedReal, 500u);
  EXPECT_EQ(s.tickRealStart, 500u);
  EXPECT_EQ(s.tickRealEnd, 501u);
  EXPECT_EQ(s.tickGameEnd, 1u);
  EXPECT_TRUE(t.IsPaused());
  g_constIni->SetInt("ZNTIME", "GameSpeed", 5000);
  ASSERT_EQ(t.ReadSpeed(0), nullptr);
  // The first game span is speed / 1000, so 5000 gives 5; a result of 0 would be raised to 1.
  EXPECT_EQ(t.State().tickGameEnd, 5u);
}

TEST_F(GameTimeTest, ReadSpeedWithoutTheKeyFails) {
  delete g_constIni;
  g_constIni = new CHashIni(8, 64, nullptr, false);
  GameTime t;
  EXPECT_NE(t.ReadSpeed(0), nullptr);
  // ReadSpeed returns before it stores a speed, so the default -1 stays, although the real-time
  // fields have been set by then.
  EXPECT_EQ(t.State().speed, -1);
}

TEST_F(GameTimeTest, TicksOf150UnitsFollowEachOther) {
  GameTime t;
  Begin(&t);
  // The first tick follows the 1-unit tick that ReadSpeed sets up.
  for (uint32_t k = 1; k <= 12; ++k) {
    RunFramesUntilTick(&t, k);
    // At speed 1000 a 150 ms tick spans 1000 * 150 / 1000 = 150 units, and each tick starts where
    // the last one ended: tick 12 covers 1651..1801.
    EXPECT_EQ(t.State().tickGameStart, 1 + 150 * (k - 1)) << "tick " << k;
    EXPECT_EQ(t.State().tickGameEnd, 1 + 150 * k) << "tick " << k;
  }
}

TEST_F(GameTimeTest, ASlowFrameConsumesAtMost200ms) {
  GameTime t;
  GameTimeState s;
  s.speed = 1000;
  s.tickRealEnd = 1000;
  s.tickGameEnd = 1000;
  t.SetState(s);
  // The frame asks for 1000 * 1.2 = 1200 ms and is cut to 200. The tick maps one ms to one unit,
  // so the answer is also 200.
  EXPECT_EQ(t.Update(1000), 200u);
  EXPECT_EQ(t.GetGameTime(), 200u);
  EXPECT_EQ(t.State().consumedReal, 200u);
  // 100 ms later 120 are consumed, 20 of them backlog: 200 + 120 = 320.
  EXPECT_EQ(t.Update(1100), 320u);
  EXPECT_EQ(t.GetGameTime(), 320u);
}

TEST_F(GameTimeTest, ABacklogOfMoreThanTwoSecondsIsDropped) {
  GameTime t;
  Begin(&t);
  RunFramesUntilTick(&t, 2);  // tick 2: real 151..301, game 151..301
  // A frame 4699 ms late: consumed real time moves 200 ms, to the tick end.
  uint32_t last = t.State().lastReal;
  g_gameTimeNow = last + 4699;
  t.Update(g_gameTimeNow);
  EXPECT_EQ(t.State().consumedReal, t.State().tickRealEnd);
  t.StartTick(150, 0);
  // Real time is 4899 and consumed time 301, a lag of 4598 ms. As that is above 2000, the new tick
  // starts at the current time instead of at 301, while game time carries on from 301.
  EXPECT_EQ(t.State().tickRealStart, g_gameTimeNow);
  EXPECT_EQ(t.State().consumedReal, g_gameTimeNow);
  EXPECT_EQ(t.State().tickGameStart, 301u);
  g_gameTimeNow += 50;
  // With the backlog gone, the 60 ms asked for are cut to the 50 that really passed: 301 + 50 =
  // 351.
  EXPECT_EQ(t.Update(g_gameTimeNow), 351u);
}

TEST_F(GameTimeTest, TheTickLimitHoldsGameTime) {
  GameTime t;
  Begin(&t);
  SetTickLimit(10);
  RunFramesUntilTick(&t, 11);  // tick 11: game 1501..1651, real 1501..1651
  EXPECT_EQ(t.GetGameTime(), 1500u);
  EXPECT_TRUE(t.IsTickLimitReached());
  EXPECT_EQ(g_gameTimeNow, 1550u);
  g_gameTimeNow = 1600;
  // Update still answers the interpolated target, 1501 + 60, but the tick counter of 11 is past
  // the limit of 10, so Advance is not called.
  EXPECT_EQ(t.Update(g_gameTimeNow), 1561u);
  EXPECT_EQ(t.GetGameTime(), 1500u);
}

TEST_F(GameTimeTest, PauseAndResumeGoOnWithoutAJump) {
  GameTime t;
  Begin(&t);
  RunFramesUntilTick(&t, 2);
  while (t.GetGameTime() < 211) Frame(&t);
  ASSERT_EQ(t.GetGameTime(), 211u);
  t.Pause();
  g_gameTimeNow += 50;
  EXPECT_EQ(t.Update(g_gameTimeNow), 211u);  // paused: consumed moves, game time does not
  t.Resume();
  g_gameTimeNow += 50;
  // Resume at real time 300 puts the tick start 60 ms back, at 240, because 60 of its 150 units
  // were played. At 350 the tick is 110 ms old: 151 + 110 = 261, just the 50 ms since Resume.
  EXPECT_EQ(t.Update(g_gameTimeNow), 261u);
}

TEST_F(GameTimeTest, PausedStartTickKeepsTheGameSpan) {
  GameTime t;
  Begin(&t);
  RunFramesUntilTick(&t, 2);
  t.Pause();
  uint32_t gs = t.State().tickGameStart, ge = t.State().tickGameEnd;
  uint32_t re = t.State().tickRealEnd;
  t.StartTick(150, 30);
  EXPECT_EQ(t.State().tickGameStart, gs);
  EXPECT_EQ(t.State().tickGameEnd, ge);
  // The extra 30 ms lengthen the real tick even while paused: 150 + 30 = 180.
  EXPECT_EQ(t.State().tickRealEnd, re + 180);
}

TEST_F(GameTimeTest, ZeroDivisorsAreGuarded) {
  GameTime t;
  Begin(&t);
  t.StartTick(0, 0);  // a 1 ms tick, no game time
  EXPECT_EQ(t.State().tickRealEnd - t.State().tickRealStart, 1u);
  g_gameTimeNow = 10;
  t.Update(g_gameTimeNow);
  // A zero game span while Resume realigns.
  GameTimeState s = t.State();
  // Game time 9 lies past the start of an empty span, so Resume would divide by 5 - 5. CeilMulDiv
  // answers 0 for that, and the tick then starts exactly at the last real time.
  s.tickGameStart = s.tickGameEnd = 5;
  s.gameTime = 9;
  s.consumedReal = 0;
  s.tickRealEnd = 100;
  t.SetState(s);
  t.Resume();
  EXPECT_EQ(t.State().tickRealStart, t.State().lastReal);
}

std::string Save(GameTime* t) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    t->Persist(&save);
    save.Close();
  }
  return bytes;
}

// Null when the load succeeds, else the error carried by the exception. EXPECT_EQ on two const
// char* compares addresses, not text, so callers that expect an error need the very same pointer.
const char* GameTimeLoad(GameTime* t, const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    t->Persist(&load);
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TEST_F(GameTimeTest, SavedGameTimeLoadsAroundTheCurrentRealTime) {
  GameTime t;
  Begin(&t);
  RunFramesUntilTick(&t, 2);
  while (t.GetGameTime() < 211) Frame(&t);
  std::string bytes = Save(&t);
  // Five fields of four bytes each; a field added to or dropped from Persist changes this size.
  ASSERT_EQ(bytes.size(), 20u);
  g_gameTimeNow = 90000;
  GameTime loaded;
  ASSERT_EQ(GameTimeLoad(&loaded, bytes), nullptr);
  const GameTimeState& s = loaded.State();
  EXPECT_EQ(s.speed, 1000);
  EXPECT_EQ(s.gameTime, 211u);
  EXPECT_EQ(s.tickGameStart, 151u);
  EXPECT_EQ(s.tickGameEnd, 301u);
  // 60 of the 150 units were played, so the rebuilt tick starts 60 ms before now and has 90 ms
  // left.
  EXPECT_EQ(s.tickRealStart, 90000u - 60);
  EXPECT_EQ(s.tickRealEnd, 90000u + 90);
  EXPECT_EQ(s.consumedReal, 90000u);
  EXPECT_TRUE(loaded.IsPaused());
}

TEST_F(GameTimeTest, DamagedSavesAreRefused) {
  struct Case {
    uint32_t gameTime, start, end, ticksize;
    const char* error;
  };
  // For 150 ms the widest span allowed is 100000 * 150 / 1000 = 15000 units, which is why an end
  // of 15100 loads from a start of 100 and 15101 does not.
  const Case cases[] = {
      {211, 151, 301, 0, ERR_INVALIDFORMAT},    // no real length
      {0, 0, 0, 150, ERR_INVALIDFORMAT},        // tick game end 0
      {211, 301, 151, 150, ERR_INVALIDFORMAT},  // end below start
      {151, 151, 151, 150, nullptr},            // an empty span loads (e = 0)
      {0, 0, 3000000000u, 150, ERR_INVALIDFORMAT},  // a span no speed reaches in 150 ms
      {0, 100, 15100, 150, nullptr},            // the fastest speed's span loads
      {0, 100, 15101, 150, ERR_INVALIDFORMAT},  // one unit more does not
      {400, 151, 301, 150, ERR_INVALIDFORMAT},  // game time past the tick's end
      {211, 151, 301, 60000, nullptr},          // the longest tick
      {211, 151, 301, 60001, ERR_INVALIDFORMAT},
      {211, 151, 301, 0xD35E9332u, ERR_INVALIDFORMAT},  // more than the clock has run
  };
  for (const Case& c : cases) {
    GameTime source;
    GameTimeState s;
    s.speed = 1000;
    s.gameTime = c.gameTime;
    s.tickGameStart = c.start;
    s.tickGameEnd = c.end;
    // The real start stays 0, so the real end is the tick size that Persist writes.
    s.tickRealEnd = c.ticksize;
    source.SetState(s);
    std::string bytes = Save(&source);
    GameTime loaded;
    GameTimeState before = loaded.State();
    EXPECT_EQ(GameTimeLoad(&loaded, bytes), c.error) << c.gameTime << " " << c.end;
    if (c.error) {
      // The saved speed is 1000 and is read first, so a refused load that had already written into
      // the object would show here.
      EXPECT_EQ(loaded.State().speed, before.speed);
    }
  }
  GameTime t;
  // Three bytes do not fill even the first four-byte field, so the load fails before the state is
  // replaced.
  const char* truncated = GameTimeLoad(&t, std::string("\xE8\x03\x00", 3));
  EXPECT_NE(truncated, nullptr);
  EXPECT_EQ(t.State().speed, -1);
}

// A clock that has run for less than the saved tick's played part: the tick
// starts at the clock's zero instead of wrapping round to the clock's end,
// and game time goes on from there.
TEST_F(GameTimeTest, ALoadJustAfterTheClockStartsDoesNotWrap) {
  GameTimeState s;
  s.speed = 1000;
  s.gameTime = 290;
  s.tickGameStart = 151;
  s.tickGameEnd = 301;
  s.tickRealEnd = 150;
  GameTime source;
  source.SetState(s);
  const std::string bytes = Save(&source);
  g_gameTimeNow = 20;  // 139 of the tick's 150 ms were played
  GameTime loaded;
  ASSERT_EQ(GameTimeLoad(&loaded, bytes), nullptr);
  EXPECT_EQ(loaded.State().tickRealStart, 0u);
  EXPECT_EQ(loaded.State().tickRealEnd, 150u);
  loaded.Resume();
  EXPECT_LE(loaded.State().tickRealStart, g_gameTimeNow);
  // Targets below 290 leave game time where it is until the tick catches up. Twenty frames bring
  // real time to 1020, which maps to 151 + 1020 = 1171.
  for (int i = 0; i < 20; ++i) Frame(&loaded);
  EXPECT_GT(loaded.GetGameTime(), 301u);
  EXPECT_LT(loaded.GetGameTime(), 1500u);
}

TEST_F(GameTimeTest, ReadSpeedKeepsTheSpeedAGameCanRun) {
  // Both ends of the clamp: 0 and -5 become 1, and anything above kMaxGameSpeed becomes
  // kMaxGameSpeed.
  for (auto [ini, speed] : {std::pair{0, 1}, {-5, 1}, {200000, kMaxGameSpeed}, {2000000000, kMaxGameSpeed}}) {
    g_constIni->SetInt("ZNTIME", "GameSpeed", ini);
    GameTime t;
    ASSERT_EQ(t.ReadSpeed(0), nullptr);
    EXPECT_EQ(t.State().speed, speed) << ini;
  }
}

TEST_F(GameTimeTest, DumpText) {
  GameTime t;
  GameTimeState s;
  s.speed = 1000;
  s.gameTime = 0x1234;
  s.tickGameStart = 0x1200;
  s.tickGameEnd = 0x1296;
  s.paused = 1;
  t.SetState(s);
  // Speed and paused print in decimal, the three game times as eight hex digits with leading
  // zeros.
  EXPECT_EQ(t.DumpText(),
            "\n[GAMETIME]\ngamespeed = 1000\ngametime = 00001234\ngametimetickstart = 00001200\n"
            "gametimetickend = 00001296\npaused = 1\n");
}

// An object that reschedules itself and records the game times it ran at.
class Ticker : public CZNThreadable {
 public:
  Ticker(ThreadManager* m, uint32_t every) : CZNThreadable(m, false, false), m_every(every) {
    AllocThreadSlots();
    Schedule(1, every);
  }
  void OnThread(ThreadRecord* r) override {
    runs.push_back(GetThreadManager()->GetCurrentTime());
    RescheduleThread(r, m_every);
  }
  std::vector<uint32_t> runs;

 private:
  uint32_t m_every;
};

TEST_F(GameTimeTest, AdvanceRunsBothManagersUnitByUnit) {
  // The managers are declared before the tickers that point to them, so they are destroyed after
  // them.
  ThreadManager local(1000, 32), sync(1000, 32);
  GameTime t;
  t.SetThreadManagers(&local, &sync);
  Ticker a(&local, 7), b(&sync, 10);
  t.Advance(30);
  EXPECT_EQ(t.GetGameTime(), 30u);
  EXPECT_EQ(a.runs, (std::vector<uint32_t>{7, 14, 21, 28}));
  // The target unit itself is run, hence the entry at 30.
  EXPECT_EQ(b.runs, (std::vector<uint32_t>{10, 20, 30}));
  t.Advance(20);  // never backwards
  EXPECT_EQ(t.GetGameTime(), 30u);
}

// Threads that reschedule themselves at seeded random intervals, some of
// them long: Advance across millions of units runs exactly what stepping
// both managers unit by unit (local first) runs, at the same times, and a
// stretch of three billion units with nothing due is crossed at once.
class Jumper : public CZNThreadable {
 public:
  Jumper(ThreadManager* m, uint32_t seed, std::vector<std::pair<uint32_t, uint32_t>>* log)
      : CZNThreadable(m, false, false), m_state(seed), m_log(log) {
    AllocThreadSlots();
    Schedule(1, Interval());
  }
  void OnThread(ThreadRecord* r) override {
    // The state is logged before the next draw, so it is the one that gave the interval just ended
    // and it tells the jumpers apart in the shared log.
    m_log->emplace_back(GetThreadManager()->GetCurrentTime(), m_state);
    RescheduleThread(r, Interval());
  }

 private:
  uint32_t Interval() {
    // The product wraps in 32 bits, so a seed gives the same sequence in both runs.
    m_state = m_state * 1664525u + 1013904223u;
    const uint32_t kind = (m_state >> 28) % 4;
    // A quarter of the draws give 1..3 units, a quarter 1..900, and half 1..400000, which mostly
    // exceed kBulkSpan. The added 1 rules out a zero interval.
    return kind == 0 ? 1 + (m_state >> 8) % 3 : kind == 1 ? 1 + (m_state >> 8) % 900 : 1 + (m_state >> 8) % 400000;
  }
  uint32_t m_state;
  std::vector<std::pair<uint32_t, uint32_t>>* m_log;
};

TEST_F(GameTimeTest, AdvanceAcrossLongStretchesRunsWhatUnitStepsRun) {
  constexpr uint32_t kEnd = 3000000;
  std::vector<std::pair<uint32_t, uint32_t>> fast, plain;
  {
    ThreadManager local(1000, 32), sync(1000, 32);
    Jumper a(&local, 1, &fast), b(&sync, 2, &fast), c(&sync, 3, &fast);
    GameTime t;
    t.SetThreadManagers(&local, &sync);
    // The strides fall on both sides of kBulkSpan: 5 and 1 unit use only NextEventTime, while 1195
    // and more also scan the records' target times.
    for (uint32_t to : {5u, 1200u, 900000u, 900001u, kEnd}) t.Advance(to);
    EXPECT_EQ(t.GetGameTime(), kEnd);
  }
  {
    ThreadManager local(1000, 32), sync(1000, 32);
    Jumper a(&local, 1, &plain), b(&sync, 2, &plain), c(&sync, 3, &plain);
    for (uint32_t g = 1; g <= kEnd; ++g) {
      local.RunUntil(g);
      sync.RunUntil(g);
    }
  }
  // Two nearly empty logs would match without proving anything.
  ASSERT_GT(plain.size(), 50u);
  EXPECT_EQ(fast, plain);

  ThreadManager sync(1000, 32);
  Ticker rare(&sync, 1000000000);
  GameTime t;
  t.SetThreadManagers(nullptr, &sync);
  // The target is beyond the signed 32-bit range, so this also holds the comparisons to unsigned
  // arithmetic. Game time jumps to one unit before a due time and then steps onto it.
  t.Advance(3000000000u);
  EXPECT_EQ(rare.runs, (std::vector<uint32_t>{1000000000u, 2000000000u, 3000000000u}));
}

}  // namespace
