// The set-up shared by the `map` commands: the ROOT folder as the working
// folder with the game's file service mounted on it, and the map of
// MAPBASE's grid files loaded as the current map.
#pragma once

#include <functional>
#include <string>

#include "commands.h"
#include "persist/thread_manager.h"

class CZNMap;

// Takes the positional words ROOT MAPBASE, enters ROOT (which must be a
// folder), mounts the file service and runs `body` with MAPBASE; the mount
// is undone afterwards. The exit code of the first failure, else `body`'s.
int RunInMapFolder(const ToolArgs& words, const std::function<int(const std::string& base)>& body);

// The game's three thread managers for the session's lifetime, and the map.
class ToolMapSession {
 public:
  ToolMapSession();
  ~ToolMapSession();
  ToolMapSession(const ToolMapSession&) = delete;
  ToolMapSession& operator=(const ToolMapSession&) = delete;

  // Reads MAPBASE's grids (the size is the terrain grid's) into a new
  // current map; 0, or the exit code after ToolFail.
  int Load(const std::string& base);
  // Stops the map's threads and deletes it (also done on destruction).
  void Close();
  CZNMap* Map() const { return m_map; }

 private:
  ThreadManager m_sync{1000, 32}, m_local{1000, 32}, m_real{1000, 32};
  CZNMap* m_map = nullptr;
};
