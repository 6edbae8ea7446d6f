// The program's entry: the launch options come from the arguments, with the
// values of "-name" and "-host" quoted again as the application main expects.
#include <string>

#include "ai/ai_install.h"
#include "foundation/log.h"
#include "game/shell/app_main.h"
#include "game/shell/game_settings.h"
#include "game/shell/launch_options.h"
#include "game/shell/shell_services.h"
#include "game/shell/startup_failure.h"
#include "net/loopback_transport.h"

namespace {

// Stand-in: until the front end's main menu (src/frontend/) exists, the
// front-end road runs the bundled game of "data/settings.xml" once (player 1
// human, player 2 a computer player); the second call answers false, so
// closing the game window ends the program.
bool RunSettingsInsteadOfMainMenu(TZNBasicGameSettings** out, LaunchOptions*) {
  static bool ran = false;
  if (ran) return false;
  ran = true;
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", "Running data/settings.xml (no front end)");
  if (const char* err = LoadSettingsFile("data/settings.xml", out)) {
    // The game cannot start: the file it lacked, on standard error and in
    // the log, and the program's status 1.
    ReportGameCannotStart(err);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  GetShellHooks().runMainMenu = RunSettingsInsteadOfMainMenu;
  InstallAIHooks();
  RegisterLoopbackTransport();
  std::string commandLine = CommandLineFromArgs(argc, argv);
  return AppMain(commandLine.c_str());
}
