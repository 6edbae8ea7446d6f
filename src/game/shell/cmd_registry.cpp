#include "game/shell/cmd_registry.h"

#include "foundation/log.h"
#include "game/shell/cmd_base.h"
#include "persist/persist_stream.h"
#include "foundation/determinism_guard.h"

CCmdRegistry* g_cmdRegistry = nullptr;

namespace {

struct CommandClassRow {
  const char* name;
  int32_t sync;
};

// Class ids 0..22 with their sync flags; id 11 has no class. Ids 16 and 18
// are earlier forms of 22 and 21, kept so old streams load.
const CommandClassRow kCommandClasses[kCmdClassIdCount] = {
    {"CZNCmdUI", 1},           {"CZNCmdDefault", 1},       {"CZNCmdCancelCmd", 1},
    {"CZNCmdSetSpeed", 0},     {"CZNCmdSelFilter", 1},     {"CZNCmdSelAdd", 1},
    {"CZNCmdSelRemove", 1},    {"CZNCmdSelShortcut", 1},   {"CZNCmdSelSetNum", 1},
    {"CZNCmdUseItem", 1},      {"CZNCmdGiveItem", 1},      {"", 0},
    {"CZNCmdToggleFog", 0},    {"CZNCmdSummonObject", 1},  {"CZNCmdMessage", 1},
    {"CZNCmdUIMultiple", 1},   {"CZNChatMessageOld", 1},   {"CZNDiplomacyChange", 1},
    {"CZNPlayerWantsToQuitOld", 1}, {"CZNCmdPlayerSurrender", 1}, {"CZNNetworkSplit", 1},
    {"CZNPlayerWantsToQuit", 1}, {"CZNChatMessage", 1},
};

template <class T>
CZNCmdBase* Make() {
  return new T();
}

}  // namespace

const char* GetCommandClassName(int32_t id) {
  return id >= 0 && id < kCmdClassIdCount ? kCommandClasses[id].name : "";
}

int32_t GetCommandClassSyncFlag(int32_t id) {
  return id >= 0 && id < kCmdClassIdCount ? kCommandClasses[id].sync : 0;
}

CCmdRegistry::~CCmdRegistry() {
  for (TUCmdInfo* info : m_descriptions) delete info;
}

const char* CCmdRegistry::RegisterCmds(const char* fileName) {
  RegisterCommandClass(kCmdIdUI, CZNCmdUI::s_className, Make<CZNCmdUI>, 1);
  RegisterCommandClass(kCmdIdDefault, CZNCmdDefault::s_className, Make<CZNCmdDefault>, 1);
  RegisterCommandClass(kCmdIdUIMultiple, CZNCmdUIMultiple::s_className, Make<CZNCmdUIMultiple>, 1);
  // Stand-in: the concrete command classes (ids 2..14 and 16..22) and the
  // reader of the commands file (descriptions, checksum, signatures) come
  // with issue 28; until then the file is not read.
  (void)fileName;
  return nullptr;
}

void CCmdRegistry::RegisterCommandClass(int32_t id, const char* classNameAddress,
                                        CmdFactory factory, int32_t syncFlag) {
  m_factories[id] = factory;
  m_classIds[classNameAddress] = id;
  m_syncFlags[id] = syncFlag ? 1 : 0;
}

CZNCmdBase* CCmdRegistry::CreateCommandObject(int32_t id) const {
  auto it = m_factories.find(id);
  if (it == m_factories.end() || !it->second) return nullptr;
  CZNCmdBase* command = it->second();
  if (command) command->classId = id;
  return command;
}

void CCmdRegistry::AssignClassId(CZNCmdBase* command) const {
  if (!command) return;
  auto it = m_classIds.find(command->GetClassName());
  command->classId = it == m_classIds.end() ? -1 : it->second;
}

const char* CCmdRegistry::PersistCommand(CZNPersistStream* stream, CZNCmdBase** command) const {
  if (!stream->IsLoading()) {
    if (!*command) return ERR_BADPARAMS;
    uint8_t idx = static_cast<uint8_t>((*command)->classId);
    stream->PersistByte(&idx, "idx");
    (*command)->Persist(stream);
    return nullptr;
  }
  int32_t id;
  if (GetPersistLoadVersion() < kCompactCommandVersion) {
    stream->PersistLong(&id, "idx");
  } else {
    uint8_t idx = 0;
    stream->PersistByte(&idx, "idx");
    id = idx;
  }
  *command = CreateCommandObject(id);
  if (!*command) return ERR_UNKNOWN;
  try {
    (*command)->Persist(stream);
  } catch (...) {
    delete *command;
    *command = nullptr;
    throw;
  }
  return nullptr;
}

bool CCmdRegistry::IsSyncCommand(const CZNCmdBase* command) const {
  return command && IsSyncClassId(command->classId);
}

bool CCmdRegistry::IsSyncClassId(int32_t id) const {
  auto it = m_syncFlags.find(id);
  return it != m_syncFlags.end() ? it->second != 0 : GetCommandClassSyncFlag(id) != 0;
}

int32_t CCmdRegistry::AddCommandInfo(TUCmdInfo* info) {
  if (info->method.empty()) info->method = info->name;
  info->id = GetCommandCount();
  m_descriptions.push_back(info);
  return info->id;
}

TUCmdInfo* CCmdRegistry::GetCommandInfo(int32_t index) const {
  if (index < 0 || index >= GetCommandCount()) return nullptr;
  return m_descriptions[index];
}

int32_t CCmdRegistry::FindCommandId(const char* name) const {
  if (!name) return -1;
  for (const TUCmdInfo* info : m_descriptions)
    if (info->name == name) return info->id;
  return -1;
}

TUCmdInfo* CCmdRegistry::GetCommandInfoByName(const char* name) const {
  return GetCommandInfo(FindCommandId(name));
}

const char* CreateCommandRegistry(const char* fileName) {
  delete g_cmdRegistry;
  g_cmdRegistry = new CCmdRegistry();
  return g_cmdRegistry->RegisterCmds(fileName);
}

void DestroyCommandRegistry() {
  delete g_cmdRegistry;
  g_cmdRegistry = nullptr;
}
