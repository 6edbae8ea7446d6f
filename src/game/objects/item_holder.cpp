#include "game/objects/item_holder.h"

#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNItemHolder)

CZNItemHolder::CZNItemHolder(CZNScriptClass* c, ThreadManager* manager) : CZNScriptObj(c, manager) {}
CZNItemHolder::~CZNItemHolder() = default;
void CZNItemHolder::OnThread(ThreadRecord* record) { CZNScriptObj::OnThread(record); }
uint32_t CZNItemHolder::GetThreadCount() { return CZNScriptObj::GetThreadCount() + 1; }
void CZNItemHolder::Init() { CZNScriptObj::Init(); }
CZNMapObj* CZNItemHolder::Clone() { return nullptr; }
bool CZNItemHolder::AddItem(CZNItem* item) { return CZNScriptObj::AddItem(item); }
int32_t CZNItemHolder::RemoveItem(uint32_t index, bool deleteItem) { return CZNScriptObj::RemoveItem(index, deleteItem); }
void CZNItemHolder::Respawn(ThreadRecord*) {}
int32_t CZNItemHolder::TransferItems(CZNScriptObj*) { return 0; }
bool CZNItemHolder::DeletesWhenEmpty() const { return false; }
void CZNItemHolder::DieIfEmpty() {}
void RegisterItemHolderClasses() {}
int32_t RegisterItemHolderFunctions(ScriptHost*) { return 0; }
