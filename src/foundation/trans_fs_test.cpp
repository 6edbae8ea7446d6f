/*
 * Checks that CTransFS puts its prefix in front of the paths it gets and passes the calls on to a
 * target service. The target here overwrites `last` with the operation and its arguments, so an
 * expectation on `last` has to come before the next call. The tests cover plain forwarding, a null
 * prefix and the length limit, where a `last` that stays empty shows that the target was not
 * reached.
 */
#include "foundation/trans_fs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records the paths it is given.
class RecordingService : public CFileService {
 public:
  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override {
    // The mode is written in decimal, so 0x41 shows up as 65.
    last = std::string("Open:") + path + ":" + std::to_string(mode);
    if (errorOut) *errorOut = ERR_FILENOTFOUND;
    return nullptr;
  }
  // Answers true for any path, so a false seen through CTransFS can only come from CTransFS
  // itself.
  bool Exists(const char* path) override { return last = std::string("Exists:") + path, true; }
  const char* Delete(const char* path) override { return Set("Delete:", path); }
  const char* Rename(const char* a, const char* b) override {
    return Set("Rename:", std::string(a) + ">" + b);
  }
  const char* MakeDir(const char* d, const char* n) override {
    return Set("MakeDir:", std::string(d) + "|" + n);
  }
  const char* RemoveDir(const char* d, const char* n) override {
    return Set("RemoveDir:", std::string(d) + "|" + n);
  }
  const char* FindFirst(FileFindData* r, const char* d) override {
    // Leaves a mark in the caller's record, by which the test sees that the record itself reached
    // the target.
    r->service = this;
    return Set("FindFirst:", d);
  }
  const char* FindNext(FileFindData*) override { return Set("FindNext:", ""); }
  const char* FindClose(FileFindData*) override { return Set("FindClose:", ""); }
  const char* GetInfo(const char* p, uint32_t, void*) override { return Set("GetInfo:", p); }
  const char* SetInfo(const char* p, uint32_t, const void*) override { return Set("SetInfo:", p); }

  const char* Set(const char* op, const std::string& text) {
    last = op + text;
    return result;
  }
  std::string last;
  // Not null, so that a result passed through can be told from plain success.
  const char* result = ERR_DISKFULL;
};

TEST(TransFS, PutsThePrefixInFrontOfEveryPath) {
  RecordingService target;
  CTransFS trans("local/english/", &target);
  EXPECT_EQ(trans.GetClassName(), CTransFS::s_className);
  EXPECT_EQ(KindOf<CFileService>(&trans), &trans);
  const char* err = nullptr;
  EXPECT_EQ(trans.Open("strings.xml", 0x41, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  EXPECT_EQ(target.last, "Open:local/english/strings.xml:65");
  EXPECT_TRUE(trans.Exists("a"));
  EXPECT_EQ(target.last, "Exists:local/english/a");
  EXPECT_EQ(trans.Delete("a"), ERR_DISKFULL);  // results come back unchanged
  EXPECT_EQ(target.last, "Delete:local/english/a");
  EXPECT_EQ(trans.Rename("a", "b"), ERR_DISKFULL);
  EXPECT_EQ(target.last, "Rename:local/english/a>local/english/b");
  // Only the directory gets the prefix; the name after "|" arrives as given.
  trans.MakeDir("d", "n");
  EXPECT_EQ(target.last, "MakeDir:local/english/d|n");
  trans.RemoveDir("d", "n");
  EXPECT_EQ(target.last, "RemoveDir:local/english/d|n");
  trans.GetInfo("g", 1, nullptr);
  EXPECT_EQ(target.last, "GetInfo:local/english/g");
  trans.SetInfo("s", 1, nullptr);
  EXPECT_EQ(target.last, "SetInfo:local/english/s");
  FileFindData record;
  trans.FindFirst(&record, "dir");
  EXPECT_EQ(target.last, "FindFirst:local/english/dir");
  EXPECT_EQ(record.service, &target);
  trans.FindNext(&record);
  EXPECT_EQ(target.last, "FindNext:");
  trans.FindClose(&record);
  EXPECT_EQ(target.last, "FindClose:");
}

TEST(TransFS, NullPrefixIsEmpty) {
  RecordingService target;
  CTransFS trans(nullptr, &target);
  trans.Delete("x/y");
  EXPECT_EQ(target.last, "Delete:x/y");
}

TEST(TransFS, LongPathsAreRefused) {
  RecordingService target;
  // 255 + 256 = 511 characters is the longest joined path accepted; 255 + 257 = 512 is refused.
  const std::string prefix(255, 'p');
  CTransFS trans(prefix.c_str(), &target);
  const std::string fits(256, 'f');  // 511 characters together
  EXPECT_EQ(trans.Delete(fits.c_str()), ERR_DISKFULL);
  EXPECT_EQ(target.last, "Delete:" + prefix + fits);
  // Emptied so that the check after the four refused calls can prove that none was forwarded.
  target.last.clear();
  const std::string tooLong(257, 'f');
  EXPECT_EQ(trans.Delete(tooLong.c_str()), ERR_BUFFERTOOSMALL);
  // The first path would fit (255 + 1); one path that is too long refuses the whole call.
  EXPECT_EQ(trans.Rename("a", tooLong.c_str()), ERR_BUFFERTOOSMALL);
  const char* err = nullptr;
  EXPECT_EQ(trans.Open(tooLong.c_str(), 1, &err), nullptr);
  EXPECT_EQ(err, ERR_BUFFERTOOSMALL);
  EXPECT_FALSE(trans.Exists(tooLong.c_str()));
  EXPECT_EQ(target.last, "");

  // The prefix has a limit of its own: 256 characters are refused although "x" brings the path to
  // only 257. The temporary string ends with this declaration, so its pointer is valid only during
  // construction.
  CTransFS overlong(std::string(256, 'p').c_str(), &target);
  EXPECT_EQ(overlong.Delete("x"), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(target.last, "");
}

}  // namespace
