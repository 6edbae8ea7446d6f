// The program's entry: the libraries above the game fill their registration
// points (front end, computer opponent, transport), then the launch options
// come from the arguments, with the values of "-name" and "-host" quoted
// again as the application main expects. With Config.ini [system] MainMenu=0
// the shell runs "data/settings.xml" instead of the front end.
#include <string>

#include "ai/ai_install.h"
#include "frontend/frontend_install.h"
#include "game/shell/app_main.h"
#include "game/shell/launch_options.h"
#include "net/loopback_transport.h"

int main(int argc, char** argv) {
  InstallFrontEnd();
  InstallAIHooks();
  RegisterLoopbackTransport();
  std::string commandLine = CommandLineFromArgs(argc, argv);
  return AppMain(commandLine.c_str());
}
