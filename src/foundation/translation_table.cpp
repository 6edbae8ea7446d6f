// Translation tables and the recorder of untranslated texts.
//
// A table keeps two maps: the exact keys, and the same keys folded to ASCII
// lower case (byte by byte on unsigned bytes, never through the C library's
// locale). Translate tries the key with context, then the bare text, each
// first exactly and then folded. Format expands numbered placeholders from a
// typed argument list into a bounded buffer.
#include "foundation/translation_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/xml_reader.h"
#include "os/time.h"

DM_DEFINE_CLASS(CTextRecorder)
DM_DEFINE_CLASS(CTranslationTable)

namespace {

const char kTableTag[] = "translationtable";
const char kEntryTag[] = "translationtableentry";
const char kBadParameter[] = "Bad parameter at pos %d";

// 'A' (0x41) becomes 0x61, 'a'. Bytes from 0x80 up stay as they are, so UTF-8 sequences are not
// damaged.
std::string FoldCase(const std::string& text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 'A' && b <= 'Z') c = static_cast<char>(b | 0x20);
  }
  return out;
}

bool IsEmpty(const char* text) { return !text || !*text; }

// "Save" with context "menu" gives "Save@menu"; without a context the key is the bare text and has
// no '@'. `text` must not be null.
std::string MakeKey(const char* text, const char* context) {
  std::string key(text);
  if (!IsEmpty(context)) {
    key += '@';
    key += context;
  }
  return key;
}

}  // namespace

// ---- CTextRecorder

CTextRecorder::CTextRecorder(const char* fileName) : m_fileName(fileName ? fileName : "") {
  if (m_fileName.empty() || !FileExists(m_fileName.c_str())) return;
  // The reader calls OnElementStart on this object while LoadFile runs, and that is how m_entries
  // gets filled.
  CXmlReader reader(this, CMemAllocator::Get());
  if (const char* err = reader.LoadFile(m_fileName.c_str(), 4096)) {
    GetLog()->Error("Cannot read the untranslated texts of %s: %s", m_fileName.c_str(), err);
  }
}

CTextRecorder::~CTextRecorder() {
  if (const char* err = Save()) {
    GetLog()->Error("Cannot write the untranslated texts to %s: %s", m_fileName.c_str(), err);
  }
}

// A key missed again gets today's date in place of the older one. The second of January 2024 is
// stored as "02/01/2024".
bool CTextRecorder::Record(const char* key) {
  const os::LocalTime now = os::Now();
  char date[32];
  ::Format(date, sizeof(date), "%02d/%02d/%d", now.day, now.month, now.year);
  return RecordOn(key, date);
}

// Both lines that carry a value must fit in the line buffer:
// three tabs, name, '=', the escaped value between quotes and "/>\r\n".
bool CTextRecorder::RecordOn(const char* key, const char* date) {
  if (!key || !date) return false;
  // For the key "B" this is 3 + 6 + 1 + 1 + 4 = 15 bytes. The size is taken after escaping,
  // because escaping can lengthen the key.
  const size_t keyLine = 3 + 6 + XmlEscape(key).size() + 1 + 4;
  const size_t dateLine = 3 + 6 + XmlEscape(date).size() + 1 + 2;
  // A line of exactly kLineSize bytes is refused too, as the terminator needs one. The longest
  // escaped key is therefore 2033 bytes (2033 + 14 = 2047).
  if (keyLine >= kLineSize || dateLine >= kLineSize) return false;
  m_entries[key] = date;
  return true;
}

int32_t CTextRecorder::OnElementStart(CXmlReader*, XmlElement* element) {
  if (StrICompare(element->name, kEntryTag) != 0) return 0;
  const char* text = element->FindAttribute("text");
  const char* date = element->FindAttribute("date");
  // Entries read from the file pass the same size check as new ones, so whatever is in m_entries
  // can be written again by WriteTo.
  RecordOn(XmlUnescape(text).c_str(), XmlUnescape(date).c_str());
  return 0;
}

int32_t CTextRecorder::OnElementEnd(CXmlReader*, XmlElement*) { return 0; }

const char* CTextRecorder::WriteTo(const char* path) {
  const char* err = nullptr;
  CFile* file = FileOpen(path, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS,
                         &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  char line[kLineSize];
  // Once a write has failed, later calls do nothing, so the first error is the one returned.
  auto put = [&](uint32_t length) {
    if (!err) err = file->Write(line, length, nullptr);
  };
  put(::Format(line, kLineSize, "\t<%s>\r\n", kTableTag));
  // The map iterates in key order, so the same entries give the same file whatever order they were
  // recorded in.
  for (const auto& [key, date] : m_entries) {
    put(::Format(line, kLineSize, "\t\t<%s\r\n", kEntryTag));
    put(::Format(line, kLineSize, "\t\t\tdate=\"%s\"\r\n", XmlEscape(date.c_str()).c_str()));
    put(::Format(line, kLineSize, "\t\t\ttext=\"%s\"/>\r\n", XmlEscape(key.c_str()).c_str()));
    if (err) break;
  }
  put(::Format(line, kLineSize, "\t</%s>\r\n", kTableTag));
  if (!err) err = file->Flush();
  // Runs on success and on failure alike, and before Save goes on to use the path.
  delete file;
  return err;
}

const char* CTextRecorder::Save() {
  if (m_fileName.empty()) return ERR_BADPARAMS;
  const std::string temp = m_fileName + ".tmp";
  // The new text goes to a side file first, so a failing write or flush leaves the old file
  // untouched.
  const char* err = WriteTo(temp.c_str());
  if (!err && FileExists(m_fileName.c_str())) err = FileDelete(m_fileName.c_str());
  if (!err) err = FileRename(temp.c_str(), m_fileName.c_str());
  if (err) FileDelete(temp.c_str());
  return err;
}

// ---- CTranslationTable

CTranslationTable::CTranslationTable() { m_exact.reserve(100); }

CTranslationTable::CTranslationTable(const char* recorderFileName) : CTranslationTable() {
  m_recorder = new CTextRecorder(recorderFileName);
}

CTranslationTable::~CTranslationTable() { delete m_recorder; }

const char* CTranslationTable::Load(const char* path) { return LoadAs(path, "result"); }

const char* CTranslationTable::LoadAs(const char* path, const char* resultAttribute) {
  // Stored before the read starts, because OnElementStart looks at it for each entry while
  // LoadFile is running.
  m_resultAttribute = resultAttribute ? resultAttribute : "result";
  CXmlReader reader(this, CMemAllocator::Get());
  const char* err = reader.LoadFile(path, 2048);
  if (err) {
    // A half-read file must not leave half its entries behind.
    Clear();
    // Clear does not touch the status, so it is set here. It lasts until the next Translate, which
    // resets it to TRANSLATE_OK.
    m_lastStatus = TRANSLATE_LOADFAILED;
    return err;
  }
  m_loaded = true;
  return nullptr;
}

// The recorder with its entries and the last status are kept.
void CTranslationTable::Clear() {
  m_exact.clear();
  m_folded.clear();
  m_loaded = false;
}

// The later translation wins in both maps. "Open" and "OPEN" are two entries in m_exact but share
// "open" in m_folded, where the one added last is found for spellings such as "oPeN".
void CTranslationTable::Add(const std::string& key, const std::string& translation) {
  if (m_exact.count(key)) GetLog()->Error("KeyTextIsAlreadyInTheTable");
  m_exact[key] = translation;
  m_folded[FoldCase(key)] = translation;
}

int32_t CTranslationTable::OnElementStart(CXmlReader*, XmlElement* element) {
  if (StrICompare(element->name, kEntryTag) != 0) return 0;
  std::string text, result, justText;
  // These are separate tests, not an else chain, so one attribute can fill two values: with
  // LoadAs(path, "text") each text is its own translation. An entry without the result attribute
  // gets an empty translation, which Translate treats as a miss.
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const XmlAttribute& a = element->attributes[i];
    if (StrICompare(a.name, "text") == 0) text = XmlUnescape(a.value);
    if (StrICompare(a.name, m_resultAttribute.c_str()) == 0) result = XmlUnescape(a.value);
    if (StrICompare(a.name, "justtext") == 0) justText = XmlUnescape(a.value);
  }
  Add(text, result);
  if (!justText.empty()) Add(justText, result);
  return 0;
}

int32_t CTranslationTable::OnElementEnd(CXmlReader*, XmlElement*) { return 0; }

// The pointer leads into one of the maps and is valid only until its entry is removed, for example
// by Clear.
const std::string* CTranslationTable::Find(const std::string& key) const {
  auto it = m_exact.find(key);
  if (it != m_exact.end()) return &it->second;
  it = m_folded.find(FoldCase(key));
  return it != m_folded.end() ? &it->second : nullptr;
}

std::string CTranslationTable::Translate(const char* text, const char* context) {
  m_lastStatus = TRANSLATE_OK;
  if (IsEmpty(text)) return std::string();
  if (!m_loaded) return std::string(text);
  const std::string key = MakeKey(text, context);
  const std::string* hit = Find(key);
  // The bare text is tried only when the key with context is not in the table at all. If
  // "Save@menu" exists with an empty translation, "Save" is not looked up, and the miss is
  // recorded as "Save@menu".
  if (!hit && !IsEmpty(context)) hit = Find(std::string(text));
  if (hit && !hit->empty()) return *hit;
  if (m_recorder) m_recorder->Record(key.c_str());
  return std::string(text);
}

char* CTranslationTable::TranslateInPlace(char* buffer, int32_t size, const char* context) {
  if (!buffer) return buffer;
  const std::string translation = Translate(buffer, context);
  // The size is tested first because a negative one would turn into a huge size_t. "Salut" needs a
  // size of 6: five bytes and the terminator.
  if (size >= 1 && translation.size() <= size_t(size - 1)) {
    std::memcpy(buffer, translation.c_str(), translation.size() + 1);
  }
  return buffer;
}

namespace {

// Appends up to the limit; what passes the limit is dropped.
void AppendBounded(std::string* out, const char* text, size_t length, size_t limit) {
  // Keeps limit - out->size() below from wrapping around.
  if (out->size() >= limit) return;
  out->append(text, std::min(length, limit - out->size()));
}

}  // namespace

// Expands the placeholders of a translated pattern into `out` (at most
// `limit` bytes; the whole pattern is still checked). False with the fault's
// position in *errorPos for a malformed pattern.
bool CTranslationTable::ExpandPattern(const std::string& pattern, const FmtArg* args,
                                      uint32_t count, std::string* out, uint32_t limit,
                                      int32_t* errorPos) {
  const size_t n = pattern.size();
  size_t i = 0;
  while (i < n) {
    const char c = pattern[i];
    if (c != '%') {
      // Without another '%' find returns npos, and min turns that into the end of the pattern.
      const size_t next = std::min(pattern.find('%', i), n);
      AppendBounded(out, pattern.data() + i, next - i, limit);
      i = next;
      continue;
    }
    // A '%' at the very end gives kind 0, which is refused below. For "abc%" the position is 3 + 2
    // = 5, one past the end of the text.
    const char kind = i + 1 < n ? pattern[i + 1] : 0;
    if (kind == '%') {
      AppendBounded(out, "%", 1, limit);
      i += 2;
      continue;
    }
    const bool isInt = kind == 'd' || kind == 'D';
    if (!isInt && kind != 's' && kind != 'S') {
      *errorPos = int32_t(i + 2);
      return false;
    }
    // Takes all digits that follow: "%d10" is the tenth argument, not the first followed by a '0'.
    size_t j = i + 2;
    uint64_t index = 0;  // stops growing once past count, so it cannot overflow
    for (; j < n && pattern[j] >= '0' && pattern[j] <= '9'; ++j) {
      // With one argument, "%d999" stops at index 9, which is already out of range, while j still
      // moves past all the digits so that the error position lies behind them.
      if (index <= count) index = index * 10 + uint64_t(pattern[j] - '0');
    }
    // A placeholder without digits leaves index at 0 and fails just like "%s0".
    const FmtArg* arg = index >= 1 && index <= count ? &args[index - 1] : nullptr;
    // The longest 64-bit values take 20 characters, sign included, so the conversions cannot run
    // out of room and r.ec needs no check.
    char digits[24];
    const char* piece = nullptr;
    size_t pieceLength = 0;
    // Declared outside the branches because `piece` may point into it until the append below.
    std::string translated;
    if (arg && isInt) {
      std::to_chars_result r{digits, std::errc()};
      switch (arg->kind) {
        case FmtArg::kInt32: r = std::to_chars(digits, digits + sizeof(digits), arg->i32); break;
        case FmtArg::kUInt32: r = std::to_chars(digits, digits + sizeof(digits), arg->u32); break;
        case FmtArg::kInt64: r = std::to_chars(digits, digits + sizeof(digits), arg->i64); break;
        case FmtArg::kUInt64: r = std::to_chars(digits, digits + sizeof(digits), arg->u64); break;
        // An argument that is no integer, such as 2.5 for "%d1", ends in the error branch below.
        default: arg = nullptr; break;
      }
      piece = digits;
      pieceLength = size_t(r.ptr - digits);
    } else if (arg && arg->kind == FmtArg::kText) {
      translated = Translate(arg->text);
      piece = translated.data();
      pieceLength = translated.size();
    } else {
      arg = nullptr;
    }
    if (!arg) {
      *errorPos = int32_t(j > 0x7FFFFFFF ? 0x7FFFFFFF : j);
      return false;
    }
    AppendBounded(out, piece, pieceLength, limit);
    i = j;
  }
  return true;
}

char* CTranslationTable::FormatV(char* buffer, uint32_t capacity, const char* pattern,
                                 const FmtArg* args, uint32_t count) {
  if (!buffer || capacity == 0) return buffer;
  const std::string translated = Translate(pattern ? pattern : "");
  std::string result;
  int32_t errorPos = 0;
  if (!ExpandPattern(translated, args, count, &result, capacity - 1, &errorPos)) {
    ::Format(buffer, capacity, kBadParameter, errorPos);
    // Set only after the expansion, since each Translate call made on the way resets the status to
    // TRANSLATE_OK.
    m_lastStatus = TRANSLATE_BADPATTERN;
    return buffer;
  }
  std::memcpy(buffer, result.data(), result.size());
  buffer[result.size()] = 0;
  // The test against m_exact comes first so that ordinary finished messages are not recorded as
  // misses. "Score: 7" is replaced only if the table has that very key, and only if its
  // translation fits. The clamp keeps a capacity above 0x7FFFFFFF from becoming a negative size.
  if (m_exact.count(result)) TranslateInPlace(buffer, int32_t(std::min<uint32_t>(capacity, 0x7FFFFFFF)));
  return buffer;
}
