/*
 * Writes small files into a temporary folder, maps them with os::MappedFile::Open and checks the
 * content, size or error code that comes back.
 */
#include "os/mapped_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "os/file.h"
#include "testsupport/temp_dir.h"

namespace {

// Writes as many bytes as the string holds, zero bytes included. The stream closes on return, so
// the content is in the file before it is mapped.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class OsMappedFileTest : public ::testing::Test {
 protected:
  // Listings cached by an earlier test must not answer for this test's folder.
  void SetUp() override { os::ForgetPathCache(); }
  TempDir tmp;
};

TEST_F(OsMappedFileTest, MapsWholeContentThroughCaseInsensitivePath) {
  std::filesystem::create_directories(tmp.Path() + "/Data");
  // The length 7 is needed: without it the string would end at the zero byte and hold just "abc".
  WriteBytes(tmp.Path() + "/Data/Images.MMP", std::string("abc\0def", 7));
  int32_t err = -1;
  std::unique_ptr<os::MappedFile> m(os::MappedFile::Open((tmp.Path() + "\\data\\images.mmp").c_str(), &err));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(err, os::kErrNone);
  ASSERT_EQ(m->Size(), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->Data()), 7), std::string("abc\0def", 7));
}

TEST_F(OsMappedFileTest, EmptyFileHasNoData) {
  WriteBytes(tmp.Path() + "/empty", "");
  int32_t err = -1;
  std::unique_ptr<os::MappedFile> m(os::MappedFile::Open((tmp.Path() + "/empty").c_str(), &err));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Data(), nullptr);
  EXPECT_EQ(m->Size(), 0u);
}

TEST_F(OsMappedFileTest, MissingFileAndFolderFail) {
  int32_t err = 0;
  EXPECT_EQ(os::MappedFile::Open((tmp.Path() + "/nothing").c_str(), &err), nullptr);
  EXPECT_EQ(err, os::kErrFileNotFound);
  EXPECT_EQ(os::MappedFile::Open(tmp.Path().c_str(), &err), nullptr);
  EXPECT_EQ(err, os::kErrAccessDenied);
}

}  // namespace
