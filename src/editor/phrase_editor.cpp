// Pages 1 and 2 of the conversation panel: the phrase list and the editor of
// the current phrase. Every change goes into the panel's record at once;
// the panel's change text then has it written at the next tick.
//
// Actors are not edited as a list: a phrase's actor is typed by name, and
// the list follows (SetPhraseActorInRecord), so an actor exists exactly
// while some phrase uses it (deleting phrases leaves unused actors until
// the next actor edit).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editor/conv_file.h"
#include "editor/conv_panel.h"
#include "editor/integrity/adventure_integrity.h"
#include "game/hud/action_shortcuts.h"
#include "gfx/desktop.h"
#include "os/clipboard.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/text_w.h"
#include "ui/wrapped_text.h"

using namespace panelfields;

// CheckScript picks one of these three by script kind and compiles the text against it. They
// differ only in the first entry: a condition yields a bool, an action nothing, a return script a
// string.
const char kConditionSignature[] = "bool, Unit prev_actor, Unit actor";
const char kActionSignature[] = "void, Unit prev_actor, Unit actor";
const char kReturnSignature[] = "str OUT, Unit prev_actor, Unit actor";

namespace {

// The number that the shortcut table returns for the compile key; OnPhraseMessage compares against
// it.
constexpr int32_t kActionCompileScript = 25;
const char kIndent[] = "      ";
// A list entry shows at most this much of one field: it is a summary, and
// wrapping a text of hundreds of kilobytes at every refresh would stall.
constexpr size_t kEntryFieldLimit = 2000;

// The limit counts bytes, so the cut moves back over UTF-8 continuation bytes (10xxxxxx). If a
// three-byte character fills bytes 1999 to 2001, byte 2000 is a continuation and byte 1999 is not,
// so the cut ends at 1999 and the whole character is left out.
std::string Shown(const std::string& text) {
  if (text.size() <= kEntryFieldLimit) return text;
  size_t cut = kEntryFieldLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return text.substr(0, cut) + "...";
}

void FreeEntry(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

// Entries are stored as UTF-8 and converted at each draw. The \x02 marks that FormatPhraseEntry
// puts in pairs around labels and names switch to the bold font and back; without a bold font the
// normal one serves for both.
void DrawEntry(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect) {
  const UIListItem* item = list->GetItem(index);
  if (!item || !item->text || !list->GetFont()) return;
  const std::u16string text = os::Utf8ToUtf16(item->text, std::strlen(item->text));
  const int32_t state = list->StateOf(index);
  DrawWrappedTextW2(rect, nullptr, list->GetFont(), list->GetBoldFont() ? list->GetBoldFont() : list->GetFont(),
                    u'\x02', text.c_str(), static_cast<int32_t>(text.size()), dc, list->TextPixel(state),
                    list->BackPixel(state), false, false, true);
}

// Wraps the same text with the same fonts as DrawEntry but without a device context, so only the
// size comes back. The two must stay in step, or rows would be too high or cut off. A wrapped
// height of 30 gives 32; a height of 10 in a list with 16-pixel items gives 16.
void MeasureEntry(CUISList* list, uint32_t index, TShortPoint* size) {
  const UIListItem* item = list->GetItem(index);
  size->x = list->GetItemWidth();
  if (!item || !item->text || !list->GetFont()) return;
  const std::u16string text = os::Utf8ToUtf16(item->text, std::strlen(item->text));
  TShortPoint wrapped{0, 0};
  DrawWrappedTextW2({0, 0, static_cast<int16_t>(list->GetItemWidth() - 1), 0x6FFF}, &wrapped, list->GetFont(),
                    list->GetBoldFont() ? list->GetBoldFont() : list->GetFont(), u'\x02', text.c_str(),
                    static_cast<int32_t>(text.size()), nullptr, -1, -1, false, false, true);
  size->y = static_cast<int16_t>(std::max<int32_t>(wrapped.y + 2, list->GetItemHeight()));
}

// Tells whether a phrase other than the given one uses the actor, which decides between renaming
// the actor and adding a new one.
bool SharesActor(const CZNConversation& conv, int32_t phrase, int32_t actor) {
  for (size_t i = 0; i < conv.m_phrases.size(); ++i)
    if (static_cast<int32_t>(i) != phrase && conv.m_phrases[i].actor == actor) return true;
  return false;
}

// An actor of -1 means none. FormatPhraseEntry treats this follow-up mode with no follow-up
// phrases as the default and writes no line for it.
CZNConvPhrase DefaultPhrase() {
  CZNConvPhrase p;
  p.actor = -1;
  p.followupMode = kConvFirst;
  return p;
}

std::string TrAdapter(const char* text, const char* context) { return Tr(text, context); }

}  // namespace

// ---- record operations ----

void SetPhraseActorInRecord(CZNConversation* conv, int32_t phrase, const std::string* name) {
  // With a null name or a phrase out of range the edit is skipped and only the removal of unused
  // actors below takes place.
  const bool valid = phrase >= 0 && static_cast<size_t>(phrase) < conv->m_phrases.size();
  if (name && valid) {
    CZNConvPhrase& p = conv->m_phrases[phrase];
    const int32_t a = p.actor;
    // A known name is reused, an empty one clears the actor. Otherwise a new name renames the
    // actor in place if this phrase alone uses it, and is added if others share it. With actors
    // Ann and Bob and phrase 0 on Ann, typing "Cid" gives Cid and Bob; if phrase 2 also uses Ann,
    // the list becomes Ann, Bob, Cid and only phrase 0 moves to index 2.
    auto found = std::find(conv->m_actors.begin(), conv->m_actors.end(), *name);
    if (found != conv->m_actors.end()) {
      p.actor = static_cast<int32_t>(found - conv->m_actors.begin());
    } else if (name->empty()) {
      p.actor = -1;
    } else if (a < 0 || static_cast<size_t>(a) >= conv->m_actors.size() || SharesActor(*conv, phrase, a)) {
      conv->m_actors.push_back(*name);
      p.actor = static_cast<int32_t>(conv->m_actors.size() - 1);
    } else {
      conv->m_actors[a] = *name;
    }
  }
  // Runs after the edit, as the phrase may just have dropped the last use of its old actor. The
  // index advances only past used actors, because an erase moves the next one into the same place.
  for (size_t i = 0; i < conv->m_actors.size();) {
    const int32_t actor = static_cast<int32_t>(i);
    const bool used = std::any_of(conv->m_phrases.begin(), conv->m_phrases.end(),
                                  [actor](const CZNConvPhrase& q) { return q.actor == actor; });
    if (used) {
      ++i;
      continue;
    }
    conv->m_actors.erase(conv->m_actors.begin() + i);
    // Phrases store actors by index, so higher indexes must follow the erase: with three actors
    // and number 1 removed, a phrase on 2 now means 1.
    for (CZNConvPhrase& q : conv->m_phrases)
      if (q.actor > actor) --q.actor;
  }
}

void InsertPhraseInRecord(CZNConversation* conv, int32_t* current) {
  const size_t count = conv->m_phrases.size();
  // The new phrase goes after the current one. With 3 phrases, current 0 gives position 1 and
  // current 2 gives 3, an append; a negative current gives 0, and one beyond the end is held to
  // the count.
  size_t at = *current < 0 ? 0 : std::min(static_cast<size_t>(*current) + 1, count);
  if (count == 0) at = 0;
  conv->m_phrases.insert(conv->m_phrases.begin() + at, DefaultPhrase());
  *current = static_cast<int32_t>(at);
}

// Builds the text of one list row, with \x02 in pairs around the bold parts. Label "a", actor
// "Bob" and text "Hi" give a line "[a]" and below it an indented "Bob: Hi". An actor index outside
// the list is left out, as is each empty field, and a phrase with nothing to show gets a
// placeholder so that its row is still visible.
std::string FormatPhraseEntry(const CZNConversation& conv, const CZNConvPhrase& p, ConvTranslate translate) {
  std::string out;
  if (!p.label.empty()) out += "\x02[" + p.label + "]\x02\n";
  if (p.actor >= 0 && static_cast<size_t>(p.actor) < conv.m_actors.size())
    out += std::string(kIndent) + "\x02" + conv.m_actors[p.actor] + ": \x02";
  out += Shown(p.text);
  const std::pair<const char*, const std::string*> pieces[] = {{"Choice text:", &p.choiceText},
                                                               {"Condition:", &p.condition},
                                                               {"Action:", &p.action},
                                                               {"Return:", &p.returnScript},
                                                               {"Comments:", &p.comments}};
  for (const auto& piece : pieces)
    if (!piece.second->empty())
      out += "\n" + std::string(kIndent) + "\x02" + translate(piece.first, "") + "\x02 " + Shown(*piece.second);
  // The mode is written when it differs from the default or when follow-up phrases exist, so the
  // phrases never appear without the mode they go with.
  if (p.followupMode != kConvFirst || !p.followupPhrases.empty()) {
    out += "\n" + std::string(kIndent) + "\x02" + translate("Follow-up:", "") + "\x02 " +
           translate(ConvModeWord(p.followupMode), "conv editor");
    if (!p.followupPhrases.empty()) out += "   \x02" + translate("Follow-ups:", "") + "\x02 " + Shown(p.followupPhrases);
  }
  if (out.empty()) out = "    \x02<" + translate("empty phrase", "") + ">\x02";
  return out;
}

// Cuts through the first colon and one blank after it: "3,5: bad name" becomes "bad name". A
// message without a colon is returned whole.
std::string StripPositionPrefix(const std::string& message) {
  const size_t colon = message.find(':');
  if (colon == std::string::npos) return message;
  size_t from = colon + 1;
  if (from < message.size() && message[from] == ' ') ++from;
  return message.substr(from);
}

bool CheckScriptText(const std::string& text, const char* signature, std::string* message, int32_t* line,
                     int32_t* column) {
  // A phrase need not have a script, so an empty text passes without being compiled and leaves the
  // outputs untouched. The message is written only on failure.
  if (text.empty()) return true;
  std::string error;
  if (TryCompileScript(text, signature, line, column, &error)) return true;
  // The helper keeps the blank after the colon; the message shows without it.
  if (!error.empty() && error[0] == ' ') error.erase(0, 1);
  *message = error;
  return false;
}

void SetupPhraseList(CWindow* panel) {
  if (CUISList* list = Child<CUISList>(panel, kConvPhraseList)) {
    // Rows differ in height, so the list needs the measuring callback as well as the drawing one.
    // The free callback matches the strdup copies that RefreshPhraseList inserts.
    list->SetCallbacks(DrawEntry, MeasureEntry);
    list->SetFreeCallback(FreeEntry);
  }
}

// ---- panel ----

void CUIAdvConversationPanel::RefreshPhraseList() {
  CUISList* list = Child<CUISList>(this, kConvPhraseList);
  if (!list) return;
  // The scroll position and mark are taken only from a list with rows, so an empty list does not
  // overwrite the values saved earlier.
  if (list->GetCount() > 0) {
    m_savedTop = static_cast<int32_t>(list->GetTopIndex());
    m_savedMark = list->GetCurrent();
  }
  list->SetFreeCallback(FreeEntry);
  list->DeleteItems(0, list->GetCount(), false);
  for (const CZNConvPhrase& p : m_conv.m_phrases) {
    char* copy = strdup(FormatPhraseEntry(m_conv, p, TrAdapter).c_str());
    if (!copy) break;
    // A row that was not accepted is still ours to free. Stopping here keeps row i equal to phrase
    // i, which clicks rely on; skipping a row would shift all later ones.
    if (list->InsertItem(copy, nullptr, 0, 0, list->GetCount(), false)) {
      std::free(copy);
      break;
    }
  }
  list->SetItemCount(list->GetCount(), true);
  // The bounds come from the list and not from the record, since the list may be shorter after a
  // deletion or a failed insertion.
  const int32_t count = static_cast<int32_t>(list->GetCount());
  if (m_savedTop >= 0 && m_savedTop < count) list->SetTopIndex(static_cast<uint32_t>(m_savedTop), false, true, true);
  if (m_savedMark >= 0 && m_savedMark < count) list->SetCurrent(m_savedMark, false, false);
  SelectCurrentEntry(true);
  // Refilling and selecting by code must not come back as if the user had done it, so the events
  // raised on the way are dropped.
  DiscardControlEvents();
}

void CUIAdvConversationPanel::SelectCurrentEntry(bool scroll) {
  CUISList* list = Child<CUISList>(this, kConvPhraseList);
  // The index is tested against the rows really present, which covers both an empty list and one
  // that was filled only in part.
  if (!list || m_current < 0 || m_current >= static_cast<int32_t>(list->GetCount())) return;
  list->SelectOnly(m_current, false, true);
  if (scroll) list->EnsureVisible(static_cast<uint32_t>(m_current), false, true);
}

void CUIAdvConversationPanel::SetPositionText() {
  // The index counts from 0 and the display from 1, so index 0 of 5 phrases reads "1/5". An empty
  // record is handled apart, as index 0 would read "1/0".
  const std::string text = m_conv.m_phrases.empty() ? std::string("0/0")
                                                    : std::to_string(m_current + 1) + "/" +
                                                          std::to_string(m_conv.m_phrases.size());
  if (CUITextW* t = Child<CUITextW>(this, kConvPosition)) t->SetText(text.c_str(), true);
}

void CUIAdvConversationPanel::SetStatus(const std::string& text) {
  if (CUITextW* t = Child<CUITextW>(this, kPhraseStatus)) t->SetText(text.c_str(), true);
}

void CUIAdvConversationPanel::UpdatePhraseNavButtons() {
  const int32_t count = static_cast<int32_t>(m_conv.m_phrases.size());
  Enable(this, kPhrasePrevious, m_current != 0);
  // With 3 phrases the button is on at index 0 and 1 and off at 2; with none it is off.
  Enable(this, kPhraseNext, count > 0 && m_current < count - 1);
}

// Carries the record into the controls, the opposite of ReadPhraseControls. Edits still in the
// controls are overwritten, so callers that may have some read them first. The buttons are updated
// before the early return for an empty record and again at the end, as the index may have been
// corrected to 0 in between.
void CUIAdvConversationPanel::ShowCurrentPhrase() {
  UpdatePhraseNavButtons();
  if (m_conv.m_phrases.empty()) return;
  if (m_current < 0 || m_current >= static_cast<int32_t>(m_conv.m_phrases.size())) m_current = 0;
  const CZNConvPhrase& p = m_conv.m_phrases[m_current];
  m_fields.Put(this, kPhraseLabel, p.label);
  m_fields.Put(this, kPhraseChoiceText, p.choiceText);
  m_fields.Put(this, kPhraseText, p.text);
  m_fields.Put(this, kPhraseFollowups, p.followupPhrases);
  m_fields.Put(this, kPhraseCondition, p.condition);
  m_fields.Put(this, kPhraseAction, p.action);
  m_fields.Put(this, kPhraseReturn, p.returnScript);
  m_fields.Put(this, kPhraseComments, p.comments);
  // Modes 0 to 6 match the combo's rows. Any other value shows as no selection, which
  // ReadPhraseControls ignores, so a value unknown to the combo stays in the record.
  if (CUIComboBox* c = Child<CUIComboBox>(this, kPhraseFollowupMode))
    c->SetCurSel(p.followupMode >= 0 && p.followupMode < 7 ? p.followupMode : -1, false);
  // With no name this drops unused actors and refills the combo. The actor index is read only
  // afterwards, because the removal can lower it.
  SetPhraseActor(nullptr, m_current);
  const int32_t actor = m_conv.m_phrases[m_current].actor;
  if (CUIComboBox* c = Child<CUIComboBox>(this, kPhraseActor)) {
    c->SetCurSel(actor, false);
    if (actor < 0) SetComboText(this, kPhraseActor, "");
  }
  // Records the text the combo ended up with, so that the selection made here is not taken for an
  // edit of the actor.
  m_fields.Put(this, kPhraseActor, ComboText(this, kPhraseActor));
  UpdatePhraseNavButtons();
  DiscardControlEvents();
}

// Changes the record first, then rebuilds the combo from the new actor list. This can happen while
// the user is typing the name, so the caret is noted before the refill and put back afterwards, no
// further than the end of the text.
void CUIAdvConversationPanel::SetPhraseActor(const std::string* name, int32_t phrase) {
  SetPhraseActorInRecord(&m_conv, phrase, name);
  CUIComboBox* combo = Child<CUIComboBox>(this, kPhraseActor);
  if (combo) {
    CUITextW* edit = combo->GetEdit();
    const int32_t caret = edit ? edit->GetCaret() : 0;
    FillCombo(this, kPhraseActor, m_conv.m_actors);
    if (name && !name->empty()) {
      auto it = std::find(m_conv.m_actors.begin(), m_conv.m_actors.end(), *name);
      combo->SetCurSel(it == m_conv.m_actors.end() ? 0 : static_cast<int32_t>(it - m_conv.m_actors.begin()), false);
      if (edit) edit->SetCaretPos(std::min(caret, edit->GetLength()), true, false);
    }
  }
  DiscardControlEvents();
}

// Takes over only fields edited since they were last put or taken, so a text shown cut does not
// replace the full one. It writes to the phrase at m_current and must therefore run before that
// index moves.
void CUIAdvConversationPanel::ReadPhraseControls() {
  if (m_current < 0 || m_current >= static_cast<int32_t>(m_conv.m_phrases.size())) return;
  CZNConvPhrase& p = m_conv.m_phrases[m_current];
  m_fields.Take(this, kPhraseLabel, &p.label);
  m_fields.Take(this, kPhraseChoiceText, &p.choiceText);
  m_fields.Take(this, kPhraseText, &p.text);
  m_fields.Take(this, kPhraseFollowups, &p.followupPhrases);
  m_fields.Take(this, kPhraseCondition, &p.condition);
  m_fields.Take(this, kPhraseAction, &p.action);
  m_fields.Take(this, kPhraseReturn, &p.returnScript);
  m_fields.Take(this, kPhraseComments, &p.comments);
  const int32_t mode = ComboSelection(this, kPhraseFollowupMode);
  if (mode >= 0 && mode < 7) p.followupMode = mode;
  std::string actor;
  if (m_fields.Take(this, kPhraseActor, &actor)) {
    // The phrase holds an actor index and not a name, so the typed name goes through the record
    // operation, which may rename, add or remove actors. The Put that follows records the refilled
    // combo's text, or the next read could see it as another edit.
    SetPhraseActor(&actor, m_current);
    m_fields.Put(this, kPhraseActor, ComboText(this, kPhraseActor));
  }
}

// The record moves m_current to the new phrase, so the list and the fields are rebuilt before the
// change is announced.
void CUIAdvConversationPanel::InsertPhrase() {
  InsertPhraseInRecord(&m_conv, &m_current);
  RefreshPhraseList();
  ShowCurrentPhrase();
  NotifyConv();
  UpdatePhraseNavButtons();
}

// The argument `which` (0 condition, 1 action, 2 return) indexes the three tables, whose order
// must agree. A phrase out of range passes. Success is reported only when verbose and the script
// is not empty, while a failure always sets the status and moves the caret.
bool CUIAdvConversationPanel::CheckScript(int32_t phrase, int32_t which, bool verbose) {
  if (phrase < 0 || phrase >= static_cast<int32_t>(m_conv.m_phrases.size())) return true;
  const CZNConvPhrase& p = m_conv.m_phrases[phrase];
  static const char* const kSignatures[] = {kConditionSignature, kActionSignature, kReturnSignature};
  static const char* const kDone[] = {"Condition script compiled successfully", "Action script compiled successfully",
                                      "Return script compiled successfully"};
  static const uint32_t kControls[] = {kPhraseCondition, kPhraseAction, kPhraseReturn};
  const std::string& text = which == 0 ? p.condition : which == 1 ? p.action : p.returnScript;
  std::string message;
  int32_t line = 0, column = 0;
  if (CheckScriptText(text, kSignatures[which], &message, &line, &column)) {
    if (verbose && !text.empty()) SetStatus(Tr(kDone[which]));
    return true;
  }
  SetStatus(Tr(message.c_str()));
  PutCaret(this, kControls[which], line - 1, column - 1);
  return false;
}

bool CUIAdvConversationPanel::CheckConditionScript(int32_t phrase, bool verbose) { return CheckScript(phrase, 0, verbose); }
bool CUIAdvConversationPanel::CheckActionScript(int32_t phrase, bool verbose) { return CheckScript(phrase, 1, verbose); }
bool CUIAdvConversationPanel::CheckReturnScript(int32_t phrase, bool verbose) { return CheckScript(phrase, 2, verbose); }

void CUIAdvConversationPanel::CheckAllScripts() {
  if (!m_conv.m_phrases.empty()) ReadPhraseControls();
  // The chain stops at the first script that fails, so the status and caret stay on that error and
  // are not replaced by a later one.
  if (CheckConditionScript(m_current, false) && CheckActionScript(m_current, false) &&
      CheckReturnScript(m_current, false))
    SetStatus(Tr("Compiled successfully"));
}

void CUIAdvConversationPanel::CheckFocusedScript() {
  // The script fields are on page 2, so it is brought up before the focus is looked at.
  if (GetCurrentPage() != 2) SelectPage(2);
  if (!m_conv.m_phrases.empty()) ReadPhraseControls();
  CDesktop* desktop = Desktop();
  CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
  // The focused field decides which script is compiled. With the focus elsewhere nothing is
  // compiled: the condition field gets the focus, and the next press of the key checks that
  // script.
  const uint32_t id = focus && KindOf<CUIControl>(focus) ? static_cast<uint32_t>(focus->GetId()) : 0;
  if (id == kPhraseCondition) CheckConditionScript(m_current, true);
  else if (id == kPhraseAction) CheckActionScript(m_current, true);
  else if (id == kPhraseReturn) CheckReturnScript(m_current, true);
  else if (CUITextW* t = Child<CUITextW>(this, kPhraseCondition))
    if (desktop) desktop->SetFocus(t);
}

// Handles list clicks, the compile key and button notifications, and returns false for whatever it
// does not use so that the caller can go on with it. The count is taken once at the top and is out
// of date after an insertion or deletion.
bool CUIAdvConversationPanel::OnPhraseMessage(HeapMessage* msg) {
  const int32_t count = static_cast<int32_t>(m_conv.m_phrases.size());
  if ((msg->id == kListMsgClick || msg->id == kListMsgDouble) && SenderId(msg) == kConvPhraseList) {
    const int32_t index = static_cast<int32_t>(msg->param1);
    if (index < 0 || index >= count) return true;
    // Saves the edits of the phrase being left; once m_current changes they would go into the
    // clicked phrase.
    if (!m_conv.m_phrases.empty() && m_hasFile) ReadPhraseControls();
    SetStatus("");
    m_current = index;
    ShowCurrentPhrase();
    SetPositionText();
    if (msg->id == kListMsgDouble) SelectPage(2);
    return true;
  }
  // The mask removes the passed-on flag, so the key counts whether it arrives directly or through
  // another window.
  if ((msg->id & ~kUiPassedOn) == kUiKeyUp) {
    // Both codes are packed into param1, the key in bits 16 to 31 and the character in bits 0 to
    // 15: 0x00740041 gives key 0x74 and character 0x41.
    const uint32_t key = static_cast<uint32_t>(msg->param1 >> 16) & 0xFFFF;
    const uint32_t character = static_cast<uint32_t>(msg->param1) & 0xFFFF;
    if (GetActionShortcuts().GetAction(kUiKeyUp, key, character) != kActionCompileScript) return false;
    CheckFocusedScript();
    return true;
  }
  if (msg->id != kUiMsgNotify) return false;
  bool moved = false;
  switch (msg->param1) {
    case kConvMoveUp:
      if (m_current > 0 && m_current < count) {
        std::swap(m_conv.m_phrases[m_current], m_conv.m_phrases[m_current - 1]);
        // The index moves with the phrase, so the same phrase stays current at its new place.
        --m_current;
        moved = true;
      }
      break;
    case kConvMoveDown:
      if (count > 0 && m_current >= 0 && m_current + 1 < count) {
        std::swap(m_conv.m_phrases[m_current], m_conv.m_phrases[m_current + 1]);
        ++m_current;
        moved = true;
      }
      break;
    case kConvAddPhrase:
      if (count == 0) Show(this, kConvPhraseTab, true);
      // InsertPhrase announces the change without testing m_hasFile, as the moves below do, so the
      // conversation gets its file first.
      if (!m_hasFile) SaveNewConversation();
      InsertPhrase();
      SelectCurrentEntry(true);
      SetPositionText();
      return true;
    case kConvDeletePhrase:
      if (m_current >= 0 && m_current < count) {
        m_conv.m_phrases.erase(m_conv.m_phrases.begin() + m_current);
        // The count is from before the erase. Deleting index 2 of 3 moves the current index to 1;
        // deleting index 0 leaves it at 0, where the next phrase now stands. After the last phrase
        // is gone the index stays and the phrase tab is hidden.
        if (m_current == count - 1 && count > 1) --m_current;
        RefreshPhraseList();
        if (!m_conv.m_phrases.empty()) ShowCurrentPhrase();
        else Show(this, kConvPhraseTab, false);
        moved = true;
      }
      break;
    case kPhraseCheck:
      CheckAllScripts();
      return true;
    case kPhrasePrevious:
    case kPhraseNext:
      if (count == 0) return true;
      ReadPhraseControls();
      // Holds the index at both ends: from the last of 3 phrases, 2 + 1 is brought back to 2.
      m_current = std::clamp(m_current + (msg->param1 == kPhraseNext ? 1 : -1), 0, count - 1);
      ShowCurrentPhrase();
      SelectCurrentEntry(true);
      SetPositionText();
      return true;
    case kPhraseInsert:
      if (!m_hasFile) SaveNewConversation();
      if (count == 0) Show(this, kConvPhraseTab, true);
      InsertPhrase();
      SelectCurrentEntry(true);
      SetPositionText();
      return true;
    default:
      return false;
  }
  if (moved) {
    // The delete case has already rebuilt the list, which it must do before showing the phrase
    // that takes the place of the deleted one.
    if (msg->param1 != kConvDeletePhrase) RefreshPhraseList();
    SelectCurrentEntry(true);
    if (m_hasFile) NotifyConv();
    UpdatePhraseNavButtons();
    SetPositionText();
  }
  return true;
}
