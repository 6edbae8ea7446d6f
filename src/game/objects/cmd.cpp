/*
 * Creates orders for scripted objects, turns them into script calls and carries them through
 * saving and loading. Creation and loading both find the script by asking the owner's class for
 * the method under the signature of the order's kind, so the signature table has to agree with
 * what BuildArgs emits. Starting an order puts the owner's handle first and lets the kind append
 * its own arguments. Each kind persists its own fields before the common part, and the two sides
 * of the stream share that one code path.
 */
#include "game/objects/cmd.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "game/objects/script_obj.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/compiled_script_registry.h"
#include "script/script_arg.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"

DM_DEFINE_CLASS(CZNCmd)
DM_DEFINE_CLASS(CZNCmdVoid)
DM_DEFINE_CLASS(CZNCmdPoint)
DM_DEFINE_CLASS(CZNCmdObject)
DM_DEFINE_CLASS(CZNCmdItemObject)
DM_DEFINE_CLASS(CZNCmdItemPt)
DM_DEFINE_CLASS(CZNCmdObjListPoint)

namespace {

// By kind; parsed in the order 0, 1, 2, 4, 3, 5.
const char* const kSignatureTexts[kCmdKindCount] = {
    "void, Obj obj", "void, Obj obj, point pt", "void, Obj obj, Obj obj", "void, Obj obj, Item item, Obj obj",
    "void, Obj obj, Item item, point pt", "void, Obj obj, ObjList ol, point pt"};
// Indexed by kind, whatever the parse order: kind 4 is parsed before kind 3 but still lands in
// slot 4.
ScriptSignature g_signatures[kCmdKindCount];
bool g_signaturesParsed = false;

// Orders made without a running game draw ids from here.
int32_t g_looseCommandIds = 0;
// The game's last command start time when no game runs (tests, tools).
uint32_t g_looseLastStart = 0;

// The loose counter hands out its value before incrementing, so the first order made without a
// game gets id 0.
int32_t NewId() {
  CZNBasicGame* game = GetGame();
  return game ? game->NewCommandId() : g_looseCommandIds++;
}

ScriptArg HandleArg(uint16_t handle) { return ScriptArg::Ref(ScriptRef{handle, 0}); }

// The verifier's result: an object of its own in the handle table, so the
// script writes its boolean through an ordinary reference (field 0).
class CCmdVerifierCell : public CHandleObject {
  DM_DECLARE_CLASS(CCmdVerifierCell, CHandleObject)

 public:
  // The handle is taken on construction, and 0xFFFF means none was available; RunAddRemoveVerifier
  // checks for that before using the cell.
  CCmdVerifierCell() { handle = AllocAsyncHandle(this); }
  // A cell lives only on the stack for the length of one verifier run, so meeting one in a save is
  // an error.
  void Persist(CZNPersistStream*) override { throw CZNPersistException(ERR_WHATAMESS); }
  // Starts as true: a verifier that ends without an error and never writes its result counts as
  // consent.
  uint8_t value = 1;
};
DM_DEFINE_CLASS(CCmdVerifierCell)

uint8_t* ResolveCell(CObject* object, int32_t field, uint32_t size) {
  CCmdVerifierCell* cell = KindOf<CCmdVerifierCell>(object);
  return cell && field == 0 && size == 1 ? &cell->value : nullptr;
}

// Orders persist their point as a TPoint.
void PersistPt(CZNPersistStream* stream, TPoint* pt, const char* tag) { stream->PersistPoint(pt, tag); }

}  // namespace

// Goes on after a failure, so the remaining kinds still get their signatures, and the result only
// tells whether all of them parsed. The parsed flag is set either way, which means
// GetCommandSignature does not retry a failed parse.
bool ParseCommandSignatures(const ScriptHost* host) {
  if (!host) host = GetScriptHost();
  static const int32_t kOrder[kCmdKindCount] = {0, 1, 2, 4, 3, 5};
  bool ok = true;
  for (int32_t kind : kOrder) {
    // Each slot is reset first, so a repeated call does not build on an earlier result.
    g_signatures[kind] = ScriptSignature();
    if (!ParseSignature(*host, &g_signatures[kind], kSignatureTexts[kind])) ok = false;
  }
  g_signaturesParsed = true;
  return ok;
}

// Parses on first use if registration has not done so yet. A kind outside 0..5 falls back to kind
// 0: asking for 6 returns the signature of "void, Obj obj".
const ScriptSignature& GetCommandSignature(int32_t kind) {
  if (!g_signaturesParsed) ParseCommandSignatures();
  return g_signatures[kind >= 0 && kind < kCmdKindCount ? kind : 0];
}

const char* GetCommandSignatureText(int32_t kind) { return kSignatureTexts[kind >= 0 && kind < kCmdKindCount ? kind : 0]; }

bool RunAddRemoveVerifier(const TUCmdInfo* d, CZNScriptObj* object, bool adding) {
  // The texts are the description's for the run and empty after it, also
  // when there is nothing to run.
  CmdTextScope texts(d);
  if (!d || d->onAddRemoveScript.empty()) return true;
  if (!g_scriptRegistry || !object) return false;
  // The static initializer registers the resolver once, on the first verifier that gets this far;
  // the comma expression only supplies the value to store.
  static const bool registered = (RegisterScriptFieldResolver(CCmdVerifierCell::s_className, ResolveCell), true);
  (void)registered;
  CCmdVerifierCell cell;
  // Without a handle the script would have no way to reach the cell, so the change is refused.
  if (cell.handle == 0xFFFF) return false;
  // The reference for the return value goes ahead of the declared parameters, here the object and
  // the adding flag.
  const ScriptArg args[3] = {ScriptArg::Ref(ScriptRef{cell.handle, 0}), HandleArg(object->handle),
                             ScriptArg::Bool(adding)};
  // A non-null return is an error name. A verifier that fails therefore refuses, whatever it had
  // already written to the cell.
  if (g_scriptRegistry->RunScriptVarargs(d->onAddRemoveScript.c_str(), args, 3)) return false;
  return cell.value != 0;
}

// --- CZNCmd ---

const char* CZNCmd::Execute() {
  if (!owner) return ERR_BADPARAMS;
  uint32_t delay = 0;
  if (description) {
    const uint32_t now = owner->GetNow();
    CZNBasicGame* game = GetGame();
    uint32_t last = game ? game->GetLastCommandStartTime() : g_looseLastStart;
    // The next free start is 8 ms after the last one, but never in the past. With now = 1000 and
    // last = 0 this gives 1000 and no delay; a second order at 1000 gets 1008 and a delay of 8, a
    // third 1016 and 16. The time is stored before the script starts, so the slot stays used even
    // if the start fails.
    last = std::max(last + 8, now);
    if (game) {
      game->SetLastCommandStartTime(last);
    } else {
      g_looseLastStart = last;
    }
    delay = last - now;
  }
  // The larger of the two delays applies, not their sum: 8 ms of spacing and a minimum of 1 ms
  // give 8.
  delay = std::max(delay, minStartDelay);
  // Slot 0 is the owner and BuildArgs fills from slot 1. The kinds add at most two arguments, so
  // four slots suffice; a kind with more than three would need a larger array here and in
  // RunImmediate.
  ScriptArg args[4] = {HandleArg(owner->handle), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0)};
  const uint32_t count = 1 + BuildArgs(args + 1);
  return owner->StartScript(0, script.c_str(), delay, 400, args, count);
}

// Takes no part in the 8 ms spacing and ignores minStartDelay. It goes straight to the registry
// instead of the owner's script slot, so the registry must exist.
const char* CZNCmd::RunImmediate() {
  if (!owner || !g_scriptRegistry) return ERR_BADPARAMS;
  ScriptArg args[4] = {HandleArg(owner->handle), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0)};
  const uint32_t count = 1 + BuildArgs(args + 1);
  return g_scriptRegistry->RunScriptVarargs(script.c_str(), args, count);
}

// Leaves the line open, since each kind appends its own text and the line end.
std::string CZNCmd::DumpText() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "id=%d ", id);
  return "script=" + script + " " + buf + "cmd=" + (description ? description->GetName() : std::string("None"));
}

void CZNCmd::PersistBase(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "cmd");
  const bool loading = stream->IsLoading();
  stream->PersistString(&method, "method");
  // The order of the calls from here on is the layout of the saved data, so saving and loading
  // must go through the same sequence.
  CZNPersistent* o = stream->PersistObject(owner, "obj");
  if (loading) {
    owner = dynamic_cast<CZNScriptObj*>(o);
    // A missing owner is accepted, but an object of another type in its place means the data is
    // malformed.
    if (o && !owner) throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  stream->PersistLong(&id, "id");
  // The description is saved as its registry index, with -1 for none, since a pointer would mean
  // nothing in a later run.
  int32_t index = description ? description->id : -1;
  stream->PersistLong(&index, "cmdidx");
  if (!loading) return;
  // An index the registry does not hold gives no description.
  description = index >= 0 && g_cmdRegistry && index < g_cmdRegistry->GetCommandCount()
                    ? g_cmdRegistry->GetCommandInfo(index)
                    : nullptr;
  // GetKind is virtual, so the lookup uses the signature of the concrete order being loaded.
  const CZNScriptClass* c = owner ? owner->GetScriptClass() : nullptr;
  const char* name = c ? c->FindMethod(method.c_str(), GetCommandSignature(GetKind())) : nullptr;
  // A missing owner, class or method leaves the script name empty instead of failing the load.
  script = name ? name : "";
}

// --- The kinds ---

void CZNCmdVoid::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "cmd");
  PersistBase(stream);
}
std::string CZNCmdVoid::DumpText() const { return CZNCmd::DumpText() + "\n"; }
uint32_t CZNCmdVoid::BuildArgs(ScriptArg*) { return 0; }

void CZNCmdPoint::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "cmd");
  PersistPt(stream, &pt, "pt");
  PersistBase(stream);
}
std::string CZNCmdPoint::DumpText() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "point = (%d,%d)\n", pt.x, pt.y);
  return CZNCmd::DumpText() + buf;
}
uint32_t CZNCmdPoint::BuildArgs(ScriptArg* out) {
  out[0] = ScriptArg::Point(pt.x, pt.y);
  return 1;
}

void CZNCmdObject::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "cmd");
  stream->PersistHandle(&target, "handle");
  PersistBase(stream);
}
std::string CZNCmdObject::DumpText() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "handle = %d\n", target);
  return CZNCmd::DumpText() + buf;
}
uint32_t CZNCmdObject::BuildArgs(ScriptArg* out) {
  out[0] = HandleArg(target);
  return 1;
}

void CZNCmdItemObject::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "cmd");
  stream->PersistHandle(&item, "item_handle");
  stream->PersistHandle(&object, "obj_handle");
  PersistBase(stream);
}
std::string CZNCmdItemObject::DumpText() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "handle = %d itemhandle\n", object);
  return CZNCmd::DumpText() + buf;
}
// The item comes before the object, as in the kind's signature; both are plain handles, so a swap
// here would compile unnoticed.
uint32_t CZNCmdItemObject::BuildArgs(ScriptArg* out) {
  out[0] = HandleArg(item);
  out[1] = HandleArg(object);
  return 2;
}

void CZNCmdItemPt::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "cmd");
  stream->PersistHandle(&item, "item_handle");
  PersistPt(stream, &pt, "dest_point");
  PersistBase(stream);
}
std::string CZNCmdItemPt::DumpText() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "itemhandle = %d pt = %d, %d\n", item, pt.x, pt.y);
  return CZNCmd::DumpText() + buf;
}
uint32_t CZNCmdItemPt::BuildArgs(ScriptArg* out) {
  out[0] = HandleArg(item);
  out[1] = ScriptArg::Point(pt.x, pt.y);
  return 2;
}

CZNCmdObjListPoint::~CZNCmdObjListPoint() {
  // A list still held here is deleted outright, while the handed-over one only loses this order's
  // reference, because a script may still be using it.
  delete list;
  ReleaseObjList(handedOver);
}

void CZNCmdObjListPoint::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "cmd");
  // The flag goes ahead of the list so that the loader knows whether list data follows.
  int32_t has = list ? 1 : 0;
  stream->PersistInt(&has, "pobjlist");
  if (stream->IsLoading()) {
    delete list;
    list = has ? new ObjList() : nullptr;
  }
  if (list) list->Persist(stream);
  PersistPt(stream, &pt, "point");
  PersistBase(stream);
}
std::string CZNCmdObjListPoint::DumpText() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "point=(%d,%d)\n", pt.x, pt.y);
  return CZNCmd::DumpText() + buf;
}
// The handles go to the script as a free-standing ObjList value. The order
// keeps one reference until it is deleted, so the list outlives a script
// that never started.
uint32_t CZNCmdObjListPoint::BuildArgs(ScriptArg* out) {
  // Drops the reference from an earlier call before the pointer is overwritten.
  ReleaseObjList(handedOver);
  const std::deque<uint16_t> none;
  const std::deque<uint16_t>& handles = list ? list->handles : none;
  // The new list is filled from the range, and the order's own list is deleted right after.
  // Building thus uses the list up: a further call would pass an empty one. An order without a
  // list also passes an empty list, not null.
  handedOver = NewHeldFreeList(handles.begin(), handles.end());
  delete list;
  list = nullptr;
  out[0] = ObjListArg(handedOver);
  out[1] = ScriptArg::Point(pt.x, pt.y);
  return 2;
}

// --- Creation and registration ---

CZNCmd* CreateCommand(CZNScriptObj* object, const char* method, int32_t kind, const CmdArgs& args) {
  if (kind < 0 || kind >= kCmdKindCount || !object || !method) return nullptr;
  const CZNScriptClass* c = object->GetScriptClass();
  // The lookup comes before the allocation, so a method the class lacks under this signature
  // returns null with nothing to free.
  const char* script = c ? c->FindMethod(method, GetCommandSignature(kind)) : nullptr;
  if (!script) return nullptr;
  CZNCmd* cmd = nullptr;
  switch (kind) {
    case 0: cmd = new (std::nothrow) CZNCmdVoid(); break;
    case 1: {
      auto* k = new (std::nothrow) CZNCmdPoint();
      if (k) k->pt = args.pt;
      cmd = k;
      break;
    }
    case 2: {
      auto* k = new (std::nothrow) CZNCmdObject();
      if (k) k->target = args.target;
      cmd = k;
      break;
    }
    case 3: {
      auto* k = new (std::nothrow) CZNCmdItemObject();
      if (k) {
        k->item = args.item;
        k->object = args.target;
      }
      cmd = k;
      break;
    }
    case 4: {
      auto* k = new (std::nothrow) CZNCmdItemPt();
      if (k) {
        k->item = args.item;
        k->pt = args.pt;
      }
      cmd = k;
      break;
    }
    // Only kind 5 gets here, since the range was checked at the top.
    default: {
      auto* k = new (std::nothrow) CZNCmdObjListPoint();
      if (k) {
        k->pt = args.pt;
        if (args.list) {
          k->list = new (std::nothrow) ObjList();
          if (k->list) {
            // Copies the handles, so the caller's deque need not outlive the call.
            k->list->handles = *args.list;
            k->list->owned = 1;
          }
        }
      }
      cmd = k;
      break;
    }
  }
  if (!cmd) return nullptr;
  cmd->method = method;
  cmd->script = script;
  cmd->owner = object;
  // The id is drawn last, so failed attempts use none up. The caller owns the returned order and
  // sets description and minStartDelay itself.
  cmd->id = NewId();
  return cmd;
}

namespace {

// Makes an order with default fields only; Persist fills in the rest, including owner and script.
template <class T>
CZNPersistent* MakeForLoading() {
  return new (std::nothrow) T();
}

}  // namespace

// CZNCmd itself is not registered because it is abstract and cannot be instantiated.
void RegisterCommandClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(31, CZNCmdItemPt::s_className, MakeForLoading<CZNCmdItemPt>);
  g_classRegistry->Register(32, CZNCmdVoid::s_className, MakeForLoading<CZNCmdVoid>);
  g_classRegistry->Register(33, CZNCmdPoint::s_className, MakeForLoading<CZNCmdPoint>);
  g_classRegistry->Register(34, CZNCmdObject::s_className, MakeForLoading<CZNCmdObject>);
  g_classRegistry->Register(35, CZNCmdItemObject::s_className, MakeForLoading<CZNCmdItemObject>);
  g_classRegistry->Register(87, CZNCmdObjListPoint::s_className, MakeForLoading<CZNCmdObjListPoint>);
}
