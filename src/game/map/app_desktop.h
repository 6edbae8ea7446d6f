// The desktop of the program's main window, for the folders below the shell
// that open windows on it: declared in the lowest folder, defined by the
// shell (shell/app_main.cpp; shell/app_main.h holds the program's other
// parts). Main thread only.
#pragma once

class CDesktop;

// The desktop of the main window (null before start-up and in tools); a
// tool or test running a game on a headless desktop sets its own.
CDesktop* GetAppDesktop();
void SetAppDesktop(CDesktop* desktop);
