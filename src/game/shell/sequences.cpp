/*
 * Turns XML declarations into compiled scripts and runs them as script threads in the order their
 * prerequisites allow. LoadSequenceFile feeds elements to OnElementStart and OnElementEnd, which
 * register a sequence and compile its script; FinishLoading then sizes the thread slots, so it
 * comes before RunPendingSequences. When a thread ends, OnScriptFinished marks its sequence
 * Finished and looks for pending ones again, which moves a chain of prerequisites on. Progress is
 * kept in the script environment, not in the objects, and a sequence's id is both its index in
 * m_byId and its thread slot.
 */
#include "game/shell/sequences.h"

#include <cstring>
#include <memory>
#include <set>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "game/map/console_print.h"
#include "game/map/map.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/name_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "persist/persist_stream.h"
#include "persist/text_ring.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

DM_DEFINE_CLASS(CZNSequence)
DM_DEFINE_CLASS(CZNSequenceManager)

namespace {

// The text goes in as the argument of the format, so a percent sign in a sequence name or path is
// printed as it stands.
void LogLine(const char* format, const std::string& text) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines(format, text.c_str());
}

// Indexed by CZNSequenceManager::Status, so the order must follow the enum. GetStatus compares
// against the same words, and they are also what a saved environment holds.
const char* const kStatusText[] = {"Waiting", "Running", "Finished"};

}  // namespace

// Compares against explicit ranges instead of the C library's character classes, so the locale has
// no influence and bytes above 127 are refused. "_9" passes, "9lives" fails on its first
// character.
bool IsValidIdentifier(const std::string& text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (text.empty() || !letter(text[0])) return false;
  for (char c : text)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// --- CZNSequence ---

void CZNSequence::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "sequence");
  stream->PersistString(&name, "name");
  stream->PersistInt(&compiled, "compiled-successfully");
  {
    TPersistSection pre(stream, "prerequisite");
    // Holds the present size when saving and is overwritten from the stream when loading.
    uint32_t count = static_cast<uint32_t>(prerequisites.size());
    stream->PersistDword(&count, "count");
    if (stream->IsLoading()) {
      // The count is checked before assign() creates that many strings, so a damaged file fails
      // here and not in a huge allocation.
      stream->CheckCount(count, 4);
      prerequisites.assign(count, std::string());
    }
    for (std::string& p : prerequisites) stream->PersistString(&p, "sequence");
  }
  stream->PersistInt(&autorun, "autorun");
  stream->PersistInt(&local, "local");
  stream->PersistLong(&id, "id");
  stream->PersistDword(&lastInstrExceedTime, "lastinstrexceedtime");
  stream->PersistString(&source, "source");
  // The saved source is compiled, not the script file, so a restored game keeps the code it was
  // saved with even if the file has changed.
  if (stream->IsLoading() && compiled) {
    if (id < 0 || id > 65535) throw CZNPersistException(ERR_INVALIDFORMAT);
    // A script registered under the name stays: restored script threads
    // may already run its block.
    const char* err = g_scriptRegistry
                          ? g_scriptRegistry->CompileAndRegisterScript(name.c_str(), source.c_str(), "void", false)
                          : ERR_WHATAMESS;
    // A failed compile does not stop the load: the sequence stays registered as uncompiled, and
    // RunPendingSequences will finish it instead of starting it.
    if (err) {
      compiled = 0;
      GetSyncTrace()->AppendFormat("sequence from savegame does not compile : %d\n", id);
    }
  }
}

std::string BuildSequenceSource(const std::vector<std::string>& namedObjects,
                                const std::vector<std::string>& groups, const std::string& text) {
  // A name listed twice (a named object also a template's) is declared
  // once: a second declaration would stop the whole source compiling.
  std::vector<std::string> objects, queries;
  // Shared by both loops, so a group with the name of an object is dropped and the object wins.
  std::set<std::string> seen;
  for (const std::string& n : namedObjects)
    if (IsValidIdentifier(n) && seen.insert(n).second) objects.push_back(n);
  for (const std::string& n : groups)
    if (IsValidIdentifier(n) && seen.insert(n).second) queries.push_back(n);
  std::string out = "{";
  for (const std::string& n : objects) out += "NamedObj " + n + ";";
  for (const std::string& n : queries) out += "Query " + n + ";";
  for (const std::string& n : objects) out += n + "=GetNamedObj(\"" + n + "\");";
  for (const std::string& n : queries) out += n + "=Group(\"" + n + "\");";
  out += text;
  out += "\n}";
  return out;
}

// --- CZNSequenceManager ---

CZNSequenceManager::CZNSequenceManager(ThreadManager* manager, const std::string& mapName)
    : CZNScriptable(manager, true, true, true), m_mapName(mapName) {}

// Threads are stopped first, while the sequences whose ids are their slots still exist.
CZNSequenceManager::~CZNSequenceManager() {
  KillAllThreads();
  Clear();
}

void CZNSequenceManager::Clear() {
  // m_byId owns the sequences and may hold nulls, which delete accepts. m_byName and m_current
  // only point at the same objects, so they are emptied along with it.
  for (CZNSequence* s : m_byId) delete s;
  m_byId.clear();
  m_byName.clear();
  m_current = nullptr;
}

// m_curId is not reset here, so a second file continues the numbering of the first. m_loadingLocal
// carries the flag to OnElementStart, and the parse state is cleared afterwards so that an element
// left open by a missing script does not reach into the next file.
const char* CZNSequenceManager::LoadSequenceFile(const char* path, bool local) {
  m_loadingLocal = local ? 1 : 0;
  CXmlReader reader(static_cast<CXmlHandler*>(this), CMemAllocator::Get());
  const char* err = reader.LoadFile(path, 4096);
  m_current = nullptr;
  m_script.clear();
  m_loadingLocal = 0;
  return err;
}

// Slots are numbered by id, so the count is the next free id, including ids used up by duplicates,
// and not the number of registered sequences.
void CZNSequenceManager::FinishLoading() { SetMaxScripts(m_curId > 0 ? m_curId : 1); }

int32_t CZNSequenceManager::OnElementStart(CXmlReader*, XmlElement* element) {
  if (std::strcmp(element->name, "sequence") == 0) {
    auto* s = new CZNSequence();
    // The id is taken before the name is known, so a rejected sequence still uses one up and
    // leaves a null in m_byId if a later one registers.
    s->id = m_curId++;
    s->autorun = 1;
    s->local = m_loadingLocal;
    m_current = s;
    m_script.clear();
    bool registered = false;
    for (uint32_t i = 0; i < element->attributeCount; ++i) {
      const char* key = element->attributes[i].name;
      // The editor writes values through XmlEscape.
      const std::string unescaped = XmlUnescape(element->attributes[i].value);
      const char* value = unescaped.c_str();
      if (std::strcmp(key, "name") == 0) {
        // The first sequence with a name keeps it. A later one is read into m_scratch, so its
        // remaining attributes and prerequisites cannot alter the first.
        if (m_current == s && !m_byName.count(value)) {
          s->name = value;
          m_byName[s->name] = s;
          registered = true;
        } else if (m_current == s) {
          LogLine("%s duplicate sequence name", value);
          // Reset for each duplicate, so prerequisites collected for an earlier one are gone.
          m_scratch = CZNSequence();
          m_scratch.name = value;
          m_current = &m_scratch;
        }
      } else if (std::strcmp(key, "script") == 0) {
        m_script = value;
      } else if (std::strcmp(key, "autorunallowed") == 0) {
        // Only the exact value "no" turns autorun off; other values leave it at 1.
        if (std::strcmp(value, "no") == 0) m_current->autorun = 0;
      }
    }
    if (registered) {
      // Fills skipped ids with null. If ids 0 to 3 are registered and 4 was a duplicate,
      // registering 5 grows the vector to 6 and entry 4 stays null.
      if (m_byId.size() <= static_cast<size_t>(s->id)) m_byId.resize(s->id + 1, nullptr);
      m_byId[s->id] = s;
    } else {
      delete s;  // a duplicate, or a sequence without a name
      // A nameless sequence is still current at this point; the scratch takes its place so that
      // later elements do not write to the deleted object.
      if (m_current == s) m_current = &m_scratch;
    }
    return 0;
  }
  if (std::strcmp(element->name, "prerequisite") == 0) {
    if (!m_current) return 1;  // refused: skipped
    const char* name = element->FindAttribute("sequencename");
    if (name) m_current->prerequisites.push_back(XmlUnescape(name));
  }
  return 0;
}

int32_t CZNSequenceManager::OnElementEnd(CXmlReader*, XmlElement* element) {
  if (std::strcmp(element->name, "sequence") != 0 || !m_current) return 0;
  if (m_script.empty()) return 1;  // stays current until the next sequence
  // A duplicate is not compiled: its code would be registered under the name that belongs to the
  // first sequence.
  if (m_current != &m_scratch) Compile(m_current, m_script);
  m_current = nullptr;
  m_script.clear();
  return 0;
}

// Leaves compiled at 0 and source untouched on failure. The sequence remains registered either
// way, so others can still name it as a prerequisite.
void CZNSequenceManager::Compile(CZNSequence* s, const std::string& path) {
  s->compiled = 0;
  std::unique_ptr<CFile> file(FileOpen(path.c_str(), FILE_MODE_READ, nullptr));
  std::string text;
  bool ok = file != nullptr;
  if (ok) {
    text.resize(file->GetSize());
    uint32_t got = 0;
    // A short read counts as a failure. An empty file is accepted and yields a source with no
    // statements of its own.
    ok = !file->Read(text.data(), static_cast<uint32_t>(text.size()), &got) && got == text.size();
  }
  if (ok) {
    // The map's named objects (also the templates') and groups, from the
    // name registries.
    std::vector<std::string> named, groups;
    for (NameRegistry* r : {GetNamedObjectsRegistry(), GetTemplateNamedObjectsRegistry()})
      if (r)
        for (const auto& entry : r->Entries()) named.push_back(entry.first);
    if (NameRegistry* r = GetGroupsRegistry())
      for (const auto& entry : r->Entries()) groups.push_back(entry.first);
    std::string source = BuildSequenceSource(named, groups, text);
    ok = g_scriptRegistry &&
         !g_scriptRegistry->CompileAndRegisterScript(s->name.c_str(), source.c_str(), "void", true);
    if (ok) {
      s->compiled = 1;
      // Kept for Persist, which compiles it again on loading.
      s->source = source;
    }
  }
  if (!ok) LogLine("Error compiling sequence script %s", path);
}

// Starts with "/", so the key does not depend on a script's context. Sequence A of map m1 is
// stored under /SequenceStatus/m1/A, apart from an A on another map.
std::string CZNSequenceManager::StatusKey(const std::string& name) const {
  return "/SequenceStatus/" + m_mapName + "/" + name;
}

// A missing or unknown value counts as waiting. HasStatusText is the one that tells a missing
// value from a written "Waiting".
CZNSequenceManager::Status CZNSequenceManager::GetStatus(const CZNSequence* s) const {
  const std::string v = g_environment ? g_environment->GetValue(StatusKey(s->name)) : std::string();
  if (v == "Running") return kRunning;
  if (v == "Finished") return kFinished;
  return kWaiting;
}

void CZNSequenceManager::SetStatus(const CZNSequence* s, Status status) {
  if (g_environment) g_environment->SetValue(StatusKey(s->name), kStatusText[status]);
}

bool CZNSequenceManager::HasStatusText(const std::string& name, const char* text) const {
  if (!g_environment) return false;
  return g_environment->GetValue(StatusKey(name)) == text;
}

const CZNSequence* CZNSequenceManager::Find(const std::string& name) const {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? nullptr : it->second;
}

void CZNSequenceManager::Start(CZNSequence* s) {
  // Remains 0 if there is no ini.
  int32_t interval = 0;
  if (g_constIni) g_constIni->GetInt("GamePlay", "SequenceExecutionInterval", &interval);
  // The id is passed as the slot, which lets OnScriptFinished find the sequence again.
  if (const char* err = StartScript(s->id, s->name.c_str(), 0, interval, nullptr, 0)) {
    LogLine("Sequence could not start: %s", err);
  } else if (ScriptThreadRecord* thread = GetScriptThread(s->id); thread && thread->interpreter) {
    // Its environment keys are absolute.
    thread->interpreter->SetContext("/");
  }
  // Set even after a failed start, so RunPendingSequences does not try the sequence again.
  // StatusDump shows such a sequence as ERROR, since no thread is running for it.
  SetStatus(s, kRunning);
}

void CZNSequenceManager::RunPendingSequences() {
  // One pass is not enough, because a sequence can depend on one with a higher id. If id 1 waits
  // for an uncompiled id 3, the first pass goes by 1 and finishes 3, and the second starts 1.
  for (bool changed = true; changed;) {
    changed = false;
    for (CZNSequence* s : m_byId) {
      if (!s) continue;
      const Status status = GetStatus(s);
      // Done before the autorun test, so scripts calling IsWaiting get true for sequences that
      // only start on request.
      if (status == kWaiting) SetStatus(s, kWaiting);  // a missing value is written
      if (status != kWaiting || !s->autorun) continue;
      bool wait = false;
      for (const std::string& p : s->prerequisites) {
        const CZNSequence* pre = Find(p);
        if (!pre) {
          LogLine("%s sequence not found", p);
          // An unknown prerequisite is logged but does not hold the sequence back.
          continue;
        }
        if (GetStatus(pre) != kFinished) wait = true;
      }
      if (wait) continue;
      if (s->compiled) {
        Start(s);
      } else {
        // Finishing an uncompiled sequence lets those that depend on it go on.
        SetStatus(s, kFinished);
      }
      changed = true;
    }
  }
}

// Ignores autorun and prerequisites, and starts a finished sequence again. Returns 0 for an
// unknown, uncompiled or already running one; the uncompiled one also becomes Finished.
int32_t CZNSequenceManager::RunSequenceByName(const std::string& name) {
  auto it = m_byName.find(name);
  if (it == m_byName.end()) {
    LogLine("Invalid sequence %s -- check sequence name or if the script compiled OK", name);
    return 0;
  }
  CZNSequence* s = it->second;
  if (!s->compiled) {
    SetStatus(s, kFinished);
    return 0;
  }
  if (GetStatus(s) == kRunning) return 0;
  Start(s);
  return 1;
}

// The second argument is ignored, so a killed thread finishes its sequence just as a normal end
// does.
void CZNSequenceManager::OnScriptFinished(int32_t slot, bool) {
  for (CZNSequence* s : m_byId)
    if (s && s->id == slot) SetStatus(s, kFinished);
  RunPendingSequences();
}

std::string CZNSequenceManager::StatusDump() const {
  std::string out = "\r\n---------------[ Sequence status ]--------------\r\n";
  for (CZNSequence* s : m_byId) {
    if (!s) continue;
    switch (GetStatus(s)) {
      case kWaiting:
        out += "'" + s->name + "' waiting.\r\n";
        break;
      case kRunning:
        // The status comes from the environment and the thread from the slot, so the two can
        // disagree; a Running status without a thread is printed as ERROR.
        if (const_cast<CZNSequenceManager*>(this)->IsScriptRunning(s->id)) {
          const ScriptThreadRecord* thread = const_cast<CZNSequenceManager*>(this)->GetScriptThread(s->id);
          const int32_t line = thread && thread->interpreter ? thread->interpreter->GetSrcLine() : 0;
          out += "'" + s->name + "' running. [Line " + std::to_string(line) + "]\r\n";
        } else {
          out += "'" + s->name + "' ERROR\r\n";
        }
        break;
      case kFinished:
        out += "'" + s->name + "' finished.\r\n";
        break;
    }
  }
  return out;
}

void CZNSequenceManager::Persist(CZNPersistStream* stream) {
  // The scriptable part comes first on saving and loading alike; the stream is read in the order
  // it was written, so steps here cannot be swapped.
  CZNScriptable::Persist(stream);
  TPersistSection section(stream, "sequencemanager");
  {
    TPersistSection list(stream, "sequences");
    uint32_t count = 0;
    // Null entries are not saved. Each sequence brings its own id, so the gaps come back on
    // loading.
    for (CZNSequence* s : m_byId) count += s ? 1 : 0;
    stream->PersistDword(&count, "count");
    if (stream->IsLoading()) {
      stream->CheckCount(count, 8);
      Clear();
      for (uint32_t i = 0; i < count; ++i) {
        std::string key;
        stream->PersistString(&key, "sequence");
        auto s = std::make_unique<CZNSequence>();
        stream->PersistObjectRef(*s, "sequence");
        // The key must match the name inside the object, and the limit on the id also bounds the
        // resize below. Until release() the unique_ptr owns the sequence, so a throw here frees
        // it.
        if (s->name != key || m_byName.count(key) || s->id < 0 || s->id > 65535)
          throw CZNPersistException(ERR_INVALIDFORMAT);
        if (m_byId.size() <= static_cast<size_t>(s->id)) m_byId.resize(s->id + 1, nullptr);
        if (m_byId[s->id]) throw CZNPersistException(ERR_INVALIDFORMAT);
        const int32_t id = s->id;
        m_byName[key] = s.get();
        m_byId[id] = s.release();
      }
    } else {
      for (CZNSequence* s : m_byId) {
        if (!s) continue;
        std::string key = s->name;
        stream->PersistString(&key, "sequence");
        stream->PersistObjectRef(*s, "sequence");
      }
    }
  }
  stream->PersistString(&m_script, "script");
  stream->PersistLong(&m_curId, "curid");
  stream->PersistInt(&m_loadingLocal, "loading-local");
  // A manager made with the default constructor gets its map name here; without it StatusKey would
  // look up different keys.
  stream->PersistString(&m_mapName, "map");
}

std::string GetRunningMapName() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetMapName() : std::string();
}

CZNSequenceManager* GetSequenceManager() {
  CZNMap* map = GetCurrentMap();
  return map ? map->sequences : nullptr;
}

// --- Script functions ---

namespace {

// RunSequence(str name)
int32_t ScriptRunSequence(ScriptStack* stack, const uint8_t*) {
  const std::string name = PopScriptText(stack);
  CZNSequenceManager* manager = GetSequenceManager();
  if (manager && manager->RunSequenceByName(name)) {
    // The started sequence may have been the last change others needed, so pending ones are
    // checked at once.
    manager->RunPendingSequences();
    return 0;
  }
  // The name is data: it is passed as an argument, never as the format.
  const std::string text =
      "Could not find sequence named '" + name + "' in function 'RunSequence'. Check the spelling.";
  ReportScriptError(text.c_str());
  return 0;
}

// _SequencesStatus()
int32_t ScriptSequencesStatus(ScriptStack*, const uint8_t*) {
  // The lines go to the game's console (the log without one).
  if (CZNSequenceManager* manager = GetSequenceManager()) {
    std::string text = manager->StatusDump();
    std::string plain;
    // The console and log get bare newlines; the carriage returns of the dump are dropped.
    for (char c : text)
      if (c != '\r') plain += c;
    CZNBasicGame* game = GetGame();
    if (game && game->GetConsole()) {
      PrintOnGameConsole(plain.c_str());
    } else {
      GetLog()->WriteLines("%s", plain.c_str());
    }
  }
  return 0;
}

// One handler body for three script functions; the parameter picks the word from kStatusText. It
// pushes a bool in every case, false without a manager, because the registered signature promises
// a result.
template <int kStatus>
int32_t ScriptSequenceIs(ScriptStack* stack, const uint8_t*) {
  const std::string name = PopScriptText(stack);
  CZNSequenceManager* manager = GetSequenceManager();
  stack->PushBool(manager && manager->HasStatusText(name, kStatusText[kStatus]));
  return 0;
}

}  // namespace

int32_t RegisterSequenceFunctions(ScriptHost* host) {
  const char* err = nullptr;
  // After the first error the remaining registrations are skipped, and the error turns into the
  // return value 1.
  auto add = [&](ScriptHandler h, const char* name, const char* signature) {
    if (!err) err = host->RegisterFunctionBySignature(h, name, signature);
  };
  add(ScriptRunSequence, "RunSequence", "void, str name");
  add(ScriptSequencesStatus, "_SequencesStatus", "void");
  add(ScriptSequenceIs<CZNSequenceManager::kRunning>, "IsRunning", "bool, str name");
  add(ScriptSequenceIs<CZNSequenceManager::kWaiting>, "IsWaiting", "bool, str name");
  add(ScriptSequenceIs<CZNSequenceManager::kFinished>, "IsFinished", "bool, str name");
  return err ? 1 : 0;
}
