/*
 * Exercises the in-memory ini store from line splitting through lookup and editing to replacing a
 * file on disk. Most tests push a text through Parse, then compare either Saved, the exact bytes
 * written, or Items, the content in file order. HashIniMemFile stands in for a file and MemService
 * for a file system, and both can be told to fail, which is how error paths are reached. The
 * fixture tests mount a MemService so that Load and Save find it by path; the last test mounts the
 * operating-system service and works in a temporary folder.
 */
#include "foundation/hash_ini.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

// A file over a std::string. Reads hand out at most `chunk` bytes at a time
// and report "EOF" on a short read, as operating-system files do; a read
// error or a write error can be injected.
class HashIniMemFile : public CFile {
 public:
  // The string is borrowed, so it must outlive the file. The position starts at 0 and existing
  // bytes are kept. Setting m_open marks the file open without going through an open call.
  HashIniMemFile(std::string* data, uint32_t chunk = 4097) : m_data(data), m_chunk(chunk) { m_open = 1; }

  // Data and ERR_EOF can arrive together: with 10 bytes left and a request for 4096, the call
  // delivers 10 and returns ERR_EOF. With a chunk of 3 it delivers 3 and returns null, so a short
  // count alone does not mean the end of the file.
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    if (readsBeforeError == 0) return ERR_READFAIL;
    if (readsBeforeError > 0) --readsBeforeError;
    uint32_t left = static_cast<uint32_t>(m_data->size()) - m_pos;
    uint32_t n = std::min({count, left, m_chunk});
    m_data->copy(static_cast<char*>(buffer), n, m_pos);
    m_pos += n;
    if (countOut) *countOut = n;
    return n < count && n == left ? ERR_EOF : nullptr;
  }
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    if (writeError) return writeError;
    // The limit applies to the size of the whole string. With a limit of 4, an empty string takes
    // 4 bytes and later writes take 0, yet the call still returns null, so the caller has to
    // compare the count it gets back.
    uint32_t n = std::min(count, writeLimit - static_cast<uint32_t>(m_data->size()));
    // std::string::replace clips the replaced range to the string's end, so this overwrites in the
    // middle and appends at the end.
    m_data->replace(m_pos, n, static_cast<const char*>(buffer), n);
    m_pos += n;
    if (countOut) *countOut = n;
    return nullptr;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(m_data->size()); }
  uint32_t Tell() override { return m_pos; }

  int readsBeforeError = -1;  // -1: never fail
  const char* writeError = nullptr;
  uint32_t writeLimit = UINT32_MAX;  // short writes beyond this size

 private:
  std::string* m_data;
  uint32_t m_pos = 0;
  uint32_t m_chunk;
};

// A file service over named strings whose Rename refuses an existing target,
// as the operating-system service does. Faults can be injected.
class MemService : public CFileService {
 public:
  // A create mode empties an existing entry as well as adding a new one. Other modes require the
  // entry to exist.
  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override {
    ++opens;
    auto it = files.find(path);
    if (mode & FILE_MODE_CREATE) {
      if (failCreate) {
        *errorOut = ERR_ACCESSDENIED;
        return nullptr;
      }
      it = files.insert_or_assign(path, std::string()).first;
    } else if (it == files.end()) {
      *errorOut = ERR_FILENOTFOUND;
      return nullptr;
    }
    // The file points at the string inside the map. Map nodes stay put when other names are added
    // or erased, but erasing this name while the file is open would leave the pointer dangling.
    HashIniMemFile* f = new HashIniMemFile(&it->second);
    // The error is copied at open time, so changing it on the service affects files opened
    // afterwards.
    f->writeError = writeError;
    return f;
  }
  bool Exists(const char* path) override { return files.count(path) != 0; }
  const char* Delete(const char* path) override {
    return files.erase(path) ? nullptr : ERR_FILENOTFOUND;
  }
  const char* Rename(const char* from, const char* to) override {
    // The source name must match exactly. Failing "cfg.ini" therefore still lets "cfg.ini.tmp" and
    // "cfg.ini.bak" be renamed, which lets a test stop a save at one chosen step.
    if (failRenameFrom == from) return ERR_ACCESSDENIED;
    if (!files.count(from)) return ERR_FILENOTFOUND;
    // Because an existing target is refused, a save has to move the old file out of the way before
    // the new one can take its name.
    if (files.count(to)) return ERR_ALREADYEXISTS;
    files[to] = files[from];
    files.erase(from);
    return nullptr;
  }

  std::map<std::string, std::string> files;
  const char* writeError = nullptr;
  bool failCreate = false;
  std::string failRenameFrom;
  int opens = 0;
};

std::unique_ptr<CHashIni> NewIni() {
  return std::make_unique<CHashIni>(32, 128, nullptr, false);
}

// The text is taken by value because the file needs a mutable string. Both are gone once the
// instance is returned, so later checks also prove that the content does not point into them.
// EXPECT is used since the ASSERT macros need a function returning void.
std::unique_ptr<CHashIni> Parse(std::string text, uint32_t chunk = 4097) {
  auto ini = NewIni();
  HashIniMemFile f(&text, chunk);
  EXPECT_EQ(ini->LoadFromFile(&f), nullptr);
  return ini;
}

std::string Saved(CHashIni& ini) {
  std::string out;
  HashIniMemFile f(&out);
  EXPECT_EQ(ini.SaveToFile(&f), nullptr);
  return out;
}

// The file order as "[section]" and "name=value;comment" items.
std::vector<std::string> Items(CHashIni& ini) {
  // A comment line has an empty name and value, so it appears as "=;text". A section's comment
  // follows the bracket directly, as in "[Video]display".
  std::vector<std::string> items;
  for (IniSection* s = ini.FirstSection(); s; s = ini.Next(s)) {
    items.push_back(std::string("[") + ini.SectionName(s) + "]" + ini.SectionComment(s));
    for (IniKey* k = ini.FirstKey(s); k; k = ini.Next(k)) {
      items.push_back(std::string(ini.KeyName(k)) + "=" + ini.KeyValue(k) + ";" + ini.KeyComment(k));
    }
  }
  return items;
}

// The expected values equal the 32-bit sum of the byte shifted left by 0, 8, 16 and 24 bits. For
// 0x80 that is 0xFFFFFF80 + 0xFFFF8000 + 0xFF800000 + 0x80000000, which wraps to 0x7F7F7F80.
TEST(HashIni, NameHashFoldsAsciiAndTakesBytesAsSigned) {
  EXPECT_EQ(IniNameHash(""), 0u);
  EXPECT_EQ(IniNameHash("A"), 0x41414141u);
  EXPECT_EQ(IniNameHash("a"), 0x41414141u);
  EXPECT_EQ(IniNameHash("aB"), IniNameHash("Ab"));
  // 0x80 is -128: h = 0xFFFFFF80, then shifted until it leaves 32 bits.
  EXPECT_EQ(IniNameHash("\x80"), 0x7F7F7F80u);
  EXPECT_NE(IniNameHash("\xE4"), IniNameHash("\xC4"));  // no folding beyond ASCII
}

// The first '=' ends the name and the first ';' starts the comment, whose own blanks are kept. A
// line with neither name nor comment is dropped even if it has a value, as "=5" shows. A header
// needs both brackets in the name part: "[a=b]" splits into the name "[a" and the value "b]", so
// it is a key.
TEST(HashIni, SplitsLinesIntoNameValueAndComment) {
  struct Case {
    const char* line;
    std::vector<std::string> items;
  } cases[] = {
      {"  Key  =  some value  ;  note", {"[s]", "Key=some value;  note"}},
      {"\tKey\t=\tv\t", {"[s]", "Key=v;"}},
      {"a=b=c", {"[s]", "a=b=c;"}},
      {"novalue", {"[s]", "novalue=;"}},
      {"k = v ; c ; d", {"[s]", "k=v; c ; d"}},
      {";only a comment", {"[s]", "=;only a comment"}},
      {"=5", {"[s]"}},
      {"    ", {"[s]"}},
      {"= ;note", {"[s]", "=;note"}},
      {"[a=b]", {"[s]", "[a=b];"}},
      {"[Video] ;display", {"[s]", "[Video]display"}},
      {"[ Video ]", {"[s]", "[ Video ]"}},
      {"[]", {"[s]", "[]"}},
      {"[", {"[s]", "[=;"}},
      {"  [x]  =  ", {"[s]", "[x]"}},  // a header: its name is the text before '='
  };
  for (const Case& c : cases) {
    // The leading header is needed because lines ahead of the first section are dropped, which
    // would hide the result of the tested line.
    auto ini = Parse(std::string("[s]\n") + c.line + "\n");
    EXPECT_EQ(Items(*ini), c.items) << c.line;
  }
}

TEST(HashIni, RoundTripKeepsSectionsKeysCommentsAndOrder) {
  const std::string text =
      "preamble=dropped\n"
      "; dropped too\n"
      "[Video] ;display settings\n"
      "Width = 640 ; pixels\n"
      "\n"
      ";  a comment line\n"
      "Height=480\n"
      "[Empty]\n"
      "[Sound]\r\n"
      "Volume=80\r\n"
      "Dev=a;b\r\n";
  // The writer puts one blank before a key's or header's comment, so "Dev=a;b" comes back as
  // "Dev=a ;b". That blank is trimmed as part of the value on the next load, which is why a second
  // save gives identical bytes.
  const std::string expected =
      "[Video] ;display settings\r\n"
      "Width=640 ; pixels\r\n"
      ";  a comment line\r\n"
      "Height=480\r\n"
      "\r\n"
      "[Empty]\r\n"
      "\r\n"
      "[Sound]\r\n"
      "Volume=80\r\n"
      "Dev=a ;b\r\n"
      "\r\n";
  // Chunks of 1 and 3 bytes make reads end inside names and between CR and LF. The result must not
  // depend on where a read stops.
  for (uint32_t chunk : {1u, 3u, 64u, 4097u}) {
    auto ini = Parse(text, chunk);
    EXPECT_EQ(Saved(*ini), expected) << chunk;
  }
  // What was written reads back to the same content.
  auto again = Parse(expected);
  EXPECT_EQ(Saved(*again), expected);
}

TEST(HashIni, LastLineWithoutLineEndIsKept) {
  EXPECT_EQ(Items(*Parse("[A]\nk=v")), (std::vector<std::string>{"[A]", "k=v;"}));
  // Also when that line is the only section header of the file.
  EXPECT_EQ(Items(*Parse("x=1\n[Last]")), (std::vector<std::string>{"[Last]"}));
  // An empty file, or one without a header, loads without error and leaves no sections.
  EXPECT_EQ(Items(*Parse("")), std::vector<std::string>{});
  EXPECT_EQ(Items(*Parse("no section\nat=all\n")), std::vector<std::string>{});
}

TEST(HashIni, LineBreaksNulBytesAndLongLines) {
  // CR alone ends a line. The escape \0 stops before 'x', so the value holds 'v', a zero byte and
  // "x2"; the reader skips the zero byte and yields "vx2". A line of zero bytes alone counts as
  // empty.
  static const char kRaw[] = "[A]\rk1=v1\r\r\n\nk2=v\0x2\n\0\0\n";
  // The explicit length keeps the embedded zero bytes, where a plain C-string constructor would
  // stop at the first one. Subtracting 1 leaves out the array's own terminator.
  std::string text(kRaw, sizeof(kRaw) - 1);
  EXPECT_EQ(Items(*Parse(text)), (std::vector<std::string>{"[A]", "k1=v1;", "k2=vx2;"}));

  // A line far longer than the read buffer is read and written whole.
  std::string value(10000, 'v');
  // One odd character inside the run makes a shifted or swapped piece visible, which equal letters
  // would hide.
  value[4096] = 'X';
  auto ini = Parse("[A]\nlong=" + value + " ;" + std::string(3000, 'c') + "\n", 1000);
  EXPECT_EQ(ini->GetString("A", "long"), value);
  EXPECT_EQ(Saved(*ini), "[A]\r\nlong=" + value + " ;" + std::string(3000, 'c') + "\r\n\r\n");
}

TEST(HashIni, LookupsIgnoreAsciiCaseOnly) {
  auto ini = Parse("[SOUND]\nvolume=7\n\xC4k=upper\n\xE4k=lower\n");
  EXPECT_STREQ(ini->GetString("Sound", "Volume"), "7");
  EXPECT_STREQ(ini->GetString("sound", "VOLUME"), "7");
  // 0xC4 and 0xE4 differ by 0x20, just as 'A' and 'a' do. If they were folded too, the two names
  // would be equal and both lookups would give "lower", the later key.
  EXPECT_STREQ(ini->GetString("Sound", "\xC4K"), "upper");
  EXPECT_STREQ(ini->GetString("Sound", "\xE4k"), "lower");
  EXPECT_EQ(ini->GetString("Sound", "volumes"), nullptr);
  EXPECT_EQ(ini->GetString("Missing", "volume"), nullptr);
  EXPECT_EQ(ini->GetString(nullptr, "volume"), nullptr);
  EXPECT_EQ(ini->GetString("Sound", nullptr), nullptr);
  // Keys are looked up within their own section only.
  EXPECT_EQ(ini->FindSection("volume"), nullptr);
}

TEST(HashIni, RepeatedNamesAreKeptAndTheLaterOneIsFound) {
  auto ini = Parse("[A]\nk=1\nk=2\n[B]\nk=3\n[a]\nk=4\n");
  EXPECT_STREQ(ini->GetString("A", "k"), "4");
  EXPECT_STREQ(ini->GetString("B", "k"), "3");
  IniSection* found = ini->FindSection("A");
  EXPECT_STREQ(ini->SectionName(found), "a");
  EXPECT_EQ(ini->Next(found), nullptr);  // the second [A] is the last section
  // Sections with the same name are not merged: both are written in their own place, each with its
  // own spelling.
  EXPECT_EQ(Saved(*ini), "[A]\r\nk=1\r\nk=2\r\n\r\n[B]\r\nk=3\r\n\r\n[a]\r\nk=4\r\n\r\n");
  // Within one section the later key wins; deleting the later section
  // uncovers the earlier one and its keys.
  EXPECT_EQ(ini->DeleteSection("A"), nullptr);
  EXPECT_STREQ(ini->GetString("A", "k"), "2");
  // The edit lands on the key that a lookup finds, here k=2, and the earlier k=1 stays as it is.
  EXPECT_EQ(ini->SetString("A", "k", "new"), nullptr);
  EXPECT_EQ(Saved(*ini), "[A]\r\nk=1\r\nk=new\r\n\r\n[B]\r\nk=3\r\n\r\n");
}

TEST(HashIni, IterationShowsFileOrder) {
  auto ini = Parse("[mount]\nassets/=Pack, a.pak\n;skip me\nextra/=Multi, a/,b/\n");
  std::vector<std::string> lines;
  // Comment lines take part in the iteration and show up as "|", so a caller that wants real keys
  // has to skip empty names.
  for (IniKey* k = ini->FirstKeyOf("MOUNT"); k; k = ini->Next(k)) {
    lines.push_back(std::string(ini->KeyName(k)) + "|" + ini->KeyValue(k));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"assets/|Pack, a.pak", "|", "extra/|Multi, a/,b/"}));
  EXPECT_EQ(ini->FirstKeyOf("none"), nullptr);
  EXPECT_EQ(ini->FirstKey(nullptr), nullptr);
  // Next is overloaded for sections and keys, so a bare nullptr would be ambiguous and the cast
  // picks the overload.
  EXPECT_EQ(ini->Next(static_cast<IniKey*>(nullptr)), nullptr);
  EXPECT_EQ(ini->Next(static_cast<IniSection*>(nullptr)), nullptr);
  EXPECT_EQ(ini->KeyName(nullptr), nullptr);
  EXPECT_EQ(ini->KeyValue(nullptr), nullptr);
  EXPECT_EQ(ini->SectionName(nullptr), nullptr);
}

// The prefix is a lower-case "0x": "0X10" reads the digit 0 and stops at 'X'. Values wrap, so
// 4294967297 (2^32 + 1) gives 1 and 0xFFFFFFFF gives -1. The sign is applied even when a bad
// character stops the parse, as "-12abc" shows.
TEST(HashIni, GetIntParsesSignDecimalAndHex) {
  struct Case {
    const char* value;
    const char* err;
    int32_t out;
  } cases[] = {
      {"42", nullptr, 42},
      {"-0x10", nullptr, -16},
      {"+7", nullptr, 7},
      {"0x7fFFffFF", nullptr, 2147483647},
      {"0xFFFFFFFF", nullptr, -1},
      {"-2147483648", nullptr, INT32_MIN},
      {"4294967297", nullptr, 1},  // wraps in 32 bits
      {"", nullptr, 0},
      {"0x", nullptr, 0},
      {"-", nullptr, 0},
      {" \t 12 \t", nullptr, 12},
      {"0X10", ERR_INVALIDFORMAT, 0},
      {"12abc", ERR_INVALIDFORMAT, 12},
      {"-12abc", ERR_INVALIDFORMAT, -12},
      {"0x1g", ERR_INVALIDFORMAT, 1},
      {"1 2", ERR_INVALIDFORMAT, 1},
      {"--1", ERR_INVALIDFORMAT, 0},
  };
  auto ini = NewIni();
  for (const Case& c : cases) {
    ASSERT_EQ(ini->SetString("S", "k", c.value), nullptr);
    // No case expects 99, so a result that was not stored would be noticed, including in the cases
    // that return an error.
    int32_t out = 99;
    EXPECT_EQ(ini->GetInt("S", "k", &out), c.err) << c.value;
    EXPECT_EQ(out, c.out) << c.value;
  }
  int32_t preset = 1234;
  EXPECT_EQ(ini->GetInt("S", "missing", &preset), ERR_NOTFOUND);
  EXPECT_EQ(ini->GetInt("Missing", "k", &preset), ERR_NOTFOUND);
  EXPECT_EQ(preset, 1234);
}

// Red is read first but stored at index 2. For 300 (0x12C) the low byte 0x2C is kept, which is 44.
// Text between a number and the next comma is ignored. The run of 500 nines ends in 0xFF because
// 10^500 is a multiple of 256, so one less leaves 255.
TEST(HashIni, GetColorReadsThreeComponentsIntoBlueGreenRed) {
  struct Case {
    std::string value;
    const char* err;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"255, 128,0", nullptr, {0, 128, 255, 0}},
      {"300,0,0", nullptr, {0, 0, 44, 0}},
      {"\t1 ,\t2 x, 3 junk", nullptr, {3, 2, 1, 0}},
      {"-1,0,0", nullptr, {0, 0, 255, 0}},
      {"5", ERR_INVALIDFORMAT, {0xEE, 0xEE, 5, 0xEE}},
      {"5,6", ERR_INVALIDFORMAT, {0xEE, 6, 5, 0xEE}},
      {"", ERR_INVALIDFORMAT, {0xEE, 0xEE, 0, 0xEE}},
      // Longer than any fixed work buffer: scanned in place.
      {"7" + std::string(500, ' ') + ",8," + std::string(500, '9'), nullptr, {0xFF, 8, 7, 0}},
  };
  auto ini = NewIni();
  for (const Case& c : cases) {
    ASSERT_EQ(ini->SetString("S", "c", c.value.c_str()), nullptr);
    // The 0xEE fill shows which bytes were written. For "5,6" red and green are stored, while blue
    // and the fourth byte keep the fill because the second comma is absent.
    uint8_t colour[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ini->GetColor("S", "c", colour), c.err) << c.value;
    EXPECT_EQ(std::vector<uint8_t>(colour, colour + 4), c.bytes) << c.value;
  }
  uint8_t untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(ini->GetColor("S", "missing", untouched), ERR_NOTFOUND);
  EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(HashIni, GetShortPairReadsTwoNumbers) {
  auto ini = NewIni();
  int16_t pair[2] = {-7, -7};
  ini->SetString("S", "p", "640, 480");
  EXPECT_EQ(ini->GetShortPair("S", "p", pair), nullptr);
  EXPECT_EQ(pair[0], 640);
  EXPECT_EQ(pair[1], 480);
  ini->SetString("S", "p", "70000,-1");
  EXPECT_EQ(ini->GetShortPair("S", "p", pair), nullptr);
  // 70000 - 65536 = 4464, the low 16 bits.
  EXPECT_EQ(pair[0], 4464);
  EXPECT_EQ(pair[1], -1);
  ini->SetString("S", "p", std::string(300, ' ').append("5").c_str());
  pair[1] = 33;
  EXPECT_EQ(ini->GetShortPair("S", "p", pair), ERR_INVALIDFORMAT);
  EXPECT_EQ(pair[0], 5);
  // Without a comma the first number is stored and the second slot keeps its earlier value.
  EXPECT_EQ(pair[1], 33);
  EXPECT_EQ(ini->GetShortPair("S", "none", pair), ERR_NOTFOUND);
}

TEST(HashIni, GetStringCopyIsBounded) {
  auto ini = Parse("[S]\nk=abcdef\n");
  char buf[8];
  EXPECT_EQ(ini->GetStringCopy("S", "k", buf, -1), nullptr);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(ini->GetStringCopy("S", "k", buf, 4), nullptr);
  EXPECT_STREQ(buf, "abc");
  // Size 7 is the exact fit: six characters and the terminator. Size 4 cuts the text to "abc", and
  // size 1 leaves room for the terminator alone.
  EXPECT_EQ(ini->GetStringCopy("S", "k", buf, 7), nullptr);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(ini->GetStringCopy("S", "k", buf, 1), nullptr);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(ini->GetStringCopy("S", "k", buf, 0), ERR_UNKNOWN);
  EXPECT_EQ(ini->GetStringCopy("S", "k", buf, -2), ERR_UNKNOWN);
  EXPECT_EQ(ini->GetStringCopy("S", "k", nullptr, 8), ERR_UNKNOWN);
  buf[0] = 'z';
  EXPECT_EQ(ini->GetStringCopy("S", "x", buf, 8), ERR_NOTFOUND);
  EXPECT_EQ(buf[0], 'z');
}

TEST(HashIni, EditsKeepCommentsAndPlaces) {
  auto ini = Parse("[A] ;first\nx=1 ;keep me\ny=2\n[B]\nz=3\n");
  EXPECT_EQ(ini->SetString("A", "X", "10"), nullptr);        // existing: comment and place kept
  EXPECT_EQ(ini->SetString("A", "w", "new"), nullptr);       // missing key: end of its section
  // INT32_MIN has no positive counterpart in 32 bits, so this catches a conversion that negates
  // the number first.
  EXPECT_EQ(ini->SetInt("C", "min", INT32_MIN), nullptr);    // missing section: end of the file
  EXPECT_EQ(ini->SetInt("C", "neg", -5), nullptr);
  EXPECT_EQ(ini->AddKey("B", "", nullptr, "note", nullptr), nullptr);  // a comment line
  IniKey* z = ini->FirstKeyOf("B");
  EXPECT_EQ(ini->AddKey("B", "a", "0", nullptr, z), nullptr);  // before z
  IniSection* b = ini->FindSection("B");
  ASSERT_NE(ini->AddSection("Mid", b), nullptr);
  EXPECT_EQ(ini->AddKey("Mid", "m", "", "c", nullptr), nullptr);
  EXPECT_EQ(Saved(*ini),
            "[A] ;first\r\nx=10 ;keep me\r\ny=2\r\nw=new\r\n\r\n"
            "[Mid]\r\nm= ;c\r\n\r\n"
            "[B]\r\na=0\r\nz=3\r\n;note\r\n\r\n"
            "[C]\r\nmin=-2147483648\r\nneg=-5\r\n\r\n");
  EXPECT_STREQ(ini->GetString("a", "x"), "10");
  // The order is now A, Mid, B, C. The deletions below take a middle section, then the first, the
  // last and finally the sole one left, which covers each way of relinking the list.
  EXPECT_EQ(ini->DeleteSection("B"), nullptr);
  EXPECT_EQ(ini->DeleteSection("B"), ERR_NOTFOUND);
  EXPECT_EQ(ini->GetString("B", "z"), nullptr);
  EXPECT_EQ(ini->DeleteSection("A"), nullptr);
  EXPECT_EQ(ini->DeleteSection("C"), nullptr);
  EXPECT_EQ(ini->DeleteSection("Mid"), nullptr);
  EXPECT_EQ(ini->FirstSection(), nullptr);
  EXPECT_EQ(Saved(*ini), "");
  EXPECT_EQ(ini->SetString(nullptr, "k", "v"), ERR_BADPARAMS);
  EXPECT_EQ(ini->SetString("S", nullptr, "v"), ERR_BADPARAMS);
}

TEST(HashIni, LoadReplacesContentAndReportsReadErrors) {
  auto ini = Parse("[Old]\nk=v\n");
  std::string text = "[New]\nk=" + std::string(9000, 'x') + "\n";
  // The text is 9009 bytes and one read delivers at most 4097, so the load needs a second read,
  // and that one fails.
  HashIniMemFile failing(&text, 4097);
  failing.readsBeforeError = 1;
  EXPECT_EQ(ini->LoadFromFile(&failing), ERR_READFAIL);
  EXPECT_EQ(ini->FirstSection(), nullptr);  // nothing half-read is kept

  HashIniMemFile good(&text);
  EXPECT_EQ(ini->LoadFromFile(&good), nullptr);
  EXPECT_EQ(Items(*ini).size(), 2u);
  EXPECT_EQ(ini->LoadFromFile(nullptr), ERR_BADPARAMS);
  EXPECT_EQ(ini->FirstSection(), nullptr);
}

TEST(HashIni, SaveToFileReportsWriteErrors) {
  auto ini = Parse("[A]\nk=v\n");
  std::string out;
  HashIniMemFile refusing(&out);
  refusing.writeError = ERR_DISKFULL;
  EXPECT_EQ(ini->SaveToFile(&refusing), ERR_DISKFULL);
  HashIniMemFile shortWrites(&out);
  // The full output is 12 bytes. The file accepts 4 and reports no error, so SaveToFile has to
  // turn the short count into ERR_WRITEFAIL itself.
  shortWrites.writeLimit = 4;
  EXPECT_EQ(ini->SaveToFile(&shortWrites), ERR_WRITEFAIL);
  EXPECT_EQ(ini->SaveToFile(nullptr), ERR_BADPARAMS);
}

// Every allocation of a load, failed in turn, gives "ALLOCFAIL", an empty
// instance and no leak; then the load succeeds.
TEST(HashIni, AllocationFailuresDuringLoadAreClean) {
  const std::string text = "[A]\nk=v\n;c\n[B] ;x\nlong=" + std::string(3000, 'l') + "\n";
  bool succeeded = false;
  for (uint32_t n = 1; n < 50 && !succeeded; ++n) {
    // A fresh instance is built before the block count is taken, so its own tables are not
    // mistaken for leaked blocks.
    auto ini = NewIni();
    uint64_t before = CMemAllocator::BlocksInUse();
    std::string copy = text;
    HashIniMemFile f(&copy);
    CMemAllocator::FailAllocation(n);
    const char* err = ini->LoadFromFile(&f);
    // Switched off before the checks, so that a failure still pending cannot hit an allocation
    // outside the load.
    CMemAllocator::FailAllocation(0);
    if (err) {
      EXPECT_EQ(err, ERR_ALLOCFAIL) << n;
      EXPECT_EQ(ini->FirstSection(), nullptr) << n;
      EXPECT_EQ(CMemAllocator::BlocksInUse(), before) << n;
    } else {
      succeeded = true;
      EXPECT_EQ(Items(*ini).size(), 5u);
    }
  }
  // Guards the loop bound: if 49 rounds all failed, the success branch would not have been tested.
  EXPECT_TRUE(succeeded);
}

TEST(HashIni, AllocationFailuresDuringEditsLeaveTheContent) {
  auto ini = Parse("[A]\nk=v ;c\n");
  // The failure is armed again for each edit. The old value has to survive, so the replacement
  // must be allocated before the existing record is given up.
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(ini->SetString("A", "k", "new"), ERR_ALLOCFAIL);
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(ini->SetString("A", "other", "x"), ERR_ALLOCFAIL);
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(ini->AddSection("Z", nullptr), nullptr);
  CMemAllocator::FailAllocation(0);
  EXPECT_EQ(Saved(*ini), "[A]\r\nk=v ;c\r\n\r\n");
}

class HashIniFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(4);
    service = new MemService;
    ASSERT_EQ(FileMount("", service, 0), nullptr);
  }
  void TearDown() override { FileMountTableFree(); }

  MemService* service = nullptr;
};

TEST_F(HashIniFiles, SaveReplacesTheFileAndLeavesNothingElse) {
  service->files["cfg.ini"] = "[Old]\nk=1\n";
  auto ini = NewIni();
  ASSERT_EQ(ini->Load("cfg.ini"), nullptr);
  ini->SetInt("Old", "k", 2);
  ASSERT_EQ(ini->Save("cfg.ini"), nullptr);
  // Comparing the whole map also proves that no ".tmp" or ".bak" entry remains.
  EXPECT_EQ(service->files, (std::map<std::string, std::string>{{"cfg.ini", "[Old]\r\nk=2\r\n\r\n"}}));
  // A new file is created the same way.
  ASSERT_EQ(ini->Save("new.ini"), nullptr);
  EXPECT_EQ(service->files.at("new.ini"), "[Old]\r\nk=2\r\n\r\n");
  EXPECT_EQ(service->files.size(), 2u);
}

TEST_F(HashIniFiles, FailedSaveLeavesTheOldFile) {
  const std::string old = "[Old]\nk=1\n";
  auto ini = Parse("[New]\nk=2\n");
  const std::map<std::string, std::string> before{{"cfg.ini", old}};

  service->files = before;
  // Here the temporary file is created but cannot be written, so it has to be deleted again. The
  // next case fails earlier, at the creation itself.
  service->writeError = ERR_DISKFULL;
  EXPECT_EQ(ini->Save("cfg.ini"), ERR_DISKFULL);
  EXPECT_EQ(service->files, before);
  service->writeError = nullptr;

  service->failCreate = true;
  EXPECT_EQ(ini->Save("cfg.ini"), ERR_ACCESSDENIED);
  EXPECT_EQ(service->files, before);
  service->failCreate = false;

  // By this point "cfg.ini" has been moved to "cfg.ini.bak", so the save must rename the backup
  // back and delete the temporary file to restore the starting state.
  service->failRenameFrom = "cfg.ini.tmp";  // the final step fails: the old file returns
  EXPECT_EQ(ini->Save("cfg.ini"), ERR_ACCESSDENIED);
  EXPECT_EQ(service->files, before);

  service->failRenameFrom = "cfg.ini";  // moving the old file aside fails
  EXPECT_EQ(ini->Save("cfg.ini"), ERR_ACCESSDENIED);
  EXPECT_EQ(service->files, before);

  // A leftover backup of an interrupted save does not block the next one.
  service->failRenameFrom.clear();
  // Since Rename refuses an existing target, the stale backup has to be deleted before the old
  // file can be moved to that name.
  service->files["cfg.ini.bak"] = "stale";
  EXPECT_EQ(ini->Save("cfg.ini"), nullptr);
  EXPECT_EQ(service->files, (std::map<std::string, std::string>{{"cfg.ini", "[New]\r\nk=2\r\n\r\n"}}));
}

TEST_F(HashIniFiles, LoadOfAMissingFileKeepsTheContent) {
  auto ini = Parse("[A]\nk=v\n");
  EXPECT_EQ(ini->Load("missing.ini"), ERR_FILENOTFOUND);
  EXPECT_STREQ(ini->GetString("A", "k"), "v");
  EXPECT_EQ(ini->Load(nullptr), ERR_BADPARAMS);
  // TearDown calls this again, so freeing a table that is already freed has to be accepted.
  FileMountTableFree();  // nothing serves any path now
  service = nullptr;
  EXPECT_EQ(ini->Load("cfg.ini"), ERR_FILE);
  EXPECT_EQ(ini->Save("cfg.ini"), ERR_FILE);
  EXPECT_STREQ(ini->GetString("A", "k"), "v");
}

TEST(HashIniDisk, LoadEditSaveOnRealFiles) {
  TempDir dir;
  ScopedChdir chdir(dir.Path());
  dir.Write("data/cfg.ini", "; top\n[Video]\nWidth=640 ;px\n");
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  auto ini = NewIni();
  // The path differs from the created one in letter case and separator, and still has to reach the
  // same file.
  ASSERT_EQ(ini->Load("DATA\\Cfg.ini"), nullptr);
  ini->SetInt("video", "width", 800);
  ASSERT_EQ(ini->Save("data/cfg.ini"), nullptr);
  // "; top" stood before the first header, so it is lost on load, while the comment on Width
  // survives the edit.
  EXPECT_EQ(dir.Read("data/cfg.ini"), "[Video]\r\nWidth=800 ;px\r\n\r\n");
  EXPECT_FALSE(dir.Exists("data/cfg.ini.tmp"));
  EXPECT_FALSE(dir.Exists("data/cfg.ini.bak"));
  EXPECT_EQ(ini->Load("data/none.ini"), ERR_FILENOTFOUND);
  EXPECT_EQ(ini->Save("nofolder/x.ini"), ERR_PATHNOTFOUND);
  FileMountTableFree();
}

}  // namespace
