#include "ai/ai.h"

#include "ai/execution_ai.h"

DM_DEFINE_CLASS(CZNAI)

bool LAIKA::IsExplored(const LAIKA& record) { return (record.flags & kExplored) != 0; }
bool LAIKA::IsRevealed(const LAIKA& record) { return (record.flags & kRevealed) != 0; }

CZNAI::CZNAI() = default;
CZNAI::CZNAI(ThreadManager* manager, int32_t p, uint32_t) : CZNScriptable(manager, false, false, true), player(p) {}
CZNAI::~CZNAI() { delete m_execution; }
void CZNAI::Start() {}
int32_t CZNAI::RunScript(const char*, const char*, int32_t, const ScriptArg*, uint32_t) { return -1; }
void CZNAI::SetScriptContext(int32_t) {}
uint16_t CZNAI::StratRunning(uint32_t) { return 0; }
void CZNAI::RunStrat(uint32_t, uint16_t) {}
uint16_t CZNAI::EconomyScriptRunning(uint32_t) { return 0; }
void CZNAI::RunEconomyScript(uint32_t, uint16_t) {}
void CZNAI::SetLAIKAPriority(uint32_t, int32_t) {}
void CZNAI::LoadVars(int32_t) {}
void CZNAI::Persist(CZNPersistStream* stream) { CZNScriptable::Persist(stream); }
void CZNAI::OnThread(ThreadRecord* record) { CZNScriptable::OnThread(record); }
uint32_t CZNAI::GetThreadCount() { return CZNScriptable::GetThreadCount() + 1; }
void CZNAI::OnScriptFinished(int32_t, bool) {}
void CZNAI::OnScriptSliceStart(int32_t) {}
int32_t CZNAI::OnScriptSliceEnd(int32_t, uint32_t) { return 0; }
int32_t CZNAI::ZonePosition(uint32_t) const { return -1; }
void CZNAI::PersistCounts(CZNPersistStream*) {}
void CZNAI::CheckLoaded() const {}

int32_t GetRunningScriptPlayer() { return -1; }
CZNAI* GetRunningScriptAI() { return nullptr; }
CZNAI* GetPlayerAI(int32_t) { return nullptr; }
void SetPlayerAI(int32_t, CZNAI*) {}
void RegisterAIClass() {}
