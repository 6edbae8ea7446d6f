// AI profiles, the "ai.ini" files and compiling the AI scripts.
//
// The computer opponent is data under "data/ai/": the shared "ai.ini" and
// scripts, and one profile per sub-folder whose name does not start with
// "." (a "_" profile is valid but not offered by the front end), each with
// its own "ai.ini" and scripts. The ini files declare the AI state names
// ([SquadStates], [GAIKAStrat], [EconomyScripts]), the variable names
// ([Vars.Easy], [Vars.Normal], [Vars.Hard]) and the scripts to compile
// ([Scripts]: file name = signature).
//
// Profile scripts are compiled under "data/ai/" + the profile in upper case
// + "/" + name, so only an AI whose profile is upper case (as StartPlayerAI
// and the profile list write it) finds them; the file service resolves the
// folder's letter case. Upper-casing is ASCII a-z only; names sort by bytes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// AIScriptSite: a runner's kept lookups of its script, checked inline.
#include "ai/ai_script_site.h"

struct CompiledScriptEntry;

// The profile folder names in upper case, sorted; filled by ScanAIProfiles.
std::vector<std::string>& AIProfileList();
// The names collected while the constants are registered (ordered by bytes).
std::set<std::string>& AIStateNameSet();
std::set<std::string>& AIVarNameSet();

// ASCII a-z to A-Z; every other byte unchanged.
std::string AIUpperCase(const std::string& text);

// Empties the profile list, reads "data/ai/ai.ini" and each profile's
// "ai.ini" into the name sets and fills the sorted list.
void ScanAIProfiles();
// Appends a profile (null: the shared folder, nothing appended) and reads
// its "ai.ini".
void AddAIProfile(const char* folder);
// Adds the names of one "ai.ini" to the sets; a file that cannot be loaded
// adds nothing. Returns the load's error name (null when it loaded).
const char* LoadAIIni(const char* path);

// "data/ai/<profile>/<name>" when player p has an AI with a profile and a
// script is compiled under that path, else "data/ai/<name>". The result
// stays valid until the next call.
const char* ResolveAIScriptPath(int32_t player, const char* name);
// ResolveAIScriptPath and the compiled script under the path it answers
// (null when none is compiled there), found with one lookup of the path.
const CompiledScriptEntry* FindAIScript(int32_t player, const char* name, const char** pathOut);

// Compiles the shared scripts, each profile's, then the order scripts.
void CompileAIOnGameStart();
// Compiles the [Scripts] of one "ai.ini" (null: the shared one); errors are
// logged ("Error compiling %s: %s") and compiling goes on.
void CompileAIScriptsOfIni(const char* profile);
// Compiles one script; true when it compiled (or was compiled already).
bool CompileAIScript(const char* path, const char* signature);
