#include "ai/ai_profiles.h"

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
std::string AIUpperCase(const std::string& text) { return text; }
void ScanAIProfiles() {}
void AddAIProfile(const char*) {}
const char* LoadAIIni(const char*) { return nullptr; }
const char* ResolveAIScriptPath(int32_t, const char* name) { return name; }
void CompileAIOnGameStart() {}
void CompileAIScriptsOfIni(const char*) {}
bool CompileAIScript(const char*, const char*) { return false; }
