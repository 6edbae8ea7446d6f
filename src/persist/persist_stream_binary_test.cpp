/*
 * Checks the binary save and load streams byte for byte, in round trips and in failure. Most tests
 * save a node graph or a leaf into memory, compare or damage the bytes, and load them through
 * PersistStreamBinaryLoad. The fixture registers the two test classes and resets the handle table
 * first, because the expected bytes contain class ids and handle numbers. TestNode::s_live counts
 * living nodes, so a node leaked or destroyed twice by a failed load shows up there. Tests that
 * use real files must set up the mount table and file service before opening a stream and free the
 * table at the end.
 */
#include "persist/persist_stream_binary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/compressed_file.h"
#include "foundation/file_failure.h"
#include "foundation/file_service.h"
#include "foundation/geometry.h"
#include "foundation/log.h"
#include "storage/hpfs_test_file.h"
#include "foundation/os_file_service.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_round_trip_test_support.h"
#include "persist/persistent.h"
#include "testsupport/temp_dir.h"

namespace {

// A node of a test graph: owns `child`, refers to `link` without owning it.
class TestNode : public CHandleObject {
  DM_DECLARE_CLASS(TestNode, CHandleObject)

 public:
  // Constructors raise it and destructors lower it. SetUp zeroes it and TearDown expects 0, so a
  // test has to delete the nodes it makes or loads.
  static int s_live;
  // The factory uses the default, so a node being loaded takes no handle of its own and gets the
  // one stored in the stream.
  explicit TestNode(bool takeHandle = false) {
    ++s_live;
    if (takeHandle) handle = AllocSyncHandle(this);
  }
  // Only child is deleted. link may point to the node itself, its parent or a node owned
  // elsewhere, so deleting it here would destroy objects twice.
  ~TestNode() override {
    delete child;
    --s_live;
  }
  void Persist(CZNPersistStream* stream) override {
    TPersistSection section(stream, "node");
    CHandleObject::Persist(stream);
    stream->PersistLong(&value, "value");
    stream->PersistString(&name, "name");
    // When saving, PersistObject returns the pointer it was given, so the assignment changes
    // nothing. When loading, child is set only after the child's whole Persist has returned. If
    // that Persist throws, this node does not own the child yet, and the stream's own list has to
    // destroy it.
    child = KindOf<TestNode>(stream->PersistObject(child, "child"));
    // link comes after child, so objects first met below child are already numbered and a link to
    // one of them becomes a back reference.
    link = KindOf<TestNode>(stream->PersistObject(link, "link"));
  }

  int32_t value = 0;
  std::string name;
  TestNode* child = nullptr;
  TestNode* link = nullptr;
};
DM_DEFINE_CLASS(TestNode)
int TestNode::s_live = 0;

// Every typed value once.
class TestLeaf : public CZNPersistent {
  DM_DECLARE_CLASS(TestLeaf, CZNPersistent)

 public:
  ~TestLeaf() override { delete[] text; }
  // The call order is the byte order of the stream, and the same calls serve saving and loading,
  // so moving one changes the bytes expected in TypedValuesExactBytesAndRoundTrip.
  void Persist(CZNPersistStream* stream) override {
    TPersistXmlSection section(stream, "leaf");
    stream->PersistChar(&c, "c");
    stream->PersistByte(&b, "b");
    stream->PersistWord(&w, "w");
    stream->PersistHandle(&h, "h");
    stream->PersistFloat(&f, "f");
    stream->PersistDword(&d, "d");
    stream->PersistLong(&l, "l");
    stream->PersistInt(&i, "i");
    stream->PersistPoint(&p, "p");
    stream->PersistMemory(mem, sizeof mem, "mem");
    // A count of 0 writes and reads nothing, so no byte may appear between mem and the length of
    // s.
    stream->PersistMemory(mem, 0, "none");
    stream->PersistString(&s, "s");
    // Loading stores a new char array in text without looking at the old pointer. A leaf from the
    // factory starts with null there, and the destructor frees the array.
    stream->PersistCString(&text, "text");
  }

  int8_t c = 0;
  uint8_t b = 0;
  uint16_t w = 0;
  uint16_t h = 0;
  float f = 0;
  uint32_t d = 0;
  int32_t l = 0;
  int32_t i = 0;
  TPoint p;
  uint8_t mem[3] = {};
  std::string s;
  char* text = nullptr;
};
DM_DEFINE_CLASS(TestLeaf)

// Has a class name but no id.
class Unregistered : public CZNPersistent {
  DM_DECLARE_CLASS(Unregistered, CZNPersistent)

 public:
  // Saving stops at the class id lookup, before Persist would be called.
  void Persist(CZNPersistStream*) override {}
};
DM_DEFINE_CLASS(Unregistered)

constexpr uint16_t kNodeId = 1000;
// Ids are stored low byte first: 1000 is 0x03E8 and appears as E8 03, 1001 is 0x03E9 and appears
// as E9 03.
constexpr uint16_t kLeafId = 1001;

CZNPersistent* NewNode() { return new TestNode(); }
CZNPersistent* NewLeaf() { return new TestLeaf(); }
bool OnlyLeaves(uint16_t id) { return id == kLeafId; }

// Two upper-case digits per byte with a space between bytes and none at the ends, the form of the
// expected strings. Looping over unsigned char matters: a signed 0xE9 would be negative and ch >>
// 4 would index outside digits, while unsigned it gives 14 and then 9, "E9".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out;
}

// The outcome of one load. error is null on success, and the test then owns object and must delete
// it.
struct Loaded {
  const char* error;
  CZNPersistent* object;
  uint32_t remaining;
};

Loaded PersistStreamBinaryLoad(const std::string& bytes, PersistClassFilter filter = nullptr) {
  Loaded result{};
  result.error = LoadPersistRoot(bytes, &result.object, &result.remaining, filter);
  return result;
}

class PersistStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Handles are handed out from 0 after this, which kGraphHex and ExpectGraph rely on for the
    // numbers 0, 1 and 2.
    ResetHandles();
    RegisterPersistentClasses();
    // Saving finds the id by class name and loading finds the factory by id, so a round trip needs
    // all three arguments. A null result means the class was registered.
    ASSERT_EQ(g_classRegistry->Register(kNodeId, TestNode::s_className, NewNode), nullptr);
    ASSERT_EQ(g_classRegistry->Register(kLeafId, TestLeaf::s_className, NewLeaf), nullptr);
    TestNode::s_live = 0;
  }
  void TearDown() override {
    EXPECT_EQ(TestNode::s_live, 0);
    DestroyClassRegistry();
    ResetHandles();
  }
};

TEST_F(PersistStreamTest, TypedValuesExactBytesAndRoundTrip) {
  TestLeaf leaf;
  leaf.c = -1;
  leaf.b = 0xFE;
  leaf.w = 0x1234;
  leaf.h = 0xFFFF;
  leaf.f = 1.5f;
  leaf.d = 0xA1B2C3D4;
  leaf.l = -2;
  leaf.i = 7;
  leaf.p = TPoint{-3, 4};
  // mem[1] keeps its initial 0, which gives the bytes 09 00 08.
  leaf.mem[0] = 9;
  leaf.mem[2] = 8;
  leaf.s = "hi";
  // Allocated with new[] because the leaf's destructor releases text with delete[].
  leaf.text = new char[4]{'a', 'b', 'c', '\0'};
  const std::string bytes = SavePersistRoot(&leaf);
  EXPECT_EQ(Hex(bytes),
            "E9 03 "              // class id 1001
            "FF FE 34 12 FF FF "  // char, byte, word, handle
            "00 00 C0 3F "        // float 1.5
            "D4 C3 B2 A1 FE FF FF FF 07 00 00 00 "
            "FD FF FF FF 04 00 00 00 "  // point
            "09 00 08 "                 // memory, then nothing for 0 bytes
            "02 00 00 00 68 69 "        // string
            "03 00 00 00 61 62 63");    // C string
  Loaded loaded = PersistStreamBinaryLoad(bytes);
  ASSERT_EQ(loaded.error, nullptr);
  // Nothing left over shows that loading consumed exactly as many bytes as saving produced.
  EXPECT_EQ(loaded.remaining, 0u);
  TestLeaf* back = KindOf<TestLeaf>(loaded.object);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->c, -1);
  EXPECT_EQ(back->b, 0xFE);
  EXPECT_EQ(back->w, 0x1234);
  EXPECT_EQ(back->h, 0xFFFF);
  EXPECT_EQ(back->f, 1.5f);
  EXPECT_EQ(back->d, 0xA1B2C3D4u);
  EXPECT_EQ(back->l, -2);
  EXPECT_EQ(back->i, 7);
  EXPECT_EQ(back->p.x, -3);
  EXPECT_EQ(back->p.y, 4);
  EXPECT_EQ(back->mem[0], 9);
  EXPECT_EQ(back->mem[2], 8);
  EXPECT_EQ(back->s, "hi");
  EXPECT_STREQ(back->text, "abc");
  delete back;
}

// R owns A, A owns B; R links to itself, A links to B (shared), B to A.
struct Graph {
  // Graph has no destructor. Each test deletes root itself, and that takes A and B along through
  // child.
  TestNode* root;
  Graph() {
    // The nodes take their handles in construction order, R 0, A 1, B 2, so creating them in
    // another order would change the expected bytes.
    root = new TestNode(true);
    root->value = 1;
    root->name = "root";
    root->child = new TestNode(true);
    root->child->value = 2;
    root->child->child = new TestNode(true);
    root->child->child->value = 3;
    root->link = root;
    root->child->link = root->child->child;
    root->child->child->link = root->child;
  }
};

// Returns void because the ASSERT macros need that. They stop the function before a null node is
// dereferenced.
void ExpectGraph(TestNode* r) {
  ASSERT_NE(r, nullptr);
  TestNode* a = r->child;
  ASSERT_NE(a, nullptr);
  TestNode* b = a->child;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(r->value, 1);
  EXPECT_EQ(r->name, "root");
  EXPECT_EQ(a->value, 2);
  EXPECT_EQ(b->value, 3);
  EXPECT_EQ(r->link, r);
  EXPECT_EQ(a->link, b);
  EXPECT_EQ(b->link, a);
  EXPECT_EQ(b->child, nullptr);
  EXPECT_EQ(r->handle, 0);
  EXPECT_EQ(a->handle, 1);
  EXPECT_EQ(b->handle, 2);
  // The handle table must lead back to the loaded nodes, so callers delete the original graph
  // before loading.
  EXPECT_EQ(GetObjectByHandle(0), r);
  EXPECT_EQ(GetObjectByHandle(1), a);
  EXPECT_EQ(GetObjectByHandle(2), b);
}

// Numbering is R 0, A 1, B 2, by first meeting. Each child is written completely before its
// parent's link, so the links come out innermost first: B's, then A's, then R's. R can be
// referenced as index 0 although its own body is still being written.
const char kGraphHex[] =
    "E8 03 00 00 01 00 00 00 04 00 00 00 72 6F 6F 74 "  // R: id, handle 0, 1, "root"
    "E8 03 01 00 02 00 00 00 00 00 00 00 "              // A: id, handle 1, 2, ""
    "E8 03 02 00 03 00 00 00 00 00 00 00 "              // B: id, handle 2, 3, ""
    "FF FF "                                            // B.child null
    "FE FF 01 00 00 00 "                                // B.link -> A
    "FE FF 02 00 00 00 "                                // A.link -> B
    "FE FF 00 00 00 00";                                // R.link -> R

TEST_F(PersistStreamTest, GraphEncodingAndRoundTrip) {
  std::string bytes;
  {
    Graph g;
    bytes = SavePersistRoot(g.root);
    delete g.root;
  }
  EXPECT_EQ(Hex(bytes), kGraphHex);
  Loaded loaded = PersistStreamBinaryLoad(bytes);
  ASSERT_EQ(loaded.error, nullptr);
  EXPECT_EQ(loaded.remaining, 0u);
  TestNode* root = KindOf<TestNode>(loaded.object);
  ExpectGraph(root);
  // Saving the loaded graph again must give the same bytes, which also proves that sharing,
  // numbering and handles survived.
  EXPECT_EQ(SavePersistRoot(root), bytes);
  delete root;
}

TEST_F(PersistStreamTest, NullRootIsTwoBytesAndCreatesNothing) {
  EXPECT_EQ(Hex(SavePersistRoot(nullptr)), "FF FF");
  // The null mark returns before a class id is looked at, so a filter that refuses nodes does not
  // matter here.
  Loaded loaded = PersistStreamBinaryLoad(std::string("\xFF\xFF", 2), OnlyLeaves);
  EXPECT_EQ(loaded.error, nullptr);
  EXPECT_EQ(loaded.object, nullptr);
}

TEST_F(PersistStreamTest, GraphThroughLzisFiles) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  FileMountTableInit(32);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  InstallCompressedFileHook();
  {
    Graph g;
    CZNPersistStreamSave save;
    save.Open("game.sav");
    save.PersistObject(g.root, "root");
    save.Close();
    // The same stream numbers a second file from 0 again.
    save.Open("again.sav");
    save.PersistObject(g.root, "root");
    // Read before Close, which clears the table of written objects. A count of 3 rather than 6
    // shows that the first Close cleared it too.
    EXPECT_EQ(save.GetWrittenObjectCount(), 3u);
    save.Close();
    delete g.root;
  }
  EXPECT_EQ(dir.Read("game.sav").substr(0, 4), "LZIS");
  EXPECT_EQ(dir.Read("again.sav"), dir.Read("game.sav"));
  CZNPersistStreamLoad load;
  load.Open("game.sav");
  CZNPersistent* object = nullptr;
  ASSERT_EQ(load.LoadObject(&object, "root"), nullptr);
  // Has to come before Close: without a file GetRemainingBytes returns 0 whatever was read.
  EXPECT_EQ(load.GetRemainingBytes(), 0u);
  // Closing the stream leaves the loaded objects alone; they belong to the test, which deletes
  // root below.
  load.Close();
  TestNode* root = KindOf<TestNode>(object);
  ExpectGraph(root);
  EXPECT_EQ(Hex(SavePersistRoot(root)), kGraphHex);
  delete root;

  CZNPersistStreamLoad missing;
  try {
    missing.Open("missing.sav");
    ADD_FAILURE();
  } catch (CZNPersistException e) {
    // EXPECT_EQ on two const char* compares addresses, so the error must be the shared constant
    // itself and not just the same text.
    EXPECT_EQ(e.error, ERR_FILENOTFOUND);
  }
  RemoveCompressedFileHook();
  FileMountTableFree();
}

// Every cut of a valid stream fails cleanly: an error name, no object
// alive, no handle left bound.
// Without the open hook the load stream still reads what the save stream
// wrote compressed; plain files read as they are; a damaged compressed
// header is refused.
TEST_F(PersistStreamTest, OpenReadsCompressedFilesWithoutTheHook) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  FileMountTableInit(32);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  {
    Graph g;
    CZNPersistStreamSave save;
    save.Open("game.sav");
    save.PersistObject(g.root, "root");
    save.Close();
    delete g.root;
  }
  const std::string compressed = dir.Read("game.sav");
  ASSERT_EQ(compressed.substr(0, 4), "LZIS");
  std::string plain;
  {
    CZNPersistStreamLoad load;
    load.Open("game.sav");
    CZNPersistent* object = nullptr;
    ASSERT_EQ(load.LoadObject(&object, "root"), nullptr);
    EXPECT_EQ(load.GetRemainingBytes(), 0u);
    TestNode* root = KindOf<TestNode>(object);
    ExpectGraph(root);
    plain = SavePersistRoot(root);
    // load is still alive here, so the node destructors clear their slots in its list of created
    // objects.
    delete root;
  }
  dir.Write("plain.sav", plain);
  {
    CZNPersistStreamLoad load;
    load.Open("plain.sav");
    CZNPersistent* object = nullptr;
    ASSERT_EQ(load.LoadObject(&object, "root"), nullptr);
    ExpectGraph(KindOf<TestNode>(object));
    delete object;
  }
  std::string damaged = compressed;
  damaged[8] = '\xFF';  // block size far above the largest accepted
  damaged[11] = '\x7F';
  dir.Write("damaged.sav", damaged);
  CZNPersistStreamLoad load;
  try {
    load.Open("damaged.sav");
    ADD_FAILURE();
  } catch (CZNPersistException e) {
    EXPECT_STREQ(e.error, ERR_INVALIDFORMAT);
  }
  FileMountTableFree();
}

// A value that a file opened by name cannot give notes that file, so that
// a refusal can say which file ended or failed; what ended is told apart
// from a failed read. An attached file has no name and notes nothing.
TEST_F(PersistStreamTest, AFailedReadOfANamedFileNotesTheFile) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  FileMountTableInit(32);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  dir.Write("env.42", std::string("\x01\x00", 2));
  // Turns the exception into a return value: the error name, or null when all four bytes could be
  // read.
  auto readDword = [](CZNPersistStreamLoad* load) -> const char* {
    try {
      uint32_t count = 0;
      load->PersistDword(&count, "count");
    } catch (CZNPersistException e) {
      return e.error;
    }
    return nullptr;
  };
  // The failure note is kept outside the streams, so an earlier one is dropped before each part of
  // this test.
  ForgetFileReadFailure();
  {
    CZNPersistStreamLoad load;
    load.Open("env.42");
    // The file holds 2 bytes and a dword needs 4.
    EXPECT_EQ(readDword(&load), ERR_EOF);
  }
  const char* error = nullptr;
  bool ended = false;
  // Read after the stream is gone: the note outlives it.
  EXPECT_EQ(LastFileReadFailure(&error, &ended), "env.42");
  EXPECT_EQ(error, ERR_EOF);
  EXPECT_TRUE(ended);
  // A count that claims more than the file holds: the file ends too early
  // for it.
  ForgetFileReadFailure();
  dir.Write("env.42", std::string("\x09\x00\x00\x00\x01\x00\x00\x00", 8));
  {
    CZNPersistStreamLoad load;
    load.Open("env.42");
    EXPECT_EQ(readDword(&load), nullptr);
    try {
      // The dword just read leaves 4 of the 8 bytes, and 9 items of 8 bytes claim 72. No read is
      // attempted, so CheckCount itself notes the file.
      load.CheckCount(9, 8);
      ADD_FAILURE();
    } catch (CZNPersistException e) {
      EXPECT_EQ(e.error, ERR_INVALIDFORMAT);
    }
  }
  EXPECT_EQ(LastFileReadFailure(&error, &ended), "env.42");
  EXPECT_EQ(error, ERR_INVALIDFORMAT);
  EXPECT_TRUE(ended);

  ForgetFileReadFailure();
  {
    std::string two("\x01\x00", 2);
    CZNPersistStreamLoad load;
    load.Attach(new CBufFile(two.data(), 2), true);
    // This file returns a short count without an error, which ReadBytes turns into ERR_READFAIL.
    EXPECT_EQ(readDword(&load), ERR_READFAIL);
    // Opened by name, then attached: the name goes with the file it named.
    load.Open("env.42");
    // Attach closes the named file first and clears the name, so the failure below must not be
    // blamed on env.42.
    load.Attach(new CBufFile(two.data(), 2), true);
    EXPECT_EQ(readDword(&load), ERR_READFAIL);
  }
  EXPECT_EQ(LastFileReadFailure(&error, &ended), "");
  EXPECT_EQ(error, nullptr);
  EXPECT_FALSE(ended);
  FileMountTableFree();
}

TEST_F(PersistStreamTest, EveryTruncationFailsAndDestroysWhatWasCreated) {
  std::string bytes;
  {
    Graph g;
    bytes = SavePersistRoot(g.root);
    delete g.root;
  }
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Loaded loaded = PersistStreamBinaryLoad(bytes.substr(0, cut));
    // The graph is 60 bytes long. Cuts at 12 to 15 keep R's name length of 4 but fewer than 4
    // bytes of text, so the length check answers ERR_INVALIDFORMAT; the other cuts end inside a
    // value or just before one and give ERR_EOF.
    EXPECT_TRUE(loaded.error == ERR_EOF || loaded.error == ERR_INVALIDFORMAT) << cut;
    EXPECT_EQ(loaded.object, nullptr);
    EXPECT_EQ(TestNode::s_live, 0) << cut;
    // Destroying a node must also release the handle that the partial load bound to it.
    for (uint16_t h = 0; h < 3; ++h) EXPECT_EQ(GetObjectByHandle(h), nullptr) << cut;
  }
}

TEST_F(PersistStreamTest, BadClassIdsAndBackReferences) {
  struct Case {
    std::string bytes;
    const char* error;
  };
  // Lengths are given explicitly because the bytes contain zeros. The two node cases start with 12
  // bytes: id, handle FF FF, value 0 and an empty name. By the time their child is refused the
  // node already exists, so LoadObject has something to destroy.
  const Case cases[] = {
      {std::string("\x0A\x00", 2), ERR_INVALIDFORMAT},  // below the table
      {std::string("\x57\x00", 2), ERR_INVALIDFORMAT},  // 87: known id, no factory yet
      {std::string("\x10\x00", 2), ERR_INVALIDFORMAT},  // 16: known id, no factory yet
      {std::string("\xD0\x07", 2), ERR_INVALIDFORMAT},  // 2000: not in the table
      {std::string("\xFE\xFF\x00\x00\x00\x00", 6), ERR_INVALIDFORMAT},
      // A node whose child is a back reference to index 1 of 1 created.
      {std::string("\xE8\x03\xFF\xFF\0\0\0\0\0\0\0\0\xFE\xFF\x01\0\0\0", 18), ERR_INVALIDFORMAT},
      // A node whose child is of an unknown class.
      {std::string("\xE8\x03\xFF\xFF\0\0\0\0\0\0\0\0\x0A\x00", 14), ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    Loaded loaded = PersistStreamBinaryLoad(c.bytes);
    EXPECT_EQ(loaded.error, c.error) << Hex(c.bytes);
    EXPECT_EQ(loaded.object, nullptr);
    EXPECT_EQ(TestNode::s_live, 0);
  }
  // 11 is registered by this subsystem itself.
  Loaded bare = PersistStreamBinaryLoad(std::string("\x0B\x00\xFF\xFF", 4));
  ASSERT_EQ(bare.error, nullptr);
  CHandleObject* handleObject = KindOf<CHandleObject>(bare.object);
  ASSERT_NE(handleObject, nullptr);
  EXPECT_EQ(handleObject->handle, kNoHandle);
  delete handleObject;
}

TEST_F(PersistStreamTest, FilterRefusesClassesAndDestroysCreatedObjects) {
  TestLeaf leaf;
  Loaded ok = PersistStreamBinaryLoad(SavePersistRoot(&leaf), OnlyLeaves);
  EXPECT_EQ(ok.error, nullptr);
  delete ok.object;
  std::string bytes;
  {
    Graph g;
    bytes = SavePersistRoot(g.root);
    delete g.root;
  }
  // The root's id is refused before its factory runs, so no node is ever made.
  EXPECT_EQ(PersistStreamBinaryLoad(bytes, OnlyLeaves).error, ERR_CLASSNOTALLOWED);
  // A leaf whose text is followed by a refused node: the leaf is destroyed.
  CZNPersistStreamLoad load;
  load.SetClassFilter(OnlyLeaves);
  // Two separately saved roots follow each other in one file: the first call consumes the leaf
  // exactly and the second starts at the refused node id.
  load.Attach(new CTestMemFile(SavePersistRoot(&leaf) + bytes), true);
  CZNPersistent* first = load.PersistObject(nullptr, "first");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(load.GetCreatedObject(0), first);
  CZNPersistent* second = nullptr;
  // LoadObject destroys what the stream has created over its whole life, not just during this
  // call, so first must not be used after this line.
  EXPECT_EQ(load.LoadObject(&second, "second"), ERR_CLASSNOTALLOWED);
  EXPECT_EQ(load.GetCreatedObject(0), nullptr);  // destroyed
}

TEST_F(PersistStreamTest, OwnedObjectsDestroyedOnceAfterALateFailure) {
  // The whole graph loads, then the stream fails on a following value: the
  // root destroys its parts, and the stream destroys nothing twice.
  std::string bytes;
  {
    Graph g;
    bytes = SavePersistRoot(g.root);
    delete g.root;
  }
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes + "\x01"), true);
  // PersistObject called directly does no cleanup when something fails later; the test has to call
  // DestroyCreatedObjects itself.
  TestNode* root = KindOf<TestNode>(load.PersistObject(nullptr, "root"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(TestNode::s_live, 3);
  uint32_t value = 0;
  EXPECT_THROW(load.PersistDword(&value, "more"), CZNPersistException);
  // The root is index 0 and goes first. Its destructor deletes A, which deletes B, and their slots
  // turn null before the loop reaches them.
  load.DestroyCreatedObjects();
  EXPECT_EQ(TestNode::s_live, 0);
  // Slots are set to null and not removed, so the count stays 3 and the indexes keep their
  // meaning.
  EXPECT_EQ(load.GetCreatedCount(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(load.GetCreatedObject(i), nullptr);
}

TEST_F(PersistStreamTest, TextForms) {
  struct Text {
    std::string stored;
    std::string loaded;
  };
  const Text texts[] = {
      {"", ""},
      {std::string("ab\0cd", 5), "ab"},
      {std::string(2047, 'x'), std::string(2047, 'x')},
      {std::string(2048, 'y'), std::string(2048, 'y')},
  };
  for (const Text& t : texts) {
    std::string bytes;
    auto* file = new CTestMemFile();
    // The contents reach bytes when the file is closed, so bytes may be read only after save has
    // released the file.
    file->SaveOnClose(&bytes);
    {
      CZNPersistStreamSave save;
      save.Attach(file, true);
      std::string value = t.stored;
      save.PersistString(&value, "s");
      save.Close();
    }
    ASSERT_EQ(bytes.size(), 4 + t.stored.size());
    // The low byte of the length comes first: 2047 is 0x7FF and gives FF, 2048 is 0x800 and gives
    // 00.
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), t.stored.size() & 0xFF);
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    // Old contents must be replaced, also by the empty text, which takes a separate path in
    // PersistString.
    std::string value = "old";
    load.PersistString(&value, "s");
    EXPECT_EQ(value, t.loaded);
  }
  // C strings: a null pointer is saved as the empty text; loading allocates.
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    const char* none = nullptr;
    save.PersistConstCString(&none, "t");
    save.Close();
  }
  EXPECT_EQ(bytes, std::string(4, '\0'));
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  const char* text = nullptr;
  load.PersistConstCString(&text, "t");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  // The loaded text belongs to the caller, even though it arrives through a const pointer, and
  // must be freed with delete[].
  delete[] text;
}

// A length from the stream is checked against the bytes that remain before
// anything is allocated.
TEST_F(PersistStreamTest, HostileTextLengths) {
  // The claimed lengths are 0xFFFFFFFF with nothing behind it, 5 with 3 bytes behind it, and
  // 0x80000000 with nothing behind it.
  const std::string cases[] = {
      std::string("\xFF\xFF\xFF\xFF", 4),
      std::string("\x05\x00\x00\x00"
                  "abc",
                  7),
      std::string("\x00\x00\x00\x80", 4),
  };
  for (const std::string& bytes : cases) {
    for (int form = 0; form < 2; ++form) {
      CZNPersistStreamLoad load;
      load.Attach(new CTestMemFile(bytes), true);
      try {
        if (form == 0) {
          std::string value;
          load.PersistString(&value, "s");
        } else {
          char* value = nullptr;
          load.PersistCString(&value, "s");
        }
        ADD_FAILURE() << Hex(bytes);
      } catch (CZNPersistException e) {
        EXPECT_EQ(e.error, ERR_INVALIDFORMAT) << Hex(bytes);
      }
    }
  }
  // A length field cut short is the file's own error.
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(std::string("\x01\x00", 2)), true);
  std::string value;
  try {
    load.PersistString(&value, "s");
    ADD_FAILURE();
  } catch (CZNPersistException e) {
    // Only 2 of the 4 length bytes exist, so the read fails before there is a length to check.
    EXPECT_EQ(e.error, ERR_EOF);
  }
}

TEST_F(PersistStreamTest, CheckCountGuardsCounts) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(std::string(12, '\0')), true);
  // 3 items of 4 bytes use up the 12 bytes exactly, which is still allowed; 4 items need 16.
  EXPECT_NO_THROW(load.CheckCount(3, 4));
  EXPECT_THROW(load.CheckCount(4, 4), CZNPersistException);
  // The product is 2^35, which would wrap to 0 in 32 bits and pass, so CheckCount has to multiply
  // in 64 bits.
  EXPECT_THROW(load.CheckCount(0x80000000u, 0x10), CZNPersistException);
  CZNPersistStreamSave save;
  EXPECT_NO_THROW(save.CheckCount(0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST_F(PersistStreamTest, SavingAnUnregisteredClassFails) {
  Unregistered object;
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  try {
    save.PersistObject(&object, "o");
    ADD_FAILURE();
  } catch (CZNPersistException e) {
    EXPECT_EQ(e.error, ERR_BADPARAMS);
  }
  save.Close();
  // The class id is looked up before anything is written, so the refusal leaves no partial object
  // in the file.
  EXPECT_TRUE(bytes.empty());
}

TEST_F(PersistStreamTest, WriteAndFlushErrorsAreThrown) {
  Graph g;
  // Each round makes one write more succeed before the failure, starting with the class id itself.
  // Saving does not change the graph, so all rounds can share it.
  for (uint32_t n = 1; n <= 3; ++n) {
    auto* file = new CTestMemFile();
    file->FailWritesFrom(n);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    try {
      save.PersistObject(g.root, "root");
      ADD_FAILURE() << n;
    } catch (CZNPersistException e) {
      EXPECT_EQ(e.error, ERR_WRITEFAIL) << n;
    }
  }
  auto* file = new CTestMemFile();
  file->FailFlush(true);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  // The writes succeed here and the error appears only in the flush, which Close keeps until the
  // file is released and then throws.
  save.PersistObject(g.root, "root");
  try {
    save.Close();
    ADD_FAILURE();
  } catch (CZNPersistException e) {
    EXPECT_EQ(e.error, ERR_FLUSHFAIL);
  }
  EXPECT_EQ(save.GetFile(), nullptr);  // the file is released either way
  delete g.root;
}

TEST_F(PersistStreamTest, UserValues) {
  CZNPersistStreamSave save;
  save.SetUserValue(42);
  EXPECT_EQ(save.GetUserValue(), 42);
  CZNPersistStreamLoad load;
  EXPECT_EQ(load.loading, 1u);
  EXPECT_EQ(save.loading, 0u);
  try {
    load.SetUserValue(1);
    ADD_FAILURE();
  } catch (CZNPersistException e) {
    EXPECT_EQ(e.error, ERR_WHATAMESS);
  }
}

TEST_F(PersistStreamTest, NestingDepthIsBounded) {
  // A chain of kMaxObjectDepth nodes saves and loads; one more is refused.
  TestNode* head = new TestNode();
  TestNode* tail = head;
  // Starts at 1 because head is the first of the 1024 nodes.
  for (uint32_t i = 1; i < kMaxObjectDepth; ++i) tail = tail->child = new TestNode();
  std::string bytes = SavePersistRoot(head);
  Loaded loaded = PersistStreamBinaryLoad(bytes);
  ASSERT_EQ(loaded.error, nullptr);
  delete loaded.object;
  // The 1025th node finds the depth already at 1024, and the guard throws before writing its id.
  tail->child = new TestNode();
  auto* file = new CTestMemFile();
  CZNPersistStreamSave save;
  save.Attach(file, true);
  EXPECT_THROW(save.PersistObject(head, "root"), CZNPersistException);
  delete head;
  // Hostile nesting: node headers one inside the next, never closed.
  std::string deep;
  // The <= makes 1025 headers of 12 bytes. Each ends where the child's id is expected, so the next
  // header is read as that child. The last id is refused before its object is created, and the
  // 1024 nodes before it are destroyed.
  for (uint32_t i = 0; i <= kMaxObjectDepth; ++i)
    deep += std::string("\xE8\x03\xFF\xFF\0\0\0\0\0\0\0\0", 12);
  EXPECT_EQ(PersistStreamBinaryLoad(deep).error, ERR_OUTOFRANGE);
}

// Sections leave no trace in the binary form; the guards call the stream's
// hooks in order and stay closed while an exception unwinds.
class SectionRecorder : public CZNPersistStreamSave {
 public:
  // Logs "<" for opening and ">" for closing, with "x:" for a section meant only for XML, so one
  // string shows both nesting and order.
  void OpenSection(const char* name, bool xmlOnly) override {
    log += std::string(xmlOnly ? "<x:" : "<") + name;
  }
  void CloseSection(const char* name, bool xmlOnly) override {
    log += std::string(xmlOnly ? ">x:" : ">") + name;
  }
  std::string log;
};

TEST_F(PersistStreamTest, SectionsWriteNothingAndCallTheHooks) {
  TestLeaf leaf;
  std::string plain, recorded;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&plain);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    save.PersistObject(&leaf, "leaf");
    save.Close();
  }
  SectionRecorder recorder;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&recorded);
    recorder.Attach(file, true);
    // The inner block makes this guard close its section before recorder.Close() runs.
    TPersistSection outer(&recorder, "outer");
    recorder.PersistObject(&leaf, "leaf");
  }
  recorder.Close();
  EXPECT_EQ(recorded, plain);
  // The inner pair comes from TestLeaf::Persist, which uses the XML-only guard.
  EXPECT_EQ(recorder.log, "<outer<x:leaf>x:leaf>outer");
  recorder.log.clear();
  try {
    TPersistSection s(&recorder, "s");
    throw CZNPersistException(ERR_EOF);
  } catch (CZNPersistException) {
  }
  // There is no ">s": the guard was destroyed by the exception and must not call the closing hook.
  EXPECT_EQ(recorder.log, "<s");
}

TEST_F(PersistStreamTest, FingerprintMismatchIsRefused) {
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    PersistClassFingerprint(&save);
    save.Close();
  }
  ASSERT_EQ(bytes.size(), 4u);
  // Loads the same saved fingerprint each time, so a changed result can come only from the
  // registry.
  auto load = [&]() -> const char* {
    CZNPersistStreamLoad stream;
    stream.Attach(new CTestMemFile(bytes), true);
    try {
      PersistClassFingerprint(&stream);
    } catch (CZNPersistException e) {
      return e.error;
    }
    return nullptr;
  };
  EXPECT_EQ(load(), nullptr);
  static const char kExtra[] = "TestExtra";
  // One more registered class changes the fingerprint, even without a factory, so the one saved
  // before no longer matches.
  ASSERT_EQ(g_classRegistry->Register(1002, kExtra, nullptr), nullptr);
  EXPECT_EQ(load(), ERR_INVALIDFORMAT);
}

}  // namespace

namespace {

// A class id without a factory names itself in the log.
TEST_F(PersistStreamTest, AnUnknownClassIdIsLogged) {
  TempDir dir;
  ScopedChdir here(dir.Path());
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  ASSERT_EQ(GetLog()->Open("log.txt"), nullptr);
  // The log's error setting is kept and put back after the load.
  const bool enabled = GetLog()->ErrorsEnabled();
  GetLog()->SetErrorsEnabled(true);
  // D0 07 is 0x07D0, 2000, the number the log line must contain.
  Loaded loaded = PersistStreamBinaryLoad(std::string("\xD0\x07", 2));
  GetLog()->SetErrorsEnabled(enabled);
  // The log is closed before the test reads its file back.
  GetLog()->Close();
  DeleteLog();
  UnmountWin32FileService();
  FileMountTableFree();
  EXPECT_EQ(loaded.error, ERR_INVALIDFORMAT);
  EXPECT_NE(dir.Read("log.txt").find("Unknown class id 2000"), std::string::npos) << dir.Read("log.txt");
}

}  // namespace
