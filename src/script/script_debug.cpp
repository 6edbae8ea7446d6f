// Script debugging tools (see script_debug.h).
#include "script/script_debug.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/crash_report.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "script/compiled_script_registry.h"
#include "script/script_interpreter.h"

namespace {

// A script name read as a file stays inside the game folders.
bool InsideGameFolders(const char* path) {
  // Names have to be relative. The colon test below also rules out drive prefixes such as "c:".
  if (!path[0] || path[0] == '/' || path[0] == '\\') return false;
  if (std::strchr(path, ':')) return false;
  const char* element = path;
  for (const char* p = path;; ++p) {
    // The final zero ends an element just like a slash, so the last one is checked too.
    if (*p == '/' || *p == '\\' || *p == 0) {
      // Only an element of exactly two dots is refused: "a/../b" fails, but "a..b" passes.
      if (p - element == 2 && element[0] == '.' && element[1] == '.') return false;
      if (*p == 0) break;
      element = p + 1;
    }
  }
  return true;
}

// Line `line` (1-based) of `text`, tabs as two spaces; false when the text
// has fewer lines.
bool FindLine(const char* text, uint32_t size, int32_t line, std::string* out) {
  if (line < 1) return false;
  uint32_t i = 0;
  for (int32_t n = 1; n < line; ++n) {
    while (i < size && text[i] != '\r' && text[i] != '\n') ++i;
    if (i >= size) return false;
    // Remembering the first character tells CR LF, one line end, from LF LF, which is two with an
    // empty line between.
    const char first = text[i++];
    // CR LF and LF CR are one line end.
    if (i < size && (text[i] == '\r' || text[i] == '\n') && text[i] != first) ++i;
  }
  // A text that ends with a line end has no line after it.
  if (i >= size && line > 1) return false;
  for (; i < size && text[i] != '\r' && text[i] != '\n'; ++i) {
    if (text[i] == '\t') {
      *out += "  ";
    } else {
      *out += text[i];
    }
  }
  return true;
}

}  // namespace

const char* GetCurrentScriptName() {
  if (!RunningInterpreter || !g_scriptRegistry) return nullptr;
  return g_scriptRegistry->ScriptNameOfCode(RunningInterpreter->GetCode());
}

// The result points into a static string, so it holds only until the next call; copy it to keep
// it.
const char* FormatScriptLine(const char* name, int32_t line) {
  static std::string text;
  if (!name) {
    text = "<ID is NULL>";
    return text.c_str();
  }
  char head[64];
  text = name;
  std::snprintf(head, sizeof head, "(%3d): ", line);
  text += head;
  const char* error = nullptr;
  uint32_t size = 0;
  char* file = InsideGameFolders(name) ? FileReadAll(name, &error, &size) : nullptr;
  if (!file) {
    text += "<cannot open file>";
    return text.c_str();
  }
  std::string found;
  if (FindLine(file, size, line, &found)) {
    text += found;
  } else {
    text += "<can't find line ?!?>";
  }
  // The buffer belongs to this function, and the line has been copied out by now.
  CMemAllocator::Get()->Free(file);
  return text.c_str();
}

std::deque<ScriptLineRecord>& LastScriptLines() {
  static std::deque<ScriptLineRecord> record;
  return record;
}

// Prints the newest records, oldest of them first.
void DumpLastScriptLines(int32_t count) {
  const std::deque<ScriptLineRecord>& record = LastScriptLines();
  // Clamps the count to what is recorded, with negative values as 0. For 5 records and a count of
  // 3, the loop starts at index 2.
  const int32_t n = count < 0 ? 0 : (static_cast<size_t>(count) < record.size() ? count : static_cast<int32_t>(record.size()));
  CrashReportPrintf("\r\n--- [ Last %d script lines executed] ---\r\n", n);
  for (size_t i = record.size() - static_cast<size_t>(n); i < record.size(); ++i) {
    const char* name = g_scriptRegistry ? g_scriptRegistry->ScriptNameOfCode(record[i].code) : nullptr;
    CrashReportPrintf("%s\r\n", FormatScriptLine(name, record[i].line));
  }
}
