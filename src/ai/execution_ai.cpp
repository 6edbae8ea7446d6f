#include "ai/execution_ai.h"

CExecutionAI::CExecutionAI(CZNAI* owner) : m_owner(owner) {}
CExecutionAI::~CExecutionAI() = default;
void CExecutionAI::Step() {}
void CExecutionAI::Persist(CZNPersistStream*) {}
bool CompileOrderScripts() { return true; }
