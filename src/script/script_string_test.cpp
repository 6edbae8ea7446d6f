#include "script/script_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "script/script_host.h"

namespace {

void Record(const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); }

class ScriptStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetScriptErrorSink(Record, &errors);
    before = ScriptStringsInUse();
  }
  void TearDown() override {
    SetScriptErrorSink(nullptr, nullptr);
    EXPECT_EQ(ScriptStringsInUse(), before);
  }
  std::vector<std::string> errors;
  uint32_t before = 0;
};

TEST_F(ScriptStringTest, BlocksAreCountedAndFreedAtZero) {
  ScriptStringId a = MakeScriptString("abc");
  ASSERT_NE(a, 0u);
  EXPECT_EQ(ScriptStringSize(a), 9u);
  EXPECT_EQ(ScriptStringLength(a), 3u);
  EXPECT_EQ(AddRefScriptString(a), a);
  EXPECT_EQ(ScriptStringRefCount(a), 2u);
  ReleaseScriptString(a);
  EXPECT_TRUE(IsScriptStringLive(a));
  ReleaseScriptString(a);
  EXPECT_FALSE(IsScriptStringLive(a));
  // Released and unknown ids read as the null string and are ignored.
  EXPECT_STREQ(ScriptStringText(a), "");
  EXPECT_EQ(AddRefScriptString(a), 0u);
  ReleaseScriptString(a);
  ReleaseScriptString(0xFFFFFFFFu);
  EXPECT_EQ(ScriptStringText(0), std::string());
  EXPECT_EQ(ScriptStringBuffer(0), nullptr);
  EXPECT_EQ(ScriptStringLength(0), 0u);
}

TEST_F(ScriptStringTest, NumbersAreWrittenAsPrintfWritesThem) {
  // Every length of digits at both its ends, both signs, the int range's
  // ends, then seeded random values of every magnitude.
  std::vector<int32_t> values = {0, INT32_MIN, INT32_MIN + 1, INT32_MAX};
  for (int64_t p = 1; p <= 1000000000; p *= 10) {
    for (int64_t v : {p - 1, p, p + 1, 2 * p, 10 * p - 1}) {
      if (v <= INT32_MAX) {
        values.push_back(static_cast<int32_t>(v));
        values.push_back(static_cast<int32_t>(-v));
      }
    }
  }
  std::mt19937 random(20261216);
  for (int i = 0; i < 3000; ++i) {
    values.push_back(static_cast<int32_t>(random() >> (random() % 32)) * (i % 2 ? 1 : -1));
  }
  for (int32_t v : values) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d", v);
    const ScriptStringId id = MakeScriptStringOfInt(v);
    ASSERT_NE(id, 0u);
    EXPECT_STREQ(ScriptStringText(id), expected) << v;
    EXPECT_EQ(ScriptStringLength(id), std::strlen(expected)) << v;
    EXPECT_EQ(ScriptStringSize(id), std::strlen(expected) + 6) << v;
    EXPECT_TRUE(ScriptStringEqualsText(id, expected, static_cast<uint32_t>(std::strlen(expected)))) << v;
    ReleaseScriptString(id);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptStringTest, JoinsGrowTheirFirstPartInPlaceOnlyWhenNothingElseSeesIt) {
  // Seeded random joins of a first part held once or twice (or a constant,
  // or the second part itself) and a second part, of lengths that stay in
  // and cross the block's allocation class: every result is the text and
  // block a new block would be (size, length, count 1), the first part's
  // block is kept only when held once and of the same class, and a second
  // holder of the first part keeps its text.
  std::mt19937 random(7);
  int inPlace = 0;
  for (int round = 0; round < 4000; ++round) {
    const uint32_t la = random() % 160, lb = random() % 40;
    const std::string ta(la, static_cast<char>('a' + round % 26)), tb(lb, 'z');
    // 0 held once, 1 shared, 2 a constant also held elsewhere, 3 a + a, 4 a
    // constant held by the operand alone (the "unit " of "unit " + i).
    const int kind = static_cast<int>(random() % 5);
    const bool constant = kind == 2 || kind == 4;
    const ScriptStringId a = constant ? MakeConstantScriptString(ta.data(), la) : MakeScriptString(ta.c_str());
    ScriptStringId b = kind == 3 ? AddRefScriptString(a) : MakeScriptString(tb.c_str());
    if (constant) AddRefScriptString(a);  // a constant counts only the values that hold it
    if (kind == 1 || kind == 2) AddRefScriptString(a);  // a second holder
    const std::string expected = ta + (kind == 3 ? ta : tb);
    const bool sameClass = (la + 5) / 16 == (expected.size() + 5) / 16 && la + 6 <= 128;
    const ScriptStringId r = JoinScriptStrings(a, b);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(ScriptStringText(r), expected) << round;
    EXPECT_EQ(ScriptStringLength(r), expected.size()) << round;
    EXPECT_EQ(ScriptStringSize(r), expected.size() + 6) << round;
    EXPECT_EQ(ScriptStringRefCount(r), 1u) << round;
    EXPECT_EQ(r == a, kind == 0 && sameClass) << round;
    inPlace += r == a;
    if (kind == 1 || kind == 2) {
      EXPECT_EQ(ScriptStringText(a), ta) << round;
      EXPECT_EQ(ScriptStringRefCount(a), 1u) << round;
      if (kind == 2) {
        FreeConstantScriptString(a);
        EXPECT_TRUE(IsScriptStringLive(a));
      }
      ReleaseScriptString(a);
    }
    if (kind == 4) {
      EXPECT_EQ(ScriptStringText(a), ta) << round;
      EXPECT_EQ(ScriptStringRefCount(a), 0u) << round;
      FreeConstantScriptString(a);
    }
    if (kind == 0 && r != a) {
      EXPECT_FALSE(IsScriptStringLive(a)) << round;
    }
    ReleaseScriptString(r);
  }
  EXPECT_GT(inPlace, 100);  // about one join in 25
  // The null string joins as an empty text; a part that would pass the
  // longest text is cut and reported, as a new block would be.
  const ScriptStringId n = JoinScriptStrings(0, MakeScriptString("ab"));
  EXPECT_STREQ(ScriptStringText(n), "ab");
  const ScriptStringId same = JoinScriptStrings(n, 0);
  EXPECT_EQ(same, n);
  EXPECT_EQ(ScriptStringSize(same), 8u);
  ReleaseScriptString(same);
  EXPECT_TRUE(errors.empty());
  const ScriptStringId longest = MakeScriptString(std::string(kScriptStringMaxLength - 1, 'x').c_str());
  const ScriptStringId cut = JoinScriptStrings(longest, MakeScriptString("yz"));
  EXPECT_EQ(ScriptStringLength(cut), kScriptStringMaxLength);
  EXPECT_EQ(ScriptStringText(cut)[kScriptStringMaxLength - 1], 'y');
  EXPECT_EQ(errors, std::vector<std::string>{kScriptStringTooLong});
  ReleaseScriptString(cut);
}

TEST_F(ScriptStringTest, MakeWritableCopiesSharedOrSmallBlocks) {
  ScriptStringId fresh = MakeWritableScriptString(0, 2);
  EXPECT_EQ(ScriptStringSize(fresh), 6u);  // at least 6
  ReleaseScriptString(fresh);
  ScriptStringId a = MakeScriptString("hello");  // size 11
  EXPECT_EQ(MakeWritableScriptString(a, 10), a);  // count 1, larger than asked
  EXPECT_EQ(MakeWritableScriptString(a, 0), a);
  ScriptStringId b = MakeWritableScriptString(a, 11);  // not larger: a new block
  EXPECT_NE(b, a);
  EXPECT_FALSE(IsScriptStringLive(a));
  EXPECT_STREQ(ScriptStringText(b), "hello");
  AddRefScriptString(b);
  ScriptStringId c = MakeWritableScriptString(b, 8);  // shared: copied, cut to 2
  EXPECT_STREQ(ScriptStringText(c), "he");
  EXPECT_EQ(ScriptStringRefCount(b), 1u);
  ScriptStringId d = MakeWritableScriptString(c, 0);  // count 1, size 0: itself
  EXPECT_EQ(d, c);
  AddRefScriptString(c);
  ScriptStringId e = MakeWritableScriptString(c, 0);  // shared, size 0: the old size
  EXPECT_EQ(ScriptStringSize(e), 8u);
  ReleaseScriptString(b);
  ReleaseScriptString(c);
  ReleaseScriptString(e);
}

TEST_F(ScriptStringTest, LongTextIsCutAndReported) {
  const std::string big(kScriptStringMaxLength + 10, 'q');
  ScriptStringId a = MakeScriptString(big.c_str());
  EXPECT_EQ(ScriptStringLength(a), kScriptStringMaxLength);
  EXPECT_EQ(ScriptStringSize(a), kScriptStringMaxSize);
  EXPECT_EQ(errors, std::vector<std::string>{"String too long"});
  ScriptStringId b = MakeWritableScriptString(0, 100000);
  EXPECT_EQ(ScriptStringSize(b), kScriptStringMaxSize);
  ReleaseScriptString(a);
  ReleaseScriptString(b);
}

TEST_F(ScriptStringTest, JoinedTextsKeepTheirLengthAndAreCutOnce) {
  ScriptStringId a = MakeScriptStringJoined("abc", 3, "de", 2);
  EXPECT_STREQ(ScriptStringText(a), "abcde");
  EXPECT_EQ(ScriptStringLength(a), 5u);
  EXPECT_EQ(ScriptStringSize(a), 11u);
  // A writer shortens the text through the buffer: the length follows.
  ScriptStringBuffer(a)[2] = 0;
  EXPECT_EQ(ScriptStringLength(a), 2u);
  ScriptStringId w = MakeWritableScriptString(a, 0);  // count 1: itself
  ScriptStringBuffer(w)[2] = 'X';
  EXPECT_EQ(ScriptStringLength(w), 5u);
  const std::string big(kScriptStringMaxLength - 1, 'q');
  ScriptStringId b = MakeScriptStringJoined(big.c_str(), uint32_t(big.size()), "xyz", 3);
  EXPECT_EQ(ScriptStringLength(b), kScriptStringMaxLength);
  EXPECT_EQ(errors, std::vector<std::string>{"String too long"});
  // A text given with a NUL inside is as long as its first part.
  ScriptStringId c = MakeScriptString("ab\0cd", 5);
  EXPECT_EQ(ScriptStringLength(c), 2u);
  ReleaseScriptString(w);
  ReleaseScriptString(b);
  ReleaseScriptString(c);
}

TEST_F(ScriptStringTest, ConstantBlocksAreSharedNeverWrittenAndFreedLast) {
  ScriptStringId k = MakeConstantScriptString("const", 5);
  ASSERT_NE(k, 0u);
  EXPECT_EQ(ScriptStringsInUse(), before + 1);
  EXPECT_EQ(ScriptStringRefCount(k), 0u);
  EXPECT_EQ(ScriptStringLength(k), 5u);
  EXPECT_EQ(AddRefScriptString(k), k);  // a value takes it
  ReleaseScriptString(k);
  ReleaseScriptString(k);  // a stray release of a count of 0 is ignored
  EXPECT_TRUE(IsScriptStringLive(k));
  EXPECT_EQ(ScriptStringRefCount(k), 0u);
  // Writers copy it even when one value holds it.
  AddRefScriptString(k);
  ScriptStringId w = MakeWritableScriptString(k, 0);
  EXPECT_NE(w, k);
  EXPECT_STREQ(ScriptStringText(w), "const");
  EXPECT_EQ(ScriptStringRefCount(k), 0u);  // the writer's reference moved to the copy
  ReleaseScriptString(w);
  // Freed by its owner while a value still holds it: gone with the value.
  AddRefScriptString(k);
  FreeConstantScriptString(k);
  EXPECT_TRUE(IsScriptStringLive(k));
  ReleaseScriptString(k);
  EXPECT_FALSE(IsScriptStringLive(k));
  // Freed at once when nothing holds it; freeing twice is harmless.
  ScriptStringId k2 = MakeConstantScriptString("x", 1);
  FreeConstantScriptString(k2);
  FreeConstantScriptString(k2);
  EXPECT_FALSE(IsScriptStringLive(k2));
}

TEST_F(ScriptStringTest, IdsAreReused) {
  ScriptStringId a = MakeScriptString("x");
  ReleaseScriptString(a);
  ScriptStringId b = MakeScriptString("y");
  EXPECT_EQ(b, a);
  ReleaseScriptString(b);
}

}  // namespace

namespace {

// A join into a variable's string: in place only when the variable holds
// the block alone, it is no constant, it has the result's size and no part
// is its text.
TEST_F(ScriptStringTest, JoinsRewriteTheTargetsOwnBlockOnlyWhenNothingElseSeesIt) {
  const ScriptStringId s = MakeScriptString("abcdef");
  const ScriptStringPart x{0, "xy", 2};
  // Sole holder of a block of the result's size: the same block, its length
  // known.
  const ScriptStringId own = MakeScriptString("01234567");
  EXPECT_EQ(JoinIntoScriptString(own, ScriptStringPart{s}, x), own);
  EXPECT_STREQ(ScriptStringText(own), "abcdefxy");
  EXPECT_EQ(ScriptStringLength(own), 8u);
  EXPECT_EQ(ScriptStringRefCount(own), 1u);
  struct Case {
    const char* name;
    ScriptStringId old;
    ScriptStringPart a;
    const char* expected;
  };
  const ScriptStringId shared = MakeScriptString("0123456789");
  AddRefScriptString(shared);
  const ScriptStringId constant = MakeConstantScriptString("0123456789", 10);
  AddRefScriptString(constant);
  const ScriptStringId small = MakeScriptString("0123");
  const ScriptStringId large = MakeScriptString("0123456789");
  const ScriptStringId self = MakeScriptString("01234567");
  const Case cases[] = {
      {"shared", shared, ScriptStringPart{s}, "abcdefxy"},
      {"constant", constant, ScriptStringPart{s}, "abcdefxy"},
      {"too small", small, ScriptStringPart{s}, "abcdefxy"},
      {"larger", large, ScriptStringPart{s}, "abcdefxy"},
      {"its own text", self, ScriptStringPart{self}, "01234567xy"},
      {"null", 0, ScriptStringPart{s}, "abcdefxy"},
  };
  for (const Case& c : cases) {
    const ScriptStringId joined = JoinIntoScriptString(c.old, c.a, x);
    ASSERT_NE(joined, 0u) << c.name;
    EXPECT_NE(joined, c.old) << c.name;
    EXPECT_STREQ(ScriptStringText(joined), c.expected) << c.name;
    EXPECT_EQ(ScriptStringRefCount(joined), 1u) << c.name;
    EXPECT_EQ(ScriptStringSize(joined), std::strlen(c.expected) + 6) << c.name;
    ReleaseScriptString(joined);
  }
  // The old blocks lost one reference each; other holders keep their text.
  EXPECT_EQ(ScriptStringRefCount(shared), 1u);
  EXPECT_STREQ(ScriptStringText(shared), "0123456789");
  EXPECT_EQ(ScriptStringRefCount(constant), 0u);
  EXPECT_STREQ(ScriptStringText(constant), "0123456789");
  EXPECT_FALSE(IsScriptStringLive(small));
  EXPECT_FALSE(IsScriptStringLive(large));
  EXPECT_FALSE(IsScriptStringLive(self));
  // Too long: nothing changes, nothing is reported (the caller steps the
  // join, which reports).
  const std::string half(kScriptStringMaxLength / 2 + 1, 'h');
  const ScriptStringId big = MakeScriptString(half.c_str());
  EXPECT_EQ(JoinIntoScriptString(shared, ScriptStringPart{big}, ScriptStringPart{big}), 0u);
  EXPECT_EQ(ScriptStringRefCount(shared), 1u);
  EXPECT_TRUE(errors.empty());
  for (ScriptStringId id : {s, own, shared, big}) ReleaseScriptString(id);
  FreeConstantScriptString(constant);
}

// A join of many parts leaves what joining them two at a time would: one
// block of the whole text's size; the target's own block only when it could
// be rewritten for two parts; nothing changed when the whole is too long,
// even where every part and every pair of parts fits.
TEST_F(ScriptStringTest, JoinsOfManyPartsLeaveWhatJoiningTwoAtATimeWould) {
  const ScriptStringId name = MakeScriptString("archer");
  const ScriptStringId empty = MakeScriptString("");
  const ScriptStringId list = MakeScriptString("knight,peasant");
  // t = t + "," + name: the target is a part, so a new block.
  ScriptStringPart parts[8] = {ScriptStringPart{list}, ScriptStringPart{0, ",", 1}, ScriptStringPart{name}};
  const ScriptStringId joined = JoinIntoScriptString(list, parts, 3);
  ASSERT_NE(joined, 0u);
  EXPECT_NE(joined, list);
  EXPECT_FALSE(IsScriptStringLive(list));
  EXPECT_STREQ(ScriptStringText(joined), "knight,peasant,archer");
  EXPECT_EQ(ScriptStringLength(joined), 21u);
  EXPECT_EQ(ScriptStringSize(joined), 27u);
  EXPECT_EQ(ScriptStringRefCount(joined), 1u);
  // Eight parts, empty ones among them, into a block of the result's size
  // that nothing else holds: rewritten in place.
  const ScriptStringId own = MakeScriptString("0123456789abcdef");
  ScriptStringPart eight[8] = {ScriptStringPart{name},  ScriptStringPart{0, "<", 1}, ScriptStringPart{empty},
                               ScriptStringPart{0, "", 0}, ScriptStringPart{name},  ScriptStringPart{0, ">", 1},
                               ScriptStringPart{empty}, ScriptStringPart{0, "..", 2}};
  EXPECT_EQ(JoinIntoScriptString(own, eight, 8), own);
  EXPECT_STREQ(ScriptStringText(own), "archer<archer>..");
  EXPECT_EQ(ScriptStringLength(own), 16u);
  EXPECT_EQ(ScriptStringRefCount(name), 1u);  // the parts keep their references
  // Three parts each a third of the longest text and a little more.
  const std::string third(kScriptStringMaxLength / 3 + 1, 't');
  const ScriptStringId big = MakeScriptString(third.c_str());
  ScriptStringPart three[3] = {ScriptStringPart{big}, ScriptStringPart{big}, ScriptStringPart{big}};
  EXPECT_EQ(JoinIntoScriptString(joined, three, 3), 0u);
  EXPECT_STREQ(ScriptStringText(joined), "knight,peasant,archer");
  EXPECT_EQ(ScriptStringRefCount(joined), 1u);
  EXPECT_TRUE(errors.empty());
  for (ScriptStringId id : {name, empty, joined, own, big}) ReleaseScriptString(id);
}

}  // namespace

namespace {

// The answer strcmp gives for the texts of two strings.
bool TextsEqual(ScriptStringId a, ScriptStringId b) {
  return std::strcmp(ScriptStringText(a), ScriptStringText(b)) == 0;
}

TEST_F(ScriptStringTest, EqualityAnswersAsTheTextsCompare) {
  // Texts of every short length and a long one, texts that differ only in
  // their first, middle or last character, a text with a NUL inside (as
  // long as its first part), one written through its buffer (its length
  // unknown until measured) and the null and an unknown id.
  const std::string longText(300, 'q');
  std::string longOther = longText;
  longOther[299] = 'r';
  const std::vector<std::string> texts = {"",      "a",      "b",        "ab",       "ba",      "abc",    "abd",
                                          "xbc",   "attack", "attach",   "defend",   "attacks", "wait",   "waiting",
                                          "abcdefg", "abcdefh", "abcdefgh", "abcdefgi", "bbcdefgh", "abcdefghi",
                                          "abcdefghj", longText, longOther};
  std::vector<ScriptStringId> ids = {0, 0xFFFFF};
  for (const std::string& t : texts) ids.push_back(MakeScriptString(t.c_str(), static_cast<uint32_t>(t.size())));
  ids.push_back(MakeScriptString("abc\0zz", 6));
  const ScriptStringId written = MakeWritableScriptString(0, 16);
  std::strcpy(ScriptStringBuffer(written), "attack");
  ids.push_back(written);
  const ScriptStringId constant = MakeConstantScriptString("wait", 4);
  ids.push_back(constant);
  for (ScriptStringId a : ids) {
    for (ScriptStringId b : ids) {
      const bool expected = TextsEqual(a, b);
      EXPECT_EQ(ScriptStringsEqual(a, b), expected) << ScriptStringText(a) << " / " << ScriptStringText(b);
      const char* text = ScriptStringText(b);
      EXPECT_EQ(ScriptStringEqualsText(a, text, static_cast<uint32_t>(std::strlen(text))), expected)
          << ScriptStringText(a) << " / " << text;
    }
  }
  // A block written in place after its length was kept compares by its new text.
  std::strcpy(ScriptStringBuffer(written), "wait");
  EXPECT_TRUE(ScriptStringsEqual(written, constant));
  EXPECT_FALSE(ScriptStringEqualsText(written, "attack", 6));
  for (size_t i = 2; i + 1 < ids.size(); ++i) ReleaseScriptString(ids[i]);
  FreeConstantScriptString(constant);
}

}  // namespace
