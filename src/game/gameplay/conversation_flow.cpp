// The rule engine of a running conversation: candidate selection, the
// phrase scripts and the ways forward.
#include <map>
#include <memory>
#include <utility>

#include "foundation/log.h"
#include "game/gameplay/conversation.h"
#include "game/objects/map_obj.h"
#include "game/scriptapi/environment.h"
#include "game/shell/basic_game.h"
#include "script/bytecode.h"
#include "script/script_host.h"
#include "script/script_compiler.h"
#include "script/script_interpreter.h"

namespace {

// Drives a conversation as a walk over phrase indices. StartFlow makes the opening selection,
// ContinueFlow or ChooseFlow takes a candidate, and Advance makes it current, runs its scripts and
// selects again. SelectPhrases tests conditions, marks failures with a flag bit and then lets the
// mode reduce the list, so callers see plain indices. Conditions, actions and return scripts all
// pass through RunPhraseScript and a cache shared by all conversations, while cycle positions and
// return values live in g_environment rather than in the flow object.
const char kConditionSignature[] = "bool, Unit prev_actor, Unit actor";
const char kActionSignature[] = "void, Unit prev_actor, Unit actor";
// The parameter order must match the arguments RunPhraseScript builds: the result's place first,
// if there is one, then the previous speaker and the current one.
const char kReturnSignature[] = "str OUT, Unit prev_actor, Unit actor";

// Compiled phrase scripts by (signature, text); a text that did not compile
// is kept as null so that it is not compiled again. The behaviour equals a
// fresh compile on each use: compilation depends only on the text, the
// signature and the script host, which does not change during a game.
std::map<std::pair<std::string, std::string>, uint8_t*>& ScriptCache() {
  static std::map<std::pair<std::string, std::string>, uint8_t*> cache;
  return cache;
}

const uint8_t* CompiledPhraseScript(const std::string& source, const char* signature) {
  // The signature is part of the key because the same text may serve, for example, as a condition
  // and as an action.
  auto key = std::make_pair(std::string(signature), source);
  auto& cache = ScriptCache();
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(source.c_str(), signature, &size);
  // The cache owns the block; the pointer handed out is good until ClearConvScriptCache.
  cache.emplace(std::move(key), block);
  return block;
}

// Without an environment every position reads as 0 and writes are dropped, so a cycle starts at
// its first candidate each time.
int32_t EnvInt(const std::string& key) { return g_environment ? g_environment->GetIntValue(key) : 0; }

void SetEnvInt(const std::string& key, int32_t value) {
  if (g_environment) g_environment->SetIntValue(key, value);
}

int32_t DrawCandidate(int32_t count) {
  CZNBasicGame* game = GetGame();
  if (!game) return 0;
  // The upper bound is count - 1, so three candidates ask for 0 to 2. Callers make sure that the
  // list is not empty.
  return game->GetSyncRandom().Range(0, count - 1);
}

void RemoveFlagged(std::vector<int32_t>* list) {
  size_t out = 0;
  for (int32_t v : *list) {
    // Compacts in place and keeps the order; out never passes the element being read, so nothing
    // unread is overwritten.
    if (!(v & kConvFailedCandidate)) (*list)[out++] = v;
  }
  list->resize(out);
}

}  // namespace

void ClearConvScriptCache() {
  // The map holds raw pointers, so the blocks must be freed before it is cleared.
  for (auto& entry : ScriptCache()) FreeCompiledScript(entry.second);
  ScriptCache().clear();
}

CZNConvFlow::~CZNConvFlow() = default;

std::string CZNConvFlow::ConvKey(const std::string& suffix) const { return "/" + m_name + suffix; }

uint16_t CZNConvFlow::ActorHandleOf(int32_t phrase) const {
  if (phrase < 0 || phrase >= static_cast<int32_t>(m_phrases.size())) return 0xFFFF;
  const int32_t actor = m_phrases[phrase].actor;
  // Checked against the bound objects, not m_actors, as this is the vector indexed next.
  if (actor < 0 || actor >= static_cast<int32_t>(m_actorObjects.size())) return 0xFFFF;
  const CZNMapObj* object = m_actorObjects[actor];
  return object ? object->handle : 0xFFFF;
}

bool CZNConvFlow::RunPhraseScript(const std::string& source, const char* signature, const char* failText,
                                  int32_t phrase, int32_t previous, void* outValue, std::string* outText) {
  const uint8_t* code = CompiledPhraseScript(source, signature);
  if (!code) {
    // False means only that the text did not compile. A script that fails while running still
    // answers true, with its output left as it was.
    GetLog()->Error(failText, m_phrases[phrase].text.c_str());
    return false;
  }
  const ScriptArg prevActor = ScriptArg::Ref(ScriptRef{ActorHandleOf(previous), 0});
  const ScriptArg actor = ScriptArg::Ref(ScriptRef{ActorHandleOf(phrase), 0});
  // A bool condition returns through a reference: its place is the one
  // OUT parameter of a holder that never runs, starting as true.
  std::unique_ptr<ScriptInterpreter> holder;
  if (outValue) {
    static const std::vector<uint8_t> holderBlock = [] {
      ScriptCodeHeader h;
      h.params[h.paramCount++] = static_cast<uint16_t>(kScriptBool | kScriptOutFlag);
      h.argSize = 1;
      h.stackSize = 1;
      h.codeSize = 1;
      std::vector<uint8_t> block(kScriptHeaderSize + 1, 0);
      WriteScriptHeader(block.data(), h);
      block[kScriptHeaderSize] = OP_END;
      return block;
    }();
    holder = std::make_unique<ScriptInterpreter>(holderBlock.data(),
                                                 std::initializer_list<ScriptArg>{ScriptArg::Bool(true)});
    // Without a holder the script is not run and *outValue keeps the caller's value, so a
    // condition counts as true.
    if (holder->GetError()) return true;
  }
  ScriptInterpreter* interpreter = nullptr;
  if (outValue) {
    // The script writes its bool into the holder's stack through this reference, so the holder
    // must outlive the interpreter and is read after the interpreter is deleted.
    interpreter = new ScriptInterpreter(
        code, {ScriptArg::Ref(ScriptRef{holder->GetStackHandle(), 0}), prevActor, actor});
  } else if (outText) {
    interpreter = new ScriptInterpreter(code, {ScriptArg::Text(outText->c_str()), prevActor, actor});
  } else {
    interpreter = new ScriptInterpreter(code, {prevActor, actor});
  }
  if (!interpreter->GetError()) {
    interpreter->SetContext(ConvKey("/").c_str());
    interpreter->RunInterpreter(kScriptCompletionBudget, nullptr);
    if (outText) {
      std::string text;
      // A non-null result is an error, and the caller's text then stays.
      if (!interpreter->GetFirstOutParam(&text)) *outText = text;
    }
  }
  delete interpreter;
  if (outValue) {
    // A script stopped by an error leaves the value it had.
    uint8_t value = 1;
    if (!holder->GetOutParam(1, &value, 1)) *static_cast<bool*>(outValue) = value != 0;
  }
  return true;
}

void CZNConvFlow::CompilePhraseCondition(std::vector<int32_t>* list, int32_t i, int32_t p) {
  const CZNConvPhrase& phrase = m_phrases[i];
  if (phrase.condition.empty()) {
    list->push_back(i);
    return;
  }
  bool value = true;
  const bool compiled = RunPhraseScript(phrase.condition, kConditionSignature,
                                        "Condition script for phrase '%s' did not compile!", i, p, &value, nullptr);
  // A failed phrase keeps its place in the list, because cycle positions count failed entries too.
  // Phrase 3 becomes 0x800003, so indices must stay below the flag.
  list->push_back(compiled && value ? i : (i | kConvFailedCandidate));
}

void CZNConvFlow::SelectPhrases(std::vector<int32_t>* list, int32_t f, int32_t mode, const std::string& text) {
  list->clear();
  const int32_t count = static_cast<int32_t>(m_phrases.size());
  if (text.empty()) {
    // At startup f is -1 and the run begins at phrase 0. With actors 0, 1, 1, 0 and f = 0, phrases
    // 1 and 2 are gathered.
    const int32_t first = f + 1;
    if (first < 0 || first >= count) return;
    const int32_t actor = m_phrases[first].actor;
    for (int32_t j = first; j < count && m_phrases[j].actor == actor; ++j) CompilePhraseCondition(list, j, f);
  } else {
    size_t start = 0;
    for (;;) {
      // Candidates follow the order of the labels, then file order; a label listed twice adds its
      // phrases twice. Labels are not trimmed, and a trailing ";" yields an empty label, which
      // matches phrases without one.
      const size_t end = text.find(';', start);
      const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      for (int32_t j = 0; j < count; ++j) {
        if (m_phrases[j].label == item) CompilePhraseCondition(list, j, f);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  int32_t selected = -1;
  switch (mode) {
    case kConvChoice:
      RemoveFlagged(list);
      // Returns early because this mode alone may leave more than one candidate.
      return;
    case kConvRandom:
      RemoveFlagged(list);
      if (!list->empty()) selected = (*list)[DrawCandidate(static_cast<int32_t>(list->size()))];
      break;
    case kConvFirst:
      RemoveFlagged(list);
      if (!list->empty()) selected = list->front();
      break;
    // The conditions have already run by now; selected stays -1, so the list ends up empty.
    case kConvEnd:
      break;
    default: {
      const std::string key = ConvKey("/Phrase " + std::to_string(f));
      int32_t pos = EnvInt(key);
      const int32_t n = static_cast<int32_t>(list->size());
      // pos indexes the unfiltered list. With entries 4, 5 (failed), 6 and pos 1, phrase 6 is
      // taken and pos becomes 3; the next visit finds nothing from 3 on, and kConvCycle wraps to 4
      // and stores 1.
      for (int32_t q = pos < 0 ? 0 : pos; q < n; ++q) {
        if (!((*list)[q] & kConvFailedCandidate)) {
          selected = (*list)[q];
          pos = q + 1;
          break;
        }
      }
      if (selected < 0) {
        if (mode == kConvCycle) {
          pos = n;
          for (int32_t q = 0; q < n; ++q) {
            if (!((*list)[q] & kConvFailedCandidate)) {
              selected = (*list)[q];
              pos = q + 1;
              break;
            }
          }
        } else if (mode == kConvCycleThenFirst) {
          // Here pos is not moved, so an entry at or after it whose condition failed now can still
          // get its turn on a later visit.
          RemoveFlagged(list);
          if (!list->empty()) selected = list->front();
        } else if (mode == kConvCycleThenRandom) {
          RemoveFlagged(list);
          if (!list->empty()) selected = (*list)[DrawCandidate(static_cast<int32_t>(list->size()))];
        }
      }
      SetEnvInt(key, pos);
      break;
    }
  }
  list->clear();
  if (selected >= 0) list->push_back(selected);
}

void CZNConvFlow::CompilePhraseAction(int32_t p, int32_t c) {
  const CZNConvPhrase& phrase = m_phrases[c];
  if (!phrase.action.empty()) {
    RunPhraseScript(phrase.action, kActionSignature, "Action script for phrase '%s' did not compile!", c, p,
                    nullptr, nullptr);
  }
  if (!phrase.returnScript.empty()) {
    // If the script compiles but fails while running, this empty text is what gets stored; if it
    // does not compile, the earlier return value remains.
    std::string value;
    if (RunPhraseScript(phrase.returnScript, kReturnSignature, "Return script for phrase '%s' did not compile!", c,
                        p, nullptr, &value) &&
        g_environment) {
      g_environment->SetValue(ConvKey("/Return Value"), value);
    }
  }
}

void CZNConvFlow::Advance(int32_t n) {
  m_previousPhrase = m_currentPhrase;
  m_currentPhrase = n;
  // The scripts run before the selection, so the conditions of the next phrases see what the
  // action changed.
  CompilePhraseAction(m_previousPhrase, m_currentPhrase);
  const CZNConvPhrase& phrase = m_phrases[n];
  const int32_t mode = phrase.followupMode;
  const std::string followups = phrase.followupPhrases;
  SelectPhrases(&m_candidates, m_currentPhrase, mode, followups);
}

void CZNConvFlow::StartFlow() {
  SelectPhrases(&m_candidates, -1, m_startupMode, m_startupPhrases);
  // With several candidates no phrase is current yet and m_currentPhrase stays -1 until a choice
  // is made.
  if (m_candidates.size() == 1) Advance(m_candidates.front());
}

bool CZNConvFlow::ContinueFlow() {
  if (m_candidates.empty()) return false;
  // The index is passed by value, so it survives Advance rebuilding m_candidates.
  Advance(m_candidates.front());
  return true;
}

bool CZNConvFlow::ChooseFlow(int32_t m) {
  // An index out of range changes nothing and answers true, so the conversation goes on.
  if (m < 0 || m >= static_cast<int32_t>(m_candidates.size())) return true;
  const int32_t chosen = m_candidates[m];
  Advance(chosen);
  // A chosen phrase without a choice text is stepped over at once: its scripts have run, and its
  // single follower becomes current. Any other number of followers answers false.
  if (m_phrases[chosen].choiceText.empty()) {
    if (m_candidates.size() != 1) return false;
    Advance(m_candidates.front());
  }
  return true;
}
