// CZNAIHelper: the game-wide object that runs AI helper scripts, small
// scripts in "data/ai helpers/%s.vs" that mission and object scripts start
// under an id of their own choosing and stop or test by that id later.
// Each helper runs as one of the object's 128 script threads at the call
// interval "AIHelperExecutionInterval" of [GamePlay]. The object exists in
// every game (whatever AIEnabled says): created at the game's data
// initialisation of a new game, or loaded from a save.
//
// The id map keeps, per id, the slot its helper runs in; a finished or
// stopped helper's entry goes. Every helper script compiled in the game is
// listed once, and loading compiles the list again before the script
// threads that refer to it by name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/map/scriptable.h"

class ScriptHost;
class ThreadManager;

constexpr int32_t kAIHelperSlots = 128;

class CZNAIHelper : public CZNScriptable {
  DM_DECLARE_CLASS(CZNAIHelper, CZNScriptable)

 public:
  // The loading form.
  CZNAIHelper();
  // A synchronised object handle, 128 script slots.
  CZNAIHelper(ThreadManager* manager, int32_t interval);
  ~CZNAIHelper() override;

  // "idmap", "execinterval", "compiledhelpers", then (loading) every listed
  // helper compiled again ("INVALIDFORMAT" when one fails), then the script
  // slots.
  void Persist(CZNPersistStream* stream) override;
  // Removes the first id entry, in map order, whose slot finished.
  void OnScriptFinished(int32_t slot, bool killed) override;
  void OnScriptSliceStart(int32_t slot) override;
  int32_t OnScriptSliceEnd(int32_t slot, uint32_t executed) override;

  // Starts the helper under the id with the string arguments: null, or the
  // reported error text's kind ("NOTFOUND" missing or uncompilable,
  // "BADPARAMS" wrong signature, "OUTOFRANGE" no free slot).
  const char* RunAIHelper(const char* id, const char* helper, const std::vector<std::string>& args);
  void StopAIHelper(const char* id);
  bool IsAIHelperRunning(const char* id) const;

  std::map<std::string, int32_t> idmap;      // id -> script slot
  std::vector<std::string> compiledhelpers;  // paths, first-use order
  int32_t execinterval = 0;
};

// "data/ai helpers/<name>.vs".
std::string AIHelperPath(const char* helper);
// The game's AI helper object (the last one created still alive), or null.
CZNAIHelper* GetAIHelper();
// A new helper object for the game: the game's synchronised manager (or
// `manager`), the interval from "AIHelperExecutionInterval" (100 ms when
// missing or not positive).
CZNAIHelper* CreateAIHelper(ThreadManager* manager = nullptr);
// RunAIHelper with 2 to 9 str parameters, StopAIHelper, IsAIHelperRunning.
int32_t RegisterAIHelperFunctions(ScriptHost* host);
