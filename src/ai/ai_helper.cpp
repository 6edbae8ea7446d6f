// AI helper scripts: one game-wide scriptable object whose 128 script slots
// run the helpers, an id map from the callers' ids to slots, and the list of
// helper files compiled in the game (compiled again when a save loads, so
// the restored threads find their scripts by name).
#include "ai/ai_helper.h"

#include "foundation/hash_ini.h"
#include "game/scriptapi/native_args.h"
#include "game/shell/basic_game.h"
#include "persist/persist_stream.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

DM_DEFINE_CLASS(CZNAIHelper)

namespace {

// Not an owner: it is set by the constructor that takes a manager or at the end of a load, the
// latest one winning, and cleared when that object is destroyed.
CZNAIHelper* g_current = nullptr;

constexpr int32_t kDefaultHelperInterval = 100;

// Compiles a helper under its path (once per path); its signature, or null.
const ScriptSignature* CompileHelper(const std::string& path) {
  // Without a registry nothing can be compiled, and callers see the same null as for a helper that
  // failed to load.
  if (!g_scriptRegistry) return nullptr;
  ScriptSignature signature;
  if (g_scriptRegistry->LoadScriptFileOwnSignature(path.c_str(), path.c_str(), false, &signature)) return nullptr;
  // Returns the registry's signature, not the local one, which dies with this call.
  return g_scriptRegistry->FindScriptSignature(path.c_str());
}

// The script API passes helpers nothing but texts, so a helper must return void and take exactly
// `count` input strings. One declared with a single str fits one argument and is refused with none
// or two.
bool FitsStrings(const ScriptSignature& sig, size_t count) {
  if (sig.returnType != kScriptVoid || sig.paramCount != count) return false;
  for (size_t i = 0; i < count; ++i)
    if (sig.params[i].type != kScriptStr || sig.params[i].out) return false;
  return true;
}

void Report(const std::string& text) { ReportScriptError(text.c_str()); }

}  // namespace

// A loaded helper becomes the current one when its load completes.
CZNAIHelper::CZNAIHelper() { SetMaxScripts(kAIHelperSlots); }

CZNAIHelper::CZNAIHelper(ThreadManager* manager, int32_t interval)
    : CZNScriptable(manager, true, true, true), execinterval(interval) {
  SetMaxScripts(kAIHelperSlots);
  // The new object takes over at once; an earlier one is neither deleted nor stopped here.
  g_current = this;
}

CZNAIHelper::~CZNAIHelper() {
  // When a replacement already exists, deleting the old object must leave the replacement current,
  // hence the comparison.
  if (g_current == this) g_current = nullptr;
}

// One routine saves and loads, so the order of the fields is the save format: id map, interval,
// compiled paths, then the base class. Changing the order on either path breaks existing saves.
void CZNAIHelper::Persist(CZNPersistStream* s) {
  const bool loading = s->IsLoading();
  {
    TPersistSection section(s, "idmap");
    uint32_t count = static_cast<uint32_t>(idmap.size());
    {
      TPersistXmlSection properties(s, "properties");
      s->PersistDword(&count, "count");
    }
    if (loading) {
      // The count comes from the save, so it is checked before the old entries are dropped and the
      // loop trusts it.
      s->CheckCount(count, 8);
      idmap.clear();
      for (uint32_t i = 0; i < count; ++i) {
        std::string id;
        int32_t slot = 0;
        {
          TPersistXmlSection key(s, "key");
          s->PersistString(&id, "id");
        }
        {
          TPersistXmlSection value(s, "value");
          s->PersistLong(&slot, "id");
        }
        // The value is later used as a script slot number, so anything outside 0..kAIHelperSlots -
        // 1 fails the load.
        if (slot < 0 || slot >= kAIHelperSlots) throw CZNPersistException(ERR_INVALIDFORMAT);
        idmap.emplace(std::move(id), slot);
      }
    } else {
      for (auto& [id, slot] : idmap) {
        // Map keys are const while PersistString takes a pointer it may write through, so a copy
        // is passed.
        std::string key = id;
        {
          TPersistXmlSection k(s, "key");
          s->PersistString(&key, "id");
        }
        TPersistXmlSection value(s, "value");
        s->PersistLong(&slot, "id");
      }
    }
  }
  s->PersistLong(&execinterval, "execinterval");
  {
    TPersistSection section(s, "compiledhelpers");
    uint32_t count = static_cast<uint32_t>(compiledhelpers.size());
    {
      TPersistXmlSection properties(s, "properties");
      s->PersistDword(&count, "count");
    }
    if (loading) {
      s->CheckCount(count, 4);
      compiledhelpers.clear();
    }
    for (uint32_t i = 0; i < count; ++i) {
      TPersistXmlSection object(s, "object");
      if (loading) {
        std::string path;
        s->PersistString(&path, "helperscript");
        compiledhelpers.push_back(std::move(path));
      } else {
        s->PersistString(&compiledhelpers[i], "helperscript");
      }
    }
  }
  // The helpers are compiled before the base class is loaded, so that their scripts are registered
  // by then. A single helper that no longer compiles fails the whole load.
  if (loading) {
    for (const std::string& path : compiledhelpers)
      if (!CompileHelper(path)) throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  CZNScriptable::Persist(s);
  // Done last, so a load that throws never makes a half-filled object current.
  if (loading) g_current = this;
}

// Removing the entry is what makes IsAIHelperRunning answer false and frees the id. The map is
// keyed by id, so the slot has to be searched for; a slot without an entry is ignored.
void CZNAIHelper::OnScriptFinished(int32_t slot, bool) {
  for (auto it = idmap.begin(); it != idmap.end(); ++it) {
    if (it->second == slot) {
      idmap.erase(it);
      return;
    }
  }
}

void CZNAIHelper::OnScriptSliceStart(int32_t) {}

int32_t CZNAIHelper::OnScriptSliceEnd(int32_t, uint32_t) { return 0; }

// Returns null on success and an error text otherwise. The id is recorded only once the script has
// started, so a refused request leaves the id map as it was.
const char* CZNAIHelper::RunAIHelper(const char* id, const char* helper, const std::vector<std::string>& args) {
  int32_t slot = -1;
  // No free slot: the request is refused and nothing starts.
  if (!FindFreeScriptSlot(&slot, 0, kAIHelperSlots - 1)) return ERR_OUTOFRANGE;
  const std::string path = AIHelperPath(helper ? helper : "");
  const ScriptSignature* sig = CompileHelper(path);
  if (!sig) {
    Report("AI helper " + path + " not found");
    return ERR_NOTFOUND;
  }
  // The path is listed before the arguments are checked, because the helper is compiled by now
  // whether or not it starts. It is listed once, however often it runs.
  bool listed = false;
  for (const std::string& p : compiledhelpers) listed = listed || p == path;
  if (!listed) compiledhelpers.push_back(path);
  if (!FitsStrings(*sig, args.size())) {
    Report("Invalid parms for " + path + " AI helper");
    return ERR_BADPARAMS;
  }
  // The argument texts point into `args`, which stays alive through StartScript.
  std::vector<ScriptArg> scriptArgs;
  for (const std::string& a : args) scriptArgs.push_back(ScriptArg::Text(a.c_str()));
  if (const char* err = StartScript(slot, path.c_str(), 0, execinterval, scriptArgs.data(),
                                    static_cast<uint32_t>(scriptArgs.size())))
    return err;
  // An id already in use is moved to the new slot, so it then names the newest script. A null id
  // counts as the empty id, here and in the lookups.
  idmap[id ? id : ""] = slot;
  return nullptr;
}

void CZNAIHelper::StopAIHelper(const char* id) {
  auto it = idmap.find(id ? id : "");
  if (it == idmap.end()) return;
  // Copied first because stopping the script can call OnScriptFinished, which erases this entry
  // and leaves `it` invalid.
  const int32_t slot = it->second;
  StopScript(slot, true, true);
  // A slot without a running thread sends no notification; the entry goes all the same.
  it = idmap.find(id ? id : "");
  // Looked up afresh for that reason; the slot is compared so that only the entry of the stopped
  // script is removed.
  if (it != idmap.end() && it->second == slot) idmap.erase(it);
}

// Judged by the id map alone: an entry lasts from a successful start until the script finishes or
// is stopped.
bool CZNAIHelper::IsAIHelperRunning(const char* id) const { return idmap.count(id ? id : "") != 0; }

// The helper "patrol" gives "data/ai helpers/patrol.vs". The name must not be null; RunAIHelper
// passes an empty one instead.
std::string AIHelperPath(const char* helper) { return std::string("data/ai helpers/") + helper + ".vs"; }

CZNAIHelper* GetAIHelper() { return g_current; }

CZNAIHelper* CreateAIHelper(ThreadManager* manager) {
  if (!manager) {
    CZNBasicGame* game = GetGame();
    manager = game ? game->GetSyncThreadManager() : nullptr;
  }
  int32_t interval = 0;
  // GetInt returns non-zero on failure, so the default is used when there is no ini, the key can't
  // be read or the value is not positive.
  if (!g_constIni || g_constIni->GetInt("GamePlay", "AIHelperExecutionInterval", &interval) || interval <= 0)
    interval = kDefaultHelperInterval;
  return new CZNAIHelper(manager, interval);
}

namespace {

// RunAIHelper(str id, str helper, str a1 .. aN): pops the N + 2 strings.
template <int N>
int32_t RunAIHelperN(ScriptStack* s, const uint8_t*) {
  std::string texts[N + 2];
  // Popped from last to first to restore the declared order: with N = 2 the indices run 3, 2, 1,
  // 0, leaving the id in 0, the helper in 1 and the arguments from 2 on.
  for (int i = N + 1; i >= 0; --i) texts[i] = PoppedText(s).Text();
  const std::vector<std::string> args(texts + 2, texts + N + 2);
  // The strings are off the stack by now, so it stays balanced even without a helper object. The
  // error text is dropped; the script is not told of a failure.
  if (CZNAIHelper* helper = GetAIHelper()) helper->RunAIHelper(texts[0].c_str(), texts[1].c_str(), args);
  return 0;
}

int32_t StopAIHelperFn(ScriptStack* s, const uint8_t*) {
  PoppedText id(s);
  if (CZNAIHelper* helper = GetAIHelper()) helper->StopAIHelper(id.Text());
  return 0;
}

int32_t IsAIHelperRunningFn(ScriptStack* s, const uint8_t*) {
  PoppedText id(s);
  CZNAIHelper* helper = GetAIHelper();
  const bool running = helper && helper->IsAIHelperRunning(id.Text());
  // A result is pushed in every case, since the signature promises a bool; without a helper object
  // it is false.
  s->PushBool(running);
  return 0;
}

}  // namespace

int32_t RegisterAIHelperFunctions(ScriptHost* h) {
  constexpr uint16_t S = kScriptStr;
  // Each signature has N + 2 strings, matching what RunAIHelperN<N> pops: two for N = 0, nine for
  // N = 7. The chain stops at the first registration that returns non-zero, leaving the earlier
  // ones in place.
  if (h->RegisterFunction(RunAIHelperN<0>, "RunAIHelper", kScriptVoid, {S, S}) ||
      h->RegisterFunction(RunAIHelperN<1>, "RunAIHelper", kScriptVoid, {S, S, S}) ||
      h->RegisterFunction(RunAIHelperN<2>, "RunAIHelper", kScriptVoid, {S, S, S, S}) ||
      h->RegisterFunction(RunAIHelperN<3>, "RunAIHelper", kScriptVoid, {S, S, S, S, S}) ||
      h->RegisterFunction(RunAIHelperN<4>, "RunAIHelper", kScriptVoid, {S, S, S, S, S, S}) ||
      h->RegisterFunction(RunAIHelperN<5>, "RunAIHelper", kScriptVoid, {S, S, S, S, S, S, S}) ||
      h->RegisterFunction(RunAIHelperN<6>, "RunAIHelper", kScriptVoid, {S, S, S, S, S, S, S, S}) ||
      h->RegisterFunction(RunAIHelperN<7>, "RunAIHelper", kScriptVoid, {S, S, S, S, S, S, S, S, S}) ||
      h->RegisterFunction(StopAIHelperFn, "StopAIHelper", kScriptVoid, {S}) ||
      h->RegisterFunction(IsAIHelperRunningFn, "IsAIHelperRunning", kScriptBool, {S}))
    return -1;
  return 0;
}
