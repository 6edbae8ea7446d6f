// Sequences of the game folder and of each map. Names and prerequisites are
// checked against the level's list and, for a map, the game folder's list
// too; every script is compiled as the game will run it: a game-folder
// script alone, a map script as a block behind the map's prologue of group
// and named-object declarations. The whole script file is compiled, however
// long, so the check sees what the game runs.
#include <cstring>
#include <memory>

#include "editor/integrity/integrity_checks.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/xml_reader.h"

namespace {

// Stand-in: the editor's sequences store reader, with the same file format;
// it fills the integrity test's own records.
class CSequenceListReader : public CXmlHandler {
 public:
  explicit CSequenceListReader(std::vector<IntegritySequence>* list) : m_list(list) {}

  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    if (StrICompare(e->name, "sequence") == 0) {
      if (m_inside) return 1;  // a sequence inside a sequence is ignored
      m_inside = true;
      m_pending = IntegritySequence();
      for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* key = e->attributes[i].name;
        const std::string value = XmlUnescape(e->attributes[i].value);
        if (StrICompare(key, "name") == 0) {
          m_pending.name = value;
        } else if (StrICompare(key, "wizard") == 0) {
          m_pending.wizard = value;
        } else if (StrICompare(key, "script") == 0) {
          m_pending.script = value;
        } else if (StrICompare(key, "autorunallowed") == 0) {
          m_pending.autorunallowed = StrICompare(value.c_str(), "yes") == 0 ? 1 : 0;
        }
      }
    } else if (StrICompare(e->name, "prerequisite") == 0 && m_inside) {
      for (uint32_t i = 0; i < e->attributeCount; ++i) {
        if (StrICompare(e->attributes[i].name, "sequencename") != 0) continue;
        if (!m_pending.prerequisites.empty()) m_pending.prerequisites += ";";
        m_pending.prerequisites += XmlUnescape(e->attributes[i].value);
      }
    }
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
    if (StrICompare(e->name, "sequence") == 0 && m_inside) {
      m_list->push_back(m_pending);
      m_inside = false;
    }
    return 0;
  }

 private:
  std::vector<IntegritySequence>* m_list;
  IntegritySequence m_pending;
  bool m_inside = false;
};

// The script file's whole text; null, or the open or read error.
const char* ReadScript(const std::string& path, std::string* text, bool* opened) {
  const char* err = nullptr;
  std::unique_ptr<CFile> file(FileOpen(path.c_str(), FILE_MODE_READ, &err));
  *opened = file != nullptr;
  if (!file) return err ? err : ERR_FILENOTFOUND;
  text->assign(file->GetSize(), '\0');
  uint32_t got = 0;
  if (!text->empty()) {
    if ((err = file->Read(text->data(), static_cast<uint32_t>(text->size()), &got))) return err;
    text->resize(got);
  }
  return nullptr;
}

size_t CountNamed(const std::vector<IntegritySequence>& list, const std::string& name) {
  size_t n = 0;
  for (const IntegritySequence& s : list) n += s.name == name;
  return n;
}

}  // namespace

const char* LoadSequences(std::vector<IntegritySequence>* list, int32_t level) {
  list->clear();
  const char* path = level == 1 ? "CurrentGame/sequences/sequences.xml" : "CurrentMap/sequences/sequences.xml";
  CSequenceListReader handler(list);
  CXmlReader reader(&handler, CMemAllocator::Get());
  return reader.LoadFile(path, kIntegrityChunk);
}

void CheckSequences(int32_t level, const IntegrityRun& run, const std::string& prologue) {
  std::vector<IntegritySequence> own, other;
  if (LoadSequences(&own, level)) return;
  if (level == 0) LoadSequences(&other, 1);
  for (const IntegritySequence& s : own) {
    const std::string& name = s.name;
    if (CountNamed(own, name) + CountNamed(other, name) >= 2)
      run.Report("[Seq] sequence name '" + name + "' used more than once", kIc_SEQUENCE_NAME_REUSED, kIntegrityError,
                 true);
    if (IsBlankName(name))
      run.Report("[Seq] bad sequence name - '" + name + "'", kIc_BAD_NAME, kIntegrityWarning, true);
    for (size_t pos = 0; pos < s.prerequisites.size();) {
      const std::string p = NextListItem(s.prerequisites, &pos);
      if (CountNamed(own, p) + CountNamed(other, p) == 0)
        run.Report("[Seq] unknown prerequisite name - '" + p + "' in sequence " + name, kIc_BAD_NAME, kIntegrityError,
                   true);
      if (IsBlankName(p))
        run.Report("[Seq] bad prerequisite name - '" + p + "' in sequence " + name, kIc_BAD_PREREQ_NAME,
                   kIntegrityWarning, true);
    }
    std::string text;
    bool opened = false;
    if (const char* err = ReadScript(s.script, &text, &opened)) {
      if (!opened) {
        run.Report("[Seq] unable to found script file '" + s.script + "' in sequence '" + name + "'", kIc_ACCESS_DATA,
                   kIntegrityError, true);
      } else {
        run.Report("[Seq] unable to read from script file '" + s.script + "' in sequence '" + name + "': " + err,
                   kIc_ACCESS_DATA, kIntegrityError, true);
      }
      continue;
    }
    // The script text ends at its first zero byte, as the game reads it.
    text.resize(std::strlen(text.c_str()));
    const std::string source = level == 0 ? prologue + text + "\n}" : text;
    int32_t line = 0, column = 0;
    std::string error;
    if (!TryCompileScript(source, "void", &line, &column, &error))
      run.Report("[Seq] unable to compile script for sequence '" + name + "': " + error, kIc_SCRIPT_COMPILE,
                 kIntegrityError, true);
  }
}
