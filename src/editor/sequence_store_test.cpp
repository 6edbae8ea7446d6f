// The sequences file: exact bytes, round trips through the escaping, the
// autorun values, prerequisites and the misplaced elements.
#include "editor/sequence_store.h"

#include <gtest/gtest.h>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

// The store uses relative paths, so each test runs with a temporary folder as its working
// directory. The member cd is built from dir.Path(), so dir has to be declared before it;
// destruction then runs the other way round.
class SequenceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    // Saving does not create folders. These placeholder files bring both target folders into
    // being.
    dir.Write("CurrentGame/sequences/.keep", "");
    dir.Write("CurrentMap/sequences/.keep", "");
  }
  void TearDown() override {
    FileMountTableFree();
    FileHooksReset();
  }
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};

// The first record keeps autorunallowed at 1 and so shows no such attribute, while its empty
// wizard is still written. The second covers the optional attribute and the prerequisites.
TEST_F(SequenceStoreTest, WritesTheExactFormat) {
  TZNSequenceList list(2);
  list[0].name = "Intro";
  list[0].script = "intro.vs";
  list[1].name = "B";
  list[1].wizard = "W";
  list[1].script = "b.vs";
  // Four pieces seem possible here, but the last ";" ends the text and adds none, so three
  // elements are expected, the middle one with an empty name.
  list[1].prerequisites = "Intro;;x;";
  list[1].autorunallowed = 0;
  ASSERT_EQ(SaveSequences(list, 1), nullptr);
  EXPECT_EQ(dir.Read("CurrentGame/sequences/sequences.xml"),
            "\t<sequences>\r\n"
            "\t\t<sequence\r\n\t\t\tname=\"Intro\"\r\n\t\t\twizard=\"\"\r\n\t\t\tscript=\"intro.vs\">\r\n"
            "\t\t</sequence>\r\n"
            "\t\t<sequence\r\n\t\t\tname=\"B\"\r\n\t\t\twizard=\"W\"\r\n\t\t\tscript=\"b.vs\"\r\n"
            "\t\t\tautorunallowed=\"no\">\r\n"
            "\t\t\t<prerequisite\r\n\t\t\t\tsequencename=\"Intro\"/>\r\n"
            "\t\t\t<prerequisite\r\n\t\t\t\tsequencename=\"\"/>\r\n"
            "\t\t\t<prerequisite\r\n\t\t\t\tsequencename=\"x\"/>\r\n"
            "\t\t</sequence>\r\n"
            "\t</sequences>\r\n");
  EXPECT_FALSE(dir.Exists("CurrentGame/sequences/sequences.xml.tmp"));
}

TEST_F(SequenceStoreTest, EmptyListIsTheRootAlone) {
  ASSERT_EQ(SaveSequences(TZNSequenceList(), 0), nullptr);
  const std::string bytes = dir.Read("CurrentMap/sequences/sequences.xml");
  EXPECT_EQ(bytes.size(), 29u);
  // The list starts with three records so that the check below proves loading empties it.
  TZNSequenceList back(3);
  EXPECT_EQ(LoadSequences(&back, 0), nullptr);
  EXPECT_TRUE(back.empty());
}

TEST_F(SequenceStoreTest, RoundTripKeepsQuotesLineBreaksAndLists) {
  TZNSequenceList list(2);
  list[0].name = "a\"b";
  // The value mixes a line break, a backslash and markup characters, so it comes back unchanged
  // only if XmlEscape and XmlUnescape are exact opposites for all of them.
  list[0].wizard = "line1\r\nline2\\<&>";
  list[0].script = "s.vs";
  list[0].prerequisites = "a;b";
  list[1].name = "second";
  list[1].autorunallowed = 0;
  ASSERT_EQ(SaveSequences(list, 1), nullptr);
  TZNSequenceList back;
  ASSERT_EQ(LoadSequences(&back, 1), nullptr);
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].name, list[i].name);
    EXPECT_EQ(back[i].wizard, list[i].wizard);
    EXPECT_EQ(back[i].script, list[i].script);
    EXPECT_EQ(back[i].prerequisites, list[i].prerequisites);
    EXPECT_EQ(back[i].autorunallowed, list[i].autorunallowed);
  }
  // Two names are two elements.
  const std::string bytes = dir.Read("CurrentGame/sequences/sequences.xml");
  EXPECT_NE(bytes.find("sequencename=\"a\"/>"), std::string::npos);
  EXPECT_NE(bytes.find("sequencename=\"b\"/>"), std::string::npos);
}

// Only "yes", in any case, gives 1; any other value present gives 0, even "true", "1" or an empty
// one. A missing attribute keeps the default of 1. Each element is self-closing, so the size check
// also shows that such an element is still appended.
TEST_F(SequenceStoreTest, AutorunValues) {
  struct Case {
    const char* attribute;
    int32_t expected;
  } cases[] = {{"", 1},
               {" autorunallowed=\"yes\"", 1},
               {" autorunallowed=\"YES\"", 1},
               {" autorunallowed=\"yEs\"", 1},
               {" autorunallowed=\"no\"", 0},
               {" autorunallowed=\"true\"", 0},
               {" autorunallowed=\"1\"", 0},
               {" autorunallowed=\"\"", 0}};
  for (const Case& c : cases) {
    dir.Write("CurrentMap/sequences/sequences.xml",
              std::string("<sequences><sequence name=\"n\"") + c.attribute + "/></sequences>");
    TZNSequenceList list;
    ASSERT_EQ(LoadSequences(&list, 0), nullptr) << c.attribute;
    ASSERT_EQ(list.size(), 1u) << c.attribute;
    EXPECT_EQ(list[0].autorunallowed, c.expected) << c.attribute;
  }
}

// The stray prerequisite is skipped and A is kept. The inner sequence discards outer, and neither
// "q" nor "r" finds a pending record. C starts from a clean record with no prerequisites and
// ignores the unknown attribute. None of this makes loading return an error.
TEST_F(SequenceStoreTest, MisplacedElements) {
  dir.Write("CurrentMap/sequences/sequences.xml",
            "<sequences>"
            "<prerequisite sequencename=\"stray\"/>"
            "<sequence name=\"A\"><prerequisite sequencename=\"p\"/></sequence>"
            "<sequence name=\"outer\"><sequence name=\"inner\"><prerequisite sequencename=\"q\"/>"
            "</sequence><prerequisite sequencename=\"r\"/></sequence>"
            "<sequence name=\"C\" unknown=\"1\"/>"
            "</sequences>");
  TZNSequenceList list;
  ASSERT_EQ(LoadSequences(&list, 0), nullptr);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "A");
  EXPECT_EQ(list[0].prerequisites, "p");
  EXPECT_EQ(list[1].name, "C");
  EXPECT_EQ(list[1].prerequisites, "");
}

TEST_F(SequenceStoreTest, MissingFileAndBadXmlReportErrors) {
  TZNSequenceList list(1);
  EXPECT_NE(LoadSequences(&list, 1), nullptr);
  EXPECT_TRUE(list.empty());
  // The text breaks off inside B's start tag. A had already ended and stays in the list, although
  // the load reports an error.
  dir.Write("CurrentGame/sequences/sequences.xml",
            "<sequences><sequence name=\"A\"/><sequence name=\"B\"");
  EXPECT_NE(LoadSequences(&list, 1), nullptr);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "A");
}

TEST_F(SequenceStoreTest, FailedOpenReportsAndWritesNothing) {
  // The folder is missing: the open fails and nothing is made.
  TempDir empty;
  // The working directory moves to a folder without CurrentMap, which makes the temporary file's
  // open fail. The path checked below is the one for target 0.
  ScopedChdir other(empty.Path());
  EXPECT_NE(SaveSequences(TZNSequenceList(1), 0), nullptr);
  EXPECT_FALSE(empty.Exists("CurrentMap/sequences/sequences.xml"));
}

}  // namespace
