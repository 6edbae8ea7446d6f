#include "game/gameplay/catapult_shot.h"

#include <cmath>
#include <new>
#include <string>

#include "game/objects/hit.h"

#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/inventory_natives.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/view/view.h"
#include "game/view/visible_entity.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "sound/sound_manager.h"

DM_DEFINE_CLASS(CZNCatapultShot)

namespace {

int32_t g_impacts = 0;

int32_t TerrainHeight(const TPoint& p) {
  const CZNMap* map = GetCurrentMap();
  return map ? map->GetHeight(p) : 0;
}

CZNScriptClass* FindScriptClass(const char* name) { return g_scRegistry ? g_scRegistry->FindClass(name) : nullptr; }

// A new map object of a class (through the class registry), or null.
CZNMapObj* NewObject(const char* className) {
  if (!g_scRegistry) return nullptr;
  CZNScriptable* made = nullptr;
  if (g_scRegistry->CreateInstance(className, &made)) return nullptr;
  CZNMapObj* o = KindOf<CZNMapObj>(made);
  if (!o) delete made;
  return o;
}

void DeleteObject(uint16_t handle) {
  CZNMapObj* o = KindOf<CZNMapObj>(GetObjectByHandle(handle));
  if (!o) return;
  if (CZNScriptObj* so = KindOf<CZNScriptObj>(o)) {
    so->Delete();
    return;
  }
  o->KillAllThreads();
  delete o;
}

// The vertical offset of an object's first layer draws it at a height above
// the ground while its map position stays on the ground (view only).
void SetLayerHeight(CZNMapObj* o, int32_t offset) {
  if (o && o->visual) o->visual->SetLayerOffset(0, 0, offset);
}

// A screen point lies within the view's rectangle widened by `margin`.
bool InView(const TPoint& screen, int32_t margin) {
  TRect v;
  if (!g_view || !g_view->GetViewRect(&v) || v.IsEmpty()) return false;
  return screen.x >= v.left - margin && screen.x <= v.right + margin && screen.y >= v.top - margin &&
         screen.y <= v.bottom + margin;
}

template <class T>
CZNPersistent* CatapultShotMakeForLoading() {
  return new (std::nothrow) T();
}

}  // namespace

// How far outside the view the stone's drawn point may lie while its
// picture still reaches into it.
constexpr int32_t kStoneMargin = 128;

void CatapultImpact(CZNScriptClass* catapult, int32_t x, int32_t y) {
  ++g_impacts;
  ApplySplashDamage(catapult, x, y);
}
int32_t CatapultImpactCount() { return g_impacts; }

CZNCatapultShot::CZNCatapultShot(int32_t srcX, int32_t srcY, int32_t z, int32_t destX, int32_t destY,
                                 CZNScriptClass* catapult)
    : CZNMapObj(FindScriptClass("Gule"), true, true, nullptr) {
  const TPoint start{srcX, srcY + z};
  C = float(z) + float(TerrainHeight(start));
  const float dx = float(destX) - float(start.x);
  const float dy = float(destY) - float(start.y);
  D = std::sqrt(dx * dx + dy * dy);
  B = 2.0f;
  X = 0.0f;
  // A zero distance has no curve: the stone impacts at its first tick.
  A = D > 0.0f ? (float(TerrainHeight(TPoint{destX, destY})) - 2.0f * D - C) / (D * D) : 0.0f;
  if (CZNMapObj* shadow = NewObject("Gule_shadow")) Shadow = shadow->handle;
  Src = start;
  Dest = TPoint{destX, destY};
  FireSteps = 0;
  catapultClass = catapult;
}

CZNCatapultShot::~CZNCatapultShot() {
  const uint16_t shadow = Shadow;
  Shadow = 0xFFFF;
  // A shadow is never a stone: a damaged save whose shadow handle names
  // this stone or another one (which may be on its way out already) does
  // not delete it from here.
  if (shadow != 0xFFFF && !KindOf<CZNCatapultShot>(GetObjectByHandle(shadow))) DeleteObject(shadow);
}

TPoint CZNCatapultShot::PointAt(float t) const {
  if (!(D > 0.0f)) return Src;
  return TPoint{int32_t(float(Src.x) + float(Dest.x - Src.x) * t / D),
                int32_t(float(Src.y) + float(Dest.y - Src.y) * t / D)};
}

void CZNCatapultShot::Init() {
  CZNMapObj::Init();
  SetPos(Src, true, false);
  StartAnim(0, kNowhere, kNowhere, 0, 0);
  Schedule(kThreadCatapultShotFlight, 1);
}

void CZNCatapultShot::OnAnimEnd() { StartAnim(0, kNowhere, kNowhere, 0, 0); }

void CZNCatapultShot::SetPos(const TPoint& p, bool markDirty, bool updateVisual) {
  CZNMapObj::SetPos(p, markDirty, false);
  if (!visual && IsOnMap()) {
    // The drawn point is lifted by the flight height; the margin stands for
    // the stone picture's own rectangle.
    TPoint drawn = MapToScreen(p);
    drawn.y += int32_t(float(TerrainHeight(p)) - HeightAt(X));
    if (InView(drawn, kStoneMargin)) CreateVisual();
  } else if (visual && updateVisual) {
    UpdateVisual();
  }
  if (CZNMapObj* shadow = KindOf<CZNMapObj>(GetObjectByHandle(Shadow))) shadow->SetPos(p, markDirty, updateVisual);
}

void CZNCatapultShot::UpdateVisual() {
  CZNMapObj::UpdateVisual();
  SetLayerHeight(this, int32_t(float(TerrainHeight(GetPos())) - HeightAt(X)));
}

void CZNCatapultShot::OnThread(ThreadRecord* record) {
  if (record->threadId == kThreadCatapultShotFlight) {
    FlightTick(record);
    return;
  }
  CZNMapObj::OnThread(record);
}

void CZNCatapultShot::FlightTick(ThreadRecord* record) {
  if (FireSteps > 0) {
    --FireSteps;
  } else if (CZNMapObj* fire = NewObject("Gule_fire")) {
    fire->SetPos(GetPos(), true, true);
    SetLayerHeight(fire, int32_t(float(TerrainHeight(GetPos())) - HeightAt(X)));
    fire->SetPos(PointAt(X), true, true);
    FireSteps = 0;
  }
  X += 10.0f;
  if (X > D) {
    X = D;
    SetPos(Dest, true, true);
    Impact();
    KillAllThreads();
    delete this;
    return;
  }
  RescheduleThread(record, 100);
  SetPos(PointAt(X), true, true);
}

void CZNCatapultShot::Impact() {
  CZNMapObj* explosion = NewObject("Gule_explosion");
  // Heard near the view when the local player sees the stone; the sound
  // draws nothing from the synchronised generator.
  if (g_soundManager) {
    const TPoint screen = MapToScreen(Dest);
    const CZNBasicGame* game = GetGame();
    if (InView(screen, 1024) && IsVisibleTo(game ? game->GetLocalPlayer() : nullptr))
      g_soundManager->PlaySound("GuleExplosion", 0, 0, Dest.x, Dest.y, 0, 100);
  }
  if (explosion) explosion->SetPos(Dest, true, true);
  CatapultImpact(catapultClass, Dest.x, Dest.y);
}

void CZNCatapultShot::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "CatapultShot");
  std::string name = catapultClass ? catapultClass->GetId() : std::string();
  stream->PersistString(&name, "CatapultClass");
  if (stream->IsLoading()) catapultClass = FindScriptClass(name.c_str());
  CZNMapObj::Persist(stream);
  stream->PersistHandle(&Shadow, "Shadow");
  // The stone is not its own shadow.
  if (stream->IsLoading() && Shadow != 0xFFFF && Shadow == handle) {
    Shadow = 0xFFFF;
    throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  stream->PersistFloat(&A, "A");
  stream->PersistFloat(&B, "B");
  stream->PersistFloat(&C, "C");
  stream->PersistFloat(&D, "D");
  stream->PersistFloat(&X, "X");
  stream->PersistPoint(&Src, "Src");
  stream->PersistPoint(&Dest, "Dest");
  stream->PersistByte(&FireSteps, "FireSteps");
  // A damaged save cannot make the flight run backwards or forever.
  if (stream->IsLoading() && !(D >= 0.0f && X >= 0.0f && std::isfinite(D) && std::isfinite(X)))
    throw CZNPersistException(ERR_INVALIDFORMAT);
}

void RegisterCatapultShotClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(86, CZNCatapultShot::s_className, CatapultShotMakeForLoading<CZNCatapultShot>);
}
