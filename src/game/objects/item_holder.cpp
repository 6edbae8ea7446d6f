// How item holders fit together: the inventory is the scripted object's;
// the holder adds a refill thread (44) and the rule that an emptied holder
// of a "delete_empty" class dies (never in the editor). Taverns only decide
// which loan commands their settlement offers.
#include "game/objects/item_holder.h"

#include <new>

#include "game/gameplay/item.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_loop.h"
#include "persist/class_registry.h"


DM_DEFINE_CLASS(CZNItemHolder)
DM_DEFINE_CLASS(CZNTavern)

namespace {

// A missing class reads as an unset property, so callers need to test only for the unset value.
int32_t ClassInt(const CZNScriptClass* c, ClassIntProp prop) {
  return c ? c->GetInt(prop) : CZNScriptClass::kUnsetInt;
}

std::string RespawnItem(const CZNScriptClass* c) {
  return c ? c->GetText(kClassPropRespawnItem) : std::string(CZNScriptClass::kUnsetText);
}

}  // namespace

CZNItemHolder::CZNItemHolder(CZNScriptClass* c, ThreadManager* manager) : CZNScriptObj(c, manager) {}

CZNItemHolder::~CZNItemHolder() = default;

uint32_t CZNItemHolder::GetThreadCount() { return CZNScriptObj::GetThreadCount() + 1; }

void CZNItemHolder::OnThread(ThreadRecord* record) {
  if (record->threadId == kRespawnThread) Respawn(record);
  else CZNScriptObj::OnThread(record);
}

// The timer starts only for a fresh object outside the editor whose class sets both properties. An
// interval of 0 or less becomes 1 ms.
void CZNItemHolder::Init() {
  CZNScriptObj::Init();
  if (g_shell.editor || g_shell.loading) return;
  const int32_t time = ClassInt(GetScriptClass(), kClassPropRespawnTime);
  if (time != CZNScriptClass::kUnsetInt && RespawnItem(GetScriptClass()) != CZNScriptClass::kUnsetText)
    Schedule(kRespawnThread, static_cast<uint32_t>(std::max(time, 1)));
}

// Rescheduling comes first, so the returns below skip one refill without ending the cycle. A
// holder that is full now gets another try after the next interval.
void CZNItemHolder::Respawn(ThreadRecord* record) {
  const int32_t time = ClassInt(GetScriptClass(), kClassPropRespawnTime);
  // A refill of 0 ms would run again at the same game time for ever.
  RescheduleThread(record, static_cast<uint32_t>(std::max(time, 1)));
  if (GetItemCount() >= GetInventorySize()) return;
  const std::string type = RespawnItem(GetScriptClass());
  // One item of the type is enough: refills do not pile up while the last one is still there.
  if (FindItemByName(type.c_str()) >= 0) return;
  CZNItem* item = CreateItemByType(type.c_str());
  // A refused item still belongs to this method and would leak if it were not deleted.
  if (item && !AddItem(item)) delete item;
}

CZNMapObj* CZNItemHolder::Clone() {
  auto* copy = new (std::nothrow) CZNItemHolder(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  return copy;
}

bool CZNItemHolder::DeletesWhenEmpty() const {
  return !g_shell.editor && ClassInt(GetScriptClass(), kClassPropDeleteEmpty) == 1;
}

// The test on IsDead keeps a second removal from a dead holder from calling Die again.
void CZNItemHolder::DieIfEmpty() {
  if (DeletesWhenEmpty() && GetItemCount() == 0 && !IsDead()) Die();
}

bool CZNItemHolder::AddItem(CZNItem* item) {
  const bool added = CZNScriptObj::AddItem(item);
  DieIfEmpty();
  return added;
}

int32_t CZNItemHolder::RemoveItem(uint32_t index, bool deleteItem) {
  const int32_t result = CZNScriptObj::RemoveItem(index, deleteItem);
  DieIfEmpty();
  return result;
}

// Walking from the last index down means that a removal does not shift the items still to be
// visited. With three items and room for two in the target, indices 2 and 1 move, 0 stays and the
// result is 2.
int32_t CZNItemHolder::TransferItems(CZNScriptObj* target) {
  if (!target || target == this) return 0;
  int32_t moved = 0;
  for (int32_t i = GetItemCount() - 1; i >= 0; --i) {
    if (target->GetItemCount() >= target->GetInventorySize()) break;
    CZNItem* item = GetItem(static_cast<uint32_t>(i));
    if (!item) continue;
    // Removed without the empty rule: the holder may take the item back.
    CZNScriptObj::RemoveItem(static_cast<uint32_t>(i), false);
    if (!target->AddItem(item)) {
      CZNScriptObj::AddItem(item);
      break;
    }
    ++moved;
  }
  // The empty rule waits until the loop is over, when no item can come back. If nothing moved, the
  // holder is left as it was.
  if (moved > 0) DieIfEmpty();
  return moved;
}

// --- Tavern ---

CZNMapObj* CZNTavern::Clone() {
  auto* copy = new (std::nothrow) CZNTavern(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  return copy;
}

// Only the refusals are decided here; anything else, and everything about a broken tavern, goes to
// the building's rule. With a loan of any size and cur_gold 0, both getloan commands are off and
// repayloan is off too; with cur_gold 50 repayloan passes on to the building. No settlement counts
// as no loan.
bool CZNTavern::IsCommandEnabled(int32_t id) const {
  if (!IsBroken() && g_cmdRegistry) {
    const CZNSettlement* s = GetSettlement();
    const CZNWarehouse* w = s ? s->GetWarehouse() : nullptr;
    const bool loan = s && s->HasLoan();
    if (loan && (id == g_cmdRegistry->FindCommandId("getloan") || id == g_cmdRegistry->FindCommandId("getloanR")))
      return false;
    if (id == g_cmdRegistry->FindCommandId("repayloan") && (!loan || !w || w->cur_gold <= 0)) return false;
  }
  return CZNBuilding::IsCommandEnabled(id);
}

namespace {

// Makes an empty object through the default constructor, without Init, for the loader to fill.
template <class T>
CZNPersistent* ItemHolderMakeLoading() {
  return new (std::nothrow) T();
}

template <class T>
CZNScriptable* NewOf(CZNScriptClass* c) {
  T* o = new (std::nothrow) T(c);
  if (o) o->Init();
  return o;
}

}  // namespace

// Both registrations are needed: the class registry creates objects while loading, the factories
// create them for a script class and run Init at once.
void RegisterItemHolderClasses() {
  if (g_classRegistry) {
    g_classRegistry->Register(23, CZNItemHolder::s_className, ItemHolderMakeLoading<CZNItemHolder>);
    g_classRegistry->Register(58, CZNTavern::s_className, ItemHolderMakeLoading<CZNTavern>);
  }
  RegisterNativeClassFactory("CZNItemHolder", NewOf<CZNItemHolder>);
  RegisterNativeClassFactory("CZNTavern", NewOf<CZNTavern>);
}
