// Unit movement: one path step per walk animation, idle and taunt pauses.

#include "foundation/random.h"
#include "game/movement/path.h"
#include "game/movement/path_retry.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/view/entity.h"
#include "game/view/object_visuals.h"
#include "game/objects/conversation_pose.h"

namespace {

// Without a game the draw is the lower bound, so IdleStep's test for 1 succeeds at its first slot.
int32_t UnitMovementSyncDraw(int32_t a, int32_t b) {
  CZNBasicGame* game = GetGame();
  return game ? game->GetSyncRandom().Range(a, b) : a;
}

}  // namespace

int32_t CZNUnit::GetPathMedia() const {
  const CZNAnim* a = AnimOf(walkanim);
  return a ? a->step : walkStepLength;
}

// Without a walk animation or script class the unit's own stepDuration counts. A speed or factor
// of 0 or less gives the animation's plain duration, which also keeps zero out of the divisions
// below.
int32_t CZNUnit::GetMoveSpeed() const {
  const CZNAnim* a = AnimOf(walkanim);
  const CZNScriptClass* c = GetScriptClass();
  if (!a || !c) return stepDuration;
  const int32_t speed = c->GetInt(kClassPropSpeed);
  if (speed <= 0 || speedfactor <= 0) return a->duration;
  // Milliseconds for one step: step 64 at speed 128 and factor 100 gives 64000 / 128 = 500, and
  // factor 50 gives 1000. The product is taken in 64 bits so that it cannot overflow.
  return static_cast<int32_t>(int64_t(a->step) * 1000 / speed * 100 / speedfactor);
}

bool CZNUnit::HasClassWalk() const { return GetScriptClass() && AnimOf(walkanim); }

int32_t CZNUnit::GetWalkStepLength() const { return HasClassWalk() ? GetPathMedia() : walkStepLength; }

int32_t CZNUnit::GetStepDuration() const { return HasClassWalk() ? GetMoveSpeed() : stepDuration; }

void CZNUnit::MoveStep() {
  int32_t duration = GetMoveSpeed();
  TPoint p = GetPos();
  if (!path) return;
  if (path->NextPoint(&p, &duration)) {
    // A next point equal to the present position is a wait: the thread is scheduled without a walk
    // animation. Either way the duration is at least 1 ms.
    if (p.x == x && p.y == y)
      ScheduleAnimThread(static_cast<uint32_t>(duration > 0 ? duration : 1));
    else
      StartAnim(walkanim, p, p, 0, static_cast<uint32_t>(duration > 0 ? duration : 1));
    if (path) path->Advance();
    return;
  }
  if (!TestUnitFlags(kUnitKeepPath)) {
    SetPath(nullptr);
    return;
  }
  auto* retry = KindOf<CZNPathRetry>(path);
  if (retry && retry->IsAtDest()) {
    // The waiting walk latent is re-entered at once.
    if (GetScriptThread(0)) {
      SuspendScript(0);
      ResumeScript(0);
    }
  }
}

void CZNUnit::IdleStep() {
  const bool taunt = GetAction() == kActionTaunt;
  const int32_t index = taunt ? 19 : PickAnimVariant(GetEntity(), 12);
  if (const CZNAnim* a = AnimOf(index)) {
    const int32_t e = a->duration;
    // Tries a start every 100 ms while the whole animation still fits: 1000 ms left and a 300 ms
    // animation give delays 0 to 700, at most eight draws. The draw stands before forceIdleAnim in
    // the test, so a forced idle uses up a draw too.
    for (int32_t delay = 0; delay <= idleLeft - e; delay += 100) {
      if (walkanim == 0 && (UnitMovementSyncDraw(1, taunt ? 3 : 15) == 1 || forceIdleAnim)) {
        forceIdleAnim = 0;
        idleLeft -= static_cast<int32_t>(StartAnim(index, kNowhere, kNowhere, static_cast<uint32_t>(delay), 0));
        return;
      }
    }
  }
  if (idleLeft < 1) {
    SetActionValue(kActionNone);
    ResumeScript(0);
  } else {
    // The rest is waited out in one piece; with idleLeft at 0 the next step ends the action and
    // resumes the script.
    ScheduleAnimThread(static_cast<uint32_t>(idleLeft));
    idleLeft = 0;
  }
}

bool CZNUnit::GetPathDestination(TPoint* out) {
  auto* r = KindOf<CZNPathRetry>(path);
  if (!r) return false;
  r->GetDest(out);
  return true;
}

void CZNUnit::UpdateVisual() {
  // A unit taking part in the running conversation is drawn facing the
  // actors' centre; its own direction stays as it was.
  TPoint centre;
  if (GetConversationActorCentre(this, &centre) && (centre.x != x || centre.y != y)) {
    const int32_t dirX = GetDirX(), dirY = GetDirY();
    FaceTo(centre);
    CZNScriptObj::UpdateVisual();
    SetDir(dirX, dirY);
  } else {
    CZNScriptObj::UpdateVisual();
  }
  auto* v = dynamic_cast<CZNVisibleObj*>(visual);
  TPoint dest;
  if (!v || !TestUnitFlags(kUnitEntering) || !GetPathDestination(&dest)) return;
  const int64_t dx = int64_t(dest.x) - x, dy = int64_t(dest.y) - y;
  // Squares are compared, so no root is needed: an offset of 90 and 120 is exactly 150 away and no
  // longer counts as near.
  if (dx * dx + dy * dy < 150 * 150) v->SetBar(-1, 0, 0);
}
