/*
 * Loads small decor ini files from a test folder and checks what ends up in the global type
 * tables. The fixture writes the entity files and a bitmap, a test writes its own ini text and
 * loads it for a season, and table entries are then compared with the pointers the entity cache
 * returns for the same paths. Several tests load twice, because what survives from the earlier
 * load is part of the behaviour.
 */
#include "game/view/decor_types.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "foundation/random.h"
#include "game/view/entity.h"
#include "game/view/entity_cache.h"
#include "game/view/view_test_support.h"
#include "gfx/bitmap.h"

namespace {

// The tables and the entity cache outlive a test, so the fixture cleans up both in its destructor.
class DecorTypesTest : public ViewFolderTest {
 protected:
  DecorTypesTest() {
    m_dir.Write("assets/decors/t.bmp.tmp", "");
    CBitmap b;
    EXPECT_EQ(b.Create(8, 8, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    EXPECT_EQ(SaveBitmapFile("assets/decors/t.bmp", &b, 1), nullptr);
    // Four cases: a real duration, two animations of duration 0, and one entity with no animation
    // at all.
    Entity("oak", 300);
    Entity("oak_w", 0);
    Entity("rock", -1);
    Entity("still", 0);
    // A fixed seed makes the drawn phases the same on every run.
    m_random.SetSeed(7);
  }
  ~DecorTypesTest() override {
    UnloadAllEntities();
    // The tables point into the cache just emptied. Resetting them also clears loaded, so the next
    // test reads its own ini instead of being skipped for the same season.
    g_decorTypes = DecorTypeTables();
  }
  // An entity file; duration -1: no animation.
  void Entity(const std::string& name, int32_t duration) {
    std::string anim;
    if (duration >= 0)
      anim = "<anim idx=\"1\" frames=\"1\"><frame idx=\"1\" duration=\"" +
             std::to_string(duration) + "\"/></anim>";
    m_dir.Write("assets/decors/" + name + ".ent.xml",
                "<entity name=\"" + name +
                    "\" variations=\"1\"><images><image idx=\"1\" file=\"t.bmp\"/></images>"
                    "<layer idx=\"1\" image=\"1\"/><state idx=\"1\"/>" +
                    anim + "</entity>");
  }
  // Loading a path that is already cached returns the same object, so comparing pointers tells
  // which file a type came from.
  CZNEntity* Loaded(const char* name) {
    CZNEntity* e = nullptr;
    EXPECT_EQ(EntityLoad((std::string("assets/decors/") + name + ".ent.xml").c_str(), &e), nullptr);
    return e;
  }
  void Ini(const std::string& text) { m_dir.Write("assets/decors/decors.ini", text); }
  const char* Load(int32_t season) {
    return LoadDecors("assets/decors/decors.ini", season, &m_random);
  }
  CRandom m_random;
};

// Only Oak has a winter key, and Rock lacks a group and subgroup, so one text covers both the
// season choice and its fallback.
const char kIni[] =
    "[Oak]\nEntity=assets/decors/oak.ent.xml\nEntity_winter=assets/decors/oak_w.ent.xml\n"
    "type=1\nName=Oak tree\nGroup=trees\nSubGroup=broadleaf\n"
    "[Rock]\nEntity=assets/decors/rock.ent.xml\ntype=7\nName=Rock\n";

TEST_F(DecorTypesTest, SeasonPicksItsEntityKeyElseEntity) {
  Ini(kIni);
  // Season 3 looks for "Entity_winter": Oak has it, Rock falls back to "Entity".
  ASSERT_EQ(Load(3), nullptr);
  EXPECT_EQ(g_decorTypes.entities[1], Loaded("oak_w"));
  EXPECT_EQ(g_decorTypes.entities[7], Loaded("rock"));
  // The high byte 0x23 is the sub-cell index and must not affect the lookup; the low byte is type
  // 7.
  EXPECT_EQ(GetDecorEntity(0x2307), Loaded("rock"));
  EXPECT_EQ(g_decorTypes.names[1], "Oak tree");
  EXPECT_EQ(g_decorTypes.groups[1], "trees");
  EXPECT_EQ(g_decorTypes.subgroups[1], "broadleaf");
  EXPECT_EQ(g_decorTypes.listCount, 2);
  EXPECT_EQ(g_decorTypes.list[0], 1);
  EXPECT_EQ(g_decorTypes.list[1], 7);
  // A new season reloads the tables. Oak has no spring key, so type 1 changes from the winter
  // entity to the plain one.
  ASSERT_EQ(Load(1), nullptr);
  EXPECT_EQ(g_decorTypes.entities[1], Loaded("oak"));
}

TEST_F(DecorTypesTest, SameSeasonLoadsOnce) {
  Ini(kIni);
  ASSERT_EQ(Load(0), nullptr);
  Ini("[Other]\nEntity=assets/decors/still.ent.xml\ntype=1\n");
  // The file now says "still", but season 0 is already held, so it is not read and type 1 stays
  // oak.
  ASSERT_EQ(Load(0), nullptr);
  EXPECT_EQ(g_decorTypes.entities[1], Loaded("oak"));
  ASSERT_EQ(Load(2), nullptr);
  EXPECT_EQ(g_decorTypes.entities[1], Loaded("still"));
  // Rock is gone from the new file, so its entity was cleared before reading.
  EXPECT_EQ(g_decorTypes.entities[7], nullptr);
  // A key the new section lacks keeps the earlier text.
  EXPECT_EQ(g_decorTypes.names[1], "Oak tree");
}

TEST_F(DecorTypesTest, OutOfRangeTypesAndBadEntitiesAreSkippedWithAZeroListEntry) {
  Ini(kIni);
  ASSERT_EQ(Load(0), nullptr);
  // One section for each reason to skip: a type below the range, a type above it and an entity
  // file that does not exist. The valid last section shows that loading goes on after them.
  Ini("[Zero]\nEntity=assets/decors/oak.ent.xml\ntype=0\n"
      "[Big]\nEntity=assets/decors/oak.ent.xml\ntype=256\n"
      "[Missing]\nEntity=assets/decors/none.ent.xml\ntype=5\n"
      "[Still]\nEntity=assets/decors/still.ent.xml\ntype=9\n");
  ASSERT_EQ(Load(1), nullptr);
  // Skipped sections count too, so the valid one is at place 3.
  EXPECT_EQ(g_decorTypes.listCount, 4);
  EXPECT_EQ(g_decorTypes.list[0], 0);
  EXPECT_EQ(g_decorTypes.list[1], 0);  // was 7 from the earlier load
  EXPECT_EQ(g_decorTypes.list[2], 0);
  EXPECT_EQ(g_decorTypes.list[3], 9);
  EXPECT_EQ(g_decorTypes.entities[5], nullptr);
  EXPECT_EQ(g_decorTypes.entities[9], Loaded("still"));
  // Types 1 and 7 came from the first load and must not survive the second.
  for (int32_t type : {0, 1, 7}) EXPECT_EQ(g_decorTypes.entities[type], nullptr) << type;
}

TEST_F(DecorTypesTest, PhasesSpanTheFirstAnimationOrAreZero) {
  Ini("[Oak]\nEntity=assets/decors/oak.ent.xml\ntype=1\n"
      "[Still]\nEntity=assets/decors/still.ent.xml\ntype=2\n"
      "[Rock]\nEntity=assets/decors/rock.ent.xml\ntype=3\n");
  ASSERT_EQ(Load(0), nullptr);
  std::set<int32_t> seen;
  for (int32_t p : g_decorTypes.phases[1]) {
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 300);
    seen.insert(p);
  }
  // More than 8 different values among the 64 shows that each phase is drawn separately, not one
  // value repeated.
  EXPECT_GT(seen.size(), 8u);
  // Type 2 has an animation of duration 0 and type 3 has none; both must give zero phases.
  for (int32_t type : {2, 3})
    for (int32_t p : g_decorTypes.phases[type]) EXPECT_EQ(p, 0);
}

TEST_F(DecorTypesTest, MissingFileFailsAndEmptiesTheEntities) {
  Ini(kIni);
  ASSERT_EQ(Load(0), nullptr);
  // Season 3 differs from the loaded season 0, so the call really tries the file and clears the
  // entities before it fails.
  EXPECT_NE(LoadDecors("assets/decors/none.ini", 3, &m_random), nullptr);
  EXPECT_EQ(g_decorTypes.entities[1], nullptr);
  EXPECT_EQ(g_decorTypes.names[1], "Oak tree");
  // The next load is not skipped.
  ASSERT_EQ(Load(3), nullptr);
  EXPECT_EQ(g_decorTypes.entities[1], Loaded("oak_w"));
}

}  // namespace
