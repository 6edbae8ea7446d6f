// The template reader: key lookup with template fallback, parameter and
// expression expansion, typed getters, style lists and the creation of a
// whole template through a control type registry.
#include "ui/template_reader.h"

#include <cstring>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/object.h"
#include "foundation/resource_cache.h"
#include "gfx/bitmap.h"
#include "gfx/window.h"

// Nonzero makes GetText trace each value it delivers and makes failed rectangle and id lookups
// report their section.
int32_t g_uiTemplateDebug = 0;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The -1 for other characters includes the terminating zero, which is what ends the digit loops.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  // Equal only when both strings end together, so a mere prefix does not match.
  return *a == *b;
}

// Parses "0x<hex>" or an optionally signed decimal at the start of `text`
// (after blanks), wrapping in 32 bits. False when no digit is there.
bool ParseNumber(const char* text, uint32_t* out, const char** end = nullptr) {
  const char* p = text;
  while (IsBlank(*p)) ++p;
  uint32_t v = 0;
  // A hex digit must follow the x; otherwise the text is read as a decimal 0 that ends before the
  // x.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) {
    p += 2;
    while (HexDigit(*p) >= 0) v = v * 16 + uint32_t(HexDigit(*p++));
  } else {
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!IsDigit(*p)) return false;
    while (IsDigit(*p)) v = v * 10 + uint32_t(*p++ - '0');
    // "-5" becomes 0xFFFFFFFB, which GetInt casts back to -5.
    if (negative) v = 0u - v;
  }
  *out = v;
  if (end) *end = p;
  return true;
}

// Splits a list at ',' and ';', trimming blanks and tabs around fields.
void SplitFields(const std::string& text, std::string fields[], int32_t max, int32_t* count) {
  *count = 0;
  // Empty fields are kept, so "4, ,7" gives three fields and an empty text gives one. Text after
  // the last field that fits is dropped.
  size_t start = 0;
  while (*count < max) {
    size_t stop = text.find_first_of(",;", start);
    std::string f = text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
    size_t a = 0, b = f.size();
    while (a < b && IsBlank(f[a])) ++a;
    while (b > a && IsBlank(f[b - 1])) --b;
    fields[(*count)++] = f.substr(a, b - a);
    if (stop == std::string::npos) break;
    start = stop + 1;
  }
}

// A path from data stays inside the game's folders.
bool IsConfinedPath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  if (path.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t stop = path.find_first_of("/\\", start);
    if (stop == std::string::npos) stop = path.size();
    // Whole path components are compared: "ui/../x" is refused while "a..b/x" passes.
    if (path.compare(start, stop - start, "..") == 0) return false;
    start = stop + 1;
  }
  return true;
}

// Returns a file the way OpenTemplate got it: through the locator if there is one, else by delete.
// The locator must therefore not be installed or removed while a template file is held. The
// pointer is cleared, so a second call does nothing.
void GiveBackIni(CHashIni** ini) {
  if (!*ini) return;
  CObject* object = *ini;
  if (g_resourceLocator) {
    g_resourceLocator->Unload(RES_TYPE_INI, &object);
  } else {
    delete *ini;
  }
  *ini = nullptr;
}

// Bounds the text of a number read by GetUInt to 511 characters and the terminator; a longer value
// makes the getter fail.
const int32_t kGetterBuffer = 512;

}  // namespace

// The file passed in is borrowed: Release gives back only the two template files. Errors from
// opening are dropped here, and m_hasSection stays false when the section was not found.
void CUITemplateReader::Init(CHashIni* ini, const char* paramSection, const char* section) {
  Release();
  m_ini = ini;
  m_section.clear();
  m_hasSection = false;
  m_templateSection.clear();
  m_params.clear();
  m_paramTemplateSection.clear();
  m_row = nullptr;
  // Parameters come first because opening the section expands its Template value, which may name
  // them.
  OpenParams(paramSection);
  OpenSection(section);
}

void CUITemplateReader::Release() {
  GiveBackIni(&m_templateIni);
  GiveBackIni(&m_paramTemplateIni);
}

// Template value: "file, section" (another file, acquired) or "section".
const char* CUITemplateReader::OpenTemplate(const std::string& value, CHashIni** ini,
                                            std::string* section) {
  std::string fields[2];
  int32_t count = 0;
  SplitFields(value, fields, 2, &count);
  // A single field names a section of the loaded file. *ini then stays null, which the lookups
  // read as m_ini.
  if (count == 1) {
    if (!m_ini->FindSection(fields[0].c_str())) return ERR_NOTFOUND;
    *section = fields[0];
    return nullptr;
  }
  if (!IsConfinedPath(fields[0])) return ERR_ACCESSDENIED;
  CHashIni* file = nullptr;
  if (g_resourceLocator) {
    CObject* object = nullptr;
    const char* err = g_resourceLocator->Load(RES_TYPE_INI, fields[0].c_str(), &object, -1);
    if (err || !object) return err ? err : ERR_NOTFOUND;
    file = KindOf<CHashIni>(object);
    // An object of another kind is handed back at once, since no member will hold it.
    if (!file) {
      g_resourceLocator->Unload(RES_TYPE_INI, &object);
      return ERR_NOTFOUND;
    }
  } else {
    file = new CHashIni(100, 1000, nullptr, false);
    if (const char* err = file->Load(fields[0].c_str())) {
      delete file;
      return err;
    }
  }
  *ini = file;
  // The file already belongs to the caller's member at this point, so a missing section leaks
  // nothing: the next GiveBackIni returns it. The section name stays empty, and lookups then skip
  // the template.
  if (!file->FindSection(fields[1].c_str())) return ERR_NOTFOUND;
  *section = fields[1];
  return nullptr;
}

const char* CUITemplateReader::OpenParams(const char* name) {
  GiveBackIni(&m_paramTemplateIni);
  m_params.clear();
  m_paramTemplateSection.clear();
  // No name means no parameters, which is not an error.
  if (!name || !*name) return nullptr;
  if (!m_ini || !m_ini->FindSection(name)) return ERR_NOTFOUND;
  // Set before the expansion below, so that the Template value can use parameters from its own
  // section.
  m_params = name;
  const char* raw = m_ini->GetString(name, "Template");
  if (!raw) return nullptr;
  std::string value = raw;
  if (const char* err = ExpandValue(&value, 0)) return err;
  return OpenTemplate(value, &m_paramTemplateIni, &m_paramTemplateSection);
}

const char* CUITemplateReader::OpenSection(const char* name) {
  GiveBackIni(&m_templateIni);
  m_templateSection.clear();
  m_hasSection = false;
  if (!m_ini || !name) return ERR_UNKNOWN;
  m_section = name;
  if (!m_ini->FindSection(name)) return ERR_NOTFOUND;
  // GetText refuses to work until this is set. The template section is still empty, so the
  // Template key is sought in the section itself only; a Template key inside the template is not
  // followed.
  m_hasSection = true;
  std::string value;
  // A section without a Template value is complete as it stands, so this counts as success.
  if (GetText("Template", &value)) return nullptr;
  return OpenTemplate(value, &m_templateIni, &m_templateSection);
}

void CUITemplateReader::Trace(const char* key, const std::string& value) {
  // Shared by all readers, so the heading is printed again only when the section name differs from
  // the last one traced.
  static std::string s_lastSection;
  if (s_lastSection != m_section) {
    s_lastSection = m_section;
    DebugTrace("\n[%s]\n", m_section.c_str());
  }
  DebugTrace("%s = %s\n", key, value.c_str());
}

// Looks in the section first and in its template second, then expands what it found. The output is
// written only on success.
const char* CUITemplateReader::GetText(const char* key, std::string* out) {
  if (!m_ini || !m_hasSection) return ERR_UNKNOWN;
  const char* raw = m_ini->GetString(m_section.c_str(), key);
  if (!raw && !m_templateSection.empty()) {
    CHashIni* t = m_templateIni ? m_templateIni : m_ini;
    raw = t->GetString(m_templateSection.c_str(), key);
  }
  if (!raw) return ERR_NOTFOUND;
  std::string value = raw;
  const bool expands = value.find_first_of("%#") != std::string::npos;
  if (expands) {
    if (const char* err = ExpandValue(&value, 0)) return err;
    // The expanded text is stored under ";" plus the key in the section itself, even if it came
    // from the template. SectionRect and SectionId try those names first. With Rect =
    // "#right(A)+1#, 0, 99, 19" another section can therefore refer to this one only after its
    // Rect has been read here.
    std::string cacheKey = std::string(";") + key;
    m_ini->SetString(m_section.c_str(), cacheKey.c_str(), value.c_str());
  }
  if (g_uiTemplateDebug) Trace(key, value);
  *out = value;
  return nullptr;
}

const char* CUITemplateReader::GetValue(const char* key, char* buffer, uint32_t size) {
  std::string value;
  if (const char* err = GetText(key, &value)) return err;
  // A size of 0 skips this check, so a buffer passed with it must already be large enough. A null
  // buffer only asks whether the value can be read.
  if (size != 0 && value.size() + 1 > size) return ERR_BUFFERTOOSMALL;
  if (buffer) std::memcpy(buffer, value.c_str(), value.size() + 1);
  return nullptr;
}

// Parameters are replaced first, so their values may contain expressions. The remainder operator
// must be doubled to survive that pass: "#7%%4#" becomes "#7%4#" and then "3".
const char* CUITemplateReader::ExpandValue(std::string* text, uint32_t limit) {
  if (const char* err = ExpandParams(text, limit)) return err;
  return ExpandExpressions(text, limit);
}

// An unknown name gives an empty text and no error, so its reference simply vanishes from the
// value.
const char* CUITemplateReader::ParamValue(const std::string& name, std::string* out) {
  out->clear();
  const char* v = nullptr;
  if (!m_params.empty()) v = m_ini->GetString(m_params.c_str(), name.c_str());
  if (!v && !m_paramTemplateSection.empty()) {
    CHashIni* t = m_paramTemplateIni ? m_paramTemplateIni : m_ini;
    v = t->GetString(m_paramTemplateSection.c_str(), name.c_str());
  }
  if (v) *out = v;
  return nullptr;
}

const char* CUITemplateReader::ExpandParams(std::string* text, uint32_t limit) {
  size_t pos = 0;
  int32_t replacements = 0;
  for (;;) {
    const size_t open = text->find('%', pos);
    if (open == std::string::npos) break;
    const size_t close = text->find('%', open + 1);
    if (close == std::string::npos) break;
    // A doubled sign leaves one literal sign, and the scan goes on behind it.
    if (close == open + 1) {
      text->erase(open, 1);
      pos = open + 1;
      continue;
    }
    // Inserted text is scanned again, so a parameter A with the value "%A%" would never finish
    // without this limit.
    if (++replacements > kMaxParamReplacements) return ERR_INVALIDFORMAT;
    std::string value;
    ParamValue(text->substr(open + 1, close - open - 1), &value);
    text->replace(open, close - open + 1, value);
    // The limit includes the terminator; 0 means no limit.
    if (limit && text->size() + 1 > limit) return ERR_BUFFERTOOSMALL;
    pos = open;  // the inserted text is scanned again
  }
  return nullptr;
}

const char* CUITemplateReader::ExpandExpressions(std::string* text, uint32_t limit) {
  size_t pos = 0;
  for (;;) {
    const size_t open = text->find('#', pos);
    if (open == std::string::npos) break;
    const size_t close = text->find('#', open + 1);
    if (close == std::string::npos) break;
    if (close == open + 1) {
      text->erase(open, 1);
      pos = open + 1;
      continue;
    }
    int32_t value = 0;
    const std::string expr = text->substr(open + 1, close - open - 1);
    if (const char* err = EvalExpression(expr.c_str(), &value)) return err;
    const std::string number = std::to_string(value);
    text->replace(open, close - open + 1, number);
    if (limit && text->size() + 1 > limit) return ERR_BUFFERTOOSMALL;
    // The scan resumes after the number, so a result is not evaluated twice.
    pos = open + number.size();
  }
  return nullptr;
}

// The rectangle of a section of the loaded file: the first of ";Rect",
// ";RectWH", "Rect", "RectWH" that holds four numbers.
const char* CUITemplateReader::SectionRect(const std::string& section, int16_t rect[4]) {
  // The expanded copies stored by GetText come before the raw keys, which may still hold
  // expressions. Only the section's own keys are read, not those of its template.
  static const char* const kKeys[] = {";Rect", ";RectWH", "Rect", "RectWH"};
  for (int k = 0; k < 4; ++k) {
    const char* v = m_ini->GetString(section.c_str(), kKeys[k]);
    if (!v) continue;
    std::string fields[4];
    int32_t count = 0;
    SplitFields(v, fields, 4, &count);
    // A key with too few or unreadable numbers does not end the search; the next one is tried.
    if (count < 4) continue;
    uint32_t n[4];
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) ok = ParseNumber(fields[i].c_str(), &n[i]);
    if (!ok) continue;
    for (int i = 0; i < 4; ++i) rect[i] = int16_t(n[i]);
    // Right and bottom are inclusive: "10, 20, 30, 40" becomes 10, 20, 39, 59.
    if (k == 1 || k == 3) {  // x, y, width, height
      rect[2] = int16_t(rect[0] + rect[2] - 1);
      rect[3] = int16_t(rect[1] + rect[3] - 1);
    }
    return nullptr;
  }
  if (g_uiTemplateDebug) DebugTrace("Constant rect not found in section [%s]\n", section.c_str());
  return ERR_INVALIDFORMAT;
}

// Like SectionRect, prefers the expanded copy and ignores the section's template.
const char* CUITemplateReader::SectionId(const std::string& section, int32_t* value) {
  for (const char* key : {";Id", "Id"}) {
    const char* v = m_ini->GetString(section.c_str(), key);
    uint32_t n;
    if (v && ParseNumber(v, &n)) {
      *value = int32_t(n);
      return nullptr;
    }
  }
  if (g_uiTemplateDebug) DebugTrace("Id not fount in section [%s]\n", section.c_str());
  return ERR_INVALIDFORMAT;
}

// term := number | name '(' section ')'
const char* CUITemplateReader::Term(const char** text, int32_t* value) {
  const char* p = *text;
  // Numbers carry no sign here, so a minus is accepted only as an operator between two terms.
  if (IsDigit(*p)) {
    uint32_t v = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      p += 2;
      while (HexDigit(*p) >= 0) v = v * 16 + uint32_t(HexDigit(*p++));
    } else {
      while (IsDigit(*p)) v = v * 10 + uint32_t(*p++ - '0');
    }
    *value = int32_t(v);
    *text = p;
    return nullptr;
  }
  static const char* const kFunctions[] = {"left", "top", "right", "bottom", "width", "height",
                                           "id"};
  int f = -1;
  // Matches the start of the text without regard to case. Longer words fail at the bracket test
  // below: "lefty(A)" has a y where the bracket must be.
  for (int i = 0; i < 7 && f < 0; ++i) {
    const size_t n = std::strlen(kFunctions[i]);
    size_t k = 0;
    while (k < n && p[k] && Lower(p[k]) == kFunctions[i][k]) ++k;
    if (k == n) f = i, p += n;
  }
  if (f < 0) return ERR_INVALIDFORMAT;
  while (IsBlank(*p)) ++p;
  if (*p++ != '(') return ERR_INVALIDFORMAT;
  while (IsBlank(*p)) ++p;
  // The section name runs to the first closing bracket and may contain blanks inside; those around
  // it are trimmed.
  const char* close = std::strchr(p, ')');
  if (!close) return ERR_INVALIDFORMAT;
  const char* nameEnd = close;
  while (nameEnd > p && IsBlank(nameEnd[-1])) --nameEnd;
  if (nameEnd == p) return ERR_INVALIDFORMAT;
  const std::string section(p, size_t(nameEnd - p));
  *text = close + 1;
  // Handled before the rectangle is read, so that a section without one can still give its id.
  if (f == 6) return SectionId(section, value);
  int16_t r[4];
  if (const char* err = SectionRect(section, r)) return err;
  switch (f) {
    case 0: *value = r[0]; break;
    case 1: *value = r[1]; break;
    case 2: *value = r[2]; break;
    case 3: *value = r[3]; break;
    // The + 1 undoes the inclusive edge: 39 - 10 + 1 = 30.
    case 4: *value = int32_t(r[2]) - r[0] + 1; break;
    default: *value = int32_t(r[3]) - r[1] + 1; break;
  }
  return nullptr;
}

// Evaluates strictly from left to right with no precedence, so "2+3*4" gives 20. A blank text
// gives 0, and the output is untouched on error.
const char* CUITemplateReader::EvalExpression(const char* text, int32_t* out) {
  if (!text) return ERR_INVALIDFORMAT;
  int32_t a = 0;
  char op = 0;
  const char* p = text;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) break;
    int32_t v = 0;
    if (const char* err = Term(&p, &v)) return err;
    // Sums, differences and products are formed unsigned, so that they wrap instead of overflowing
    // a signed type.
    const uint32_t ua = uint32_t(a), uv = uint32_t(v);
    switch (op) {
      case 0: a = v; break;
      case '+': a = int32_t(ua + uv); break;
      case '-': a = int32_t(ua - uv); break;
      case '*': a = int32_t(ua * uv); break;
      // Division by zero gives 0. A divisor of -1 is done by negation, because the lowest 32-bit
      // value divided by -1 overflows.
      case '/': a = v == 0 ? 0 : (v == -1 ? int32_t(0u - ua) : a / v); break;
      // The remainder by -1 is 0 for any number, and computing it would hit the same overflow.
      case '%': a = (v == 0 || v == -1) ? 0 : a % v; break;
      case '|': a = a | v; break;
      case '&': a = a & v; break;
    }
    while (IsBlank(*p)) ++p;
    if (*p && std::strchr("+-*/%|&", *p)) {
      op = *p++;
      continue;
    }
    break;
  }
  // Leftover text is an error, as in "5 6", where no operator follows the first term.
  if (*p) return ERR_INVALIDFORMAT;
  *out = a;
  return nullptr;
}

bool CUITemplateReader::GetUInt(const char* key, uint32_t* out) {
  char buffer[kGetterBuffer];
  if (GetValue(key, buffer, sizeof buffer)) return false;
  uint32_t v;
  // Only the start has to be a number, so "12px" reads as 12.
  if (!ParseNumber(buffer, &v)) return false;
  *out = v;
  return true;
}

bool CUITemplateReader::GetInt(const char* key, int32_t* out) {
  uint32_t v;
  if (!GetUInt(key, &v)) return false;
  *out = int32_t(v);
  return true;
}

// Keeps the low 16 bits, so 70000 reads as 4464.
bool CUITemplateReader::GetShort(const char* key, int16_t* out) {
  uint32_t v;
  if (!GetUInt(key, &v)) return false;
  *out = int16_t(v);
  return true;
}

// Returns how many leading fields were numbers: "1, 2, x, 4" gives 2. At most 16 are read, so the
// array needs room for count entries or 16, whichever is less.
int32_t CUITemplateReader::GetShorts(const char* key, int16_t* out, int32_t count) {
  std::string value;
  if (GetText(key, &value)) return 0;
  std::string fields[16];
  int32_t n = 0;
  SplitFields(value, fields, count < 16 ? count : 16, &n);
  int32_t read = 0;
  for (; read < n; ++read) {
    uint32_t v;
    if (!ParseNumber(fields[read].c_str(), &v)) break;
    out[read] = int16_t(v);
  }
  return read;
}

bool CUITemplateReader::GetColor(const char* key, uint32_t* out) {
  std::string value;
  if (GetText(key, &value)) return false;
  std::string fields[3];
  int32_t n = 0;
  SplitFields(value, fields, 3, &n);
  if (n < 3) return false;
  uint32_t c[3];
  for (int i = 0; i < 3; ++i) {
    // -5 wraps to a large number and fails the range test; the sign test also refuses "-0". "255,
    // 128, 0" gives 0xFF8000.
    if (!ParseNumber(fields[i].c_str(), &c[i]) || c[i] > 255 || fields[i][0] == '-') return false;
  }
  *out = (c[0] << 16) | (c[1] << 8) | c[2];
  return true;
}

bool CUITemplateReader::GetIdRef(const char* key, uint32_t* out) {
  std::string value;
  if (GetText(key, &value)) return false;
  uint32_t v;
  // A value that starts with a number is the id itself; anything else is taken as a section name.
  if (ParseNumber(value.c_str(), &v)) {
    *out = v;
    return true;
  }
  // A second reader leaves this one's section and template as they are. Unlike SectionId, it
  // expands the id and finds one inherited from a template.
  CUITemplateReader other;
  other.Init(m_ini, m_params.c_str(), value.c_str());
  if (!other.GetUInt("Id", &v)) {
    if (g_uiTemplateDebug) DebugTrace("Id not fount in section [%s]\n", value.c_str());
    return false;
  }
  *out = v;
  return true;
}

CObject* CUITemplateReader::GetResource(const char* key, uint32_t kind) {
  std::string value;
  // A missing key, a missing locator and an empty name all give null, without a load attempt.
  if (GetText(key, &value) || !g_resourceLocator || value.empty()) return nullptr;
  CObject* object = nullptr;
  if (g_resourceLocator->Load(kind, value.c_str(), &object, -1)) return nullptr;
  return object;
}

CBitmap* CUITemplateReader::GetImage(const char* key, int16_t* x, int16_t* y) {
  std::string value;
  if (GetText(key, &value) || !g_resourceLocator) return nullptr;
  std::string fields[3];
  int32_t n = 0;
  SplitFields(value, fields, 3, &n);
  if (fields[0].empty()) return nullptr;
  // The first field names the file; the bitmap is shared through the cache
  // under that name (kind 9), which is also the kind it is given back as.
  CObject* object = nullptr;
  if (g_resourceLocator->Load(RES_TYPE_BITMAP, fields[0].c_str(), &object, -1) || !object)
    return nullptr;
  // A cached object that is no bitmap is given back before failing, so its load stays balanced.
  CBitmap* bitmap = KindOf<CBitmap>(object);
  if (!bitmap) {
    g_resourceLocator->Unload(RES_TYPE_BITMAP, &object);
    return nullptr;
  }
  uint32_t px, py;
  // The position counts only when both numbers are there; "a.bmp, 5" gives -1, -1. On the failures
  // above, x and y are not written.
  if (n >= 3 && ParseNumber(fields[1].c_str(), &px) && ParseNumber(fields[2].c_str(), &py)) {
    *x = int16_t(px);
    *y = int16_t(py);
  } else {
    *x = -1;
    *y = -1;
  }
  return bitmap;
}

bool ParseStyleList(const char* text, uint32_t* style, const UIStyleName* table) {
  if (!text) return false;
  // Bit 0x2 is held inverted while the list is applied and flipped back at the end. Naming it
  // therefore clears it in the result, and "!" sets it; the other bits behave as written.
  uint32_t s = *style ^ 0x2u;
  std::string fields[64];
  int32_t n = 0;
  SplitFields(text, fields, 64, &n);
  for (int32_t i = 0; i < n; ++i) {
    const std::string& f = fields[i];
    if (f.empty()) continue;
    const bool clear = f[0] == '!';
    const char* name = f.c_str() + (clear ? 1 : 0);
    uint32_t bits = 0;
    bool found = false;
    for (const UIStyleName* row = table; row && row->name && !found; ++row) {
      if (EqualNoCase(row->name, name)) bits = row->bits, found = true;
    }
    if (!found) {
      const char* end = nullptr;
      // A number must fill the whole rest of the field, so "0x10z" is reported as unknown.
      found = ParseNumber(name, &bits, &end) && *end == 0;
    }
    if (!found) {
      DebugTrace("Unknown style: %s\n", f.c_str());
      // An unknown name is skipped, and the function still returns true.
      continue;
    }
    // Fields apply in order, so a later one overrides an earlier one on the same bits.
    s = clear ? (s & ~bits) : (s | bits);
  }
  *style = s ^ 0x2u;
  return true;
}

const UIControlType* UIFindControlType(const UIControlType* registry, const char* type) {
  if (!registry || !type) return nullptr;
  // The registry ends with a row whose name is null; the first matching row wins.
  for (const UIControlType* row = registry; row->name; ++row)
    if (EqualNoCase(row->name, type)) return row;
  return nullptr;
}

const char* UICreateControl(CWindow** control, CWindow* parent, CUITemplateReader* reader,
                            const UIControlType* registry) {
  if (!reader || !reader->GetIni() || !reader->HasSection() || !registry) return ERR_BADPARAMS;
  std::string type;
  // GetText also looks in the template, so a section can inherit its type.
  if (reader->GetText("Type", &type)) return ERR_NOTFOUND;
  const UIControlType* row = UIFindControlType(registry, type.c_str());
  if (!row || !row->loader) return ERR_NOTFOUND;
  // Set before the loader runs, so that the row is there for it to read from the reader.
  reader->SetRow(row);
  return row->loader(control, parent, reader);
}

std::string UITemplateRootName(const char* path) {
  std::string p = path ? path : "";
  const size_t slash = p.find_last_of("/\\");
  if (slash != std::string::npos) p = p.substr(slash + 1);
  // Cuts at the first dot: "ui/main.dlg.ini" gives "main".
  const size_t dot = p.find('.');
  if (dot != std::string::npos) p = p.substr(0, dot);
  if (p.size() > 39) p.resize(39);
  return p;
}

std::string UITemplateParamsName(const std::string& root) {
  // 32 characters plus the 7 of the suffix make 39, the same cap as for the root name.
  return root.substr(0, 32) + " Params";
}

const char* UICreateControls(CWindow* root, CUITemplateReader* reader, UIFailureFn failure,
                             const UIControlType* registry) {
  if (!root || !reader || !reader->GetIni() || !reader->HasSection() || !registry)
    return ERR_BADPARAMS;
  const int32_t savedDebug = g_uiTemplateDebug;
  // Copied now, because the loop below moves the reader on to other sections.
  const std::string rootName = reader->GetSection();
  CWindow* rootWindow = root;
  // The root is loaded into the existing window, with that window's parent. If this fails, no
  // child is attempted.
  const char* err = UICreateControl(&rootWindow, root->Parent(), reader, registry);
  if (err) {
    g_uiTemplateDebug = savedDebug;
    return err;
  }
  const std::string objects = rootName.substr(0, 55) + " Objects";
  CHashIni* ini = reader->GetIni();
  const char* last = nullptr;
  for (IniKey* key = ini->FirstKeyOf(objects.c_str()); key; key = ini->Next(key)) {
    // The name is copied: loading may add cached keys to the file.
    const std::string name = ini->KeyName(key);
    // A key whose section or template cannot be opened is passed over without a call to the
    // failure function.
    if (name.empty() || reader->OpenSection(name.c_str())) continue;
    // Children start from a null pointer, while the root's pointer already held its window.
    CWindow* control = nullptr;
    const char* e = UICreateControl(&control, root, reader, registry);
    // Called after each attempt, successful ones too, so the callback must check for a null error.
    if (failure) failure(control, reader, e);
    // One failed child does not stop the others; the last error is the result.
    if (e) last = e;
  }
  // Restored on both exits after the root attempt, so a change made by a loader does not outlast
  // this call.
  g_uiTemplateDebug = savedDebug;
  return last;
}
