// Orders of scripted objects: CZNCmd and its six kinds.
//
// An order names a command method of the owner's script class and binds the
// method's arguments. It waits in the owner's queue (script_obj.h); the
// front order runs as the script of the owner's slot 0 (Execute) and is
// deleted when that script ends. An "immediate" described order runs to
// completion at once instead (RunImmediate).
//
// Kinds and the method signatures their scripts are looked up by:
//   0 CZNCmdVoid          "void, Obj obj"
//   1 CZNCmdPoint         "void, Obj obj, point pt"
//   2 CZNCmdObject        "void, Obj obj, Obj obj"
//   3 CZNCmdItemObject    "void, Obj obj, Item item, Obj obj"
//   4 CZNCmdItemPt        "void, Obj obj, Item item, point pt"
//   5 CZNCmdObjListPoint  "void, Obj obj, ObjList ol, point pt" (class id 87)
// The six signatures are parsed once when the object script types are
// registered (ParseCommandSignatures).
//
// Orders persist with their owner. On loading the script name is resolved
// again from the owner's class, the method and the kind's signature; a
// "cmdidx" outside the registry's descriptions gives no description.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "foundation/geometry.h"
#include "persist/persistent.h"

class CFile;
class CZNScriptObj;
class ObjList;
struct ScriptArg;
class ScriptHost;
struct ScriptSignature;
struct TUCmdInfo;

constexpr int32_t kCmdKindCount = 6;

// Parses the six signatures against the host (the program's when null),
// when the object type registration reaches the order signatures; false
// when one does not parse.
bool ParseCommandSignatures(const ScriptHost* host = nullptr);
// The parsed signature of a kind (0..5).
const ScriptSignature& GetCommandSignature(int32_t kind);
const char* GetCommandSignatureText(int32_t kind);

class CZNCmd : public CZNPersistent {
  DM_DECLARE_CLASS(CZNCmd, CZNPersistent)

 public:
  CZNCmd() = default;
  ~CZNCmd() override = default;

  // Starts the script in the owner's slot 0 with interval 400 (described
  // orders of one moment start 8 ms apart); the start's error name.
  virtual const char* Execute();
  // Runs the script to completion now; its error name.
  virtual const char* RunImmediate();
  // "script=%s id=%d cmd=%s" and the kind's line.
  virtual std::string DumpText() const;
  virtual int32_t GetKind() const = 0;
  // The order's arguments after the owner, by kind.
  virtual uint32_t BuildArgs(ScriptArg* out) = 0;

  std::string script;  // registered name of the method's script
  CZNScriptObj* owner = nullptr;
  int32_t id = 0;
  TUCmdInfo* description = nullptr;
  std::string method;
  // The least start delay of Execute (a restarted "idle" waits 1 ms).
  uint32_t minStartDelay = 0;

 protected:
  // The CZNCmd part (readable-copy section "cmd"), then the script name is
  // resolved again on loading.
  void PersistBase(CZNPersistStream* stream);
};

class CZNCmdVoid : public CZNCmd {
  DM_DECLARE_CLASS(CZNCmdVoid, CZNCmd)

 public:
  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  int32_t GetKind() const override { return 0; }
  uint32_t BuildArgs(ScriptArg* out) override;
};

class CZNCmdPoint : public CZNCmd {
  DM_DECLARE_CLASS(CZNCmdPoint, CZNCmd)

 public:
  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  int32_t GetKind() const override { return 1; }
  uint32_t BuildArgs(ScriptArg* out) override;
  TPoint pt{0, 0};
};

class CZNCmdObject : public CZNCmd {
  DM_DECLARE_CLASS(CZNCmdObject, CZNCmd)

 public:
  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  int32_t GetKind() const override { return 2; }
  uint32_t BuildArgs(ScriptArg* out) override;
  uint16_t target = 0xFFFF;
};

class CZNCmdItemObject : public CZNCmd {
  DM_DECLARE_CLASS(CZNCmdItemObject, CZNCmd)

 public:
  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  int32_t GetKind() const override { return 3; }
  uint32_t BuildArgs(ScriptArg* out) override;
  uint16_t item = 0xFFFF;
  uint16_t object = 0xFFFF;
};

class CZNCmdItemPt : public CZNCmd {
  DM_DECLARE_CLASS(CZNCmdItemPt, CZNCmd)

 public:
  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  int32_t GetKind() const override { return 4; }
  uint32_t BuildArgs(ScriptArg* out) override;
  uint16_t item = 0xFFFF;
  TPoint pt{0, 0};
};

class CZNCmdObjListPoint : public CZNCmd {
  DM_DECLARE_CLASS(CZNCmdObjListPoint, CZNCmd)

 public:
  // Frees the list when the order never handed it to a script.
  ~CZNCmdObjListPoint() override;
  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  int32_t GetKind() const override { return 5; }
  uint32_t BuildArgs(ScriptArg* out) override;
  ObjList* list = nullptr;  // owned (marked so) until handed over
  ObjList* handedOver = nullptr;  // the script value's list (one reference held)
  TPoint pt{0, 0};
};

// The arguments of CreateCommand after the kind: the point (kinds 1, 4, 5),
// the target object (2), the item (3, 4), the object (3) and the list (5,
// copied into the order).
struct CmdArgs {
  TPoint pt{0, 0};
  uint16_t target = 0xFFFF;
  uint16_t item = 0xFFFF;
  const std::deque<uint16_t>* list = nullptr;
};

// A new order of the object's method for the kind, or null: kind outside
// 0..5, an object without a class, or a class without the method under the
// kind's signature.
CZNCmd* CreateCommand(CZNScriptObj* object, const char* method, int32_t kind, const CmdArgs& args);

// Runs a description's add/remove verifier for the object; true when the
// description has none, false when the script cannot run.
bool RunAddRemoveVerifier(const TUCmdInfo* description, CZNScriptObj* object, bool adding);

// Registers the persistent factories of the order classes (ids 31 to 35
// and 87).
void RegisterCommandClasses();

