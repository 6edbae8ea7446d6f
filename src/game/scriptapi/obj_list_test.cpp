/*
 * Exercises the handle list in three ways: directly through its persisted bytes, through small
 * scripts compiled and run in the object fixture, and by comparing the nearest-objects filter with
 * a plain reference heap. The script tests hand lists and object references to a body and check
 * its result together with the script errors it reported. Lists that reach a script come from the
 * table of free-standing lists, and the test keeps one reference of its own so that the script's
 * releases cannot delete them. Save and load tests compare the number of listed lists before and
 * after an interpreter lives, which exposes a missed or doubled release.
 */
#include "game/scriptapi/obj_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/scriptapi/object_api_test_support.h"
#include "persist/persist_stream_binary.h"
#include "script/script_interpreter.h"
#include "storage/hpfs_test_file.h"

namespace {

using objapi_test::ObjectApiTest;
using objapi_test::Ref;

// Persists the list in binary form and gives back the raw bytes. The stream is closed before the
// return because the memory file hands over its content on closing.
std::string SaveList(ObjList* list) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  list->Persist(&save);
  save.Close();
  return bytes;
}

// Loads bytes into the list and answers null on success or the error text of the persistence
// exception. After a failure the list may be half changed: its old handles are cleared before the
// count is even checked.
const char* LoadList(ObjList* list, const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    list->Persist(&load);
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  return nullptr;
}

// Builds the four bytes of a number, lowest byte first, on any host: 1000 is 0x3E8 and gives E8 03
// 00 00.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

TEST(ObjListPersist, ExactBytesRoundTripAndBadCounts) {
  ObjList list;
  list.handles = {7, 0xFFFF, 7};
  list.owned = 1;
  list.refcount = 3;
  const std::string bytes = SaveList(&list);
  // The binary form is 18 bytes: count 3, three 16-bit handles, owned 1, refcount 3; the section
  // names leave no bytes. The handle text needs its explicit length of 6 because it contains zero
  // bytes.
  EXPECT_EQ(bytes, Le32(3) + std::string("\x07\x00\xFF\xFF\x07\x00", 6) + Le32(1) + Le32(3));
  ObjList loaded;
  // The list starts with other handles to show that loading replaces the content instead of
  // appending to it.
  loaded.handles = {1, 2};
  ASSERT_EQ(LoadList(&loaded, bytes), nullptr);
  EXPECT_EQ(loaded.handles, list.handles);
  EXPECT_EQ(loaded.owned, 1);
  EXPECT_EQ(loaded.refcount, 3);
  // A count larger than the bytes left, a negative count, a cut anywhere.
  EXPECT_STREQ(LoadList(&loaded, Le32(1000) + std::string(8, '\0')), "INVALIDFORMAT");
  // These bytes read as the count -1, refused by the sign check before the value is converted to
  // unsigned.
  EXPECT_STREQ(LoadList(&loaded, Le32(0xFFFFFFFF) + std::string(8, '\0')), "INVALIDFORMAT");
  // Cuts of 0 to 17 bytes must all fail, including those after the last handle, where only owned
  // or refcount is incomplete.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ObjList part;
    EXPECT_NE(LoadList(&part, bytes.substr(0, cut)), nullptr) << cut;
  }
}

TEST_F(ObjectApiTest, ListMethods) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  CZNScriptObj* c = New("Soldier", 300, 100);
  const std::vector<ScriptArg> abc = {Ref(a->handle), Ref(b->handle), Ref(c->handle)};
  const char kSig[] = "int, Obj a, Obj b, Obj c";
  // A script body and the text its result must have. Bodies that return a computed number tell
  // apart outcomes a bare count would hide: in the assignment case 2 * 10 + 1 = 21 means x grew
  // alone, while a shared list would give 22.
  struct Case {
    const char* body;
    const char* result;
  } cases[] = {
      // A new list is empty and false; one Add makes it true.
      {"{ ObjList l; if (l) return 1; l.Add(a); if (l) return l.count(); return -1; }", "1"},
      {"{ ObjList l; l.Add(a); l.Add(a); return l.count(); }", "1"},
      {"{ ObjList l; l.Add(a); l.Add(b); l.AddList(l); return l.count(); }", "2"},
      {"{ ObjList l; ObjList m; l.Add(a); l.Add(b); m.Add(b); m.Add(a); l.AddList(m); return l.count(); }", "2"},
      {"{ ObjList l; l.Add(b); l.Remove(b); return l.count(); }", "0"},
      {"{ ObjList l; l.Add(a); l.Add(b); l.Clear(); return l.count(); }", "0"},
      // Assignment copies.
      {"{ ObjList x; ObjList y; y.Add(a); x = y; x.Add(b); return x.count() * 10 + y.count(); }", "21"},
      {"{ ObjList l; l.Add(a); l.Add(c); if (l[1] == c && l[0] == a) return 1; return 0; }", "1"},
      {"{ ObjList l; l.Add(a); if (l.Contains(a) && !l.Contains(b)) return 1; return 0; }", "1"},
      {"{ ObjList l; Obj n; l.Add(n); if (l.Contains(n)) return l.count(); return 0; }", "1"},
  };
  for (const Case& k : cases) {
    errors.clear();
    EXPECT_EQ(Run(kSig, k.body, abc), k.result) << k.body;
    // The streamed errors[0] is evaluated only when the check fails, so it is not read from an
    // empty vector.
    EXPECT_TRUE(errors.empty()) << k.body << ": " << errors[0];
  }
  // A list holding a handle twice loses two occurrences to a source that
  // holds it twice.
  ObjList* dst = NewFreeList();
  dst->handles = {a->handle, b->handle, a->handle, c->handle};
  // A new free list starts with refcount 0. This reference belongs to the test; without it the
  // script's last release would delete the list before its handles are compared below.
  dst->refcount = 1;
  ObjList* src = NewFreeList();
  src->handles = {a->handle, a->handle};
  src->refcount = 1;
  // The source {a, a} is walked handle by handle, each removing one first occurrence: {a, b, a, c}
  // becomes {b, a, c}, then {b, c}.
  EXPECT_EQ(Run("int, ObjList d, ObjList s", "{ d.RemoveList(s); return d.count(); }",
                {ObjListArg(dst), ObjListArg(src)}),
            "2");
  EXPECT_EQ(dst->handles, (std::deque<uint16_t>{b->handle, c->handle}));
  ReleaseObjList(dst);
  ReleaseObjList(src);
}

// Bad indexes and removals report an error but let the script go on with a null reference or an
// unchanged list. In the last script the list is {g, a, b, n}; ClearDead drops g, which no longer
// resolves, b, whose health is 0, and the null n, leaving a.
TEST_F(ObjectApiTest, ListErrorsAndDeadHandles) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  CZNScriptObj* gone = New("Soldier", 300, 100);
  // Copied now because the handle cannot be read from the object once it is deleted.
  const uint16_t goneHandle = gone->handle;
  Forget(gone);
  delete gone;
  b->health = 0;  // dead, still resolves
  const std::vector<ScriptArg> args = {Ref(a->handle), Ref(b->handle), Ref(goneHandle)};
  const char kSig[] = "int, Obj a, Obj b, Obj g";
  EXPECT_EQ(Run(kSig, "{ ObjList l; Obj o; l.Add(a); o = l[-1]; if (o.IsValid()) return 1; return 0; }", args), "0");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "ObjList::[] : index [-1] out of range");
  errors.clear();
  EXPECT_EQ(Run(kSig, "{ ObjList l; Obj o; l.Add(a); o = l[1]; return 0; }", args), "0");
  EXPECT_EQ(errors, std::vector<std::string>{"ObjList::[] : index [1] out of range"});
  errors.clear();
  EXPECT_EQ(Run(kSig, "{ ObjList l; l.Add(a); l.Remove(b); return l.count(); }", args), "1");
  EXPECT_EQ(errors, std::vector<std::string>{"ObjList::Remove: this element does not exist in the list!"});
  // Removed and dead objects stay until ClearDead; the rest keep their order.
  EXPECT_EQ(Run(kSig,
                "{ ObjList l; Obj n; l.Add(g); l.Add(a); l.Add(b); l.Add(n); if (l[0] != g) return -1;"
                " l.ClearDead(); if (l[0] != a) return -2; return l.count(); }",
                args),
            "1");
}

TEST_F(ObjectApiTest, FilterClosestKeepsTheNearest) {
  // Objects listed at distances 50, 10, 40, 30, 20 from (1000, 1000).
  std::vector<CZNScriptObj*> at;
  for (int32_t d : {50, 10, 40, 30, 20}) at.push_back(New("Soldier", 1000 + d, 1000));
  ObjList* list = NewFreeList();
  list->refcount = 1;
  for (CZNScriptObj* o : at) list->handles.push_back(o->handle);
  auto filter = [&](int32_t n) {
    std::deque<uint16_t> out;
    FilterClosestHandles(list->handles, 1000, 1000, n, &out);
    std::vector<int32_t> distances;
    for (uint16_t h : out) {
      for (CZNScriptObj* o : at) {
        if (o->handle == h) distances.push_back(o->x - 1000);
      }
    }
    return distances;
  };
  // With three places the heap fills as 10, 50, 40. Then 30 replaces the farthest leaf, 50, and 20
  // replaces 40, giving 10, 30, 20: the nearest is first, but the rest is not sorted.
  EXPECT_EQ(filter(3), (std::vector<int32_t>{10, 30, 20}));
  EXPECT_TRUE(filter(0).empty());
  EXPECT_TRUE(filter(-4).empty());
  // Asking for more than the list holds gives the whole list, without filler handles.
  const std::vector<int32_t> all = filter(7);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], 10) << "nearest first";
  // Through the script: the result is a new list.
  EXPECT_EQ(Run("int, ObjList l", "{ ObjList r; r = l.FilterClosest(Point(1000, 1000), 2); return r.count(); }",
                {ObjListArg(list)}),
            "2");
  // Far apart: a 32-bit square would overflow beyond 46340 units.
  CZNScriptObj* far1 = New("Soldier", 4000, 4000);
  CZNScriptObj* far2 = New("Soldier", 10, 10);
  std::deque<uint16_t> out;
  // The squared distances are 7202400200 and 8192000000. Wrapped to 32 signed bits both would be
  // negative, which the filter takes for a missing object.
  FilterClosestHandles({far2->handle, far1->handle, kScriptNullHandle}, -60000, -60000, 1, &out);
  EXPECT_EQ(out, std::deque<uint16_t>{far2->handle});
  // The null handle comes first and takes the only place, so the real object must displace it.
  FilterClosestHandles({kScriptNullHandle, far1->handle}, -60000, -60000, 1, &out);
  EXPECT_EQ(out, std::deque<uint16_t>{far1->handle}) << "a missing object counts as the farthest";
  ReleaseObjList(list);
}

TEST_F(ObjectApiTest, SavedStackKeepsAListVariable) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  CZNScriptObj* c = New("Soldier", 300, 100);
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(
      "{ ObjList l; ObjList k; l.Add(c); l.Add(a); l.Add(b); k = l; Sleep(10);"
      " if (l[0] == c && l[1] == a && l[2] == b && k.count() == 3) return l.count(); return -1; }",
      "int OUT, Obj a, Obj b, Obj c", &size);
  ASSERT_NE(block, nullptr) << LogText();
  std::string bytes;
  {
    ScriptInterpreter in(block, {ScriptArg::Int(0), Ref(a->handle), Ref(b->handle), Ref(c->handle)});
    in.RunInterpreter(1000, nullptr);
    ASSERT_EQ(in.GetStatus(), kScriptRunning);
    // Two lists, not one: the assignment k = l made a copy with its own table entry.
    EXPECT_EQ(FreeListsInUse(), listsBefore + 2);
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    in.Persist(&save);
    save.Close();
  }
  EXPECT_EQ(FreeListsInUse(), listsBefore) << "the interpreter released its lists";
  {
    ScriptInterpreter loaded(nullptr, block);
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_NO_THROW(loaded.Persist(&load));
    EXPECT_EQ(FreeListsInUse(), listsBefore + 2);
    // Free ids are reused lowest first, so the restored lists are found among the small ids.
    for (uint32_t id = 1; id < 64; ++id) {
      if (ObjList* l = FindFreeList(id)) {
        EXPECT_EQ(l->refcount, 1) << "one value holds each restored list";
      }
    }
    // The bound keeps a script that never finishes from hanging the test.
    for (int i = 0; i < 10 && loaded.GetStatus() == kScriptRunning; ++i) loaded.RunInterpreter(1000, nullptr);
    int32_t result = 0;
    ASSERT_EQ(loaded.GetFirstOutParam(&result, 4), nullptr);
    EXPECT_EQ(result, 3);
  }
  EXPECT_EQ(FreeListsInUse(), listsBefore) << "no loaded list leaks";
  FreeCompiledScript(block);
}

// A value names a contained list through its object's registered field;
// once the object is gone it names no list.
ObjList g_contained;
// Gives the same list for any object, so a null result in the test can only come from resolving
// the value.
ObjList* ContainedOf(CHandleObject*) { return &g_contained; }

TEST_F(ObjectApiTest, ContainedListValues) {
  // The registry keeps the name's pointer, not a copy of the text, so the name must have static
  // lifetime.
  RegisterContainedListField(CZNScriptObj::s_className, 1, ContainedOf);
  CZNScriptObj* a = New("Soldier", 100, 100);
  g_contained.owned = 1;
  g_contained.refcount = 0;
  g_contained.handles = {a->handle};
  // The zeroed last four bytes are the list id; 0 sends the lookup to the object and field instead
  // of the free-list table.
  uint8_t value[10] = {};
  StoreRef(value, ScriptRef{a->handle, 1});
  EXPECT_EQ(ResolveObjListValue(value), &g_contained);
  const uint16_t h = a->handle;
  Forget(a);
  delete a;
  StoreRef(value, ScriptRef{h, 1});
  EXPECT_EQ(ResolveObjListValue(value), nullptr);
}

}  // namespace

namespace {

// The seeds of fuzz/corpus/object_values: a saved interpreter (owning its
// code) paused with Obj, Query and ObjList values on its stack, and a
// persisted list. Each is checked to load back; with DM_WRITE_FUZZ_SEEDS
// naming a folder they are written there (regenerate them when the script
// function table changes).
TEST_F(ObjectApiTest, FuzzSeedsLoadBack) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(
      "{ ObjList l; Query q; Obj o; o = a; l.Add(a); l.Add(o); Sleep(10); r = l.count(); }",
      "void, int OUT r, Obj a", &size);
  ASSERT_NE(block, nullptr) << LogText();
  std::string seed;
  {
    auto* in = new ScriptInterpreter(block, {ScriptArg::Int(0), Ref(a->handle)});
    // The interpreter takes over the compiled block here, so this test does not free it itself.
    in->SetOwnCode(true);
    in->RunInterpreter(1000, nullptr);
    auto* file = new CTestMemFile();
    file->SaveOnClose(&seed);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    in->Persist(&save);
    save.Close();
    delete in;
  }
  {
    // Built without a code block, so the seed has to bring the script's code along.
    ScriptInterpreter loaded;
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(seed), true);
    ASSERT_NO_THROW(loaded.Persist(&load));
  }
  ObjList list;
  list.handles = {1, 2, 0xFFFF};
  const std::string listSeed = SaveList(&list);
  if (const char* folder = std::getenv("DM_WRITE_FUZZ_SEEDS")) {
    // One leading byte, 0 for the interpreter and 1 for the list, is put before the persisted
    // bytes and is not part of them. Binary mode keeps the bytes from being translated as text.
    std::ofstream(std::string(folder) + "/seed1", std::ios::binary) << std::string(1, '\0') << seed;
    std::ofstream(std::string(folder) + "/seed2", std::ios::binary) << std::string(1, '\1') << listSeed;
  }
}

}  // namespace

namespace {

// The plain form of the bounded heap: every handle full-scans the leaves.
std::deque<uint16_t> PlainFilterClosest(const std::vector<int64_t>& distOf, const std::deque<uint16_t>& handles,
                                        int32_t n) {
  // A negative distance means a missing object: it is nearer than nothing, and any real distance
  // is nearer than it.
  auto nearer = [](int64_t q, int64_t p) { return q >= 0 && (p < 0 || q < p); };
  std::deque<uint16_t> out;
  if (n < 1) return out;
  std::vector<uint16_t> heap(static_cast<size_t>(n), 0xFFFF);
  std::vector<int64_t> dist(static_cast<size_t>(n), -1);
  size_t k = 1;
  while (k * 2 <= static_cast<size_t>(n)) k *= 2;
  // For n = 5, k is 4 and the bound 7, so positions 6 down to 3 are scanned: 6 is skipped, 5
  // stands for leaf 2, then 4 and 3. Leaves suffice because no parent is farther than its child.
  const size_t leafBound = 2 * k - 1;
  size_t c = 0;
  auto up = [&](size_t i) {
    while (i > 0 && nearer(dist[i], dist[(i - 1) / 2])) {
      std::swap(heap[i], heap[(i - 1) / 2]);
      std::swap(dist[i], dist[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
  };
  for (uint16_t h : handles) {
    const int64_t d = distOf[h];
    if (c < static_cast<size_t>(n)) {
      heap[c] = h;
      dist[c] = d;
      up(c++);
      continue;
    }
    // The candidate moves to each strictly farther leaf, so the first one scanned wins among
    // equals. The filter under test must break ties the same way, or the orders differ.
    int64_t cand = d;
    size_t chosen = SIZE_MAX;
    for (size_t i = leafBound - 1;; --i) {
      size_t at = i < static_cast<size_t>(n) ? i : (i % 2 ? i / 2 : SIZE_MAX);
      if (at != SIZE_MAX && nearer(cand, dist[at])) {
        cand = dist[at];
        chosen = at;
      }
      // The exit is tested before the decrement because for n = 1 the last position is 0 and an
      // unsigned index would wrap.
      if (i == leafBound / 2) break;
    }
    if (chosen != SIZE_MAX) {
      heap[chosen] = h;
      dist[chosen] = d;
      up(chosen);
    }
  }
  out.assign(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(c));
  return out;
}

TEST_F(ObjectApiTest, FilterClosestMatchesThePlainHeapOnRandomInput) {
  // 40 objects on a coarse grid (many equal distances), some handles of
  // removed objects and 0xFFFF among them.
  std::vector<CZNScriptObj*> objs;
  // A fixed seed replays the same number sequence on each run. The high bits are used because the
  // low bits of such a generator repeat quickly.
  uint32_t state = 12345;
  auto next = [&](uint32_t m) {
    state = state * 214013 + 2531011;
    return (state >> 16) % m;
  };
  for (int i = 0; i < 40; ++i) objs.push_back(New("Soldier", 100 * static_cast<int32_t>(next(8)), 100 * static_cast<int32_t>(next(8))));
  CZNScriptObj* gone = New("Soldier", 0, 0);
  const uint16_t goneHandle = gone->handle;
  Forget(gone);
  delete gone;
  for (int round = 0; round < 300; ++round) {
    const int32_t px = 100 * static_cast<int32_t>(next(8)), py = 100 * static_cast<int32_t>(next(8));
    // One entry for each 16-bit handle; those of removed objects and the null handle keep -1, the
    // mark for missing.
    std::vector<int64_t> distOf(65536, -1);
    for (CZNScriptObj* o : objs) {
      const int64_t dx = o->x - px, dy = o->y - py;
      distOf[o->handle] = dx * dx + dy * dy;
    }
    std::deque<uint16_t> handles;
    const uint32_t count = next(60);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t pick = next(44);
      handles.push_back(pick < 40 ? objs[pick]->handle : (pick < 42 ? goneHandle : kScriptNullHandle));
    }
    // Gives n from -2 to 17 against lists of 0 to 59 handles, covering empty requests, short lists
    // and full heaps. The comparison below includes the order of the result.
    const int32_t n = static_cast<int32_t>(next(20)) - 2;
    std::deque<uint16_t> fast;
    FilterClosestHandles(handles, px, py, n, &fast);
    ASSERT_EQ(fast, PlainFilterClosest(distOf, handles, n)) << "round " << round << " n " << n;
  }
}

}  // namespace
