// Signature strings: "type[ OUT], type[*| OUT] name, ...". Names keep their
// first 31 characters; "OUT" is recognised by its three letters alone.
#include <cstring>

#include "script/script_host.h"

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void SkipSpaces(const char*& p) {
  while (*p == ' ') ++p;
}

// Reads letters, digits and '_' into `out` (first 31 kept).
void ReadName(const char*& p, char* out) {
  size_t n = 0;
  while (IsNameChar(*p)) {
    // Characters past the limit are still consumed, so the caller resumes after the whole name.
    if (n < kScriptNameSize - 1) out[n++] = *p;
    ++p;
  }
  out[n] = 0;
}

bool TakeOut(const char*& p) {
  // The tests stop at the first mismatch, so nothing past the terminating NUL is read.
  if (p[0] == 'O' && p[1] == 'U' && p[2] == 'T') {
    p += 3;
    return true;
  }
  return false;
}

}  // namespace

// On failure the record may be left partly filled, since fields are written as the text is read.
bool ParseSignature(const ScriptHost& host, ScriptSignature* record, const char* text) {
  if (!text) return false;
  const char* p = text;
  char name[kScriptNameSize];
  SkipSpaces(p);
  ReadName(p, name);
  SkipSpaces(p);
  // No OUT is taken after void, so "void OUT" fails at the final end check.
  if (std::strcmp(name, "void") == 0) {
    record->returnType = 0;
    record->returnOut = 0;
  } else {
    const ScriptTypeRecord* t = host.FindType(name);
    if (!t) return false;
    record->returnType = t->id;
    record->returnOut = TakeOut(p) ? 1 : 0;
  }
  record->paramCount = 0;
  while (*p == ',') {
    ++p;
    SkipSpaces(p);
    ReadName(p, name);
    SkipSpaces(p);
    if (record->paramCount >= kScriptMaxParams) return false;
    ScriptSignatureParam& slot = record->params[record->paramCount];
    bool byRef = false;
    if (*p == '*') {
      ++p;
      byRef = true;
      slot.out = 0;
    } else {
      // "int OUTER" gives an out parameter named "ER". After '*' this is not tried, so "int* OUT"
      // names the parameter "OUT".
      slot.out = TakeOut(p) ? 1 : 0;
    }
    const ScriptTypeRecord* t = host.FindType(name);
    if (!t) return false;
    slot.type = static_cast<uint16_t>(t->id | (byRef ? kScriptRefFlag : 0));
    SkipSpaces(p);
    // Kept before ReadName moves on, to refuse names starting with a digit.
    char first = *p;
    ReadName(p, slot.name);
    SkipSpaces(p);
    if (!slot.name[0] || (first >= '0' && first <= '9')) return false;
    ++record->paramCount;
  }
  // Leftover text, such as a second word after a name, fails the parse.
  return *p == 0;
}
