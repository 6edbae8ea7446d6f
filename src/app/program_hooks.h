// The program's own hook set: every library above the game fills its
// registration points (front end, computer opponent, UDP transport, editor
// and its integrity test, random maps, update check, splash scripts), as the
// program does before its shell starts.
#pragma once

void InstallProgramHooks();
