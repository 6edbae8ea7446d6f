// Ini files in memory.
//
// Design: every section and key is one allocation from the instance's
// allocator holding its links and its texts. Sections form a doubly linked
// list in file order, and each section a doubly linked list of its keys;
// both are the authority for saving, iteration and freeing. Two CHashTables
// index the same records by name (sections by name, keys by section record
// plus name) for lookups with stack probes; comment lines (keys with an
// empty name) are in the file order only. Records are freed by walking the
// file order, never through the indexes, so repeated names and comment lines
// need no special care.
//
// The reader pulls the file through one 4,097-byte buffer and assembles each
// line in a buffer that grows as needed, so lines of any length are kept
// whole; NUL bytes are dropped. Saving stages output in a fixed buffer and
// writes long pieces straight through, so nothing is ever cut. Save writes a
// temporary file beside the target and renames it into place only once it
// was written and flushed, so a failed save never damages the old file.
#include "foundation/hash_ini.h"

#include <cstddef>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"

#define DM_DEFINE_ERROR(name) const char ERR_##name[] = #name;
DM_HASHINI_ERRORS(DM_DEFINE_ERROR)
#undef DM_DEFINE_ERROR

DM_DEFINE_CLASS(CHashIni)

CHashIni* g_constIni = nullptr;

struct IniSection {
  IniSection* indexLink;
  IniSection* next;
  IniSection* prev;
  IniKey* firstKey;
  IniKey* lastKey;
  char* name;     // texts follow the record: name, then comment
  char* comment;
};

struct IniKey {
  IniKey* indexLink;
  IniKey* next;
  IniKey* prev;
  IniSection* section;
  char* name;     // texts follow the record: name, value, comment
  char* value;
  char* comment;
};

namespace {

constexpr uint32_t kReadBufferSize = 4097;
constexpr uint32_t kFirstLineCapacity = 1024;
constexpr uint16_t kModeLoad = FILE_MODE_READ | FILE_MODE_SHARE_READ | FILE_MODE_SHARE_WRITE;
constexpr uint16_t kModeSave =
    FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS | FILE_MODE_SEQUENTIAL;

char g_emptyText[1] = {0};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// ASCII white space as the C library's "C" locale knows it.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

uint32_t SectionHash(const void* key, uint32_t n) {
  return IniNameHash(static_cast<const IniSection*>(key)->name) % n;
}

int16_t SectionCompare(const void* key, const void* entry) {
  return StrICompare(static_cast<const IniSection*>(key)->name,
                     static_cast<const IniSection*>(entry)->name);
}

uint32_t KeyHash(const void* key, uint32_t n) {
  const IniKey* k = static_cast<const IniKey*>(key);
  return (IniNameHash(k->section->name) + IniNameHash(k->name)) % n;
}

int16_t KeyCompare(const void* key, const void* entry) {
  const IniKey* a = static_cast<const IniKey*>(key);
  const IniKey* b = static_cast<const IniKey*>(entry);
  if (a->section != b->section) return 1;
  return StrICompare(a->name, b->name);
}

// Trims blanks and tabs at both ends of [begin, end) in place.
char* Trim(char* begin, char* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  *end = 0;
  return begin;
}

// The C library's atol without its undefined overflow: leading white space,
// an optional sign, decimal digits accumulated in 32 bits (wrapping).
int32_t ParseLong(const char* p) {
  while (IsSpace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint32_t v = 0;
  for (; IsDigit(*p); ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal text of a 32-bit value into a buffer of at least 12 bytes.
void FormatInt(int32_t value, char* out) {
  char digits[12];
  uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (value < 0) *out++ = '-';
  while (n) *out++ = digits[--n];
  *out = 0;
}

// Reads up to `count` comma-separated numbers of `p` into `values`, counting
// them in `*got`. Each number may follow blanks and tabs; what follows its
// digits up to the next comma is skipped. A missing comma after a number
// that is not the last gives "INVALIDFORMAT". The text is scanned in place,
// so no length limit applies.
const char* ParseNumbers(const char* p, int32_t* values, uint32_t count, uint32_t* got) {
  for (uint32_t i = 0; i < count; ++i) {
    while (IsBlank(*p)) ++p;
    values[i] = ParseLong(p);
    *got = i + 1;
    if (i + 1 == count) break;
    while (IsDigit(*p)) ++p;
    const char* comma = StrChr(p, ',');
    if (!comma) return ERR_INVALIDFORMAT;
    p = comma + 1;
  }
  return nullptr;
}

// Puts the finished temporary file in place of `path`. Renaming does not
// replace an existing file, so an old file is first moved aside to `backup`
// and put back when the final rename fails; the old file is never lost.
const char* Replace(const char* path, const char* temp, const char* backup) {
  bool hadOld = FileExists(path);
  if (hadOld) {
    FileDelete(backup);  // a leftover of an interrupted save, if any
    if (const char* err = FileRename(path, backup)) {
      FileDelete(temp);
      return err;
    }
  }
  if (const char* err = FileRename(temp, path)) {
    if (hadOld) FileRename(backup, path);
    FileDelete(temp);
    return err;
  }
  if (hadOld) FileDelete(backup);
  return nullptr;
}

// Output staging for SaveToFile: small pieces are gathered, pieces that do
// not fit are written straight through. The first error sticks.
class IniWriter {
 public:
  explicit IniWriter(CFile* file) : m_file(file) {}

  void Put(const char* text) { Put(text, StrLength(text)); }

  void Put(const char* text, uint32_t length) {
    if (m_count + length > sizeof(m_buffer)) {
      Flush();
      if (length > sizeof(m_buffer)) {
        Write(text, length);
        return;
      }
    }
    MemCopy(m_buffer + m_count, text, length);
    m_count += length;
  }

  const char* Flush() {
    Write(m_buffer, m_count);
    m_count = 0;
    return m_error;
  }

 private:
  void Write(const void* data, uint32_t length) {
    if (m_error || length == 0) return;
    uint32_t written = 0;
    m_error = m_file->Write(data, length, &written);
    if (!m_error && written != length) m_error = ERR_WRITEFAIL;
  }

  CFile* m_file;
  const char* m_error = nullptr;
  uint32_t m_count = 0;
  char m_buffer[4096];
};

}  // namespace

uint32_t IniNameHash(const char* text) {
  uint32_t h = 0;
  uint32_t sum = 0;
  for (const char* p = text; *p; ++p) {
    int8_t c = static_cast<int8_t>(static_cast<uint8_t>(*p));
    if (c >= 'a' && c <= 'z') c = static_cast<int8_t>(c - 32);
    h = (h << 8) + static_cast<uint32_t>(static_cast<int32_t>(c));
    sum += h;
  }
  while (h != 0) {
    h <<= 8;
    sum += h;
  }
  return sum;
}

CHashIni::CHashIni(uint32_t sectionBuckets, uint32_t keyBuckets, CPtrPool* allocator,
                   bool ownsAllocator)
    : m_sections(sectionBuckets ? sectionBuckets : 1, SectionHash, SectionCompare, nullptr,
                 offsetof(IniSection, indexLink), 0),
      m_keys(keyBuckets ? keyBuckets : 1, KeyHash, KeyCompare, nullptr,
             offsetof(IniKey, indexLink), 0),
      m_allocator(allocator ? allocator : CMemAllocator::Get()),
      m_ownsAllocator(allocator && ownsAllocator) {}

CHashIni::~CHashIni() {
  Clear();
  if (m_ownsAllocator) delete m_allocator;
}

void CHashIni::Clear() {
  for (IniSection* s = m_first; s;) {
    for (IniKey* k = s->firstKey; k;) {
      IniKey* next = k->next;
      m_allocator->Free(k);
      k = next;
    }
    IniSection* next = s->next;
    m_allocator->Free(s);
    s = next;
  }
  m_first = m_last = nullptr;
  // The tables have no release callback: this only empties their buckets.
  m_sections.Clear();
  m_keys.Clear();
}

IniSection* CHashIni::NewSection(const char* name, const char* comment) {
  uint64_t nameSize = uint64_t{StrLength(name)} + 1;
  uint64_t size = sizeof(IniSection) + nameSize + StrLength(comment) + 1;
  if (size > UINT32_MAX) return nullptr;
  IniSection* s = static_cast<IniSection*>(m_allocator->Alloc(static_cast<uint32_t>(size)));
  if (!s) return nullptr;
  *s = IniSection{};
  s->name = reinterpret_cast<char*>(s + 1);
  s->comment = s->name + nameSize;
  StrCopy(s->name, name);
  StrCopy(s->comment, comment);
  return s;
}

IniKey* CHashIni::NewKey(IniSection* section, const char* name, const char* value,
                         const char* comment) {
  uint64_t nameSize = uint64_t{StrLength(name)} + 1;
  uint64_t valueSize = uint64_t{StrLength(value)} + 1;
  uint64_t size = sizeof(IniKey) + nameSize + valueSize + StrLength(comment) + 1;
  if (size > UINT32_MAX) return nullptr;
  IniKey* k = static_cast<IniKey*>(m_allocator->Alloc(static_cast<uint32_t>(size)));
  if (!k) return nullptr;
  *k = IniKey{};
  k->section = section;
  k->name = reinterpret_cast<char*>(k + 1);
  k->value = k->name + nameSize;
  k->comment = k->value + valueSize;
  StrCopy(k->name, name);
  StrCopy(k->value, value);
  StrCopy(k->comment, comment);
  return k;
}

void CHashIni::LinkSection(IniSection* s, IniSection* before) {
  s->next = before;
  s->prev = before ? before->prev : m_last;
  if (s->prev) {
    s->prev->next = s;
  } else {
    m_first = s;
  }
  if (before) {
    before->prev = s;
  } else {
    m_last = s;
  }
}

void CHashIni::LinkKey(IniKey* k, IniKey* before) {
  IniSection* s = k->section;
  k->next = before;
  k->prev = before ? before->prev : s->lastKey;
  if (k->prev) {
    k->prev->next = k;
  } else {
    s->firstKey = k;
  }
  if (before) {
    before->prev = k;
  } else {
    s->lastKey = k;
  }
}

void CHashIni::UnlinkKey(IniKey* k) {
  IniSection* s = k->section;
  if (k->prev) {
    k->prev->next = k->next;
  } else {
    s->firstKey = k->next;
  }
  if (k->next) {
    k->next->prev = k->prev;
  } else {
    s->lastKey = k->prev;
  }
}

void CHashIni::FreeKey(IniKey* k) {
  UnlinkKey(k);
  if (k->name[0]) m_keys.RemoveEntry(k);
  m_allocator->Free(k);
}

IniSection* CHashIni::FindSection(const char* name) {
  if (!name) return nullptr;
  IniSection probe{};
  probe.name = const_cast<char*>(name);
  return static_cast<IniSection*>(m_sections.Find(&probe, nullptr));
}

IniKey* CHashIni::FindKey(const char* sectionName, const char* keyName) {
  if (!keyName) return nullptr;
  IniSection* s = FindSection(sectionName);
  if (!s) return nullptr;
  IniKey probe{};
  probe.section = s;
  probe.name = const_cast<char*>(keyName);
  return static_cast<IniKey*>(m_keys.Find(&probe, nullptr));
}

IniSection* CHashIni::AddSection(const char* name, IniSection* before) {
  IniSection* s = NewSection(name ? name : "", "");
  if (!s) return nullptr;
  if (m_sections.Insert(s)) {
    m_allocator->Free(s);
    return nullptr;
  }
  LinkSection(s, before);
  return s;
}

const char* CHashIni::AddKey(const char* sectionName, const char* keyName, const char* value,
                             const char* comment, IniKey* before) {
  if (!sectionName) return ERR_BADPARAMS;
  IniSection* s = FindSection(sectionName);
  if (!s) s = AddSection(sectionName, nullptr);
  if (!s) return ERR_ALLOCFAIL;
  if (before && before->section != s) return ERR_BADPARAMS;
  IniKey* k = NewKey(s, keyName ? keyName : "", value ? value : "", comment ? comment : "");
  if (!k) return ERR_ALLOCFAIL;
  if (k->name[0] && m_keys.Insert(k)) {
    m_allocator->Free(k);
    return ERR_ALLOCFAIL;
  }
  LinkKey(k, before);
  return nullptr;
}

const char* CHashIni::DeleteSection(const char* name) {
  IniSection* s = FindSection(name);
  if (!s) return ERR_NOTFOUND;
  while (s->firstKey) FreeKey(s->firstKey);
  m_sections.RemoveEntry(s);
  if (s->prev) {
    s->prev->next = s->next;
  } else {
    m_first = s->next;
  }
  if (s->next) {
    s->next->prev = s->prev;
  } else {
    m_last = s->prev;
  }
  m_allocator->Free(s);
  return nullptr;
}

const char* CHashIni::SetString(const char* sectionName, const char* keyName, const char* value) {
  if (!sectionName || !keyName) return ERR_BADPARAMS;
  IniKey* old = FindKey(sectionName, keyName);
  if (!old) return AddKey(sectionName, keyName, value, nullptr, nullptr);
  IniKey* k = NewKey(old->section, old->name, value ? value : "", old->comment);
  if (!k) return ERR_ALLOCFAIL;  // the old key stays as it was
  LinkKey(k, old);
  FreeKey(old);
  m_keys.Insert(k);  // cannot fail: the table held the old key
  return nullptr;
}

const char* CHashIni::SetInt(const char* sectionName, const char* keyName, int32_t value) {
  char text[12];
  FormatInt(value, text);
  return SetString(sectionName, keyName, text);
}

const char* CHashIni::GetString(const char* sectionName, const char* keyName) {
  IniKey* k = FindKey(sectionName, keyName);
  return k ? k->value : nullptr;
}

const char* CHashIni::GetStringCopy(const char* sectionName, const char* keyName, char* buffer,
                                    int32_t size) {
  const char* value = GetString(sectionName, keyName);
  if (!value) return ERR_NOTFOUND;
  if (!buffer || size == 0 || size < -1) return ERR_UNKNOWN;
  if (size == -1) {
    StrCopy(buffer, value);
    return nullptr;
  }
  uint32_t n = StrLength(value);
  if (n > static_cast<uint32_t>(size) - 1) n = static_cast<uint32_t>(size) - 1;
  MemCopy(buffer, value, n);
  buffer[n] = 0;
  return nullptr;
}

const char* CHashIni::GetInt(const char* sectionName, const char* keyName, int32_t* out) {
  const char* p = GetString(sectionName, keyName);
  if (!p) return ERR_NOTFOUND;
  if (!out) return ERR_BADPARAMS;
  const char* end = p + StrLength(p);
  while (p < end && IsBlank(*p)) ++p;
  while (end > p && IsBlank(end[-1])) --end;
  *out = 0;
  bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  uint32_t base = 10;
  if (end - p >= 2 && p[0] == '0' && p[1] == 'x') {
    base = 16;
    p += 2;
  }
  uint32_t v = 0;
  const char* err = nullptr;
  for (; p < end; ++p) {
    int d = base == 16 ? HexDigit(*p) : (IsDigit(*p) ? *p - '0' : -1);
    if (d < 0) {
      err = ERR_INVALIDFORMAT;
      break;
    }
    v = v * base + static_cast<uint32_t>(d);
  }
  *out = static_cast<int32_t>(negative ? 0u - v : v);
  return err;
}

const char* CHashIni::GetColor(const char* sectionName, const char* keyName, uint8_t* colour) {
  const char* text = GetString(sectionName, keyName);
  if (!text) return ERR_NOTFOUND;
  if (!colour) return ERR_BADPARAMS;
  int32_t rgb[3];
  uint32_t got = 0;
  const char* err = ParseNumbers(text, rgb, 3, &got);
  for (uint32_t i = 0; i < got; ++i) colour[2 - i] = static_cast<uint8_t>(rgb[i]);
  if (!err) colour[3] = 0;
  return err;
}

const char* CHashIni::GetShortPair(const char* sectionName, const char* keyName, int16_t* pair) {
  const char* text = GetString(sectionName, keyName);
  if (!text) return ERR_NOTFOUND;
  if (!pair) return ERR_BADPARAMS;
  int32_t v[2];
  uint32_t got = 0;
  const char* err = ParseNumbers(text, v, 2, &got);
  for (uint32_t i = 0; i < got; ++i) pair[i] = static_cast<int16_t>(v[i]);
  return err;
}

IniSection* CHashIni::FirstSection() const { return m_first; }
IniKey* CHashIni::FirstKey(const IniSection* s) const { return s ? s->firstKey : nullptr; }
IniKey* CHashIni::FirstKeyOf(const char* sectionName) { return FirstKey(FindSection(sectionName)); }
IniSection* CHashIni::Next(const IniSection* s) const { return s ? s->next : nullptr; }
IniKey* CHashIni::Next(const IniKey* k) const { return k ? k->next : nullptr; }
const char* CHashIni::SectionName(const IniSection* s) const { return s ? s->name : nullptr; }
const char* CHashIni::SectionComment(const IniSection* s) const { return s ? s->comment : nullptr; }
const char* CHashIni::KeyName(const IniKey* k) const { return k ? k->name : nullptr; }
const char* CHashIni::KeyValue(const IniKey* k) const { return k ? k->value : nullptr; }
const char* CHashIni::KeyComment(const IniKey* k) const { return k ? k->comment : nullptr; }

const char* CHashIni::Load(const char* path) {
  if (!path) return ERR_BADPARAMS;
  const char* err = ERR_FILE;  // stays when no mount serves the path
  CFile* file = FileOpen(path, kModeLoad, &err);
  if (!file) return err;
  err = LoadFromFile(file);
  delete file;
  return err;
}

const char* CHashIni::LoadFromFile(CFile* file) {
  Clear();
  if (!file) return ERR_BADPARAMS;
  CPtrPool* heap = CMemAllocator::Get();
  m_readBuffer = static_cast<uint8_t*>(heap->Alloc(kReadBufferSize));
  m_line = static_cast<char*>(heap->Alloc(kFirstLineCapacity));
  m_lineCapacity = kFirstLineCapacity;
  m_readCount = m_readPos = 0;
  m_file = file;
  const char* err = m_readBuffer && m_line ? LoadLines() : ERR_ALLOCFAIL;
  heap->Free(m_readBuffer);
  heap->Free(m_line);
  m_readBuffer = nullptr;
  m_line = nullptr;
  m_lineCapacity = m_readCount = m_readPos = 0;
  m_file = nullptr;
  if (err) Clear();  // never leave half a file behind
  return err;
}

const char* CHashIni::LoadLines() {
  IniSection* current = nullptr;
  for (;;) {
    bool gotLine = false;
    char* name;
    char* value;
    char* comment;
    if (const char* err = ReadLine(&gotLine, &name, &value, &comment)) return err;
    if (!gotLine) return nullptr;
    uint32_t len = StrLength(name);
    if (len >= 2 && name[0] == '[' && name[len - 1] == ']') {
      name[len - 1] = 0;
      current = NewSection(name + 1, comment);
      if (!current || m_sections.Insert(current)) {
        m_allocator->Free(current);
        return ERR_ALLOCFAIL;
      }
      LinkSection(current, nullptr);
      continue;
    }
    // Lines before the first header, and blank or value-only lines, are dropped.
    if (!current || (!name[0] && !comment[0])) continue;
    IniKey* k = NewKey(current, name, value, comment);
    if (!k || (k->name[0] && m_keys.Insert(k))) {
      m_allocator->Free(k);
      return ERR_ALLOCFAIL;
    }
    LinkKey(k, nullptr);
  }
}

const char* CHashIni::FillReadBuffer(bool* atEnd) {
  uint32_t n = 0;
  const char* err = m_file->Read(m_readBuffer, kReadBufferSize, &n);
  // A short read at the end of the file may report "EOF"; the bytes count.
  if ((err && err != ERR_EOF) || n > kReadBufferSize) return err ? err : ERR_READFAIL;
  m_readCount = n;
  m_readPos = 0;
  *atEnd = n == 0;
  return nullptr;
}

const char* CHashIni::GrowLine(uint32_t needed) {
  if (needed <= m_lineCapacity) return nullptr;
  if (m_lineCapacity > UINT32_MAX / 2) return ERR_ALLOCFAIL;
  uint32_t capacity = m_lineCapacity * 2;
  char* grown = static_cast<char*>(CMemAllocator::Get()->Realloc(m_line, capacity));
  if (!grown) return ERR_ALLOCFAIL;
  m_line = grown;
  m_lineCapacity = capacity;
  return nullptr;
}

const char* CHashIni::ReadLine(bool* gotLine, char** name, char** value, char** comment) {
  *name = *value = *comment = g_emptyText;
  *gotLine = false;
  bool atEnd = false;
  uint32_t length = 0;
  bool started = false;  // a byte other than CR, LF or NUL has been seen
  for (;;) {
    if (m_readPos == m_readCount) {
      if (const char* err = FillReadBuffer(&atEnd)) return err;
      if (atEnd) break;
    }
    char c = static_cast<char>(m_readBuffer[m_readPos++]);
    if (c == '\r' || c == '\n') {
      if (started) break;
      continue;
    }
    if (c == 0) continue;
    started = true;
    if (const char* err = GrowLine(length + 2)) return err;
    m_line[length++] = c;
  }
  if (!started) return nullptr;
  m_line[length] = 0;
  *gotLine = true;
  char* end = m_line + length;
  if (char* semi = StrChr(m_line, ';')) {
    *semi = 0;
    *comment = semi + 1;
    end = semi;
  }
  char* eq = StrChr(m_line, '=');
  if (eq) {
    *value = Trim(eq + 1, end);
    end = eq;
  }
  *name = Trim(m_line, end);
  return nullptr;
}

const char* CHashIni::SaveToFile(CFile* file) {
  if (!file) return ERR_BADPARAMS;
  IniWriter out(file);
  for (IniSection* s = m_first; s; s = s->next) {
    out.Put("[");
    out.Put(s->name);
    out.Put("]");
    if (s->comment[0]) {
      out.Put(" ;");
      out.Put(s->comment);
    }
    out.Put("\r\n");
    for (IniKey* k = s->firstKey; k; k = k->next) {
      if (k->name[0]) {
        out.Put(k->name);
        out.Put("=");
        out.Put(k->value);
        if (k->comment[0]) out.Put(" ;");
      } else {
        out.Put(";");
      }
      out.Put(k->comment);
      out.Put("\r\n");
    }
    out.Put("\r\n");
  }
  return out.Flush();
}

const char* CHashIni::Save(const char* path) {
  if (!path) return ERR_BADPARAMS;
  uint32_t n = StrLength(path);
  CPtrPool* heap = CMemAllocator::Get();
  char* temp = static_cast<char*>(heap->Alloc(n + 5));
  char* backup = static_cast<char*>(heap->Alloc(n + 5));
  const char* err = temp && backup ? nullptr : ERR_ALLOCFAIL;
  if (!err) {
    StrAppend(StrCopy(temp, path), ".tmp");
    StrAppend(StrCopy(backup, path), ".bak");
    err = WriteTemp(temp);
    if (!err) err = Replace(path, temp, backup);
  }
  heap->Free(temp);
  heap->Free(backup);
  return err;
}

const char* CHashIni::WriteTemp(const char* tempPath) {
  const char* err = ERR_FILE;  // stays when no mount serves the path
  CFile* file = FileOpen(tempPath, kModeSave, &err);
  if (!file) return err;
  err = SaveToFile(file);
  if (!err) err = file->Flush();
  delete file;
  if (err) FileDelete(tempPath);
  return err;
}
