#include "ai/ai_helper.h"

DM_DEFINE_CLASS(CZNAIHelper)

CZNAIHelper::CZNAIHelper() {}
CZNAIHelper::CZNAIHelper(ThreadManager* manager, int32_t interval)
    : CZNScriptable(manager, true, true, true), execinterval(interval) {
  SetMaxScripts(kAIHelperSlots);
}
CZNAIHelper::~CZNAIHelper() = default;
void CZNAIHelper::Persist(CZNPersistStream* stream) { CZNScriptable::Persist(stream); }
void CZNAIHelper::OnScriptFinished(int32_t, bool) {}
void CZNAIHelper::OnScriptSliceStart(int32_t) {}
int32_t CZNAIHelper::OnScriptSliceEnd(int32_t, uint32_t) { return 0; }
const char* CZNAIHelper::RunAIHelper(const char*, const char*, const std::vector<std::string>&) {
  return ERR_NOTFOUND;
}
void CZNAIHelper::StopAIHelper(const char*) {}
bool CZNAIHelper::IsAIHelperRunning(const char*) const { return false; }
std::string AIHelperPath(const char* helper) { return std::string("data/ai helpers/") + helper + ".vs"; }
CZNAIHelper* GetAIHelper() { return nullptr; }
CZNAIHelper* CreateAIHelper(ThreadManager* manager) { return new CZNAIHelper(manager, 100); }
int32_t RegisterAIHelperFunctions(ScriptHost*) { return 0; }
