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
#include "editor/sequence_store.h"
#include "foundation/xml_reader.h"

namespace {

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
  // The editor's own reader, so the test sees the records the editor keeps.
  TZNSequenceList records;
  const char* err = LoadSequences(&records, level == 1 ? 1 : 0);
  list->assign(records.begin(), records.end());
  return err;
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
