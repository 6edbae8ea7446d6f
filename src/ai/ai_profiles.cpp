// AI profiles and the "ai.ini" files: the names they declare (collected once
// at start-up, while the AI constants are registered), how a script name is
// resolved for a player, and compiling every AI script at a game's start.
#include "ai/ai_profiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/ai.h"
#include "ai/ai_script_site.h"
#include "ai/execution_ai.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include <memory>
#include "script/compiled_script_cache.h"
#include "script/compiled_script_registry.h"

namespace {

const char kAIFolder[] = "data/ai/";

// Every ai.ini is read with 32 section and 128 key buckets.
CHashIni* NewAIIni() { return new CHashIni(32, 128, nullptr, false); }

void AddKeysOf(CHashIni& ini, const char* section, std::set<std::string>* to) {
  for (IniKey* key = ini.FirstKeyOf(section); key; key = ini.Next(key)) to->insert(ini.KeyName(key));
}

}  // namespace

std::vector<std::string>& AIProfileList() {
  static std::vector<std::string> list;
  return list;
}

std::set<std::string>& AIStateNameSet() {
  static std::set<std::string> set;
  return set;
}

std::set<std::string>& AIVarNameSet() {
  static std::set<std::string> set;
  return set;
}

std::string AIUpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

const char* LoadAIIni(const char* path) {
  std::unique_ptr<CHashIni> ini(NewAIIni());
  if (const char* err = ini->Load(path)) return err;
  AddKeysOf(*ini, "SquadStates", &AIStateNameSet());
  AddKeysOf(*ini, "GAIKAStrat", &AIStateNameSet());
  AddKeysOf(*ini, "EconomyScripts", &AIStateNameSet());
  AddKeysOf(*ini, "Vars.Easy", &AIVarNameSet());
  AddKeysOf(*ini, "Vars.Normal", &AIVarNameSet());
  AddKeysOf(*ini, "Vars.Hard", &AIVarNameSet());
  return nullptr;
}

void AddAIProfile(const char* folder) {
  if (!folder) {
    LoadAIIni("data/ai/ai.ini");
    return;
  }
  AIProfileList().push_back(AIUpperCase(folder));
  LoadAIIni((std::string(kAIFolder) + folder + "/ai.ini").c_str());
}

void ScanAIProfiles() {
  AIProfileList().clear();
  AddAIProfile(nullptr);
  FileFindData find;
  if (!FileFindFirst(&find, "data/ai")) {
    // The listing's names are copied first: reading an ini file must not
    // disturb the listing.
    std::vector<std::string> folders;
    do {
      const char* name = find.name ? find.name : "";
      if ((find.attributes & FILE_ATTR_DIRECTORY) && name[0] && name[0] != '.') folders.push_back(name);
    } while (!FileFindNext(&find));
    FileFindClose(&find);
    std::sort(folders.begin(), folders.end());
    for (const std::string& f : folders) AddAIProfile(f.c_str());
  }
  std::sort(AIProfileList().begin(), AIProfileList().end());
}

namespace {

// Resolves without the cache: the profile's path first, then the shared one
// (whose path is given when nothing is compiled).
const CompiledScriptEntry* ResolveAIScript(const CZNAI* ai, const char* name, const char** pathOut) {
  // Built in place: the buffer's room is kept from call to call.
  static std::string path;
  if (ai && !ai->profile.empty() && g_scriptRegistry) {
    path.assign(kAIFolder).append(ai->profile).append(1, '/').append(name);
    if (const CompiledScriptEntry* entry = g_scriptRegistry->FindCompiledScript(path.c_str())) {
      *pathOut = path.c_str();
      return entry;
    }
  }
  path.assign(kAIFolder).append(name);
  *pathOut = path.c_str();
  return g_scriptRegistry ? g_scriptRegistry->FindCompiledScript(path.c_str()) : nullptr;
}

// The opponent runs the same few scripts by name many times a second: the
// answers are kept per player (key player + 1, the shared folder's -1 at
// 0) with the profile they were resolved under; a player whose profile is
// no longer that one has its answers forgotten.
constexpr int32_t kCachedPlayers = 17;
struct AIScriptLookups {
  CompiledScriptCache cache;
  std::string profile[kCachedPlayers];
};
AIScriptLookups g_lookups;

}  // namespace

const CompiledScriptEntry* FindAIScript(int32_t player, const char* name, const char** pathOut) {
  static const char kNoName[] = "";
  if (!name) name = kNoName;
  const CZNAI* ai = GetPlayerAI(player);
  if (!g_scriptRegistry || player < -1 || player >= kCachedPlayers - 1) return ResolveAIScript(ai, name, pathOut);
  const uint32_t key = static_cast<uint32_t>(player + 1);
  // A player without AI resolves as one without profile.
  static const std::string kNoProfile;
  const std::string& profile = ai ? ai->profile : kNoProfile;
  std::string& known = g_lookups.profile[key];
  if (known != profile) {
    g_lookups.cache.Forget(key);
    known = profile;
  }
  const CompiledScriptEntry* entry = nullptr;
  if (g_lookups.cache.Find(*g_scriptRegistry, key, name, &entry, pathOut)) return entry;
  entry = ResolveAIScript(ai, name, pathOut);
  *pathOut = g_lookups.cache.Store(*g_scriptRegistry, key, name, entry, *pathOut);
  return entry;
}

// A site's answer found and kept (see ai_script_site.h).
const CompiledScriptEntry* AIScriptSite::Resolve(int32_t player) {
  const char* path = nullptr;
  const CompiledScriptEntry* entry = FindAIScript(player, m_name, &path);
  const uint32_t key = static_cast<uint32_t>(player + 1);
  if (key >= static_cast<uint32_t>(kPlayers) || !g_scriptRegistry) return entry;
  const CZNAI* ai = GetPlayerAI(player);
  std::string& profile = m_profiles[key];
  if (ai) {
    profile = ai->profile;
  } else {
    profile.clear();
  }
  Kept& kept = m_kept[key];
  kept.entry = entry;
  kept.generation = CompiledScriptGeneration();
  kept.registry = g_scriptRegistry;
  kept.profileLength = profile.size();
  return entry;
}

const char* ResolveAIScriptPath(int32_t player, const char* name) {
  const char* path = nullptr;
  FindAIScript(player, name, &path);
  return path;
}

namespace {

// The compiler's message for a failed compilation; its own messages went to
// its message output already.
void ReportCompileError(const char* path, const char* error) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("Error compiling %s: %s", path, error);
}

}  // namespace

bool CompileAIScript(const char* path, const char* signature) {
  if (!g_scriptRegistry) return false;
  const char* err = g_scriptRegistry->LoadScriptFile(path, path, signature, false);
  if (err) ReportCompileError(path, err);
  return err == nullptr;
}

void CompileAIScriptsOfIni(const char* profile) {
  std::string folder = kAIFolder;
  if (profile) folder += std::string(profile) + "/";
  std::unique_ptr<CHashIni> ini(NewAIIni());
  if (ini->Load((folder + "ai.ini").c_str())) return;
  for (IniKey* key = ini->FirstKeyOf("Scripts"); key; key = ini->Next(key)) {
    const std::string path = folder + ini->KeyName(key);
    const char* value = ini->KeyValue(key);
    CompileAIScript(path.c_str(), value ? value : "");
  }
}

void CompileAIOnGameStart() {
  CompileAIScriptsOfIni(nullptr);
  for (const std::string& profile : AIProfileList()) CompileAIScriptsOfIni(profile.c_str());
  CompileOrderScripts();
}
