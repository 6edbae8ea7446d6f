/*
 * Shows short-lived marker objects at clicked or scripted points, or above an object they follow.
 * A marker starts its animation from a thread; when the animation ends it plays again until its
 * end time or deletes itself, and a second thread keeps it above its object. Constructors and the
 * destructor maintain one shared list, which clearing, saving and the summary read. Creators set
 * the end time before attaching, because attaching can already delete the marker.
 */
#include "game/gameplay/feedback.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/log.h"
#include "foundation/object.h"
#include "game/map/map_slot.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/entity.h"
#include "game/view/visible_entity.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "persist/thread_manager.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

DM_DEFINE_CLASS(CZNFeedback)

namespace {

constexpr uint32_t kFeedbackLocalManagerIndex = 1;
// Delay between two position updates of a following marker.
constexpr uint32_t kFollowInterval = 100;

// Built on first use and kept in construction order.
std::vector<CZNFeedback*>& Live() {
  static std::vector<CZNFeedback*> live;
  return live;
}

// Other objects and dead handles are passed over, as only units carry the flag.
void SetFeedbackFlag(uint16_t handle, bool on) {
  if (auto* unit = KindOf<CZNUnit>(GetObjectByHandle(handle))) unit->SetUnitFlags(kUnitFeedback, on);
}

CZNMapObj* FeedbackMapObjOf(uint16_t handle) { return KindOf<CZNMapObj>(GetObjectByHandle(handle)); }

}  // namespace

// Raises the object's position by the height of its bounds, both edges included: top 10 and bottom
// 49 lift it by 40. Bounds with bottom above top count as empty and leave the point alone.
TPoint PointAboveObject(CZNMapObj* object) {
  TPoint p = object->GetSmoothPos();
  const CZNEntity* e = object->GetEntity();
  if (e && e->bounds.bottom >= e->bounds.top) p.y -= e->bounds.bottom - e->bounds.top + 1;
  return p;
}

void MoveWithoutCell(CZNMapObj* object, const TPoint& p, bool updateVisual) {
  // Standing at the new place already, the map object's move changes no
  // cell and only makes or updates the visual.
  object->x = p.x;
  object->y = p.y;
  // The qualified call is needed: CZNFeedback::SetPos comes here, so a virtual call would recurse
  // without end.
  object->CZNMapObj::SetPos(p, true, updateVisual);
}

// Null without the thread manager or memory. The marker deletes itself when its animation ends, so
// a caller must not hold on to the pointer.
CZNFeedback* CreateClickMarker(const TPoint& at) {
  if (!GetGameThreadManager(kFeedbackLocalManagerIndex)) return nullptr;
  return new (std::nothrow) CZNFeedback(at);
}

// --- CZNFeedback ---

CZNFeedback::CZNFeedback() { Live().push_back(this); }

CZNFeedback::CZNFeedback(CZNScriptClass* scriptClass)
    : CZNMapObj(scriptClass, true, false, GetGameThreadManager(kFeedbackLocalManagerIndex)) {
  AllocThreadSlots();
  Live().push_back(this);
}

CZNFeedback::CZNFeedback(const TPoint& at)
    : CZNFeedback(g_scRegistry ? g_scRegistry->FindClass("Feedback") : nullptr) {
  Init();
  SetPos(at, true, true);
}

// Leaving the list here covers each way of deletion, so the list holds no dead pointers.
CZNFeedback::~CZNFeedback() {
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Two more than the base, for the hide and follow threads.
uint32_t CZNFeedback::GetThreadCount() { return CZNMapObj::GetThreadCount() + 2; }

// Records of other threads go on to the base class.
void CZNFeedback::OnThread(ThreadRecord* record) {
  static const ThreadHandler<CZNFeedback> kThreads[] = {{kThreadFeedbackHide, &CZNFeedback::StartThread},
                                                        {kThreadFeedbackFollow, &CZNFeedback::FollowThread}};
  if (!DispatchThread(this, record, kThreads, OtherThreads::PassOn)) CZNMapObj::OnThread(record);
}

void CZNFeedback::Init() {
  CZNMapObj::Init();
  Schedule(kThreadFeedbackHide, 0);
}

// The unnamed argument is ignored, because a marker never enters a cell.
void CZNFeedback::SetPos(const TPoint& p, bool, bool updateVisual) { MoveWithoutCell(this, p, updateVisual); }

// The base call may create the visual, so the offsets are applied after it, to each layer.
void CZNFeedback::UpdateVisual() {
  CZNMapObj::UpdateVisual();
  if (!visual) return;
  for (int32_t layer = 0; layer < visual->GetLayerCount(); ++layer)
    visual->SetLayerOffset(layer, Offset.x, Offset.y);
}

void CZNFeedback::SetOffset(int32_t dx, int32_t dy) {
  Offset = TPoint{dx, dy};
  UpdateVisual();
}

void CZNFeedback::StartThread(ThreadRecord*) {
  // A class without an animation 0 would never end: the object goes now.
  if (StartAnim(0, kNowhere, kNowhere, 0, 0) == 0) End();
}

// An end time of 0xFFFFFFFF means none is set, and the animation plays once. Otherwise it restarts
// while time is left: with an end at 500, one finishing at 480 plays again in full, so the marker
// can outlast its end time.
void CZNFeedback::OnAnimEnd() {
  if (time_end != 0xFFFFFFFFu && GetNow() < time_end) {
    if (StartAnim(0, kNowhere, kNowhere, 0, 0) != 0) return;
  }
  End();
}

// Deletes the object, so a caller must return at once and touch no member. Clearing the flag lets
// the unit take a new marker.
void CZNFeedback::End() {
  StopAnim();
  DeleteVisual();
  KillAllThreads();
  SetFeedbackFlag(following_unit, false);
  delete this;
}

// May delete this marker, when the object is off the map; null leaves it unattached. The handle is
// stored first because End uses it to clear the flag.
void CZNFeedback::AttachTo(CZNMapObj* object) {
  if (!object) return;
  following_unit = static_cast<uint16_t>(object->handle);
  if (!object->IsOnMap()) {
    End();
    return;
  }
  SetFeedbackFlag(following_unit, true);
  SetPos(PointAboveObject(object), true, true);
  Schedule(kThreadFeedbackFollow, 0);
}

// Runs again only through the reschedule at its end, so both early returns stop the following.
void CZNFeedback::FollowThread(ThreadRecord* record) {
  CZNMapObj* u = FeedbackMapObjOf(following_unit);
  if (!u) {
    // The object is gone: this one stays where it is until its animation
    // ends.
    following_unit = 0xFFFF;
    return;
  }
  if (!u->IsOnMap()) {
    End();
    return;
  }
  const TPoint at = PointAboveObject(u);
  SetPos(at, true, true);
  if (visual) visual->MoveTo(at.x, at.y);
  RescheduleThread(record, kFollowInterval);
}

void CZNFeedback::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Feedback");
  CZNMapObj::Persist(stream);
  stream->PersistHandle(&following_unit, "following_unit");
  stream->PersistPoint(&Offset, "Offset");
  // Stored through a signed value: 0xFFFFFFFF becomes -1 and converts back unchanged on loading.
  int32_t end = static_cast<int32_t>(time_end);
  stream->PersistLong(&end, "time_end");
  time_end = static_cast<uint32_t>(end);
  if (stream->IsLoading() && cell) {
    // Loading linked the object into its cell: it stands without one.
    cell->Unlink(this);
    cell = nullptr;
  }
}

// --- The live objects ---

const std::vector<CZNFeedback*>& LiveFeedbackObjects() { return Live(); }

void DeleteFeedbackObjects() {
  // Works on a copy, since each destructor erases its object from the list being walked.
  std::vector<CZNFeedback*> doomed = Live();
  for (CZNFeedback* f : doomed) delete f;
}

std::string FeedbackSummaryLines() {
  std::string out;
  for (const CZNFeedback* f : Live()) {
    const CZNScriptClass* c = f->GetScriptClass();
    char line[256];
    std::snprintf(line, sizeof line, "feedback %s handle %u at %d,%d follows %d\n",
                  c ? c->GetId().c_str() : "-", static_cast<unsigned>(f->handle), f->x, f->y,
                  f->following_unit == 0xFFFF ? -1 : static_cast<int32_t>(f->following_unit));
    out += line;
  }
  return out;
}

// Writes a count and then the objects. Loading first deletes the present markers, and the loaded
// ones join the list through their constructor.
void PersistFeedbackObjects(CZNPersistStream* stream) {
  TPersistSection section(stream, "FeedbackObjects");
  if (!stream->IsLoading()) {
    std::vector<CZNFeedback*> saved = Live();
    uint32_t count = static_cast<uint32_t>(saved.size());
    stream->PersistDword(&count, "count");
    for (CZNFeedback* f : saved) stream->PersistObject(f, "feedback");
    return;
  }
  DeleteFeedbackObjects();
  uint32_t count = 0;
  stream->PersistDword(&count, "count");
  stream->CheckCount(count, 4);
  for (uint32_t i = 0; i < count; ++i) {
    CZNPersistent* o = stream->PersistObject(nullptr, "feedback");
    // An object of another class is deleted and the load fails with an exception.
    if (!KindOf<CZNFeedback>(o)) {
      delete o;
      throw CZNPersistException(ERR_INVALIDFORMAT);
    }
  }
}

// --- Show and hide ---

void ShowFeedback(CZNScriptObj* object, bool show) {
  if (!object) return;
  const bool hidden = (object->dwFlags & kMapObjHidden) != 0;
  // True only when the visibility really changes: showing a hidden object or hiding a visible one.
  // Repeating the same call makes no second marker.
  if (show == hidden) {
    const char* name = show ? "show_feedback" : "hide_feedback";
    CZNScriptClass* c = g_scRegistry ? g_scRegistry->FindClass(name) : nullptr;
    // Only a class that makes feedback objects: another would leave an
    // object of the game state nowhere.
    if (c && c->GetCppClass() == "CZNFeedback") {
      CZNScriptable* made = nullptr;
      CreateNativeObject(c, &made);
      if (auto* f = KindOf<CZNFeedback>(made)) f->AttachTo(object);
    }
  }
  if (show) {
    object->RemoveFlags(kMapObjHidden);
  } else {
    object->AddFlags(kMapObjHidden);
  }
  object->UpdateVisual();
  object->UpdateVisualPos();
}

// --- Script functions ---

namespace {

// Refuses the class before constructing anything, and calls Init only once the handle is known to
// be valid, so no thread is scheduled for a failed object.
CZNScriptable* NewFeedback(CZNScriptClass* c) {
  // A class that hashes its positions would fold them into the sync check.
  if (c && c->GetInt(kClassPropDesyncHash) == 1) {
    GetLog()->Error("%s: a feedback class may not hash its positions (desync_hash)", c->GetId().c_str());
    return nullptr;
  }
  auto* f = new (std::nothrow) CZNFeedback(c);
  if (!f) return nullptr;
  // Asynchronous handles exhausted: no object.
  if (f->handle == kNoHandle) {
    delete f;
    return nullptr;
  }
  f->Init();
  return f;
}

CZNPersistent* FeedbackMakeForLoading() { return new (std::nothrow) CZNFeedback(); }

// Only a reference with offset 0 names a whole object; others give null.
CZNMapObj* RefObject(ScriptRef ref) { return ref.offset == 0 ? FeedbackMapObjOf(ref.handle) : nullptr; }

// The format must hold exactly one %s; text beyond 319 characters is cut.
void ReportClass(const char* format, const std::string& name) {
  char text[320];
  std::snprintf(text, sizeof text, format, name.c_str());
  ReportScriptError(text);
}

// The unit overloads: only a unit on the map, in no holder, without a
// feedback object yet.
void FeedbackOnUnit(const std::string& className, CZNMapObj* u, bool withDuration, int32_t duration) {
  if (!u) return;
  // Map objects that are not units skip these checks.
  if (auto* unit = KindOf<CZNUnit>(u)) {
    if (unit->holder != 0xFFFF || unit->TestUnitFlags(kUnitFeedback)) return;
  }
  CZNScriptable* made = nullptr;
  if (g_scRegistry) g_scRegistry->CreateInstance(className.c_str(), &made);
  auto* f = KindOf<CZNFeedback>(made);
  if (!f) {
    delete made;
    ReportClass("No feedback class with name %s", className);
    return;
  }
  // Set before AttachTo, which may delete the marker. A negative duration gives a time already
  // past, so the animation plays once.
  if (withDuration) f->time_end = f->GetNow() + static_cast<uint32_t>(duration);
  f->AttachTo(u);
}

int32_t CreateOnUnit(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack last first: the unit, then the class name.
  CZNMapObj* u = RefObject(s->PopRef());
  FeedbackOnUnit(PopScriptText(s), u, false, 0);
  return 0;
}

int32_t CreateOnUnitFor(ScriptStack* s, const uint8_t*) {
  const int32_t duration = s->PopInt();
  CZNMapObj* u = RefObject(s->PopRef());
  FeedbackOnUnit(PopScriptText(s), u, true, duration);
  return 0;
}

int32_t CreateAtPoint(ScriptStack* s, const uint8_t*) {
  const ScriptPoint pt = s->PopPoint();
  const std::string name = PopScriptText(s);
  CZNScriptable* made = nullptr;
  if (g_scRegistry) g_scRegistry->CreateInstance(name.c_str(), &made);
  // Accepts any map object class, unlike the variant with a duration, which needs a marker's end
  // time.
  auto* o = KindOf<CZNMapObj>(made);
  if (!o) {
    delete made;
    ReportClass("No class with name %s", name);
    return 0;
  }
  o->SetPos(TPoint{pt.x, pt.y}, true, true);
  return 0;
}

int32_t CreateAtPointFor(ScriptStack* s, const uint8_t*) {
  const int32_t duration = s->PopInt();
  const ScriptPoint pt = s->PopPoint();
  const std::string name = PopScriptText(s);
  CZNScriptable* made = nullptr;
  if (g_scRegistry) g_scRegistry->CreateInstance(name.c_str(), &made);
  auto* f = KindOf<CZNFeedback>(made);
  if (!f) {
    delete made;
    ReportClass("No feedback class with name %s", name);
    return 0;
  }
  f->time_end = f->GetNow() + static_cast<uint32_t>(duration);
  f->SetPos(TPoint{pt.x, pt.y}, true, true);
  return 0;
}

constexpr uint16_t kTypeUnit = 21;

}  // namespace

void RegisterFeedbackClasses() {
  // Loading finds the class by this registration and gets a bare object to fill; the factory below
  // serves creation from a script class.
  if (g_classRegistry) g_classRegistry->Register(37, CZNFeedback::s_className, FeedbackMakeForLoading);
  RegisterNativeClassFactory("CZNFeedback", NewFeedback);
}

// Four overloads share one name and differ in parameter types. Each list is in call order, the
// reverse of the pops in its handler, so both must change together.
int32_t RegisterFeedbackFunctions(ScriptHost* host) {
  host->RegisterFunction(CreateOnUnit, "CreateFeedback", kScriptVoid, {kScriptStr, kTypeUnit});
  host->RegisterFunction(CreateAtPoint, "CreateFeedback", kScriptVoid, {kScriptStr, kScriptPoint});
  host->RegisterFunction(CreateOnUnitFor, "CreateFeedback", kScriptVoid, {kScriptStr, kTypeUnit, kScriptInt});
  host->RegisterFunction(CreateAtPointFor, "CreateFeedback", kScriptVoid, {kScriptStr, kScriptPoint, kScriptInt});
  return 0;
}
