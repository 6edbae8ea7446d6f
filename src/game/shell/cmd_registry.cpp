/*
 * Builds and serves the table of game commands: command classes that can be created by id, and
 * command descriptions read from an XML file. CreateCommandRegistry makes the global registry and
 * RegisterCmds fills it, with the XML reader calling back into OnElementStart, which passes
 * command elements to ReadCmd. Target and source classes are kept by name until Resolve turns them
 * into class pointers, fills the classes' command sets and moves pending defaults into the table
 * that ResolveDefaultCommandFor searches. Two globals, set and cleared by CmdTextScope, carry the
 * texts of the command whose script is running.
 */
#include "game/shell/cmd_registry.h"

#include <cctype>
#include <cstring>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/sort_search.h"
#include "foundation/text_convert.h"
#include "foundation/translation_table.h"
#include "foundation/xml_reader.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/objects/script_obj.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_concrete.h"
#include "gfx/shared_bitmap.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/compiled_script_registry.h"
#include "script/compiled_script_run.h"
#include "text/language.h"

// Owned by CreateCommandRegistry and DestroyCommandRegistry; null before the first and after the
// second.
CCmdRegistry* g_cmdRegistry = nullptr;

namespace {

// A row's position in the table is its class id, so rows cannot be moved or removed without
// changing what a saved id means.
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
CZNCmdBase* CmdRegistryMake() {
  return new T();
}

// The loop stops at the first end of either string, so the last comparison is true only when both
// end together: "no" against "nose" stops at 0 and 's' and answers false.
bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Chosen over the template below when there is no argument, so the text goes through "%s" and a
// percent sign in it is not read as a place to fill.
void LogLine(const char* text) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", text);
}

template <class... Args>
void LogLine(const char* fmt, const Args&... args) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines(fmt, args...);
}

// The game's translation table, or an empty one (which answers every text
// as it is) before the language is loaded.
CTranslationTable& CmdRegistryTranslation() {
  static CTranslationTable s_identity;
  return g_gameTranslation ? *g_gameTranslation : s_identity;
}

std::string Translate(const std::string& text, const char* context = nullptr) {
  return CmdRegistryTranslation().Translate(text.c_str(), context);
}

template <class... Args>
std::string FormatText(const char* pattern, const Args&... args) {
  char buffer[1024];
  return CmdRegistryTranslation().Format(buffer, sizeof buffer, pattern, args...);
}

// "no" compared without case.
bool IsNo(const std::string& v) { return SameNoCase(v.c_str(), "no"); }

// The signatures of the description scripts.
const char kGroupVerifierSig[] = "bool, ObjList objs, str OUT reasonText";
const char kGroupDispatchSig[] =
    "void, ObjList objs, point pt, Obj obj, bool bReplace, bool bModifier, int player";
// The argument lists built by the Run methods must follow these signatures in number, order and
// type; here the player number comes first, then a text for the reason.
const char kResearchVerifierSig[] = "bool, int player, str OUT reasonText";
const char kAddRemoveSig[] = "bool, Obj This, bool bAdd";

// Runs a verifier to completion; true when it answered true. Its reason
// text (the last value) is translated into *reason on a refusal.
bool RunVerifierScript(const std::string& name, const std::vector<ScriptArg>& args, std::string* reason) {
  // A script name that is not registered counts as consent. A run that fails or yields no values
  // counts as a refusal and leaves *reason untouched, so callers must be ready for a refusal
  // without a text.
  const CompiledScriptEntry* entry = g_scriptRegistry ? g_scriptRegistry->FindCompiledScript(name.c_str()) : nullptr;
  if (!entry) return true;
  ScriptRunResult result;
  if (RunScriptForResults(entry->block, args, &result) || result.error || result.values.empty()) return false;
  // Results arrive as text, the return value first; the reason is read from the last value only if
  // there is more than one, otherwise the return value itself would be shown as the reason.
  if (result.values[0] == "true") return true;
  if (reason && result.values.size() > 1) *reason = Translate(result.values.back());
  return false;
}

}  // namespace

// --- The running description's texts ---

namespace {
std::string g_runningCmdParam;
std::string g_runningCmdRollover;
}  // namespace

// A null description sets nothing, but the destructor clears both texts all the same. Since it
// clears and does not restore, an inner scope that ends leaves the outer one with empty texts.
CmdTextScope::CmdTextScope(const TUCmdInfo* description) {
  if (!description) return;
  g_runningCmdParam = description->param;
  g_runningCmdRollover = description->rolloverText;
}

CmdTextScope::~CmdTextScope() {
  g_runningCmdParam.clear();
  g_runningCmdRollover.clear();
}

const std::string& CurrentCmdParam() { return g_runningCmdParam; }
const std::string& CurrentCmdRollover() { return g_runningCmdRollover; }

// --- TUCmdInfo ---

TUCmdInfo::~TUCmdInfo() {
  ReleaseSharedBitmap(buttonBitmap);
  ReleaseSharedBitmap(queueIcon);
}

// An empty script name means there is no condition. Scripts count players from 1, so player 0 is
// passed as 1.
bool TUCmdInfo::RunPlayerVerifier(int32_t player, std::string* reason) const {
  if (researchVerifier.empty()) return true;
  return RunVerifierScript(researchVerifier, {ScriptArg::Int(player + 1), ScriptArg::Text("")}, reason);
}

// The scope makes this command's param and rollover readable through CurrentCmdParam and
// CurrentCmdRollover while the script runs. If the list cannot be made the answer is a refusal
// without a reason.
bool TUCmdInfo::RunGroupVerifier(const std::vector<uint16_t>& objects, std::string* reason) const {
  if (groupVerifier.empty()) return true;
  // A free-standing list for the script; the script's value holds its own
  // reference, ours is released after the run.
  CmdTextScope texts(this);
  ObjList* list = NewHeldFreeList(objects.begin(), objects.end());
  if (!list) return false;
  const bool ok = RunVerifierScript(groupVerifier, {ObjListArg(list), ScriptArg::Text("")}, reason);
  ReleaseObjList(list);
  return ok;
}

// A null object is passed on as handle 0xFFFF, so the script still runs. A refusal reason is not
// collected here, which is why the signature has no text output.
bool TUCmdInfo::RunAddRemoveScript(CHandleObject* object, bool add) const {
  if (onAddRemoveScript.empty()) return true;
  const ScriptRef ref{object ? object->handle : static_cast<uint16_t>(0xFFFF), 0};
  return RunVerifierScript(onAddRemoveScript, {ScriptArg::Ref(ref), ScriptArg::Bool(add)}, nullptr);
}

// An empty target name is filed under the null class as the text for no particular target. Names
// without a class are logged, counted and dropped. The names are cleared at the end, so a second
// call finds nothing to do and returns 0.
int32_t TUCmdInfo::ResolveTexts(const CZNSCRegistry& classes) {
  int32_t problems = 0;
  for (const auto& [targetName, texts] : textsByName) {
    const CZNScriptClass* cls = targetName.empty() ? nullptr : classes.FindClass(targetName.c_str());
    if (!targetName.empty() && !cls) {
      LogLine("Can't find class named %s when resolving cmd texts", targetName.c_str());
      ++problems;
      continue;
    }
    textsByClass.emplace(cls, texts);
  }
  textsByName.clear();
  return problems;
}

// Null sorts before every class and equals only itself, which lets it serve as the "no target"
// key. Ordering by id and not by address keeps the order of map walks independent of where the
// classes lie in memory.
bool ScriptClassIdLess::operator()(const CZNScriptClass* a, const CZNScriptClass* b) const {
  if (!a || !b) return !a && b;
  return a->GetId() < b->GetId();
}

// Gives an empty string, never null, for ids outside the table and for the unused id 11.
const char* GetCommandClassName(int32_t id) {
  return id >= 0 && id < kCmdClassIdCount ? kCommandClasses[id].name : "";
}

int32_t GetCommandClassSyncFlag(int32_t id) {
  return id >= 0 && id < kCmdClassIdCount ? kCommandClasses[id].sync : 0;
}

// The registry owns the descriptions; the default and pending lists only borrow the pointers, so
// none may be used after this.
CCmdRegistry::~CCmdRegistry() {
  for (TUCmdInfo* info : m_descriptions) delete info;
}

// Returns null on success or an error text. Class registration comes first, then the file, because
// the checksum needs the complete list of descriptions. Texts are translated while the file is
// read, so the language should be loaded before this call or they stay as written.
const char* CCmdRegistry::RegisterCmds(const char* fileName) {
  // 1. The command classes, ids 0..10 and 12..22.
  RegisterCommandClass(kCmdIdUI, CZNCmdUI::s_className, CmdRegistryMake<CZNCmdUI>, 1);
  RegisterCommandClass(kCmdIdDefault, CZNCmdDefault::s_className, CmdRegistryMake<CZNCmdDefault>, 1);
  RegisterConcreteCommandClasses(this);
  RegisterCommandClass(kCmdIdUIMultiple, CZNCmdUIMultiple::s_className, CmdRegistryMake<CZNCmdUIMultiple>, 1);
  // 2. The commands file.
  m_current = nullptr;
  CXmlReader reader(this, CMemAllocator::Get());
  if (const char* error = reader.LoadFile(fileName, 2048)) {
    LogLine("FAIL to register CMDs");
    return error;
  }
  // 3. The checksum of the methods.
  uint32_t sum = 0;
  // A sum does not depend on order, so the same methods listed in another order give the same
  // value; a changed method name or number of commands normally alters it. The arithmetic is
  // unsigned and simply wraps.
  for (const TUCmdInfo* info : m_descriptions) sum += 2u * HashName16(info->method.c_str(), 0);
  const uint32_t count = static_cast<uint32_t>(GetCommandCount());
  const uint32_t spare = static_cast<uint32_t>(m_spareCount);
  m_checksum = sum ^ ~(count * spare) ^ (count + spare);
  // 4. The signatures by which command methods and verifiers are found.
  if (ParseRunnerSignatures()) {
    LogLine("Can't parse script description in RegisterCmds.");
    return ERR_UNKNOWN;
  }
  return nullptr;
}

// Tag and attribute names are compared without case. Each path returns 0: misplaced or unknown
// elements are at most logged. Child elements attach to m_current, the command most recently
// started.
int32_t CCmdRegistry::OnElementStart(CXmlReader*, XmlElement* element) {
  const char* name = element->name ? element->name : "";
  const char* parent = element->parent && element->parent->name ? element->parent->name : "";
  auto attr = [element](const char* key) {
    // An attribute given twice keeps its last value.
    const char* value = nullptr;
    for (uint32_t i = 0; i < element->attributeCount; ++i)
      if (SameNoCase(element->attributes[i].name, key)) value = element->attributes[i].value;
    return value;
  };
  auto text = [&attr](const char* key, const char* fallback = "") {
    const char* v = attr(key);
    return std::string(v ? v : fallback);
  };
  if (SameNoCase(name, "commands")) return 0;
  if (SameNoCase(name, "cmd")) {
    if (!element->parent || !SameNoCase(parent, "commands")) {
      LogLine("'cmd' tag should appear ONLY inside 'commands' tag");
      // Its "cmdtext", "src" and "nsrc" elements are dropped with it.
      m_current = nullptr;
      return 0;
    }
    ReadCmd(element);
    return 0;
  }
  const bool insideCmd = m_current && SameNoCase(parent, "cmd");
  if (SameNoCase(name, "cmdtext")) {
    if (!insideCmd) return 0;
    const std::string target = text("target");
    m_current->textsByName.emplace(target, std::make_pair(Translate(text("text")), Translate(text("default-text"))));
  } else if (SameNoCase(name, "src")) {
    // The stored number is the kind that Resolve reads: 0 plain, 1 sticky, 2 excluded. A missing
    // "sticky" means "no", while any other value, even "0", means sticky. A later "src" or "nsrc"
    // for the same object and command replaces the earlier one.
    if (insideCmd) m_sources[text("obj")][m_current->id] = IsNo(text("sticky", "no")) ? 0 : 1;
  } else if (SameNoCase(name, "nsrc")) {
    if (insideCmd) m_sources[text("obj")][m_current->id] = 2;
  } else {
    LogLine("Unrecognized tag in commands file: <%s>", name);
  }
  return 0;
}

// Works on a map of lower-cased attribute names. It ends by adding the description to the
// registry, which gives it the id that the "src" and "nsrc" children use right afterwards.
void CCmdRegistry::ReadCmd(XmlElement* element) {
  std::map<std::string, std::string> a;
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    std::string key = element->attributes[i].name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    a[key] = element->attributes[i].value;  // the last of two stays
  }
  auto get = [&a](const char* key, const char* fallback = "") {
    auto it = a.find(key);
    return it == a.end() ? std::string(fallback) : it->second;
  };
  auto num = [&get](const char* key) { return StrToLong(get(key).c_str()); };

  TUCmdInfo* info = new TUCmdInfo();
  m_current = info;
  info->button = get("button");
  info->name = get("name");
  info->method = get("method");
  info->param = get("param");
  info->sclass = get("sclass");
  info->failtext = get("failtext");
  info->help = get("help");
  info->groupVerifierFile = get("groupverifier");
  info->groupDispatchFile = get("groupdispatch");
  info->voidGroupDispatch = num("voidgroupdispatch");
  info->researchVerifierFile = get("researchverifier");
  info->onAddRemoveFile = get("onaddremovescript");
  // Without the attribute the default priority stays. Only the low 16 bits are kept and read as
  // signed, so 40000 becomes -25536.
  if (a.count("priority")) info->priority = static_cast<int16_t>(num("priority") & 0xFFFF);
  info->costgold = num("costgold");
  info->costfood = num("costfood");
  info->costpop = num("costpop");
  info->execdelay = num("execdelay");
  // These two are numeric flags, on when nonzero, unlike the "no"-based flags read near the end.
  info->transparentIcon = num("transpicon") != 0;
  info->keepsOffsets = num("offset") != 0;

  // The tooltip: rollover (with the hotkey), then the cost line.
  const std::string rollover = get("rollover");
  const std::string description = get("description");
  const std::string key = get("key");
  if (key.empty()) {
    info->rolloverText = Translate(rollover);
  } else {
    // Only the first character of the key is shown, in upper case, while the key field below takes
    // the whole string.
    const char upper[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))), 0};
    info->rolloverText = FormatText("%s1 (Hotkey : %s2)", rollover.c_str(), static_cast<const char*>(upper));
  }
  // Only one cost is shown, and gold wins over food. With an empty translation table, rollover
  // "Train", key "t", costgold 50 and description "A spearman" give "Train (Hotkey : T) (50 gold)"
  // and "A spearman" on the next line.
  if (info->costgold > 0) {
    info->rolloverText += " " + FormatText("(%d1 gold)\n%s2", info->costgold, description.c_str());
  } else if (info->costfood > 0) {
    info->rolloverText += " " + FormatText("(%d1 food)\n%s2", info->costfood, description.c_str());
  } else {
    info->rolloverText += "\n" + Translate(description);
  }
  // The context names the command by its untranslated rollover, so the translation table can tell
  // equal key letters of different commands apart.
  if (!key.empty()) info->key = Translate(key, ("Shortcut for " + rollover).c_str());
  if (info->method.empty()) info->method = info->name;
  const std::string mod = get("mod");
  // A missing or unknown value gives 2, kept distinct from a plain "no" (0) and "yes" (1).
  info->mod = SameNoCase(mod.c_str(), "no") ? 0 : SameNoCase(mod.c_str(), "yes") ? 1 : 2;

  // Must come after the file fields are filled, since it reads them to produce the script names
  // that the Run methods use.
  CompileScripts(info);

  info->cursor = get("cursor");
  const std::string icon = get("queueicon");
  if (!icon.empty()) {
    const char* error = nullptr;
    info->queueIcon = AcquireSharedBitmap(icon.c_str(), &error);
  }
  // Here anything except "no" switches the flag on; a missing attribute counts as "no".
  info->trainCommand = !IsNo(get("traincommand", "no"));
  info->researchCommand = !IsNo(get("researchcommand", "no"));
  info->immediate = !IsNo(get("immediate", "no"));
  AddCommandInfo(info);
}

// Each row links a file field with the script name it fills. The name is set to the file name only
// after a successful compile, and that is also the name under which the script is later looked up;
// otherwise it stays empty, which means no script.
void CCmdRegistry::CompileScripts(TUCmdInfo* info) {
  struct Row {
    const std::string* file;
    std::string* name;
    const char* signature;
    const char* missing;
    const char* failed;
  };
  const Row rows[4] = {
      {&info->onAddRemoveFile, &info->onAddRemoveScript, kAddRemoveSig, "Add/Remove Verifier not found: %s",
       "Error compiling On Add/Remove Verifier Script"},
      {&info->groupVerifierFile, &info->groupVerifier, kGroupVerifierSig, "Group verifier not found: %s",
       "Error compiling Group Verifier Script: %s"},
      {&info->groupDispatchFile, &info->groupDispatch, kGroupDispatchSig, "Group dispatch not found: %s",
       "Error compiling Group Dispatch Script %s"},
      {&info->researchVerifierFile, &info->researchVerifier, kResearchVerifierSig, "Verifier not found: %s",
       "Can't compile verifier %s"},
  };
  for (const Row& row : rows) {
    row.name->clear();
    if (row.file->empty()) continue;
    const char* readError = nullptr;
    char* textBlock = FileReadAll(row.file->c_str(), &readError);
    if (!textBlock) {
      LogLine(row.missing, row.file->c_str());
      continue;
    }
    // Without a script registry the generic error takes the same path as a failed compile.
    const char* error = g_scriptRegistry ? g_scriptRegistry->CompileAndRegisterScript(
                                               row.file->c_str(), textBlock, row.signature, true)
                                         : ERR_UNKNOWN;
    // The text block belongs to this loop and is freed before the error check, so both outcomes
    // release it.
    CMemAllocator::Get()->Free(textBlock);
    if (error) {
      LogLine(row.failed, row.file->c_str());
      continue;
    }
    *row.name = *row.file;
  }
  // Tells whether a dispatch script really compiled, not merely whether the file named one.
  info->hasGroupDispatch = !info->groupDispatch.empty();
}

// Fills the three maps behind CreateCommandObject, AssignClassId and IsSyncClassId. Registering an
// id again replaces its factory and sync flag.
void CCmdRegistry::RegisterCommandClass(int32_t id, const char* classNameAddress,
                                        CmdFactory factory, int32_t syncFlag) {
  m_factories[id] = factory;
  m_classIds[classNameAddress] = id;
  m_syncFlags[id] = syncFlag ? 1 : 0;
}

// Returns a new object that the caller owns, stamped with its class id, or null for an id without
// a factory, such as 11.
CZNCmdBase* CCmdRegistry::CreateCommandObject(int32_t id) const {
  auto it = m_factories.find(id);
  if (it == m_factories.end() || !it->second) return nullptr;
  CZNCmdBase* command = it->second();
  if (command) command->classId = id;
  return command;
}

// Needed for commands not made by CreateCommandObject, because PersistCommand and IsSyncCommand
// rely on classId. An unregistered class gets -1.
void CCmdRegistry::AssignClassId(CZNCmdBase* command) const {
  if (!command) return;
  auto it = m_classIds.find(command->GetClassName());
  command->classId = it == m_classIds.end() ? -1 : it->second;
}

// The class id goes in front of the command's own data, since loading must create the right object
// before that object can read itself. On loading, *command is overwritten and the caller owns the
// result.
const char* CCmdRegistry::PersistCommand(CZNPersistStream* stream, CZNCmdBase** command) const {
  if (!stream->IsLoading()) {
    if (!*command) return ERR_BADPARAMS;
    uint8_t idx = static_cast<uint8_t>((*command)->classId);
    stream->PersistByte(&idx, "idx");
    (*command)->Persist(stream);
    return nullptr;
  }
  int32_t id;
  // Older streams hold the id as a long, newer ones as a single byte; reading the wrong width
  // would shift everything after it.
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
    // If reading throws, the half-loaded object is deleted and the caller's pointer reset before
    // the exception goes on, so nobody keeps a dangling command.
    delete *command;
    *command = nullptr;
    throw;
  }
  return nullptr;
}

bool CCmdRegistry::IsSyncCommand(const CZNCmdBase* command) const {
  return command && IsSyncClassId(command->classId);
}

// The flag given at registration wins; the built-in table answers only for ids that were not
// registered.
bool CCmdRegistry::IsSyncClassId(int32_t id) const {
  auto it = m_syncFlags.find(id);
  return it != m_syncFlags.end() ? it->second != 0 : GetCommandClassSyncFlag(id) != 0;
}

// Takes ownership, so a description must be added only once. The id is its position in the list,
// which GetCommandInfo and the tried marks in ResolveDefaultCommandFor index by; entries must
// therefore never be reordered.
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

// Exact, case-sensitive search; of several commands with one name the first added is found. The -1
// for a miss passes through GetCommandInfo as null in the method below.
int32_t CCmdRegistry::FindCommandId(const char* name) const {
  if (!name) return -1;
  for (const TUCmdInfo* info : m_descriptions)
    if (info->name == name) return info->id;
  return -1;
}

TUCmdInfo* CCmdRegistry::GetCommandInfoByName(const char* name) const {
  return GetCommandInfo(FindCommandId(name));
}

// --- Default commands ---

bool CCmdRegistry::DefaultKeyLess::operator()(const DefaultKey& a, const DefaultKey& b) const {
  if (a.ctrl != b.ctrl) return a.ctrl < b.ctrl;
  return ScriptClassIdLess()(a.scriptClass, b.scriptClass);
}

bool CCmdRegistry::PendingKeyLess::operator()(const PendingKey& a, const PendingKey& b) const {
  // Neither class less than the other means equal ids, and only then do ctrl and target name
  // decide.
  ScriptClassIdLess less;
  if (less(a.scriptClass, b.scriptClass)) return true;
  if (less(b.scriptClass, a.scriptClass)) return false;
  if (a.ctrl != b.ctrl) return a.ctrl < b.ctrl;
  return a.target < b.target;
}

// The entry has no effect on lookups until Resolve runs. Commands added under one key keep their
// order, which is later the order in which they are tried.
void CCmdRegistry::AddDefaultCommand(const CZNScriptClass* scriptClass, const char* targetName, TUCmdInfo* info,
                                     bool ctrl) {
  if (!scriptClass || !info) return;
  m_pending[PendingKey{scriptClass, ctrl ? 1 : 0, targetName ? targetName : ""}].push_back(info);
}

// Looks at exactly the given classes without climbing to parents; a null target asks for the
// commands that need no target object.
const std::vector<TUCmdInfo*>* CCmdRegistry::DefaultList(const CZNScriptClass* scriptClass, bool ctrl,
                                                         const CZNScriptClass* target) const {
  auto it = m_defaults.find(DefaultKey{scriptClass, ctrl ? 1 : 0});
  if (it == m_defaults.end()) return nullptr;
  auto list = it->second.find(target);
  return list == it->second.end() ? nullptr : &list->second;
}

// Own command sets must be filled before InheritCommandLists runs, or children would miss what
// their parents gain from the file. The returned count covers only hint texts whose class was not
// found; source names without a class are skipped silently.
int32_t CCmdRegistry::Resolve(CZNSCRegistry* classes) {
  if (!classes) return 0;
  int32_t problems = 0;
  // 1. Hints by target class.
  for (TUCmdInfo* info : m_descriptions) problems += info->ResolveTexts(*classes);
  // 2. The command sets of "src" and "nsrc".
  for (const auto& [className, commands] : m_sources) {
    CZNScriptClass* cls = classes->FindClass(className.c_str());
    if (!cls) continue;
    for (const auto& [command, kind] : commands) {
      const uint32_t id = static_cast<uint32_t>(command);
      if (kind == 0) {
        cls->AddCommand(id);
      } else if (kind == 1) {
        cls->AddStickyCommand(id);
      } else if (kind == 2) {
        cls->AddExcludedCommand(id);
      } else {
        LogLine("CCmdRegistry::Resolve::Invalid BYTE in TUCmdListInfo");
      }
    }
  }
  // 3. Command sets completed along the parent chains (parents first).
  for (const auto& [name, cls] : classes->Classes()) cls->InheritCommandLists();
  // 4. Default commands by target class.
  for (const auto& [key, list] : m_pending) {
    const CZNScriptClass* target = key.target.empty() ? nullptr : classes->FindClass(key.target.c_str());
    std::vector<TUCmdInfo*>& to = m_defaults[DefaultKey{key.scriptClass, key.ctrl}][target];
    // Appending keeps earlier entries for the same key, and clearing the pending map afterwards
    // prevents a second call from adding them twice.
    to.insert(to.end(), list.begin(), list.end());
  }
  m_pending.clear();
  return problems;
}

// A source that is not a script object gives the empty result. A target that is not a map object
// has no class here, so only the commands without a target class are considered.
TUDefaultCmd CCmdRegistry::ResolveDefaultCommand(CHandleObject* source, CHandleObject* target,
                                                 const TPoint& point, bool modifier) const {
  CZNScriptObj* src = KindOf<CZNScriptObj>(source);
  if (!src) return TUDefaultCmd();
  CZNMapObj* tgt = KindOf<CZNMapObj>(target);
  return ResolveDefaultCommandFor(src->GetScriptClass(), src->GetPlayerNumber(), source,
                                  tgt ? tgt->GetScriptClass() : nullptr, target, point, modifier);
}

// Walks from the source class up to its parents, and the first command that verifies wins. At each
// level the target's class and its parents are tried first, then the lists without a target: a
// source of class A under B and a target C under D go A-C, A-D, A-none, B-C, B-D, B-none.
TUDefaultCmd CCmdRegistry::ResolveDefaultCommandFor(const CZNScriptClass* sourceClass, int32_t owner,
                                                    CHandleObject* source, const CZNScriptClass* targetClass,
                                                    CHandleObject* target, const TPoint& point,
                                                    bool modifier) const {
  // Each description is tried at most once per kind in one call; the texts
  // are each one's while it is tried, and empty when the call returns.
  CmdTextScope none(nullptr);
  std::vector<uint8_t> tried(m_descriptions.size(), 0);
  auto applies = [&](const CZNScriptClass* level, TUCmdInfo* info, uint8_t kindBit) {
    // The bits are 4 for an object, 2 for a point and 1 for no target. A command refused at one
    // level is not asked again for the same kind higher up, yet it may still be tried as another
    // kind.
    if (info->id < 0 || static_cast<size_t>(info->id) >= tried.size() || (tried[info->id] & kindBit)) return false;
    tried[info->id] |= kindBit;
    CmdTextScope texts(info);
    std::string reason;
    // The player's condition is checked before the class verifier. For the verifiers below, 0
    // means the command applies.
    if (!info->researchVerifier.empty() && !info->RunPlayerVerifier(owner, &reason)) return false;
    const char* method = info->method.c_str();
    if (kindBit == 4) return level->VerifyOnObject(method, source, target) == 0;
    if (kindBit == 2) return level->VerifyAtPoint(method, source, ScriptPoint{point.x, point.y}) == 0;
    return level->Verify(method, source) == 0;
  };
  const int32_t ctrl = modifier ? 1 : 0;
  uint32_t steps = 0;
  // The step limits here and in the target walk end the search even if a parent chain were to
  // loop.
  for (const CZNScriptClass* level = sourceClass; level && steps < 100000; level = level->GetParent(), ++steps) {
    auto it = m_defaults.find(DefaultKey{level, ctrl});
    if (it != m_defaults.end()) {
      const TargetLists& lists = it->second;
      if (target && targetClass) {
        uint32_t up = 0;
        for (const CZNScriptClass* t = targetClass; t && up < 100000; t = t->GetParent(), ++up) {
          auto list = lists.find(t);
          if (list == lists.end()) continue;
          for (TUCmdInfo* info : list->second)
            if (applies(level, info, 4)) return TUDefaultCmd{2, level, t, info};
        }
      }
      auto none = lists.find(nullptr);
      if (none != lists.end()) {
        // Two passes over one list: every command is first offered the point, and only if none
        // accepts is each tried without any target. The first field of the result records which
        // way succeeded: 2 object, 1 point, 0 neither.
        for (TUCmdInfo* info : none->second)
          if (applies(level, info, 2)) return TUDefaultCmd{1, level, nullptr, info};
        for (TUCmdInfo* info : none->second)
          if (applies(level, info, 1)) return TUDefaultCmd{0, level, nullptr, info};
      }
    }
    // Checked after the level's own lists, so such a class still uses its own defaults and only
    // its parents are cut off.
    if (level->NoDefaultCommandInheritance()) break;
  }
  return TUDefaultCmd();
}

// Can be called again with another prefix, as the old bitmap is released first. Resetting the
// pointer before the empty-name test keeps the destructor from releasing the same bitmap twice.
void CCmdRegistry::LoadButtons(const char* prefix) {
  for (TUCmdInfo* info : m_descriptions) {
    ReleaseSharedBitmap(info->buttonBitmap);
    info->buttonBitmap = nullptr;
    if (info->button.empty()) continue;
    const char* error = nullptr;
    info->buttonBitmap = AcquireSharedBitmap((std::string(prefix ? prefix : "") + info->button).c_str(), &error);
    if (!info->buttonBitmap) LogLine("Cannot load button '%s'", info->button.c_str());
  }
}

// Any earlier registry is destroyed first, so pointers to its descriptions become invalid. When
// loading fails the error is returned but the new registry stays in place until it is replaced or
// destroyed.
const char* CreateCommandRegistry(const char* fileName) {
  delete g_cmdRegistry;
  g_cmdRegistry = new CCmdRegistry();
  return g_cmdRegistry->RegisterCmds(fileName);
}

void DestroyCommandRegistry() {
  delete g_cmdRegistry;
  // The reset lets a repeated call, or a later CreateCommandRegistry, delete null without effect.
  g_cmdRegistry = nullptr;
}
