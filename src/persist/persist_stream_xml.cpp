// The readable copy. It inherits the binary save stream's object encoding
// (PersistObject, the handle as a word, the user value) and replaces every
// typed write by a formatted line, so an object graph comes out in exactly
// the order the binary save would write it.
#include "persist/persist_stream_xml.h"

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/format.h"
#include "foundation/geometry.h"
#include "foundation/mem_str.h"

DM_DEFINE_CLASS(CZNPersistStreamSaveXML)

namespace {

// One line at a time, as the section guards and values are written.
char s_persistStreamXmlLine[CZNPersistStreamSaveXML::kLineSize];

const char* TagText(const char* tag) { return tag ? tag : "nulltag"; }

}  // namespace

void CZNPersistStreamSaveXML::Attach(CFile*, bool) {}

void CZNPersistStreamSaveXML::Open(const char* name) {
  ReleaseFile();
  std::string path = name ? name : "";
  path += ".debug.xml";
  const char* error = ERR_FILE;  // stays when no mount serves the path
  CFile* opened = FileOpen(path.c_str(), FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &error);
  if (!opened) throw CZNPersistException(error);
  file = opened;
  ownsFile = 1;
}

void CZNPersistStreamSaveXML::WriteLine(const char* text, uint32_t length) {
  if (!file) throw CZNPersistException(ERR_NOTREADY);
  if (const char* error = file->Write(text, length, nullptr)) throw CZNPersistException(error);
}

void CZNPersistStreamSaveXML::WriteNumber(int64_t value, const char* tag) {
  const char* t = TagText(tag);
  WriteLine(s_persistStreamXmlLine, Format(s_persistStreamXmlLine, sizeof s_persistStreamXmlLine, "<%s>%d</%s>\n", t, value, t));
}

void CZNPersistStreamSaveXML::PersistPoint(TPoint* value, const char* tag) {
  const char* t = TagText(tag);
  // The tag's own text comes first, with nothing around it.
  WriteLine(s_persistStreamXmlLine, Format(s_persistStreamXmlLine, sizeof s_persistStreamXmlLine, "%s<%s>%d,%d</%s>\n", tag ? tag : "", t, value->x,
                           value->y, t));
}

void CZNPersistStreamSaveXML::PersistMemory(void*, uint32_t, const char*) {}

void CZNPersistStreamSaveXML::PersistString(std::string* value, const char* tag) {
  const char* text = value->c_str();
  PersistConstCString(&text, tag);
}

void CZNPersistStreamSaveXML::PersistConstCString(const char** value, const char* tag) {
  const char* t = TagText(tag);
  const char* text = *value ? *value : "";
  WriteLine(s_persistStreamXmlLine, Format(s_persistStreamXmlLine, sizeof s_persistStreamXmlLine, "<%s>%s</%s>\n", t, text, t));
}

void CZNPersistStreamSaveXML::PersistCString(char** value, const char* tag) {
  const char* text = *value;
  PersistConstCString(&text, tag);
}

void CZNPersistStreamSaveXML::PersistChar(int8_t* value, const char* tag) { WriteNumber(*value, tag); }
void CZNPersistStreamSaveXML::PersistByte(uint8_t* value, const char* tag) { WriteNumber(*value, tag); }
void CZNPersistStreamSaveXML::PersistWord(uint16_t* value, const char* tag) { WriteNumber(*value, tag); }

void CZNPersistStreamSaveXML::PersistFloat(float* value, const char* tag) {
  const char* t = TagText(tag);
  WriteLine(s_persistStreamXmlLine, Format(s_persistStreamXmlLine, sizeof s_persistStreamXmlLine, "<%s>%f</%s>\n", t, static_cast<double>(*value), t));
}

// The 32-bit kinds all print as signed decimal.
void CZNPersistStreamSaveXML::PersistDword(uint32_t* value, const char* tag) {
  WriteNumber(static_cast<int32_t>(*value), tag);
}
void CZNPersistStreamSaveXML::PersistLong(int32_t* value, const char* tag) { WriteNumber(*value, tag); }
void CZNPersistStreamSaveXML::PersistInt(int32_t* value, const char* tag) { WriteNumber(*value, tag); }

void CZNPersistStreamSaveXML::OpenSection(const char* name, bool) {
  WriteLine(s_persistStreamXmlLine, Format(s_persistStreamXmlLine, sizeof s_persistStreamXmlLine, "<%s>\r\n", name ? name : ""));
}

void CZNPersistStreamSaveXML::CloseSection(const char* name, bool) {
  WriteLine(s_persistStreamXmlLine, Format(s_persistStreamXmlLine, sizeof s_persistStreamXmlLine, "</%s>\r\n", name ? name : ""));
}
