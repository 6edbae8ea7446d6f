/*
 * Keeps marker objects in step with the characters the selected units can talk to. The manager's
 * thread calls Refresh at a fixed interval, and each marker runs its own follow thread and, once
 * unwanted, an expire thread. Markers can delete themselves between two refreshes, so the manager
 * stores handles and resolves each one before use. The intervals are shared in g_times, which must
 * be read before a manager is started.
 */
#include "game/gameplay/conv_markers.h"

#include <algorithm>
#include <new>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/object.h"
#include "game/gameplay/conv_wait_list.h"
#include "game/gameplay/feedback.h"
#include "game/gameplay/selection.h"
#include "game/scriptapi/input_controls.h"
#include "game/map/map_slot.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "persist/thread_manager.h"

DM_DEFINE_CLASS(CZNConvFeedback)
DM_DEFINE_CLASS(CZNCFBMan)

CZNCFBMan* g_convMarkerMan = nullptr;

namespace {

constexpr uint32_t kLocalManagerIndex = 1;

ConvMarkerTimes g_times;

void ReadTimes() {
  // Starting from the defaults keeps values of an earlier manager from surviving when a key is now
  // absent. GetInt returns zero for a key it found, hence the negated tests.
  g_times = ConvMarkerTimes();
  if (!g_constIni) return;
  int32_t v = 0;
  // Present, even at 0 or below: markers then vanish at once.
  if (!g_constIni->GetInt("GamePlay", "CFStayLitIvl", &v)) g_times.stayLit = v;
  v = 0;
  if (!g_constIni->GetInt("GamePlay", "CFRefreshIvl", &v) && v > 0) g_times.refresh = v;
  v = 0;
  if (!g_constIni->GetInt("GamePlay", "CFUpdateIvl", &v) && v > 0) g_times.update = v;
}

CZNMapObj* MapObjOf(uint16_t handle) { return KindOf<CZNMapObj>(GetObjectByHandle(handle)); }

// A character may carry a marker unless it is a unit inside a holder.
bool MarkerEligible(CHandleObject* o) {
  auto* unit = KindOf<CZNUnit>(o);
  return !unit || GetObjectByHandle(unit->holder) == nullptr;
}

}  // namespace

const ConvMarkerTimes& GetConvMarkerTimes() { return g_times; }

// --- CZNConvFeedback ---

CZNConvFeedback::CZNConvFeedback(CZNScriptClass* scriptClass)
    : CZNMapObj(scriptClass, true, false, GetGameThreadManager(kLocalManagerIndex)) {
  AllocThreadSlots();
}

// Two slots on top of the map object's own, for following and expiring.
uint32_t CZNConvFeedback::GetThreadCount() { return CZNMapObj::GetThreadCount() + 2; }

void CZNConvFeedback::OnThread(ThreadRecord* record) {
  static const ThreadHandler<CZNConvFeedback> kThreads[] = {
      {kThreadConvFeedbackFollow, &CZNConvFeedback::FollowThread},
      {kThreadConvFeedbackExpire, &CZNConvFeedback::ExpireThread}};
  if (!DispatchThread(this, record, kThreads, OtherThreads::PassOn)) CZNMapObj::OnThread(record);
}

void CZNConvFeedback::SetPos(const TPoint& p, bool, bool updateVisual) { MoveWithoutCell(this, p, updateVisual); }

// May delete the marker, so a caller must not touch its pointer afterwards without checking the
// handle.
void CZNConvFeedback::AttachTo(CZNMapObj* character) {
  if (!character) return;
  following_unit = static_cast<uint16_t>(character->handle);
  if (!character->IsOnMap()) {
    delete this;
    return;
  }
  SetPos(PointAboveObject(character), true, true);
  Schedule(kThreadConvFeedbackFollow, 0);
}

void CZNConvFeedback::FollowThread(ThreadRecord* record) {
  CZNMapObj* w = MapObjOf(following_unit);
  // Returning without rescheduling ends the follow thread and leaves the marker where it stands.
  // Clearing the handle keeps Refresh from matching the marker to the old number.
  if (!w) {
    // The manager lets the marker expire at its next refresh.
    following_unit = 0xFFFF;
    return;
  }
  if (!w->IsOnMap()) {
    delete this;
    return;
  }
  const TPoint at = PointAboveObject(w);
  SetPos(at, true, true);
  RescheduleThread(record, static_cast<uint32_t>(g_times.update));
}

void CZNConvFeedback::ExpireThread(ThreadRecord*) { delete this; }

void CZNConvFeedback::Persist(CZNPersistStream* stream) {
  {
    TPersistSection section(stream, "ConvFeedback");
    stream->PersistHandle(&following_unit, "following_unit");
  }
  CZNMapObj::Persist(stream);
  // The map object's part may have put the marker into a cell while loading, so it is taken out
  // again to keep markers off the map's cells.
  if (stream->IsLoading() && cell) {
    cell->Unlink(this);
    cell = nullptr;
  }
}

// --- CZNCFBMan ---

CZNCFBMan::CZNCFBMan() { markers.owned = 1; }

CZNCFBMan::CZNCFBMan(ThreadManager* manager) : CZNThreadable(manager, false, false) {
  markers.owned = 1;
  ReadTimes();
}

CZNCFBMan::~CZNCFBMan() {
  // A handle whose marker is already gone resolves to null, and deleting null does nothing.
  for (uint16_t m : markers.handles) delete KindOf<CZNConvFeedback>(GetObjectByHandle(m));
  markers.handles.clear();
}

void CZNCFBMan::OnThread(ThreadRecord* record) {
  static const ThreadHandler<CZNCFBMan> kThreads[] = {{kThreadCFBManUpdate, &CZNCFBMan::UpdateThread}};
  DispatchThread(this, record, kThreads, OtherThreads::Report);
}

// Only for a newly made manager; PersistConvMarkerMan does not call it for a loaded one.
void CZNCFBMan::Start() {
  AllocThreadSlots();
  Schedule(kThreadCFBManUpdate, static_cast<uint32_t>(g_times.refresh));
}

void CZNCFBMan::UpdateThread(ThreadRecord* record) {
  Refresh();
  // Scheduled again even when Refresh returned early, so marking resumes once a selection can be
  // read.
  RescheduleThread(record, static_cast<uint32_t>(g_times.refresh));
}

// Works in three steps: collect the wanted characters, match the existing markers against them,
// then make markers for those left over. Matched characters are erased from the wanted list, so
// what remains has no marker yet.
void CZNCFBMan::Refresh() {
  std::vector<uint16_t> selected;
  // Without a readable selection or a wait list the existing markers stay untouched and are not
  // set to expire.
  if (!GetInputSelection(&selected) || !g_convWaitList) return;
  std::deque<uint16_t> sources;
  g_convWaitList->CollectSources(&sources);
  std::deque<uint16_t> wanted;
  std::deque<uint16_t> targets;
  for (uint16_t u : selected) {
    // The binary search relies on CollectSources giving the handles in ascending order.
    if (!std::binary_search(sources.begin(), sources.end(), u)) continue;
    auto* unit = KindOf<CZNScriptObj>(GetObjectByHandle(u));
    if (!unit) continue;
    g_convWaitList->CollectTargetsOf(unit, &targets);
    for (uint16_t t : targets) {
      CZNMapObj* character = MapObjOf(t);
      // The sight test is made per unit, so a character one selected unit cannot see may still be
      // added through another.
      if (!character || !MarkerEligible(character) || !unit->IsInSightRange(character)) continue;
      if (std::find(wanted.begin(), wanted.end(), t) == wanted.end()) wanted.push_back(t);
    }
  }
  std::deque<uint16_t> kept;
  for (uint16_t m : markers.handles) {
    auto* marker = KindOf<CZNConvFeedback>(GetObjectByHandle(m));
    // The marker deleted itself since the last refresh; not copying its handle to the kept list
    // drops it.
    if (!marker) continue;
    auto it = std::find(wanted.begin(), wanted.end(), marker->following_unit);
    if (it == wanted.end()) {
      if (g_times.stayLit < 1) {
        delete marker;
        continue;
      }
      // An expiry already pending keeps its time. With 1000 ms to stay lit and a refresh every 666
      // ms, starting it anew at each refresh would keep the marker alive for good.
      if (!marker->FindThread(kThreadConvFeedbackExpire))
        marker->Schedule(kThreadConvFeedbackExpire, static_cast<uint32_t>(g_times.stayLit));
    } else {
      // Wanted again: the same marker stays.
      marker->KillThread(kThreadConvFeedbackExpire);
      wanted.erase(it);
    }
    kept.push_back(m);
  }
  CZNScriptClass* c = g_scRegistry ? g_scRegistry->FindClass("Exclamation_Mark") : nullptr;
  for (uint16_t w : wanted) {
    CZNMapObj* character = MapObjOf(w);
    if (!character) continue;
    auto* marker = new (std::nothrow) CZNConvFeedback(c);
    // Running out of memory or, below, of handles ends this round only: markers made so far are
    // kept, and the remaining characters are tried again at the next refresh.
    if (!marker) break;
    if (marker->handle == kNoHandle) {
      delete marker;
      break;
    }
    marker->Init();
    // The handle is copied first because AttachTo may delete the marker. The test after it
    // compares the pointer without following it, so it is valid even then.
    const uint16_t h = static_cast<uint16_t>(marker->handle);
    marker->AttachTo(character);
    if (GetObjectByHandle(h) == marker) kept.push_back(h);
  }
  markers.handles.swap(kept);
}

// Loading depends on the saved order: the handle list comes back first and sets how many objects
// are read, each checked against the handle at the same index.
void CZNCFBMan::Persist(CZNPersistStream* stream) {
  markers.Persist(stream);
  CZNThreadable::Persist(stream);
  TPersistSection section(stream, "Markers");
  if (!stream->IsLoading()) {
    for (uint16_t m : markers.handles) {
      // A deleted marker's handle stays until the next refresh: it is
      // saved as none.
      auto* marker = KindOf<CZNConvFeedback>(GetObjectByHandle(m));
      stream->PersistObject(marker, "marker");
    }
    return;
  }
  markers.owned = 1;
  // Each listed handle must come back as the marker saved with it.
  // A refused load deletes nothing itself: an entry may be a back reference
  // to an object loaded before (this manager among them), and the stream's
  // DestroyCreatedObjects frees what the load created, each object once.
  std::deque<uint16_t> live;
  for (size_t i = 0; i < markers.handles.size(); ++i) {
    CZNPersistent* o = stream->PersistObject(nullptr, "marker");
    // Saved as none because its marker was already gone; the handle is left out of the live list.
    if (!o) continue;
    auto* marker = KindOf<CZNConvFeedback>(o);
    const bool repeated = std::find(live.begin(), live.end(), markers.handles[i]) != live.end();
    if (!marker || repeated || marker->handle != markers.handles[i] ||
        GetObjectByHandle(marker->handle) != marker) {
      // The list is emptied before the throw, so the manager's destructor finds no markers to
      // delete.
      markers.handles.clear();
      throw CZNPersistException(ERR_INVALIDFORMAT);
    }
    live.push_back(markers.handles[i]);
  }
  markers.handles.swap(live);
}

// --- The game's manager ---

void CreateConvMarkerMan() {
  // The old manager goes first, so without a local thread manager the game ends up with none.
  DeleteConvMarkerMan();
  ThreadManager* local = GetGameThreadManager(kLocalManagerIndex);
  if (!local) return;
  g_convMarkerMan = new CZNCFBMan(local);
  g_convMarkerMan->Start();
}

void DeleteConvMarkerMan() {
  delete g_convMarkerMan;
  g_convMarkerMan = nullptr;
}

void PersistConvMarkerMan(CZNPersistStream* stream) {
  if (!stream->IsLoading()) {
    stream->PersistObject(g_convMarkerMan, "cfbman");
    return;
  }
  CZNPersistent* object = stream->PersistObject(nullptr, "cfbman");
  auto* man = KindOf<CZNCFBMan>(object);
  if (object && !man) {
    delete object;
    throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  // The saved manager may be the current one, which must not be deleted just before it is stored
  // again.
  if (man != g_convMarkerMan) DeleteConvMarkerMan();
  g_convMarkerMan = man;
  // A loaded manager comes from the default constructor, which does not read the intervals.
  ReadTimes();
}

namespace {
// Uses the default constructor, whose object Persist then fills; gives null when memory runs out.
template <class T>
CZNPersistent* ConvMarkersMakeForLoading() {
  return new (std::nothrow) T();
}
}  // namespace

void RegisterConvMarkerClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(76, CZNConvFeedback::s_className, ConvMarkersMakeForLoading<CZNConvFeedback>);
  g_classRegistry->Register(83, CZNCFBMan::s_className, ConvMarkersMakeForLoading<CZNCFBMan>);
}
