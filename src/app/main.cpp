// The program's entry: the libraries above the game fill their registration
// points (front end, computer opponent, the UDP transport), then the launch options
// come from the arguments, with the values of "-name" and "-host" quoted
// again as the application main expects. With Config.ini [system] MainMenu=0
// the shell runs "data/settings.xml" instead of the front end.
//
// "-bind a.b.c.d" (anywhere on the command line) is the only local address,
// bound by every gate: several copies of the game on one machine, each on
// its own loopback address. A command line the program cannot read is
// refused with a message and status 2, rather than opening the main menu
// in place of what was asked.
#include <cstdio>
#include <memory>
#include <string>

#include "game/shell/app_main.h"
#include "game/shell/launch_options.h"
#include "net/net_shell.h"
#include "program_hooks.h"

int main(int argc, char** argv) {
  const std::string program = argc > 0 && argv[0] ? argv[0] : "dunmarrow";
  const std::string name = program.substr(program.find_last_of('/') + 1);
  uint32_t bind = 0;
  std::string commandLine;
  if (std::string why = TakeBindOption(argc, argv, &bind, &commandLine); !why.empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
    return 2;
  }
  if (!IsMemoryMapCommandLine(commandLine.c_str())) {
    std::unique_ptr<LaunchOptions> options(ParseCommandLine(commandLine.c_str()));
    if (std::string why = CommandLineProblem(*options); !why.empty()) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
      return 2;
    }
  }
  InstallProgramHooks();
  if (bind) SetNetBindAddress(bind);
  return AppMain(commandLine.c_str());
}
