#include "game/shell/game_time.h"

#include <cstdio>

#include "foundation/file.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/gameplay/feeder.h"
#include "game/shell/cmd_pump.h"
#include "os/time.h"
#include "persist/persist_stream.h"
#include "persist/thread_manager.h"

DM_DEFINE_CLASS(GameTime)

namespace {

RealTimeClockFn g_clock = nullptr;
uint32_t g_tickLimit = 0;

// ceil(a * b / d) in 32 bits; 0 when d is 0.
uint32_t CeilMulDiv(uint32_t a, uint32_t b, uint32_t d) {
  if (d == 0) return 0;
  uint32_t p = a * b;
  return p / d + (p % d ? 1u : 0u);
}

// How long a stretch must be before the records' target times are scanned
// for a jump.
constexpr uint32_t kBulkSpan = 1000;

// The next recorded tick's time when it lies after `now` and below `limit`,
// else `limit`.
uint32_t NextReplayTime(const CZNReplayRecord* replay, const CZNCmdPump* pump, uint32_t now, uint32_t limit) {
  if (!replay || !pump || replay->currentTick < 0 ||
      static_cast<size_t>(replay->currentTick) >= replay->ticks.size())
    return limit;
  const uint32_t at = static_cast<uint32_t>(replay->ticks[replay->currentTick]->tickExecTime);
  return at > now && at < limit ? at : limit;
}

}  // namespace

void SetRealTimeClock(RealTimeClockFn fn) { g_clock = fn; }
uint32_t RealTimeNow() { return g_clock ? g_clock() : os::TickCountMs(); }
uint32_t GetTickLimit() { return g_tickLimit; }
void SetTickLimit(uint32_t limit) { g_tickLimit = limit; }

void GameTime::SetThreadManagers(ThreadManager* local, ThreadManager* sync) {
  m_local = local;
  m_sync = sync;
}

void GameTime::SetReplay(CZNReplayRecord* record, CZNCmdPump* pump) {
  m_replay = record;
  m_replayPump = pump;
}

const char* GameTime::ReadSpeed(uint32_t now) {
  m_s.lastReal = m_s.consumedReal = m_s.tickRealStart = now;
  m_s.tickRealEnd = now + 1;
  int32_t speed = 0;
  const char* err = g_constIni ? g_constIni->GetInt("ZNTIME", "GameSpeed", &speed) : ERR_NOTFOUND;
  if (err) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Can't read GameSpeed from GameConstants file\n");
    return err;
  }
  // The speeds a game can run at (as every later speed change keeps them).
  m_s.speed = speed < 1 ? 1 : speed > kMaxGameSpeed ? kMaxGameSpeed : speed;
  m_s.gameTime = m_s.tickGameStart = 0;
  uint32_t first = static_cast<uint32_t>(m_s.speed) / 1000;
  m_s.tickGameEnd = first ? first : 1;
  m_s.paused = 1;
  return nullptr;
}

void GameTime::StartTick(uint32_t length, uint32_t extra) {
  // A tick of no real length would make Update divide by zero.
  if (length + extra == 0) length = 1;
  ++m_s.tickCounter;
  if (m_s.lastReal - m_s.consumedReal > 2000) {
    m_s.tickRealStart = m_s.consumedReal = m_s.lastReal;
  } else {
    m_s.tickRealStart = m_s.tickRealEnd;
  }
  m_s.tickRealEnd = m_s.tickRealStart + length + extra;
  if (!m_s.paused) {
    m_s.tickGameStart = m_s.tickGameEnd;
    m_s.tickGameEnd += static_cast<uint32_t>(m_s.speed) * length / 1000;
  }
}

uint32_t GameTime::Update(uint32_t now) {
  uint32_t advance = (now * 120 - m_s.lastReal * 120) / 100;
  uint32_t c = m_s.consumedReal + advance;
  if (c > m_s.consumedReal + 200) c = m_s.consumedReal + 200;
  if (c > now) c = now;
  if (c > m_s.tickRealEnd) c = m_s.tickRealEnd;
  m_s.consumedReal = c;
  m_s.lastReal = now;
  if (m_s.paused) return m_s.gameTime;
  uint32_t realSpan = m_s.tickRealEnd - m_s.tickRealStart;
  uint32_t target = m_s.tickGameStart;
  if (realSpan)
    target += (m_s.tickGameEnd - m_s.tickGameStart) * (c - m_s.tickRealStart) / realSpan;
  if (target < m_s.tickGameStart) {
    target = m_s.tickGameStart;
  } else if (target > m_s.tickGameEnd - 1) {
    target = m_s.tickGameEnd - 1;
  }
  if (target < m_s.gameTime) return target;
  if (g_tickLimit == 0 || m_s.tickCounter <= g_tickLimit) Advance(target);
  return target;
}

void GameTime::StepOneUnit() {
  ++m_s.gameTime;
  if (m_local) m_local->RunUntil(m_s.gameTime);
  if (m_sync) m_sync->RunUntil(m_s.gameTime);
  if (!m_replay || !m_replayPump) return;
  while (m_replay->currentTick >= 0 &&
         static_cast<size_t>(m_replay->currentTick) < m_replay->ticks.size() &&
         m_replay->ticks[m_replay->currentTick]->tickExecTime ==
             static_cast<int32_t>(m_s.gameTime)) {
    int32_t before = m_replay->currentTick;
    m_replayPump->PlayRecordedTick();
    if (m_replay->currentTick == before) break;  // the pump refused it
  }
}

uint32_t GameTime::NextEventTime(uint32_t limit) const {
  uint32_t next = limit;
  for (const ThreadManager* manager : {m_local, m_sync}) {
    if (manager) next = manager->NextBusyTime(m_s.gameTime + 1, next);
  }
  return NextReplayTime(m_replay, m_replayPump, m_s.gameTime, next);
}

void GameTime::StepTo(uint32_t target) {
  // Stepping unit by unit walks both managers at every unit. The units
  // before the next time at which either could run a record (a time whose
  // bucket holds one) or a recorded tick is due would run nothing, so game
  // time and both managers' clocks move to just before it at once. Across
  // a long stretch the records' own target times are looked up as well (at
  // most once per kBulkSpan units, so the scans cost no more than the
  // steps): a record due in an hour shares its bucket with the times
  // between.
  bool scanned = false;
  uint32_t scannedAt = 0;
  auto jumpTo = [&](uint32_t next) {
    if (next <= m_s.gameTime + 1) return;
    m_s.gameTime = next - 1;
    if (m_local) m_local->RunUntil(m_s.gameTime);
    if (m_sync) m_sync->RunUntil(m_s.gameTime);
  };
  while (m_s.gameTime < target) {
    if (target - m_s.gameTime > kBulkSpan && (!scanned || m_s.gameTime - scannedAt >= kBulkSpan)) {
      scanned = true;
      scannedAt = m_s.gameTime;
      uint32_t next = target;
      for (const ThreadManager* manager : {m_local, m_sync}) {
        if (manager) next = manager->NextTargetTime(m_s.gameTime, next);
      }
      jumpTo(NextReplayTime(m_replay, m_replayPump, m_s.gameTime, next));
    }
    jumpTo(NextEventTime(target));
    StepOneUnit();
  }
}

void GameTime::Advance(uint32_t target) {
  // The feeder beats right after the step of game time next_tick + 1,
  // while its next_tick lies between the current time and the target; a
  // feeder whose next_tick fell behind waits.
  while (m_s.gameTime < target) {
    CZNFeeder* feeder = GetCurrentFeeder();
    const uint32_t next = feeder ? feeder->NextTick() : 0;
    if (!feeder || next < m_s.gameTime || next >= target) {
      StepTo(target);
      break;
    }
    StepTo(next + 1);
    if (GetCurrentFeeder() == feeder) feeder->Tick();
  }
}

void GameTime::Resume() {
  m_s.paused = 0;
  if (m_s.consumedReal >= m_s.tickRealEnd) {
    m_s.tickRealStart += m_s.lastReal - m_s.tickRealEnd;
    m_s.consumedReal = m_s.tickRealEnd = m_s.lastReal;
    return;
  }
  m_s.consumedReal = m_s.lastReal;
  uint32_t f = 0;
  uint32_t realLength = m_s.tickRealEnd - m_s.tickRealStart;
  if (m_s.tickGameStart < m_s.gameTime) {
    f = CeilMulDiv(m_s.gameTime - m_s.tickGameStart, realLength,
                   m_s.tickGameEnd - m_s.tickGameStart);
    if (f > realLength) f = realLength;
  }
  // The tick cannot have started before the clock's zero.
  if (f > m_s.lastReal) f = m_s.lastReal;
  m_s.tickRealEnd = m_s.tickRealEnd + m_s.lastReal - m_s.tickRealStart - f;
  m_s.tickRealStart = m_s.lastReal - f;
}

bool GameTime::IsTickLimitReached() const {
  return g_tickLimit != 0 && m_s.tickCounter > g_tickLimit;
}

void GameTime::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "GameTime");
  // Loaded values are checked before any field changes.
  GameTimeState s = m_s;
  uint32_t ticksize = s.tickRealEnd - s.tickRealStart;
  stream->PersistLong(&s.speed, "speed");
  stream->PersistDword(&s.gameTime, "gametime");
  stream->PersistDword(&s.tickGameStart, "gametimetickstart");
  stream->PersistDword(&s.tickGameEnd, "gametimetickend");
  stream->PersistDword(&ticksize, "ticksize");
  if (!stream->IsLoading()) return;
  // Only what a game can reach: a tick of at most kMaxTickRealLength real
  // ms, a tick's game span of at most what the fastest speed makes of it,
  // and game time not past the tick's end (Update stops it before).
  const uint64_t maxSpan = uint64_t(kMaxGameSpeed) * ticksize / 1000;
  if (ticksize == 0 || ticksize > kMaxTickRealLength || s.tickGameEnd == 0 || s.tickGameEnd < s.tickGameStart ||
      s.tickGameEnd - s.tickGameStart > maxSpan || s.gameTime > s.tickGameEnd)
    throw CZNPersistException(ERR_INVALIDFORMAT);
  uint32_t e = 0;
  if (s.tickGameStart < s.gameTime) {
    e = CeilMulDiv(ticksize, s.gameTime - s.tickGameStart, s.tickGameEnd - s.tickGameStart);
    if (e > ticksize) e = ticksize;
  }
  uint32_t now = RealTimeNow();
  // The tick cannot have started before the clock's zero (a clock that has
  // run for less than a tick): what of it was already played is cut there.
  if (e > now) e = now;
  s.lastReal = s.consumedReal = now;
  s.tickRealStart = now - e;
  s.tickRealEnd = now + ticksize - e;
  s.paused = 1;
  m_s = s;
}

std::string GameTime::DumpText() const {
  char text[256];
  std::snprintf(text, sizeof(text),
                "\n[GAMETIME]\ngamespeed = %d\ngametime = %08x\ngametimetickstart = %08x\n"
                "gametimetickend = %08x\npaused = %d\n",
                m_s.speed, m_s.gameTime, m_s.tickGameStart, m_s.tickGameEnd,
                static_cast<int32_t>(m_s.paused));
  return text;
}

const char* GameTime::Dump(CFile* file) const {
  std::string text = DumpText();
  return file->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
}
