/*
 * Checks the fixed table, lookup by pointer, the replacement rules of Register and what the
 * fingerprint covers. The fixture builds a new registry for each test and destroys it afterwards,
 * so registrations made in one test do not reach the next. MakeUnit serves as the factory for
 * registered names and counts its calls, which shows whether CreateObject really ran it.
 */
#include "persist/class_registry.h"

#include <gtest/gtest.h>

#include "foundation/object.h"
#include "persist/object_handles.h"
#include "persist/persistent.h"

namespace {

class ClassRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterPersistentClasses(); }
  void TearDown() override { DestroyClassRegistry(); }
};

// A stand-in name text with the characters of a table class, as the class's
// own subsystem will define it.
const char kUnitName[] = "CZNUnit";
int g_unitsMade = 0;
// Returns a plain CHandleObject, since the registry passes on whatever the factory gives and does
// not check its class.
CZNPersistent* MakeUnit() {
  ++g_unitsMade;
  return new CHandleObject();
}

TEST_F(ClassRegistryTest, TableNamesEveryIdFrom11To87) {
  struct Known {
    uint16_t id;
    const char* name;
  };
  const Known known[] = {{11, "CHandleObject"},
                         {16, "CZNUnit"},
                         {30, "CZNWarehouse"},
                         {48, "CZNMapAreaQuery<TRectArea>"},
                         {49, "CZNMapAreaQuery<TCircleArea>"},
                         {65, "CZNFog"},
                         {66, "CZNThreadable"},
                         {75, "TZNGameMultiSettings"},
                         {86, "CZNCatapultShot"},
                         {87, "CZNCmdObjListPoint"}};
  for (const Known& k : known)
    EXPECT_STREQ(g_classRegistry->GetClassNameText(k.id), k.name) << k.id;
  // Besides having a name, each id must lack a factory, except 11, the one that
  // RegisterPersistentClasses registers itself.
  for (uint16_t id = kFirstClassId; id <= kLastClassId; ++id) {
    EXPECT_NE(g_classRegistry->GetClassNameText(id), nullptr) << id;
    EXPECT_EQ(g_classRegistry->HasFactory(id), id == 11) << id;
  }
  EXPECT_EQ(g_classRegistry->GetClassNameText(10), nullptr);
  EXPECT_EQ(g_classRegistry->GetClassNameText(88), nullptr);
  EXPECT_EQ(g_classRegistry->GetRegistrationCount(), 1);
}

TEST_F(ClassRegistryTest, LookupIsByNamePointer) {
  EXPECT_EQ(g_classRegistry->FindClassId(CHandleObject::s_className), 11);
  // A separate array with the same characters has its own address, so finding it would mean the
  // lookup compares text.
  static const char copy[] = "CHandleObject";
  EXPECT_EQ(g_classRegistry->FindClassId(copy), kNoClassId);
  EXPECT_EQ(g_classRegistry->FindClassId(kUnitName), kNoClassId);  // not registered yet
  CZNPersistent* object = g_classRegistry->CreateObject(11);
  CHandleObject* bare = KindOf<CHandleObject>(object);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->handle, kNoHandle);
  delete object;
  // Null for two different reasons: 16 is in the table but has no factory yet, and 10 has no entry
  // at all.
  EXPECT_EQ(g_classRegistry->CreateObject(16), nullptr);
  EXPECT_EQ(g_classRegistry->CreateObject(10), nullptr);
}

TEST_F(ClassRegistryTest, RegisterChecksTheTableAndKeepsBothMapsInStep) {
  static const char wrong[] = "CZNHero";
  // Id 16 belongs to "CZNUnit" in the table, so another name is refused although the id is valid.
  EXPECT_EQ(g_classRegistry->Register(16, wrong, MakeUnit), ERR_BADPARAMS);
  EXPECT_EQ(g_classRegistry->Register(0xFFFE, wrong, MakeUnit), ERR_BADPARAMS);
  EXPECT_EQ(g_classRegistry->Register(500, nullptr, MakeUnit), ERR_BADPARAMS);
  // The refused calls must leave no trace, so the name is still unknown.
  EXPECT_EQ(g_classRegistry->FindClassId(wrong), kNoClassId);

  ASSERT_EQ(g_classRegistry->Register(16, kUnitName, MakeUnit), nullptr);
  EXPECT_EQ(g_classRegistry->FindClassId(kUnitName), 16);
  // Reset first, because the counter is a global that other tests could have raised.
  g_unitsMade = 0;
  delete g_classRegistry->CreateObject(16);
  EXPECT_EQ(g_unitsMade, 1);

  // Moving the pointer to another id forgets it under the old one, which
  // keeps its table name but loses its factory.
  ASSERT_EQ(g_classRegistry->Register(500, kUnitName, MakeUnit), nullptr);
  // The pointer now leads to 500 alone; had its old entry stayed complete, two ids would claim the
  // same class.
  EXPECT_EQ(g_classRegistry->FindClassId(kUnitName), 500);
  EXPECT_FALSE(g_classRegistry->HasFactory(16));
  EXPECT_STREQ(g_classRegistry->GetClassNameText(16), "CZNUnit");
  // Another pointer under 500 drops the first pointer's entry.
  static const char other[] = "Other";
  // A null factory is accepted: the id gets its name, but CreateObject returns null for it.
  ASSERT_EQ(g_classRegistry->Register(500, other, nullptr), nullptr);
  EXPECT_EQ(g_classRegistry->FindClassId(kUnitName), kNoClassId);
  EXPECT_STREQ(g_classRegistry->GetClassNameText(500), "Other");
  EXPECT_EQ(g_classRegistry->CreateObject(500), nullptr);
  // Only successful calls count: CHandleObject in SetUp, then 16 once and 500 twice make 4. The
  // three refused calls add nothing.
  EXPECT_EQ(g_classRegistry->GetRegistrationCount(), 4);
}

TEST_F(ClassRegistryTest, FingerprintCoversIdsAndNamesOnly) {
  const uint32_t base = g_classRegistry->GetFingerprint();
  CZNClassRegistry fresh;
  EXPECT_EQ(fresh.GetFingerprint(), base);  // factories do not count
  // Registering a table id sets its pointer and factory but keeps its text, so the hash stays the
  // same.
  ASSERT_EQ(g_classRegistry->Register(16, kUnitName, MakeUnit), nullptr);
  EXPECT_EQ(g_classRegistry->GetFingerprint(), base);
  static const char extra[] = "Extra";
  ASSERT_EQ(g_classRegistry->Register(900, extra, nullptr), nullptr);
  const uint32_t withExtra = g_classRegistry->GetFingerprint();
  EXPECT_NE(withExtra, base);
  // Differs from "Extra" in the last letter only and takes over the same id, so the changed hash
  // must come from the text.
  static const char renamed[] = "Extrb";
  ASSERT_EQ(g_classRegistry->Register(900, renamed, nullptr), nullptr);
  EXPECT_NE(g_classRegistry->GetFingerprint(), withExtra);
}

// Uses no fixture because it creates and destroys the registry itself.
TEST(ClassRegistryLifetime, DestroyTwiceIsHarmless) {
  RegisterPersistentClasses();
  ASSERT_NE(g_classRegistry, nullptr);
  DestroyClassRegistry();
  EXPECT_EQ(g_classRegistry, nullptr);
  DestroyClassRegistry();
  EXPECT_EQ(g_classRegistry, nullptr);
}

}  // namespace
