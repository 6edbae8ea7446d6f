/*
 * Runs the map objects file in both directions through the test factory. One test imports a file
 * with good and bad elements and checks what stays, one exports, imports and exports again and
 * compares the bytes, and one reads a truncated and an absent file. Each works on real files in
 * the fixture's directory.
 */
#include "game/map/map_objects_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/map/map_objects_test_support.h"

namespace {

// Elements that must be dropped stand among good ones: "Dragon" is no class of the factory, Hut 4
// names settlement 9, which does not exist, id 1024 and player 17 are each one past the limit, and
// "Nothing" is no script class.
const char kFile[] =
    "<mapobject>\r\n"
    "\t<scriptobj class=\"Tree\" num=\"0\" x=\"100\" y=\"100\" hp=\"5\"/>\r\n"
    "\t<scriptobj class=\"Soldier\" num=\"1\" x=\"600\" y=\"50\" hp=\"30\"/>\r\n"
    "\t<scriptobj class=\"Dragon\" num=\"2\" x=\"10\" y=\"10\"/>\r\n"
    "\t<settlement id=\"4\" player=\"3\" classoffirstbuilding=\"Hut\" population=\"7\" name=\"Vil &amp; la\">\r\n"
    "\t\t<scriptobj class=\"Hut\" num=\"3\" x=\"2000\" y=\"2000\" settlement=\"4\"/>\r\n"
    "\t</settlement>\r\n"
    "\t<scriptobj class=\"Hut\" num=\"4\" x=\"3000\" y=\"2000\" settlement=\"9\"/>\r\n"
    "\t<settlement id=\"1024\" player=\"1\" classoffirstbuilding=\"Hut\"/>\r\n"
    "\t<settlement id=\"5\" player=\"17\" classoffirstbuilding=\"Hut\"/>\r\n"
    "\t<settlement id=\"6\" player=\"2\" classoffirstbuilding=\"Nothing\"/>\r\n"
    "\t<group name=\"g\" type=\"1\"><obj num=\"1\"/></group>\r\n"
    "\t<partyunit num=\"1\"/>\r\n"
    "</mapobject>\r\n";

TEST_F(MapObjects, ImportSkipsWhatItCannotMakeAndChecksSettlements) {
  CZNMap* map = NewMap(4096, 4096);
  dir.Write("m.obj.xml", kFile);
  new TestSlotObj(99, 1, 5, 5);  // deleted by the import
  ASSERT_EQ(MapImport(map, "m.obj.xml"), nullptr);
  // Cells are listed row by row: x 100 is in column 0 and x 600 in column 2 of row 0, and (2000,
  // 2000) is in row 7.
  EXPECT_EQ(Summary(map), (std::vector<std::string>{"Tree@100,100", "Soldier@600,50", "Hut@2000,2000"}));
  ASSERT_EQ(factory.settlements.size(), 1u);
  EXPECT_EQ(factory.settlements[0].id, 4);
  EXPECT_EQ(factory.settlements[0].player, 2);
  EXPECT_EQ(factory.settlements[0].population, 7);
}

TEST_F(MapObjects, ExportImportExportGivesEqualBytes) {
  CZNMap* map = NewMap(4096, 4096);
  dir.Write("m.obj.xml", kFile);
  ASSERT_EQ(MapImport(map, "m.obj.xml"), nullptr);
  ASSERT_EQ(ExportObjects(map, "out1.xml"), nullptr);
  std::string first = dir.Read("out1.xml");
  EXPECT_EQ(first.substr(0, 14), "\t<mapobject>\r\n");
  EXPECT_NE(first.find("\t<settlement\r\n\t\tid=\"4\"\r\n\t\tplayer=\"3\""), std::string::npos);
  EXPECT_NE(first.find("\t\t<scriptobj\r\n\t\t\tclass=\"Hut\""), std::string::npos);
  EXPECT_EQ(first.find("Dragon"), std::string::npos);
  // Both imports share the factory. Without clearing, settlement 4 would be recorded twice and
  // written twice.
  factory.settlements.clear();
  factory.settlementIds.clear();
  CZNMap* again = NewMap(4096, 4096);
  ASSERT_EQ(MapImport(again, "out1.xml"), nullptr);
  ASSERT_EQ(ExportObjects(again, "out2.xml"), nullptr);
  // Export numbers from 0 in writing order, so the Hut, number 3 in the source file, becomes 2 in
  // both outputs.
  EXPECT_EQ(dir.Read("out2.xml"), first);
  EXPECT_FALSE(dir.Exists("out2.xml.tmp"));
}

TEST_F(MapObjects, BrokenFileKeepsWhatWasRead) {
  CZNMap* map = NewMap(4096, 4096);
  // The text ends inside the second tag; the first Tree is complete by then and stays.
  dir.Write("bad.xml", "<mapobject><scriptobj class=\"Tree\" num=\"0\" x=\"1\" y=\"1\"/><scriptobj");
  EXPECT_STREQ(MapImport(map, "bad.xml"), "EXPAT_UNCLOSED_TOKEN");
  EXPECT_EQ(Summary(map).size(), 1u);
  EXPECT_STREQ(MapImport(map, "absent.xml"), "FILENOTFOUND");
}

}  // namespace
