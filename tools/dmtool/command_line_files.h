// Files named on dmtool's command line, for the game's own loaders and
// savers (settings, saved games, replays).
//
// The game's file layer takes only paths inside the game folder: what data,
// scripts and saves name must not reach further, and the operating-system
// file service refuses absolute paths and ".." elements. A tool run from a
// shell names its inputs and outputs anywhere, as the shell means them. So
// each file named on the command line is handed to the game under a mount
// of its own: "//command-line/N/NAME", where N numbers the file and NAME is
// its name. The service behind that mount reaches exactly those files and
// the companions the game writes beside one (NAME.tmp while a save is
// written and moved over the old file); nothing else of the machine. No
// path of the game folder begins with '/', so the game's own paths never
// route there.
#pragma once

#include <string>

// Mounts the service under "//command-line/" (the mount table must exist).
// Null, or the mount's error name.
const char* MountCommandLineFiles();
// Unmounts and deletes the service, forgetting every file.
void UnmountCommandLineFiles();
// The game path of the file at `absolutePath` (made absolute from the
// working folder when the arguments were read); "" when the service is not
// mounted.
std::string CommandLineGamePath(const std::string& absolutePath);
