#include "game/objects/inn.h"

#include <algorithm>
#include <cstdio>

#include "game/scriptapi/environment.h"

#include "foundation/determinism_guard.h"

namespace {

const char kInnsRoot[] = "/Inns/";
const char* const kInnFields[] = {"map_folder", "name", "display_name", "state", "x", "y"};

std::string SlotKey(int32_t slot) { return kInnsRoot + std::to_string(slot); }

std::string Read(const std::string& key) { return g_environment ? g_environment->GetValue(key) : std::string(); }
int32_t ReadInt(const std::string& key) { return g_environment ? g_environment->GetIntValue(key) : 0; }
void Write(const std::string& key, const std::string& value) {
  if (g_environment) g_environment->SetValue(key, value);
}
void WriteInt(const std::string& key, int32_t value) {
  if (g_environment) g_environment->SetIntValue(key, value);
}

int32_t ClampState(int32_t s) { return std::clamp<int32_t>(s, kInnOpen, kInnHidden); }

}  // namespace

int32_t GetInnCount() { return ReadInt(kInnsRoot); }

std::string GetInnPath(int32_t slot) {
  if (slot < 0 || ReadInt(SlotKey(slot)) == 0) return {};
  return SlotKey(slot) + "/";
}

std::string FindInnPath(const std::string& mapFolder, const std::string& name) {
  const int32_t count = GetInnCount();
  for (int32_t i = 0; i < count; ++i) {
    const std::string path = GetInnPath(i);
    if (!path.empty() && Read(path + "map_folder") == mapFolder && Read(path + "name") == name) return path;
  }
  return {};
}

int32_t AddInnRecord(const std::string& mapFolder) {
  if (!g_environment) return -1;
  const int32_t count = std::max(GetInnCount(), 0);
  int32_t slot = 0;
  while (slot < count && ReadInt(SlotKey(slot)) != 0) ++slot;
  if (slot == count) WriteInt(kInnsRoot, count + 1);
  WriteInt(SlotKey(slot), 1);
  const std::string path = SlotKey(slot) + "/";
  Write(path + "map_folder", mapFolder);
  Write(path + "name", "");
  Write(path + "display_name", "");
  WriteInt(path + "state", kInnHidden);
  WriteInt(path + "x", 0);
  WriteInt(path + "y", 0);
  return slot;
}

void RemoveInnRecord(const std::string& path) {
  if (!g_environment || path.empty()) return;
  WriteInt(path.substr(0, path.size() - 1), 0);
  for (const char* field : kInnFields) g_environment->Erase(path + field);
}

int32_t InnSlotOfPath(const std::string& path) {
  const size_t root = sizeof kInnsRoot - 1;
  if (path.size() <= root + 1 || path.compare(0, root, kInnsRoot) != 0 || path.back() != '/') return -1;
  int32_t slot = 0;
  for (size_t i = root; i + 1 < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9' || slot > 100000000) return -1;
    slot = slot * 10 + (path[i] - '0');
  }
  return slot;
}

std::string ReadInnName(const std::string& path) { return Read(path + "name"); }

void WriteInnName(const std::string& path, const std::string& name) {
  Write(path + "name", name);
  if (Read(path + "display_name").empty()) Write(path + "display_name", name);
}

std::string ReadInnDisplayName(const std::string& path) { return Read(path + "display_name"); }
void WriteInnDisplayName(const std::string& path, const std::string& name) { Write(path + "display_name", name); }
std::string ReadInnMapFolder(const std::string& path) { return Read(path + "map_folder"); }
int32_t ReadInnState(const std::string& path) { return ClampState(ReadInt(path + "state")); }
void WriteInnState(const std::string& path, int32_t state) { WriteInt(path + "state", ClampState(state)); }

TPoint ReadInnPosition(const std::string& path) {
  return TPoint{static_cast<int16_t>(ReadInt(path + "x")), static_cast<int16_t>(ReadInt(path + "y"))};
}

void WriteInnPosition(const std::string& path, const TPoint& p) {
  WriteInt(path + "x", static_cast<int16_t>(p.x));
  WriteInt(path + "y", static_cast<int16_t>(p.y));
}

int32_t CheckInnNumber(int32_t slot, const std::string& objectName, const std::string& mapFolder) {
  if (slot == -1) return -1;
  const std::string path = GetInnPath(slot);
  if (path.empty() || ReadInnName(path) != objectName || ReadInnMapFolder(path) != mapFolder) return -1;
  return slot;
}
