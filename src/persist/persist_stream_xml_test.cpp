/*
 * Checks the readable copy by writing real streams into a temporary folder and comparing the
 * resulting bytes. Copy opens the stream under a fixed name, runs a test's callback on it, closes
 * it and reads the file back. The fixture sets up the global handle table, the file mounts and the
 * working directory that this path relies on. Two small persistent classes supply a plain object
 * and a linked graph, and a tiny file service makes a write fail.
 */
#include "persist/persist_stream_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/geometry.h"
#include "foundation/os_file_service.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persistent.h"
#include "testsupport/temp_dir.h"

namespace {

class XmlPlayer : public CZNPersistent {
  DM_DECLARE_CLASS(XmlPlayer, CZNPersistent)

 public:
  void Persist(CZNPersistStream* stream) override {
    TPersistSection section(stream, "Player");
    stream->PersistDword(&count, "count");
  }
  uint32_t count = 5;
};
DM_DEFINE_CLASS(XmlPlayer)

class XmlNode : public CHandleObject {
  DM_DECLARE_CLASS(XmlNode, CHandleObject)

 public:
  // The handle is taken at construction, so the handles in the expected text follow the order in
  // which nodes are built.
  XmlNode() { handle = AllocSyncHandle(this); }
  // A node owns its child but not its link, so a link may point back at an ancestor without a
  // second delete.
  ~XmlNode() override { delete child; }
  void Persist(CZNPersistStream* stream) override {
    TPersistSection section(stream, "node");
    CHandleObject::Persist(stream);
    stream->PersistLong(&value, "value");
    // The result is assigned back so that the same line also serves loading, where the stream
    // supplies the object.
    child = KindOf<XmlNode>(stream->PersistObject(child, "child"));
    link = KindOf<XmlNode>(stream->PersistObject(link, "link"));
  }
  int32_t value = 0;
  XmlNode* child = nullptr;
  XmlNode* link = nullptr;
};
DM_DEFINE_CLASS(XmlNode)

constexpr uint16_t kXmlNodeId = 1200;
CZNPersistent* NewXmlNode() { return new XmlNode(); }

// A service whose files hold at most 8 bytes, so a save to it fails.
class TinyFileService : public CFileService {
 public:
  // The name is ignored, so any path below the mount opens the same 8-byte buffer.
  CFile* Open(const char*, uint16_t, const char**) override { return new CBufFile(m_bytes, sizeof m_bytes); }

 private:
  char m_bytes[8];
};

class XmlCopyTest : public ::testing::Test {
 protected:
  XmlCopyTest() : m_chdir(m_dir.Path()) {}
  void SetUp() override {
    // Starts handle allocation at 0 again, which the handles 0 and 1 in the graph test depend on.
    ResetHandles();
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
  }
  void TearDown() override {
    FileMountTableFree();
    DestroyClassRegistry();
    ResetHandles();
  }
  // Writes with `write` into "copy.debug.xml" and returns the file's bytes.
  std::string Copy(void (*write)(CZNPersistStream* stream)) {
    CZNPersistStreamSaveXML xml;
    xml.Open("copy");
    write(&xml);
    // Closed before the read, so the complete text is in the file when it is compared.
    xml.Close();
    return m_dir.Read("copy.debug.xml");
  }

  // Must stay declared before m_chdir, whose initializer uses its path.
  TempDir m_dir;
  ScopedChdir m_chdir;
};

TEST_F(XmlCopyTest, SectionLinesEndInCrLfAndValueLinesInLf) {
  EXPECT_EQ(Copy([](CZNPersistStream* s) {
              XmlPlayer player;
              // Passing by reference writes only the object's own lines, with no "pid" line in
              // front.
              s->PersistObjectRef(player, "player");
            }),
            "<Player>\r\n<count>5</count>\n</Player>\r\n");
}

TEST_F(XmlCopyTest, EveryValueKind) {
  const std::string text = Copy([](CZNPersistStream* s) {
    int8_t c = -1;
    uint8_t b = 0xFF;
    uint16_t w = 0xFFFF, h = 12;
    float f = 1.5f;
    // This dword comes out as -1, while the full byte and word above print as 255 and 65535.
    uint32_t d = 0xFFFFFFFFu;
    int32_t l = -2, i = 7;
    TPoint pos{3, 4};
    uint8_t mem[4] = {1, 2, 3, 4};
    std::string str = "a<b & c";
    const char* constText = "k";
    char* none = nullptr;
    s->PersistChar(&c, "c");
    s->PersistByte(&b, "b");
    s->PersistWord(&w, "w");
    s->PersistHandle(&h, "h");
    s->PersistFloat(&f, "f");
    s->PersistDword(&d, "d");
    s->PersistLong(&l, "l");
    s->PersistInt(&i, nullptr);
    s->PersistPoint(&pos, "pos");
    s->PersistPoint(&pos, nullptr);
    // Leaves no trace in the expected text: the "str" line follows the points directly.
    s->PersistMemory(mem, sizeof mem, "mem");
    s->PersistString(&str, "str");
    s->PersistConstCString(&constText, "k");
    // A null string gives an empty element rather than an error.
    s->PersistCString(&none, "none");
  });
  EXPECT_EQ(text,
            "<c>-1</c>\n<b>255</b>\n<w>65535</w>\n<h>12</h>\n<f>1.500000</f>\n<d>-1</d>\n<l>-2</l>\n"
            "<nulltag>7</nulltag>\npos<pos>3,4</pos>\n<nulltag>3,4</nulltag>\n"
            "<str>a<b & c</str>\n<k>k</k>\n<none></none>\n");
}

TEST_F(XmlCopyTest, ObjectGraphUsesTheSaveEncoding) {
  RegisterPersistentClasses();
  // The id registered here is the one printed in the "pid" line before each node.
  ASSERT_EQ(g_classRegistry->Register(kXmlNodeId, XmlNode::s_className, NewXmlNode), nullptr);
  const std::string text = Copy([](CZNPersistStream* s) {
    XmlNode root;
    root.value = 10;
    root.child = new XmlNode();
    root.child->value = 20;
    // Closes a cycle while the root is still being written. The expected 65534 and index 0 show
    // that an object counts as written before its fields are, which is what stops the recursion.
    root.child->link = &root;
    s->PersistObject(&root, "root");
  });
  EXPECT_EQ(text,
            "<pid>1200</pid>\n"
            "<node>\r\n<HandleObject>\r\n<Handle>0</Handle>\n</HandleObject>\r\n<value>10</value>\n"
            "<pid>1200</pid>\n"
            "<node>\r\n<HandleObject>\r\n<Handle>1</Handle>\n</HandleObject>\r\n<value>20</value>\n"
            "<pid>65535</pid>\n"              // its child: none
            "<pid>65534</pid>\n<dw>0</dw>\n"  // its link: the root, written before
            "</node>\r\n"
            "<pid>65535</pid>\n"  // the root's link: none
            "</node>\r\n");
}

TEST_F(XmlCopyTest, OpensOnlyTheDebugCopy) {
  // Has exactly the name passed to Open, so the test would notice if the copy replaced the real
  // save.
  m_dir.Write("saves/game1", "the real save");
  CZNPersistStreamSaveXML xml;
  xml.Open("saves/game1");
  int32_t v = 1;
  xml.PersistInt(&v, "v");
  xml.Close();
  EXPECT_EQ(m_dir.Read("saves/game1"), "the real save");
  EXPECT_EQ(m_dir.Read("saves/game1.debug.xml"), "<v>1</v>\n");
  EXPECT_NE(KindOf<CZNPersistStreamSave>(&xml), nullptr);
  EXPECT_NE(KindOf<CZNPersistStreamSaveXML>(&xml), nullptr);
}

// One stream goes through all three failures, so it must stay usable after an Open or a write has
// thrown.
TEST_F(XmlCopyTest, FailuresAreThrown) {
  CZNPersistStreamSaveXML xml;
  try {
    xml.Open("no/such/folder/game");
    FAIL() << "opened";
  } catch (CZNPersistException e) {
    EXPECT_EQ(e.error, ERR_PATHNOTFOUND);
  }
  // Attach does nothing: with no file opened a write has nowhere to go.
  std::string bytes(64, '\0');
  CBufFile buffer(&bytes[0], 64);
  xml.Attach(&buffer, false);
  int32_t v = 1;
  try {
    xml.PersistInt(&v, "v");
    FAIL() << "wrote";
  } catch (CZNPersistException e) {
    EXPECT_EQ(e.error, ERR_NOTREADY);
  }
  ASSERT_EQ(FileMount("tiny/", new TinyFileService(), 0), nullptr);
  xml.Open("tiny/game");
  try {
    // The tag has 28 characters, so the whole line takes 63 bytes against the file's 8. The error
    // must come from this call, not from Close.
    xml.PersistInt(&v, "a long tag that does not fit");
    FAIL() << "wrote";
  } catch (CZNPersistException e) {
    EXPECT_EQ(e.error, ERR_WRITEFAIL);
  }
  xml.Close();
}

}  // namespace
