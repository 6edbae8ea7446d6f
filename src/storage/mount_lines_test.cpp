/*
 * Drives the [mount] line functions through a mount table of three fake services and checks which
 * service a path reaches afterwards. The fixture mounts the fakes before each test; the tests then
 * add, query and remove entries through lines or ini sections. Expected values rest on the
 * fixture's three entries, so a mount count of 3 means that a test's own entries are gone.
 */
#include "storage/mount_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_service_test_support.h"
#include "foundation/hash_ini.h"
#include "foundation/multi_fs.h"
#include "foundation/ptr_list.h"
#include "foundation/trans_fs.h"

namespace {

class MountLineTest : public FileServiceTest {
 protected:
  void SetUp() override {
    FileServiceTest::SetUp();
    // The empty prefix catches paths that match neither of the other two, so a piece that looks
    // wrong still routes here.
    root = Mount("", "root");
    update = Mount("update/", "update");
    assets = Mount("assets/", "assets");
  }
  // A missing prefix still routes to root, so the kind check is what tells a mounted multi service
  // from the fallback.
  static CMultiFS* MultiAt(const char* prefix) {
    CFileService* s = nullptr;
    Routed(prefix, &s);
    return KindOf<CMultiFS>(s);
  }
  static std::vector<CFileService*> Children(CMultiFS* m) {
    std::vector<CFileService*> out;
    for (uint32_t i = 0; i < m->GetChildren()->GetCount(); ++i)
      out.push_back(static_cast<CFileService*>(m->GetChildren()->GetAt(i)));
    return out;
  }
  FakeService* root = nullptr;
  FakeService* update = nullptr;
  FakeService* assets = nullptr;
};

// Blanks before the first piece are skipped, but in "update/, assets/" the second piece is "
// assets/", which misses the assets/ prefix and falls to root: {1, 0}. "MultiFS" passes on its
// first five letters, and the empty piece in ",," is skipped.
TEST_F(MountLineTest, MultiListsServicesOfEachPiece) {
  struct Case {
    const char* value;
    std::vector<int> children;  // 0 root, 1 update, 2 assets
  } cases[] = {
      {"Multi, update/,assets/", {1, 2}},     {"Multi,update/,assets/", {1, 2}},
      {"  multi ,  update/,assets/", {1, 2}}, {"Multi, update/, assets/", {1, 0}},
      {"MultiFS update/,,assets/x", {1, 2}},
  };
  FakeService* byIndex[] = {root, update, assets};
  for (const Case& c : cases) {
    ASSERT_EQ(FileMountLine("extra/", c.value), nullptr) << c.value;
    CMultiFS* m = MultiAt("extra/");
    ASSERT_NE(m, nullptr) << c.value;
    std::vector<CFileService*> expected;
    for (int i : c.children) expected.push_back(byIndex[i]);
    EXPECT_EQ(Children(m), expected) << c.value;
    EXPECT_EQ(FileUnmountLine("extra/", c.value), nullptr);
  }
  EXPECT_EQ(FileMountCount(), 3u);
}

TEST_F(MountLineTest, MultiStopsAtAPieceThatRoutesNowhere) {
  // With root mounted "nowhere/" would route to it; unmounting hands the service back, so the test
  // deletes it.
  FileUnmount("");
  delete root;
  EXPECT_EQ(FileMountLine("extra/", "Multi, update/,nowhere/,assets/"), ERR_NOTFOUND);
  CMultiFS* m = MultiAt("extra/");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Children(m), std::vector<CFileService*>{update});
  // A piece may have 255 characters at most, and its length is checked before it is routed.
  const std::string longPiece = "Multi, update/," + std::string(300, 'x');
  EXPECT_EQ(FileMountLine("long/", longPiece.c_str()), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(FileMountLine("t/", "Trans, nowhere/"), ERR_NOTFOUND);
}

TEST_F(MountLineTest, TransMountsATranslatingService) {
  ASSERT_EQ(FileMountLine("lang/", "trans, assets/local/english/"), nullptr);
  CFileService* s = nullptr;
  Routed("lang/x", &s);
  CTransFS* t = KindOf<CTransFS>(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetTarget(), assets);
  // Routing strips the matched "assets/" from the target, and the rest goes in front of each
  // forwarded path.
  EXPECT_STREQ(t->GetTargetPrefix(), "local/english/");
  EXPECT_FALSE(FileExists("LANG/strings.xml"));
  EXPECT_EQ(assets->last, "Exists:local/english/strings.xml");
  // This target routes to root with all 300 characters left over, so the length check fails, not
  // the routing.
  const std::string longTarget = "Trans, " + std::string(300, 'x');
  EXPECT_EQ(FileMountLine("long/", longTarget.c_str()), ERR_BUFFERTOOSMALL);
}

TEST_F(MountLineTest, OtherTypesAndEmptyKeysMountNothing) {
  const uint16_t before = FileMountCount();
  EXPECT_EQ(FileMountLine("x/", "Folder, update/"), nullptr);
  EXPECT_EQ(FileMountLine("x/", ""), nullptr);
  EXPECT_EQ(FileMountLine("x/", nullptr), nullptr);
  // Four letters are too few for the five of "Multi", so the type is not recognised.
  EXPECT_EQ(FileMountLine("x/", "Mult, update/"), nullptr);
  EXPECT_EQ(FileMountLine("", "Multi, update/"), nullptr);
  EXPECT_EQ(FileMountLine(nullptr, "Multi, update/"), nullptr);
  EXPECT_EQ(FileMountCount(), before);
}

TEST_F(MountLineTest, HpfsOpensTheFileAndChecksItsMagic) {
  root->files["plain.bin"] = "JUNKJUNK";
  EXPECT_EQ(FileMountLine("game/", "HPFS, plain.bin"), nullptr);
  EXPECT_EQ(root->last, "Open:plain.bin");
  EXPECT_EQ(root->lastMode, 0xC3);
  EXPECT_EQ(FileMountLine("game/", "HPFS, missing.bfhp"), ERR_FILENOTFOUND);
  EXPECT_EQ(FileMountCount(), 3u);
}

TEST_F(MountLineTest, UnmountLineDeletesTheService) {
  ASSERT_EQ(FileMountLine("extra/", "Multi, update/"), nullptr);
  EXPECT_EQ(FileMountCount(), 4u);
  EXPECT_EQ(FileUnmountLine("EXTRA/", "Multi, update/"), nullptr);
  EXPECT_EQ(FileMountCount(), 3u);
  EXPECT_EQ(FileUnmountLine("extra/", "Multi, update/"), ERR_NOTFOUND);
  // An empty key returns before the table is searched, so root stays mounted.
  EXPECT_EQ(FileUnmountLine("", "Multi"), nullptr);
}

TEST_F(MountLineTest, DeletedServicesAreForgottenByTheirUsers) {
  ASSERT_EQ(FileMountLine("extra/", "Multi, update/,assets/"), nullptr);
  ASSERT_EQ(FileMountLine("lang/", "Trans, extra/local/"), nullptr);
  ASSERT_EQ(FileMountLine("top/", "Multi, extra/"), nullptr);
  // Only a "Pack" value changes how a line is undone, so "Multi" also removes this plain service.
  // The update pointer dangles from here on.
  ASSERT_EQ(FileUnmountLine("update/", "Multi"), nullptr);  // deletes the update service
  EXPECT_EQ(Children(MultiAt("extra/")), std::vector<CFileService*>{assets});
  ASSERT_EQ(FileUnmountLine("extra/", "Multi"), nullptr);
  EXPECT_EQ(Children(MultiAt("top/")), std::vector<CFileService*>{});
  CFileService* s = nullptr;
  Routed("lang/x", &s);
  ASSERT_NE(KindOf<CTransFS>(s), nullptr);
  EXPECT_EQ(KindOf<CTransFS>(s)->GetTarget(), nullptr);
  EXPECT_EQ(FileDelete("lang/x"), ERR_BADPARAMS);
  EXPECT_FALSE(FileExists("top/x"));
}

TEST_F(MountLineTest, IniSectionMountsEveryLineAndReportsTheLastError) {
  CHashIni ini(8, 8, nullptr, false);
  ASSERT_EQ(ini.SetString("mount", "extra/", "Multi, update/,assets/"), nullptr);
  const std::string tooLong = "Multi, " + std::string(300, 'y');
  // The overlong piece ends the list at once, yet an empty multi service is still mounted under
  // bad/, which the unmount pass then removes.
  ASSERT_EQ(ini.SetString("mount", "bad/", tooLong.c_str()), nullptr);
  ASSERT_EQ(ini.SetString("mount", "lang/", "Trans, assets/local/"), nullptr);
  ASSERT_EQ(ini.SetString("mount", "odd/", "Something else"), nullptr);
  // The later lines succeed or mount nothing, and neither clears the error kept from bad/.
  EXPECT_EQ(FileMountFromIni(&ini, "mount"), ERR_BUFFERTOOSMALL);
  EXPECT_NE(MultiAt("extra/"), nullptr);
  CFileService* s = nullptr;
  Routed("lang/x", &s);
  EXPECT_NE(KindOf<CTransFS>(s), nullptr);

  EXPECT_EQ(FileUnmountFromIni(&ini, "mount"), ERR_NOTFOUND);  // odd/ was never mounted
  EXPECT_EQ(FileMountCount(), 3u);
  EXPECT_EQ(FileMountFromIni(nullptr, "mount"), ERR_BADPARAMS);
  EXPECT_EQ(FileMountFromIni(&ini, nullptr), ERR_BADPARAMS);
  EXPECT_EQ(FileUnmountFromIni(nullptr, "mount"), ERR_BADPARAMS);
  EXPECT_EQ(FileMountFromIni(&ini, "nosection"), nullptr);
}

TEST_F(MountLineTest, MountTranslatedForwardsWithTheTargetRest) {
  // No other prefix matches, so root is the target and the whole string remains as the rest.
  ASSERT_EQ(MountTranslated("CurrentLang/", "local/english/"), nullptr);
  root->files["local/english/strings.xml"] = "<x/>";
  CFile* f = FileOpen("currentlang/strings.xml", 0x41, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 4u);
  delete f;
  EXPECT_EQ(root->last, "Open:local/english/strings.xml");
  CFileService* s = FileUnmount("CurrentLang/");  // the table frees its prefix copy
  ASSERT_NE(s, nullptr);
  delete s;
  EXPECT_EQ(MountTranslated(nullptr, "x"), ERR_BADPARAMS);
}

}  // namespace
