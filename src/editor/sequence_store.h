// The editor's lists of sequences and the "sequences.xml" file they are kept
// in (the game's sequence manager reads the same file).
//
// The file has no XML declaration, CR LF line ends and TAB indentation; each
// attribute sits on its own line and its value goes through XmlEscape. A
// record whose autorunallowed is 1 writes no autorunallowed attribute;
// prerequisites ("a;b") become one prerequisite element per piece.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

struct TZNSequenceRecord {
  std::string name;
  std::string wizard;         // empty for a hand-written sequence
  std::string script;
  std::string prerequisites;  // names joined with ";"
  int32_t autorunallowed = 1;
};

typedef std::deque<TZNSequenceRecord> TZNSequenceList;

// The file of the game (source 1) or of the current map (any other value).
const char* SequencesFilePath(int32_t source);

// Empties `list`, then reads the file of `source`. Returns the reader's error
// (a missing file's, a parse error's) or null; records read before a parse
// error stay in the list. A "sequence" nested in another discards the outer
// record; a "prerequisite" outside a sequence is skipped.
const char* LoadSequences(TZNSequenceList* list, int32_t source);
// The same from any path (tests, fuzzing, the integrity test).
const char* LoadSequencesFile(TZNSequenceList* list, const char* path);

// The file's bytes for `list`.
std::string FormatSequences(const TZNSequenceList& list);
// Writes the file of `target` in one step (a temporary file renamed over the
// old one): the first open or write error, the old file then unchanged.
const char* SaveSequences(const TZNSequenceList& list, int32_t target);
