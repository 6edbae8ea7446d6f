/*
 * Tests the profile store in two parts: a table for the choice of folder names, which needs no
 * disk, and fixture tests that create, rename, delete, list and load profiles in a test game
 * folder. The latter compare the list in memory with the files it should have produced.
 */
#include "frontend/profile_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/object.h"
#include "frontend/profile_test_support.h"

namespace {

TEST(ProfileFolderName, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> inUse;
    const char* folder;
  };
  const std::string longName(40, 'x');
  // A name in use counts for a letter whatever its case: BobA and boba make A used twice and B
  // free, while BOBA and BobB leave C as the first free letter. The names with a semicolon, a dot
  // or no characters take the path that starts from "A".
  const Case cases[] = {
      {"Bob", {}, "Bob"},
      {"Bob Smith 2", {"Other"}, "Bob Smith 2"},
      {"Bob", {"Bob"}, "BobA"},
      {"Bob", {"Bob", "BobA", "boba"}, "BobB"},
      {"Bob", {"Bob", "BOBA", "BobB"}, "BobC"},
      {"Bob", {"Bob", "BobA", "BobAA"}, "BobB"},
      {"a;b", {}, "A"},
      {"x.y", {"A", "AA"}, "AB"},
      {"", {}, "A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeProfileFolderName(c.name, c.inUse), c.folder) << c.name;
  }
  // The 40 characters are cut to 32, and nothing is in use, so no letter is added.
  EXPECT_EQ(MakeProfileFolderName(longName, {}), std::string(32, 'x'));
  // A long name in use is cut to 16 characters before the letters.
  EXPECT_EQ(MakeProfileFolderName(longName, {std::string(32, 'x')}), std::string(16, 'x') + "A");
}

class ProfileStoreTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_EQ(FileMakeDir("", "profiles"), nullptr);
  }
};

TEST_F(ProfileStoreTest, CreateRenameDelete) {
  ProfileList list;
  ASSERT_EQ(CreateProfile(&list, "Bob"), nullptr);
  // The first Bob is in the list, so the second gets the folder BobA while keeping the same name.
  ASSERT_EQ(CreateProfile(&list, "Bob"), nullptr);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->folder, "profiles/Bob");
  EXPECT_EQ(list[1]->folder, "profiles/BobA");
  EXPECT_TRUE(dir.Exists("profiles/Bob/player.ini"));
  EXPECT_EQ(FindProfileIndex(list, "Bob"), 0);
  EXPECT_EQ(FindProfileIndex(list, "bob"), -1);

  ASSERT_EQ(RenameProfile(&list, 1, "Alice"), nullptr);
  // A fresh profile read from disk proves that the new name was stored, and in the old folder.
  CZNPlayerProfile back;
  ASSERT_EQ(back.ReadIni("profiles/BobA"), nullptr);
  EXPECT_EQ(back.name, "Alice");

  // A file in a nested folder makes the deletion recurse.
  dir.Write("profiles/Bob/sub/extra.txt", "x");
  EXPECT_EQ(DeleteProfile(&list, 0), nullptr);
  EXPECT_FALSE(dir.Exists("profiles/Bob"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->name, "Alice");
  EXPECT_EQ(DeleteProfile(&list, 5), ERR_UNKNOWN);
  // One profile is left, so position 1 is just past the end.
  EXPECT_EQ(GetProfileAt(&list, 1), nullptr);
  EXPECT_EQ(DetachProfileAt(&list, -1), nullptr);
}

TEST_F(ProfileStoreTest, EnumerateSkipsUnreadableFoldersInNameOrder) {
  ProfileList made;
  // Zed is made before Amy so that the order below can come from sorting alone.
  ASSERT_EQ(CreateProfile(&made, "Zed"), nullptr);
  ASSERT_EQ(CreateProfile(&made, "Amy"), nullptr);
  dir.Write("profiles/Broken/player.ini", "[Player]\nname=Broken\n");
  dir.Write("profiles/loose.txt", "not a folder");
  ProfileList list;
  // The error comes from Broken; the two good profiles are listed all the same, and the loose file
  // is passed over because it is not a folder.
  EXPECT_EQ(EnumerateProfiles(&list), ERR_UNKNOWN);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->name, "Amy");
  EXPECT_EQ(list[1]->name, "Zed");
  EXPECT_TRUE(dir.Exists("profiles/Broken/player.ini"));
}

TEST_F(ProfileStoreTest, StartUpChoosesTheDefaultElseTheFirstElseANewOne) {
  std::unique_ptr<CZNPlayerProfile> current;
  // With no default file and no profile folder, the last choice applies and Newcomer is created.
  ASSERT_EQ(LoadProfiles(&current, "Newcomer"), nullptr);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->name, "Newcomer");
  EXPECT_EQ(current->folder, "profiles/Newcomer");

  ProfileList list;
  ASSERT_EQ(CreateProfile(&list, "Zoe"), nullptr);
  ASSERT_EQ(SaveDefaultProfileName(list[0].get()), nullptr);
  CHashIni ini(10, 10, nullptr, false);
  ASSERT_EQ(ini.Load("profiles/profiles.ini"), nullptr);
  EXPECT_STREQ(ini.GetString("", "default"), "profiles/Zoe");
  // The section with the empty name is written with its brackets.
  EXPECT_NE(dir.Read("profiles/profiles.ini").find("[]"), std::string::npos);
  ASSERT_EQ(LoadProfiles(&current, "Newcomer"), nullptr);
  EXPECT_EQ(current->name, "Zoe");

  // A default that no longer reads: the first profile by folder name.
  dir.Write("profiles/Zoe/player.ini", "broken");
  // profiles.ini still names Zoe, whose file now fails to read; the listing skips it too, which
  // leaves Newcomer as the first readable profile.
  ASSERT_EQ(LoadProfiles(&current, "Newcomer"), nullptr);
  EXPECT_EQ(current->name, "Newcomer");
  EXPECT_EQ(SaveDefaultProfileName(nullptr), ERR_UNKNOWN);
}

TEST_F(ProfileStoreTest, ByNameCreatesOnlyWhenMissing) {
  std::unique_ptr<CZNPlayerProfile> p;
  ASSERT_EQ(LoadProfileByName(&p, "Net Player"), nullptr);
  EXPECT_EQ(p->name, "Net Player");
  // The second call must find the stored profile; creating another would leave two folders and
  // fail the count below.
  ASSERT_EQ(LoadProfileByName(&p, "Net Player"), nullptr);
  ProfileList list;
  EnumerateProfiles(&list);
  EXPECT_EQ(list.size(), 1u);
}

}  // namespace
