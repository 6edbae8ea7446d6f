/*
 * Checks how object references behave in scripts, from their registration to the resolving of a
 * single value. One test reads the host's type records, others compile small script bodies and
 * compare the printed result, and some cases call ResolveScriptObject directly. The last test sets
 * that resolver against a plain lookup while objects of many classes are created and destroyed.
 * Handles are kept as numbers past the life of their objects, so that stale values can be tried
 * too.
 */
#include "game/scriptapi/object_types.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/scriptapi/scriptapi_test_support.h"
#include "persist/persistent.h"
#include "script/compiled_script_run.h"
#include "script/script_arg.h"
#include "script/script_compiler.h"
#include "script/script_interpreter.h"

namespace {

class Thing : public CHandleObject {
 public:
  // Taking the handle here makes a local Thing resolvable at once; the tests count on the handle
  // naming nothing after the Thing is destroyed.
  Thing() { handle = AllocSyncHandle(this); }
  void Persist(CZNPersistStream*) override {}
};

// Many classes of game object and of stack entry (more than any small table
// of classes could hold apart), made without handles.
class Bare : public CHandleObject {
 public:
  void Persist(CZNPersistStream*) override {}
};
template <int N>
class BareKind : public Bare {};
template <int N>
class StackKind : public CScriptStackObject {
 public:
  StackKind() : CScriptStackObject(nullptr) {}
};

using MakeObject = CHandleObject* (*)();
template <int... N>
std::vector<MakeObject> MakersOf(std::integer_sequence<int, N...>) {
  // The lambdas capture nothing, so they convert to plain function pointers. Each pack expands to
  // one maker per N: for N = 0 to 79 that gives 80 + 80, and the two base classes make 162.
  return {[]() -> CHandleObject* { return new BareKind<N>; }...,
          []() -> CHandleObject* { return new StackKind<N>; }...,
          []() -> CHandleObject* { return new Bare; },
          []() -> CHandleObject* { return new CScriptStackObject(nullptr); }};
}

class ObjectTypesTest : public scriptapi_test::GameScriptTest {
 protected:
  // Runs a script to completion; its printed return value.
  std::string Run(const char* signature, const char* body, const std::vector<ScriptArg>& args) {
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(body, signature, &size);
    // A failed compile is recorded with the script body and yields an empty string, so the
    // caller's comparison fails too and the test goes on to its next case.
    EXPECT_NE(block, nullptr) << body;
    if (!block) return "";
    ScriptRunResult result;
    EXPECT_EQ(RunScriptForResults(block, args, &result), nullptr);
    FreeCompiledScript(block);
    return result.values.empty() ? "" : result.values[0];
  }
};

ScriptArg ObjectTypesRef(uint16_t handle, int32_t offset = 0) { return ScriptArg::Ref(ScriptRef{handle, offset}); }

TEST_F(ObjectTypesTest, TypeTableIdsSizesAndBases) {
  const ScriptHost& host = *GetScriptHost();
  struct Row {
    const char* name;
    // A base of 0 stands for no base; otherwise it is the id of the direct parent, so Hero (24)
    // names Unit (21) and reaches Obj (20) through it.
    uint16_t id, size, base;
  } rows[] = {{"Obj", 20, 6, 0},        {"Unit", 21, 6, 20},     {"Building", 22, 6, 20},  {"Hero", 24, 6, 21},
              {"Tower", 25, 6, 22},     {"Wagon", 26, 6, 21},    {"ItemHolder", 28, 6, 20}, {"Item", 30, 6, 0},
              {"Barrack", 33, 6, 22},   {"Settlement", 27, 6, 0}, {"Sacrifice", 39, 6, 20}, {"Druid", 35, 6, 21},
              {"Ghost", 37, 6, 21},     {"Catapult", 38, 6, 22}, {"Teleport", 44, 6, 22}, {"Ship", 45, 6, 21},
              {"Flying", 46, 6, 21},    {"Query", 32, 10, 0},    {"NamedObj", 34, 10, 32}, {"ObjList", 23, 14, 0}};
  for (const Row& r : rows) {
    const ScriptTypeRecord* t = host.FindType(r.name);
    ASSERT_NE(t, nullptr) << r.name;
    EXPECT_EQ(t->id, r.id) << r.name;
    EXPECT_EQ(t->size, r.size) << r.name;
    EXPECT_EQ(t->base, r.base) << r.name;
  }
  EXPECT_GE(host.FindFunction("==", {kScriptTypeObj, kScriptTypeObj}), 0);
  EXPECT_GE(host.FindConversion(kScriptTypeObj, kScriptBool), 0);
}

TEST_F(ObjectTypesTest, ComparisonsAssignmentAndTruth) {
  Thing a, b;
  // The lambda's Thing is destroyed on return, which leaves a number whose object is gone. As a
  // and b are still alive, it cannot be one of their handles.
  const uint16_t gone = [] {
    Thing t;
    return t.handle;
  }();
  const char kEq[] = "{ return x == y; }";
  const char kNe[] = "{ return x != y; }";
  EXPECT_EQ(Run("bool, Obj x, Obj y", kEq, {ObjectTypesRef(a.handle), ObjectTypesRef(a.handle)}), "true");
  EXPECT_EQ(Run("bool, Obj x, Obj y", kEq, {ObjectTypesRef(a.handle), ObjectTypesRef(b.handle)}), "false");
  EXPECT_EQ(Run("bool, Obj x, Obj y", kNe, {ObjectTypesRef(a.handle), ObjectTypesRef(b.handle)}), "true");
  // Fields, not objects: two values of a removed object still compare equal.
  EXPECT_EQ(Run("bool, Obj x, Obj y", kEq, {ObjectTypesRef(gone), ObjectTypesRef(gone)}), "true");
  EXPECT_EQ(Run("bool, Obj x, Obj y", kEq, {ObjectTypesRef(a.handle, 0), ObjectTypesRef(a.handle, 1)}), "false");
  // Obj as a condition is its validity.
  const char kTruth[] = "{ if (x) return 1; return 0; }";
  EXPECT_EQ(Run("int, Obj x", kTruth, {ObjectTypesRef(a.handle)}), "1");
  EXPECT_EQ(Run("int, Obj x", kTruth, {ObjectTypesRef(gone)}), "0");
  EXPECT_EQ(Run("int, Obj x", kTruth, {ObjectTypesRef(kScriptNullHandle)}), "0");
  EXPECT_EQ(Run("bool, Obj x", "{ bool b; b = x; return b; }", {ObjectTypesRef(a.handle)}), "true");
  EXPECT_EQ(Run("bool, Obj x", "{ bool b; b = x; return b; }", {ObjectTypesRef(gone)}), "false");
  // A subtype passes where Obj is declared; assignment copies the value.
  EXPECT_EQ(Run("bool, Unit u, Obj y", "{ Obj z; z = u; return z == y; }", {ObjectTypesRef(b.handle), ObjectTypesRef(b.handle)}), "true");
  EXPECT_EQ(Run("bool, Obj y", "{ Obj z; return z == y; }", {ObjectTypesRef(kScriptNullHandle)}), "true")
      << "a new Obj is none";
  EXPECT_EQ(ResolveScriptObject(ScriptRef{a.handle, 0}), &a);
  // The handle is live, but an offset other than 0 marks a field reference, so no object comes
  // back.
  EXPECT_EQ(ResolveScriptObject(ScriptRef{a.handle, 4}), nullptr);
  EXPECT_EQ(ResolveScriptObject(ScriptRef{gone, 0}), nullptr);
}

TEST_F(ObjectTypesTest, ItemHasNoBase) {
  // Assignment is registered for Obj& with Obj and for Item& with Item. Item has no base link to
  // Obj, so neither form fits and the compile must fail.
  uint32_t size = 0;
  uint8_t* block = CompileScriptText("{ Obj o; o = i; }", "void, Item i", &size);
  EXPECT_EQ(block, nullptr) << "an Item is no Obj";
  FreeCompiledScript(block);
}

// Objects of 162 classes, stack entries among them, come and go in random
// order, handles freed by one class taken again by another: every value
// resolves exactly as the class of the object now under its handle says.
TEST_F(ObjectTypesTest, ResolveFollowsTheClassOfTheObjectUnderTheHandle) {
  // The resolver's table has 64 slots, so with 162 classes at least one slot is shared by three or
  // more, and its entry has to be replaced as they alternate.
  const std::vector<MakeObject> makers = MakersOf(std::make_integer_sequence<int, 80>());
  std::mt19937 random(4242);
  std::vector<std::unique_ptr<CHandleObject>> live;
  // Handles are added but not taken out, so later picks also hit freed handles and reused ones.
  std::vector<uint16_t> handles;
  // Either class takes a synchronised or an asynchronous handle, so a handle
  // one class gave up may next name another.
  auto make = [&](size_t kind) -> CHandleObject* {
    CHandleObject* o = makers[kind]();
    o->handle = std::uniform_int_distribution<int32_t>(0, 1)(random) ? AllocAsyncHandle(o) : AllocSyncHandle(o);
    return o;
  };
  for (int32_t step = 0; step < 20000; ++step) {
    const size_t kind = std::uniform_int_distribution<size_t>(0, makers.size() - 1)(random);
    if (!live.empty() && std::uniform_int_distribution<int32_t>(0, 2)(random) == 0) {
      const size_t i = std::uniform_int_distribution<size_t>(0, live.size() - 1)(random);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      live.emplace_back(make(kind));
      handles.push_back(live.back()->handle);
    }
    const uint16_t h = handles[std::uniform_int_distribution<size_t>(0, handles.size() - 1)(random)];
    CHandleObject* object = GetObjectByHandle(h);
    // The expected answer asks KindOf anew at each step and bypasses the class table, so a stale
    // entry there would show as a mismatch.
    CHandleObject* plain = object && !KindOf<CScriptStackObject>(object) ? object : nullptr;
    ASSERT_EQ(ResolveScriptObject(ScriptRef{h, 0}), plain) << "step " << step << " handle " << h;
  }
}

}  // namespace
