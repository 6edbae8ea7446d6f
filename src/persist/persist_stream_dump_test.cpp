/*
 * Checks the dump stream by comparing its whole output text with an exact expected string, so a
 * stray line feed, blank or extra field fails a test. Two small persistent classes supply objects
 * with and without a handle, and the fixture resets the handles around each test. The cases cover
 * single values, nested sections, object naming, the inert stream operations and the cut of
 * overlong lines.
 */
#include "persist/persist_stream_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/geometry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/persistent.h"

namespace {

// A handle object under a chosen handle, with a reference and a part.
class DumpUnit : public CHandleObject {
  DM_DECLARE_CLASS(DumpUnit, CHandleObject)

 public:
  // When BindHandle returns null the handle is stored directly, so the object carries the
  // requested number either way.
  explicit DumpUnit(uint16_t h) {
    if (BindHandle(this, h) == nullptr) handle = h;
  }
  void Persist(CZNPersistStream* stream) override { CHandleObject::Persist(stream); }
};
DM_DEFINE_CLASS(DumpUnit)

class PlainPart : public CZNPersistent {
  DM_DECLARE_CLASS(PlainPart, CZNPersistent)

 public:
  void Persist(CZNPersistStream* stream) override {
    // A marker value: if the stream ever called Persist on a named object, this field would turn
    // up in the output and break the comparison in ObjectsAreNamedNotListed.
    int32_t hidden = 1;
    stream->PersistInt(&hidden, "never listed");
  }
};
DM_DEFINE_CLASS(PlainPart)

class DumpStreamTest : public ::testing::Test {
 protected:
  // Resetting both before and after keeps a handle bound in one test, such as 7 or 12, from
  // affecting another.
  void SetUp() override { ResetHandles(); }
  void TearDown() override { ResetHandles(); }
};

TEST_F(DumpStreamTest, HandleObjectShowsOnlyItsHandle) {
  DumpUnit unit(12);
  ASSERT_EQ(unit.handle, 12);
  std::string out;
  CZNPersistStreamDump dump(&out);
  unit.Persist(&dump);
  EXPECT_EQ(out, "\nHandle: 12");  // its readable-copy section leaves no trace
}

TEST_F(DumpStreamTest, EveryValueKind) {
  // Starts with text in place to show that the stream appends and does not clear.
  std::string out = "before";
  CZNPersistStreamDump dump(&out);
  int8_t c = -1;
  // All bits set in b, w and d tell the kinds apart: byte and word print unsigned as 255 and
  // 65535, the dword prints as -1.
  uint8_t b = 0xFF;
  uint16_t w = 0xFFFF, h = 7;
  float half = 0.5f, big = 100000000.0f;
  uint32_t d = 0xFFFFFFFFu;
  int32_t l = -20, i = 3;
  TPoint p{3, -4};
  uint8_t mem[3] = {};
  // The percent sign and markup characters must come out unchanged, since the value is a format
  // argument and is not escaped.
  std::string s = "a <b> & 100%";
  const char* constText = "const";
  char* text = nullptr;
  dump.PersistChar(&c, "c");
  dump.PersistByte(&b, "b");
  dump.PersistWord(&w, "w");
  dump.PersistHandle(&h, "h");
  dump.PersistFloat(&half, "half");
  dump.PersistFloat(&big, "big");
  dump.PersistDword(&d, "d");
  dump.PersistLong(&l, "l");
  dump.PersistInt(&i, "i");
  dump.PersistPoint(&p, "p");
  dump.PersistMemory(mem, sizeof mem, "links");
  dump.PersistString(&s, "s");
  dump.PersistConstCString(&constText, "k");
  dump.PersistCString(&text, "t");
  EXPECT_EQ(out,
            "before\nc: -1\nb: 255\nw: 65535\nh: [7]\nhalf: 0.5\nbig: 1e+08\nd: -1\nl: -20\ni: 3"
            "\np: [3, -4]\nlinks: (memory - 3 bytes)\ns: a <b> & 100%\nk: const\nt: ");
}

// The guards close in reverse order of construction: xmlOnly and then inner at the end of the
// nested block, outer only on return. So "after" is listed back at Outer's indent of two blanks.
void NestedPersist(CZNPersistStream* stream) {
  int32_t a = 1, b = 2;
  TPersistSection outer(stream, "Outer");
  stream->PersistInt(&a, "a");
  {
    TPersistSection inner(stream, "Inner");
    TPersistXmlSection xmlOnly(stream, "XmlOnly");
    stream->PersistInt(&b, "b");
  }
  stream->PersistInt(&a, "after");
}

TEST_F(DumpStreamTest, SectionsIndentByTwo) {
  std::string out;
  CZNPersistStreamDump dump(&out);
  NestedPersist(&dump);
  EXPECT_EQ(out, "\nOuter {\n  a: 1\n  Inner {\n    b: 2\n  }\n  after: 1\n}");
  EXPECT_EQ(dump.Indent(), "");
  // A close without an open leaves the indent empty.
  dump.CloseSection("x", false);
  EXPECT_EQ(out.substr(out.size() - 2), "\n}");
}

TEST_F(DumpStreamTest, ObjectsAreNamedNotListed) {
  DumpUnit owner(7);
  PlainPart part;
  std::string out;
  CZNPersistStreamDump dump(&out);
  EXPECT_EQ(dump.PersistObject(&owner, "owner"), &owner);
  // A null object still gets its line, without a handle part, and null is returned.
  EXPECT_EQ(dump.PersistObject(nullptr, "none"), nullptr);
  EXPECT_EQ(dump.PersistObject(&part, "part"), &part);
  dump.PersistObjectRef(owner, "embedded");
  dump.PersistObjectRef(part, "plain");
  EXPECT_EQ(out,
            "\nowner: (CZNPersistent*)handle 7\nnone: (CZNPersistent*)\npart: (CZNPersistent*)"
            "\nembedded: (Persistent&)handle 7\nplain: (Persistent&)");
}

TEST_F(DumpStreamTest, StreamSideIsInert) {
  std::string out;
  CZNPersistStreamDump dump(&out);
  dump.Open("anything");
  dump.Attach(nullptr, true);
  dump.SetUserValue(5);
  EXPECT_EQ(dump.GetUserValue(), -1);
  dump.Close();
  EXPECT_EQ(out, "");
  EXPECT_FALSE(dump.IsLoading());
  EXPECT_NE(KindOf<CZNPersistStreamDump>(&dump), nullptr);
  EXPECT_NE(KindOf<CZNPersistStream>(&dump), nullptr);
  EXPECT_EQ(KindOf<CZNPersistStreamSave>(&dump), nullptr);
}

TEST_F(DumpStreamTest, LongLinesAreCut) {
  std::string out;
  CZNPersistStreamDump dump(&out);
  std::string s(10000, 'x');
  dump.PersistString(&s, "s");
  // One line feed plus 4095 bytes of text makes 4096; after "s: " that leaves room for 4092 of the
  // 10000 characters.
  EXPECT_EQ(out.size(), 1 + CZNPersistStreamDump::kLineSize - 1);
  EXPECT_EQ(out.substr(0, 4), "\ns: ");
}

}  // namespace
