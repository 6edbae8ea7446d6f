/*
 * Runs each library's installer once and hands the front end's template list and player limit to
 * the editor's random map dialog.
 */
#include "program_hooks.h"

#include "ai/ai_install.h"
#include "editor/editor_install.h"
#include "editor/integrity/integrity_install.h"
#include "editor/random_map_dlg.h"
#include "frontend/frontend_install.h"
#include "frontend/setup_lists.h"
#include "frontend/splash_screen.h"
#include "net/game_net_link.h"
#include "net/net_shell.h"
#include "net/update_check.h"
#include "randommap/random_map.h"

void InstallProgramHooks() {
  InstallFrontEnd();
  InstallAIHooks();
  InstallUdpTransport();
  InstallEditor();
  {
    // The editor's random map dialog lists the front end's templates.
    RandomMapTemplateSource source;
    // Both members take functions, not their results, so no template is listed while the hooks are
    // being installed.
    source.list = ListRandomMapTemplatePairs;
    source.maxPlayers = GetTemplateMaxPlayers;
    SetRandomMapTemplateSource(source);
  }
  InstallIntegrityTest();
  InstallRandomMap();
  InstallUpdateCheck();
  InstallSplash();
}
