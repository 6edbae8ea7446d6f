// The `map` commands' shared set-up (see map_folder.h).
#include "map_folder.h"

#include <filesystem>
#include <memory>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/map/map.h"
#include "tool_args.h"

// Runs a command body with ROOT as the working folder and the file service mounted, and unmounts
// again whether or not the body ran. The session registers its own thread managers and owns one
// map at a time. Loading reads the terrain grid twice, first for the map's size and then, with the
// other grids, into a map of that size.
int RunInMapFolder(const ToolArgs& words, const std::function<int(const std::string& base)>& body) {
  if (int status = CheckPositional(words, 2, 2, "ROOT MAPBASE")) return status;
  // Inside ROOT, as the game's file layer takes only relative paths.
  const std::string base = words[1];
  std::error_code ec;
  if (!std::filesystem::is_directory(words[0], ec))
    return std::filesystem::exists(words[0], ec) ? ToolFailWhy(words[0], "not a folder")
                                                 : ToolFail(ERR_PATHNOTFOUND, words[0]);
  // The working folder stays changed after the return.
  std::filesystem::current_path(words[0], ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, words[0]);
  FileMountTableInit(32);
  int status = 0;
  if (const char* err = MountWin32FileService())
    status = ToolFail(err, "file service");
  else
    status = body(base);
  UnmountWin32FileService();
  FileMountTableFree();
  return status;
}

ToolMapSession::ToolMapSession() { SetGameThreadManagers(&m_sync, &m_local, &m_real); }

ToolMapSession::~ToolMapSession() {
  // The map goes first, while the managers are still registered.
  Close();
  SetGameThreadManagers(nullptr, nullptr, nullptr);
}

int ToolMapSession::Load(const std::string& base) {
  Close();
  ZNGrid64x4 probe;
  std::unique_ptr<CFile> file(FileOpen((base + ".terrain.grid").c_str(), FILE_MODE_READ, nullptr));
  const char* err = file ? probe.Read(file.get()) : ERR_FILENOTFOUND;
  file.reset();
  if (err) return ToolFail(err, base + ".terrain.grid");
  if (!ValidMapSize(static_cast<int32_t>(probe.width), static_cast<int32_t>(probe.height)))
    return ToolFail(ERR_INVALIDFORMAT, base + ".terrain.grid");
  // If its grids fail to load, the map stays current and owned until the next Close.
  m_map = new CZNMap(probe.width, probe.height);
  SetCurrentMap(m_map);
  if ((err = m_map->LoadGrids(base.c_str()))) return ToolFail(err, base);
  return 0;
}

void ToolMapSession::Close() {
  // Lets Load and the destructor call this without a map.
  if (!m_map) return;
  m_map->KillAllThreads();
  SetCurrentMap(nullptr);
  delete m_map;
  m_map = nullptr;
}
