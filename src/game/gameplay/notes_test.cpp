/*
 * Exercises how notes are read, written, translated and looked up, using real files in a temporary
 * folder that serves as the working directory. The tests write XML and compare what CZNNotes loads
 * from it, or fill a CZNNotes by hand and compare the bytes it writes. Notes exist in two forms, a
 * map keyed by id and a list in file order, and both are covered. Load and write calls return null
 * on success. The fixture mounts the file service before each test and frees it afterwards.
 */
#include "game/gameplay/notes.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/translation_table.h"
#include "os/file.h"
#include "testsupport/temp_dir.h"

namespace {

class NotesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ForgetPathCache();
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
  }
  void TearDown() override {
    // Runs after every test here, including those that never created the definitions and the one
    // that has already destroyed them, so the call must tolerate both.
    DestroyNoteDefinitions();
    FileMountTableFree();
  }
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};

// One spelling of a note and the fields expected from it. An absent location attribute is expected
// as -1, an absent text, map or icon as an empty string.
struct ReadCase {
  const char* name;
  const char* body;  // inside <notes>
  const char* id;
  const char* text;
  int32_t x, y;
  const char* map;
  const char* icon;
};

TEST_F(NotesFileTest, AttributesInAnyOrderAndCase) {
  // Numbers end at the first character that does not fit, so '  -12px' gives -12. An attribute
  // present without digits gives 0, unlike the -1 of an absent one. In the escaped row, a
  // backslash before an apostrophe yields a double quote, before n a line feed, before a an
  // ampersand, and before another backslash a single one.
  const ReadCase cases[] = {
      {"order", "<note locationy='20' id='a' text='T' locationx='10'/>", "a", "T", 10, 20, "", ""},
      {"case", "<NOTE ID='a' Text='T' MAP='m' Icon='i.rle' LOCATIONX='1' LocationY='2'/>", "a", "T", 1, 2, "m",
       "i.rle"},
      {"no locationx", "<note id='a' text='T' locationy='5'/>", "a", "T", -1, 5, "", ""},
      {"no location", "<note id='a'/>", "a", "", -1, -1, "", ""},
      {"blanks, sign, tail", "<note id='a' locationx='  -12px' locationy='+7' />", "a", "", -12, 7, "", ""},
      {"no digits", "<note id='a' locationx='x' locationy=''/>", "a", "", 0, 0, "", ""},
      {"escaped", "<note id=\"a\\'\" text=\"one\\ntwo \\a \\\\\"/>", "a\"", "one\ntwo & \\", -1, -1, "", ""},
      {"deep, other elements skipped", "<group><other id='z'/><x><note id='a' text='T' extra='1'/></x></group>",
       "a", "T", -1, -1, "", ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("Notes.xml", std::string("<notes>") + c.body + "</notes>");
    // Each body is loaded twice into fresh objects: into the map form, then, with the second
    // argument true, into the list form. Keys count from 1 in the list and stay 0 in the map.
    CZNNotes mapForm;
    ASSERT_EQ(mapForm.Load("Notes.xml", false, false), nullptr);
    ASSERT_EQ(mapForm.map.size(), 1u);
    const CZNNote* n = mapForm.Find(c.id);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text, c.text);
    EXPECT_EQ(n->x, c.x);
    EXPECT_EQ(n->y, c.y);
    EXPECT_EQ(n->mapname, c.map);
    EXPECT_EQ(n->icon, c.icon);
    EXPECT_EQ(n->key, 0);
    CZNNotes listForm;
    ASSERT_EQ(listForm.Load("Notes.xml", true, false), nullptr);
    ASSERT_EQ(listForm.list.size(), 1u);
    EXPECT_EQ(listForm.list[0].id, c.id);
    EXPECT_EQ(listForm.list[0].text, c.text);
    EXPECT_EQ(listForm.list[0].key, 1);
    EXPECT_TRUE(listForm.map.empty());
  }
}

TEST_F(NotesFileTest, RepeatedIdsInBothForms) {
  dir.Write("Notes.xml",
            "<notes><note id='q' text='first' locationx='1' locationy='1'/>"
            "<note id='r' text='other'/><note id='q' text='second'/></notes>");
  CZNNotes notes;
  ASSERT_EQ(notes.Load("Notes.xml", false, true), nullptr);
  // The ids q, r, q make two map entries because the later q replaces the earlier one whole. The
  // list load below keeps all three, with keys running from 1 to 3.
  ASSERT_EQ(notes.map.size(), 2u);
  EXPECT_EQ(notes.map["q"].text, "second");
  EXPECT_EQ(notes.map["q"].x, -1) << "the second note replaces every field";
  ASSERT_EQ(notes.Load("Notes.xml", true, true), nullptr);
  ASSERT_EQ(notes.list.size(), 3u);
  EXPECT_EQ(notes.list[0].key, 1);
  EXPECT_EQ(notes.list[2].key, 3);
  EXPECT_EQ(notes.list[2].text, "second");
  EXPECT_EQ(notes.map.size(), 2u) << "a list load leaves the map form";
  // A second list load starts counting again and replaces the list.
  ASSERT_EQ(notes.Load("Notes.xml", true, true), nullptr);
  EXPECT_EQ(notes.list.size(), 3u);
  EXPECT_EQ(notes.list[0].key, 1);
}

TEST_F(NotesFileTest, BadFilesGiveErrorNames) {
  CZNNotes notes;
  notes.map["old"].text = "x";
  EXPECT_NE(notes.Load("absent.xml", false, false), nullptr);
  dir.Write("cut.xml", "<notes><note id='a' text='T'/><note id='b'");
  // The text ends inside the second note, so the load fails, yet the complete first note must
  // already be in the map.
  EXPECT_NE(notes.Load("cut.xml", false, false), nullptr);
  EXPECT_EQ(notes.map.count("old"), 0u) << "the map form was emptied before reading";
  EXPECT_EQ(notes.map.count("a"), 1u) << "what was read stays";
  dir.Write("junk.xml", std::string("\x01\x02<<notes", 9));
  EXPECT_NE(notes.Load("junk.xml", true, false), nullptr);
}

TEST_F(NotesFileTest, WrittenBytesAndRoundTrip) {
  CZNNotes empty;
  ASSERT_EQ(empty.WriteXml("Empty.xml", false), nullptr);
  EXPECT_EQ(dir.Read("Empty.xml"), "\t<notes>\r\n\t</notes>\r\n");
  ASSERT_EQ(empty.WriteXml("Empty.xml", true), nullptr);
  EXPECT_EQ(dir.Read("Empty.xml"), "\t<notes>\r\n\t</notes>\r\n");

  CZNNotes notes;
  // b is read again after "a" has been inserted, so the map form must keep references valid across
  // insertions.
  CZNNote& b = notes.map["b"];
  b.text = "Say \"hi\" <now> & \\ then\r\nmore";
  b.icon = "gameres/note.rle";
  b.mapname = "Vale";
  b.x = 1000;
  b.y = -1;
  notes.map["a"].text = "plain";
  ASSERT_EQ(notes.WriteXml("Notes.xml", false), nullptr);
  const std::string bytes = dir.Read("Notes.xml");
  // Entry a comes first although b was inserted first. Double quotes turn into an escaped
  // apostrophe, and angle brackets, ampersand, backslash and line ends into backslash pairs, so
  // each value stays on one line and reads back unchanged.
  EXPECT_EQ(bytes,
            "\t<notes>\r\n"
            "\t\t<note\r\n\t\t\tid=\"a\"\r\n\t\t\ttext=\"plain\"\r\n\t\t\ticon=\"\"\r\n\t\t\tmap=\"\"\r\n"
            "\t\t\tlocationx=\"-1\"\r\n\t\t\tlocationy=\"-1\"/>\r\n"
            "\t\t<note\r\n\t\t\tid=\"b\"\r\n\t\t\ttext=\"Say \\'hi\\' \\lnow\\g \\a \\\\ then\\r\\nmore\"\r\n"
            "\t\t\ticon=\"gameres/note.rle\"\r\n\t\t\tmap=\"Vale\"\r\n"
            "\t\t\tlocationx=\"1000\"\r\n\t\t\tlocationy=\"-1\"/>\r\n"
            "\t</notes>\r\n");
  EXPECT_FALSE(dir.Exists("Notes.xml.tmp"));
  CZNNotes back;
  ASSERT_EQ(back.Load("Notes.xml", true, false), nullptr);
  ASSERT_EQ(back.list.size(), 2u);
  EXPECT_EQ(back.list[1].id, "b");
  EXPECT_EQ(back.list[1].text, b.text);
  EXPECT_EQ(back.list[1].icon, b.icon);
  EXPECT_EQ(back.list[1].mapname, "Vale");
  EXPECT_EQ(back.list[1].x, 1000);
  EXPECT_EQ(back.list[1].y, -1);
  // The list form writes in file order, repeated ids and all.
  back.list.push_back(back.list[0]);
  ASSERT_EQ(back.WriteXml("List.xml", true), nullptr);
  CZNNotes again;
  ASSERT_EQ(again.Load("List.xml", true, false), nullptr);
  ASSERT_EQ(again.list.size(), 3u);
  EXPECT_EQ(again.list[2].id, "a");
  EXPECT_EQ(again.list[2].key, 3);
}

TEST_F(NotesFileTest, AFailedWriteLeavesTheOldFile) {
  dir.Write("Notes.xml", "<notes><note id='kept'/></notes>");
  // The temporary file cannot be made: a folder stands in its place.
  dir.Write("Notes.xml.tmp/x", "");
  CZNNotes notes;
  notes.map["new"].text = "t";
  // With the temporary path blocked, both writers must fail without touching the target, whose old
  // content is compared byte for byte.
  EXPECT_NE(notes.WriteXml("Notes.xml", false), nullptr);
  EXPECT_EQ(dir.Read("Notes.xml"), "<notes><note id='kept'/></notes>");
  EXPECT_NE(notes.WriteTranslationTable("Notes.xml"), nullptr);
  EXPECT_EQ(dir.Read("Notes.xml"), "<notes><note id='kept'/></notes>");
}

TEST_F(NotesFileTest, TranslationTableForTranslators) {
  CZNNotes notes;
  CZNNamedNote n;
  n.id = "x";
  n.text = "From \"list\"";
  // Only the list has entries at first, so the table comes from it. Once the map form gets an
  // entry below, the list's text must be gone from the output.
  notes.list.push_back(n);
  ASSERT_EQ(notes.WriteTranslationTable("T.xml"), nullptr);
  EXPECT_EQ(dir.Read("T.xml"),
            "\t<translationtable>\r\n\t\t<translationtableentry\r\n\t\t\ttext=\"From \\'list\\'\"\r\n"
            "\t\t\tresult=\"\"/>\r\n\t</translationtable>\r\n");
  notes.map["m"].text = "From map";
  ASSERT_EQ(notes.WriteTranslationTable("T.xml"), nullptr);
  EXPECT_NE(dir.Read("T.xml").find("From map"), std::string::npos);
  EXPECT_EQ(dir.Read("T.xml").find("list"), std::string::npos) << "the map form wins when it has entries";
}

TEST_F(NotesFileTest, TitleTablesFromOneFileOrEveryMapFolder) {
  auto table = [](const char* key, const char* result) {
    return std::string("<translationtable><translationtableentry text='") + key + "' result='" + result +
           "'/></translationtable>";
  };
  // Only a and c qualify: b has the wrong file name, d is cut off and stray.xml lies directly in
  // the root. That leaves two entries.
  dir.Write("Local/Maps/a/Notes.xml", table("n1", "Title one"));
  dir.Write("Local/Maps/b/other.xml", table("n2", "Not a notes table"));
  dir.Write("Local/Maps/c/Notes.xml", table("n3", "Title three"));
  dir.Write("Local/Maps/d/Notes.xml", "<translationtable><translationtableentry");
  dir.Write("Local/Maps/stray.xml", table("n4", "Not in a folder"));
  CZNNotes notes;
  ASSERT_EQ(notes.LoadTranslations("Local/Maps/", false), nullptr);
  ASSERT_NE(notes.titles, nullptr);
  EXPECT_EQ(notes.TranslateTitle("n1"), "Title one");
  EXPECT_EQ(notes.TranslateTitle("n3"), "Title three") << "a broken table beside it keeps the others";
  EXPECT_EQ(notes.TranslateTitle("n2"), "");
  EXPECT_EQ(notes.TranslateTitle("n4"), "");
  EXPECT_EQ(notes.titles->GetEntryCount(), 2u);
  // A single file replaces the table.
  ASSERT_EQ(notes.LoadTranslations("Local/Maps/a/Notes.xml", true), nullptr);
  EXPECT_EQ(notes.TranslateTitle("n3"), "");
  EXPECT_EQ(notes.TranslateTitle("n1"), "Title one");
  EXPECT_NE(notes.LoadTranslations("Local/absent.xml", true), nullptr);
  EXPECT_EQ(notes.TranslateTitle("n1"), "");
  // A folder that does not exist gives an empty table.
  EXPECT_EQ(notes.LoadTranslations("Nowhere/", false), nullptr);
  EXPECT_EQ(notes.titles->GetEntryCount(), 0u);
  notes.Clear();
  EXPECT_EQ(notes.titles, nullptr);
}

TEST_F(NotesFileTest, DefinitionsPreferTheMapNotes) {
  // The id "both" is in the two sets and must resolve to the map's text, while "game only" falls
  // through to the game's. An unknown id, a null id and a lookup after the sets are destroyed all
  // give null.
  CreateNoteDefinitions();
  g_gameNotes->map["both"].text = "game";
  g_gameNotes->map["game only"].text = "game";
  g_mapNotes->map["both"].text = "map";
  ASSERT_NE(FindNoteDefinition("both"), nullptr);
  EXPECT_EQ(FindNoteDefinition("both")->text, "map");
  ASSERT_NE(FindNoteDefinition("game only"), nullptr);
  EXPECT_EQ(FindNoteDefinition("game only")->text, "game");
  EXPECT_EQ(FindNoteDefinition("none"), nullptr);
  EXPECT_EQ(FindNoteDefinition(nullptr), nullptr);
  DestroyNoteDefinitions();
  EXPECT_EQ(FindNoteDefinition("both"), nullptr);
}

}  // namespace
