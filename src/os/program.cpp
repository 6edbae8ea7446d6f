/*
 * Finds the running executable and keeps a small ini file of named values. Both registry functions
 * parse the whole file anew through ReadRecord, so nothing is cached between calls. A write
 * changes the parsed sections in memory, writes them all to a temporary file and renames it over
 * the record.
 */
#include "os/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "os/env.h"

namespace os {

std::string ProgramPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  // readlink adds no terminating zero, so the string is built from the returned length.
  return std::string(buffer, static_cast<size_t>(n));
}

namespace {

// Creates every missing folder of `path`; false when one cannot be made.
bool MakeFolders(const std::string& path) {
  // Parents come first: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. Starting at 1 steps over a
  // leading slash.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
};

std::vector<Section> ReadRecord(const std::string& path) {
  std::vector<Section> sections;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    size_t eq = line.find('=');
    // Lines without '=' or ahead of the first section are dropped; a file that cannot be opened
    // gives an empty list.
    if (eq == std::string::npos || sections.empty()) continue;
    // Only the first '=' splits, so "a=b=c" gives the name "a" and the value "b=c".
    sections.back().values.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return sections;
}

std::string RecordPath() { return ConfigDir() + "/registry.ini"; }

}  // namespace

bool WriteRegistryValue(const char* key, const char* name, const char* value) {
  if (!key || !name || !value) return false;
  std::string dir = ConfigDir();
  if (dir.empty() || !MakeFolders(dir)) return false;
  std::vector<Section> sections = ReadRecord(RecordPath());
  Section* section = nullptr;
  // With duplicate sections the last one is chosen, matching ReadRegistryValue, where the last
  // match wins.
  for (Section& s : sections)
    if (s.name == key) section = &s;
  if (!section) {
    sections.push_back({key, {}});
    // The pointer is taken after push_back, which may move the elements.
    section = &sections.back();
  }
  bool replaced = false;
  for (auto& kv : section->values)
    if (kv.first == name) kv.second = value, replaced = true;
  if (!replaced) section->values.emplace_back(name, value);

  std::string temp = RecordPath() + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const Section& s : sections) {
    ok = ok && std::fprintf(f, "[%s]\n", s.name.c_str()) > 0;
    for (const auto& kv : s.values)
      ok = ok && std::fprintf(f, "%s=%s\n", kv.first.c_str(), kv.second.c_str()) > 0;
  }
  // The call stands before "&& ok" so that it runs even after an earlier failure; fclose below
  // must always release the file.
  ok = std::fflush(f) == 0 && ok;
  // The data is flushed to disk before the rename lets it take the old record's place.
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), RecordPath().c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

std::string ReadRegistryValue(const char* key, const char* name) {
  if (!key || !name) return std::string();
  std::string found;
  for (const Section& s : ReadRecord(RecordPath()))
    if (s.name == key)
      for (const auto& kv : s.values)
        if (kv.first == name) found = kv.second;
  return found;
}

}  // namespace os
