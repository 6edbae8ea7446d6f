// Test helpers of the front end's profile and list code: a fresh temporary
// game folder as the working folder, served by the operating system's file
// service, with the log written into it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "os/file.h"
#include "testsupport/temp_dir.h"

class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ForgetPathCache();
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    ASSERT_EQ(GetLog()->Open("test.log"), nullptr);
  }
  void TearDown() override {
    DeleteLog();
    FileMountTableFree();
  }
  // The log so far.
  std::string LogText() {
    EXPECT_EQ(GetLog()->Close(), nullptr);
    const std::string text = dir.Read("test.log");
    EXPECT_EQ(GetLog()->Open("test2.log"), nullptr);
    return text;
  }

  TempDir dir;
  ScopedChdir cd{dir.Path()};
};
