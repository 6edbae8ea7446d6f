/*
 * Checks the script host's registration tables from the outside: ids, readable names, stack sizes,
 * refusals, operator order, fingerprint, signature parsing, the XML dump and the error sink. The
 * tests work on the host supplied by the base fixture and either read it as built, add
 * registrations to it, or rebuild it with one chosen routine. The exact ids and texts matter
 * because saved bytecode refers to natives by id. Tests that swap a process-wide hook put the old
 * one back before they end.
 */
#include "script/script_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "storage/hpfs_test_file.h"
#include "script/script_test_support.h"

namespace {

using namespace script_test;

class HostTest : public ScriptTest {
 protected:
  // Rebuilds the host with the built-ins and one routine.
  void Rebuild(ScriptRegistration routine) {
    // The rebuild clears the host first, so whatever the fixture had registered beyond the
    // built-ins is gone afterwards. The `host` pointer stays usable because the program has a
    // single host.
    const ScriptRegistration routines[] = {routine};
    // A failed ASSERT returns only from this helper; the calling test carries on with whatever the
    // host then holds.
    ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
  }
};

int32_t NoNatives(ScriptHost*) { return 0; }

// One row per entry of the built-in table: the id the enum gives it, its
// name (null for a conversion) and its types, result first.
struct BuiltinRow {
  uint16_t id;
  const char* name;
  // The result type comes first, then the parameters; a conversion holds its target and then its
  // source.
  std::vector<uint16_t> types;
  bool latent;
};

// Expands the built-in table a second time, into rows, so that the expectations follow the table
// when entries are added. The latent block size is dropped here and checked separately for Sleep.
const std::vector<BuiltinRow>& BuiltinRows() {
#define DM_ROW_F(handler, name, ...) {kBuiltin##handler, name, {__VA_ARGS__}, false},
#define DM_ROW_L(handler, name, size, ...) {kBuiltin##handler, name, {__VA_ARGS__}, true},
// The table lists source before target; the swap puts the target in the result position, which is
// why the lookup passes types[1] before types[0].
#define DM_ROW_C(handler, from, to, cost) {kBuiltin##handler, nullptr, {to, from}, false},
  static const std::vector<BuiltinRow> rows = {DM_SCRIPT_BUILTINS(DM_ROW_F, DM_ROW_L, DM_ROW_C)};
#undef DM_ROW_F
#undef DM_ROW_L
#undef DM_ROW_C
  return rows;
}

TEST_F(HostTest, BuiltinIdsFollowTheTableOrder) {
  EXPECT_EQ(host->PtrId(), 320);
  EXPECT_EQ(host->UnptrId(), 321);
  EXPECT_EQ(host->ConsIntId(), 322);
  EXPECT_EQ(host->ConsBoolId(), 325);
  // The host registered every entry under the id the enum names it by:
  // natives with their name, result and parameters, conversions between
  // their two types.
  for (const BuiltinRow& row : BuiltinRows()) {
    if (!row.name) {
      EXPECT_EQ(host->FindConversion(row.types[1], row.types[0]), row.id);
      continue;
    }
    const NativeFunctionRecord* f = nullptr;
    for (const NativeFunctionRecord& r : host->Functions()) {
      if (r.id == row.id) f = &r;
    }
    // Must be an ASSERT, since the lines below dereference the record.
    ASSERT_NE(f, nullptr) << row.name << " " << row.id;
    EXPECT_STREQ(f->name, row.name) << row.id;
    EXPECT_EQ(f->latent != 0, row.latent) << row.name;
    std::vector<uint16_t> types = {f->returnType};
    types.insert(types.end(), f->params, f->params + f->paramCount);
    EXPECT_EQ(types, row.types) << row.name << " " << row.id;
  }
  // The end of the id range can be checked only without the fixture's own registrations, which
  // would move NextId() past the built-ins.
  Rebuild(NoNatives);
  // Saved bytecode names built-ins by id: the table only grows at its end.
  EXPECT_EQ(host->NextId(), 423);
  EXPECT_EQ(kBuiltinEnd, 423);
  EXPECT_EQ(host->FindFunction("+", {kScriptInt, kScriptInt}), kBuiltinIntAdd);
  EXPECT_EQ(host->FindFunction("point::x", {kScriptPoint | kScriptRefFlag}), kBuiltinPointXRef);
  EXPECT_EQ(host->FindConversion(kScriptPstr, kScriptStr), kBuiltinPstrToStr);
  // The lookup needs the exact parameter list: "+" exists for two ints, but a single str matches
  // no overload and gives -1.
  EXPECT_EQ(host->FindFunction("+", {kScriptStr}), -1);
}

TEST_F(HostTest, NameIndexTexts) {
  struct Case {
    uint16_t id;
    const char* text;
  };
  // Type slots start at 5 * id, so int (id 1) owns 5 to 9 and the persist slot of str (id 11) is 5
  // * 11 + 4 = 59. Ids 5 and 322 share the text "int()", so a readable name alone does not
  // identify a handler.
  const Case cases[] = {
      {320, "ptr()"},
      {321, "~ptr()"},
      {322, "int()"},
      {5, "int()"},
      {6, "int(int&)"},
      {7, "~int"},
      {8, "int -> bool"},
      {9, ""},  // int has no persist callback
      {59, "str::Persist"},
      {kBuiltinIntToFloat, "int -> float"},
      {kBuiltinIntAddAssign, "int +=(int*, int)"},
      {kBuiltinSleep, "void Sleep(int)"},
      {kBuiltinPointXRef, "int* point::x(point*)"},
  };
  for (const Case& c : cases) EXPECT_EQ(host->HandlerName(c.id), c.text) << c.id;
}

TEST_F(HostTest, RecordsOfTypesAndFunctions) {
  const ScriptTypeRecord* str = host->FindType("str");
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(str->id, kScriptStr);
  EXPECT_EQ(str->size, 8);
  // Slot 1 of type 11: 5 * 11 + 1 = 56. The pop-and-test id below is 0 because str registers no
  // such handler.
  EXPECT_EQ(str->copyConstruct, 56);
  EXPECT_EQ(str->popTest, 0);
  EXPECT_NE(str->toStack, nullptr);
  const ScriptTypeRecord* i = host->Type(kScriptInt);
  ASSERT_EQ(i->conversionCount, 2);
  EXPECT_EQ(i->conversions[0].to, kScriptFloat);
  EXPECT_EQ(i->conversions[0].cost, 30);
  EXPECT_EQ(i->conversions[1].to, kScriptStr);
  EXPECT_EQ(i->conversions[1].cost, 50);
  // ptr(), ~ptr() and the constant constructors take handler ids but have no function record, so
  // Sleep comes first in the list.
  const NativeFunctionRecord& sleep = host->Functions()[0];
  EXPECT_STREQ(sleep.name, "Sleep");
  EXPECT_EQ(sleep.latent, 1);
  EXPECT_EQ(sleep.latentBlockSize, 1);
  // A void result minus the 4-byte int and the 1-byte latent block: 0 - 4 - 1 = -5. The block is 1
  // byte because it is the state size, here 0, plus one.
  EXPECT_EQ(sleep.stackEffect, -5);
  EXPECT_EQ(host->Handler(kBuiltinSleep).pop, 5u);
  EXPECT_EQ(host->Handler(kBuiltinPstrAssign).pop, 262u);
}

TEST_F(HostTest, RegistrationRules) {
  ScriptHost* h = host;
  EXPECT_EQ(h->RegisterType("zero", 0, 4, nullptr, nullptr, nullptr, nullptr, nullptr), ERR_BADPARAMS);
  // The highest type id is 63, whose last slot is 5 * 63 + 4 = 319; the slots of type 64 would
  // begin at 320, the first function id.
  EXPECT_EQ(h->RegisterType("big", 64, 4, nullptr, nullptr, nullptr, nullptr, nullptr), ERR_BADPARAMS);
  // Id 50 is free here, so it is the name already in use that causes the refusal. "Again" below is
  // the opposite case: a new name on an id that is taken.
  EXPECT_EQ(h->RegisterType("int", 50, 4, nullptr, nullptr, nullptr, nullptr, nullptr), ERR_BADPARAMS);
  EXPECT_EQ(h->RegisterType("9lives", 50, 4, nullptr, nullptr, nullptr, nullptr, nullptr), ERR_BADPARAMS);
  EXPECT_EQ(h->RegisterType("Spaced  ", 50, 4, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(h->RegisterType("Again", 50, 4, nullptr, nullptr, nullptr, nullptr, nullptr), ERR_BADPARAMS);
  // Names are kept in 32-byte arrays with a closing NUL, so 31 characters fit and 32 are refused
  // rather than cut.
  const std::string n31(31, 'f'), n32(32, 'f');
  EXPECT_EQ(h->RegisterFunction(Nop, n31.c_str(), 0, {}), nullptr);
  EXPECT_EQ(h->RegisterFunction(Nop, n32.c_str(), 0, {}), ERR_BADPARAMS);
  // Seventeen parameters, one more than a record can hold.
  EXPECT_EQ(h->RegisterFunction(Nop, "f", 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), ERR_BADPARAMS);
  EXPECT_EQ(h->RegisterFunction(Nop, "f", 60, {}), ERR_BADPARAMS);
  EXPECT_EQ(h->RegisterFunction(Nop, "f", kScriptInt | kScriptRefFlag, {}), nullptr);
  EXPECT_EQ(h->RegisterConversion(60, kScriptInt, Nop, 1), ERR_BADPARAMS);
  EXPECT_EQ(h->RegisterConstant(n32.c_str(), 1), ERR_BADPARAMS);
  // Constants are not checked for duplicates: both entries stay in the list, even with different
  // values.
  EXPECT_EQ(h->RegisterConstant("Twice", 1), nullptr);
  EXPECT_EQ(h->RegisterConstant("Twice", 2), nullptr);
  EXPECT_EQ(h->Constants().size(), 2u);
  // Eight characters leave no room for the NUL in the 8-byte symbol field.
  EXPECT_EQ(h->RegisterOperator("12345678", 1, 2, 1), ERR_BADPARAMS);
  const uint16_t next = h->NextId();
  // Reserving moves the next id forward to the given one. Reserving the current id changes
  // nothing, while going back or past 4095 is refused.
  EXPECT_EQ(h->ReserveFunctionIds(next), nullptr);
  EXPECT_EQ(h->NextId(), next);
  EXPECT_EQ(h->ReserveFunctionIds(static_cast<uint16_t>(next - 1)), ERR_BADPARAMS);
  EXPECT_EQ(h->ReserveFunctionIds(4096), ERR_BADPARAMS);
}

TEST_F(HostTest, TheLastIdRegistersAndThenTheTableIsFull) {
  ASSERT_EQ(host->ReserveFunctionIds(4095), nullptr);
  EXPECT_EQ(host->RegisterFunction(Nop, "last", 0, {}), nullptr);
  EXPECT_EQ(host->Functions().back().id, 4095);
  EXPECT_EQ(host->RegisterFunction(Nop, "more", 0, {}), ERR_UNKNOWN);
  EXPECT_EQ(host->RegisterLatentFunction(Forever, "more", 0, 0, {}), ERR_UNKNOWN);
  // Conversions draw ids from the same range as functions, so they fail as well once 4095 is used.
  EXPECT_EQ(host->RegisterConversion(kScriptInt, kScriptBool, Nop, 1), ERR_UNKNOWN);
}

TEST_F(HostTest, ConversionListHoldsSixteen) {
  // int already converts to float and str, so fourteen more (i = 2 to 15) fill the list of 16.
  // Repeating the same pair of types is accepted, which lets the loop use one target.
  for (int i = 2; i < 16; ++i) EXPECT_EQ(host->RegisterConversion(kScriptInt, kScriptBool, Nop, 1), nullptr);
  EXPECT_EQ(host->RegisterConversion(kScriptInt, kScriptBool, Nop, 1), ERR_UNKNOWN);
}

TEST_F(HostTest, OperatorsAreSortedBySymbolKeepingRegistrationOrder) {
  std::vector<std::string> symbols;
  std::vector<int> kinds;
  for (const OperatorRecord& op : host->Operators()) {
    symbols.push_back(op.symbol);
    kinds.push_back(op.kind);
  }
  const std::vector<std::string> expected = {"!", "!=", "%", "&&", "*", "+", "+", "+=", "-", "-", "-=",
                                             "/", "<", "<=", "=", "==", ">", ">=", "[", "^", "||"};
  EXPECT_EQ(symbols, expected);
  EXPECT_EQ(kinds[5], 1);  // prefix "+" before infix "+"
  EXPECT_EQ(kinds[6], 2);
  // A bracket pair keeps both texts in one field: "[", NUL, "]", NUL. Skipping two characters
  // reaches the closing text.
  EXPECT_STREQ(host->Operators()[18].symbol + 2, "]");
  EXPECT_EQ(host->MaxPrecedence(), 10);
}

int32_t RegisterOne(ScriptHost* h) {
  h->RegisterFunction(Nop, "One", 0, {});
  return 0;
}
int32_t RegisterOneOther(ScriptHost* h) {
  // Same name and same id as in RegisterOne; only the parameter differs. The readable text
  // includes parameter types, so the fingerprint must change.
  h->RegisterFunction(Nop, "One", 0, {kScriptInt});
  return 0;
}

// A tool wraps a native: the function changes, the id's stack effect and
// the fingerprint do not; an empty id is left alone.
TEST_F(HostTest, ReplacingAHandlerFunctionKeepsItsEntry) {
  const uint32_t fingerprint = host->Fingerprint();
  // A copy, not a reference, so that it still holds the original function after the swap.
  const ScriptHandlerEntry before = host->Handler(kBuiltinSleep);
  ASSERT_NE(before.fn, nullptr);
  EXPECT_EQ(host->ReplaceHandlerFunction(kBuiltinSleep, Nop), before.fn);
  EXPECT_EQ(host->Handler(kBuiltinSleep).fn, &Nop);
  EXPECT_EQ(host->Handler(kBuiltinSleep).pop, before.pop);
  EXPECT_EQ(host->Fingerprint(), fingerprint);
  EXPECT_EQ(host->ReplaceHandlerFunction(kBuiltinSleep, before.fn), &Nop);
  EXPECT_EQ(host->ReplaceHandlerFunction(4095, Nop), nullptr);
  EXPECT_EQ(host->Handler(4095).fn, nullptr);
}

TEST_F(HostTest, FingerprintFollowsIdsAndNames) {
  Rebuild(RegisterOne);
  const uint32_t a = host->Fingerprint();
  Rebuild(RegisterOne);
  EXPECT_EQ(host->Fingerprint(), a);
  Rebuild(RegisterOneOther);
  EXPECT_NE(host->Fingerprint(), a);
  Rebuild(NoNatives);
  EXPECT_NE(host->Fingerprint(), a);
}

int32_t RegisterBySignature(ScriptHost* h) {
  h->RegisterFunctionBySignature(Nop, "Area", "void, int PlayerID, str area");
  h->RegisterLatentFunctionBySignature(Forever, "Walk", 8, "bool, point* pt, int OUT steps");
  // Fails on the unknown type and leaves no record behind, so the count in the test below adds two
  // functions, not three.
  h->RegisterFunctionBySignature(Nop, "Bad", "void, nosuch x");
  return 0;
}

TEST_F(HostTest, RegistrationBySignature) {
  Rebuild(RegisterBySignature);
  ASSERT_EQ(host->Functions().size(), kBuiltinEnd - kBuiltinSleep - 5u + 2u);  // five are conversions
  const NativeFunctionRecord& area = host->Functions()[host->Functions().size() - 2];
  EXPECT_STREQ(area.name, "Area");
  EXPECT_EQ(area.paramCount, 2);
  EXPECT_EQ(area.params[0], kScriptInt);
  EXPECT_EQ(area.params[1], kScriptStr);
  EXPECT_EQ(area.stackEffect, -12);
  const NativeFunctionRecord& walk = host->Functions().back();
  EXPECT_EQ(walk.latent, 1);
  EXPECT_EQ(walk.latentBlockSize, 9);
  EXPECT_EQ(walk.params[0], kScriptPoint | kScriptRefFlag);
  // Registration folds OUT into the type id as a flag, whereas ParseSignature reports it in a
  // separate field.
  EXPECT_EQ(walk.params[1], kScriptInt | kScriptOutFlag);
  // The bool result is 1 byte, the point reference 6, the OUT int 4 and the latent block 8 + 1 =
  // 9, giving -18. OUT does not turn a parameter into a reference.
  EXPECT_EQ(walk.stackEffect, 1 - 6 - 4 - 9);
}

TEST_F(HostTest, SignatureParsing) {
  ScriptSignature s;
  ASSERT_TRUE(ParseSignature(*host, &s, "void, Obj obj, point pt"));
  EXPECT_EQ(s.returnType, 0);
  EXPECT_EQ(s.paramCount, 2);
  EXPECT_EQ(s.params[0].type, 20);
  EXPECT_STREQ(s.params[0].name, "obj");
  EXPECT_EQ(s.params[1].type, kScriptPoint);
  EXPECT_STREQ(s.params[1].name, "pt");
  ScriptSignature o;
  ASSERT_TRUE(ParseSignature(*host, &o, "str OUT, Obj prev_actor, Obj actor"));
  EXPECT_EQ(o.returnType, kScriptStr);
  EXPECT_EQ(o.returnOut, 1);
  ScriptSignature r;
  ASSERT_TRUE(ParseSignature(*host, &r, "int , int* a, int OUT b"));
  EXPECT_EQ(r.params[0].type, kScriptInt | kScriptRefFlag);
  EXPECT_EQ(r.params[0].out, 0);
  EXPECT_EQ(r.params[1].type, kScriptInt);
  EXPECT_EQ(r.params[1].out, 1);
  ScriptSignature l;
  const std::string longName = "void, int " + std::string(40, 'n');
  ASSERT_TRUE(ParseSignature(*host, &l, longName.c_str()));
  // An overlong parameter name is cut to 31 characters, unlike a function name, which is refused.
  EXPECT_EQ(std::strlen(l.params[0].name), 31u);
  // Each text breaks one rule, among them a space between OUT and the comma, a parameter without a
  // name, a name starting with a digit, and a trailing comma. A space before the comma is fine
  // without OUT, as "int , int* a" shows above.
  for (const char* bad : {"str OUT , Obj a", "void, nosuch a", "void, int", "void, int 9a", "void, int a b",
                          "nosuch", "void, int a,"}) {
    ScriptSignature x;
    EXPECT_FALSE(ParseSignature(*host, &x, bad)) << bad;
  }
  std::string seventeen = "void";
  for (int i = 0; i < 17; ++i) seventeen += ", int a" + std::to_string(i);
  EXPECT_FALSE(ParseSignature(*host, &s, seventeen.c_str()));
}

CFile* OpenMemFile(const char*, uint16_t, const char**);
std::string g_dumped;
CFile* OpenMemFile(const char*, uint16_t, const char**) {
  auto* f = new CTestMemFile();
  // The text reaches g_dumped when the file is closed, so the dump has to close its file before
  // the test can read anything.
  f->SaveOnClose(&g_dumped);
  return f;
}

TEST_F(HostTest, FunctionDocumentationXml) {
  const FileOpenFn saved = FileOpen;
  FileOpen = OpenMemFile;
  // EXPECT rather than ASSERT, so that a failing dump still reaches the line that restores
  // FileOpen for later tests.
  EXPECT_EQ(host->DumpFunctionsXml("functions.xml"), nullptr);
  FileOpen = saved;
  const std::string head =
      "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"scdoc.xsl\"?>\n"
      "<func\r\n\tname=\"Sleep\"\r\n\treturns=\"void\"\r\n\tlatent=\"1\"\r\n>\r\n"
      "\t<param\r\n\t\tname=\"number\"\r\n\t\ttype=\"int\"\r\n\t/>\r\n"
      "\t<description>\r\n\t</description>\r\n</func>\r\n";
  EXPECT_EQ(g_dumped.substr(0, head.size()), head);
  EXPECT_NE(g_dumped.find("\tname=\"&lt;=\"\r\n"), std::string::npos);
  // A reference parameter keeps the plain type name and gains a ptr attribute, which the plain int
  // of Sleep above lacks.
  EXPECT_NE(g_dumped.find("\tname=\"number\"\r\n\t\ttype=\"int\"\r\n\t\tptr=\"1\"\r\n"), std::string::npos);
}

TEST_F(HostTest, ErrorSinkSeesReportsAndNothingElseRecordsThem) {
  ReportScriptError("one");
  ScriptErrorSink previous = nullptr;
  void* user = nullptr;
  // Removes the fixture's sink and keeps it with its user value; "lost" is then dropped, and
  // reinstalling the pair lets "two" be recorded after "one".
  SetScriptErrorSink(nullptr, nullptr, &previous, &user);
  ReportScriptError("lost");
  SetScriptErrorSink(previous, user);
  ReportScriptError("two");
  EXPECT_EQ(errors, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
