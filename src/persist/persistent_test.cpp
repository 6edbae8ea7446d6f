/*
 * Checks that an object's handle field and the handle table agree after saving, loading, swapping
 * and destruction. Two helpers run Persist through the binary streams to and from plain byte
 * strings, so a test can compare the saved form or write it by hand. A saved handle is two bytes,
 * low byte first.
 */
#include "persist/persistent.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/hpfs_test_file.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"

namespace {

class HandleObjectTest : public ::testing::Test {
 protected:
  // The table is global, so it is reset around each test to keep handle numbers predictable.
  void SetUp() override { ResetHandles(); }
  void TearDown() override { ResetHandles(); }
};

std::string SaveHandleOf(CHandleObject* object) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  object->Persist(&save);
  // The bytes reach the string when the file closes, so this must come before the return.
  save.Close();
  return bytes;
}

void LoadInto(CHandleObject* object, const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  object->Persist(&load);
}

TEST_F(HandleObjectTest, IdentityAndFreshObject) {
  CHandleObject object;
  EXPECT_EQ(object.GetClassName(), CHandleObject::s_className);
  EXPECT_STREQ(CHandleObject::s_className, "CHandleObject");
  EXPECT_NE(KindOf<CZNPersistent>(&object), nullptr);
  EXPECT_NE(KindOf<CObject>(&object), nullptr);
  EXPECT_EQ(object.handle, kNoHandle);
  { CHandleObject gone; }
  EXPECT_EQ(AllocSyncHandle(&object), 0);  // destroying the bare one freed nothing
  // AllocSyncHandle only returns the number; storing it lets the destructor free the entry.
  object.handle = 0;
}

TEST_F(HandleObjectTest, SaveAndLoadKeepsTheHandle) {
  std::string bytes;
  {
    // Scoped so that the destructor has freed 120 before the load binds it again.
    CHandleObject saved;
    ASSERT_EQ(BindHandle(&saved, 120), nullptr);
    saved.handle = 120;
    bytes = SaveHandleOf(&saved);
  }
  // 120 is 0x78. The explicit length keeps the zero byte, and the section adds no bytes to a
  // binary save.
  EXPECT_EQ(bytes, std::string("\x78\x00", 2));
  EXPECT_EQ(GetObjectByHandle(120), nullptr);
  CHandleObject loaded;
  LoadInto(&loaded, bytes);
  EXPECT_EQ(loaded.handle, 120);
  EXPECT_EQ(GetObjectByHandle(120), &loaded);
}

TEST_F(HandleObjectTest, LoadingFirstFreesTheHandleHeld) {
  CHandleObject object;
  // Each pass overwrites the field, so the object ends up knowing only handle 7.
  for (int i = 0; i < 8; ++i) object.handle = AllocSyncHandle(&object);  // holds 0..7
  ASSERT_EQ(object.handle, 7);
  LoadInto(&object, std::string("\x09\x00", 2));
  EXPECT_EQ(object.handle, 9);
  EXPECT_EQ(GetObjectByHandle(7), nullptr);
  EXPECT_EQ(GetHandleFreeLists().lastFreeSync, 7);  // back at the end of its list
  EXPECT_EQ(GetObjectByHandle(9), &object);
  // Entries 0 to 6 are no longer in any field, so no destructor would free them.
  for (uint16_t h = 0; h < 7; ++h) FreeHandle(h);
}

// A loaded handle that another object holds leaves this object without one,
// so destroying it cannot free the other object's entry.
TEST_F(HandleObjectTest, LoadedHandleHeldByAnotherLeavesNoHandle) {
  CHandleObject holder;
  holder.handle = AllocSyncHandle(&holder);
  {
    CHandleObject loaded;
    // Two zero bytes are handle 0, the one the holder received as the first allocation after the
    // reset.
    LoadInto(&loaded, std::string("\x00\x00", 2));
    EXPECT_EQ(loaded.handle, kNoHandle);
  }
  EXPECT_EQ(GetObjectByHandle(holder.handle), &holder);
}

TEST_F(HandleObjectTest, LoadingNoHandleBindsNothing) {
  CHandleObject object;
  LoadInto(&object, std::string("\xFF\xFF", 2));
  EXPECT_EQ(object.handle, kNoHandle);
  EXPECT_EQ(GetObjectByHandle(kNoHandle), nullptr);
}

TEST_F(HandleObjectTest, SwapObjectHandles) {
  CHandleObject a, b;
  ASSERT_EQ(BindHandle(&a, 5), nullptr);
  ASSERT_EQ(BindHandle(&b, 9), nullptr);
  a.handle = 5;
  b.handle = 9;
  SwapObjectHandles(&a, &b);
  EXPECT_EQ(a.handle, 9);
  EXPECT_EQ(b.handle, 5);
  EXPECT_EQ(GetObjectByHandle(5), &b);
  EXPECT_EQ(GetObjectByHandle(9), &a);

  CHandleObject c;
  // Covers the one-sided case: b holds 5 from the first swap and c holds nothing.
  SwapObjectHandles(&b, &c);  // 5 moves to c
  EXPECT_EQ(b.handle, kNoHandle);
  EXPECT_EQ(c.handle, 5);
  EXPECT_EQ(GetObjectByHandle(5), &c);

  CHandleObject d, e;
  SwapObjectHandles(&d, &e);  // neither has one: nothing changes
  EXPECT_EQ(d.handle, kNoHandle);
  EXPECT_EQ(GetObjectByHandle(kNoHandle), nullptr);
}

TEST_F(HandleObjectTest, DumpWritesTheHandle) {
  std::string text;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&text);
  CHandleObject object;
  EXPECT_EQ(object.Dump(file), nullptr);
  object.handle = 12;
  EXPECT_EQ(object.Dump(file), nullptr);
  // Handle 12 was never bound, so the field is cleared before the destructor could free it.
  object.handle = kNoHandle;
  file->FailWritesFrom(1);
  EXPECT_EQ(object.Dump(file), ERR_WRITEFAIL);
  // No stream owns this file; deleting it closes it and fills the text.
  delete file;
  EXPECT_EQ(text, "handle=65535\nhandle=12\n");
}

}  // namespace
