// Tools for developers of the game's scripts, the engine half: the name of
// the running script, one line of a script's source text for a script
// position, and the script section of the crash report.
//
// Script names are the file names their sources were compiled from, so a
// script line is found by reading that file again through the file hooks.
// Such a name may come from data; it is read only when it stays inside the
// game's folders (no absolute path, drive letter or ".." element).
//
// The last-lines record is kept for the crash report; nothing in the
// program adds entries to it, so the report's script section is normally
// only its header.
#pragma once

#include <cstdint>
#include <deque>

// The name under which the compiled-script registry holds the code that the
// running interpreter executes; null when no interpreter runs or its code is
// not registered.
const char* GetCurrentScriptName();

// "%s(%3d): " of the name and line followed by that line of the named
// script file (line 1 first; CR, LF, CR LF and LF CR each end one line; a
// tab shows as two spaces). The text ends with "<cannot open file>" when
// the file cannot be read or leaves the game folders, with "<can't find
// line ?!?>" when the file has fewer lines; a null name gives
// "<ID is NULL>". The answer is a static text overwritten by the next call.
const char* FormatScriptLine(const char* name, int32_t line);

// One entry of the last-lines record: compiled code and a line of it.
struct ScriptLineRecord {
  const uint8_t* code = nullptr;
  int32_t line = 0;
};
// The program-wide record, oldest first (empty at start).
std::deque<ScriptLineRecord>& LastScriptLines();

// Appends the script section to the crash report: a header naming how many
// entries follow (the smaller of `count` and the record's size), then each
// of those last entries, oldest first, as FormatScriptLine of its script's
// registered name.
void DumpLastScriptLines(int32_t count);
