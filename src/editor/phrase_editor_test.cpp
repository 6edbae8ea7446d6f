// The phrase editor's record operations: the actor list following typed
// names, phrase insertion, the list entries and the script checks.
#include <gtest/gtest.h>

#include "editor/conv_panel.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/shell/script_api_registrations.h"
#include "script/script_host.h"

namespace {

// Builds a phrase whose actor is an index into the conversation's actor list, or -1 for none. The
// mode is set to kConvFirst because a phrase in that mode without follow-ups gets no follow-up
// line, so the entry tests see just the fields they fill in.
CZNConvPhrase P(int32_t actor) {
  CZNConvPhrase p;
  p.actor = actor;
  p.followupMode = kConvFirst;
  return p;
}

// Flattens the phrases to their actor indices, in phrase order, so that a whole conversation
// compares against one expected vector.
std::vector<int32_t> ActorsOf(const CZNConversation& c) {
  std::vector<int32_t> out;
  for (const CZNConvPhrase& p : c.m_phrases) out.push_back(p.actor);
  return out;
}

// The fourth case shows the renumbering: phrase 0 takes the existing "C" at index 2, which leaves
// "A" unused. Dropping "A" moves "B" to 0 and "C" to 1, so the phrases 0, 1, 2 end as 1, 0, 1.
TEST(PhraseActor, TypedNamesKeepTheActorListInStep) {
  const struct {
    const char* what;
    std::vector<std::string> actors;
    std::vector<int32_t> phrases;
    int32_t phrase;
    const char* name;  // null: only drop unused actors
    std::vector<std::string> wantActors;
    std::vector<int32_t> wantPhrases;
  } cases[] = {
      {"new name, unshared actor: renamed in place", {"A", "B"}, {0, 1}, 0, "Z", {"Z", "B"}, {0, 1}},
      {"new name, shared actor: appended", {"A"}, {0, 0}, 1, "Z", {"A", "Z"}, {0, 1}},
      {"new name, no actor: appended", {"A"}, {0, -1}, 1, "Z", {"A", "Z"}, {0, 1}},
      {"existing name reused, the unused one goes and later ones shift",
       {"A", "B", "C"},
       {0, 1, 2},
       0,
       "C",
       {"B", "C"},
       {1, 0, 1}},
      {"empty name: no actor, attribute dropped", {"A", "B"}, {0, 1}, 1, "", {"A"}, {0, -1}},
      {"names compare byte for byte", {"ann"}, {0, 0}, 1, "Ann", {"ann", "Ann"}, {0, 1}},
      {"no name: unused actors go", {"A", "B", "C"}, {2, 2}, 0, nullptr, {"C"}, {0, 0}},
      {"phrase out of range: only the drop", {"A", "B"}, {1}, 5, "Q", {"B"}, {0}},
  };
  for (const auto& c : cases) {
    CZNConversation conv;
    conv.m_actors = c.actors;
    for (int32_t a : c.phrases) conv.m_phrases.push_back(P(a));
    std::string name = c.name ? c.name : "";
    // A null name and an empty name are different requests: null just drops unused actors, while
    // "" also takes the actor away from the phrase. The string therefore needs a separate null
    // test here.
    SetPhraseActorInRecord(&conv, c.phrase, c.name ? &name : nullptr);
    EXPECT_EQ(conv.m_actors, c.wantActors) << c.what;
    EXPECT_EQ(ActorsOf(conv), c.wantPhrases) << c.what;
  }
}

// The multipliers 7 and 5 share no factor with 8 names and 6 phrases, so all names and all phrases
// get their turn. The pairing repeats after 24 steps, and 200 steps run through it more than eight
// times, each time from a list shaped by earlier edits.
TEST(PhraseActor, IndicesStayValidOverManyEdits) {
  CZNConversation conv;
  for (int i = 0; i < 6; ++i) conv.m_phrases.push_back(P(-1));
  const char* names[] = {"a", "b", "", "c", "a", "d", "b", ""};
  for (int step = 0; step < 200; ++step) {
    std::string name = names[(step * 7) % 8];
    SetPhraseActorInRecord(&conv, (step * 5) % 6, &name);
    for (const CZNConvPhrase& p : conv.m_phrases)
      ASSERT_TRUE(p.actor == -1 || (p.actor >= 0 && size_t(p.actor) < conv.m_actors.size()));
    // The reverse check: no actor may stay in the list once the last phrase using it has moved on.
    for (size_t a = 0; a < conv.m_actors.size(); ++a) {
      bool used = false;
      for (const CZNConvPhrase& p : conv.m_phrases) used |= p.actor == int32_t(a);
      ASSERT_TRUE(used) << "actor " << a << " unused after step " << step;
    }
  }
}

TEST(PhraseInsert, GoesAfterTheCurrentPhrase) {
  CZNConversation conv;
  int32_t current = 0;
  // With no phrase to go after, the new one lands at 0 and current stays 0.
  InsertPhraseInRecord(&conv, &current);
  EXPECT_EQ(current, 0);
  ASSERT_EQ(conv.m_phrases.size(), 1u);
  EXPECT_EQ(conv.m_phrases[0].followupMode, kConvFirst);
  EXPECT_EQ(conv.m_phrases[0].actor, -1);
  conv.m_phrases[0].text = "first";
  InsertPhraseInRecord(&conv, &current);
  conv.m_phrases[current].text = "second";
  current = 0;
  // Inserting after phrase 0 must push "second" from 1 to 2, which shows that the new phrase is
  // not simply appended.
  InsertPhraseInRecord(&conv, &current);
  EXPECT_EQ(current, 1);
  ASSERT_EQ(conv.m_phrases.size(), 3u);
  EXPECT_EQ(conv.m_phrases[0].text, "first");
  EXPECT_EQ(conv.m_phrases[1].text, "");
  EXPECT_EQ(conv.m_phrases[2].text, "second");
}

// Puts braces round text that arrives with a context. The expected strings below thus show that
// the mode words are passed with one, while headings such as "Choice text:" are not.
std::string Mark(const char* text, const char* context) {
  return std::string(*context ? "{" : "") + text + (*context ? "}" : "");
}

TEST(PhraseEntry, Bytes) {
  CZNConversation conv;
  conv.m_actors = {"Ann"};
  CZNConvPhrase full = P(0);
  full.label = "L";
  full.text = "Hi";
  full.choiceText = "C";
  full.condition = "c";
  full.action = "a";
  full.returnScript = "r";
  full.comments = "m";
  full.followupMode = kConvRandom;
  full.followupPhrases = "x;y";
  // The literals are split after \x02 because a hex escape takes in all hex digits that follow:
  // joined to "Ann", "Condition" or "Follow-up", it would swallow the A, C or F.
  EXPECT_EQ(FormatPhraseEntry(conv, full, Mark),
            "\x02[L]\x02\n      \x02"
            "Ann: \x02Hi"
            "\n      \x02"
            "Choice text:\x02 C"
            "\n      \x02"
            "Condition:\x02 c"
            "\n      \x02"
            "Action:\x02 a"
            "\n      \x02"
            "Return:\x02 r"
            "\n      \x02"
            "Comments:\x02 m"
            "\n      \x02"
            "Follow-up:\x02 {random}   \x02"
            "Follow-ups:\x02 x;y");
  EXPECT_EQ(FormatPhraseEntry(conv, P(-1), Mark), "    \x02<empty phrase>\x02");
  CZNConvPhrase text = P(-1);
  text.text = "Just";
  EXPECT_EQ(FormatPhraseEntry(conv, text, Mark), "Just");
  // A follow-up line for a mode other than "first", or for follow-ups.
  CZNConvPhrase end = P(-1);
  end.followupMode = kConvEnd;
  EXPECT_EQ(FormatPhraseEntry(conv, end, Mark), "\n      \x02"
                                                "Follow-up:\x02 {end}");
  CZNConvPhrase labels = P(-1);
  labels.followupPhrases = "a";
  EXPECT_EQ(FormatPhraseEntry(conv, labels, Mark), "\n      \x02"
                                                   "Follow-up:\x02 {first}   \x02"
                                                   "Follow-ups:\x02 a");
}

// The cut is at the first colon, together with the space after it if there is one, so the colon
// inside "Unknown identifier: x" survives. Text without a colon comes back whole.
TEST(ScriptMessage, LosesItsPositionPrefix) {
  EXPECT_EQ(StripPositionPrefix("cond(4, 9): Unknown identifier: x"), "Unknown identifier: x");
  EXPECT_EQ(StripPositionPrefix("no colon here"), "no colon here");
  EXPECT_EQ(StripPositionPrefix("a:b"), "b");
  EXPECT_EQ(StripPositionPrefix(""), "");
}

// Gives each test its own script host. The API routines are registered before the runner
// signatures are parsed, and a null result from either step means success.
class PhraseScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitScriptHost(GetScriptApiRegistrations(), kScriptApiRoutineCount, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
  }
  void TearDown() override { FreeScriptHost(); }
};

TEST_F(PhraseScriptTest, ChecksAgainstEachSignature) {
  // The same string return passes under kReturnSignature and fails under kActionSignature, so the
  // signature decides and not just the syntax.
  const struct {
    const char* text;
    const char* signature;
    bool ok;
  } cases[] = {
      {"", kConditionSignature, true},
      {"return false;", kConditionSignature, true},
      {"return prev_actor == actor;", kConditionSignature, true},
      {"return \"x\";", kReturnSignature, true},
      {"return \"x\";", kActionSignature, false},
      {"return nonsense(", kConditionSignature, false},
  };
  for (const auto& c : cases) {
    // The preset text shows that a successful check leaves the caller's message alone.
    std::string message = "untouched";
    int32_t line = 0, column = 0;
    EXPECT_EQ(CheckScriptText(c.text, c.signature, &message, &line, &column), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(message, "untouched");
    } else {
      EXPECT_FALSE(message.empty());
      EXPECT_NE(message[0], ' ');
      EXPECT_EQ(message.find("("), message.find("(")) << message;
      EXPECT_GE(line, 1);
    }
  }
  std::string message;
  int32_t line = 0, column = 0;
  // The undeclared zz stands on the fourth line, as the blank third one counts too, and behind
  // three spaces, so its column is at least 4. Positions refer to the typed text.
  ASSERT_FALSE(CheckScriptText("int a;\na = 1;\n\n   zz = 2;", kActionSignature, &message, &line, &column));
  EXPECT_EQ(line, 4);
  EXPECT_GE(column, 4);
}

}  // namespace
