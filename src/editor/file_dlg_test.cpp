/*
 * Checks three things with real files: how a folder's packs are listed, which typed names are
 * accepted, and how maps are imported from another pack. The import tests first mount a
 * destination pack as the current game, because the import copies into its map folder. A null
 * result means success.
 */
#include "editor/file_dlg.h"

#include <gtest/gtest.h>

#include "game/shell/game_mount_test_support.h"
#include "game/shell/game_test_pack.h"

namespace {

class FileDialogTest : public MountedFilesTest {
 protected:
  void SetUp() override {
    MountedFilesTest::SetUp();
    // Makes the Scenarios folder exist before a test writes packs into it.
    dir.Write("Scenarios/.keep", "");
  }
};

TEST_F(FileDialogTest, ListsPacksByNameWithoutTheirExtension) {
  for (const char* f : {"A.BFHP", "b.txt", "noext", "c.bfhp", "Zed.bfhp", "x.bfhpx"}) dir.Write(std::string("scn/") + f, "x");
  // A folder with a matching extension must stay out of the list, as must "x.bfhpx", whose
  // extension only starts with the right letters. "Zed" sorts before "c" because the order is by
  // character code, capitals first.
  dir.Write("scn/folder.bfhp/inside", "x");
  EXPECT_EQ(ListPackNames("scn/", "bfhp"), (std::vector<std::string>{"A", "Zed", "c"}));
  EXPECT_EQ(ListPackNames("scn", "BFHP"), (std::vector<std::string>{"A", "Zed", "c"}));
  EXPECT_TRUE(ListPackNames("missing/", "bfhp").empty());
}

TEST_F(FileDialogTest, ATypedNameIsOnePathElement) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"t1", true},   {"My map 2", true}, {"", false},      {"/", false},      {"a/b", false},
               {"a\\b", false}, {"c:", false},     {"..", false},    {".", false},      {"tab\there", false},
               {"\x7f", false}, {"..x", true},     {"caf\xc3\xa9", true}};
  // Only a whole name of dots is refused, so "..x" passes. The bytes above 0x7f in the last case
  // must not be taken for control characters.
  for (const Case& c : cases) EXPECT_EQ(IsValidTypedName(c.name), c.ok) << c.name;
}

TEST_F(FileDialogTest, ImportedMapsTakeTheNumbersAfterTheHighest) {
  ASSERT_EQ(WriteTestGamePack("Scenarios/dst.bfhp", {{"Maps/1/map.xml", "<map name=\"one\"/>"},
                                                     {"Maps/2/map.xml", "<map name=\"two\"/>"},
                                                     {"Maps/7/map.xml", "<map name=\"seven\"/>"}}),
            nullptr);
  ASSERT_EQ(WriteTestGamePack("Scenarios/src.bfhp", {{"Maps/a/map.xml", "<map name=\"A\"/>"},
                                                     {"Maps/a/sub/deep.txt", "deep"},
                                                     {"Maps/b/map.xml", "<map name=\"B\"/>"}}),
            nullptr);
  ASSERT_EQ(MountCurrentGame("Scenarios/dst"), nullptr);
  // Numbering goes on from the highest folder, 7, and not from the count, 3: a becomes 8, b
  // becomes 9, and the gap from 3 to 6 stays.
  ASSERT_EQ(ImportMapsFromPack("src", 0), nullptr);
  MapList maps;
  ASSERT_EQ(EnumerateMaps("CurrentGame/Maps/", &maps), nullptr);
  EXPECT_EQ(maps, (MapList{{"1", "one"}, {"2", "two"}, {"7", "seven"}, {"8", "A"}, {"9", "B"}}));
  EXPECT_TRUE(FileExists("CurrentGame/Maps/8/sub/deep.txt"));
  // The source is unmounted again.
  EXPECT_FALSE(FileExists("Temp2398/Maps/a/map.xml"));
}

TEST_F(FileDialogTest, ImportErrors) {
  ASSERT_EQ(WriteTestGamePack("Scenarios/dst.bfhp", {{"Maps/1/map.xml", "<map name=\"one\"/>"}}), nullptr);
  dir.Write("Scenarios/junk.bfhp", "not a pack at all");
  ASSERT_EQ(MountCurrentGame("Scenarios/dst"), nullptr);
  EXPECT_EQ(ImportMapsFromPack("", 0), ERR_BADPARAMS);
  EXPECT_EQ(ImportMapsFromPack("../dst", 0), ERR_ACCESSDENIED);
  EXPECT_NE(ImportMapsFromPack("missing", 0), nullptr);
  EXPECT_NE(ImportMapsFromPack("missing", 1), nullptr);
  EXPECT_NE(ImportMapsFromPack("junk", 0), nullptr);
  MapList maps;
  ASSERT_EQ(EnumerateMaps("CurrentGame/Maps/", &maps), nullptr);
  // None of the failed imports may leave a map folder behind.
  EXPECT_EQ(maps.size(), 1u);
}

}  // namespace
