// The program's entry: the launch options come from the arguments, with the
// values of "-name" and "-host" quoted again as the application main expects.
#include <string>

#include "game/shell/app_main.h"
#include "game/shell/launch_options.h"

int main(int argc, char** argv) {
  std::string commandLine = CommandLineFromArgs(argc, argv);
  return AppMain(commandLine.c_str());
}
