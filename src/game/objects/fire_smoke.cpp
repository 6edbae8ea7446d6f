/*
 * Keeps fires burning on a building and turns them into smoke. A building hands an amount of fire
 * to a point, the point's thread moves it step by step from the fire object to the smoke object,
 * and each object replays its animation until its amount is used up. Building, point and object
 * hold pointers to one another, so the destructors unlink themselves and ask a shared set of live
 * addresses before they follow a pointer to their owner. A new point is initialised and given its
 * fire before it joins the building's list.
 */
#include "game/objects/fire_smoke.h"

#include <set>

#include <algorithm>
#include <new>

#include "foundation/random.h"
#include "game/objects/building.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/map/running_game.h"
#include "game/view/entity.h"
#include "game/view/visible_entity.h"
#include "persist/class_registry.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"

DM_DEFINE_CLASS(CZNFireSmoke)
DM_DEFINE_CLASS(CZNFireSmokePoint)

namespace {
// Membership only: the set is never walked.
std::set<const void*>& LiveObjects() {
  static std::set<const void*> live;
  return live;
}
}  // namespace

bool IsLiveFireObject(const void* object) { return object && LiveObjects().count(object) != 0; }

// A building has to be entered here as well as the points: ~CZNFireSmokePoint leaves the list of
// its building only if the building is found in the set.
void SetLiveFireObject(const void* object, bool live) {
  if (live) LiveObjects().insert(object);
  else LiveObjects().erase(object);
}

// --- CZNFireSmoke ---

CZNFireSmoke::CZNFireSmoke(CZNScriptClass* c, const TPoint& at, CZNFireSmokePoint* o)
    : CZNMapObj(c, true, true, nullptr), visual_point(at), owner(o) {}

CZNFireSmoke::~CZNFireSmoke() {
  if (IsLiveFireObject(owner)) {
    if (owner->fire == this) owner->fire = nullptr;
    if (owner->smoke == this) owner->smoke = nullptr;
  }
}

// The role is not stored in the object; it follows from which of the owner's two pointers refers
// to it. An object without an owner therefore counts as fire.
bool CZNFireSmoke::IsSmoke() const { return owner && owner->smoke == this; }

void CZNFireSmoke::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "firesmoke");
  CZNMapObj::Persist(stream);
  stream->PersistLong(&amount, "amount");
  stream->PersistPoint(&visual_point, "visual_point");
  stream->PersistLong(&updates, "updates");
  CZNPersistent* o = stream->PersistObject(owner, "owner");
  if (stream->IsLoading()) {
    owner = dynamic_cast<CZNFireSmokePoint*>(o);
    // A stored null owner is accepted, but an object of another type in its place is a format
    // error. Add and IsSmoke both cope with a null owner.
    if (o && !owner) throw CZNPersistException("INVALIDFORMAT");
    if (amount < 0 || amount > kMaxAmount || updates < 0 || updates > kChangesPerAnim)
      throw CZNPersistException("INVALIDFORMAT");
  }
}

void CZNFireSmoke::OnThread(ThreadRecord* record) {
  m_inAnimEnd = true;
  CZNMapObj::OnThread(record);
  m_inAnimEnd = false;
  // Has to stay the last statement, because no member may be touched once the object is gone.
  if (m_deleteAfterAnim) delete this;
}

void CZNFireSmoke::Init() {
  CZNMapObj::Init();
  SetPos(visual_point, true, true);
  // A new object has amount 1, so this starts animation 0 and does not reach the deletion in
  // OnAnimEnd.
  OnAnimEnd();
}

void CZNFireSmoke::OnAnimEnd() {
  updates = kChangesPerAnim;
  if (amount < 1) {
    // The animation handler is still on the stack: the object goes once it
    // has returned (OnThread), or at once when no handler runs.
    if (m_inAnimEnd) m_deleteAfterAnim = true;
    else delete this;
    return;
  }
  const int32_t n = amount <= 24 ? 0 : amount <= 64 ? 1 : 2;
  const CZNAnim* anim = AnimOf(n);
  CLcgRandom* random = GetGameSyncRandom();
  const int32_t r = random ? random->Range(-20, 50) : 0;
  // The animation's own duration counts if it is positive, else its default. With base 1000, r =
  // -20 gives 800 and r = 50 gives 1500; a missing animation gives base 0, which is raised to 1.
  const int32_t base = anim ? (anim->duration > 0 ? anim->duration : anim->defaultDuration) : 0;
  const uint32_t duration = static_cast<uint32_t>(std::max(1, base * (100 + r) / 100));
  StartAnim(n, GetPos(), kNowhere, 0, duration);
}

void CZNFireSmoke::UpdateVisual() {
  CZNMapObj::UpdateVisual();
  if (visual && IsSmoke()) visual->SetOpacity(amount < 7 ? 0 : 100);
}

void CZNFireSmoke::Add(int32_t a) {
  // Surplus changes are dropped, not kept for the next animation. A change that leaves the amount
  // as it was still uses up one of the five.
  if (updates == 0) return;
  --updates;
  // The sum is taken in 64 bits so that a large a cannot overflow before the clamp. From 90,
  // adding 20 gives 95, which an intact building then cuts to 60.
  amount = static_cast<int32_t>(std::clamp<int64_t>(int64_t(amount) + a, 0, kMaxAmount));
  const CZNBuilding* b = owner ? owner->building : nullptr;
  // A missing owner or building is treated like an intact one. On a damaged building the first
  // Add(1) lifts a new smoke from 1 to 2 and then straight to the floor of 40.
  if (!b || b->GetDamageState() == kDamageIntact) amount = std::min(amount, kIntactCap);
  else amount = std::max(amount, IsSmoke() ? kSmokeFloor : 0);
}

// --- CZNFireSmokePoint ---

CZNFireSmokePoint::CZNFireSmokePoint() { SetLiveFireObject(this, true); }

CZNFireSmokePoint::CZNFireSmokePoint(CZNBuilding* b, const TPoint& p, CZNScriptClass* f, CZNScriptClass* s)
    : CZNThreadable(b ? b->GetThreadManager() : nullptr, true, true), building(b), firepoint(p), fireclass(f),
      smokeclass(s) {
  SetLiveFireObject(this, true);
  AllocThreadSlots();
}

CZNFireSmokePoint::~CZNFireSmokePoint() {
  // Each object's destructor clears its pointer here.
  delete fire;
  delete smoke;
  if (IsLiveFireObject(building)) building->RemoveFireSmoke(this);
  // Comes after the two deletes, since the objects' destructors clear their pointers here only
  // while this point is still in the set.
  SetLiveFireObject(this, false);
}

void CZNFireSmokePoint::Init() { Schedule(kThreadFireSmokePointBurn, 0); }

void CZNFireSmokePoint::OnThread(ThreadRecord* record) {
  static const ThreadHandler<CZNFireSmokePoint> kThreads[] = {
      {kThreadFireSmokePointBurn, &CZNFireSmokePoint::BurnThread}};
  DispatchThread(this, record, kThreads, OtherThreads::Report);
}

CZNFireSmoke* CZNFireSmokePoint::MakeObject(CZNScriptClass* c) {
  if (!c) return nullptr;
  auto* o = new (std::nothrow) CZNFireSmoke(c, firepoint, this);
  return o;
}

void CZNFireSmokePoint::AddFire(int32_t a) {
  if (!fire) {
    fire = MakeObject(fireclass);
    if (fire) fire->Init();
  }
  // The fire can still be null here, when its class is null or the allocation failed.
  if (fire) fire->Add(a);
  // Fresh fire eats into thick smoke: 50 with a = 8 becomes 42. With a = 20 it becomes 30 on an
  // intact building, but is held at 40 on a damaged one.
  if (smoke && smoke->amount >= 46) smoke->Add(-a);
}

void CZNFireSmokePoint::BurnThread(ThreadRecord* record) {
  // A fire that has reached 0 may exist until its animation ends; meanwhile the smoke already
  // shrinks.
  if (fire && fire->amount > 0) {
    fire->Add(-1);
    if (!smoke) {
      smoke = MakeObject(smokeclass);
      // The smoke pointer is set before Init, so IsSmoke already answers true while the object
      // sets itself up.
      if (smoke) smoke->Init();
    }
    if (smoke) smoke->Add(1);
  } else if (smoke) {
    smoke->Add(-1);
  }
  if (fire || smoke) {
    RescheduleThread(record, kBurnInterval);
    return;
  }
  // Reached without rescheduling, so no further run is asked for on the deleted point.
  delete this;
}

void CZNFireSmokePoint::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "firesmokepoint");
  CZNThreadable::Persist(stream);
  stream->PersistPoint(&firepoint, "firepoint");
  CZNPersistent* f = stream->PersistObject(fire, "fire");
  CZNPersistent* s = stream->PersistObject(smoke, "smoke");
  CZNPersistent* b = stream->PersistObject(building, "building");
  // The script classes are saved by id and looked up again on loading; an empty id stands for no
  // class.
  std::string fireName = fireclass ? fireclass->GetId() : std::string();
  std::string smokeName = smokeclass ? smokeclass->GetId() : std::string();
  stream->PersistString(&fireName, "fireclass");
  stream->PersistString(&smokeName, "smokeclass");
  if (!stream->IsLoading()) return;
  fire = dynamic_cast<CZNFireSmoke*>(f);
  smoke = dynamic_cast<CZNFireSmoke*>(s);
  building = dynamic_cast<CZNBuilding*>(b);
  if ((f && !fire) || (s && !smoke) || (b && !building)) throw CZNPersistException("INVALIDFORMAT");
  fireclass = g_scRegistry && !fireName.empty() ? g_scRegistry->FindClass(fireName.c_str()) : nullptr;
  smokeclass = g_scRegistry && !smokeName.empty() ? g_scRegistry->FindClass(smokeName.c_str()) : nullptr;
}

// --- The building's side ---

void CZNBuilding::SetFireAt(const TPoint& p, int32_t amount) {
  for (CZNFireSmokePoint* point : firesmokes)
    if (point->firepoint.x == p.x && point->firepoint.y == p.y) {
      point->AddFire(amount);
      return;
    }
  CZNScriptClass* f = g_scRegistry ? g_scRegistry->FindClass("Fire") : nullptr;
  CZNScriptClass* s = g_scRegistry ? g_scRegistry->FindClass("FireSmoke") : nullptr;
  auto* point = new (std::nothrow) CZNFireSmokePoint(this, p, f, s);
  if (!point) return;
  point->Init();
  point->AddFire(amount);
  firesmokes.push_back(point);
}

void CZNBuilding::SpreadFire(int32_t amount) {
  if (amount == 0) return;
  const std::vector<TPoint> points = EntityMapPoints(kPointFire, 128, false);
  // Also keeps the division below from dividing by zero.
  if (points.empty()) return;
  // Rounds down but gives each point at least 1: 10 over 3 points is 3 each, 2 over 5 points is 1
  // each. That minimum is why an amount of 0 has to leave early.
  const int32_t each = std::max(amount / static_cast<int32_t>(points.size()), 1);
  for (const TPoint& p : points) SetFireAt(p, each);
}

// Fills the gap with the last entry, so the order of the list is not kept. A point that is not in
// the list is ignored.
void CZNBuilding::RemoveFireSmoke(CZNFireSmokePoint* point) {
  auto it = std::find(firesmokes.begin(), firesmokes.end(), point);
  if (it == firesmokes.end()) return;
  *it = firesmokes.back();
  firesmokes.pop_back();
}

namespace {
template <class T>
CZNPersistent* MakeLoading() {
  return new (std::nothrow) T();
}
}  // namespace

void RegisterFireSmokeClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(54, CZNFireSmoke::s_className, MakeLoading<CZNFireSmoke>);
  g_classRegistry->Register(55, CZNFireSmokePoint::s_className, MakeLoading<CZNFireSmokePoint>);
}
