/*
 * Pins the string, memory and class-identity helpers of the foundation layer through small,
 * self-contained cases. The expected values fix what callers depend on: class and error names are
 * identified by address, comparisons answer exactly -1, 0 or 1, and bytes above 0x7F are ordered
 * as unsigned. No state passes from one test to another.
 */
#include "foundation/mem_str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/object.h"

namespace {

class CBase : public CObject {
  DM_DECLARE_CLASS(CBase, CObject)
};
class CDerived : public CBase {
  DM_DECLARE_CLASS(CDerived, CBase)
};
class COther : public CObject {
  DM_DECLARE_CLASS(COther, CObject)
};
DM_DEFINE_CLASS(CBase)
DM_DEFINE_CLASS(CDerived)
DM_DEFINE_CLASS(COther)

TEST(ObjectIdentity, IsKindOfWalksBasesByPointer) {
  CDerived d;
  CObject* o = &d;
  EXPECT_EQ(o->GetClassName(), CDerived::s_className);
  EXPECT_EQ(KindOf<CBase>(o), static_cast<CBase*>(&d));
  EXPECT_EQ(KindOf<CDerived>(o), &d);
  EXPECT_EQ(o->IsKindOf(CObject::s_className), o);
  EXPECT_EQ(KindOf<COther>(o), nullptr);
  // An equal text at another address is not the identity.
  char copy[16];
  std::strcpy(copy, "CDerived");
  EXPECT_EQ(o->IsKindOf(copy), nullptr);
}

// Callers compare error names by pointer and print their texts: every name
// of the tables must be its own text, spelled as its symbol, with no two
// names sharing a pointer or a text.
TEST(ErrorNames, EveryNameIsOneTextSpelledAsItsSymbol) {
  struct Name {
    const char* pointer;
    const char* spelling;
  };
  // These two rows are entered by hand because their texts are quoted phrases; the macro below
  // would expect the bare symbol as the text.
  std::vector<Name> names = {{ERR_UNKNOWN, "\"Unknown error\""}, {ERR_NOTIMPL, "\"Not implemented yet\""}};
#define DM_NAME_ROW(name) names.push_back({ERR_##name, #name});
  DM_OBJECT_ERRORS(DM_NAME_ROW)
  DM_FILE_ERRORS(DM_NAME_ROW)
  DM_POOL_ERRORS(DM_NAME_ROW)
#undef DM_NAME_ROW
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_STREQ(names[i].pointer, names[i].spelling);
    for (size_t j = 0; j < i; ++j) {
      EXPECT_NE(names[i].pointer, names[j].pointer) << names[i].spelling << " " << names[j].spelling;
      EXPECT_STRNE(names[i].pointer, names[j].pointer);
    }
  }
}

TEST(StrCompareFamily, FoldingAndOrder) {
  // The row "_" against "a" fixes the direction of folding: '_' (0x5F) lies between 'A' (0x41) and
  // 'a' (0x61), so -1 results only when letters fold to lower case. The last row shows that 0xE9
  // and 0xC9 are not folded together.
  struct Case { const char* a; const char* b; int16_t i; } cases[] = {
      {"abc", "ABD", -1}, {"ab", "abc", -1}, {"_", "a", -1}, {"ABC", "abc", 0},
      {"b", "A", 1},      {"", "", 0},       {"\xE9", "\xC9", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrICompare(c.a, c.b), c.i) << c.a << " " << c.b;
  EXPECT_EQ(StrCompare("abc", "abd"), -1);
  EXPECT_EQ(StrCompare("abc", "ab"), 1);
  EXPECT_EQ(StrCompare("\x80", "a"), 1);  // unsigned bytes
  EXPECT_EQ(StrNICompare("data/", "DATA/maps", 5), 0);
  // The shorter text ends inside the count: at index 3 'a' meets the terminator, which gives 1.
  EXPECT_EQ(StrNICompare("data/", "dat", 5), 1);
}

TEST(StrPrimitives, CopyAndSearch) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  char* end = StrNCopy(buf, "hello", 5);
  EXPECT_EQ(end, buf + 5);
  EXPECT_EQ(buf[5], 'x');  // no terminator when the source did not end first
  end = StrNCopy(buf, "abc", 5);
  EXPECT_EQ(end, buf + 3);
  EXPECT_EQ(buf[3], '\0');
  // Unlike the standard strchr, a search for the terminator finds nothing.
  EXPECT_EQ(StrChr("abc", '\0'), nullptr);
  const char* t = "a/b/c";
  EXPECT_EQ(StrRChr(t, '/'), t + 3);
  EXPECT_EQ(MemCompare("a", "b", 0), 0);
  char up[] = "ab-9z";
  EXPECT_STREQ(StrUpperAlnum(up), "AB-9Z");
  char cat[16] = "ab";
  EXPECT_STREQ(StrAppend(cat, "cd"), "abcd");
  const char16_t w[] = u"h\u00e9llo";
  EXPECT_EQ(WStrLen(w), 5u);
  EXPECT_EQ(WStrChr(w, u'\u00e9'), w + 1);
}

TEST(MemPrimitives, MoveHandlesOverlap) {
  char b[] = "0123456789";
  // The ranges overlap with the destination higher. A plain ascending byte copy would read bytes
  // it had already overwritten and give "0101010789".
  MemMove(b + 2, b, 5);
  EXPECT_STREQ(b, "0101234789");
  MemMove(b, b, 10);
  MemMove(b, b + 1, 0);
  EXPECT_STREQ(b, "0101234789");
  EXPECT_EQ(MemFill(b, 'z', 3), 'z');
  EXPECT_EQ(std::string(b, 4), "zzz1");
}

}  // namespace
