// Conversation files of the game folder and of each map: each file is
// loaded with the game's own loader, its labels and follow-up references
// are checked within the conversation, its phrase scripts compiled under
// the signatures the game runs them with, and conversation names must
// differ within one folder (the game keeps the game folder's and each map's
// conversations apart).
#include <cstring>

#include "editor/conv_file.h"
#include "editor/integrity/integrity_checks.h"
#include "foundation/file_service.h"
#include "foundation/format.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/object.h"
#include "foundation/xml_reader.h"
#include "game/gameplay/conversation.h"

namespace {

// CheckConversationFolder lists the files of one folder, runs CheckConversation on each and
// compares their names. CheckConversation gathers a file's labels, resolves the startup and
// follow-up lists against them and passes the phrase scripts on to be compiled. No state outlives
// a call: the label set lasts for one file, the name set for one folder.
const char kSuffix[] = ".conv.xml";

// The name must be longer than the suffix, which also keeps the pointer inside the string.
// "a.conv.xml" has 10 characters against 9, so the comparison starts at offset 1; a bare
// ".conv.xml" is refused.
bool EndsWithSuffix(const char* name) {
  const size_t n = std::strlen(name), s = sizeof kSuffix - 1;
  return n > s && StrICompare(name + n - s, kSuffix) == 0;
}

// An empty script counts as absent and is no finding. The caller pairs the signature, the word for
// the message and the report code.
void CheckPhraseScript(const std::string& script, const char* signature, const char* what, int32_t code,
                       int32_t phrase, const std::string& conv, const IntegrityRun& run) {
  if (script.empty()) return;
  int32_t line = 0, column = 0;
  std::string error;
  if (TryCompileScript(script, signature, &line, &column, &error)) return;
  run.Report("[Conv] unable to compile " + std::string(what) + " script in phrase " + std::to_string(phrase) +
                 " in conversation '" + conv + "', line " + std::to_string(line) + ", col " +
                 std::to_string(column) + ": " + error,
             code, kIntegrityError, true);
}

}  // namespace

// Gives bare file names without the folder. Running out of files is the normal end and returns
// null, so a folder with no matching file gives an empty list and no error.
const char* ListConvFiles(const std::string& folder, std::vector<std::string>* files) {
  files->clear();
  FileFindData record;
  const char* err = FileFindFirst(&record, folder.c_str());
  if (err) {
    // A failed first search is closed only if it left a service in the record.
    if (record.service) FileFindClose(&record);
    return err == ERR_NOMOREFILES ? nullptr : err;
  }
  do {
    if (record.name && !(record.attributes & FILE_ATTR_DIRECTORY) && EndsWithSuffix(record.name))
      files->push_back(record.name);
  } while (!(err = FileFindNext(&record)));
  FileFindClose(&record);
  return err == ERR_NOMOREFILES ? nullptr : err;
}

void CheckConversation(const std::string& path, const IntegrityRun& run) {
  CZNConversation conv;
  if (const char* err = conv.LoadConversation(path.c_str(), 0, nullptr, kConvUnboundedError)) {
    run.Report("[Conv] unable to load conversation '" + path + "': " + err, kIc_ACCESS_DATA, kIntegrityError, true);
    // Without a loaded conversation there is nothing further to check in this file.
    return;
  }
  const std::string& name = conv.m_name;
  if (IsBlankName(name))
    run.Report("[Conv] bad conversation name '" + name + "' in " + path, kIc_BAD_NAME, kIntegrityWarning, true);
  // All labels are gathered before any reference is checked, since a phrase may lead to a later
  // one. Empty labels stay out, so an empty list item never matches.
  std::set<std::string> labels;
  for (const CZNConvPhrase& p : conv.m_phrases)
    if (!p.label.empty()) labels.insert(p.label);
  for (size_t pos = 0; pos < conv.m_startupPhrases.size();) {
    // Items are not trimmed: "a;;b" yields "a", "" and "b", and the empty one is reported as
    // unknown.
    const std::string label = NextListItem(conv.m_startupPhrases, &pos);
    if (!labels.count(label))
      run.Report("[Conv] unknown startup followup '" + label + "' for conversation '" + name + "'",
                 kIc_UNKNOWN_STARTUP_FOLLOWUP, kIntegrityError, true);
  }
  // Phrases carry no number of their own in the messages' sense; they are counted from 1 in file
  // order as loaded.
  int32_t number = 0;
  for (const CZNConvPhrase& p : conv.m_phrases) {
    ++number;
    // A phrase may go without a label; only one made of blanks is reported.
    if (!p.label.empty() && IsBlankName(p.label))
      run.Report("[Conv] bad label '" + p.label + "' in phrase " + std::to_string(number) + " in conversation '" +
                     name + "'",
                 kIc_BAD_LABEL_IN_PHRASE, kIntegrityWarning, true);
    CheckPhraseScript(p.condition, "bool, Unit prev_actor, Unit actor", "condition", kIc_BAD_CONDITION, number, name,
                      run);
    CheckPhraseScript(p.action, "void, Unit prev_actor, Unit actor", "action", kIc_BAD_ACTION, number, name, run);
    CheckPhraseScript(p.returnScript, "str OUT, Unit prev_actor, Unit actor", "return", kIc_BAD_RETURN, number, name,
                      run);
    for (size_t pos = 0; pos < p.followupPhrases.size();) {
      const std::string label = NextListItem(p.followupPhrases, &pos);
      if (!labels.count(label))
        run.Report("[Conv] unknown followup '" + label + "' in phrase " + std::to_string(number) +
                       " in conversaion '" + name + "'",
                   kIc_UNKNOWN_FOLLOWUP, kIntegrityError, true);
    }
  }
}

// Level 1 reads the map's folder, so "CurrentMap/" must already point at the map; other levels
// read the game folder.
void CheckConversationFolder(int32_t level, const IntegrityRun& run) {
  const std::string folder = level == 1 ? "CurrentMap/Conversations" : "CurrentGame/Conversations";
  std::vector<std::string> files;
  if (ListConvFiles(folder, &files)) return;
  // Names must differ within this folder only: the game keeps the game
  // folder's and each map's conversations in separate registries.
  std::set<std::string> names;
  for (const std::string& file : files) {
    const std::string path = folder + "/" + file;
    CheckConversation(path, run);
    const std::string name = ReadConversationName(path);
    // Files without a name are left out, so two of them are not reported as reusing one.
    if (name.empty()) continue;
    // The first file keeps the name and each later one is reported: three files sharing a name
    // give two errors.
    if (!names.insert(name).second)
      run.Report("[Conv] conversation name '" + name + "' already used", kIc_CONVERSATION_NAME_REUSED,
                 kIntegrityError, true);
  }
}
