/*
 * Turns a conversation record into XML text, saves that text, and reads just the name back out of
 * such a file. The whole text is built in memory before the disk is touched, so saving is a single
 * write inside a replacing file operation. Reading runs the XML reader with a small handler that
 * keeps the first conversation's name. One entry point reports whether the read succeeded, and the
 * other folds failure into an empty name.
 */
#include "editor/conv_file.h"

#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/object.h"
#include "foundation/xml_reader.h"
#include "game/gameplay/conversation.h"
#include "foundation/safe_write.h"

namespace {

constexpr uint32_t kChunk = 2048;

// Each attribute begins with its own line break and ends at the closing quote, so the caller can
// add ">" or "/>" directly. Only the value is escaped; names must already be valid XML.
void Attribute(std::string* out, const char* indent, const char* name, const std::string& value) {
  *out += "\r\n";
  *out += indent;
  *out += name;
  *out += "=\"";
  // The escape leaves a TAB as it is, and an XML reader turns a TAB inside
  // an attribute value into a blank: a character reference keeps it (scripts
  // and texts are typed with TABs).
  for (char c : XmlEscape(value.c_str())) {
    if (c == '\t') *out += "&#9;";
    else *out += c;
  }
  *out += '"';
}

void OptionalAttribute(std::string* out, const char* indent, const char* name, const std::string& value) {
  if (!value.empty()) Attribute(out, indent, name, value);
}

}  // namespace

const char* ConvModeWord(int32_t mode) {
  // The position is the mode's number, so the order must not change: 0 is "choice" and 6 is "cycle
  // then random".
  static const char* const kWords[] = {"choice", "random", "first", "end",
                                       "cycle", "cycle then first", "cycle then random"};
  return mode >= 0 && mode < 7 ? kWords[mode] : "!error!";
}

std::string FormatConversationXml(const CZNConversation& conv) {
  std::string out = "\t<conversation";
  OptionalAttribute(&out, "\t\t", "name", conv.m_name);
  Attribute(&out, "\t\t", "startup", ConvModeWord(conv.m_startupMode));
  OptionalAttribute(&out, "\t\t", "startup_phrases", conv.m_startupPhrases);
  OptionalAttribute(&out, "\t\t", "comments", conv.m_comments);
  Attribute(&out, "\t\t", "restore_view", std::to_string(conv.m_restoreView));
  out += ">\r\n";
  for (const std::string& actor : conv.m_actors) {
    out += "\t\t<actor";
    // Written even when the name is empty, so that the later actors keep their positions in the
    // list.
    Attribute(&out, "\t\t\t", "name", actor);
    out += "/>\r\n";
  }
  for (const CZNConvPhrase& p : conv.m_phrases) {
    out += "\t\t<phrase";
    OptionalAttribute(&out, "\t\t\t", "label", p.label);
    // An index with no actor behind it writes no actor rather than garbage.
    if (p.actor >= 0 && static_cast<size_t>(p.actor) < conv.m_actors.size())
      Attribute(&out, "\t\t\t", "actor", conv.m_actors[p.actor]);
    OptionalAttribute(&out, "\t\t\t", "text", p.text);
    OptionalAttribute(&out, "\t\t\t", "choice_text", p.choiceText);
    OptionalAttribute(&out, "\t\t\t", "condition", p.condition);
    OptionalAttribute(&out, "\t\t\t", "action", p.action);
    OptionalAttribute(&out, "\t\t\t", "return", p.returnScript);
    Attribute(&out, "\t\t\t", "followup", ConvModeWord(p.followupMode));
    OptionalAttribute(&out, "\t\t\t", "followup_phrases", p.followupPhrases);
    OptionalAttribute(&out, "\t\t\t", "comments", p.comments);
    out += "/>\r\n";
  }
  out += "\t</conversation>\r\n";
  return out;
}

const char* WriteConversationFile(const CZNConversation& conv, const char* path) {
  const std::string bytes = FormatConversationXml(conv);
  return WriteFileReplacing(path, [&bytes](CFile* file) -> const char* {
    uint32_t written = 0;
    const char* err = file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    // A short write without an error still counts as a failure, otherwise a truncated file would
    // replace the old one.
    if (!err && written != bytes.size()) err = ERR_WRITEFAIL;
    return err;
  });
}

int32_t CZNConvNameReader::OnElementStart(CXmlReader*, XmlElement* e) {
  // The first conversation element settles the matter even when it has no name; a later one is not
  // consulted.
  if (m_seen || StrICompare(e->name, "conversation") != 0) return 0;
  m_seen = true;
  // Of a repeated attribute the last one counts.
  for (uint32_t i = e->attributeCount; i-- > 0;) {
    if (StrICompare(e->attributes[i].name, "name") == 0) {
      name = XmlUnescape(e->attributes[i].value);
      hasName = true;
      break;
    }
  }
  return 0;
}

// The name is stored on failure too, holding whatever was read before the error, so callers must
// check the result first.
bool ReadConversationNameChecked(const std::string& path, std::string* name) {
  CZNConvNameReader handler;
  CXmlReader reader(&handler, CMemAllocator::Get());
  const char* err = reader.LoadFile(path.c_str(), kChunk);
  *name = handler.name;
  return err == nullptr;
}

std::string ReadConversationName(const std::string& path) {
  std::string name;
  // Drops a name taken from a file that broke further on.
  if (!ReadConversationNameChecked(path, &name)) return std::string();
  return name;
}
