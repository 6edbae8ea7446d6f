// The computer player's order queue (see execution_ai.h for what stands in).
#include "ai/execution_ai.h"

#include "ai/ai_profiles.h"
#include "foundation/geometry.h"
#include "persist/persist_stream.h"
#include "foundation/determinism_guard.h"

CExecutionAI::CExecutionAI(CZNAI* owner) : m_owner(owner) {}

CExecutionAI::~CExecutionAI() = default;

void CExecutionAI::Step() {}

void CExecutionAI::Persist(CZNPersistStream* stream) {
  uint16_t first = static_cast<uint16_t>(FirstFree);
  stream->PersistWord(&first, "FirstFree");
  TPoint view{viewX, viewY};
  stream->PersistPoint(&view, "View");
  TPersistSection todo(stream, "Todo");
  int32_t count = static_cast<int32_t>(slots.size());
  {
    TPersistXmlSection props(stream, "properties");
    stream->PersistLong(&count, "count");
  }
  if (stream->IsLoading()) {
    if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream->CheckCount(static_cast<uint32_t>(count), 12);
    FirstFree = static_cast<int16_t>(first);
    viewX = view.x;
    viewY = view.y;
    slots.assign(static_cast<size_t>(count), {});
  }
  for (auto& slot : slots) {
    TPersistXmlSection object(stream, "object");
    stream->PersistMemory(slot.data(), static_cast<uint32_t>(slot.size()), "order");
  }
}

bool CompileOrderScripts() {
  static const char* const kScripts[][2] = {
      {"data/ai/AIOSendSquad.vs", "void, SquadList l, GAIKA g"},
      {"data/ai/AIOTrain.vs", "void, int nSetIdx, str UnitType, int nCount"},
      {"data/ai/AIOUpgradeSet.vs", "void, int nSetIdx"},
      {"data/ai/AIOSupplySet.vs", "void, int nSetSrc, int nSetDst"},
      {"data/ai/AIOSupplySquad.vs", "void, int nSetSrc, int nSquad"},
  };
  bool ok = true;
  for (const auto& s : kScripts) ok = CompileAIScript(s[0], s[1]) && ok;
  return ok;
}
