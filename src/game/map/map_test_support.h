// Test helpers of the map tests: a fixture with the OS file service mounted
// in a fresh temporary folder and the game's three thread managers
// installed, and a small map object class.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "persist/thread_manager.h"
#include "testsupport/temp_dir.h"

class MapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    SetGameThreadManagers(&sync, &real, &local);
  }
  void TearDown() override {
    delete GetCurrentMap();
    SetCurrentMap(nullptr);
    SetGameThreadManagers(nullptr, nullptr, nullptr);
    FileMountTableFree();
    FileHooksReset();
  }
  // A new current map of the size.
  CZNMap* NewMap(uint32_t w, uint32_t h) {
    delete GetCurrentMap();
    auto* map = new CZNMap(w, h);
    SetCurrentMap(map);
    return map;
  }
  TempDir dir;
  ScopedChdir cd{dir.Path()};
  ThreadManager sync{1000, 32};
  ThreadManager real{1000, 32};
  ThreadManager local{1000, 32};
};

// A map object with a name, for checking query orders.
class TestSlotObj : public MapSlotObj {
 public:
  TestSlotObj(int id, uint32_t flags, int32_t px, int32_t py) : id(id) {
    dwFlags = flags;
    SetPos(px, py);
  }
  bool SeesPoint(int32_t px, int32_t py) const override {
    int64_t dx = px - x, dy = py - y;
    return sight > 0 && dx * dx + dy * dy <= int64_t(sight) * sight;
  }
  int id;
  int32_t sight = 0;
};

inline std::string FileBytes(const TempDir& dir, const std::string& rel) { return dir.Read(rel); }
