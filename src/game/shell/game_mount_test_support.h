// A test fixture: a temporary folder as the working folder, the file mount
// table with the operating system's file service, and the current game
// unmounted and the table freed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/shell/game_mount.h"
#include "testsupport/temp_dir.h"

class MountedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
  }
  void TearDown() override {
    UnmountCurrentGame();
    FileMountTableFree();
    FileHooksReset();
  }
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};
