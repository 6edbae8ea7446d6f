/*
 * Appends raw text and escaped attributes to a file, keeping the first error so that later calls
 * in a chain write nothing.
 */
#include "game/map/xml_out.h"

#include "foundation/file.h"
#include "foundation/xml_reader.h"

XmlOut& XmlOut::Raw(const std::string& text) {
  if (m_error || text.empty()) return *this;
  uint32_t put = 0;
  m_error = m_file->Write(text.data(), static_cast<uint32_t>(text.size()), &put);
  // A short write counts as a failure even when the file reports none.
  if (!m_error && put != text.size()) m_error = ERR_WRITEFAIL;
  return *this;
}

XmlOut& XmlOut::Attr(int tabs, const char* name, const std::string& value) {
  return Raw(std::string(static_cast<size_t>(tabs), '\t') + name + "=\"" + XmlEscape(value.c_str()) + "\"");
}

XmlOut& XmlOut::Attr(int tabs, const char* name, int32_t value) {
  return Attr(tabs, name, std::to_string(value));
}
