// The command registry: the one global table of what players can order.
//
// It holds two vocabularies. The command classes (class ids 0 to 22, id 11
// unused, with factories and sync flags): every command object is created
// by class id (CreateCommandObject), stamped with its class id from its
// class name (AssignClassId) and persisted with that id as the 8-bit "idx"
// before its own Persist (PersistCommand). And the command descriptions
// (TUCmdInfo) read once from "data/commands.xml": for each order its name,
// method, button, cursor, costs, texts, hotkey and the scripts that verify
// or dispatch it; orders of the command bar name a description by index.
//
// Resolve ties the descriptions to the script classes at each game start:
// hints by target class, the classes' command sets ("src", "nsrc") and the
// default commands the class files list ("defaultcmd"), from which
// ResolveDefaultCommand answers what a right-click means. Tables are keyed
// by class name or id, never by address, so every machine walks them alike.
//
// Created once at start-up (CreateCommandRegistry), reached through
// g_cmdRegistry, deleted at shutdown. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"

class CHandleObject;
class CZNCmdBase;
class CZNPersistStream;
class CZNSCRegistry;
class CZNScriptClass;
struct SharedBitmap;
struct TPoint;

// Orders classes by their id text, so that tables keyed by class never
// depend on addresses (null, "no class", first).
struct ScriptClassIdLess {
  bool operator()(const CZNScriptClass* a, const CZNScriptClass* b) const;
};

// One command description, read from a "cmd" element of the commands file;
// its index in the registry is its id. Scripts are kept as the names under
// which the compiled-script registry holds them (the file name; empty when
// the description has none or it did not compile).
struct TUCmdInfo {
  TUCmdInfo() = default;
  // Releases the button and the queue icon.
  ~TUCmdInfo();
  TUCmdInfo(const TUCmdInfo&) = delete;
  TUCmdInfo& operator=(const TUCmdInfo&) = delete;

  std::string button;
  std::string name;
  std::string method;  // the name when the file gives none
  std::string param;
  std::string sclass;
  int16_t mod = 2;  // 0 "no", 1 "yes", 2 anything else
  std::string rolloverText;
  std::string failtext;
  std::string help;
  std::string groupVerifierFile;
  std::string groupDispatchFile;
  int32_t voidGroupDispatch = 0;
  std::string researchVerifierFile;
  std::string onAddRemoveFile;
  // Registered names of the compiled scripts (empty: none):
  //   group verifier     "bool, ObjList objs, str OUT reasonText"
  //   group dispatch     "void, ObjList objs, point pt, Obj obj, bool bReplace, bool bModifier, int player"
  //   research verifier  "bool, int player, str OUT reasonText"
  //   add/remove script  "bool, Obj This, bool bAdd"
  std::string groupVerifier;
  std::string groupDispatch;
  std::string researchVerifier;
  std::string onAddRemoveScript;
  // The description has a compiled group dispatch script.
  bool hasGroupDispatch = false;
  SharedBitmap* buttonBitmap = nullptr;
  SharedBitmap* queueIcon = nullptr;
  std::string cursor;
  // Hints by target class (none allowed) and, until Resolve, by target
  // class name: (text, default text).
  std::map<const CZNScriptClass*, std::pair<std::string, std::string>, ScriptClassIdLess> textsByClass;
  std::map<std::string, std::pair<std::string, std::string>> textsByName;
  bool transparentIcon = false;
  bool trainCommand = false;
  bool researchCommand = false;
  bool immediate = false;
  int32_t priority = 17;
  std::string key;
  bool keepsOffsets = false;
  int32_t id = -1;
  int32_t costgold = 0;
  int32_t costfood = 0;
  int32_t costpop = 0;
  int32_t execdelay = 0;

  const std::string& GetName() const { return name; }
  const std::string& GetMethod() const { return method; }
  void GetRolloverText(std::string* out) const { *out = rolloverText; }
  bool IsRepair() const { return method == "repair"; }
  // True without a research verifier; otherwise its answer for player
  // number + 1. A refusal sets *reason to the translation of the script's
  // reasonText.
  bool RunPlayerVerifier(int32_t player, std::string* reason) const;
  // The same with the group verifier and a list of object handles.
  bool RunGroupVerifier(const std::vector<uint16_t>& objects, std::string* reason) const;
  // True without an add/remove script; otherwise its answer.
  bool RunAddRemoveScript(CHandleObject* object, bool add) const;
  // Moves the hints by target name to the hints by target class; answers
  // the number of names that name no class (each logged).
  int32_t ResolveTexts(const CZNSCRegistry& classes);
};

// The texts of the command description whose check, dispatch or end step
// runs now: what the script functions "cmdparam" and "rollover" read. The
// code that runs a description's scripts hands the description to a
// CmdTextScope for exactly those runs; when the scope ends both texts are
// empty again, as they are outside every run. A null description publishes
// nothing but still empties them at the end.
class CmdTextScope {
 public:
  explicit CmdTextScope(const TUCmdInfo* description);
  ~CmdTextScope();
  CmdTextScope(const CmdTextScope&) = delete;
  CmdTextScope& operator=(const CmdTextScope&) = delete;
};
const std::string& CurrentCmdParam();
const std::string& CurrentCmdRollover();

// What ResolveDefaultCommand found: kind 0 no target, 1 point, 2 object;
// all zero when nothing applies.
struct TUDefaultCmd {
  int32_t kind = 0;
  const CZNScriptClass* sourceClass = nullptr;  // the level where it was found
  const CZNScriptClass* targetClass = nullptr;
  TUCmdInfo* info = nullptr;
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

class CCmdRegistry : public CXmlHandler {
 public:
  CCmdRegistry() = default;
  CCmdRegistry(const CCmdRegistry&) = delete;
  CCmdRegistry& operator=(const CCmdRegistry&) = delete;
  // Deletes the descriptions.
  virtual ~CCmdRegistry();

  // Registers the command classes (ids 0..10 and 12..22), reads the
  // commands file (XML, 2048-byte chunks), computes the checksum and parses
  // the runner signatures. Null, or the reader's error name ("FAIL to
  // register CMDs" logged; the descriptions read so far stay), or "Unknown
  // error" when a signature does not parse.
  const char* RegisterCmds(const char* fileName);
  // One class: its id, the address of its class name, its factory and sync
  // flag. A later registration of the same id replaces the earlier one.
  void RegisterCommandClass(int32_t id, const char* classNameAddress, CmdFactory factory,
                            int32_t syncFlag);
  // The commands file's elements ("commands", "cmd", "cmdtext", "src",
  // "nsrc"; others are logged).
  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
  uint32_t GetChecksum() const { return m_checksum; }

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

  // Records a default command of a class for a target class name, before
  // Resolve (the script class reader's "defaultcmd"/"cmd" elements).
  void AddDefaultCommand(const CZNScriptClass* scriptClass, const char* targetName, TUCmdInfo* info,
                         bool ctrl);
  // Ties the descriptions to the script classes: hints by class, command
  // sets ("src", "nsrc") completed along the parent chains, default
  // commands by target class. Answers the number of problems (0 none).
  int32_t Resolve(CZNSCRegistry* classes);
  // The default command of the source object's class (and, unless a class
  // says "nodefcmdinherit", its ancestors) for the target object (may be
  // null) or point; `modifier` selects the ctrl list.
  TUDefaultCmd ResolveDefaultCommand(CHandleObject* source, CHandleObject* target, const TPoint& point,
                                     bool modifier) const;
  // The same with the classes and the source's owner given (test classes
  // and objects that are no map objects).
  TUDefaultCmd ResolveDefaultCommandFor(const CZNScriptClass* sourceClass, int32_t ownerPlayer,
                                        CHandleObject* source, const CZNScriptClass* targetClass,
                                        CHandleObject* target, const TPoint& point, bool modifier) const;
  // Loads each description's button bitmap from prefix + button.
  void LoadButtons(const char* prefix);

  // The "src"/"nsrc" table: class name -> (command id -> kind 0, 1, 2).
  const std::map<std::string, std::map<int32_t, int32_t>>& SourceTable() const { return m_sources; }
  // The default commands of (class, ctrl) for a target class, or null.
  const std::vector<TUCmdInfo*>* DefaultList(const CZNScriptClass* scriptClass, bool ctrl,
                                              const CZNScriptClass* target) const;

 private:
  typedef std::map<const CZNScriptClass*, std::vector<TUCmdInfo*>, ScriptClassIdLess> TargetLists;
  struct DefaultKey {
    const CZNScriptClass* scriptClass;
    int32_t ctrl;
  };
  struct DefaultKeyLess {
    bool operator()(const DefaultKey& a, const DefaultKey& b) const;
  };
  struct PendingKey {
    const CZNScriptClass* scriptClass;
    int32_t ctrl;
    std::string target;
  };
  struct PendingKeyLess {
    bool operator()(const PendingKey& a, const PendingKey& b) const;
  };

  void ReadCmd(XmlElement* element);
  void CompileScripts(TUCmdInfo* info);

  std::map<std::string, std::map<int32_t, int32_t>> m_sources;
  std::map<DefaultKey, TargetLists, DefaultKeyLess> m_defaults;
  std::map<PendingKey, std::vector<TUCmdInfo*>, PendingKeyLess> m_pending;
  int32_t m_spareCount = 0;
  uint32_t m_checksum = 0;
  std::map<int32_t, CmdFactory> m_factories;
  std::map<const char*, int32_t> m_classIds;  // keyed by name address
  std::map<int32_t, int32_t> m_syncFlags;
  std::vector<TUCmdInfo*> m_descriptions;
  TUCmdInfo* m_current = nullptr;  // the description the last "cmd" created
};

// The global registry, null before CreateCommandRegistry and after
// DestroyCommandRegistry.
extern CCmdRegistry* g_cmdRegistry;
// Creates the registry (deleting an earlier one) and answers RegisterCmds.
const char* CreateCommandRegistry(const char* fileName);
void DestroyCommandRegistry();
