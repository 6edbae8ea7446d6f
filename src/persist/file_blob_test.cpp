/*
 * Saves real files into an in-memory binary stream with PersistFileBlob and loads them back,
 * checking the stream's bytes, the block sizes and the errors. The fixture works inside a
 * temporary directory, so the bare file names used by the tests resolve there. SaveBlob lets
 * exceptions through, while LoadBlob turns them into a returned error pointer that is null on
 * success.
 */
#include "persist/file_blob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "storage/hpfs_test_file.h"
#include "foundation/os_file_service.h"
#include "os/file.h"
#include "persist/persist_stream_binary.h"
#include "testsupport/temp_dir.h"

namespace {

// A save stream that also notes the size of every memory block.
class ChunkNotingSave : public CZNPersistStreamSave {
 public:
  void PersistMemory(void* data, uint32_t count, const char* tag) override {
    chunks.push_back(count);
    CZNPersistStreamSave::PersistMemory(data, count, tag);
  }
  std::vector<uint32_t> chunks;
};

class FileBlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ForgetPathCache();
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
  }
  void TearDown() override { FileMountTableFree(); }

  // bytes gets its content through SaveOnClose, so Close has to run before it is returned.
  // Declared ahead of save, it also outlives the stream when an exception unwinds.
  std::string SaveBlob(const char* name, std::vector<uint32_t>* chunks = nullptr) {
    std::string bytes;
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    ChunkNotingSave save;
    save.Attach(file, true);
    PersistFileBlob(&save, name);
    save.Close();
    if (chunks) *chunks = save.chunks;
    return bytes;
  }
  const char* LoadBlob(const std::string& bytes, const char* name) {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    try {
      PersistFileBlob(&load, name);
    } catch (const CZNPersistException& e) {
      return e.error;
    }
    return nullptr;
  }

  TempDir dir;
  // Must follow dir, whose path it reads; both are constructed before SetUp runs.
  ScopedChdir cd{dir.Path()};
};

TEST_F(FileBlobTest, LargeFileRoundTripsAsSizeAndOneByteRun) {
  std::string content(2500000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + (i >> 11));
  dir.Write("work.bfhp", content);
  std::vector<uint32_t> chunks;
  // The case differs from the name written above, so the open must find the file all the same.
  std::string bytes = SaveBlob("Work.bfhp", &chunks);
  // 2500000 - 2 * 1048576 leaves 402848 for the last block.
  EXPECT_EQ(chunks, (std::vector<uint32_t>{1048576, 1048576, 402848}));
  ASSERT_EQ(bytes.size(), 4 + content.size());
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xA0\x25\x26\x00", 4));  // 2500000
  EXPECT_EQ(bytes.substr(4), content);
  dir.Write("copy.bfhp", "older and different");
  EXPECT_EQ(LoadBlob(bytes, "copy.bfhp"), nullptr);
  EXPECT_EQ(dir.Read("copy.bfhp"), content);
}

TEST_F(FileBlobTest, EmptyFile) {
  dir.Write("empty", "");
  std::string bytes = SaveBlob("empty");
  EXPECT_EQ(bytes, std::string(4, '\0'));
  EXPECT_EQ(LoadBlob(bytes, "new.bin"), nullptr);
  EXPECT_TRUE(dir.Exists("new.bin"));
  EXPECT_EQ(dir.Read("new.bin"), "");
}

TEST_F(FileBlobTest, Errors) {
  const char* error = nullptr;
  try {
    SaveBlob("missing.bin");
  } catch (const CZNPersistException& e) {
    error = e.error;
  }
  EXPECT_EQ(error, ERR_FILENOTFOUND);
  // A size beyond the stream is refused before anything is written.
  EXPECT_EQ(LoadBlob(std::string("\x10\x00\x00\x00", 4) + "short", "out.bin"), ERR_INVALIDFORMAT);
  // Only two of the four size bytes are there.
  EXPECT_EQ(LoadBlob(std::string("\x03\x00", 2), "out2.bin"), ERR_EOF);
  // Size 1 and its one byte are complete, so it is the open that fails.
  EXPECT_NE(LoadBlob(std::string("\x01\x00\x00\x00x", 5), "no/such/folder.bin"), nullptr);
}

}  // namespace
