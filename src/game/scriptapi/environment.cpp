/*
 * Holds named texts in one ordered map, saves and loads them, and lists them for scripts and crash
 * reports. Keyed reads and writes pass through ResolveKey first, while Erase, FormatListing and
 * Persist work on the final keys. Persist serves both directions, and the file helpers around it
 * turn its exceptions into error names. The crash dump reads the store through g_environment, so
 * it lists entries only between CreateEnvironment and DestroyEnvironment.
 */
#include "game/scriptapi/environment.h"

#include <vector>

#include "foundation/crash_report.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/text_convert.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_binary.h"
#include "script/script_interpreter.h"

DM_DEFINE_CLASS(CZNEnvironment)

CZNEnvironment* g_environment = nullptr;

// With the context "2", the key "Army" becomes "2Army" and "/Army" stays as it is; an empty key
// yields the bare context.
std::string CZNEnvironment::ResolveKey(const std::string& key) {
  const ScriptInterpreter* running = RunningInterpreter;
  if (!running || (!key.empty() && key[0] == '/')) return key;
  const char* context = running->GetContext();
  if (!context) return key;
  return std::string(context) + key;
}

void CZNEnvironment::SetValue(const std::string& key, const std::string& value) {
  m_entries[ResolveKey(key)] = value;
}

void CZNEnvironment::SetIntValue(const std::string& key, int32_t value) {
  // The longest 32-bit text, "-2147483648", takes 11 characters and a terminator.
  char text[16];
  SetValue(key, FormatLong(value, text));
}

std::string CZNEnvironment::GetValue(const std::string& key) const {
  auto it = m_entries.find(ResolveKey(key));
  return it == m_entries.end() ? std::string() : it->second;
}

int32_t CZNEnvironment::GetIntValue(const std::string& key) const {
  auto it = m_entries.find(ResolveKey(key));
  return it == m_entries.end() ? 0 : StrToLong(it->second.c_str());
}

// A script with the context "/Conv1/" that wrote "x" has to pass "/Conv1/x" here.
void CZNEnvironment::Erase(const std::string& key) { m_entries.erase(key); }

std::string CZNEnvironment::FormatListing(const std::string& match, int32_t mode) const {
  std::string out;
  for (const auto& [key, value] : m_entries) {
    // An empty match takes every entry, and any mode other than kListPrefix searches.
    const bool taken = mode == kListPrefix
                           ? key.compare(0, match.size(), match) == 0
                           : key.find(match) != std::string::npos || value.find(match) != std::string::npos;
    if (!taken) continue;
    out += key;
    out += " = \"";
    out += value;
    out += "\"\r\n";
  }
  return out;
}

void CZNEnvironment::Persist(CZNPersistStream* stream) {
  if (stream->IsLoading()) m_entries.clear();
  TPersistSection environment(stream, "environment");
  TPersistXmlSection properties(stream, "properties");
  uint32_t count = static_cast<uint32_t>(m_entries.size());
  stream->PersistDword(&count, "count");
  if (!stream->IsLoading()) {
    for (auto& [key, value] : m_entries) {
      // Map keys are const and PersistString wants a writable text, so a copy is passed.
      std::string k = key;
      {
        TPersistXmlSection section(stream, "key");
        stream->PersistString(&k, "env-item");
      }
      TPersistXmlSection section(stream, "value");
      stream->PersistString(&value, "env-item");
    }
    return;
  }
  // Every entry takes at least its two 4-byte lengths: a count beyond the
  // bytes left is refused before anything is read or allocated.
  stream->CheckCount(count, 8);
  for (uint32_t i = 0; i < count; ++i) {
    std::string key, value;
    {
      TPersistXmlSection section(stream, "key");
      stream->PersistString(&key, "env-item");
    }
    {
      TPersistXmlSection section(stream, "value");
      stream->PersistString(&value, "env-item");
    }
    // Saved keys are already final, so they bypass ResolveKey; otherwise a load during a script
    // would prefix them again. A repeated key overwrites the earlier value.
    m_entries[key] = std::move(value);
  }
}

namespace {

void DumpEnvironmentStep(void*) { DumpEnvironment(); }

}  // namespace

void DumpEnvironment() {
  CrashReportPrintf("\r\n--------[ Script environment ]--------\r\n");
  if (!g_environment) return;
  // Entry by entry, so a long store is cut by the report's own capacity
  // rather than built into one large text first.
  for (const auto& [key, value] : g_environment->Entries()) {
    CrashReportPrintf("%s = \"%s\"\r\n", key.c_str(), value.c_str());
  }
}

CZNEnvironment* CreateEnvironment() {
  static bool stepAdded = false;
  // The flag stays false if the step could not be added, so the next call tries again.
  if (!stepAdded) stepAdded = AddCrashReportStep(DumpEnvironmentStep, nullptr, false);
  delete g_environment;
  g_environment = new CZNEnvironment();
  return g_environment;
}

void DestroyEnvironment() {
  delete g_environment;
  g_environment = nullptr;
}

const char* LoadEnvironmentFile(CZNEnvironment* env, const char* path) {
  // Persist clears too, but Open can fail before it is reached, and old entries must not survive
  // that.
  env->Clear();
  try {
    CZNPersistStreamLoad load;
    load.Open(path);
    env->Persist(&load);
    load.Close();
  } catch (CZNPersistException e) {
    return e.error;
  }
  return nullptr;
}

const char* SaveEnvironmentFile(const CZNEnvironment& env, const char* path) {
  const std::string target = path;
  const std::string temp = target + ".tmp";
  const std::string backup = target + ".bak";
  const char* err = ERR_OPENFAIL;
  CFile* file = FileOpen(temp.c_str(), FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS,
                         &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  err = nullptr;
  try {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    const_cast<CZNEnvironment&>(env).Persist(&save);
    save.Close();
  } catch (CZNPersistException e) {
    err = e.error;
  }
  if (err) {
    FileDelete(temp.c_str());
    return err;
  }
  // From here the old file is moved aside, not overwritten: "env.42" becomes "env.42.bak",
  // "env.42.tmp" becomes "env.42", then the backup goes. If the second rename fails, the backup is
  // renamed back.
  const bool hadOld = FileExists(target.c_str());
  if (hadOld) {
    FileDelete(backup.c_str());
    if ((err = FileRename(target.c_str(), backup.c_str()))) {
      FileDelete(temp.c_str());
      return err;
    }
  }
  if ((err = FileRename(temp.c_str(), target.c_str()))) {
    if (hadOld) FileRename(backup.c_str(), target.c_str());
    FileDelete(temp.c_str());
    return err;
  }
  if (hadOld) FileDelete(backup.c_str());
  return nullptr;
}
