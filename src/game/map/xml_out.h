// A small writer for the description files and "map.obj.xml": text lines
// with CR LF ends, attribute values passed through XmlEscape. The first
// write error sticks and is the result.
#pragma once

#include <cstdint>
#include <string>

class CFile;

class XmlOut {
 public:
  explicit XmlOut(CFile* file) : m_file(file) {}
  // Writes the text as it is.
  XmlOut& Raw(const std::string& text);
  // tabs, name="escaped value"
  XmlOut& Attr(int tabs, const char* name, const std::string& value);
  XmlOut& Attr(int tabs, const char* name, int32_t value);
  const char* Error() const { return m_error; }

 private:
  CFile* m_file;
  const char* m_error = nullptr;
};
