/*
 * Checks the script API tables against a live script host and then runs small scripts on object
 * values. The first test walks the object, object-list and query row tables through
 * ExpectConsecutive, which looks up each function row's id with IdOf and wants it one above its
 * predecessor. The second rebuilds the host with and without a replaced handler and compares
 * fingerprints. The remaining tests use the fixture to create objects, pass their handles to
 * script bodies and compare the returned text.
 */
#include "game/scriptapi/script_api_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/scriptapi/object_api_test_support.h"

namespace {

using objapi_test::ObjectApiTest;

// The id the host gave a row, or -1.
int32_t IdOf(const ScriptHost& host, const ScriptApiRow& r, size_t occurrence) {
  if (r.kind == ScriptApiRowKind::kConversion) return host.FindConversion(r.params[0], r.result);
  // A signature row cannot be matched on its parameters here, so its position among functions of
  // the same name decides: occurrence 2 picks the third one. The other kinds must agree in name,
  // parameter count, return type and parameter types.
  size_t seen = 0;
  for (const NativeFunctionRecord& f : host.Functions()) {
    if (std::strcmp(f.name, r.name) != 0) continue;
    if (r.kind != ScriptApiRowKind::kBySignature) {
      if (f.paramCount != r.count || f.returnType != r.result) continue;
      if (std::memcmp(f.params, r.params, r.count * sizeof(uint16_t)) != 0) continue;
      return f.id;
    }
    if (seen++ == occurrence) return f.id;
  }
  return -1;
}

// Every function row takes the next id in table order; the call rows
// (signatures parse, animation functions, native access) sit in between.
void ExpectConsecutive(const ScriptHost& host, const ScriptApiRow* rows, size_t count) {
  int32_t last = -1;
  for (size_t i = 0; i < count; ++i) {
    const ScriptApiRow& r = rows[i];
    if (r.kind == ScriptApiRowKind::kCall) {
      // Without this reset, the next function row would be compared with the id before the
      // sub-registration and fail.
      last = -1;  // a sub-registration takes ids of its own
      continue;
    }
    size_t occurrence = 0;
    // Counts the earlier rows of the same name, which is the occurrence that IdOf needs to tell
    // overloads apart.
    for (size_t j = 0; j < i; ++j) occurrence += std::strcmp(rows[j].name, r.name) == 0 ? 1 : 0;
    const int32_t id = IdOf(host, r, occurrence);
    // A failed ASSERT leaves just this helper; the calling test goes on with its next table.
    ASSERT_GE(id, 0) << r.name;
    if (last >= 0) {
      EXPECT_EQ(id, last + 1) << r.name << " (row " << i << ")";
    }
    last = id;
  }
}

TEST_F(ObjectApiTest, HandlerIdsFollowTheTableOrder) {
  const ScriptHost& host = *GetScriptHost();
  size_t n = 0;
  const ScriptApiRow* rows = GetObjectTypeRows(&n);
  EXPECT_EQ(n, 115u);
  ExpectConsecutive(host, rows, n);
  rows = GetObjListMethodRows(&n);
  EXPECT_EQ(n, 34u);  // the accessors and the 33 entries
  ExpectConsecutive(host, rows, n);
  rows = GetQueryFunctionRows(&n);
  EXPECT_EQ(n, 1u + 26u + 39u + 5u);
  ExpectConsecutive(host, rows, n);
  // The animation functions sit between the groups and the inventory.
  const int32_t clearSelection = host.FindFunction("ClearSelection", {kScriptInt});
  const int32_t addItem = host.FindFunction("Obj::AddItem", {kScriptTypeObj, kScriptStr});
  // Seven ids lie strictly between the two functions, so their difference is 7 + 1 = 8.
  EXPECT_EQ(addItem - clearSelection, 8) << "seven animation functions in between";
  // The first row follows the conversion Obj -> bool.
  EXPECT_EQ(host.FindFunction("Obj::Clear", {uint16_t(kScriptTypeObj) | kScriptRefFlag}),
            host.FindConversion(kScriptTypeObj, kScriptBool) + 1);
}

TEST_F(ObjectApiTest, FingerprintStaysWhenAStandInIsReplaced) {
  const uint32_t before = GetScriptHost()->Fingerprint();
  ReplaceScriptApiHandlerForTest("Obj::AddItem",
                                 [](ScriptStack* s, const uint8_t*) {
                                   s->Drop(8);
                                   s->Drop(6);
                                   s->PushBool(true);
                                   return 0;
                                 });
  static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterQueryFunctions,
                                                RegisterObjListMethods, scriptapi_test::RegisterTestNotes};
  ASSERT_EQ(InitScriptHost(routines, 4, nullptr), nullptr);
  ReplaceScriptApiHandlerForTest(nullptr, nullptr);
  // This looks at the host built while the replacement was in place; the init below then builds it
  // again after the null pair.
  EXPECT_EQ(GetScriptHost()->Fingerprint(), before);
  ASSERT_EQ(InitScriptHost(routines, 4, nullptr), nullptr);
  EXPECT_EQ(GetScriptHost()->Fingerprint(), before);
}

// --- Object values ---

TEST_F(ObjectApiTest, CastsByFlag) {
  CZNScriptObj* building = New("Soldier", 100, 100);
  building->AddFlags(kMapObjBuilding);
  CZNScriptObj* hero = New("Soldier", 200, 100);
  hero->AddFlags(kMapObjUnit | kMapObjHero);
  CZNScriptObj* unit = New("Soldier", 300, 100);
  unit->AddFlags(kMapObjUnit);
  auto cast = [&](const char* fn, CZNScriptObj* o) {
    // The script answers "true" when the cast gave a valid object equal to the input, so "false"
    // stands for an invalid result.
    std::string body = std::string("{ Obj r; r = o.") + fn + "(); if (r.IsValid()) return r == o; return false; }";
    return Run("bool, Obj o", body.c_str(), {objapi_test::Ref(o->handle)});
  };
  EXPECT_EQ(cast("AsTower", building), "true") << "any building is a tower";
  EXPECT_EQ(cast("AsBuilding", building), "true");
  EXPECT_EQ(cast("AsUnit", building), "false");
  EXPECT_EQ(cast("AsUnit", hero), "true");
  EXPECT_EQ(cast("AsHero", hero), "true");
  EXPECT_EQ(cast("AsHero", unit), "false");
  // Cleared so that the final check covers the two failing casts below.
  errors.clear();
  EXPECT_EQ(Run("int, Obj o", "{ Obj h; Obj n; h = o.AsHero(); if (h == n) return 1; return 0; }",
                {objapi_test::Ref(unit->handle)}),
            "1")
      << "{0xFFFF, 0}";
  EXPECT_EQ(Run("int, Obj o", "{ Obj u; Obj n; u = o.AsUnit(); if (u == n) return 1; return 0; }",
                {objapi_test::Ref(kScriptNullHandle)}),
            "1");
  EXPECT_TRUE(errors.empty()) << "casts report nothing";
}

TEST_F(ObjectApiTest, RemovedObjectsAndUnsetValues) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  // The handle is copied first because the object is gone when the script receives it.
  const uint16_t h = a->handle;
  Forget(a);
  delete a;
  const char kBody[] = "{ Obj x; Obj y; x = o; y = o; if (x == y && !x.IsValid() && !y.IsValid()) return 1; return 0; }";
  EXPECT_EQ(Run("int, Obj o", kBody, {objapi_test::Ref(h)}), "1");
  EXPECT_EQ(Run("int", "{ Obj x; if (x) return 1; return 0; }"), "0");
  EXPECT_EQ(Run("int", "{ Obj x; x.Clear(); if (x.IsValid()) return 1; return 0; }"), "0");
}

}  // namespace
