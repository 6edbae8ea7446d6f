// The external listing client the lobby's listing button can hand over to:
// Config.ini [system] ArcadeProgram names its executable, inside the folder
// that the installation record's "Software\GameSpy\GameSpy Arcade" InstDir
// gives (or as it stands when there is none). It is started with the
// arguments "+svc" and "dunmarrow", as an argument vector, never through a
// shell.
#pragma once

#include <string>
#include <vector>

// The argument vector of the client: false when none is configured or its
// file does not exist (the listing button is then disabled).
bool BuildArcadeCommandLine(std::vector<std::string>* argv);
// Starts it; false when it cannot be built or started.
bool StartArcadeClient();
