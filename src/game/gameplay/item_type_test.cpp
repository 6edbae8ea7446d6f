/*
 * Drives the item type reader, its lookups and its writers through real files in the fixture's
 * folder. A test gives Load the elements of an items file, then checks the parsed types, the
 * compiled-script registry and the log, since the reader reports its complaints there while Load
 * still returns null. The fixture's own list serves the single-list tests; the override test fills
 * the two program-wide lists, which TearDown must delete so that the next test starts without
 * them. The writer test compares exact bytes, then loads the written file into a second list.
 */
#include "game/gameplay/item_type.h"

#include <gtest/gtest.h>

#include <string>

#include "game/gameplay/rules_test_support.h"
#include "script/compiled_script_registry.h"

namespace {

class ItemTypeTest : public gameplay_test::RulesTest {
 protected:
  // The program-wide lists go first, while what the base fixture set up still stands; the base
  // teardown follows. The member list outlives both steps, as it is destroyed with the fixture
  // object.
  void TearDown() override {
    FreeItemTypeLists();
    RulesTest::TearDown();
  }
  // Wraps the body in the root element, so a test passes just the elements inside it. The file
  // name matters: one ending in "itemsCustom.xml" makes the list load its custom translation table
  // too. A second call with the same name overwrites the earlier file.
  const char* Load(CZNItemTypeList* list, const std::string& body, const char* file = "items.xml") {
    dir.Write(file, "<items>" + body + "</items>");
    return list->Load(file);
  }
  CZNItemTypeList list;
};

TEST_F(ItemTypeTest, ReadsTypesAndCompilesUseScriptsByTarget) {
  dir.Write("scripts/heal.vs", "{ ItemUsed(1); }");
  // One item sets every attribute and takes its script from a file; the others vary target and
  // script. Spellings differ on purpose: "oBjEcT" must match, while "Target" is no known kind and
  // must give the invalid target 3.
  ASSERT_EQ(Load(&list,
                 "<item id='draught' type='potion' image='none.bmp' sound='gulp' description='Heals'"
                 " level='2' usecount='3' vs_file='scripts/heal.vs' important='YES' cursed='-1'>"
                 "<bonus health='10' attack='1' maxattack='2' defense_slash='3' defense_pierce='4'"
                 " level='5' experience='6'/></item>"
                 "<item id='point' usescript='{ }' scripttarget='location'/>"
                 "<item id='obj' usescript='{ }' scripttarget='oBjEcT'/>"
                 "<item id='bad' usescript='{ }' scripttarget='Target'/>"
                 "<item id='broken' usescript='{ oops( }'/>"
                 "<item id='plain'/>"),
            nullptr);
  ASSERT_EQ(list.Count(), 6);
  CZNItemType* d = list.FindByName("draught");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->index, 1);
  EXPECT_EQ(d->sound, "gulp");
  EXPECT_EQ(d->description, "Heals");
  EXPECT_EQ(d->level, 2);
  EXPECT_EQ(d->usecount, 3);
  // "YES" is read as 1, whatever its case, while cursed keeps its number, here -1.
  EXPECT_EQ(d->important, 1);
  EXPECT_EQ(d->cursed, -1);
  EXPECT_EQ(d->usescript, "{ ItemUsed(1); }");
  // Packs the seven bonuses into one number, so a value stored in the wrong field changes the sum:
  // 10 + 1*10 + 2*100 + 3*1000 + 4*10000 + 5*100000 + 6*1000000 = 6543220. Health is 10, so it
  // shares the tens digit with attack, giving the 2.
  EXPECT_EQ(d->bonusHealth + d->bonusAttack * 10 + d->bonusMaxAttack * 100 + d->bonusDefenseSlash * 1000 +
                d->bonusDefensePierce * 10000 + d->bonusLevel * 100000 + d->bonusExperience * 1000000,
            6543220);
  // The loop uses the signature as a yes or no: non-null means that the registry must hold a
  // script under the item's id, null that it must hold none.
  struct Case {
    const char* id;
    int32_t target;
    int32_t compiled;
    const char* signature;
  } cases[] = {
      {"point", 1, 1, "void, Obj owner, point target"},
      {"obj", 2, 1, "void, Obj owner, Obj target"},
      {"bad", 3, 0, nullptr},
      {"broken", 0, 0, nullptr},
      {"plain", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CZNItemType* t = list.FindByName(c.id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->scripttarget, c.target);
    EXPECT_EQ(t->compiled, c.compiled);
    EXPECT_EQ(g_scriptRegistry->FindCompiledScript(c.id) != nullptr, c.signature != nullptr);
  }
  EXPECT_EQ(d->compiled, 0);  // ItemUsed is not registered in this host
  EXPECT_EQ(list.GetLastIndex(), 6);
  // Neither the script that fails to compile nor the image that was never written stops the load;
  // both leave a line in the log.
  const std::string log = LogText();
  EXPECT_NE(log.find("Compilation failed for script { oops( }"), std::string::npos);
  EXPECT_NE(log.find("can't load Item image"), std::string::npos);
}

TEST_F(ItemTypeTest, ReaderMessages) {
  // Each piece provokes a complaint, and Load must still return null. Start tags are recognized in
  // any case, but an end tag spelled "Item" does not finish its item, which the checks on "c" and
  // "d" below rely on. The file s/idle.vs is not written here, so the fixture's folder must
  // already hold it.
  ASSERT_EQ(Load(&list,
                 "<item id='a' usescript='x' vs_file='s/idle.vs'><bonus><bonus/></bonus><item id='inner'/></item>"
                 "<bonus/><weird/>"
                 "<item id='b'><Bonus></Bonus></item>"
                 "<Item id='c'></Item><item id='d'></item>"),
            nullptr);
  const std::string log = LogText();
  for (const char* message :
       {"Both usescript and vs_file specified for item a", "nested bonus tags not allowed!",
        "Nested Item tags not allowed!!!", "bonus tags can occur only inside Item tags!",
        "Unrecognized tag in Items reader: <weird>", "bonus tag not closed!"}) {
    EXPECT_NE(log.find(message), std::string::npos) << message;
  }
  EXPECT_EQ(list.FindByName("a")->usescript, "// void, Obj this\n{ }\n");  // vs_file wins
  // "c" was not completed by its "Item" end: "d" started inside it and
  // d's end tag completed c.
  EXPECT_NE(list.FindByName("c"), nullptr);
  EXPECT_EQ(list.FindByName("d"), nullptr);
  EXPECT_EQ(list.FindByName("inner"), nullptr);
  // One complaint is for "inner" inside "a", the other for "d" inside the still open "c".
  EXPECT_EQ(Count(log, "Nested Item tags not allowed!!!"), 2u);
}

TEST_F(ItemTypeTest, ScriptFilesStayInTheGameFolders) {
  // Covers a path that climbs out of the folder and an absolute one. Each refusal is logged once,
  // and the type keeps what it had: "a" its inline script, "b" an empty one.
  ASSERT_EQ(Load(&list, "<item id='a' usescript='{ }' vs_file='../outside.vs'/>"
                        "<item id='b' vs_file='/etc/passwd'/>"),
            nullptr);
  EXPECT_EQ(list.FindByName("a")->usescript, "{ }");
  EXPECT_EQ(list.FindByName("b")->usescript, "");
  EXPECT_EQ(Count(LogText(), "ACCESSDENIED"), 2u);
}

TEST_F(ItemTypeTest, EqualIdsFindTheFirstAndCustomOverridesStandard) {
  ASSERT_EQ(Load(StandardItemTypes(), "<item id='sword' usecount='1'/><item id='sword' usecount='2'/>"
                                      "<item id='axe'/>"),
            nullptr);
  EXPECT_EQ(StandardItemTypes()->FindByName("sword")->usecount, 1);
  // FindIndex counts from 0 and counts the duplicate too: sword 0, sword 1, axe 2.
  EXPECT_EQ(StandardItemTypes()->FindIndex("axe"), 2);
  EXPECT_EQ(StandardItemTypes()->FindIndex("Axe"), -1);
  EXPECT_EQ(FindItemType("sword")->usecount, 1);
  ASSERT_EQ(Load(CustomItemTypes(), "<item id='sword' usecount='9'/><item id='bow'/>", "itemsCustom.xml"), nullptr);
  EXPECT_EQ(FindItemType("sword")->usecount, 9);
  EXPECT_EQ(FindItemType("axe"), StandardItemTypes()->FindByName("axe"));
  EXPECT_EQ(FindItemType("nothing"), nullptr);
  // The editor's combined list before and after the overrides are marked.
  EXPECT_STREQ(ItemTypeNameAt(1), "sword");
  EXPECT_EQ(ItemTypeNameAt(0), nullptr);
  // Before marking, every custom type still has listed 1, so nothing is left out: sword, sword,
  // axe, then the custom sword and bow, which puts bow at 5.
  EXPECT_STREQ(ItemTypeNameAt(5), "bow");
  // The custom sword gets listed 0 because the standard list holds its id, and both standard
  // swords drop out. What remains is axe 1, custom sword 2, bow 3.
  CustomItemTypes()->MarkOverrides(*StandardItemTypes());
  EXPECT_STREQ(ItemTypeNameAt(1), "axe");
  EXPECT_STREQ(ItemTypeNameAt(3), "bow");
  EXPECT_EQ(ItemTypeNameAt(4), nullptr);
  EXPECT_EQ(IndexOfItemType(CustomItemTypes()->FindByName("bow")), 3);
  // The fixture's list is empty here, so FindByName gives null, and a null type has position 0.
  EXPECT_EQ(IndexOfItemType(list.FindByName("x")), 0);
}

TEST_F(ItemTypeTest, WritesExactBytesAndReadsThemBack) {
  dir.Write("use.vs", "{ }");
  // The description carries escaped quotes to show that the source text survives the round trip.
  // The script comes from a file, but the writer puts its text into usescript and writes no
  // vs_file.
  ASSERT_EQ(Load(&list, "<item id='ring' image='r.bmp' level='3' description=\"A \\'ring\\'\" usecount='1'"
                        " vs_file='use.vs' scripttarget='Object' important='yes' cursed='2'>"
                        "<bonus attack='4'/></item><item id='stone' sound='s'/>"),
            nullptr);
  ASSERT_EQ(list.WriteXml("out.xml"), nullptr);
  const std::string expected =
      "\t<items>\r\n"
      "\t\t<item\r\n\t\t\tid=\"ring\"\r\n\t\t\timage=\"r.bmp\"\r\n\t\t\tsound=\"\"\r\n\t\t\tlevel=\"3\"\r\n"
      "\t\t\tdescription=\"A \\'ring\\'\"\r\n\t\t\tusecount=\"1\"\r\n\t\t\tusescript=\"{ }\"\r\n"
      "\t\t\tscripttarget=\"Object\"\r\n\t\t\timportant=\"yes\"\r\n\t\t\tcursed=\"2\">\r\n"
      "\t\t\t<bonus\r\n\t\t\t\thealth=\"0\"\r\n\t\t\t\tattack=\"4\"\r\n\t\t\t\tmaxattack=\"0\"\r\n"
      "\t\t\t\tdefense_slash=\"0\"\r\n\t\t\t\tdefense_pierce=\"0\"\r\n\t\t\t\tlevel=\"0\"\r\n"
      "\t\t\t\texperience=\"0\"/>\r\n"
      "\t\t</item>\r\n"
      "\t\t<item\r\n\t\t\tid=\"stone\"\r\n\t\t\timage=\"\"\r\n\t\t\tsound=\"s\"\r\n\t\t\tlevel=\"0\"\r\n"
      "\t\t\tdescription=\"\"\r\n\t\t\tusecount=\"0\"\r\n\t\t\tusescript=\"\"\r\n"
      "\t\t\tscripttarget=\"None\"\r\n\t\t\timportant=\"no\"\r\n\t\t\tcursed=\"0\">\r\n"
      "\t\t\t<bonus\r\n\t\t\t\thealth=\"0\"\r\n\t\t\t\tattack=\"0\"\r\n\t\t\t\tmaxattack=\"0\"\r\n"
      "\t\t\t\tdefense_slash=\"0\"\r\n\t\t\t\tdefense_pierce=\"0\"\r\n\t\t\t\tlevel=\"0\"\r\n"
      "\t\t\t\texperience=\"0\"/>\r\n"
      "\t\t</item>\r\n"
      "\t</items>\r\n";
  // Compares every tab and CRLF, so any change of layout or attribute order in WriteXml must be
  // matched in the expected text.
  EXPECT_EQ(dir.Read("out.xml"), expected);
  // The temporary file must have been renamed over the target, not left beside it.
  EXPECT_FALSE(dir.Exists("out.xml.tmp"));
  ASSERT_EQ(list.WriteTranslations("tr.xml"), nullptr);
  // Each type gives two entries, its id and then its description. The stone has no description and
  // still gets an entry with an empty text.
  EXPECT_EQ(dir.Read("tr.xml"),
            "\t<translationtable>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"ring\"\r\n\t\t\tresult=\"\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"A \\'ring\\'\"\r\n\t\t\tresult=\"\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"stone\"\r\n\t\t\tresult=\"\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"\"\r\n\t\t\tresult=\"\"/>\r\n"
            "\t</translationtable>\r\n");
  // A separate list reads the file back, so the original stays available for a field by field
  // comparison.
  CZNItemTypeList back;
  ASSERT_EQ(back.Load("out.xml"), nullptr);
  ASSERT_EQ(back.Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const CZNItemType* a = list.GetAt(i);
    const CZNItemType* b = back.GetAt(i);
    EXPECT_EQ(a->id, b->id);
    EXPECT_EQ(a->image, b->image);
    EXPECT_EQ(a->sound, b->sound);
    // Compares the description as the file gives it, which is what the writer puts out, rather
    // than the translated one.
    EXPECT_EQ(a->sourceDescription, b->sourceDescription);
    EXPECT_EQ(a->level, b->level);
    EXPECT_EQ(a->usecount, b->usecount);
    EXPECT_EQ(a->usescript, b->usescript);
    EXPECT_EQ(a->scripttarget, b->scripttarget);
    EXPECT_EQ(a->important, b->important);
    EXPECT_EQ(a->cursed, b->cursed);
    EXPECT_EQ(a->bonusAttack, b->bonusAttack);
    EXPECT_EQ(a->compiled, b->compiled);
    EXPECT_EQ(a->index, b->index);
  }
  // A write into a folder that does not exist fails and leaves nothing.
  EXPECT_NE(list.WriteXml("nofolder/out.xml"), nullptr);
}

TEST_F(ItemTypeTest, MissingFileEmptiesTheList) {
  ASSERT_EQ(Load(&list, "<item id='a'/>"), nullptr);
  // The list is emptied before the file is opened, so a failed load does not keep the types of the
  // previous one.
  EXPECT_NE(list.Load("missing.xml"), nullptr);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetLastIndex(), 0);
  // The item is never closed, which makes the document malformed. Its start alone does not put it
  // in the list, so the count stays 0.
  EXPECT_NE(Load(&list, "<item id='a'>"), nullptr);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace

namespace {

// A copy carries every field; an appended type is numbered after the last;
// a taken type leaves the list without being deleted.
TEST_F(ItemTypeTest, CopyAppendAndTake) {
  ASSERT_EQ(Load(&list, "<item id='ring' usecount='4' scripttarget='Object' important='yes'>"
                        "<bonus attack='3' level='2'/></item><item id='stone'/>"),
            nullptr);
  CZNItemType* ring = list.FindByName("ring");
  ASSERT_NE(ring, nullptr);
  // Allocated with new because Append hands it to the list, which deletes it later.
  auto* copy = new CZNItemType();
  copy->CopyFrom(*ring);
  EXPECT_EQ(copy->id, "ring");
  EXPECT_EQ(copy->usecount, 4);
  EXPECT_EQ(copy->scripttarget, kItemTargetObject);
  EXPECT_EQ(copy->important, 1);
  EXPECT_EQ(copy->bonusAttack, 3);
  EXPECT_EQ(copy->bonusLevel, 2);
  list.Append(copy);
  // The loaded types have the indexes 1 and 2, so the appended copy gets 3.
  EXPECT_EQ(copy->index, 3);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Take(ring));
  // The second call finds nothing to remove and reports false without touching the other types.
  EXPECT_FALSE(list.Take(ring));
  EXPECT_EQ(list.Count(), 2);
  // Both types have the id "ring"; with the first one gone, the lookup reaches the copy.
  EXPECT_EQ(list.FindByName("ring"), copy);
  // Take gave ownership back to the test, so the type must be deleted here. The copy stays with
  // the list.
  delete ring;
  EXPECT_STREQ(ItemScriptSignature(kItemTargetLocation), "void, Obj owner, point target");
  // A value outside the enum gives the error text instead of a null pointer.
  EXPECT_STREQ(ItemScriptSignature(99), "!error!");
}

}  // namespace
