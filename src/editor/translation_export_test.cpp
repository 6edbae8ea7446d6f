// The translation export: the tables it writes, the names table's bytes,
// a rerun replacing the language folder and refused languages.
#include "editor/translation_export.h"

#include <gtest/gtest.h>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/scriptapi/debug_commands.h"
#include "testsupport/temp_dir.h"

namespace {

// One actor and one phrase; the tests look for its text, "hello", in the written tables.
const char kConv[] =
    "<conversation name='t' startup='cycle'><actor name='A'/>"
    "<phrase label='a' text='hello' actor='A' followup='end'/></conversation>";

// Runs the export on real files in a temporary folder. The exporter uses relative paths such as
// "CurrentGame/" and "local/", so the working directory has to be that folder.
class TranslationExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    // The sink is a plain callback without captures, so the vector travels through the user
    // pointer.
    SetDebugPrintSink([](const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
                      &printed);
    // "local" must exist beforehand, because MakePath doesn't create the first component of a
    // path.
    dir.Write("local/.keep", "");
    dir.Write("CurrentGame/conversations/talk.conv.xml", kConv);
    // This file and the next must be left out: one is a bare suffix, the other lacks ".conv".
    dir.Write("CurrentGame/conversations/.conv.xml", kConv);
    dir.Write("CurrentGame/conversations/other.xml", kConv);
    dir.Write("CurrentGame/Notes.xml", "<notes><note id='a' text='Find the key'/></notes>");
    // Two objects share a name, one has none, one has an empty name, and the last element isn't a
    // scriptobj. Only the first two should yield entries.
    dir.Write("CurrentGame/maps/m1/map.obj.xml",
              "<mapobject>"
              "<scriptobj class='Hut' display_name=\"Old \\'Hut\\'\"/>"
              "<scriptobj class='Hut' display_name=\"Old \\'Hut\\'\"/>"
              "<scriptobj class='Tree'/>"
              "<scriptobj class='Rock' display_name=''/>"
              "<decor display_name='not an object'/>"
              "</mapobject>");
    dir.Write("CurrentGame/maps/m1/conversations/local.conv.xml", kConv);
    dir.Write("CurrentGame/ItemsCustom.xml", "<items/>");
  }
  void TearDown() override {
    // The sink holds a pointer to the printed member, so it is detached before the fixture is
    // destroyed.
    SetDebugPrintSink(nullptr, nullptr);
    FileMountTableFree();
    FileHooksReset();
  }
  TempDir dir;
  // Declared after dir because it needs its path. Members are destroyed in reverse order, so this
  // one goes before the folder it points into.
  ScopedChdir cd{dir.Path()};
  std::vector<std::string> printed;
};

TEST_F(TranslationExportTest, WritesEveryTable) {
  ASSERT_EQ(ExportTranslationTablesFor("adventures/quest", "de"), nullptr);
  const std::string out = "local/adventures/quest/de/";
  EXPECT_TRUE(dir.Exists(out + "conversations/talk.conv.xml"));
  EXPECT_FALSE(dir.Exists(out + "conversations/.conv.xml")) << "a bare suffix is no conversation";
  EXPECT_FALSE(dir.Exists(out + "conversations/other.xml"));
  EXPECT_NE(dir.Read(out + "conversations/talk.conv.xml").find("hello"), std::string::npos);
  EXPECT_NE(dir.Read(out + "conversations/talk.conv.xml").find("LocalGameData/conversations/"), std::string::npos);
  EXPECT_NE(dir.Read(out + "maps/m1/conversations/local.conv.xml").find("LocalMapData/conversations/"),
            std::string::npos);
  EXPECT_NE(dir.Read(out + "Notes.xml").find("Find the key"), std::string::npos);
  EXPECT_TRUE(dir.Exists(out + "ItemsCustom.xml"));
  // Compares the exact bytes, tabs and CRLF included. The shared name appears twice because equal
  // names aren't merged, and its quotes come out escaped as they were in the map file.
  EXPECT_EQ(dir.Read(out + "maps/m1/names.xml"),
            "\t<translationtable>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"Old \\'Hut\\'\"\r\n\t\t\tresult=\"\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"Old \\'Hut\\'\"\r\n\t\t\tresult=\"\"/>\r\n"
            "\t</translationtable>\r\n");
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.back(), "Game translation tables are written to 'local/adventures/quest/de/'");
}

// Uses the game folder with a trailing slash, where the test above goes without, so both spellings
// are covered.
TEST_F(TranslationExportTest, ARerunReplacesTheLanguageFolder) {
  ASSERT_EQ(ExportTranslationTablesFor("adventures/quest/", "de"), nullptr);
  dir.Write("local/adventures/quest/de/stale.xml", "old");
  dir.Write("local/adventures/quest/fr/keep.xml", "other language");
  // With the source gone, the second run can't write this table again, so a Notes.xml in the
  // output could only be left over from the first.
  std::remove((dir.Path() + "/CurrentGame/Notes.xml").c_str());
  ASSERT_EQ(ExportTranslationTablesFor("adventures/quest/", "de"), nullptr);
  EXPECT_FALSE(dir.Exists("local/adventures/quest/de/stale.xml"));
  EXPECT_FALSE(dir.Exists("local/adventures/quest/de/Notes.xml"));
  EXPECT_TRUE(dir.Exists("local/adventures/quest/de/conversations/talk.conv.xml"));
  // Only the exported language's folder is replaced; its neighbour stays.
  EXPECT_TRUE(dir.Exists("local/adventures/quest/fr/keep.xml"));
}

TEST_F(TranslationExportTest, NoMapsNoItemTable) {
  ASSERT_EQ(ExportTranslationTablesFor("packs/x", "en"), nullptr);
  // The fixture has the map m1, so the item table is expected here. The second half repeats the
  // export in a folder without maps.
  EXPECT_TRUE(dir.Exists("local/packs/x/en/ItemsCustom.xml"));
  TempDir bare;
  // Nested inside the fixture's directory change, and undone before the bare folder is destroyed.
  ScopedChdir other(bare.Path());
  bare.Write("local/.keep", "");
  bare.Write("CurrentGame/Notes.xml", "<notes/>");
  ASSERT_EQ(ExportTranslationTablesFor("packs/x", "en"), nullptr);
  // The maps folder is made even when there is no map to fill it.
  EXPECT_TRUE(bare.Exists("local/packs/x/en/maps"));
  EXPECT_FALSE(bare.Exists("local/packs/x/en/ItemsCustom.xml"));
}

TEST_F(TranslationExportTest, BadLanguagesDeleteNothing) {
  // A good export first, so that there is something to lose if a refused language still reached
  // the deletion.
  ASSERT_EQ(ExportTranslationTablesFor("packs/x", "de"), nullptr);
  for (const char* language : {"", "..", "de/..", "a b", "x\\y", "../../etc", "de:"}) {
    EXPECT_STREQ(ExportTranslationTablesFor("packs/x", language), "BADPARAMS") << language;
  }
  EXPECT_STREQ(ExportTranslationTablesFor("packs/x", nullptr), "BADPARAMS");
  EXPECT_EQ(CheckExportLanguage("pt-BR_2"), nullptr);
  EXPECT_TRUE(dir.Exists("local/packs/x/de/conversations/talk.conv.xml"));
  // The language is fine here; the refusal comes from the check on the finished output path.
  EXPECT_STREQ(ExportTranslationTablesFor("../outside", "de"), "ACCESSDENIED");
}

TEST_F(TranslationExportTest, MakePathMakesEveryLevel) {
  EXPECT_STREQ(MakePath("local/a/b/c"), nullptr);
  EXPECT_TRUE(dir.Exists("local/a/b/c"));
  EXPECT_EQ(MakePath("local/a/b/c/"), nullptr) << "existing folders are kept";
  // The first component is missing, so making "a" inside it has to fail.
  EXPECT_NE(MakePath("nothere/a"), nullptr);
}

}  // namespace
