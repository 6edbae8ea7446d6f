// dmtool env: the environment store's file ("CurrentGame/env.42") from and
// to a readable listing.
//
//   build LISTING FILE        one entry a line: key, a tab, the value (a CR
//                             before the line end is dropped; empty lines
//                             are skipped); writes the store as the game
//                             saves it (no header), through a temporary file
//   list FILE [TEXT [MODE]]   prints the store's listing: entries whose key
//                             starts with TEXT (MODE 0, the default), or
//                             whose key or value contains it (MODE 1)
#include <cstdio>
#include <string>

#include "commands.h"
#include "game/scriptapi/environment.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_binary.h"
#include "tool_args.h"
#include "tool_file.h"

namespace {

int Build(const std::string& listing, const std::string& out) {
  std::string text;
  if (const char* error = ReadWholeFile(listing, &text)) return ToolFail(error, listing);
  CZNEnvironment env;
  size_t line = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty()) continue;
    const size_t tab = row.find('\t');
    if (tab == std::string::npos) return ToolFail("INVALIDFORMAT", listing + " line " + std::to_string(line));
    env.SetValue(row.substr(0, tab), row.substr(tab + 1));
  }
  const std::string temp = out + ".tmp";
  const char* error = nullptr;
  CToolFile* file = CToolFile::Open(temp, FILE_MODE_WRITE | FILE_MODE_CREATE, &error);
  if (!file) return ToolFail(error, temp);
  try {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    env.Persist(&save);
    save.Close();
  } catch (CZNPersistException e) {
    std::remove(temp.c_str());
    return ToolFail(e.error, out);
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    return ToolFail("WRITEFAIL", out);
  }
  return 0;
}

int EnvCommandsList(const std::string& path, const std::string& match, int32_t mode) {
  const char* error = nullptr;
  CToolFile* file = CToolFile::Open(path, FILE_MODE_READ, &error);
  if (!file) return ToolFail(error, path);
  CZNEnvironment env;
  try {
    CZNPersistStreamLoad load;
    load.Attach(file, true);
    env.Persist(&load);
    if (load.GetRemainingBytes() != 0) return ToolFail("INVALIDFORMAT", path + ": bytes after the store");
    load.Close();
  } catch (CZNPersistException e) {
    return ToolFail(e.error, path);
  }
  const std::string listing = env.FormatListing(match, mode);
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  return 0;
}

}  // namespace

int RunEnvCommand(const ToolArgs& args) {
  ToolArgs w;
  if (args[0] == "build") {
    if (int status = ParseToolWords(args, 1, 2, 2, "LISTING FILE", &w)) return status;
    return Build(w[0], w[1]);
  }
  if (int status = ParseToolWords(args, 1, 1, 3, "FILE [TEXT [MODE]]", &w)) return status;
  int64_t mode = 0;
  if (w.size() == 3 && !ParseToolInteger(w[2], 0, 1, &mode))
    return ToolUsageError("MODE '" + w[2] + "' is not 0 (keys starting with TEXT) or 1 (keys or values holding it)");
  return EnvCommandsList(w[0], w.size() >= 2 ? w[1] : std::string(), static_cast<int32_t>(mode));
}
