// The program's entry: the libraries above the game fill their registration
// points (front end, computer opponent, the UDP transport), then the launch options
// come from the arguments, with the values of "-name" and "-host" quoted
// again as the application main expects. With Config.ini [system] MainMenu=0
// the shell runs "data/settings.xml" instead of the front end.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "game/shell/app_main.h"
#include "game/shell/launch_options.h"
#include "net/game_net_link.h"
#include "net/net_shell.h"
#include "program_hooks.h"

int main(int argc, char** argv) {
  InstallProgramHooks();
  // "-bind A.B.C.D": the only local address, bound by every gate (several
  // peers on one machine, each on its own loopback address).
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "-bind") continue;
    NetSockAddr addr;
    addr.SetFamily(2);
    if (NetStringToAddress(&addr, argv[i + 1])) {
      std::fprintf(stderr, "-bind: not an IPv4 address: %s\n", argv[i + 1]);
      return 1;
    }
    CTCPAddr a;
    a.SetSockAddr(addr);
    SetNetBindAddress(a.GetHost());
  }
  std::string commandLine = CommandLineFromArgs(argc, argv);
  return AppMain(commandLine.c_str());
}
