// The objects of the water steps: rings left under units walking in water.
//
// Which units leave steps follows this machine's view (only units with a
// visual are candidates), so a step object must never reach synchronised
// state. It is a scripted object of the class "Watersteps" made here rather
// than through the class registry's factory:
// - its handle comes from the asynchronous range and it runs on the game's
//   local thread manager, so neither its scripts nor its threads fold into a
//   sync check and the synchronised handle list is untouched;
// - it stands at its place without a slot cell, so no query, pick, save or
//   object listing ever meets it (the view draws it through its visual);
// - its class's "idle" script runs in slot 0 directly, not as a queued
//   order, so no command id is drawn; when that script ends the object goes.
// The script normally plays the ring and erases its object. Objects still
// alive when the generator goes are deleted with it. A class that hashes
// positions ("desync_hash" 1) is refused: its objects would fold into the
// "slots" check when they go.
#include <algorithm>
#include <vector>

#include "foundation/log.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/object_visuals.h"
#include "game/view/visual_owner.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "script/script_arg.h"

namespace {

constexpr uint32_t kLocalManagerIndex = 1;

class CZNWaterStepsObj;
std::vector<CZNWaterStepsObj*>& LiveSteps() {
  static std::vector<CZNWaterStepsObj*> live;
  return live;
}

class CZNWaterStepsObj : public CZNScriptObj {
 public:
  explicit CZNWaterStepsObj(CZNScriptClass* c) : CZNScriptObj(c, GetGameThreadManager(kLocalManagerIndex), false) {
    LiveSteps().push_back(this);
  }
  ~CZNWaterStepsObj() override {
    auto& live = LiveSteps();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }
  // The script slots only: no default order, no behaviour scripts.
  void Init() override { CZNMapObj::Init(); }
  // The ring's script ended: the object goes (no order follows).
  void OnScriptFinished(int32_t slot, bool) override {
    if (slot == 0) Delete();
  }
};

}  // namespace

bool CreateWaterStepsObject(CZNVisualOwner* unit) {
  CZNScriptClass* c = g_scRegistry ? g_scRegistry->FindClass("Watersteps") : nullptr;
  ThreadManager* local = GetGameThreadManager(kLocalManagerIndex);
  if (!c || !local || !unit) return false;
  // A class that hashes its objects' positions would fold them into the
  // "slots" check when they go: such a class cannot make water steps.
  if (c->GetInt(kClassPropDesyncHash) == 1) {
    GetLog()->Error("Watersteps: the class hashes its positions (desync_hash); water steps end");
    return false;
  }
  const char* script = c->FindMethod("idle", GetCommandSignature(0));
  if (!script) return false;
  auto* o = new (std::nothrow) CZNWaterStepsObj(c);
  if (!o) return false;
  // Asynchronous handles exhausted: this step is skipped, later ones may
  // find a handle again.
  if (o->handle == kNoHandle) {
    delete o;
    return true;
  }
  o->Init();
  if (auto* walker = dynamic_cast<CZNMapObj*>(unit)) o->SetDir(walker->GetDirX(), walker->GetDirY());
  // The place without a slot cell: SetPos at the object's own position moves
  // nothing and only makes the visual.
  const TPoint at = unit->GetSmoothPos();
  o->x = at.x;
  o->y = at.y;
  o->SetPos(at, true, true);
  const ScriptArg self = ScriptArg::Ref(ScriptRef{o->handle, 0});
  if (o->StartScript(0, script, 0, 100, &self, 1)) o->Delete();
  return true;
}

int32_t CountWaterStepsObjects() { return static_cast<int32_t>(LiveSteps().size()); }

void DeleteWaterStepsObjects() {
  std::vector<CZNWaterStepsObj*> doomed = LiveSteps();
  for (CZNWaterStepsObj* o : doomed) o->Delete();
}
