/*
 * Follows conversations from their XML files to playback. The loading cases write a file into the
 * fixture's directory, load it and compare the resulting records, while the registry cases turn
 * folders of such files into name lists and lookups. The flow cases load phrases first, then bind
 * actor objects, then select or step through phrases. Results also pass through shared state: the
 * script environment keeps cycle positions and return values, the game's synchronised generator
 * supplies random picks, and g_notes collects what the phrase scripts report.
 */
#include "game/gameplay/conversation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/object.h"
#include "game/gameplay/conv_registry.h"
#include "game/objects/objects_test_support.h"
#include "game/scriptapi/environment.h"
#include "text/language.h"

namespace {

using scriptapi_test::g_notes;

// A conversation file of the phrases given as attribute texts.
std::string ConvFile(const std::string& conversationAttributes, const std::vector<std::string>& actors,
                     const std::vector<std::string>& phrases) {
  // Texts go in verbatim, so callers quote and escape the values themselves; a name holding a
  // single quote would end its attribute early.
  std::string text = "<conversation " + conversationAttributes + ">\n";
  // Actors come before the phrases because a phrase resolves its actor only among those already
  // read.
  for (const std::string& a : actors) text += "  <actor name='" + a + "'/>\n";
  for (const std::string& p : phrases) text += "  <phrase " + p + "/>\n";
  return text + "</conversation>\n";
}

// Gives each test a fresh script environment on top of the object fixture. It owns the objects
// made through Actor and puts the global language setting back afterwards.
class ConversationTest : public objects_test::ObjectsTest {
 protected:
  // The base is set up first, so its services exist before the environment is created and before a
  // test makes objects.
  void SetUp() override {
    ObjectsTest::SetUp();
    CreateEnvironment();
    // The setting is global, and one test switches it on; without the saved value that change
    // would reach later tests.
    savedLocal = g_languageSettings.localFolderFound;
  }
  // Undoes SetUp with the base last. The objects from Actor came from the base fixture's New, so
  // they are deleted before that fixture is torn down.
  void TearDown() override {
    g_languageSettings.localFolderFound = savedLocal;
    ClearConvScriptCache();
    DeleteConvRegistries();
    DestroyEnvironment();
    for (CZNScriptObj* o : made) delete o;
    ObjectsTest::TearDown();
  }
  // Loads `text` (written as conv/<file>) into `c` without translation.
  const char* Load(CZNConversation* c, const std::string& text, const std::string& file = "1.conv.xml",
                   uint32_t flags = 0, char* buffer = nullptr, uint32_t size = kConvUnboundedError) {
    // The file is written anew on each call, so a second Load under the default name replaces the
    // first text on disk.
    dir.Write("conv/" + file, text);
    return c->LoadConversation(("conv/" + file).c_str(), flags, buffer, size);
  }
  // The fixture keeps ownership and deletes the object in TearDown; a test must not delete it.
  CZNScriptObj* Actor() {
    CZNScriptObj* o = New("Dummy");
    made.push_back(o);
    return o;
  }
  // Starts from an empty list each time, so the picks of an earlier call never mix into the
  // result. A `from` of -1 stands for the start of the conversation, before a phrase was spoken.
  std::vector<int32_t> Select(CZNConvFlow* f, int32_t from, int32_t mode, const std::string& text) {
    std::vector<int32_t> list;
    f->SelectPhrases(&list, from, mode, text);
    return list;
  }
  // A key that was never stored reads as an empty text, which the cycle test uses to show that a
  // position is untouched.
  std::string Env(const std::string& key) { return g_environment->GetValue(key); }

  bool savedLocal = false;
  // Owned; emptied of live objects by TearDown.
  std::vector<CZNScriptObj*> made;
};

// --- The file ---

TEST_F(ConversationTest, ModeTextsMatchExactly) {
  struct Case {
    const char* text;
    int32_t mode;  // -1: refused
  };
  // Matching is exact: an empty text counts as first, but a capital letter, a trailing space or a
  // half-finished text such as "cycle then" is refused.
  const Case cases[] = {{"choice", 0}, {"random", 1}, {"first", 2}, {"", 2}, {"end", 3}, {"cycle", 4},
                        {"cycle then first", 5}, {"cycle then random", 6}, {"Choice", -1}, {"cycle ", -1},
                        {"cycle then", -1}, {"FIRST", -1}};
  for (const Case& c : cases) {
    // 77 lies outside the valid modes 0 to 6, so a parser that wrote to the output before refusing
    // the text would be noticed.
    int32_t mode = 77;
    const char* err = ParseConvStartupMode(c.text, &mode);
    if (c.mode < 0) {
      EXPECT_EQ(err, ERR_UNKNOWN) << c.text;
      EXPECT_EQ(mode, 77) << "a refused text leaves the mode: " << c.text;
    } else {
      EXPECT_EQ(err, nullptr) << c.text;
      EXPECT_EQ(mode, c.mode) << c.text;
    }
  }
}

TEST_F(ConversationTest, BadStartupStopsTheLoadWithACutMessage) {
  CZNConversation c;
  // Ten bytes leave room for nine characters and the terminator, so "Bad conversation startup
  // string" is cut to "Bad conve".
  char buffer[10];
  // Filled with a non-zero byte, so that the terminator found afterwards must have been written by
  // the load.
  std::memset(buffer, 'x', sizeof buffer);
  const std::string file = ConvFile("name='talk' startup='Choice'", {"A"}, {"text='hi' actor='A'"});
  EXPECT_EQ(Load(&c, file, "1.conv.xml", 0, buffer, sizeof buffer), ERR_UNKNOWN);
  EXPECT_STREQ(buffer, "Bad conve") << "cut to the buffer, terminated";
  EXPECT_TRUE(c.m_actors.empty() && c.m_phrases.empty()) << "nothing after the bad element is read";

  // The unbounded size turns the cut off, so the caller's buffer must be large enough: the 31
  // characters and their terminator fit in 64.
  char whole[64];
  EXPECT_EQ(Load(&c, file, "1.conv.xml", 0, whole, kConvUnboundedError), ERR_UNKNOWN);
  EXPECT_STREQ(whole, "Bad conversation startup string");
  EXPECT_EQ(Load(&c, file), ERR_UNKNOWN) << "no buffer: the error all the same";
}

TEST_F(ConversationTest, ElementAndAttributeNamesIgnoreCaseAndValuesAreUnescaped) {
  CZNConversation c;
  // Mixes upper and lower case in element and attribute names, and adds an unknown element and
  // body text that must leave no trace in the records. The phrase gives its text twice, first with
  // escaped quotes and then as 'twice', so only the later value is seen; unescaping is checked
  // with the second file below.
  const std::string file =
      "<CONVERSATION NAME='talk' Startup='cycle' STARTUP_PHRASES='a;b' restore_VIEW='7' comments='c'>"
      "<Actor NAME='Bob'/><other name='x'/>"
      "<PHRASE LABEL='a' Text='say \\\"hi\\\"' actor='Bob' CONDITION='return true;' Followup='choice'"
      " followup_phrases='b' choice_text='pick' action='act' RETURN='ret' text='twice'>body text</PHRASE>"
      "</CONVERSATION>";
  ASSERT_EQ(Load(&c, file), nullptr);
  EXPECT_EQ(c.m_name, "talk");
  EXPECT_EQ(c.m_startupMode, kConvCycle);
  EXPECT_EQ(c.m_startupPhrases, "a;b");
  EXPECT_EQ(c.m_restoreView, 7);
  ASSERT_EQ(c.m_actors, std::vector<std::string>{"Bob"});
  ASSERT_EQ(c.m_phrases.size(), 1u);
  const CZNConvPhrase& p = c.m_phrases[0];
  EXPECT_EQ(p.text, "twice") << "a repeated attribute overwrites the earlier one";
  EXPECT_EQ(p.label, "a");
  EXPECT_EQ(p.actor, 0);
  EXPECT_EQ(p.condition, "return true;");
  EXPECT_EQ(p.followupMode, kConvChoice);
  EXPECT_EQ(p.followupPhrases, "b");
  EXPECT_EQ(p.choiceText, "pick");
  EXPECT_EQ(p.action, "act");
  EXPECT_EQ(p.returnScript, "ret");
  EXPECT_TRUE(p.sound.empty());

  // The raw string carries the backslashes into the file unchanged. There \' stands for a double
  // quote, \l for < and \g for >, which gives the text say "hi" <>.
  CZNConversation escaped;
  ASSERT_EQ(Load(&escaped, R"(<conversation name="n"><phrase text="say \'hi\' \l\g"/></conversation>)"), nullptr);
  EXPECT_EQ(escaped.m_phrases[0].text, "say \"hi\" <>");
  EXPECT_EQ(escaped.m_startupMode, kConvFirst) << "no startup text: first";
}

TEST_F(ConversationTest, ActorsResolveOnlyAmongThoseReadBeforeAndTheFirstOfEqualNames) {
  CZNConversation c;
  // The actor list grows to A, B, A, C while phrases are read in between. Phrase 1 takes index 0,
  // not the later A at 2. Phrase 3 names C too early and gets -1, phrase 5 finds it at 3. Phrase 6
  // fails on the case of 'a', and phrases 7 and 8 stay at -1 even though a nameless actor stands
  // before them.
  const std::string file = "<conversation name='t'><actor name='A'/><actor name='B'/><actor name='A'/>"
                           "<phrase text='1' actor='A'/><phrase text='2' actor='B'/><phrase text='3' actor='C'/>"
                           "<phrase text='4'/><actor name='C'/><phrase text='5' actor='C'/>"
                           "<phrase text='6' actor='a'/><actor/><phrase text='7'/><phrase text='8' actor=''/>"
                           "</conversation>";
  ASSERT_EQ(Load(&c, file), nullptr);
  std::vector<int32_t> actors;
  for (const CZNConvPhrase& p : c.m_phrases) actors.push_back(p.actor);
  EXPECT_EQ(actors, (std::vector<int32_t>{0, 1, -1, -1, 3, -1, -1, -1}));
}

TEST_F(ConversationTest, BadFollowupEndsAfterThePhraseAndIsLogged) {
  CZNConversation c;
  // Unlike a bad startup text, a bad followup does not fail the load: 'Random' with a capital
  // makes its own phrase end the conversation, and the next phrase is still read.
  ASSERT_EQ(Load(&c, ConvFile("name='t'", {}, {"text='x' followup='Random'", "text='y' followup='random'"})),
            nullptr);
  ASSERT_EQ(c.m_phrases.size(), 2u);
  EXPECT_EQ(c.m_phrases[0].followupMode, kConvEnd);
  EXPECT_EQ(c.m_phrases[1].followupMode, kConvRandom);
  EXPECT_NE(LogText().find("Unknown followup mode 'Random'"), std::string::npos);
}

TEST_F(ConversationTest, SecondLoadReplacesRecordsButKeepsAMissingRestoreView) {
  CZNConversation c;
  // The first load fills each field that the second file leaves out, so whatever survives must
  // come from here.
  ASSERT_EQ(Load(&c, ConvFile("name='one' restore_view='1' startup='end' comments='x'", {"A", "B"},
                              {"text='a'", "text='b'"})),
            nullptr);
  // This file has no restore_view, startup or comments. The view keeps its 1, while the startup
  // mode falls back to first and the comments become empty; actors and phrases are replaced, not
  // appended.
  ASSERT_EQ(Load(&c, ConvFile("name='two'", {"C"}, {"text='c'"}), "2.conv.xml"), nullptr);
  EXPECT_EQ(c.m_name, "two");
  EXPECT_EQ(c.m_restoreView, 1);
  EXPECT_EQ(c.m_startupMode, kConvFirst) << "the empty startup text is first";
  EXPECT_TRUE(c.m_comments.empty());
  EXPECT_EQ(c.m_actors, std::vector<std::string>{"C"});
  ASSERT_EQ(c.m_phrases.size(), 1u);
  EXPECT_EQ(c.m_phrases[0].text, "c");
}

TEST_F(ConversationTest, MissingOrBrokenFilesReturnTheReadersError) {
  CZNConversation c;
  EXPECT_NE(c.LoadConversation("conv/none.conv.xml", 0, nullptr, kConvUnboundedError), nullptr);
  // The text breaks off inside the second phrase, after the first was complete. The load reports
  // an error but does not roll back, so a caller that sees an error may hold a partly filled
  // conversation.
  EXPECT_NE(Load(&c, "<conversation name='t'><phrase text='a'/><phrase text="), nullptr);
  EXPECT_EQ(c.m_phrases.size(), 1u) << "what was read before the failure stays";
}

TEST_F(ConversationTest, VoicesKeepTheLastPathElementAndMustExist) {
  struct Case {
    const char* entry;
    const char* sound;
  };
  // Only the part after the last slash or backslash is looked up, in the map's conversation
  // folder. In the XML the backslashes are doubled because a backslash starts an escape. An
  // expected empty sound means that no such file was found: a missing or shortened name, a bare
  // folder, or a name with a control character.
  const Case cases[] = {
      {"v/x/3_Phrase1.wav", "LocalMapData/conversations/3_Phrase1.wav"},
      {"v\\\\x\\\\3_Phrase1.wav", "LocalMapData/conversations/3_Phrase1.wav"},
      {"3_Phrase1.wav", "LocalMapData/conversations/3_Phrase1.wav"},
      // File names match in any case; the entry's spelling is kept.
      {"v/3_PHRASE1.WAV", "LocalMapData/conversations/3_PHRASE1.WAV"},
      {"v/missing.wav", ""},
      {"v/3_Phrase1.wa", ""},
      {"v/..", ""},
      {"v/", ""},
      {"v/3_Ph\x01rase1.wav", ""},
  };
  // The one voice file that exists, so each non-empty expectation must resolve to it.
  dir.Write("LocalMapData/conversations/3_Phrase1.wav", "RIFF");
  for (const Case& c : cases) {
    const std::string table = std::string("<translationtable><translationtableentry text='hello' result='' sound='") +
                              c.entry + "'/></translationtable>";
    // The table shares the file name 3.conv.xml with the conversation but lies in the localised
    // folder; it is rewritten for each case.
    dir.Write("LocalMapData/conversations/3.conv.xml", table);
    CZNConversation conv;
    dir.Write("maps/3.conv.xml", ConvFile("name='t'", {}, {"text='hello'", "text='unlisted'"}));
    ASSERT_EQ(conv.LoadConversation("maps/3.conv.xml", kConvLoadTranslate, nullptr, kConvUnboundedError), nullptr);
    ASSERT_EQ(conv.m_phrases.size(), 2u);
    EXPECT_EQ(conv.m_phrases[0].sound, c.sound) << c.entry;
    EXPECT_EQ(conv.m_phrases[1].sound, "") << "a text the table lacks names no existing file";
  }
  // Without the translation flag there is no table and no voice.
  CZNConversation plain;
  // Reads the conversation left by the last pass of the loop.
  ASSERT_EQ(plain.LoadConversation("maps/3.conv.xml", 0, nullptr, kConvUnboundedError), nullptr);
  EXPECT_EQ(plain.m_phrases[0].sound, "");
}

TEST_F(ConversationTest, GameConversationsTakeTextsFromTheGameTableAndVoicesFromTheMapFolder) {
  // TearDown restores this global.
  g_languageSettings.localFolderFound = true;
  // Stands in the game folder because of kConvLoadGame; it translates the actor's name as well as
  // the phrase text.
  dir.Write("LocalGameData/conversations/4.conv.xml",
            "<translationtable><translationtableentry text='hello' result='bonjour' sound='x/4_Phrase1.wav'/>"
            "<translationtableentry text='Bob' result='Robert'/></translationtable>");
  // The voice lies in the map folder although the table came from the game folder; only the last
  // element of 'x/4_Phrase1.wav' counts.
  dir.Write("LocalMapData/conversations/4_Phrase1.wav", "RIFF");
  // The actor is declared as Bob but the phrase asks for Robert. That resolves to index 0 only
  // because the actor's name is translated before the phrase looks it up.
  dir.Write("game/4.conv.xml", ConvFile("name='t'", {"Bob"}, {"text='hello' choice_text='hello' actor='Robert'"}));
  CZNConversation c;
  ASSERT_EQ(c.LoadConversation("game/4.conv.xml", kConvLoadTranslate | kConvLoadGame, nullptr, kConvUnboundedError),
            nullptr);
  ASSERT_EQ(c.m_phrases.size(), 1u);
  EXPECT_EQ(c.m_actors, std::vector<std::string>{"Robert"});
  EXPECT_EQ(c.m_phrases[0].text, "bonjour");
  EXPECT_EQ(c.m_phrases[0].choiceText, "bonjour");
  EXPECT_EQ(c.m_phrases[0].actor, 0) << "phrases name actors as the table translated them";
  EXPECT_EQ(c.m_phrases[0].sound, "LocalMapData/conversations/4_Phrase1.wav");
}

// --- The registry and the translation tables ---

TEST_F(ConversationTest, RegistryTakesEveryCaseOfTheExtensionAndKeepsTheFirstOfADuplicate) {
  // Files 1, 2 and 7 are the ones to be listed: upper-case extensions and nested conversation
  // elements count. File 3 repeats a name, 4 has none, 5 is malformed and 6 has another extension.
  dir.Write("cv/1.conv.xml", "<conversation name='alpha'/>");
  dir.Write("cv/2.CONV.XML", "<Conversation Name='beta'/>");
  dir.Write("cv/3.conv.xml", "<conversation name='alpha'/>");
  dir.Write("cv/4.conv.xml", "<conversation/>");
  dir.Write("cv/5.conv.xml", "<conversation name='broken'");
  dir.Write("cv/6.conv.txt", "<conversation name='other'/>");
  dir.Write("cv/7.conv.xml", "<root><conversation name='deep'/></root>");
  // The folder may come with or without a separator at its end. A slash is added only when there
  // is none, and a given backslash is kept in the stored paths.
  for (const char* folder : {"cv", "cv/", "cv\\"}) {
    CZNConvRegistry r;
    ASSERT_EQ(r.Load(folder), nullptr) << folder;
    std::vector<std::string> names;
    for (const auto& e : r.Files()) names.push_back(e.first + "=" + e.second);
    const std::string sep = std::string(folder) == "cv\\" ? "cv\\" : "cv/";
    EXPECT_EQ(names, (std::vector<std::string>{"alpha=" + sep + "1.conv.xml", "beta=" + sep + "2.CONV.XML",
                                               "deep=" + sep + "7.conv.xml"}))
        << folder;
    // An unknown name gives an empty path, not an error.
    EXPECT_EQ(r.GetFile("gamma"), "");
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("Conversations with duplicate names detected ('alpha')!"), std::string::npos);
  EXPECT_NE(log.find("Conversation without a name attribute (file cv/4.conv.xml)!"), std::string::npos);
}

// A game or map without conversations (no folder, or an empty one) is
// normal: an empty registry and nothing in the log.
TEST_F(ConversationTest, MissingOrEmptyFolderLeavesAnEmptyRegistryAndNoLogLine) {
  // Makes the folder exist while holding no conversation file.
  dir.Write("empty/.keep", "");
  for (const char* folder : {"nowhere", "nowhere/deeper/", "empty"}) {
    CZNConvRegistry r;
    EXPECT_EQ(r.Load(folder), nullptr) << folder;
    EXPECT_TRUE(r.Files().empty()) << folder;
  }
  // The load's own name would stand in its log lines, so its absence shows that nothing was
  // reported.
  EXPECT_EQ(LogText().find("CZNConvRegistry::Load"), std::string::npos) << LogText();
}

TEST_F(ConversationTest, RegistriesAskTheMapFirstAndListTheGameFirst) {
  // 'shared' exists in both folders, so lookup order and listing order can be told apart.
  dir.Write("g/1.conv.xml", "<conversation name='shared'/>");
  dir.Write("g/2.conv.xml", "<conversation name='zeta'/>");
  dir.Write("m/1.conv.xml", "<conversation name='shared'/>");
  dir.Write("m/2.conv.xml", "<conversation name='alpha'/>");
  EXPECT_EQ(ListConversationNames(), "") << "no registries, no names";
  ASSERT_EQ(CreateConvRegistries("g", "m"), nullptr);
  // Starts as the opposite of the first expected answer, so the lookup must write it. The second
  // lookup then has to turn it back to true.
  bool isGame = true;
  EXPECT_EQ(FindConversationFile("shared", &isGame), "m/1.conv.xml");
  EXPECT_FALSE(isGame);
  EXPECT_EQ(FindConversationFile("zeta", &isGame), "g/2.conv.xml");
  EXPECT_TRUE(isGame);
  EXPECT_EQ(FindConversationFile("none", &isGame), "");
  // The game's names come first, then the map's, each group sorted by name. A name found in both
  // is listed twice.
  EXPECT_EQ(ListConversationNames(), "shared zeta alpha shared");
}

TEST_F(ConversationTest, TranslationTableListsEveryPhraseWithItsVoiceName) {
  CZNConversation c;
  // The loaded text holds a plain & and double quotes. The writer must escape them again, as \a
  // and \', for the table to be readable.
  ASSERT_EQ(Load(&c, R"(<conversation name="t"><phrase text="first &amp; \'one\'"/><phrase text="second"/></conversation>)", "12.conv.xml"),
            nullptr);
  // Creates the out folder; the next test shows that writing into a missing folder fails.
  dir.Write("out/readme.txt", "");
  ASSERT_EQ(WriteConvTranslationTable(c, "out/12.conv.xml", "v/"), nullptr);
  // Voice names join the given prefix, the file name up to .conv.xml and the phrase number counted
  // from 1, so phrase index 0 becomes v/12_Phrase1.wav. Lines end in CR LF.
  EXPECT_EQ(dir.Read("out/12.conv.xml"),
            "\t<translationtable>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"first \\a \\'one\\'\"\r\n\t\t\tresult=\"\"\r\n"
            "\t\t\tsound=\"v/12_Phrase1.wav\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"second\"\r\n\t\t\tresult=\"\"\r\n"
            "\t\t\tsound=\"v/12_Phrase2.wav\"/>\r\n"
            "\t</translationtable>\r\n");
  EXPECT_FALSE(dir.Exists("out/12.conv.xml.tmp")) << "the temporary file is gone";

  // The written table serves as the sound table of the conversation.
  dir.Write("LocalMapData/conversations/12_Phrase2.wav", "RIFF");
  // Feeds the written table back to the loader. Only the second voice file exists, so the phrase
  // at index 1 gets a sound and the one at index 0 stays silent.
  dir.Write("LocalMapData/conversations/12.conv.xml", dir.Read("out/12.conv.xml"));
  CZNConversation voiced;
  dir.Write("maps/12.conv.xml", dir.Read("conv/12.conv.xml"));
  ASSERT_EQ(voiced.LoadConversation("maps/12.conv.xml", kConvLoadTranslate, nullptr, kConvUnboundedError), nullptr);
  EXPECT_EQ(voiced.m_phrases[1].sound, "LocalMapData/conversations/12_Phrase2.wav");
  EXPECT_EQ(voiced.m_phrases[0].sound, "");

  // Without phrases the table is still written, as an element with no entries.
  CZNConversation empty;
  ASSERT_EQ(Load(&empty, ConvFile("name='e'", {}, {})), nullptr);
  ASSERT_EQ(WriteConvTranslationTable(empty, "out/3.conv.xml", ""), nullptr);
  EXPECT_EQ(dir.Read("out/3.conv.xml"), "\t<translationtable>\r\n\t</translationtable>\r\n");
}

TEST_F(ConversationTest, TranslationTableRefusesOtherNamesAndKeepsTheOldFileOnFailure) {
  CZNConversation c;
  ASSERT_EQ(Load(&c, ConvFile("name='t'", {}, {"text='a'"})), nullptr);
  // The file name must end in .conv.xml in lower case with at least one character before it, since
  // that part goes into the voice names. "out/.conv.xml" has nothing there and "out/conv.xml"
  // lacks the leading dot.
  for (const char* path : {"out/.conv.xml", "out/12.xml", "out/12.CONV.XML", "12.conv.xm", "out/conv.xml"})
    EXPECT_EQ(WriteConvTranslationTable(c, path, "v/"), ERR_BADPARAMS) << path;
  EXPECT_EQ(WriteConvTranslationTable(c, nullptr, "v/"), ERR_BADPARAMS);
  dir.Write("keep/12.conv.xml", "old");
  // A good name in a missing folder passes the name check, so this error comes from the writing
  // itself.
  EXPECT_NE(WriteConvTranslationTable(c, "missing/dir/12.conv.xml", "v/"), nullptr);
  EXPECT_EQ(dir.Read("keep/12.conv.xml"), "old");
}

// --- The flow ---

// Phrases: 0 A "open", 1 A "again", 2 B "x" label X, 3 A "y" label Y, 4 B "z" label Z.
class ConversationFlowTest : public ConversationTest {
 protected:
  // Reloads the same flow object, so a test may call it again for new phrases. The objects are
  // bound in the order of the names A and B, because a phrase's actor number indexes both lists.
  void Make(const std::vector<std::string>& phrases, const std::string& conv = "name='talk'") {
    ASSERT_EQ(Load(&flow, ConvFile(conv, {"A", "B"}, phrases)), nullptr);
    flow.m_actorObjects = {a, b};
  }
  // The base must be ready first, since Actor creates its objects through it.
  void SetUp() override {
    ConversationTest::SetUp();
    a = Actor();
    b = Actor();
  }
  CZNConvFlow flow;
  CZNScriptObj* a = nullptr;
  CZNScriptObj* b = nullptr;
};

TEST_F(ConversationFlowTest, StartupTakesTheRunOfTheFirstActorsPhrases) {
  // Phrase 0 fails its condition, 1 belongs to the same actor and passes, and 2 belongs to B and
  // ends the run. Phrase 3 is by A again but lies behind that break, so it is not offered.
  Make({"text='0' actor='A' condition='return false;'", "text='1' actor='A'", "text='2' actor='B'",
        "text='3' actor='A'"});
  EXPECT_EQ(Select(&flow, -1, kConvChoice, ""), (std::vector<int32_t>{1}));
  EXPECT_EQ(Select(&flow, -1, kConvFirst, ""), (std::vector<int32_t>{1}));
  flow.StartFlow();
  EXPECT_EQ(flow.m_currentPhrase, 1);
  EXPECT_EQ(flow.m_previousPhrase, -1);
  EXPECT_EQ(Select(&flow, 3, kConvChoice, ""), (std::vector<int32_t>{})) << "past the last phrase";
  EXPECT_EQ(g_environment->Count(), 0u) << "no cycle position is touched";
}

TEST_F(ConversationFlowTest, ChoiceAfterAPhraseOffersTheNextActorsRun) {
  // Phrase 3 is spoken by A and lists no followup labels, so the search goes on behind it: 4 and 5
  // belong to B and form the run, and 6 by A ends it.
  Make({"text='0' actor='A'", "text='1' actor='B'", "text='2' actor='A'", "text='3' actor='A' followup='choice'",
        "text='4' actor='B'", "text='5' actor='B'", "text='6' actor='A'"});
  flow.Advance(3);
  EXPECT_EQ(flow.m_candidates, (std::vector<int32_t>{4, 5}));
}

TEST_F(ConversationFlowTest, LabelsGatherInListOrderWithRepeats) {
  Make({"label='X' text='0' actor='A'", "label='Y' text='1' actor='B'", "label='X' text='2' actor='A'",
        "label='' text='3' actor='A'"});
  // Items are taken in turn, not phrases: Y gives 1, X gives 0 and 2, and the second Y gives 1
  // again. Repeats stay, so a label can be listed twice on purpose.
  EXPECT_EQ(Select(&flow, 0, kConvChoice, "Y;X;Y"), (std::vector<int32_t>{1, 0, 2, 1}));
  EXPECT_EQ(Select(&flow, 0, kConvChoice, "X;"), (std::vector<int32_t>{0, 2, 3})) << "an empty item takes empty labels";
  EXPECT_EQ(Select(&flow, 0, kConvChoice, "x"), (std::vector<int32_t>{})) << "labels are case-sensitive";
  // The end mode selects nothing even though the label matches two phrases.
  EXPECT_EQ(Select(&flow, 0, kConvEnd, "X"), (std::vector<int32_t>{}));
}

TEST_F(ConversationFlowTest, CycleModesStepThroughTheirCandidates) {
  struct Case {
    int32_t mode;
    std::vector<int32_t> picks;      // over four runs
    std::vector<int32_t> positions;  // stored after each
  };
  // The stored position is the index after the pick. In both modes the first three runs give 2, 3,
  // 4 and store 1, 2, 3. On the fourth run plain cycle wraps to candidate 0 and stores 1, while
  // cycle then first takes the first candidate and leaves the position at 3.
  const Case cases[] = {
      {kConvCycle, {2, 3, 4, 2}, {1, 2, 3, 1}},
      {kConvCycleThenFirst, {2, 3, 4, 2}, {1, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    Make({"text='o' actor='A'", "text='q' actor='A'", "label='X' text='x'", "label='Y' text='y'", "label='Z' text='z'"});
    // Both modes use the same key, so a position left by the first would shift the picks of the
    // second.
    g_environment->Clear();
    for (size_t run = 0; run < 4; ++run) {
      EXPECT_EQ(Select(&flow, 0, c.mode, "X;Y;Z"), std::vector<int32_t>{c.picks[run]}) << c.mode << " run " << run;
      // The key joins the conversation's name and the phrase the selection started from.
      EXPECT_EQ(g_environment->GetIntValue("/talk/Phrase 0"), c.positions[run]) << c.mode << " run " << run;
    }
  }
  // Cycle then first over X, Y: X, Y, then X for good at position 2.
  g_environment->Clear();
  std::vector<int32_t> picks;
  for (int run = 0; run < 4; ++run) picks.push_back(Select(&flow, 0, kConvCycleThenFirst, "X;Y").at(0));
  EXPECT_EQ(picks, (std::vector<int32_t>{2, 3, 2, 2}));
  EXPECT_EQ(Env("/talk/Phrase 0"), "2");
  EXPECT_EQ(Env("/talk/Phrase -1"), "") << "each starting phrase keeps its own position";
}

TEST_F(ConversationFlowTest, CycleSkipsAFailingCandidateAndStoresThePositionAfterTheTakenOne) {
  // The first run takes X and stores 1. The second starts at Y, whose condition fails, moves on to
  // Z at index 2 and stores 3, so the failing phrase is not tried first next time.
  Make({"text='o' actor='A'", "label='X' text='x'", "label='Y' text='y' condition='return false;'",
        "label='Z' text='z'"});
  EXPECT_EQ(Select(&flow, -1, kConvCycle, "X;Y;Z"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Env("/talk/Phrase -1"), "1");
  EXPECT_EQ(Select(&flow, -1, kConvCycle, "X;Y;Z"), (std::vector<int32_t>{3}));
  EXPECT_EQ(Env("/talk/Phrase -1"), "3");
  // All failing: nothing, and the position becomes the list's length.
  Make({"text='o' actor='A'", "label='X' text='x' condition='return false;'"});
  // The stored 3 from the earlier list lies beyond this list of two. Both entries are the same
  // failing phrase, so nothing is picked and the position ends as 2.
  EXPECT_EQ(Select(&flow, -1, kConvCycle, "X;X"), (std::vector<int32_t>{}));
  EXPECT_EQ(Env("/talk/Phrase -1"), "2");
}

TEST_F(ConversationFlowTest, AConditionThatDoesNotCompileIsNeverOffered) {
  // A script that does not compile counts as a failed condition. Only phrase 2 remains, so even
  // the random mode has a single possible result.
  Make({"text='o' actor='A'", "label='X' text='broken' condition='return nonsense('", "label='X' text='fine'"});
  for (int32_t mode : {kConvChoice, kConvFirst, kConvCycle, kConvRandom})
    EXPECT_EQ(Select(&flow, 0, mode, "X"), (std::vector<int32_t>{2})) << mode;
  EXPECT_NE(LogText().find("Condition script for phrase 'broken' did not compile!"), std::string::npos);
}

TEST_F(ConversationFlowTest, RandomDrawsOnceFromTheSynchronisedGenerator) {
  Make({"text='o' actor='A'", "label='X' text='1'", "label='X' text='2'", "label='X' text='3'",
        "label='N' text='n' condition='return false;'"});
  // The synchronised generator's state is part of what is checked: an extra draw would shift each
  // later one.
  CLcgRandom& random = game->GetSyncRandom();
  random.SetSeed(1234);
  CLcgRandom copy;
  copy.SetSeed(1234);
  // Predicts the draw with an equal seed. The result is an index among three candidates, and these
  // begin at phrase 1, so an index of 2 means phrase 3.
  const int32_t expected = copy.Range(0, 2);
  EXPECT_EQ(Select(&flow, 0, kConvRandom, "X"), (std::vector<int32_t>{1 + expected}));
  EXPECT_EQ(random.GetState(), copy.GetState()) << "exactly one draw";
  EXPECT_EQ(Select(&flow, 0, kConvRandom, "N"), (std::vector<int32_t>{}));
  EXPECT_EQ(random.GetState(), copy.GetState()) << "no candidate, no draw";
}

TEST_F(ConversationFlowTest, ScriptsSeeTheSpeakersAndTheReturnValueIsStored) {
  // Each action notes 1 or 0 for the previous and then the current speaker. Phrase 0 has no
  // previous speaker and a bound A, giving 0 and 1; phrase 1 has A before it and an unbound B,
  // giving 1 and 0.
  Make({"text='o' actor='A' action='if (prev_actor.IsValid()) Note(1); else Note(0); if (actor.IsValid()) Note(1); else Note(0);'"
        " return='return \"first\";'",
        "text='p' actor='B' action='if (prev_actor.IsValid()) Note(1); else Note(0); if (actor.IsValid()) Note(1); else Note(0);' return='return nonsense('",
        "text='q' return='return \"third\";'"});
  // Must follow Make, which binds both actors; here B loses its object.
  flow.m_actorObjects = {a, nullptr};
  flow.StartFlow();
  EXPECT_EQ(flow.m_currentPhrase, 0);
  EXPECT_EQ(Env("/talk/Return Value"), "first");
  ASSERT_TRUE(flow.ContinueFlow());
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0, 1, 1, 0})) << "unbound actors arrive as invalid units";
  EXPECT_EQ(Env("/talk/Return Value"), "first") << "a return script that does not compile stores nothing";
  EXPECT_NE(LogText().find("Return script for phrase 'p' did not compile!"), std::string::npos);
  ASSERT_TRUE(flow.ContinueFlow());
  EXPECT_EQ(Env("/talk/Return Value"), "third");
  EXPECT_FALSE(flow.ContinueFlow()) << "after the last phrase the next step ends";
}

TEST_F(ConversationFlowTest, ChoosingAPhraseWithoutChoiceTextMovesOnAtOnce) {
  // 0 offers 1 and 2; 1 has a choice text and stops; 2 has none and goes on to
  // 3 alone; 3 has none and its followup offers a choice, so it ends.
  Make({"text='o' actor='A' followup='choice' followup_phrases='P;Q;S'", "label='P' text='p' choice_text='pick p'",
        "label='Q' text='q' followup_phrases='R'", "label='R' text='r' followup='first'",
        "label='S' text='s' followup='choice' followup_phrases='P;Q' action='Note(9);'"});
  flow.StartFlow();
  ASSERT_EQ(flow.m_candidates, (std::vector<int32_t>{1, 2, 4}));
  // The argument is an index into m_candidates, not a phrase number: 0 means phrase 1 here.
  ASSERT_TRUE(flow.ChooseFlow(0));
  EXPECT_EQ(flow.m_currentPhrase, 1);

  // Started again so that the same three candidates are on offer.
  flow.StartFlow();
  // Index 1 is phrase 2, which has no choice text. Its followup label R leads straight to phrase
  // 3, so the flow is already one phrase further when the call returns.
  ASSERT_TRUE(flow.ChooseFlow(1));
  EXPECT_EQ(flow.m_currentPhrase, 3) << "the chosen phrase was read as the choice; the next one is spoken";
  EXPECT_EQ(flow.m_previousPhrase, 2);

  flow.StartFlow();
  // Index 2 is phrase 4, also without a choice text, but its followup is a choice that cannot be
  // passed over at once. The call returns false, yet the action has already noted 9.
  EXPECT_FALSE(flow.ChooseFlow(2)) << "a choice follows: the conversation ends";
  EXPECT_EQ(g_notes, std::vector<int32_t>{9}) << "after the chosen phrase's scripts ran";
}

}  // namespace
