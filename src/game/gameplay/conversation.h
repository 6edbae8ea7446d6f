// Conversations: the records of one scripted dialogue, the reader of its
// ".conv.xml" file, and the rule engine that runs it.
//
// A conversation is a list of phrases, each spoken by one of its actors.
// Startup and followup rules (a mode and a ";"-separated list of labels)
// say which phrases come next; a phrase may carry a condition, an action and
// a return script, compiled when they are used.
//
// The file: element and attribute names compare without regard to case;
// "conversation" (name, startup, startup_phrases, comments, restore_view),
// "actor" (name), "phrase" (label, choice_text, text, actor, condition,
// action, return, followup, followup_phrases, comments). Element text,
// nesting and unknown elements or attributes are ignored; every value is
// passed through XmlUnescape. A bad startup mode text stops the load with
// the generic error name and the message "Bad conversation startup string"
// (translated, context "conv") in the caller's buffer.
//
// Loading with translation (flags bit 1) looks up the language's table of
// "LocalGameData/" (bit 0) or "LocalMapData/" + "conversations/" + the file
// name for texts, and the same file read with "sound" as its result for the
// voices: a voice keeps its last path element (after "/" or "\") and lives
// in "LocalMapData/conversations/"; it stays only when that file exists.
// A name that is "..", empty or holds a control character gives no voice.
//
// Run state and conversation flow (CZNConvFlow): candidates are gathered
// by label (or, with no labels, the run of phrases of one actor after the
// phrase the selection starts from), each checked by its condition script;
// the mode then picks the offer. Cycle positions live in the script
// environment under "/" + name + "/Phrase " + the starting phrase, the
// return value under "/" + name + "/Return Value". Scripts run to completion
// with the context "/" + name + "/", receiving the previous and the current
// speaker as Unit values (0xFFFF when unbound).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"

class CTranslationTable;
class CZNMapObj;

// The conversation modes of startup and followup rules.
enum ConvMode : int32_t {
  kConvChoice = 0,           // every valid candidate is offered
  kConvRandom = 1,           // one valid candidate at random
  kConvFirst = 2,            // the first valid candidate (also the empty text)
  kConvEnd = 3,              // nothing: the conversation ends
  kConvCycle = 4,            // the next valid one after the last taken, wrapping
  kConvCycleThenFirst = 5,   // the next one; once all were taken, the first
  kConvCycleThenRandom = 6,  // the next one; once all were taken, a random one
};

// LoadConversation's flags.
enum : uint32_t {
  kConvLoadGame = 1,       // the file belongs to the game, not to the map
  kConvLoadTranslate = 2,  // look texts and voices up in the language's tables
};

// Unbounded error buffer size.
constexpr uint32_t kConvUnboundedError = 0xFFFFFFFF;
// The folder voices are looked up in, whatever the conversation's owner.
extern const char kConvVoiceFolder[];  // "LocalMapData/conversations/"

// Exact (case-sensitive) match of a mode text; "" is first. Any other text
// leaves *mode unchanged and gives the generic error name.
const char* ParseConvStartupMode(const char* text, int32_t* mode);

// The file name a voice entry of a sound table names: what follows the
// last "/" or "\"; empty for "..", an empty name or one holding a control
// character (below 0x20 or 0x7F).
std::string ConvVoiceFileName(const std::string& entry);

struct CZNConvPhrase {
  std::string label;
  std::string choiceText;
  std::string text;
  int32_t actor = -1;  // index into the actors, -1 none
  std::string condition;
  std::string action;
  std::string returnScript;
  int32_t followupMode = kConvEnd;
  std::string followupPhrases;
  std::string comments;
  std::string sound;  // path of the voice, empty for none
};

class CZNConversation : public CXmlHandler {
 public:
  CZNConversation() = default;
  virtual ~CZNConversation();
  CZNConversation(const CZNConversation&) = delete;
  CZNConversation& operator=(const CZNConversation&) = delete;

  // Reads a conversation file (see above). Clears actors, phrases, name,
  // startup phrases and comments first; startup mode and restore_view keep
  // their values until the file sets them. Returns the reader's error name,
  // the generic error for a bad startup mode, or null.
  const char* LoadConversation(const char* path, uint32_t flags, char* errorBuffer,
                               uint32_t errorBufferSize);

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) override;

  // Records, readable by the window, the registry's table writer and tests.
  std::string m_name;
  int32_t m_startupMode = 0;
  std::string m_startupPhrases;
  std::string m_comments;
  int32_t m_restoreView = 0;
  std::vector<std::string> m_actors;
  std::vector<CZNConvPhrase> m_phrases;

 private:
  const char* HandleConversation(CXmlReader* reader, XmlElement* element);
  void HandleActor(XmlElement* element);
  void ListVoiceFiles();
  void HandlePhrase(XmlElement* element);

  char* m_errorBuffer = nullptr;
  uint32_t m_errorBufferSize = kConvUnboundedError;
  CTranslationTable* m_textTable = nullptr;
  CTranslationTable* m_soundTable = nullptr;
  // The voice folder's file names in lower case, sorted: listed once per
  // load, so a phrase's voice is looked up without a folder scan of its own.
  std::vector<std::string> m_voiceFiles;
  bool m_textTableOwned = false;
  const char* m_loadError = nullptr;
};

// The flag a candidate carries while it is being built when its condition
// failed.
constexpr int32_t kConvFailedCandidate = 0x800000;

// A conversation with its run state and the rules that move it on. The
// window derives from it; tests drive it directly.
class CZNConvFlow : public CZNConversation {
 public:
  CZNConvFlow() = default;
  ~CZNConvFlow() override;

  // The environment key "/" + name + suffix.
  std::string ConvKey(const std::string& suffix) const;

  // Appends phrase i (flagged when its condition is false or does not
  // compile); p is the previous phrase.
  void CompilePhraseCondition(std::vector<int32_t>* list, int32_t i, int32_t p);
  // Rebuilds the candidate list from phrase f (-1: the startup).
  void SelectPhrases(std::vector<int32_t>* list, int32_t f, int32_t mode, const std::string& text);
  // Runs the action and the return script of phrase c (previous p).
  void CompilePhraseAction(int32_t p, int32_t c);
  // Makes phrase n current: its scripts run, then the next candidates.
  void Advance(int32_t n);
  // The opening selection; advances when exactly one candidate results.
  void StartFlow();

  // Input rules. Continue: the click in the text area or the space bar with
  // fewer than two candidates (none ends: returns false). Choose: choice m
  // of two or more; false when the conversation ends. Both leave the caller
  // to end it (Finish) when they answer false, and to redisplay otherwise.
  bool ContinueFlow();
  bool ChooseFlow(int32_t m);

  // The 16-bit handle of the object speaking phrase i; 0xFFFF for -1, an
  // unlisted actor or an unbound one.
  uint16_t ActorHandleOf(int32_t phrase) const;

  int32_t m_currentPhrase = -1;
  int32_t m_previousPhrase = -1;
  std::vector<int32_t> m_candidates;
  int32_t m_finished = 0;
  std::vector<CZNMapObj*> m_actorObjects;  // one per actor; null when unbound

 private:
  // Compiles and runs a phrase script to completion; false when it did not
  // compile (logged with `failText`).
  bool RunPhraseScript(const std::string& source, const char* signature, const char* failText,
                       int32_t phrase, int32_t previous, void* outValue, std::string* outText);
};

// Compiled phrase scripts are cached by text and signature; this empties
// the cache (tests, game end).
void ClearConvScriptCache();
