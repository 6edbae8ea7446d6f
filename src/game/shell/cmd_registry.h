// The command registry: the one global table of what players can order.
//
// Its class half (here) knows the command classes: their class ids (0 to
// 22, id 11 unused), factories and sync flags. Every command object is
// created by class id (CreateCommandObject), stamped with its class id from
// its class name (AssignClassId) and persisted with that id as the 8-bit
// "idx" before its own Persist (PersistCommand). The second vocabulary, the
// command descriptions (TUCmdInfo) that orders of the command bar name by
// index, is read from "data/commands.xml".
//
// Created once at start-up (CreateCommandRegistry), reached through
// g_cmdRegistry, deleted at shutdown. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CZNCmdBase;
class CZNPersistStream;

// One command description; its index in the registry is its id.
// Stand-in: the remaining fields (button, cursor, costs, texts, hotkey,
// verifier and dispatch scripts) and the reader of "data/commands.xml" come
// with issue 28; until then descriptions are added with AddCommandInfo.
struct TUCmdInfo {
  std::string name;
  std::string method;  // the name when empty
  std::string param;
  std::string rolloverText;
  // The description has a compiled group dispatch script (its selection is
  // then one group).
  bool hasGroupDispatch = false;
  int32_t id = -1;
  // Costs, the execution delay and the "immediate" flag; the add/remove
  // verifier ("bool, Obj This, bool bAdd") as a registered script name,
  // empty for none.
  int32_t costgold = 0;
  int32_t costfood = 0;
  int32_t costpop = 0;
  int32_t execdelay = 0;
  bool immediate = false;
  std::string onAddRemoveScript;

  const std::string& GetName() const { return name; }
  const std::string& GetMethod() const { return method; }
};

typedef CZNCmdBase* (*CmdFactory)();

// Class ids of the command classes.
enum : int32_t {
  kCmdIdUI = 0, kCmdIdDefault = 1, kCmdIdSetSpeed = 3, kCmdIdToggleFog = 12,
  kCmdIdUIMultiple = 15, kCmdIdChatMessage = 22, kCmdClassIdCount = 23
};
// The name of class id `id` ("" for 11 and ids outside 0..22) and its sync
// flag (1: folded into "netcmds" and replayed; 0: local only).
const char* GetCommandClassName(int32_t id);
int32_t GetCommandClassSyncFlag(int32_t id);

class CCmdRegistry {
 public:
  CCmdRegistry() = default;
  CCmdRegistry(const CCmdRegistry&) = delete;
  CCmdRegistry& operator=(const CCmdRegistry&) = delete;
  // Deletes the descriptions.
  virtual ~CCmdRegistry();

  // Registers the command classes (ids 0..10 and 12..22 as far as they are
  // built), then reads the commands file. Null or an error name.
  const char* RegisterCmds(const char* fileName);
  // One class: its id, the address of its class name, its factory and sync
  // flag. A later registration of the same id replaces the earlier one.
  void RegisterCommandClass(int32_t id, const char* classNameAddress, CmdFactory factory,
                            int32_t syncFlag);

  // A new command of the class with its class id set; null when the id has
  // no factory.
  CZNCmdBase* CreateCommandObject(int32_t id) const;
  // Sets the command's class id from its class name (-1 when unregistered).
  void AssignClassId(CZNCmdBase* command) const;
  // Saving writes "idx" (unsigned 8-bit class id), then the command's
  // Persist. Loading reads "idx" (32-bit for saves older than version 121),
  // creates the command, stores it in *command and runs its Persist. An id
  // without a class stores null and returns the generic "Unknown error"
  // without reading further. A Persist that throws deletes the new command
  // (*command null) and the exception goes on.
  const char* PersistCommand(CZNPersistStream* stream, CZNCmdBase** command) const;
  // The sync flag of the command's class id (0 for an unknown id).
  bool IsSyncCommand(const CZNCmdBase* command) const;
  bool IsSyncClassId(int32_t id) const;

  // Descriptions.
  int32_t AddCommandInfo(TUCmdInfo* info);  // takes ownership; answers the id
  TUCmdInfo* GetCommandInfo(int32_t index) const;
  int32_t FindCommandId(const char* name) const;  // case matters; -1 when none
  TUCmdInfo* GetCommandInfoByName(const char* name) const;
  int32_t GetCommandCount() const { return static_cast<int32_t>(m_descriptions.size()); }

 private:
  std::map<int32_t, CmdFactory> m_factories;
  std::map<const char*, int32_t> m_classIds;  // keyed by name address
  std::map<int32_t, int32_t> m_syncFlags;
  std::vector<TUCmdInfo*> m_descriptions;
};

// The global registry, null before CreateCommandRegistry and after
// DestroyCommandRegistry.
extern CCmdRegistry* g_cmdRegistry;
// Creates the registry (deleting an earlier one) and answers RegisterCmds.
const char* CreateCommandRegistry(const char* fileName);
void DestroyCommandRegistry();
