// Shared fixture of the script-side game tests: a fresh handle table, the
// script host with the built-ins and the object types, a compiled-script
// registry, a temporary game folder as the working folder (files written in
// code), and the log in a file the test can read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/map/scriptable.h"
#include "os/file.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "testsupport/temp_dir.h"

namespace scriptapi_test {

// Note (int): records its argument, so tests see what a script ran.
inline std::vector<int32_t> g_notes;
inline int32_t Note(ScriptStack* s, const uint8_t*) {
  g_notes.push_back(s->PopInt());
  return 0;
}
// StopSlot (int): stops that slot of the object whose script runs, without
// OnScriptFinished (a script stopping itself from inside its slice).
inline int32_t StopSlot(ScriptStack* s, const uint8_t*) {
  const int32_t slot = s->PopInt();
  if (CurrentScriptable) CurrentScriptable->StopScript(slot, false, false);
  return 0;
}
// Restart (int): starts the registered script "restarted" in that slot of
// the running object, replacing whatever runs there.
inline int32_t Restart(ScriptStack* s, const uint8_t*) {
  const int32_t slot = s->PopInt();
  if (CurrentScriptable) CurrentScriptable->StartScript(slot, "restarted", 0, 100, nullptr, 0);
  return 0;
}
inline int32_t RegisterTestNotes(ScriptHost* h) {
  h->RegisterFunction(Note, "Note", kScriptVoid, {kScriptInt});
  h->RegisterFunction(StopSlot, "StopSlot", kScriptVoid, {kScriptInt});
  h->RegisterFunction(Restart, "Restart", kScriptVoid, {kScriptInt});
  return 0;
}

class GameScriptTest : public ::testing::Test {
 protected:
  GameScriptTest() : cd(dir.Path()) {}
  void SetUp() override {
    ResetHandles();
    os::ForgetPathCache();
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    ASSERT_EQ(GetLog()->Open("test.log"), nullptr);
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterTestNotes};
    ASSERT_EQ(InitScriptHost(routines, 2, nullptr), nullptr);
    g_notes.clear();
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    stringsBefore = ScriptStringsInUse();
  }
  void TearDown() override {
    delete g_scriptRegistry;
    g_scriptRegistry = nullptr;
    EXPECT_EQ(ScriptStringsInUse(), stringsBefore) << "string blocks leaked";
    DeleteLog();
    FileMountTableFree();
    ResetHandles();
  }
  // The log so far (the log is reopened, so later lines go to a new file).
  std::string LogText() {
    EXPECT_EQ(GetLog()->Close(), nullptr);
    std::string text = dir.Read(logFiles ? "test" + std::to_string(logFiles) + ".log" : "test.log");
    ++logFiles;
    EXPECT_EQ(GetLog()->Open(("test" + std::to_string(logFiles) + ".log").c_str()), nullptr);
    collected += text;
    return collected;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TempDir dir;
  ScopedChdir cd;
  uint32_t stringsBefore = 0;
  int logFiles = 0;
  std::string collected;
};

}  // namespace scriptapi_test
