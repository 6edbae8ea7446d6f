// Scripted sequences: named scripts of the map ("CurrentMap/Sequences/
// sequences.xml") or of the game folder ("CurrentGame/Sequences/
// sequences.xml") that run once, when the sequences they name as
// prerequisites have finished, or when a script asks (RunSequence).
//
// The manager is a script-running object: sequence id n runs in its script
// slot n. A sequence's status (Waiting, Running, Finished) lives in the
// script environment under "/SequenceStatus/<map>/<name>", so scripts test
// it and it is saved with the game. Sequences are visited in id order (the
// order of declaration: the map's file first), so every machine starts the
// same ones in the same order.
//
// A sequence's source is "{", a declaration and an assignment per named
// object and group of the map (each name once), the file's text and "\n}",
// compiled under the sequence's name with the signature "void". A sequence
// that cannot be read or compiled becomes Finished when it would start.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"
#include "game/map/scriptable.h"

class CZNSequence : public CZNPersistent {
  DM_DECLARE_CLASS(CZNSequence, CZNPersistent)
 public:
  // Section "sequence": "name", "compiled-successfully", section
  // "prerequisite" ("count", each name as "sequence"), "autorun", "local",
  // "id", "lastinstrexceedtime", "source". Loading a compiled one compiles
  // its source again.
  void Persist(CZNPersistStream* stream) override;

  std::string name;
  std::string source;
  int32_t compiled = 0;
  std::vector<std::string> prerequisites;
  int32_t autorun = 1;
  int32_t local = 0;
  int32_t id = 0;
  uint32_t lastInstrExceedTime = 0;
};

// Whether scripts can use the text as a variable name: an ASCII letter or
// "_", then ASCII letters, digits or "_". The empty text is not one.
bool IsValidIdentifier(const std::string& text);

// The declarations and assignments of the named objects (both lists, each
// name once, valid identifiers only) and groups, then the text.
std::string BuildSequenceSource(const std::vector<std::string>& namedObjects,
                                const std::vector<std::string>& groups, const std::string& text);

class CZNSequenceManager : public CZNScriptable, public CXmlHandler {
  DM_DECLARE_CLASS(CZNSequenceManager, CZNScriptable)
 public:
  enum Status : int32_t { kWaiting = 0, kRunning = 1, kFinished = 2 };

  // On the game's synchronised thread manager; `mapName` keys the statuses.
  CZNSequenceManager(ThreadManager* manager, const std::string& mapName);
  // The loading form.
  CZNSequenceManager() = default;
  ~CZNSequenceManager() override;

  // Reads one file (chunks of 4096 bytes); the reader's error ("NOTFOUND"
  // for a missing file).
  const char* LoadSequenceFile(const char* path, bool local);
  // After both files: one script slot per sequence id (at least 1).
  void FinishLoading();
  // Starts every sequence that may start, pass after pass.
  void RunPendingSequences();
  // 1 when it started the sequence (prerequisites not checked).
  int32_t RunSequenceByName(const std::string& name);
  Status GetStatus(const CZNSequence* s) const;
  // Whether the status value equals "Running", "Waiting" or "Finished" (a
  // missing value answers false to all).
  bool HasStatusText(const std::string& name, const char* text) const;
  // The crash report's status lines.
  std::string StatusDump() const;

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) override;
  void OnScriptFinished(int32_t slot, bool killed) override;
  // The scriptable part, then section "sequencemanager".
  void Persist(CZNPersistStream* stream) override;

  const CZNSequence* Find(const std::string& name) const;
  const std::vector<CZNSequence*>& ById() const { return m_byId; }
  int32_t GetNextId() const { return m_curId; }

 private:
  std::string StatusKey(const std::string& name) const;
  void SetStatus(const CZNSequence* s, Status status);
  void Start(CZNSequence* s);
  void Compile(CZNSequence* s, const std::string& path);
  void Clear();

  std::string m_mapName;
  std::map<std::string, CZNSequence*> m_byName;  // registered, not owning
  std::vector<CZNSequence*> m_byId;              // registered, owned, by id
  CZNSequence* m_current = nullptr;
  CZNSequence m_scratch;  // a duplicate's element is read into it
  std::string m_script;
  int32_t m_curId = 0;
  int32_t m_loadingLocal = 0;
};

class ScriptHost;
// The script functions RunSequence, _SequencesStatus, IsRunning, IsWaiting
// and IsFinished (the script API's sequence routine); 0 on success.
int32_t RegisterSequenceFunctions(ScriptHost* host);

// The running game's map folder name (empty without a game).
std::string GetRunningMapName();
// The running map's sequence manager, or null.
CZNSequenceManager* GetSequenceManager();
