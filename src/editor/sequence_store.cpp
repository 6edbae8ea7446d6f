/*
 * Two paths share one record type. Loading empties the caller's list and lets the XML reader drive
 * SequenceReader, which builds one record at a time and appends it when its outermost "sequence"
 * element ends. Saving first turns the whole list into one string, then hands it to
 * WriteFileReplacing, so the format is settled before a file is touched. Whatever FormatSequences
 * leaves out has to match the default a new record gets on loading, or a round trip changes the
 * data.
 */
#include "editor/sequence_store.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_handler.h"
#include "foundation/xml_reader.h"
#include "foundation/safe_write.h"

namespace {

const char kGameFile[] = "CurrentGame/sequences/sequences.xml";
const char kMapFile[] = "CurrentMap/sequences/sequences.xml";
const char kMisplacedSequence[] = "MISPLACED_SEQUENCE";
const char kMisplacedPrerequisite[] = "MISPLACED_PREREQUISITE";

// Folds ASCII letters only. The loop stops at the end of the shorter string, and the last test is
// true only if both ended there: "yes" against "yesx" compares the terminator with 'x' and fails.
bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// The reader keeps one pending record. `depth` counts open "sequence"
// elements: a nested one discards the pending record, and nothing is
// appended until every open sequence has ended.
class SequenceReader : public CXmlHandler {
 public:
  explicit SequenceReader(TZNSequenceList* list) : m_list(list) {}

  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    if (std::strcmp(e->name, "sequence") == 0) {
      // The depth is raised for a nested sequence too, so that each end tag has its own start. For
      // outer and inner it goes 1, 2, 1, 0, and the record dropped at 2 is not appended at 0.
      if (m_depth++ > 0) {
        m_pending = false;  // the outer record is dropped, once
        m_lastError = kMisplacedSequence;
        return 1;
      }
      // Starting from a fresh record clears the previous one's prerequisites and sets
      // autorunallowed to 1, which is what a missing attribute means.
      m_record = TZNSequenceRecord();
      m_pending = true;
      for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* key = e->attributes[i].name;
        const char* value = e->attributes[i].value;
        if (std::strcmp(key, "name") == 0) m_record.name = XmlUnescape(value);
        else if (std::strcmp(key, "wizard") == 0) m_record.wizard = XmlUnescape(value);
        else if (std::strcmp(key, "script") == 0) m_record.script = XmlUnescape(value);
        else if (std::strcmp(key, "autorunallowed") == 0)
          m_record.autorunallowed = EqualsNoCase(value, "yes") ? 1 : 0;
      }
      return 0;
    }
    if (std::strcmp(e->name, "prerequisite") == 0) {
      // This also holds after a nested sequence has cleared m_pending, so later prerequisites of
      // the outer element are skipped along with it.
      if (!m_pending) {
        m_lastError = kMisplacedPrerequisite;
        return 1;
      }
      for (uint32_t i = 0; i < e->attributeCount; ++i) {
        if (std::strcmp(e->attributes[i].name, "sequencename") != 0) continue;
        if (!m_record.prerequisites.empty()) m_record.prerequisites += ';';
        m_record.prerequisites += XmlUnescape(e->attributes[i].value);
      }
    }
    return 0;
  }

  int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
    if (std::strcmp(e->name, "sequence") != 0 || m_depth == 0) return 0;
    // Appending waits for the end tag because prerequisites arrive after the start tag. If parsing
    // stops inside a sequence, that record is lost and the earlier ones remain.
    if (--m_depth == 0 && m_pending) m_list->push_back(m_record);
    if (m_depth == 0) m_pending = false;
    return 0;
  }

  // The last misplaced element's name (the reader goes on regardless).
  const char* m_lastError = nullptr;

 private:
  TZNSequenceList* m_list;
  TZNSequenceRecord m_record;
  bool m_pending = false;
  int32_t m_depth = 0;
};

void AppendAttribute(std::string* out, const char* name, const std::string& value) {
  *out += name;
  *out += "=\"";
  *out += XmlEscape(value.c_str());
  *out += '"';
}

}  // namespace

const char* SequencesFilePath(int32_t source) { return source == 1 ? kGameFile : kMapFile; }

// The list is emptied before the file is opened, so a missing file leaves it empty and not with
// old content.
const char* LoadSequencesFile(TZNSequenceList* list, const char* path) {
  list->clear();
  SequenceReader handler(list);
  CXmlReader reader(&handler, CMemAllocator::Get());
  return reader.LoadFile(path, 2048);
}

const char* LoadSequences(TZNSequenceList* list, int32_t source) {
  return LoadSequencesFile(list, SequencesFilePath(source));
}

std::string FormatSequences(const TZNSequenceList& list) {
  std::string out = "\t<sequences>\r\n";
  for (const TZNSequenceRecord& r : list) {
    out += "\t\t<sequence\r\n\t\t\t";
    AppendAttribute(&out, "name", r.name);
    out += "\r\n\t\t\t";
    AppendAttribute(&out, "wizard", r.wizard);
    out += "\r\n\t\t\t";
    AppendAttribute(&out, "script", r.script);
    // Only "no" is ever written, as the reader takes a missing attribute for 1.
    if (r.autorunallowed == 0) {
      out += "\r\n\t\t\t";
      AppendAttribute(&out, "autorunallowed", "no");
    }
    out += ">\r\n";
    // Pieces between ";" (empty ones kept); a ";" at the very end adds none.
    size_t start = 0;
    // For "Intro;;x;" the start goes 0, 6, 7, 9 and yields "Intro", "" and "x"; 9 is the size, so
    // the loop ends.
    while (start < r.prerequisites.size()) {
      size_t end = r.prerequisites.find(';', start);
      if (end == std::string::npos) end = r.prerequisites.size();
      out += "\t\t\t<prerequisite\r\n\t\t\t\t";
      AppendAttribute(&out, "sequencename", r.prerequisites.substr(start, end - start));
      out += "/>\r\n";
      start = end + 1;
    }
    out += "\t\t</sequence>\r\n";
  }
  out += "\t</sequences>\r\n";
  return out;
}

const char* SaveSequences(const TZNSequenceList& list, int32_t target) {
  const std::string bytes = FormatSequences(list);
  return WriteFileReplacing(SequencesFilePath(target), [&bytes](CFile* file) -> const char* {
    uint32_t written = 0;
    const char* err = file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    // A write can report success with fewer bytes than asked. Making that an error keeps a cut
    // file from replacing the old one.
    if (!err && written != bytes.size()) err = ERR_WRITEFAIL;
    return err;
  });
}
