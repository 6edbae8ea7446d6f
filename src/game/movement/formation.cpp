/*
 * Runs a hero's formation through its life: joining and leaving, marching, timing, saving and
 * loading. Membership changes mark the shape stale; UpdateMove then has it rebuilt and sends the
 * newly placed units off with "form_move". ChangeDest or ChangeDestObj must find a route before
 * CreateNextSample can step the sample point along it, lay the shape there and work out when the
 * units should arrive. The marching speed is cached and counts as stale while minUnit or maxUnit
 * is null. A file-level list holds the formations: the constructor and PersistFormations add to
 * it, the destructor takes its object out.
 */
#include "game/movement/formation.h"

#include <algorithm>
#include <cstdio>

#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/map/class_props.h"
#include "game/map/running_game.h"
#include "game/movement/formation_class.h"
#include "game/movement/path_retry.h"
#include "game/objects/cmd.h"
#include "game/objects/hero.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNFormObj)

namespace {

std::vector<CZNFormObj*> g_formations;

const char* ClassIdOf(const CZNUnit* u) {
  const CZNScriptClass* c = u ? u->GetScriptClass() : nullptr;
  return c ? ScriptClassId(c).c_str() : "";
}

int32_t SyncGameTime() {
  return int32_t(GetRunningGameTime());
}

// A formation missing from the list only has its flag cleared. The destructor relies on this,
// because PersistFormations may already have dropped the object from the list.
void Unlist(CZNFormObj* f) {
  auto it = std::find(g_formations.begin(), g_formations.end(), f);
  if (it != g_formations.end()) g_formations.erase(it);
  f->listed = false;
}

}  // namespace

const std::vector<CZNFormObj*>& GetFormationList() { return g_formations; }

// The loop ends because the destructor calls Unlist, which shortens the list by one each round.
void ClearFormationList() {
  while (!g_formations.empty()) delete g_formations.back();
}

CZNFormObj::CZNFormObj(CZNUnit* h, const char* className, int32_t dist, int32_t chaos)
    : hero(h), shapeDist(dist), shapeChaos(chaos) {
  if (hero) {
    traceLog = nullptr;
    // Must come before the new lock is stored. LeaveAnyFormation finds the old formation through
    // formLock, so overwriting that first would leave the old slot pointing at a unit that no
    // longer knows it.
    hero->LeaveFormation();
    heroLock = new TZNFormLock{hero, this, {-1, -1}, {0, 0}, nullptr};
    hero->formLock = heroLock;
    hero->heroFormation = this;
    sampleDir = TPoint{hero->GetDirX(), hero->GetDirY()};
  }
  cls = (g_formationClasses && className) ? g_formationClasses->Find(className) : nullptr;
  g_formations.push_back(this);
  listed = true;
}

CZNFormObj::~CZNFormObj() {
  delete samplePath;
  samplePath = nullptr;
  for (TZNFormLock* l : locks) {
    // The pointer is cleared only if it still names this lock, so a unit that meanwhile got
    // another lock keeps it. The hero's lock below follows the same rule.
    if (l->unit && l->unit->formLock == l) l->unit->formLock = nullptr;
    delete l;
  }
  locks.clear();
  if (heroLock) {
    if (hero && hero->formLock == heroLock) hero->formLock = nullptr;
    delete heroLock;
  }
  if (hero && hero->heroFormation == this) hero->heroFormation = nullptr;
  Unlist(this);
}

// --- Membership ---

void CZNFormObj::AddUnit(CZNUnit* unit) {
  // A hero leads its own formation and joins no other.
  if (!unit || unit == hero || unit->heroFormation) return;
  Trace("CZNFormObj :: AddUnit - %u(%s)\n", uint32_t(unit->handle), ClassIdOf(unit));
  // Leaving first keeps a unit in one place at a time. A unit already waiting here or holding a
  // slot here is taken out by RemoveUnit, so it cannot stand in pending twice.
  unit->LeaveFormation();
  pending.push_back(unit);
  rebuildFlag = 1;
  // The newcomer changes the average speed; null pointers make the next speed query recalculate
  // it.
  minUnit = maxUnit = nullptr;
}

void CZNFormObj::RemoveUnit(CZNUnit* unit) {
  if (!unit) return;
  Trace("CZNFormObj :: RemoveUnit - %u(%s)\n", uint32_t(unit->handle), ClassIdOf(unit));
  TZNFormLock* lock = unit->formLock;
  // For the hero, whose lock is kept outside the list, and for a unit locked elsewhere this search
  // fails, and pending is tried instead.
  auto it = lock ? std::find(locks.begin(), locks.end(), lock) : locks.end();
  if (it != locks.end()) {
    locks.erase(it);
    unitsAlive -= 1;
    // Counts departures of locked units in general, not deaths alone: a unit that joins another
    // formation passes through here too.
    unitsDied += 1;
  } else {
    auto p = std::find(pending.begin(), pending.end(), unit);
    if (p != pending.end()) pending.erase(p);
  }
  // Forgetting the slowest or fastest unit avoids a pointer to a unit that has left, and also
  // makes the next speed query recalculate.
  if (minUnit == unit) minUnit = nullptr;
  if (maxUnit == unit) maxUnit = nullptr;
  // The hero's own lock stays with its formation.
  if (lock && lock->formation == this && lock != heroLock) {
    delete lock;
    unit->formLock = nullptr;
  }
  unit->SetPath(nullptr);
  rebuildFlag = 1;
}

void CZNFormObj::SetShapeClass(const char* name) {
  Trace("CZNFormObj :: SetShapeClass - %s\n", name ? name : "");
  CZNFormationClass* c = (g_formationClasses && name) ? g_formationClasses->Find(name) : nullptr;
  if (!c) {
    // A formation without a class could not be rebuilt: keep the old one.
    GetLog()->Write("Unknown formation class '%s'; the formation keeps its class\n", name ? name : "");
    return;
  }
  cls = c;
  rebuildFlag = 1;
}

void LeaveAnyFormation(CZNUnit* unit) {
  if (!unit) return;
  if (TZNFormLock* l = unit->formLock) {
    if (l->formation && l != l->formation->heroLock) l->formation->RemoveUnit(unit);
    return;
  }
  // A unit without a lock can still be waiting for a rebuild, and only the pending lists know
  // that. The return directly after RemoveUnit is enough because AddUnit lets a unit wait in one
  // formation only.
  for (CZNFormObj* f : g_formations) {
    if (std::find(f->pending.begin(), f->pending.end(), unit) != f->pending.end()) {
      f->RemoveUnit(unit);
      return;
    }
  }
}

// --- Queries ---

TPoint CZNFormObj::GetCenter() const {
  // Before the first sample of a march sampleCenter is just the hero's position when the order was
  // given, so the hero's current position is answered instead.
  if (sampleNum != 0) return sampleCenter;
  return hero ? hero->GetSmoothPos() : TPoint{-1, -1};
}

int32_t CZNFormObj::GetRadius() const {
  if (!locks.empty() && radius != 0) return radius;
  return hero ? hero->GetClassRadius() : 0;
}

TPoint CZNFormObj::GetDest() const {
  if (samplePath) {
    TPoint d;
    samplePath->GetDest(&d);
    return d;
  }
  return sampleCenter;
}

TPoint CZNFormObj::GetArmyCentroid() const {
  // The sums are 64-bit so that adding many map coordinates cannot overflow. The hero is not
  // counted, and an army without other units answers (0, 0).
  int64_t sx = 0, sy = 0, n = 0;
  auto add = [&](const CZNUnit* u) {
    const TPoint p = u->GetSmoothPos();
    sx += p.x;
    sy += p.y;
    ++n;
  };
  for (const TZNFormLock* l : locks)
    if (l->unit) add(l->unit);
  for (const CZNUnit* u : pending) add(u);
  if (n == 0) return TPoint{0, 0};
  return TPoint{int32_t(sx / n), int32_t(sy / n)};
}

// Appends to the caller's vector without clearing it. The hero comes first, then the slots in list
// order, then the pending units; slots without a unit are skipped.
void CZNFormObj::GetUnits(std::vector<CZNUnit*>* out, int32_t which) const {
  if (which == 0 || which == 1) {
    if (hero) out->push_back(hero);
    for (const TZNFormLock* l : locks)
      if (l->unit) out->push_back(l->unit);
  }
  if (which == 0 || which == 2) out->insert(out->end(), pending.begin(), pending.end());
}

// --- Movement ---

void CZNFormObj::GiveFormMove(CZNUnit* unit) {
  // When GiveCommand answers 0 the command was not taken over, and it is deleted here.
  CZNCmd* c = CreateCommand(unit, "form_move", 0, CmdArgs());
  // The scripted object's form: a unit's own GiveCommand would take it out
  // of its hero's army.
  if (c && !unit->CZNScriptObj::GiveCommand(c, true)) delete c;
}

void CZNFormObj::StopFormMoves() {
  for (TZNFormLock* l : locks) {
    CZNUnit* u = l->unit;
    // Units busy with some other method keep their order and their path; only those marching with
    // the formation are halted.
    if (!u || u->GetMethod() != "form_move") continue;
    u->SetPath(nullptr);
    u->StopScript(0, true, false);
  }
}

int32_t CZNFormObj::ChangeDest(int32_t x, int32_t y, int32_t range, int32_t minrange, int32_t lockArg) {
  Trace("CZNFormObj :: ChangeDest - pt: %d,%d  range: %d  minrange: %d\n", x, y, range, minrange);
  sampleCenter = hero ? hero->GetSmoothPos() : TPoint{-1, -1};
  shouldLock = lockArg;
  // Restarts the sample count, so GetCenter follows the hero again and CreateNextSample can tell a
  // march that never got a first sample from one that has ended.
  sampleNum = 0;
  blockingGate = 0xFFFF;
  Trace("sample initial center - pt: %d,%d\n", sampleCenter.x, sampleCenter.y);
  if (!samplePath) samplePath = new CZNPathRetry(nullptr);
  if (samplePath->SetDest(0, x, y, range, minrange, this, 1)) {
    Trace("formation path length is %d\n", samplePath->GetRemaining());
    Trace("formation path type is %d\n", samplePath->kind);
    pathLive = 1;
    AllUnitsRunScript("form_move");
    return 1;
  }
  pathLive = 0;
  Trace("unable to change dest for the formation path!\n");
  // The orders are stopped before the path goes. With samplePath null, UpdateMove and
  // CreateNextSample return at once and GetDest falls back to sampleCenter.
  StopFormMoves();
  delete samplePath;
  samplePath = nullptr;
  Trace("unable to change dest - returning\n");
  return 0;
}

// Works like ChangeDest, with the same resets and the same cleanup on failure, but the route leads
// to a unit instead of a map point.
int32_t CZNFormObj::ChangeDestObj(CZNUnit* target, int32_t range, int32_t minrange, int32_t lockArg) {
  sampleCenter = hero ? hero->GetSmoothPos() : TPoint{-1, -1};
  shouldLock = lockArg;
  sampleNum = 0;
  blockingGate = 0xFFFF;
  if (!samplePath) samplePath = new CZNPathRetry(nullptr);
  if (samplePath->SetDestObject(0, target, range, minrange, this, 1)) {
    pathLive = 1;
    AllUnitsRunScript("form_move");
    return 1;
  }
  pathLive = 0;
  StopFormMoves();
  delete samplePath;
  samplePath = nullptr;
  Trace("unable to change dest - returning\n");
  return 0;
}

void CZNFormObj::AllUnitsRunScript(const char* method) {
  Trace("CZNFormObj :: AllUnitsRunScript - unit_form_move.vs\n");
  // A copy: an order may take a unit out of the formation.
  const std::vector<TZNFormLock*> list = locks;
  for (TZNFormLock* l : list) {
    CZNUnit* u = l->unit;
    if (!u) continue;
    u->SetPath(nullptr);
    // Marks the slot as unplaced, so a map point from the previous march is not taken for a
    // current one.
    l->sample = TPoint{-1, -1};
    CZNCmd* c = CreateCommand(u, method, 0, CmdArgs());
    if (c && !u->CZNScriptObj::GiveCommand(c, true)) delete c;
  }
}

int32_t CZNFormObj::CreateNextSample() {
  Trace("CZNFormObj :: CreateNextSample\n");
  Trace("CZNFormObj :: UpdateMinSpeed\n");
  if (!minUnit || !maxUnit) RecalcMinSpeed();
  if (!samplePath) return 0;
  const TPoint old = sampleCenter;
  TPoint next = sampleCenter;
  int32_t duration = 0;
  const int32_t got = samplePath->NextPoint(&next, &duration);
  // A point equal to the old one counts as the end as well. This also guarantees that step below
  // is not (0, 0), which PlaceSample requires of its direction.
  if (!got || (next.x == old.x && next.y == old.y)) {
    // No sample was placed on this march, so the units still wait for slots and their orders are
    // ended. After at least one sample they may finish walking to the slots they have.
    if (sampleNum == 0) StopFormMoves();
    Trace("Sample path finished!\n");
    pathLive = 0;
    return 0;
  }
  sampleCenter = next;
  samplePath->Advance();
  if (samplePath->inner) {
    if (samplePath->inner->GetRemaining() == 0) samplePath->RecastPathfind(sampleCenter);
    // No route left after the recast: the march has ended.
    pathLive = (samplePath->inner && samplePath->inner->GetRemaining() != 0) ? 1 : 0;
  } else {
    pathLive = 1;
  }
  const TPoint step{sampleCenter.x - old.x, sampleCenter.y - old.y};
  // A negative dot product means a turn of more than 90 degrees. With the old direction (10, 0)
  // and a step of (-3, 5) it is -30, so units are matched to slots anew. The test needs the old
  // sampleDir and must precede the assignment below.
  if (int64_t(sampleDir.x) * step.x + int64_t(sampleDir.y) * step.y < 0) {
    Trace("Reassign forced because of too radical change in direction\n");
    reassignFlag = 1;
  }
  sampleDir = step;
  PlaceSample(sampleCenter, step);
  sampleNum += 1;
  // Comes last because the arrival times depend on the slot points laid by PlaceSample and on
  // pathLive as settled above.
  UpdateSampleTime();
  return 1;
}

void CZNFormObj::RebuildAndOrder() {
  Trace("CZNFormObj :: UpdateRebuild\n");
  // The waiting units are noted before the rebuild gives them slots. Afterwards only those that
  // really hold a lock here are ordered to march; the others in the formation already have their
  // orders.
  const std::vector<CZNUnit*> joined = pending;
  RebuildShape();
  for (CZNUnit* u : joined)
    if (u->formLock && u->formLock->formation == this) GiveFormMove(u);
}

void CZNFormObj::UpdateMove() {
  Trace("CZNFormObj :: UpdateMove\n");
  if (!samplePath) return;
  // Read once before the rebuild, so the branch below still knows that one was asked for.
  const int32_t r = rebuildFlag;
  if (r) RebuildAndOrder();
  // In mid-march the new shape is laid at the current sample without advancing, and the members'
  // paths are recast because their slots may have moved. Otherwise only the matching of units to
  // slots is updated.
  if (sampleNum > 0 && r) {
    PlaceSample(sampleCenter, sampleDir);
    const std::vector<TZNFormLock*> list = locks;
    for (TZNFormLock* l : list) {
      CZNUnit* u = l->unit;
      if (!u) continue;
      if (auto* p = KindOf<CZNPathRetry>(u->GetPath())) p->RecastPathfind(TPoint{-1, -1});
    }
  } else {
    UpdateReassign();
  }
}

void CZNFormObj::RecalcMinSpeed() {
  Trace("CZNFormObj :: RecalcMinSpeed\n");
  if (!hero) return;
  int32_t sh = 0, th = 0;
  hero->GetWalkStep(&sh, &th);
  // A step of no duration would divide by zero: it counts as 1.
  if (th == 0) th = 1;
  minUnit = maxUnit = hero;
  int32_t smin = sh, tmin = th, smax = sh, tmax = th;
  // The hero is added here and again in the loop, since GetUnits lists it too; count is therefore
  // one more than the list. The hero thus weighs double in the average. Float addition depends on
  // order, so the order of GetUnits is part of the result.
  float sum = float(sh) / float(th);
  std::vector<CZNUnit*> units;
  GetUnits(&units, 0);
  for (CZNUnit* u : units) {
    int32_t s = 0, t = 0;
    u->GetWalkStep(&s, &t);
    if (u == hero && t == 0) t = 1;
    // Compares speeds by cross-multiplying, without division. With 40 per 10 as slowest so far and
    // a unit of 10 per 10, 10 * 40 = 400 exceeds 10 * 10 = 100, so the unit is slower. The fastest
    // is found the same way with the sign turned.
    if (smin == 0 || int64_t(t) * smin > int64_t(s) * tmin) {
      minUnit = u;
      smin = s;
      tmin = t;
    }
    if (smax == 0 || int64_t(t) * smax < int64_t(s) * tmax) {
      maxUnit = u;
      smax = s;
      tmax = t;
    }
    if (t != 0) sum += float(s) / float(t);
  }
  const int32_t count = int32_t(units.size()) + 1;
  minDuration = int32_t((int64_t(tmin) + tmax) / 2);
  const float stepF = sum / float(count) * float(minDuration);
  minStep = int32_t(stepF);
  // Caps the march at one and a half times the slowest unit's speed. A hero of 40 per 10 and a
  // unit of 10 per 10 average (4 + 4 + 1) / 3 = 3, giving 30 per 10; 30 * 10 = 300 exceeds 150, so
  // the result is 15 per 10.
  if (int64_t(minStep) * tmin > (int64_t(3) * minDuration * smin) / 2) {
    minStep = int32_t((int64_t(3) * smin) / 2);
    minDuration = tmin;
  }
}

void CZNFormObj::UpdateMinSpeed(int32_t force) {
  Trace("CZNFormObj :: UpdateMinSpeed\n");
  if (force || !minUnit || !maxUnit) RecalcMinSpeed();
}

void CZNFormObj::UpdateSampleTime() {
  Trace("CZNFormObj :: UpdateMinSpeed\n");
  if (!minUnit || !maxUnit) RecalcMinSpeed();
  // While the route goes on, 133 is taken off each distance, so the sample ends before the units
  // have fully reached their slots. On the last stretch the full distance counts.
  const int64_t back = IsPathLive() ? 133 : 0;
  // A marching speed of no step would divide by zero: it counts as 1.
  const int64_t step = minStep == 0 ? 1 : minStep;
  const int32_t now = SyncGameTime();
  auto arrival = [&](const CZNUnit* u, const TZNFormLock* l) -> int64_t {
    const TPoint p = u->GetEffectivePos();
    const int64_t dx = int64_t(p.x) - l->sample.x, dy = int64_t(p.y) - l->sample.y;
    const uint64_t sq = uint64_t(dx * dx + dy * dy);
    const int64_t d = int64_t(IntSqrt64(sq));
    int64_t a = 0;
    if (!const_cast<CZNUnit*>(u)->IsAnimDone()) {
      TAnimTiming t;
      u->GetAnimTiming(&t);
      // Time left in the running animation. The difference is taken unsigned and read as signed,
      // so an end already past gives a small negative number instead of a huge one.
      a = int64_t(int32_t(t.end - uint32_t(now)));
    }
    return a + (d - back) * minDuration / step;
  };
  int64_t total = 0, n = 0;
  for (const TZNFormLock* l : locks) {
    if (!l->unit) continue;
    total += arrival(l->unit, l);
    n += 1;
  }
  const int64_t heroPart = (hero && heroLock) ? arrival(hero, heroLock) : 0;
  sampleStartTime = now;
  // The average over the hero and the n slot units, with half of the divisor added for rounding.
  // For a hero time of 100 and one unit at 201 it is (100 + 1 + 201) / 2 = 151.
  sampleEndTime = int32_t(now + (heroPart + (n + 1) / 2 + total) / (n + 1));
}

// --- Persistence ---

namespace {

CZNUnit* UnitOfHandle(uint16_t h) {
  auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
  if (!u) throw CZNPersistException(ERR_INVALIDFORMAT);
  return u;
}

bool Pending(const CZNFormObj* f, const CZNUnit* u) {
  return std::find(f->pending.begin(), f->pending.end(), u) != f->pending.end();
}

// A loaded member belongs to no formation yet: no lock, no formation of its
// own, waiting in no other formation (two formations holding one unit would
// leave one of them pointing at it once it goes).
void CheckFreeMember(const CZNFormObj* self, const CZNUnit* u) {
  if (u->formLock || u->heroFormation || u == self->hero || Pending(self, u))
    throw CZNPersistException(ERR_INVALIDFORMAT);
  for (const CZNFormObj* f : g_formations)
    if (f != self && Pending(f, u)) throw CZNPersistException(ERR_INVALIDFORMAT);
}

uint16_t HandleOf(const CZNUnit* u) { return u ? uint16_t(u->handle) : 0xFFFF; }

}  // namespace

void CZNFormObj::Persist(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  TPersistSection section(stream, "formation");
  CZNPersistent* h = stream->PersistObject(hero, "hero");
  CZNPersistent* m = stream->PersistObject(minUnit, "minunit");
  CZNPersistent* sp = PersistOwnedObject(stream, samplePath, "samplepath");
  if (loading) {
    // The hero is checked and linked before any member is read, because CheckFreeMember compares
    // members with it.
    auto* hh = KindOf<CZNHero>(h);
    if (!hh || hh->heroFormation || hh->formLock) throw CZNPersistException(ERR_INVALIDFORMAT);
    for (const CZNFormObj* f : g_formations)
      if (Pending(f, hh)) throw CZNPersistException(ERR_INVALIDFORMAT);
    hero = hh;
    hero->heroFormation = this;
    traceLog = hh->TraceLog();
    minUnit = KindOf<CZNUnit>(m);
    if (m && !minUnit) throw CZNPersistException(ERR_INVALIDFORMAT);
    maxUnit = nullptr;
    samplePath = KindOf<CZNPathRetry>(sp);
    if (sp && !samplePath) {
      delete sp;
      throw CZNPersistException(ERR_INVALIDFORMAT);
    }
    // The back pointer from path to formation is set again here; the same is done for the hero's
    // and the members' slot paths.
    if (samplePath) samplePath->formation = this;
    if (auto* p = KindOf<CZNPathRetry>(hero->GetPath()))
      if (p->kind == kDestSlot) p->formation = this;
  }
  // pathLive has no entry in the stream and is derived from the route instead. Without a sample
  // path or an inner path it counts as live.
  pathLive = (samplePath && samplePath->inner) ? (samplePath->inner->GetRemaining() != 0) : 1;

  std::string name = cls ? cls->name : std::string();
  stream->PersistString(&name, "class");
  if (loading) {
    cls = g_formationClasses ? g_formationClasses->Find(name.c_str()) : nullptr;
    if (!cls && g_formationClasses) {
      cls = g_formationClasses->Find(g_formationClasses->GetDefaultName().c_str());
      GetLog()->Write("Formation class '%s' unknown; the formation takes the default class\n", name.c_str());
    }
  }
  {
    TPersistSection cache(stream, "UnitCacheList");
    int32_t size = int32_t(pending.size());
    stream->PersistLong(&size, "size");
    if (loading) {
      if (size < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
      // Each entry takes at least the 2 bytes of its handle, so a count too large for the
      // remaining data is rejected before the loop.
      stream->CheckCount(uint32_t(size), 2);
      pending.clear();
      for (int32_t i = 0; i < size; ++i) {
        uint16_t uh = 0xFFFF;
        stream->PersistHandle(&uh, "unit");
        CZNUnit* u = UnitOfHandle(uh);
        // Runs before the push, so a handle listed twice is caught on its second appearance. As
        // pending is read before the slots, a unit in both lists is caught as well.
        CheckFreeMember(this, u);
        pending.push_back(u);
      }
    } else {
      for (CZNUnit* u : pending) {
        uint16_t uh = HandleOf(u);
        stream->PersistHandle(&uh, "unit");
      }
    }
  }
  {
    TPersistSection list(stream, "UnitList");
    int32_t size = int32_t(locks.size());
    stream->PersistLong(&size, "size");
    if (loading) {
      if (size < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
      // An entry is two points of 8 bytes each and a 2-byte handle, 18 bytes together.
      stream->CheckCount(uint32_t(size), 18);
      for (int32_t i = 0; i < size; ++i) {
        TPoint orig, sample;
        uint16_t uh = 0xFFFF;
        stream->PersistPoint(&orig, "orig");
        stream->PersistPoint(&sample, "sample");
        stream->PersistHandle(&uh, "unit");
        CZNUnit* u = UnitOfHandle(uh);
        // A unit holds one slot at most, and the hero only its own.
        CheckFreeMember(this, u);
        auto* l = new TZNFormLock{u, this, sample, orig, nullptr};
        locks.push_back(l);
        u->formLock = l;
        if (auto* p = KindOf<CZNPathRetry>(u->GetPath()))
          if (p->kind == kDestSlot) p->formation = this;
      }
    } else {
      for (TZNFormLock* l : locks) {
        uint16_t uh = HandleOf(l->unit);
        stream->PersistPoint(&l->orig, "orig");
        stream->PersistPoint(&l->sample, "sample");
        stream->PersistHandle(&uh, "unit");
      }
    }
  }
  {
    TPersistSection heroSection(stream, "Hero");
    TPoint orig = heroLock ? heroLock->orig : TPoint{0, 0};
    TPoint sample = heroLock ? heroLock->sample : TPoint{-1, -1};
    stream->PersistPoint(&orig, "orig");
    stream->PersistPoint(&sample, "sample");
    if (loading) {
      if (hero->formLock) throw CZNPersistException(ERR_INVALIDFORMAT);
      heroLock = new TZNFormLock{hero, this, sample, orig, nullptr};
      hero->formLock = heroLock;
    }
  }
  stream->PersistInt(&rebuildFlag, "rebuild_flag");
  stream->PersistInt(&reassignFlag, "reassign_flag");
  stream->PersistLong(&unitsAlive, "units_alive");
  stream->PersistLong(&unitsDied, "units_died");
  stream->PersistLong(&shapeDist, "shape_dist");
  stream->PersistLong(&shapeChaos, "shape_chaos");
  stream->PersistLong(&radius, "radius");
  stream->PersistLong(&sampleDir.x, "sample_dir_x");
  stream->PersistLong(&sampleDir.y, "sample_dir_y");
  stream->PersistLong(&sampleCenter.x, "sample_center_x");
  stream->PersistLong(&sampleCenter.y, "sample_center_y");
  stream->PersistLong(&sampleNum, "sample_num");
  stream->PersistLong(&sampleStartTime, "sample_start_time");
  stream->PersistLong(&sampleEndTime, "sample_end_time");
  stream->PersistLong(&minStep, "min_step");
  stream->PersistLong(&minDuration, "min_duration");
  stream->PersistInt(&shouldLock, "should_lock");
  // Streams before version 116 have no such entry, so nothing may be read for it; 0xFFFF is the
  // value a new destination sets too.
  if (loading && GetPersistLoadVersion() < 116)
    blockingGate = 0xFFFF;
  else
    stream->PersistHandle(&blockingGate, "blocking_gate");
  // Saving must not change the game, and a loaded march must go on at the
  // saved speed: the speed is kept as saved. A saved slowest unit means the
  // speed was current; the fastest (not saved) is found again by the same
  // rule, so that the next speed query recalculates exactly when it would
  // have in the saved game.
  if (loading) maxUnit = minUnit ? FastestUnit() : nullptr;
}

// Looks up the fastest unit without touching minStep or minDuration, so loading keeps the saved
// speed. It reads both member lists and so must run after they are loaded. A change to the
// comparison in RecalcMinSpeed belongs here too.
CZNUnit* CZNFormObj::FastestUnit() const {
  if (!hero) return nullptr;
  CZNUnit* fastest = hero;
  int32_t smax = 0, tmax = 0;
  hero->GetWalkStep(&smax, &tmax);
  if (tmax == 0) tmax = 1;
  std::vector<CZNUnit*> units;
  GetUnits(&units, 0);
  for (CZNUnit* u : units) {
    int32_t s = 0, t = 0;
    u->GetWalkStep(&s, &t);
    if (smax == 0 || int64_t(t) * smax < int64_t(s) * tmax) {
      fastest = u;
      smax = s;
      tmax = t;
    }
  }
  return fastest;
}

void PersistFormations(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  TPersistSection section(stream, "formations");
  int32_t count = int32_t(g_formations.size());
  {
    TPersistSection props(stream, "properties");
    if (loading) {
      // The loaded game's formations replace the list; their heroes own
      // the old ones.
      for (CZNFormObj* f : g_formations) f->listed = false;
      g_formations.clear();
    }
    stream->PersistLong(&count, "count");
  }
  if (loading) {
    if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream->CheckCount(uint32_t(count), 2);
    for (int32_t i = 0; i < count; ++i) {
      TPersistSection object(stream, "object");
      CZNPersistent* p = stream->PersistObject(nullptr, "formation");
      auto* f = KindOf<CZNFormObj>(p);
      // A formation already listed means the stream names the same object twice; a second entry
      // would make ClearFormationList delete it twice.
      if (!f || f->listed) throw CZNPersistException(ERR_INVALIDFORMAT);
      g_formations.push_back(f);
      f->listed = true;
    }
    return;
  }
  for (CZNFormObj* f : g_formations) {
    TPersistSection object(stream, "object");
    stream->PersistObject(f, "formation");
  }
}

int32_t FormStepTime(int32_t a, int32_t proposed, int32_t c, int32_t d, int32_t e, int32_t f) {
  // A marching speed of no step per duration would divide by zero: the
  // step counts as at least 1.
  if (c < 1) c = 1;
  if (e < 1) e = 1;
  // With a = 100 and both speeds 20 per 10, the march needs 50 for the step, t1 is 100 and t2 is
  // 20. A proposal of 130 becomes 100 and one of 10 becomes 20. A negative proposal reads as a
  // huge unsigned number and so also ends at 100.
  const int32_t t1 = int32_t(int64_t(100) * a * f / (int64_t(50) * e));
  const int32_t t2 = int32_t(int64_t(100) * a * d / (int64_t(250) * c));
  const uint32_t lower = uint32_t(proposed) < uint32_t(t1) ? uint32_t(proposed) : uint32_t(t1);
  return int32_t(uint32_t(t2) > lower ? uint32_t(t2) : lower);
}
