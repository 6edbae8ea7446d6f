// The explorer's conversations: a branch per scope (the adventure's
// "CurrentGame/Conversations", the current map's "CurrentMap/Conversations")
// with an item per ".conv.xml" file captioned with its conversation name and
// a last item "New conversation", and the panel that edits one conversation.
//
// The panel keeps the whole conversation as a CZNConversation record: it
// loads the file with the game's own reader on every Refresh and writes it
// back (through a temporary file) on every Apply. Edits go into the record
// at once and queue "conv" + the file path; the panel base writes at its
// next tick and hands the text to the other panels, so a second window on
// the same file reloads it. A "New conversation" panel has no file until
// its first edit (or first phrase), which picks the first free "cnvN".
//
// Page 1 lists the phrases, page 2 edits the current phrase and checks its
// scripts (phrase_editor.cpp), page 3 holds the conversation's settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/explorer.h"
#include "editor/panel_fields.h"
#include "game/gameplay/conversation.h"

// Scopes of conversation branches, items and panels.
enum : int32_t { kConvScopeGame = 0, kConvScopeMap = 1 };

// Control ids of the conversation panel.
enum : uint32_t {
  kConvPosition = 0x600,
  kConvPhraseTab = 0x30002,
  kConvName = 0x300701D,
  kConvStartupMode = 0x300A000,
  kConvStartupPhrases = 0x3007023,
  kConvComments = 0x3007029,
  kConvActors = 0x3007024,
  kConvRestoreView = 0x3000901,
  kConvDelete = 0x3007003,
  // Page 1: the phrase list and its buttons.
  kConvPhraseList = 0x1000001,
  kConvMoveUp = 0x1005003,
  kConvMoveDown = 0x1005004,
  kConvAddPhrase = 0x1007001,
  kConvDeletePhrase = 0x1007002,
  // Page 2: the current phrase.
  kPhraseLabel = 0x2007004,
  kPhraseChoiceText = 0x2007007,
  kPhraseText = 0x200700C,
  kPhraseActor = 0x2006000,
  kPhraseFollowups = 0x200700F,
  kPhraseFollowupMode = 0x200A000,
  kPhraseCondition = 0x2007013,
  kPhraseAction = 0x2007016,
  kPhraseReturn = 0x2007455,
  kPhraseComments = 0x2007019,
  kPhraseStatus = 0x200701B,
  kPhraseCheck = 0x200701C,
  kPhrasePrevious = 0x2008000,
  kPhraseNext = 0x2008001,
  kPhraseInsert = 0x2008002,
};

// The folder of a scope and its explorer node path.
const char* ConvFolder(int32_t scope);
const char* ConvNodePath(int32_t scope);

// "folder/" + prefix + N + suffix with the smallest N from 0 (below
// 0x1000000) whose file does not exist; empty when every one does.
std::string FirstFreeNumberedPath(const std::string& folder, const char* prefix, const char* suffix);

// --- The phrase editor's record operations (phrase_editor.cpp) ---

// Sets the actor of phrase `phrase` from a typed name (null: only drops
// unused actors): an existing name is reused; an empty one gives none; a
// new one renames the phrase's actor in place when no other phrase shares
// it, else is appended. Then every actor no phrase uses goes, the indices
// after it moving down in every phrase.
void SetPhraseActorInRecord(CZNConversation* conv, int32_t phrase, const std::string* name);
// A default phrase right after `*current` (the first phrase of an empty
// list is phrase 0); *current becomes its index.
void InsertPhraseInRecord(CZNConversation* conv, int32_t* current);
// The phrase list's entry text of a phrase: 0x02 switches fonts, LF breaks
// lines; labels go through `translate` (empty context), the follow-up mode
// word through it with the context "conv editor".
typedef std::string (*ConvTranslate)(const char* text, const char* context);
std::string FormatPhraseEntry(const CZNConversation& conv, const CZNConvPhrase& phrase, ConvTranslate translate);
// A compiler message without its "file(line, col): " prefix: what follows
// the first colon and the blank after it; the whole text without a colon.
std::string StripPositionPrefix(const std::string& message);
// Compiles a script under a signature: true when it is empty or compiles;
// otherwise false with the message (prefix stripped) and the 1-based
// position where the compiler stopped.
bool CheckScriptText(const std::string& text, const char* signature, std::string* message, int32_t* line,
                     int32_t* column);

extern const char kConditionSignature[];  // "bool, Unit prev_actor, Unit actor"
extern const char kActionSignature[];     // "void, Unit prev_actor, Unit actor"
extern const char kReturnSignature[];     // "str OUT, Unit prev_actor, Unit actor"

class CUIAdvConversationBrowseable : public CUIAdvBrowseable {
 public:
  // A conversation item (caption = its name, id = the file path) or, with
  // a null path, the translated "New conversation".
  CUIAdvConversationBrowseable(const char* caption, const char* path, int32_t scope);
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
  int32_t GetScope() const { return m_scope; }

 private:
  int32_t m_scope;
};

class CUIAdvConversationPanel : public CUIAdvPropertyPanel {
 public:
  CUIAdvConversationPanel(CWindow* parent, CBrowseable* owner, const char* path, int32_t scope);
  ~CUIAdvConversationPanel() override;

  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnChange(const std::string& text) override;
  void Refresh() override;
  // Writes the record to the file; nothing once the panel deleted it.
  const char* Apply() override;

  // Copies the controls into the record (edited fields only).
  void ReadControls();
  void ShowConversationProperties();
  // Gives the panel its file and its item its path (see the design note).
  const char* SaveNewConversation();
  void DeleteConversation();

  // --- Phrase editor (phrase_editor.cpp) ---
  void RefreshPhraseList();
  void ShowCurrentPhrase();
  void SetPhraseActor(const std::string* name, int32_t phrase);
  void InsertPhrase();
  void UpdatePhraseNavButtons();
  bool CheckConditionScript(int32_t phrase, bool verbose);
  bool CheckActionScript(int32_t phrase, bool verbose);
  bool CheckReturnScript(int32_t phrase, bool verbose);
  // Page 2 into the current phrase.
  void ReadPhraseControls();
  // The phrase-editor controls' messages; true when handled.
  bool OnPhraseMessage(HeapMessage* msg);
  // Check all three scripts of the current phrase (the check button).
  void CheckAllScripts();
  // The key of the script check: the script edit with the focus, verbose.
  void CheckFocusedScript();

  CZNConversation& Record() { return m_conv; }
  const std::string& GetPath() const { return m_path; }
  bool HasFile() const { return m_hasFile; }
  int32_t GetCurrentPhrase() const { return m_current; }
  void SetCurrentPhrase(int32_t index) { m_current = index; }
  int32_t GetScope() const { return m_scope; }

 private:
  bool CheckScript(int32_t phrase, int32_t which, bool verbose);
  void SetPositionText();
  void SelectCurrentEntry(bool scroll);
  void SetStatus(const std::string& text);
  void SortSiblings();
  void NotifyConv();

  friend void DeleteAllConversations(CUIAdvBrowseable* node);

  CZNConversation m_conv;
  std::string m_path;
  bool m_hasFile = false;
  bool m_deleted = false;
  int32_t m_current = 0;
  int32_t m_scope;
  int32_t m_savedTop = -1, m_savedMark = -1;
  panelfields::FieldMirror m_fields;
};

// Sets the phrase list up for multi-line entries (wrapped, two fonts).
void SetupPhraseList(CWindow* panel);
// Removes every child but the last of the node at `path` in every explorer
// window; a window whose selection goes selects the node first.
void EmptyExplorerNode(const char* path);

void BuildConversationsBranch(int32_t scope, CUITreeBrowser* browser, CBrowseable* parent);
void DeleteAllConversations(CUIAdvBrowseable* node);

// The editor's script-check action (action 25) on a panel: a conversation
// panel checks the script edit that has the focus, a sequence panel its
// script. False for any other panel (or none).
bool RunScriptCheckAction(CUIAdvPropertyPanel* panel);

// Registers the conversation, sequence and note branches of both scopes
// with the explorer.
void InstallStoryBranches();
