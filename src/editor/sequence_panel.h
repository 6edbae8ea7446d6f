// The explorer's sequences: a branch per scope (the adventure's list and
// the current map's list of the editor's sequence store) with an item per
// sequence and a last "New sequence", and the panel that edits one: its
// name, autorun flag and prerequisites (page 1) and its script (page 2),
// which lives in a ".vs" file of the scope's sequences folder.
//
// The store's records are written to "sequences.xml" when the adventure is
// saved; the panel writes only the script file, and only when its text was
// edited (or the sequence is new), so a script that was cut by its control
// or is missing is never rewritten behind the user's back. A script path
// from the file that points outside the scope's folder is shown neither
// read, written nor deleted (logged).
#pragma once

#include <cstdint>
#include <string>

#include "editor/explorer.h"
#include "editor/panel_fields.h"
#include "editor/sequence_store.h"

// Scope flags of sequences (the store's sources).
enum : int32_t { kSeqScopeMap = 0, kSeqScopeGame = 1 };

enum : uint32_t {
  kSeqName = 0x1000603,
  kSeqAutorun = 0x1000611,
  kSeqPrereq = 0x1000606,
  kSeqPrereqLabel = 0x1000604,
  kSeqPrereqBack = 0x1000605,
  kSeqDelete = 0x1000607,
  kSeqScript = 0x2000609,
  kSeqCheck = 0x200060A,
  kSeqStatus = 0x200060C,
  kSeqCaret = 0x2000855,
};

const char* SequenceFolder(int32_t scope);
const char* SequenceNodePath(int32_t scope);
// The editor's list of a scope, or null without an editor game.
TZNSequenceList* SequenceList(int32_t scope);
// Whether a script path lies inside the scope's sequences folder (no ".."
// element, no backslash, something after the folder).
bool IsSequencePathInScope(const std::string& path, int32_t scope);
// The text the game compiles for a sequence script (the declarations of the
// named objects and groups of the name registries, then the script) and
// the length of what stands before the script.
std::string SequenceSourceOf(const std::string& script, size_t* preludeLength);

class CUIAdvSequenceBrowseable : public CUIAdvBrowseable {
 public:
  // A null path makes the "New sequence" item.
  CUIAdvSequenceBrowseable(const char* caption, const char* path, int32_t scope);
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
  int32_t GetScope() const { return m_scope; }

 private:
  int32_t m_scope;
};

class CUIAdvSequencePanel : public CUIAdvPropertyPanel {
 public:
  CUIAdvSequencePanel(CWindow* parent, CBrowseable* owner, const char* path, int32_t scope);
  ~CUIAdvSequencePanel() override;

  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnChange(const std::string& text) override;
  void Refresh() override;
  const char* Apply() override;

  void UpdateAutorunControls();
  // Compiles the script as the game will; true when it compiles.
  bool CheckSequenceScript();
  const char* SaveNewSequence();
  void DeleteSequence();

  const std::string& GetPath() const { return m_path; }
  bool HasPath() const { return m_hasPath; }
  uint32_t GetRecordIndex() const { return m_index; }
  // The panel's record, or null.
  TZNSequenceRecord* Record();

 private:
  void FindRecord();
  void SyncScript();
  void ShowCaretPosition();

  std::string m_path;
  bool m_hasPath;
  int32_t m_scope;
  uint32_t m_index = 0xFFFF;
  bool m_deleted = false;
  std::string m_script;        // the whole script as last read or typed
  bool m_scriptEdited = false;  // typed since the last write
  bool m_forceWrite = false;    // a new sequence writes even an empty script
  panelfields::FieldMirror m_fields;
};

void BuildSequencesBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t scope);
void DeleteAllSequences(CUIAdvBrowseable* node);
