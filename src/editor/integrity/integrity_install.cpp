#include "editor/integrity/integrity_install.h"

#include "editor/integrity/adventure_integrity.h"
#include "game/scriptapi/debug_commands.h"

namespace {

struct HookSink {
  void (*report)(int32_t kind, const char* text, void* user);
  void* user;
};

// The console command's printer adds the "Error: " and "Warning: "
// prefixes by kind (information lines come with kind 2).
void ForwardFinding(const char* message, const char*, int32_t severity, bool, void* user) {
  auto* sink = static_cast<HookSink*>(user);
  sink->report(severity, message, sink->user);
}

void TestAdventureHook(void (*report)(int32_t kind, const char* text, void* user), void* user) {
  if (!report) return;
  HookSink sink{report, user};
  int32_t count = 0;
  TestAdventureIntegrity(&count, ForwardFinding, &sink);
}

}  // namespace

void InstallIntegrityTest() { GetDebugCommandHooks().testAdventure = TestAdventureHook; }
