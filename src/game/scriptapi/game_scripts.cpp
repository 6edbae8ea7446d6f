/*
 * Fills two globals, the class registry and the environment, creating each on first use and
 * keeping it until shutdown; a null return means success.
 */
#include "game/scriptapi/game_scripts.h"

#include "foundation/object.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"

const char* LoadGameScriptClasses() {
  if (const char* error = ParseRunnerSignatures()) return error;
  if (!g_scRegistry) g_scRegistry = new CZNSCRegistry();
  return g_scRegistry->LoadAll("data/classes");
}

const char* LoadStartingEnvironment() {
  if (!g_environment) CreateEnvironment();
  const char* error = LoadEnvironmentFile(g_environment, "CurrentGame/env.42");
  // The file service names a missing file in more than one way.
  if (error == ERR_NOTFOUND || error == ERR_FILENOTFOUND || error == ERR_PATHNOTFOUND) {
    // Clearing turns a missing file into an empty store, so no value from an earlier game stays
    // behind.
    g_environment->Clear();
    return nullptr;
  }
  return error;
}

void FreeGameScripts() {
  delete g_scRegistry;
  g_scRegistry = nullptr;
  DestroyEnvironment();
}
