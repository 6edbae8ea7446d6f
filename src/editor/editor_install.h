// Start-up of the editor: fills the shell's editor hooks (the editor game,
// the save question, the test play) and the developer commands that reach
// the editor. Called once by the program and by dmtool.
#pragma once

void InstallEditor();
