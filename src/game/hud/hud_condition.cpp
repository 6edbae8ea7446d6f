// The show condition of HUD controls and the value lookup (see the header).
#include "game/hud/hud_condition.h"

#include "foundation/message_heap.h"
#include "game/gameplay/player.h"
#include "game/hud/user_input.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "ui/control.h"


HudView CurrentHudView() {
  HudView view;
  view.input = GetUserInput();
  // Without a controller the other fields stay null, and TestWith then answers false.
  if (!view.input) return view;
  view.barClass = view.input->GetBarClass();
  view.first = KindOf<CZNScriptObj>(view.input->GetFirstSelected());
  if (CZNBasicGame* game = GetGame()) view.local = game->GetLocalPlayer();
  return view;
}

void HudCondition::Init() {
  relationMask = kHudShowAll;
  valueIndex = -1;
  interfaceMask = 0xFFFFFFFFu;
}

bool HudCondition::Test() const { return TestWith(CurrentHudView()); }

bool HudCondition::TestWith(const HudView& view) const {
  if (!view.input || !view.barClass) return false;
  if (interfaceMask != 0xFFFFFFFFu) {
    const uint32_t flags = static_cast<uint32_t>(view.barClass->GetInt(kClassPropInterface));
    // All requested bits must be present: flags 0x30 against mask 0x4 leave 0, so the test fails.
    if ((flags & interfaceMask) != interfaceMask) return false;
  }
  uint32_t mask = relationMask;
  // An index from 0 to 3 replaces the control's own mask entirely, even kHudShowAll; -1 keeps it.
  if (valueIndex >= 0 && valueIndex <= 3)
    mask = view.barClass->GetValueDisplay(static_cast<uint32_t>(valueIndex)).flags;
  else if (valueIndex != -1)
    return false;  // an index no class has: no entry to test
  return HudConditionRelationTest(view, mask);
}

bool HudConditionRelationTest(uint32_t mask) { return HudConditionRelationTest(CurrentHudView(), mask); }

bool HudConditionRelationTest(const HudView& view, uint32_t mask) {
  if (view.first) {
    const CZNPlayer* owner = view.first->GetOwner();
    // The owner's relation toward the local player counts, not the reverse. The id is checked
    // against 0 to 15 because it indexes relations; one shared bit is enough, so a relation of
    // 0x11 passes a mask of 0x10.
    if (owner && view.local && view.local->id >= 0 && view.local->id < 16 &&
        (static_cast<uint32_t>(owner->relations[view.local->id]) & mask) != 0)
      return true;
  }
  if (mask & kHudShowAll) return true;
  // A building whose settlement cannot be read (no object behind its
  // handle) does not pass.
  if (const auto* b = KindOf<CZNBuilding>(view.first)) {
    const CZNSettlement* s = b->GetSettlement();
    if (s && s->canbecaptured == 0) return true;
  }
  return false;
}

const CZNScriptClass* HudValueClass(const CZNScriptClass* barClass, int32_t index) {
  if (!barClass || index < 0 || index > 3) return nullptr;
  // The parent chain is bounded: a loop in a broken class tree ends here.
  int32_t steps = 0;
  for (const CZNScriptClass* c = barClass; c && steps < 256; c = c->GetParent(), ++steps) {
    const ClassValueDisplay& v = c->GetValueDisplay(static_cast<uint32_t>(index));
    // The match nearest to the bar class wins, the bar class itself included. Without a match the
    // bar class is returned even if its entry has no script, so callers must cope with that.
    if (v.defined == 2 && v.script) return c;
  }
  return barClass;
}

bool HudInvalidateOnUpdate(CUIControl* control, const HeapMessage* msg) {
  // Any other message, or a null argument, gives false and leaves the control as it is.
  if (!control || !msg || (msg->id != 0x17050001 && msg->id != 0x17050002)) return false;
  control->Invalidate(nullptr, true);
  return true;
}
