/*
 * Exercises the formation registry through its public calls: the tests write small XML documents
 * to disk, load them, and look at the answer string, the classes left and the order of their
 * entries. One registry serves a whole test, so the tests that expect several good loads clear it
 * in between. Unit classes come from the rules fixture and are compared by pointer.
 */
#include "game/movement/formation_class.h"

#include <gtest/gtest.h>

#include <string>

#include "game/gameplay/rules_test_support.h"

namespace {

class FormationClassTest : public gameplay_test::RulesTest {
 protected:
  void SetUp() override {
    // Longbow derives from Archer and Archer from Soldier, while Horse stands alone: the ordering
    // test needs both a chain three deep and an unrelated class.
    RulesTest::SetUp();
    LoadClasses({{"Soldier", ""}, {"Archer", "Soldier"}, {"Longbow", "Archer"}, {"Horse", ""}});
  }
  const char* Load(const std::string& body) {
    // An XML document has exactly one root element, so the body's elements are wrapped in one.
    dir.Write("f.xml", "<formations>" + body + "</formations>");
    return forms.Load("f.xml");
  }
  CZNFCRegistry forms;
};

TEST_F(FormationClassTest, ValidClassAndDefaultLoad) {
  // The names mix upper and lower case on purpose, and the unknown attribute "Other" must be
  // ignored rather than fail the load.
  ASSERT_EQ(Load("<default name='Wedge'/>"
                 "<FORMATIONCLASS NAME='Wedge' description='Point first' WIDTH='3' height='-2'"
                 " OffsetFrontLineByY='40' OffsetWingsByX='-7' OffsetWingsByY='9' BonusRange='12'>"
                 "<class Name='Archer' CentralBlock='2' FrontLine='1' Wings='4' Other='9'/></FORMATIONCLASS>"),
            nullptr);
  EXPECT_EQ(forms.GetDefaultName(), "Wedge");
  CZNFormationClass* c = forms.Find("Wedge");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(forms.Find("wedge"), nullptr);  // keys are exact
  EXPECT_EQ(c->description, "Point first");
  EXPECT_EQ(c->width, 3);
  // Only a zero size is refused; a negative height is kept as read.
  EXPECT_EQ(c->height, -2);
  EXPECT_EQ(c->offsetFrontLineByY, 40);
  EXPECT_EQ(c->offsetWingsByX, -7);
  EXPECT_EQ(c->offsetWingsByY, 9);
  EXPECT_EQ(c->bonusRange, 12);
  ASSERT_EQ(c->Entries().size(), 1u);
  EXPECT_EQ(c->Entries()[0]->scriptClass, Class("Archer"));
  EXPECT_EQ(c->Entries()[0]->centralBlock, 2);
  EXPECT_EQ(c->Entries()[0]->frontLine, 1);
  EXPECT_EQ(c->Entries()[0]->wings, 4);
}

// "BonusDefence" writes both pierce and slash, and attributes apply in document order: 30 then
// slash 50 gives 30/50, while slash 50 then 30 gives 30/30. The eleven-digit value first saturates
// at 32 bits and then clamps to 1000.
TEST_F(FormationClassTest, BonusesFollowAttributeOrderAndClamp) {
  struct Case {
    const char* attributes;
    int32_t attack, pierce, slash;
  } cases[] = {
      {"BonusDefence='30' BonusDefenceSlash='50'", 0, 30, 50},
      {"BonusDefenceSlash='50' BonusDefence='30'", 0, 30, 30},
      {"BonusAttack='5000'", 1000, 0, 0},
      {"BonusAttack='-3' BonusDefencePierce='99999999999'", 0, 1000, 0},
      {"BonusAttack='12abc'", 12, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    forms.Clear();
    ASSERT_EQ(Load(std::string("<Default Name='A'/><FormationClass Name='A' ") + c.attributes + "/>"), nullptr);
    CZNFormationClass* f = forms.Find("A");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bonusAttack, c.attack);
    EXPECT_EQ(f->bonusDefencePierce, c.pierce);
    EXPECT_EQ(f->bonusDefenceSlash, c.slash);
  }
}

TEST_F(FormationClassTest, InvalidOrDuplicateClassEmptiesTheRegistry) {
  // A zero width empties the registry; the valid class after it survives.
  EXPECT_EQ(Load("<Default Name='B'/><FormationClass Name='A'/><FormationClass Name='Z' Width='0'/>"
                 "<FormationClass Name='B'/>"),
            nullptr);
  EXPECT_EQ(forms.Count(), 1u);
  EXPECT_NE(forms.Find("B"), nullptr);
  EXPECT_EQ(forms.Find("A"), nullptr);
  forms.Clear();
  // A duplicate at the end leaves nothing: the load fails.
  EXPECT_STREQ(Load("<Default Name='A'/><FormationClass Name='A'/><FormationClass Name='A'/>"), "FORM_BADXML");
  EXPECT_EQ(forms.Count(), 0u);
  // No default, no class, an empty name, a zero height.
  for (const char* body : {"<FormationClass Name='A'/>", "<Default Name='A'/>",
                           "<Default Name='A'/><FormationClass Width='2'/>",
                           "<Default Name='A'/><FormationClass Name='A' Height='0'/>"}) {
    SCOPED_TRACE(body);
    // These loads need no Clear between them, because a failed one leaves neither classes nor a
    // default name, as the next two checks confirm.
    EXPECT_STREQ(Load(body), "FORM_BADXML");
    EXPECT_EQ(forms.Count(), 0u);
    EXPECT_EQ(forms.GetDefaultName(), "");
  }
}

TEST_F(FormationClassTest, DerivedEntriesPrecedeBaseOnesAndUnknownOnesAreDropped) {
  // Longbow and Archer each go in ahead of the first Soldier, and the second Soldier ahead of the
  // first; Horse is related to none and stays last. Ghost, the nameless entry, the negative weight
  // and "Row" are dropped without failing the load.
  ASSERT_EQ(Load("<Default Name='A'/><FormationClass Name='A'>"
                 "<Class Name='Soldier' Wings='1'/><Class Name='Horse'/><Class Name='Longbow'/>"
                 "<Class Name='Ghost'/><Class CentralBlock='1'/><Class Name='Archer' Wings='-1'/>"
                 "<Class Name='Archer' FrontLine='2'/><Class Name='Soldier' Wings='2'/><Row/>"
                 "</FormationClass>"),
            nullptr);
  const auto& e = forms.Find("A")->Entries();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0]->scriptClass, Class("Longbow"));
  EXPECT_EQ(e[1]->scriptClass, Class("Archer"));
  EXPECT_EQ(e[2]->scriptClass, Class("Soldier"));
  EXPECT_EQ(e[2]->wings, 2);  // the later entry of one class comes first
  EXPECT_EQ(e[3]->scriptClass, Class("Soldier"));
  EXPECT_EQ(e[4]->scriptClass, Class("Horse"));
}

TEST_F(FormationClassTest, ReaderErrorsComeOut) {
  // A default and a valid class were already read, yet the reader's error still comes out.
  EXPECT_STREQ(Load("<Default Name='A'/><FormationClass Name='A'/><oops>"), "EXPAT_TAG_MISMATCH");
  EXPECT_NE(forms.Load("missing.xml"), nullptr);
}

}  // namespace
