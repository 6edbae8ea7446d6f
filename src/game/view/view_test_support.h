// Test helpers of the view folder: a temporary game folder mounted as the
// current folder.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

class ViewFolderTest : public ::testing::Test {
 protected:
  ViewFolderTest() : m_chdir(m_dir.Path()) {
    FileMountTableInit(4);
    EXPECT_EQ(MountWin32FileService(), nullptr);
  }
  ~ViewFolderTest() override { FileMountTableFree(); }

  TempDir m_dir;
  ScopedChdir m_chdir;
};
