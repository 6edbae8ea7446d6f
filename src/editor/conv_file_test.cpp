// Conversation files: the exact bytes the writer produces, round trips
// through the game's reader, the name-only reader and a failed write.
#include "editor/conv_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/conversation.h"
#include "testsupport/temp_dir.h"

namespace {

class ConvFileTest : public ::testing::Test {
 protected:
  // The mount table must exist before the file service is mounted in it. Writing ".keep" creates
  // the conversations folder, which the writer does not do itself.
  void SetUp() override {
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    dir.Write("CurrentMap/Conversations/.keep", "");
  }
  void TearDown() override {
    FileMountTableFree();
    FileHooksReset();
  }
  // Writes, reads back with the game's reader and returns the error.
  const char* RoundTrip(const CZNConversation& in, CZNConversation* out) {
    if (const char* err = WriteConversationFile(in, kPath)) return err;
    return out->LoadConversation(kPath, 0, nullptr, kConvUnboundedError);
  }
  static constexpr const char* kPath = "CurrentMap/Conversations/cnv0.conv.xml";
  // Declared before `cd`, which is built from its path. Members are destroyed in reverse order, so
  // the working directory is left before the folder itself goes.
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};

// Sets the follow-up mode explicitly, so the expected "first" does not depend on the record's own
// default.
CZNConvPhrase Phrase() {
  CZNConvPhrase p;
  p.followupMode = kConvFirst;
  return p;
}

// Empty optional values leave no trace in the file, while the startup word, restore_view and each
// phrase's followup are written regardless.
TEST_F(ConvFileTest, NewConversationAndDefaultPhraseBytes) {
  CZNConversation conv;
  conv.m_startupMode = kConvFirst;
  EXPECT_EQ(FormatConversationXml(conv),
            "\t<conversation\r\n\t\tstartup=\"first\"\r\n\t\trestore_view=\"0\">\r\n\t</conversation>\r\n");
  conv.m_phrases.push_back(Phrase());
  EXPECT_EQ(FormatConversationXml(conv),
            "\t<conversation\r\n\t\tstartup=\"first\"\r\n\t\trestore_view=\"0\">\r\n"
            "\t\t<phrase\r\n\t\t\tfollowup=\"first\"/>\r\n"
            "\t</conversation>\r\n");
}

TEST_F(ConvFileTest, EveryAttributeInItsOrder) {
  CZNConversation conv;
  conv.m_name = "Talk";
  conv.m_startupMode = kConvCycleThenRandom;
  conv.m_startupPhrases = "a;b";
  conv.m_comments = "c";
  conv.m_restoreView = 1;
  // The unnamed second actor must still get its element, with an empty name.
  conv.m_actors = {"Ann", ""};
  CZNConvPhrase p = Phrase();
  p.label = "a";
  p.actor = 0;
  p.text = "T";
  p.choiceText = "C";
  p.condition = "return 1;";
  p.action = "x();";
  // The double quotes inside the script come out as \' in the file, because a plain one would end
  // the attribute value.
  p.returnScript = "OUT=\"\";";
  p.followupMode = kConvChoice;
  p.followupPhrases = "b";
  p.comments = "m";
  // The writer has no attribute for the sound, so this value must not appear in the expected
  // bytes.
  p.sound = "never/written.wav";
  conv.m_phrases = {p};
  EXPECT_EQ(FormatConversationXml(conv),
            "\t<conversation\r\n\t\tname=\"Talk\"\r\n\t\tstartup=\"cycle then random\"\r\n"
            "\t\tstartup_phrases=\"a;b\"\r\n\t\tcomments=\"c\"\r\n\t\trestore_view=\"1\">\r\n"
            "\t\t<actor\r\n\t\t\tname=\"Ann\"/>\r\n"
            "\t\t<actor\r\n\t\t\tname=\"\"/>\r\n"
            "\t\t<phrase\r\n\t\t\tlabel=\"a\"\r\n\t\t\tactor=\"Ann\"\r\n\t\t\ttext=\"T\"\r\n\t\t\tchoice_text=\"C\"\r\n"
            "\t\t\tcondition=\"return 1;\"\r\n\t\t\taction=\"x();\"\r\n\t\t\treturn=\"OUT=\\'\\';\"\r\n"
            "\t\t\tfollowup=\"choice\"\r\n\t\t\tfollowup_phrases=\"b\"\r\n\t\t\tcomments=\"m\"/>\r\n"
            "\t</conversation>\r\n");
}

// Checks both directions: the raw bytes show the escapes, such as "<&>" becoming \l\a\g, and the
// game's reader must restore the original texts. The TAB is the delicate case, since only a
// character reference survives an attribute value.
TEST_F(ConvFileTest, EscapedTextsStayOnOneLineAndReadBack) {
  CZNConversation conv;
  conv.m_name = "<&>";
  CZNConvPhrase p = Phrase();
  p.text = "line one\r\nshe said \"hi\" \\ done";
  p.action = "{\n\tint a;\n}";
  conv.m_phrases = {p};
  const std::string bytes = FormatConversationXml(conv);
  EXPECT_NE(bytes.find("\t\t\ttext=\"line one\\r\\nshe said \\'hi\\' \\\\ done\"\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("name=\"\\l\\a\\g\""), std::string::npos);
  CZNConversation back;
  ASSERT_EQ(RoundTrip(conv, &back), nullptr);
  EXPECT_EQ(back.m_name, "<&>");
  ASSERT_EQ(back.m_phrases.size(), 1u);
  EXPECT_EQ(back.m_phrases[0].text, p.text);
  EXPECT_NE(bytes.find("\t\t\taction=\"{\\n&#9;int a;\\n}\"\r\n"), std::string::npos);
  EXPECT_EQ(back.m_phrases[0].action, p.action);
}

// The values are far longer than typical fixed buffers, so any cut along the way would show in the
// comparison.
TEST_F(ConvFileTest, LongValuesRoundTripWhole) {
  CZNConversation conv;
  conv.m_name = std::string(5000, 'n');
  CZNConvPhrase p = Phrase();
  // Adds numbered words until the text reaches 102400 characters, with a line feed after every
  // fiftieth. The numbering makes a lost or repeated piece visible.
  for (int i = 0; p.text.size() < 100 * 1024; ++i) p.text += "word " + std::to_string(i) + (i % 50 ? " " : "\n");
  p.condition = std::string(3000, 'c');
  conv.m_phrases = {p, Phrase()};
  CZNConversation back;
  ASSERT_EQ(RoundTrip(conv, &back), nullptr);
  EXPECT_EQ(back.m_name, conv.m_name);
  ASSERT_EQ(back.m_phrases.size(), 2u);
  EXPECT_EQ(back.m_phrases[0].text, p.text);
  EXPECT_EQ(back.m_phrases[0].condition, p.condition);
  EXPECT_EQ(back.m_phrases[1].followupMode, kConvFirst);
  // Formatting both records again compares all the written fields at once, including those not
  // checked one by one.
  EXPECT_EQ(FormatConversationXml(back), FormatConversationXml(conv));
}

// The file refers to actors by name and the record by index. "Ann" resolves to 0, while an unknown
// name and a missing attribute both become -1.
TEST_F(ConvFileTest, ActorsAreNamedAndAMissingOneReadsAsNone) {
  dir.Write(kPath,
            "<conversation startup=\"first\"><actor name=\"Ann\"/>"
            "<phrase actor=\"Ann\"/><phrase actor=\"Gone\"/><phrase/></conversation>");
  CZNConversation conv;
  ASSERT_EQ(conv.LoadConversation(kPath, 0, nullptr, kConvUnboundedError), nullptr);
  ASSERT_EQ(conv.m_phrases.size(), 3u);
  EXPECT_EQ(conv.m_phrases[0].actor, 0);
  EXPECT_EQ(conv.m_phrases[1].actor, -1);
  EXPECT_EQ(conv.m_phrases[2].actor, -1);
  // An index with no actor behind it writes no attribute.
  conv.m_phrases[2].actor = 7;
  EXPECT_EQ(FormatConversationXml(conv).find("actor=\"Gone\""), std::string::npos);
  // The first and the last match are at the same place, so no more than one phrase carries an
  // actor attribute. An actor's own element uses "name" and does not match.
  EXPECT_EQ(FormatConversationXml(conv).find("\t\t\tactor="), FormatConversationXml(conv).rfind("\t\t\tactor="));
}

// An empty startup word means "first". The words are matched exactly, so a capital letter or a
// trailing blank is an error.
TEST_F(ConvFileTest, StartupWords) {
  const struct {
    const char* word;
    bool ok;
    int32_t mode;
  } cases[] = {{"", true, kConvFirst},           {"first", true, kConvFirst}, {"choice", true, kConvChoice},
               {"cycle then random", true, 6}, {"First", false, 5},         {"end ", false, 5}};
  for (const auto& c : cases) {
    dir.Write(kPath, std::string("<conversation name=\"x\" startup=\"") + c.word + "\"/>");
    CZNConversation conv;
    // Starts from a mode that no accepted case yields, so a rejected word can be seen to leave the
    // field untouched.
    conv.m_startupMode = 5;
    const char* err = conv.LoadConversation(kPath, 0, nullptr, kConvUnboundedError);
    EXPECT_EQ(err == nullptr, c.ok) << c.word;
    EXPECT_EQ(conv.m_startupMode, c.mode) << c.word;
  }
  EXPECT_STREQ(ConvModeWord(7), "!error!");
  EXPECT_STREQ(ConvModeWord(-1), "!error!");
  // Every word the writer can produce must parse back to its own number, which keeps the writer's
  // table and the game's parser in step.
  for (int32_t m = 0; m < 7; ++m) {
    int32_t back = -1;
    EXPECT_EQ(ParseConvStartupMode(ConvModeWord(m), &back), nullptr);
    EXPECT_EQ(back, m);
  }
}

// The element and attribute names match in any case, the element may be nested, and the first one
// wins. A file cut inside the name is reported as unreadable and gives no partial name.
TEST_F(ConvFileTest, NameReader) {
  const struct {
    const char* bytes;
    const char* name;
    bool readable;
  } cases[] = {
      {"<conversation name=\"Talk\" startup=\"first\"/>", "Talk", true},
      {"<CONVERSATION NAME=\"a\\nb\"/>", "a\nb", true},
      {"<conversation startup=\"first\"><phrase/></conversation>", "", true},
      {"<x><conversation name=\"Inner\"/><conversation name=\"Second\"/></x>", "Inner", true},
      {"<conversation name=\"Cut", "", false},
      // An empty file has no conversation and no name, whatever the parser says of it.
  };
  for (const auto& c : cases) {
    dir.Write(kPath, c.bytes);
    std::string name = "?";
    EXPECT_EQ(ReadConversationNameChecked(kPath, &name), c.readable) << c.bytes;
    EXPECT_EQ(ReadConversationName(kPath), c.name) << c.bytes;
  }
  dir.Write(kPath, "");
  EXPECT_EQ(ReadConversationName(kPath), "");
  std::string name;
  // A missing file is a failure for the checked reader and simply an empty name for the other.
  EXPECT_FALSE(ReadConversationNameChecked("CurrentMap/Conversations/none.conv.xml", &name));
  EXPECT_EQ(ReadConversationName("CurrentMap/Conversations/none.conv.xml"), "");
}

TEST_F(ConvFileTest, AFailedWriteLeavesTheOldFile) {
  dir.Write(kPath, "old");
  // A directory now occupies the temporary file's path, so that file cannot be created and the
  // write fails before the old file is replaced.
  std::filesystem::create_directories(dir.Path() + "/" + kPath + ".tmp");
  CZNConversation conv;
  EXPECT_NE(WriteConversationFile(conv, kPath), nullptr);
  EXPECT_EQ(dir.Read(kPath), "old");
  // The writer does not create missing folders; it returns an error.
  EXPECT_NE(WriteConversationFile(conv, "CurrentMap/NoFolder/cnv0.conv.xml"), nullptr);
}

}  // namespace
