// The editor's side of conversation files (".conv.xml"): the writer and the
// name-only reader. The whole-file reader is the game's own
// (CZNConversation::LoadConversation), so the editor shows exactly what the
// game will load.
//
// The file: no XML declaration, CR LF line ends, TAB indentation, one
// attribute per line, every value through XmlEscape (so a multi-line text
// stays on one line; a TAB is written as "&#9;" so that it reads back as a
// TAB rather than a blank). Root "conversation" (name if any, startup, then
// startup_phrases and comments if any, restore_view), one "actor" per actor
// (name, always), one "phrase" per phrase (label, actor by name, text,
// choice_text, condition, action, return when not empty; followup always;
// followup_phrases and comments when not empty).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/xml_handler.h"

class CZNConversation;

// The mode word of a conversation mode; "!error!" outside 0-6.
const char* ConvModeWord(int32_t mode);

// The file's bytes for the record. Values of any length.
std::string FormatConversationXml(const CZNConversation& conv);

// Writes the record to `path` through a temporary file beside it that then
// replaces the old one: a failed write leaves the old file whole. Null or
// the file layer's error name.
const char* WriteConversationFile(const CZNConversation& conv, const char* path);

// Takes the name of the first "conversation" element (any case) and ignores
// everything else; the reader still goes to the end of the file.
class CZNConvNameReader : public CXmlHandler {
 public:
  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

  std::string name;  // unescaped; empty when the element has none
  bool hasName = false;

 private:
  bool m_seen = false;
};

// The conversation name of a file: empty when the file has none or cannot
// be read.
std::string ReadConversationName(const std::string& path);
// The same, answering false when the file could not be read or parsed.
bool ReadConversationNameChecked(const std::string& path, std::string* name);
