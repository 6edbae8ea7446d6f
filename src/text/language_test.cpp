/*
 * Runs language selection and the local folder mounts against a small installation written to a
 * temporary folder. The fixture makes that folder the current one, mounts the operating system's
 * files and registers a hook whose answer a test can change at will. The code under test keeps its
 * state in globals, so each test ends by releasing them; otherwise the list and choice of one test
 * would leak into the next. Most checks go through FileExists on the mounted prefixes, which shows
 * where a prefix really leads.
 */
#include "text/language.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "storage/mount_lines.h"
#include "foundation/os_file_service.h"
#include "foundation/translation_table.h"
#include "persist/persist_stream_binary.h"
#include "testsupport/temp_dir.h"

namespace {

// One entry is enough to tell a loaded table from an empty one: "Hello" becomes "Hallo".
const char kTable[] =
    "<?xml version=\"1.0\"?>\n<TranslationTable>\n"
    "<TranslationTableEntry text=\"Hello\" result=\"Hallo\"/>\n</TranslationTable>\n";

// What the hook returns. Tests assign it directly, without registering the hook again.
const char* g_gameFolder = nullptr;
const char* GameFolder() { return g_gameFolder; }

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("local/English/fonts/ui12.apf", "font");
    dir.Write("local/English/game.loc.xml", kTable);
    dir.Write("local/German/game.loc.xml", kTable);  // no fonts of its own
    dir.Write("local/fonts/common.apf", "font");
    dir.Write("local/readme.txt", "not a language");
    dir.Write("logs/keep.txt", "");
    // From here on relative paths such as "local/" lead into the temporary folder.
    chdir = std::make_unique<ScopedChdir>(dir.Path());
    FileMountTableInit(16);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    g_gameFolder = nullptr;
    SetRunningGameFolderHook(GameFolder);
  }
  void TearDown() override {
    // Must come before the mount table is freed, because it still unmounts prefixes.
    ReleaseLanguageFolders();
    SetRunningGameFolderHook(nullptr);
    FileMountTableFree();
    // Leaves the folder before dir is destroyed.
    chdir.reset();
  }
  TempDir dir;
  std::unique_ptr<ScopedChdir> chdir;
};

TEST_F(LanguageTest, FindsTheLanguageFolderByNameIgnoringCase) {
  ASSERT_TRUE(FindLanguageFonts("ENGLISH"));
  // Every folder under "local/" counts, the common "fonts" folder included.
  ASSERT_EQ(g_languageSettings.languages.size(), 3u);
  // Names are stored in lower case although the folders are "English" and "German". The positions
  // matter: the save test below counts on german being 2.
  EXPECT_EQ(g_languageSettings.languages[0], "english");
  EXPECT_EQ(g_languageSettings.languages[1], "fonts");
  EXPECT_EQ(g_languageSettings.languages[2], "german");
  EXPECT_EQ(g_languageSettings.currentLanguage, 0);
  EXPECT_STREQ(GetCurrentLanguage(), "english");
  EXPECT_TRUE(FileExists("fonts/UI12.apf"));  // "fonts/" is the language's fonts folder
  // common.apf exists in "local/fonts/" alone, so its absence proves that the language's own
  // folder is mounted.
  EXPECT_FALSE(FileExists("fonts/common.apf"));
  ASSERT_NE(g_gameTranslation, nullptr);
  EXPECT_TRUE(g_gameTranslation->IsLoaded());
  EXPECT_EQ(g_gameTranslation->Translate("Hello"), "Hallo");
}

// Null and unknown names are turned down before the choice or the mounts are touched.
TEST_F(LanguageTest, UnknownNameChangesNothing) {
  ASSERT_TRUE(FindLanguageFonts("english"));
  EXPECT_FALSE(FindLanguageFonts("klingon"));
  EXPECT_FALSE(FindLanguageFonts(nullptr));
  EXPECT_STREQ(GetCurrentLanguage(), "english");
  EXPECT_TRUE(FileExists("fonts/ui12.apf"));
}

TEST_F(LanguageTest, LanguageWithoutFontsUsesTheCommonFontsFolder) {
  ASSERT_TRUE(FindLanguageFonts("German"));
  EXPECT_STREQ(GetCurrentLanguage(), "german");
  EXPECT_TRUE(FileExists("fonts/common.apf"));
  EXPECT_FALSE(FileExists("fonts/ui12.apf"));
  ASSERT_TRUE(FindLanguageFonts("english"));  // selecting again remounts
  EXPECT_TRUE(FileExists("fonts/ui12.apf"));
}

TEST_F(LanguageTest, MountsTheGamesLocalFolders) {
  dir.Write("games/g1/local/english/notes.xml", "<notes/>");
  dir.Write("games/g1/local/english/adventure.loc.xml", kTable);
  dir.Write("games/g1/local/english/maps/m1/data.txt", "map text");
  ASSERT_EQ(MountTranslated("CurrentGame/", "games/g1/"), nullptr);
  ASSERT_TRUE(FindLanguageFonts("english"));
  // The file exists, but localFolderFound is still false, and LoadLocalizedXml returns null on
  // that alone.
  EXPECT_EQ(LoadLocalizedXml("LocalGameData/adventure.loc.xml"), nullptr);  // nothing mounted yet

  ASSERT_TRUE(MountLocalGameFolders("m1"));
  EXPECT_TRUE(g_languageSettings.localFolderFound);
  EXPECT_TRUE(FileExists("LocalGameData/notes.xml"));
  EXPECT_TRUE(FileExists("LocalMapData/data.txt"));
  ASSERT_NE(g_localTranslation, nullptr);
  EXPECT_TRUE(g_localTranslation->IsLoaded());
  std::unique_ptr<CTranslationTable> table(LoadLocalizedXml("LocalGameData/adventure.loc.xml"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Translate("Hello"), "Hallo");
  EXPECT_EQ(LoadLocalizedXml("LocalGameData/missing.xml"), nullptr);

  // The refused name clears the flag but leaves the mounts made for "m1", so they are removed
  // explicitly below.
  EXPECT_FALSE(MountLocalGameFolders("../m1"));  // map names stay inside the game
  EXPECT_FALSE(g_languageSettings.localFolderFound);
  UnmountLocalGameFolders();
  EXPECT_EQ(g_localTranslation, nullptr);
  EXPECT_FALSE(FileExists("LocalGameData/notes.xml"));
}

TEST_F(LanguageTest, FallsBackToTheLocalFolderBesideTheGame) {
  dir.Write("Local/packs/emptyadv/english/notes.xml", "<notes/>");
  dir.Write("Local/packs/emptyadv/english/maps/m2/x.txt", "x");
  ASSERT_EQ(MountTranslated("CurrentGame/", "packs/emptyadv/"), nullptr);
  ASSERT_TRUE(FindLanguageFonts("english"));
  // The game has no local folder of its own, and with a null folder name the second place is not
  // tried.
  EXPECT_FALSE(MountLocalGameFolders("m2"));  // no game folder name known yet
  g_gameFolder = "packs/emptyadv";
  std::string path;
  ASSERT_TRUE(FindLocalFolder(&path));
  EXPECT_EQ(path, "Local/packs/emptyadv/english/");
  ASSERT_TRUE(MountLocalGameFolders("m2"));
  EXPECT_TRUE(FileExists("LocalMapData/x.txt"));
  ASSERT_NE(g_localTranslation, nullptr);
  // The table is created even though its file is missing.
  EXPECT_FALSE(g_localTranslation->IsLoaded());  // no adventure.loc.xml there
}

TEST_F(LanguageTest, SavedLanguageNeverChangesTheRunningOne) {
  ASSERT_TRUE(FindLanguageFonts("german"));
  // Set by hand so that the saved flag is 1 and differs from the value at loading time.
  g_languageSettings.localFolderFound = true;
  {
    CZNPersistStreamSave save;
    save.Attach(FileOpen("lang.sav", FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, nullptr), true);
    g_languageSettings.Persist(&save);
    save.Close();
  }
  // Two 32-bit numbers, low byte first: index 2 for german and 1 for found. The length 8 is given
  // because the zero bytes would otherwise end the string.
  EXPECT_EQ(dir.Read("lang.sav"), std::string("\x02\x00\x00\x00\x01\x00\x00\x00", 8));
  // Both settings now differ from the saved ones, so a load that applied either of them would be
  // noticed.
  ASSERT_TRUE(FindLanguageFonts("english"));
  g_languageSettings.localFolderFound = false;
  {
    CZNPersistStreamLoad load;
    load.Attach(FileOpen("lang.sav", FILE_MODE_READ, nullptr), true);
    g_languageSettings.Persist(&load);
    load.Close();
  }
  EXPECT_STREQ(GetCurrentLanguage(), "english");
  EXPECT_FALSE(g_languageSettings.localFolderFound);

  // The list has 3 entries, so 7 is out of range.
  g_languageSettings.currentLanguage = 7;  // an index past the list becomes 0
  CZNPersistStreamSave save;
  save.Attach(FileOpen("lang2.sav", FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, nullptr), true);
  g_languageSettings.Persist(&save);
  save.Close();
  EXPECT_EQ(g_languageSettings.currentLanguage, 0);
}

TEST_F(LanguageTest, MissingLanguageFoldersFindNothing) {
  // Starts over with a table that has no mounts; TearDown frees this second one.
  FileMountTableFree();
  FileMountTableInit(4);  // no file service at all
  EXPECT_FALSE(FindLanguageFonts("english"));
  EXPECT_TRUE(g_languageSettings.languages.empty());
  EXPECT_EQ(GetCurrentLanguage(), nullptr);
  std::string path;
  // Without a selected language there is no folder name to look for.
  EXPECT_FALSE(FindLocalFolder(&path));
}

}  // namespace
