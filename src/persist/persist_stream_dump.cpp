// The dump stream. It is not a byte stream at all: each typed call formats
// one line into a bounded buffer and appends it to the caller's text.
#include "persist/persist_stream_dump.h"

#include "foundation/format.h"
#include "foundation/geometry.h"
#include "persist/persistent.h"

DM_DEFINE_CLASS(CZNPersistStreamDump)

namespace {

// One buffer serves every stream instance, so each line must be handed to AppendLine before the
// next Format call overwrites it.
char s_line[CZNPersistStreamDump::kLineSize];

}  // namespace

CZNPersistStreamDump::CZNPersistStreamDump(std::string* output) : m_output(output) {}

void CZNPersistStreamDump::Attach(CFile*, bool) {}
void CZNPersistStreamDump::Open(const char*) {}
void CZNPersistStreamDump::Close() {}
void CZNPersistStreamDump::SetUserValue(int32_t) {}

// The line feed comes before the text, so the last line stays unterminated and text already in the
// output keeps its own line. With no output the line is dropped, though sections still move the
// indent.
void CZNPersistStreamDump::AppendLine(const char* text, uint32_t length) {
  if (!m_output) return;
  *m_output += '\n';
  *m_output += m_indent;
  m_output->append(text, length);
}

// The 64-bit parameter holds every 8-, 16- and 32-bit argument without loss, so the caller's
// conversion alone decides the sign shown.
void CZNPersistStreamDump::Number(int64_t value, const char* tag) {
  AppendLine(s_line, Format(s_line, sizeof s_line, "%s: %d", tag, value));
}

void CZNPersistStreamDump::PersistHandle(uint16_t* value, const char* tag) {
  AppendLine(s_line, Format(s_line, sizeof s_line, "%s: [%d]", tag, *value));
}

void CZNPersistStreamDump::PersistPoint(TPoint* value, const char* tag) {
  AppendLine(s_line, Format(s_line, sizeof s_line, "%s: [%d, %d]", tag, value->x, value->y));
}

void CZNPersistStreamDump::PersistMemory(void*, uint32_t count, const char* tag) {
  AppendLine(s_line, Format(s_line, sizeof s_line, "%s: (memory - %d bytes)", tag, count));
}

// Passing through c_str() means the listing stops at the first zero byte inside the string.
void CZNPersistStreamDump::PersistString(std::string* value, const char* tag) {
  const char* text = value->c_str();
  PersistConstCString(&text, tag);
}

void CZNPersistStreamDump::PersistConstCString(const char** value, const char* tag) {
  // A null pointer prints like an empty string: the tag, a colon and a blank.
  AppendLine(s_line, Format(s_line, sizeof s_line, "%s: %s", tag, *value ? *value : ""));
}

void CZNPersistStreamDump::PersistCString(char** value, const char* tag) {
  const char* text = *value;
  PersistConstCString(&text, tag);
}

void CZNPersistStreamDump::PersistChar(int8_t* value, const char* tag) { Number(*value, tag); }
void CZNPersistStreamDump::PersistByte(uint8_t* value, const char* tag) { Number(*value, tag); }
void CZNPersistStreamDump::PersistWord(uint16_t* value, const char* tag) { Number(*value, tag); }

void CZNPersistStreamDump::PersistFloat(float* value, const char* tag) {
  AppendLine(s_line, Format(s_line, sizeof s_line, "%s: %g", tag, static_cast<double>(*value)));
}

// The 32-bit kinds all print as signed decimal.
void CZNPersistStreamDump::PersistDword(uint32_t* value, const char* tag) {
  // The cast comes before widening to 64 bits: 0xFFFFFFFF becomes -1, where widening the unsigned
  // value directly would give 4294967295.
  Number(static_cast<int32_t>(*value), tag);
}
void CZNPersistStreamDump::PersistLong(int32_t* value, const char* tag) { Number(*value, tag); }
void CZNPersistStreamDump::PersistInt(int32_t* value, const char* tag) { Number(*value, tag); }

// Builds the line in two steps: tag and kind first, then the handle at offset n, with the room
// reduced by n. This relies on Format returning the number of bytes it stored. No blank separates
// the parts, giving "owner: (CZNPersistent*)handle 7".
void CZNPersistStreamDump::NameObject(CZNPersistent* object, const char* kindText, const char* tag) {
  uint32_t n = Format(s_line, sizeof s_line, "%s: %s", tag, kindText);
  if (CHandleObject* handled = KindOf<CHandleObject>(object)) {
    n += Format(s_line + n, sizeof s_line - n, "handle %d", handled->handle);
  }
  AppendLine(s_line, n);
}

// Hands back the pointer it was given, so a caller that stores the result keeps its object. The
// object's own Persist is not called, which keeps the dump shallow.
CZNPersistent* CZNPersistStreamDump::PersistObject(CZNPersistent* object, const char* tag, uint32_t) {
  NameObject(object, "(CZNPersistent*)", tag);
  return object;
}

void CZNPersistStreamDump::PersistObjectRef(CZNPersistent& object, const char* tag) {
  NameObject(&object, "(Persistent&)", tag);
}

void CZNPersistStreamDump::OpenSection(const char* name, bool xmlOnly) {
  if (xmlOnly) return;
  // The name is written before the indent grows, so it lines up with the closing brace and only
  // the contents move right.
  AppendLine(s_line, Format(s_line, sizeof s_line, "%s {", name));
  m_indent += "  ";
}

void CZNPersistStreamDump::CloseSection(const char*, bool xmlOnly) {
  // Must skip the same sections as OpenSection, or the indent would shrink without having grown.
  if (xmlOnly) return;
  // The brace goes on a new line at the outer block's indent.
  m_indent.erase(0, m_indent.size() < 2 ? m_indent.size() : 2);
  AppendLine("}", 1);
}
